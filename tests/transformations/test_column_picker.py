"""Column picker: options, states, the special selections and the code they write.

Every code text is run on real pandas (warnings are errors) and compared with the
columns that the picker itself reports.
"""
import datetime
import json
import os
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pandas as pd
import pytest

import tabulon.transformations.column_picker as cp
from tabulon.helper import DF_OLD, TabulonError, replace_code_placeholder
from tabulon.widgets import Multiselect, Singleselect

INJECTION = "a'); import os #"


class FakeTransformation:
    """What the picker uses of a transformation screen: get_df, eval_code, execute."""

    def __init__(self, df):
        self.df = df
        self.executed = 0

    def get_df(self):
        return self.df

    def eval_code(self, code):
        symbols = {"pd": pd, "np": np, "df": self.df}
        return eval(replace_code_placeholder(code, old_df_name="df"), symbols, symbols)

    def execute(self):
        self.executed += 1


def run(code, df):
    """Runs a code text of the picker on df with every warning as an error."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return FakeTransformation(df).eval_code(code)


def user_picks(select, value):
    """The browser asks the select for a choice, as the user's click does."""
    if isinstance(select, Multiselect):
        values = select._option_values
        indices = [next(i for i, v in enumerate(values) if v == x and type(v) is type(x)) for x in value]
        select._handle_message_from_js(select, {"type": "on_change", "indices": indices})
    else:
        select._handle_message_from_js(select, {"type": "on_change", "index": select._option_values.index(value)})


def awkward_frame():
    return pd.DataFrame(
        {
            INJECTION: [1, 2],
            3: [1.5, 2.5],
            "quote\"'": pd.Series(["x", "y"], dtype=object),
            "t": ["u", "v"],  # object on pandas 2, the string dtype on pandas 3
            "S": pd.array(["p", None], dtype="string"),
            "o": pd.Series([1, "x"], dtype=object),
            "c": pd.Categorical(["k", "l"]),
            "b": [True, False],
            "d": pd.to_datetime(["2020-01-01", "2020-01-02"]),
            "td": pd.to_timedelta([1, 2], unit="s"),
        }
    )


def expected_columns(label, df):
    text_is_string = isinstance(df["t"].dtype, pd.StringDtype)
    string_only = ["t", "S"] if text_is_string else ["S"]
    object_only = ["quote\"'", "o"] if text_is_string else ["quote\"'", "t", "o"]
    return {
        cp.ALL_COLUMNS: list(df.columns),
        cp.NUMERIC_COLUMNS: [INJECTION, 3, "td"],  # pandas counts time spans as numbers
        cp.STRING_OR_OBJECT_COLUMNS: ["quote\"'", "t", "S", "o"],
        cp.STRING_COLUMNS: string_only,
        cp.OBJECT_COLUMNS: object_only,
        cp.CATEGORY_COLUMNS: ["c"],
        cp.INTEGER_COLUMNS: [INJECTION],
        cp.FLOAT_COLUMNS: [3],
        cp.BOOLEAN_COLUMNS: ["b"],
        cp.DATETIME_COLUMNS: ["d"],
        cp.TIMEDELTA_COLUMNS: ["td"],
    }[label]


FIXED = {
    cp.ALL_COLUMNS: "",
    cp.NUMERIC_COLUMNS: ".select_dtypes('number')",
    cp.STRING_OR_OBJECT_COLUMNS: ".select_dtypes(['string', 'object'])",
    cp.STRING_COLUMNS: ".select_dtypes('string')",
    cp.OBJECT_COLUMNS: ".select_dtypes('object', exclude='string')",
    cp.CATEGORY_COLUMNS: ".select_dtypes('category')",
    cp.INTEGER_COLUMNS: ".select_dtypes('int')",
    cp.FLOAT_COLUMNS: ".select_dtypes('float')",
    cp.BOOLEAN_COLUMNS: ".select_dtypes('bool')",
    cp.DATETIME_COLUMNS: ".select_dtypes('datetime')",
    cp.TIMEDELTA_COLUMNS: ".select_dtypes('timedelta')",
}

# The data-type choice of "[Columns with data type]" that matches each fixed selection.
DTYPE_CHOICE = {
    cp.NUMERIC_COLUMNS: "Numeric",
    cp.STRING_OR_OBJECT_COLUMNS: "String/Text or Object",
    cp.STRING_COLUMNS: "String only",
    cp.OBJECT_COLUMNS: "Object only",
    cp.CATEGORY_COLUMNS: "Categoric/Factor",
    cp.INTEGER_COLUMNS: "Integer",
    cp.FLOAT_COLUMNS: "Float",
    cp.BOOLEAN_COLUMNS: "Boolean",
    cp.DATETIME_COLUMNS: "Datetime",
    cp.TIMEDELTA_COLUMNS: "Timedelta",
}


@pytest.fixture
def df():
    return awkward_frame()


@pytest.fixture
def calls():
    return []


@pytest.fixture
def picker(df, calls):
    return cp.ColumnPicker(FakeTransformation(df), on_change=lambda *args: calls.append(args))


# ---------------------------------------------------------------- tables and options


def test_module_tables():
    assert cp.TOP_OPTIONS == [cp.COLUMNS_WITH_DTYPE, cp.COLUMNS_BY_REGEX]
    assert cp.BOTTOM_OPTIONS[0] == "[Numeric columns]" and cp.BOTTOM_OPTIONS[-1] == "[Columns that contain]"
    assert len(cp.BOTTOM_OPTIONS) == 13
    assert list(cp.SELECTOR_OPTIONS)[:3] == [cp.ALL_COLUMNS, cp.COLUMNS_BY_REGEX, cp.COLUMNS_WITH_DTYPE]
    assert list(cp.SELECTOR_OPTIONS)[3:] == cp.BOTTOM_OPTIONS
    assert [label for label, _ in cp.DTYPE_OPTIONS] == list(DTYPE_CHOICE.values())
    assert cp.DTYPE_OPTIONS[1] == ("String/Text or Object", ["string", "object"])
    assert cp.ColumnsThatStartWith.string_operation == "startswith"
    assert cp.ColumnsByStringOperation.string_operation == "TO BE OVERRIDEN"


@pytest.mark.parametrize(
    "show_all, all_default, first",
    [(True, False, cp.ALL_COLUMNS), (False, False, cp.COLUMNS_WITH_DTYPE), (False, True, cp.ALL_COLUMNS)],
)
def test_options_order(df, show_all, all_default, first):
    p = cp.ColumnPicker(FakeTransformation(df), show_all_columns=show_all, set_all_columns_as_default=all_default)
    head = [first] if first == cp.ALL_COLUMNS else []
    assert p._options == head + cp.TOP_OPTIONS + list(df.columns) + cp.BOTTOM_OPTIONS


def test_frame_without_columns():
    p = cp.ColumnPicker(FakeTransformation(pd.DataFrame()))
    assert p._options == [cp.ALL_COLUMNS] + cp.TOP_OPTIONS + cp.BOTTOM_OPTIONS
    with pytest.raises(TabulonError):
        p.get_df_code()
    p.value = [cp.ALL_COLUMNS]
    assert p.get_df_code() == DF_OLD and p.value == []


def test_without_transformation_is_an_attribute_error():
    with pytest.raises(AttributeError):
        cp.ColumnPicker()


# ---------------------------------------------------------------- names state


def test_fresh_picker(picker, calls):
    assert isinstance(picker._main_selector, Multiselect) and picker.children == (picker._main_selector,)
    assert picker._main_selector.placeholder == "Choose column(s)"
    assert picker.has_column_names() and not picker.has_special_selector()
    assert picker.value == [] and picker.get_columns_code() == "[]"
    with pytest.raises(TabulonError, match="No columns are selected.<br>Please select one or multiple columns"):
        picker.get_df_code()
    assert calls == []


def test_names_code_runs_and_keeps_awkward_labels(picker, df):
    picker.value = [3, INJECTION, "quote\"'"]
    assert picker.get_columns_code() == "[3, \"a'); import os #\", 'quote\"\\'']"
    assert picker.get_df_code() == DF_OLD + "[" + picker.get_columns_code() + "]"
    assert list(run(picker.get_df_code(), df).columns) == picker.value == [3, INJECTION, "quote\"'"]
    assert list(run(picker.get_columns_code(), df)) == picker.value


def test_integer_labels_are_written_bare():
    p = cp.ColumnPicker(FakeTransformation(pd.DataFrame([[1, 2, 3]])))
    p.value = [1, 2]
    assert p.get_columns_code() == "[1, 2]"


@pytest.mark.parametrize(
    "columns",
    [
        pd.MultiIndex.from_tuples([("a", 1), ("b", "c'd"), ("b", 2)]),
        pd.to_datetime(["2020-01-01", "2021-06-01 12:30:00.000000001"], format="ISO8601"),
        pd.to_datetime(["2020-01-01", "2021-06-01"]).tz_localize("Europe/Berlin"),
        pd.to_timedelta([1, 2], unit="D"),
        pd.Index(np.array([5, 6], dtype="int32")),
        pd.Index([1.5, float("inf"), -float("inf")]),
        pd.Index([True, None, "x\n\"'\\", 2**70], dtype=object),
        pd.CategoricalIndex(["u", "v"]),
    ],
    ids=["multiindex", "timestamps", "tz-aware", "timedeltas", "int32", "floats", "mixed", "categorical"],
)
def test_names_of_any_label_type_select_the_same_columns(columns):
    df = pd.DataFrame([list(range(len(columns)))], columns=columns)
    p = cp.ColumnPicker(FakeTransformation(df))
    p.value = list(df.columns)
    assert p.value == list(df.columns)
    assert "np." not in p.get_columns_code()
    assert list(run(p.get_df_code(), df).columns) == list(df.columns)


def test_label_that_cannot_be_written_is_refused():
    df = pd.DataFrame([[1]], columns=[datetime.date(2020, 1, 1)])
    p = cp.ColumnPicker(FakeTransformation(df))
    p.value = [datetime.date(2020, 1, 1)]
    with pytest.raises(TabulonError, match="cannot be written into code"):
        p.get_df_code()


def test_duplicate_labels_select_every_column_of_that_name():
    df = pd.DataFrame([[1, 2, 3]], columns=["a", "a", "b"])
    p = cp.ColumnPicker(FakeTransformation(df))
    p.value = ["a"]
    assert list(run(p.get_df_code(), df).columns) == ["a", "a"]


# ---------------------------------------------------------------- special selections


@pytest.mark.parametrize("label", list(FIXED))
def test_fixed_selection_code_and_columns(picker, df, label):
    picker.value = [label]
    assert picker.get_df_code() == DF_OLD + FIXED[label]
    assert picker.get_columns_code() == DF_OLD + FIXED[label] + ".columns"
    assert list(run(picker.get_df_code(), df).columns) == expected_columns(label, df)
    assert list(run(picker.get_columns_code(), df)) == expected_columns(label, df)
    assert picker.value == expected_columns(label, df) and isinstance(picker.value, list)
    assert picker._special_selector.focus_dropdown() is True
    assert picker._special_selector.children == ()


@pytest.mark.parametrize("label", list(DTYPE_CHOICE))
def test_data_type_choice_selects_as_the_fixed_selection(picker, df, label):
    picker.value = [cp.COLUMNS_WITH_DTYPE]
    selector = picker._special_selector
    assert selector.focus_dropdown() is False and selector.children == (selector.data_type,)
    selector.data_type.value = DTYPE_CHOICE[label]
    names = dict(cp.DTYPE_OPTIONS)[DTYPE_CHOICE[label]]
    assert picker.get_df_code().startswith(DF_OLD + ".select_dtypes(" + repr(names))
    assert picker.value == expected_columns(label, df)
    assert list(run(picker.get_df_code(), df).columns) == expected_columns(label, df)


def test_data_type_selection_starts_on_the_first_type_and_needs_one(picker):
    picker.value = [cp.COLUMNS_WITH_DTYPE]
    assert picker.get_df_code() == DF_OLD + ".select_dtypes(['number'])"
    picker._special_selector.data_type.set_soft_value = False
    picker._special_selector.data_type.value = None
    with pytest.raises(TabulonError, match="No data type is selected"):
        picker.get_df_code()


@pytest.mark.parametrize(
    "pattern, literal, columns",
    [
        ("", "'^$'", []),
        ("  ", "'  '", []),
        ("^[a-c]", "'^[a-c]'", [INJECTION, "c", "b"]),
        ("^3$", "'^3$'", [3]),  # labels that are no text match by their text form
        ("\"'", repr("\"'"), ["quote\"'"]),
    ],
)
def test_regex_selection(picker, df, pattern, literal, columns):
    picker.value = [cp.COLUMNS_BY_REGEX]
    selector = picker._special_selector
    assert selector.focus_dropdown() is False and selector.children == (selector.text,)
    assert selector.text._input.placeholder == "Regex, e.g. e$"
    selector.text.value = pattern
    assert picker.get_df_code() == DF_OLD + ".filter(regex=" + literal + ")"
    assert picker.value == columns == list(run(picker.get_df_code(), df).columns)


@pytest.mark.parametrize("label", [cp.COLUMNS_BY_REGEX, cp.COLUMNS_THAT_CONTAIN])
def test_a_pattern_that_does_not_compile_is_a_plain_message(picker, label):
    picker.value = [label]
    picker._special_selector.text.value = "a(<b>"
    with pytest.raises(TabulonError, match=r"The text <b>a\(&lt;b&gt;</b> is not a valid regular expression \("):
        picker.get_df_code()


@pytest.mark.parametrize("pattern, columns", [("(t|q)", [INJECTION, "quote\"'", "t", "td"]), (r"^(\w)$", None)])
def test_columns_that_contain_a_pattern_with_groups_run_without_warnings(picker, df, pattern, columns):
    picker.value = [cp.COLUMNS_THAT_CONTAIN]
    picker._special_selector.text.value = pattern
    if columns is None:
        columns = [c for c in df.columns if isinstance(c, str) and len(c) == 1]
    assert picker.value == columns
    assert list(run(picker.get_df_code(), df).columns) == columns  # every warning is an error
    assert list(run(picker.get_columns_code(), df)) == columns


@pytest.mark.parametrize(
    "label, operation, text, columns",
    [
        (cp.COLUMNS_THAT_START_WITH, "startswith", "a'", [INJECTION]),
        (cp.COLUMNS_THAT_END_WITH, "endswith", "'", ["quote\"'"]),
        (cp.COLUMNS_THAT_CONTAIN, "contains", "t", [INJECTION, "quote\"'", "t", "td"]),
        (cp.COLUMNS_THAT_START_WITH, "startswith", "", None),  # every text label starts with ""
    ],
)
def test_string_operation_selection(picker, df, label, operation, text, columns):
    picker.value = [label]
    selector = picker._special_selector
    assert selector.text._input.placeholder == "String, e.g. foo"
    selector.text.value = text
    mask = f"{DF_OLD}.columns.str.{operation}({text!r}, na=False)"
    assert picker.get_df_code() == f"{DF_OLD}.loc[:, {mask}]"
    assert picker.get_columns_code() == f"{DF_OLD}.columns[{mask}]"
    if columns is None:  # the label 3 is no text and matches nothing
        columns = [c for c in df.columns if c != 3]
    assert picker.value == columns
    assert list(run(picker.get_df_code(), df).columns) == columns
    assert list(run(picker.get_columns_code(), df)) == columns


def test_inputs_call_on_change_with_their_widget_and_execute_on_enter(df, calls):
    transformation = FakeTransformation(df)
    p = cp.ColumnPicker(transformation, on_change=lambda *args: calls.append(args))
    p.value = [cp.COLUMNS_THAT_CONTAIN]
    text = p._special_selector.text
    calls.clear()
    text.value = "x"
    assert calls == [(text,)]
    text._input._handle_message_from_js(text._input, {"type": "on_press_enter"})
    assert transformation.executed == 1


def test_picker_with_on_change_none(df):
    p = cp.ColumnPicker(FakeTransformation(df), on_change=None)
    p.value = [cp.COLUMNS_BY_REGEX]
    p._special_selector.text.value = "b"
    assert p.value == ["b"]


def test_selector_without_on_change_ignores_changes(df):
    selector = cp.ColumnsByRegex(manager=cp.ColumnPicker(FakeTransformation(df)))
    selector.text.value = "anything"
    selector.on_change(1, 2, key=3)


def test_base_selector_is_abstract():
    with pytest.raises(NotImplementedError):
        cp.SpecialSelector().get_df_code()
    with pytest.raises(NotImplementedError):
        cp.SpecialSelector().get_columns_code()
    with pytest.raises(TypeError):
        cp.ColumnsByRegex(None)  # keyword arguments only


# ---------------------------------------------------------------- state changes


def test_user_adds_a_special_label_to_picked_names(picker, calls):
    picker.value = ["b"]
    calls.clear()
    user_picks(picker._main_selector, ["b", cp.INTEGER_COLUMNS])
    select, selector = picker.children
    assert isinstance(select, Singleselect) and isinstance(selector, cp.IntegerColumns)
    assert select.value == cp.INTEGER_COLUMNS and "tabulon-column-picker-special" in select._dom_classes
    assert picker.value == [INJECTION]
    assert calls == [()]


def test_user_picks_a_column_in_the_special_select(picker, calls):
    picker.value = [cp.NUMERIC_COLUMNS]
    calls.clear()
    user_picks(picker._main_selector, "c")
    assert isinstance(picker._main_selector, Multiselect) and picker.children == (picker._main_selector,)
    assert picker._main_selector.focus_after_init is True
    assert picker.value == ["c"] and calls == [()]


def test_user_picks_another_special_label_gets_a_fresh_selection(picker):
    picker.value = [cp.COLUMNS_BY_REGEX]
    picker._special_selector.text.value = "b"
    user_picks(picker._main_selector, cp.COLUMNS_THAT_CONTAIN)
    assert isinstance(picker._special_selector, cp.ColumnsThatContain)
    assert picker._special_selector.text.value == ""


def test_writing_value_with_several_special_labels_takes_the_first(picker, calls):
    picker.value = ["b", cp.NUMERIC_COLUMNS, cp.INTEGER_COLUMNS]
    assert isinstance(picker._special_selector, cp.NumericColumns)
    assert picker.value == [INJECTION, 3, "td"]
    assert calls == [()]  # once per write, although the select also reports it
    picker.value = "b"
    assert picker.has_column_names() and picker.value == ["b"] and len(calls) == 2
    picker.value = "c"  # one label in the names state is picked alone
    assert picker.value == ["c"]
    picker.value = [cp.BOOLEAN_COLUMNS]
    picker.value = ["c", "b"]  # a list in the special state picks these names
    assert picker.has_column_names() and picker.value == ["c", "b"] and len(calls) == 5


def test_column_named_like_a_label_counts_as_that_selection():
    df = pd.DataFrame({cp.NUMERIC_COLUMNS: ["x"], "n": [1]})
    p = cp.ColumnPicker(FakeTransformation(df))
    p.value = [cp.NUMERIC_COLUMNS]
    assert p.has_special_selector() and p.value == ["n"]


def test_all_columns_as_default(df, calls):
    p = cp.ColumnPicker(
        FakeTransformation(df), show_all_columns=False, set_all_columns_as_default=True,
        css_classes=["extra"], on_change=lambda *a: calls.append(a),
    )
    select = p._main_selector
    assert isinstance(select, Singleselect) and select.value == cp.ALL_COLUMNS
    assert select.set_soft_value is True and select.focus_after_init is True
    assert list(select._dom_classes).index("tabulon-column-picker-special") < list(select._dom_classes).index("extra")
    assert p.get_df_code() == DF_OLD and p.value == list(df.columns)
    assert calls == []


def test_constructor_focus_and_classes_reach_the_first_select_only(df):
    p = cp.ColumnPicker(FakeTransformation(df), focus_after_init=True, width="lg", css_classes=["first"])
    assert p._main_selector.focus_after_init is True and "first" in p._main_selector._dom_classes
    assert "tabulon-width-lg" in p._main_selector._dom_classes
    p.value = [cp.ALL_COLUMNS]
    assert "first" not in p._main_selector._dom_classes


def test_value_is_evaluated_at_every_read(df):
    transformation = FakeTransformation(df)
    p = cp.ColumnPicker(transformation)
    p.value = [cp.BOOLEAN_COLUMNS]
    assert p.value == ["b"]
    transformation.df = df.drop(columns="b")
    assert p.value == []


# ---------------------------------------------------------------- another pandas


CHECK_SCRIPT = """
import json, sys, warnings
import numpy as np, pandas as pd
warnings.simplefilter("error")
codes = json.loads(sys.argv[1])
df = pd.DataFrame({
    "a": [1, 2], 3: [1.5, 2.5], "q": pd.Series(["x", "y"], dtype=object), "t": ["u", "v"],
    "S": pd.array(["p", None], dtype="string"), "o": pd.Series([1, "x"], dtype=object),
    "c": pd.Categorical(["k", "l"]), "b": [True, False],
    "d": pd.to_datetime(["2020-01-01", "2020-01-02"]), "td": pd.to_timedelta([1, 2], unit="s"),
})
out = {"text_is_string": isinstance(df["t"].dtype, pd.StringDtype), "columns": {}}
for label, code in codes.items():
    out["columns"][label] = [str(c) for c in eval(code.replace("DF", "df"), {"pd": pd, "np": np, "df": df})]
print(json.dumps(out))
"""


@pytest.mark.skipif(not os.environ.get("TBN_OTHER_PANDAS_PYTHON"), reason="needs TBN_OTHER_PANDAS_PYTHON")
def test_codes_on_another_pandas():
    """The special selections' code on the interpreter named by TBN_OTHER_PANDAS_PYTHON (e.g. pandas 2.2)."""
    codes = {label: "DF" + fragment + ".columns" for label, fragment in FIXED.items()}
    codes["contains"] = "DF.columns[DF.columns.str.contains('t', na=False)]"
    codes["regex"] = "DF.filter(regex='^[a-c]').columns"
    codes["names"] = "DF[['q', 3]].columns"
    codes["dtype list"] = "DF.select_dtypes(['object'], exclude=['string']).columns"
    out = json.loads(subprocess.check_output(
        [os.environ["TBN_OTHER_PANDAS_PYTHON"], "-c", textwrap.dedent(CHECK_SCRIPT), json.dumps(codes)]
    ))
    strings = ["t", "S"] if out["text_is_string"] else ["S"]
    objects = ["q", "o"] if out["text_is_string"] else ["q", "t", "o"]
    got = out["columns"]
    assert got[cp.STRING_OR_OBJECT_COLUMNS] == ["q", "t", "S", "o"]
    assert got[cp.STRING_COLUMNS] == strings and got[cp.OBJECT_COLUMNS] == objects
    assert got[cp.NUMERIC_COLUMNS] == ["a", "3", "td"] and got[cp.DATETIME_COLUMNS] == ["d"]
    assert got["contains"] == ["t", "td"]
    assert got["regex"] == ["a", "c", "b"] and got["names"] == ["q", "3"] and got["dtype list"] == objects


# ---------------------------------------------------------------- on a real transformation


def test_picker_on_a_transformation_screen(monkeypatch):
    import tabulon._environment as environment
    import tabulon.helper.screen_viewables as sv
    from tabulon.df_manager import DfManager
    from tabulon.helper import DF_NEW

    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)

    class PickColumns(sv.Transformation):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)
            self.picker = cp.ColumnPicker(transformation=self)

        def render(self):
            self.set_title("Pick columns")
            self.set_content(self.picker, self.rename_df_group)

        def get_description(self):
            return "<b>Pick columns</b>"

        def get_code(self):
            return f"{DF_NEW} = {self.picker.get_df_code()}.copy()"

    df = awkward_frame()
    screen = PickColumns(df_manager=DfManager(df, {"df": df}, df_name="df"))
    screen.picker.value = [cp.COLUMNS_THAT_CONTAIN]
    screen.picker._special_selector.text.value = "import"
    assert screen.picker.value == [INJECTION]  # evaluated through the screen's eval_code
    screen.picker.value = [INJECTION, 3]
    screen.new_df_name_input.value = "picked"
    screen.execute()
    assert list(screen.result["result_df"].columns) == [INJECTION, 3]
    assert list(df.columns) == list(awkward_frame().columns)
