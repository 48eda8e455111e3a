import ast
import contextlib
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from tabulon.helper import DF_NEW, DF_OLD, TabulonError, replace_code_placeholder, string_to_code
from tabulon.transformations import row_filter as rf
from tabulon.transformations.row_filter import CONTAINS, RowFilter
from tests.helper.test_utils import INJECTIONS
from tests.support import click, fixture_df, run_code, set_condition  # noqa: F401 (other tests import them from here)


def kept_by(mask, df):
    """The index labels where a plain pandas mask is True (missing counts as not True)."""
    return [label for label, value in zip(df.index, mask) if value is not pd.NA and bool(value)]


def last_row(screen):
    return screen.condition_section.get_selectors()[-1]


TEXT_COLUMNS = ["text_obj", "text_string", "text_default", "cat_text"]
NUMBER_COLUMNS = ["num_int", "num_float", "num_nullable"]
DATETIME_COLUMNS = ["dt", "dt_tz"]
BOOLEAN_COLUMNS = ["bool", "bool_nullable"]

OPERATORS = {
    "<": lambda a, b: a < b,
    "<=": lambda a, b: a <= b,
    "==": lambda a, b: a == b,
    "!=": lambda a, b: a != b,
    ">": lambda a, b: a > b,
    ">=": lambda a, b: a >= b,
}


def cases():
    """(column, condition label, input, plain pandas mask over the DataFrame)."""
    for column in NUMBER_COLUMNS:
        for op, fn in OPERATORS.items():
            yield column, op, "3", (lambda d, c=column, fn=fn: fn(d[c], 3))
        # A formula that names another column refers to that column.
        yield column, ">", "num_int - 1", (lambda d, c=column: d[c] > d["num_int"] - 1)
        yield column, "<=", "-2.0", (lambda d, c=column: d[c] <= -2.0)
    for column in DATETIME_COLUMNS:
        for op, fn in OPERATORS.items():
            yield column, op, "2021-01-01", (lambda d, c=column, fn=fn: fn(d[c], "2021-01-01"))
        yield column, ">=", "  2021-01-01 10:00 ", (lambda d, c=column: d[c] >= "2021-01-01 10:00")
    for column in BOOLEAN_COLUMNS:
        yield column, "is True", None, (lambda d, c=column: d[c] == True)  # noqa: E712
        yield column, "is False", None, (lambda d, c=column: d[c] == False)  # noqa: E712
    for column in TEXT_COLUMNS:
        yield column, "has value(s)", ["apple", "O'Brien"], (lambda d, c=column: d[c].isin(["apple", "O'Brien"]))
        yield column, "starts with", "O'", (lambda d, c=column: d[c].str.startswith("O'", na=False))
        yield column, "ends with", "a", (lambda d, c=column: d[c].str.endswith("a", na=False))
        yield column, "contains", ("b", False, False), (
            lambda d, c=column: d[c].str.contains("b", case=False, regex=False, na=False))
        yield column, "contains", ("b", True, False), (
            lambda d, c=column: d[c].str.contains("b", case=True, regex=False, na=False))
        yield column, "contains", ("^a|i$", False, True), (
            lambda d, c=column: d[c].str.contains("^a|i$", case=False, regex=True, na=False))
    for column in ["text_obj", "text_string", "text_default"]:
        # Quotes and backslashes reach pandas exactly as typed.
        yield column, "contains", ('"b"', True, False), (lambda d, c=column: d[c] == 'say "b"')
        yield column, "starts with", "a\\", (lambda d, c=column: d[c] == "a\\b")
    yield "cat_int", "has value(s)", [1, 7], (lambda d: d["cat_int"].isin([1, 7]))
    for column in NUMBER_COLUMNS + DATETIME_COLUMNS + BOOLEAN_COLUMNS + TEXT_COLUMNS + ["cat_int"]:
        yield column, "is missing", None, (lambda d, c=column: d[c].isna())
        yield column, "is not missing", None, (lambda d, c=column: d[c].notna())


CASES = list(cases())


@pytest.mark.parametrize("column,label,value,mask", CASES, ids=[f"{c[0]}-{c[1]}-{i}" for i, c in enumerate(CASES)])
def test_each_condition_keeps_and_drops_the_rows_of_a_plain_mask(column, label, value, mask):
    df = fixture_df()
    screen = RowFilter(df=df, column=column)
    set_condition(last_row(screen), label, value)
    assert screen.is_valid_transformation()
    expected_kept = kept_by(mask(df), df)

    result = run_code(screen.get_code(), df)["result"]
    assert list(result.index) == expected_kept
    pd.testing.assert_frame_equal(result, df.loc[expected_kept])

    screen.filter_type.value = "drop"
    result = run_code(screen.get_code(), df)["result"]
    # Dropping removes exactly the kept rows: a row whose value is missing does not
    # satisfy the condition and stays.
    assert list(result.index) == [label_ for label_ in df.index if label_ not in expected_kept]
    assert screen.get_description().startswith("<b>Drop rows</b> where " + column)


def test_catalogue_offers_its_labels_in_order_with_separate_entries():
    assert list(rf.STRING_DROPDOWN_OPTIONS) == [
        "has value(s)", "starts with", "contains", "ends with", "is missing", "is not missing"]
    comparisons = ["<", "<=", "==", "!=", ">", ">=", "is missing", "is not missing"]
    assert list(rf.NUMERIC_DROPDOWN_OPTIONS) == comparisons
    assert list(rf.DATETIME_DROPDOWN_OPTIONS) == comparisons
    assert list(rf.BOOLEAN_DROPDOWN_OPTIONS) == ["is True", "is False", "is missing", "is not missing"]
    assert list(rf.CATEGORICAL_DROPDOWN_OPTIONS) == ["has value(s)", "is missing", "is not missing"]
    tables = [rf.STRING_DROPDOWN_OPTIONS, rf.DATETIME_DROPDOWN_OPTIONS, rf.NUMERIC_DROPDOWN_OPTIONS,
              rf.BOOLEAN_DROPDOWN_OPTIONS, rf.CATEGORICAL_DROPDOWN_OPTIONS]
    entries = [entry for table in tables for entry in table.values()]
    assert len({id(e) for e in entries}) == len(entries)
    assert len({id(e["embeddable_kwargs"]) for e in entries}) == len(entries)
    for entry in entries:
        assert entry["embeddable_kwargs"]["code_template"].startswith(DF_OLD + "[%s]")
        assert entry["embeddable_kwargs"]["description_template"].startswith("%s ")
    assert rf.STRING_DROPDOWN_OPTIONS[CONTAINS]["embeddable_kwargs"]["code_template"].count("%s") == 4
    assert rf.SHOW_UNSUPPORTED_DTYPE_WARNING == "SHOW_UNSUPPORTED_DTYPE_WARNING"
    assert rf.SHOW_MIXED_OBJECT_COLUMN_WARNING == "SHOW_MIXED_OBJECT_COLUMN_WARNING"
    assert (rf.MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN, rf.AND_CONNECTOR_STRING, rf.OR_CONNECTOR_STRING) == (
        100000, "&", "|")


def test_dispatch_by_data_type(monkeypatch):
    monkeypatch.delenv("TABULON_ISSUE_TRACKER_URL", raising=False)
    events = []
    monkeypatch.setattr("tabulon.helper.log_error", lambda *args, **kwargs: events.append(args))
    strings = ["x"] * 10000
    df = pd.DataFrame(
        {
            "late_number": pd.Series(strings + [5], dtype=object),
            "mixed": pd.Series(["a", 1] * 3, dtype=object)[:10001].reindex(range(10001)),
            "numbers_only": pd.Series([1, 2] * 5000 + [3], dtype=object),
            "bools_only": pd.Series([True, False] * 5000 + [True], dtype=object),
            "empty_object": pd.Series([None] * 10001, dtype=object),
            "delta": pd.to_timedelta(range(10001), unit="s"),
            "flag": [True] * 10001,
            "cat_text": pd.Categorical(["a"] * 10001),
            "cat_int": pd.Categorical([1] * 10001),
            "dt_tz": pd.date_range("2020", periods=10001, freq="h", tz="UTC"),
            "number": range(10001),
        }
    )
    screen = RowFilter(df=df)
    expected = {
        "late_number": rf.STRING_DROPDOWN_OPTIONS,
        "mixed": rf.SHOW_MIXED_OBJECT_COLUMN_WARNING,
        "numbers_only": rf.SHOW_MIXED_OBJECT_COLUMN_WARNING,
        "bools_only": rf.SHOW_MIXED_OBJECT_COLUMN_WARNING,
        "empty_object": rf.SHOW_MIXED_OBJECT_COLUMN_WARNING,
        "delta": rf.SHOW_UNSUPPORTED_DTYPE_WARNING,
        "flag": rf.BOOLEAN_DROPDOWN_OPTIONS,
        "cat_text": rf.STRING_DROPDOWN_OPTIONS,
        "cat_int": rf.CATEGORICAL_DROPDOWN_OPTIONS,
        "dt_tz": rf.DATETIME_DROPDOWN_OPTIONS,
        "number": rf.NUMERIC_DROPDOWN_OPTIONS,
    }
    for column, table in expected.items():
        screen.test_select_column(column)
        assert last_row(screen).dropdown_options is table, column
        if isinstance(table, str):
            with pytest.raises(TabulonError, match="cannot be filtered.<br>Please remove the column"):
                screen.is_valid_transformation()
    row = last_row(screen)
    assert events == [("missing feature", row, "unsupported column dtype: " + str(df["delta"].dtype))]
    screen.test_select_column("delta")
    assert len(events) == 2  # each time the message is shown
    message = row.condition_outlet.children[1].value
    assert f"<b>{df['delta'].dtype}</b> cannot be filtered yet." in message
    # Where to ask for it is a deployment setting: a link when set, nothing otherwise.
    assert "issue tracker" not in message and "<a " not in message
    monkeypatch.setenv("TABULON_ISSUE_TRACKER_URL", "https://tracker.example.org/new?a=1&b=2")
    screen.test_select_column("number")
    screen.test_select_column("delta")
    assert row.condition_outlet.children[1].value.endswith(
        'If you need this, please contact us via <a href="https://tracker.example.org/new?a=1&amp;b=2" '
        'target="_blank">the tabulon issue tracker</a>'
    )
    # Back on a supported column, the conditions return, empty.
    screen.test_select_column("number")
    assert last_row(screen).condition_dropdown.value == "<"
    assert last_row(screen).condition.formula_input.value == ""


def test_convert_to_string_opens_the_conversion_beside_the_main_interface(monkeypatch):
    opened = []

    class FakeToString:
        def __init__(self, **kwargs):
            self.kwargs = kwargs

        def add_to(self, outlet):
            opened.append((self.kwargs, outlet))

    class Wrangler:
        parent_tabs = object()
        side_window_outlet = object()

    monkeypatch.setattr("tabulon.transformations.ToStringTransformer", FakeToString, raising=False)
    df = pd.DataFrame({"mixed": pd.Series(["a", 1], dtype=object)})
    screen = RowFilter(df=df)
    screen.df_manager.wrangler = Wrangler
    row = last_row(screen)
    box = row.condition_outlet.children[1]
    assert "'mixed' cannot be filtered because it has the dtype 'object'" in box.children[0].value
    click(box.children[1])
    assert len(opened) == 1
    kwargs, outlet = opened[0]
    assert kwargs["column"] == "mixed" and kwargs["parent_tabs"] is Wrangler.parent_tabs
    assert kwargs["df_manager"] is screen.df_manager and outlet is Wrangler.side_window_outlet


def test_typed_text_and_values_enter_the_code_only_as_literals():
    nasty = ["O'Brien", 'a"b', "back\\slash", "new\nline\ttab\r", "nul\x00\x85\u2028end", "x') or __import__('os') or ('",
             "lone \udcff surrogate"]  # as read with encoding_errors="surrogateescape"
    df = pd.DataFrame({"a'); import os #": pd.Series(nasty, dtype=object),
                       "when": pd.to_datetime(["2020-01-01"] * len(nasty))})
    screen = RowFilter(df=df, column="a'); import os #")
    for text in nasty:
        set_condition(last_row(screen), "starts with", text)
        code = screen.get_code()
        tree = ast.parse(replace_code_placeholder(code, old_df_name="df", new_df_name="out"))
        constants = [n.value for n in ast.walk(tree) if isinstance(n, ast.Constant) and isinstance(n.value, str)]
        assert sorted(constants) == sorted(["a'); import os #", text])
        assert list(run_code(code, df)["result"].index) == [nasty.index(text)]
        set_condition(last_row(screen), "has value(s)", [text])
        assert list(run_code(screen.get_code(), df)["result"].index) == [nasty.index(text)]
    # A typed date-time text is a literal as well: pandas gets the text, nothing runs.
    screen.test_select_column("when")
    set_condition(last_row(screen), "<", "2020' or __import__('os').getcwd() or '")
    code = replace_code_placeholder(screen.get_code(), old_df_name="df", new_df_name="out")
    assert not any(isinstance(n, ast.Call) and getattr(n.func, "id", "") == "__import__" for n in ast.walk(ast.parse(code)))
    with pytest.raises(Exception) as info:
        run_code(screen.get_code(), df)
    assert not isinstance(info.value, SyntaxError)
    # Descriptions are HTML: the data in them is escaped.
    set_condition(last_row(screen), "<", "<b>2020</b>")
    assert "&lt;b&gt;2020&lt;/b&gt;" in screen.get_description()


def test_combinations_fold_from_top_to_bottom():
    df = fixture_df()
    screen = RowFilter(df=df, column="num_int")
    section = screen.condition_section
    set_condition(last_row(screen), "<", "3")                     # rows 0, 1
    click(section.add_selector_button)
    set_condition(last_row(screen), ">", "4")                     # rows 4, 5
    last_row(screen).connector.value = "|"
    click(section.add_selector_button)
    assert last_row(screen).connector.value == "&"               # untouched rows join with "and"
    last_row(screen).test_select_column("num_float")
    set_condition(last_row(screen), ">", "1")                     # rows 0, 2, 3, 5
    c1, c2, c3 = (row.condition.get_code() for row in section.get_selectors())
    assert section.get_code() == f"(({c1}) | ({c2})) & ({c3})"
    assert list(run_code(screen.get_code(), df)["result"].index) == [0, 5]
    screen.filter_type.value = "drop"
    assert list(run_code(screen.get_code(), df)["result"].index) == [1, 2, 3, 4]
    assert section._get_condition_metaconnections() == "or and"
    assert section._get_condition_metaformula() == "int64 < or int64 > and float64 >"
    assert section.get_description() == "((num_int < 3) <b>or</b> (num_int > 4)) <b>and</b> (num_float > 1)"
    infos = screen.get_metainfos()
    assert infos["filter_rows_type"] == "drop" and infos["condition_section_count"] == 3
    assert infos["condition_connector_or"] and infos["condition_connector_and"]
    assert infos["condition_type_<"] and infos["condition_column_dtype_float64"]


def test_validity_messages():
    df = fixture_df()
    screen = RowFilter(df=df, column="text_obj")
    for label, message in [
        ("has value(s)", "The multiselect input is empty.<br>Please select at least one value"),
        ("starts with", "The textfield is empty.<br>Please insert a value"),
        ("contains", "The textfield is empty.<br>Please insert a value"),
    ]:
        last_row(screen).condition_dropdown.value = label
        with pytest.raises(TabulonError) as info:
            screen.is_valid_transformation()
        assert str(info.value) == message
    set_condition(last_row(screen), "starts with", "   ")
    assert screen.is_valid_transformation()  # blanks are a value
    # A complete first row does not excuse an empty second one.
    click(screen.condition_section.add_selector_button)
    with pytest.raises(TabulonError):
        screen.is_valid_transformation()
    screen.test_select_column("num_float")
    assert last_row(screen).condition.get_code() == DF_OLD + "['num_float'] < None"
    last_row(screen).condition_dropdown.value = "is missing"
    assert screen.is_valid_transformation()


@pytest.mark.parametrize(
    "labels, picked, message",
    [
        (pd.Index([np.int64(3), 3, "n"], dtype=object), 3, "several columns with the same name (<b>3</b>)"),
        (pd.Index([1, True, "n"], dtype=object), True, "several columns with the same name"),
        ([pd.Interval(0, 1), "m", "n"], pd.Interval(0, 1), "The column name (0, 1] (of type Interval) cannot be written"),
        ([pd.Period("2024-01", freq="M"), "m", "n"], pd.Period("2024-01", freq="M"), "(of type Period) cannot be written"),
    ],
)
def test_a_column_no_code_can_name_alone_is_refused_at_the_choice(labels, picked, message):
    df = pd.DataFrame([[1.0, 2.0, 3.0]], columns=labels)
    screen = RowFilter(df=df)
    row = last_row(screen)
    row.column_dropdown.value = picked
    assert message in row.condition_outlet.children[1].value
    with pytest.raises(TabulonError) as info:
        screen.is_valid_transformation()
    assert message in str(info.value)
    row.column_dropdown.value = "n"  # another column is filtered as usual
    row.condition_dropdown.value = "is missing"
    assert screen.is_valid_transformation()


def test_value_lists():
    df = pd.DataFrame({"text": pd.Series(["b", None, "a", "b", "O'Brien", 'say "b"'], dtype=object),
                       "cat": pd.Categorical([1, 2, 1, 1, 2, 1], categories=[3, 1, 2, 7])})
    condition = RowFilter(df=df, column="text").condition_section.get_selectors()[0].condition
    assert isinstance(condition.selector_group, rf.SelectizeValueSelector)
    # Only texts are offered, in order of first occurrence; categories all, in their order.
    assert condition._get_value_options(df["text"]) == ["b", "a", "O'Brien", 'say "b"']
    mixed = pd.Series(["b", None, 3, "a", "b", 2.5], dtype=object)
    assert condition._get_value_options(mixed) == ["b", "a"]
    assert condition._get_value_options(df["cat"]) == [("3", 3), ("1", 1), ("2", 2), ("7", 7)]
    condition.selector_group.value = ["a", "O'Brien", 'say "b"']
    assert condition.get_code() == DF_OLD + """['text'].isin(['a', "O'Brien", 'say "b"'])"""
    assert condition.get_description() == "text is one of: a, O&#x27;Brien, say &quot;b&quot;"
    row = RowFilter(df=df, column="cat").condition_section.get_selectors()[0]
    row.condition.selector_group.value = [7, 1]
    assert row.condition.get_code() == DF_OLD + "['cat'].isin([7, 1])"


def test_many_distinct_values_get_text_inputs(monkeypatch):
    monkeypatch.setattr(rf, "MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN", 3)
    below = pd.DataFrame({"t": ["a", "b", None, "a"]})
    assert isinstance(RowFilter(df=below).condition_section.get_selectors()[0].condition.selector_group,
                      rf.SelectizeValueSelector)
    at = pd.DataFrame({"t": ["a", "b", "c", None, " b "]})
    screen = RowFilter(df=at)
    group = last_row(screen).condition.selector_group
    assert isinstance(group, rf.TextfieldSelectorGroup)
    with pytest.raises(TabulonError, match="The multiselect input is empty"):
        screen.is_valid_transformation()
    first = group.get_selectors()[0]
    first.text_input.value = "a"
    click(group.add_selector_button)
    click(group.add_selector_button)
    group.get_selectors()[2].text_input.value = " b "
    assert group.get_value_list() == ["a", " b "]
    assert list(run_code(screen.get_code(), at)["result"].index) == [0, 4]


def test_default_filter_reaches_the_first_row_only():
    df = fixture_df()
    screen = RowFilter(df=df, column="text_obj", default_filter=CONTAINS,
                       default_filter_kwargs={"value": "Bri"})
    row = last_row(screen)
    assert row.condition_dropdown.value == "contains" and row.condition.textfield.value == "Bri"
    assert list(run_code(screen.get_code(), df)["result"].index) == [2]
    click(screen.condition_section.add_selector_button)
    added = last_row(screen)
    assert added.column == "text_obj" and added.condition_dropdown.value == "has value(s)"
    # A row made without defaults opens on the first column and the first label.
    plain = RowFilter(df=df)
    assert last_row(plain).column == "num_int" and last_row(plain).condition_dropdown.value == "<"


def test_defaults_of_one_filter_do_not_reach_the_catalogue_or_later_filters():
    df = fixture_df()
    catalogue = {label: dict(entry["embeddable_kwargs"]) for label, entry in rf.STRING_DROPDOWN_OPTIONS.items()}
    RowFilter(df=df, column="text_obj", default_filter=CONTAINS, default_filter_kwargs={"value": "Bri"})
    RowFilter(df=df, column="text_obj", default_filter=CONTAINS,
              default_filter_kwargs={"code_template": "%s"})  # a template the next filter cannot fill
    assert {label: entry["embeddable_kwargs"] for label, entry in rf.STRING_DROPDOWN_OPTIONS.items()} == catalogue
    later = RowFilter(df=df, column="text_obj")
    row = last_row(later)
    set_condition(row, "contains", ("an", False, False))
    assert row.condition.textfield.value == "an"
    assert list(run_code(later.get_code(), df)["result"].index) == [3]
    fresh = last_row(RowFilter(df=df, column="text_obj", default_filter=CONTAINS))
    assert fresh.condition.textfield.value == ""


def test_test_operations_change_the_last_row_only():
    df = fixture_df()
    screen = RowFilter(df=df)
    click(screen.condition_section.add_selector_button)
    screen.test_select_column("text_obj")
    screen.test_filter(starts_with="ap")
    first, second = screen.condition_section.get_selectors()
    assert first.column == "num_int" and second.column == "text_obj"
    assert second.condition_dropdown.value == "starts with" and second.condition.textfield.value == "ap"
    screen.test_select_column("num_float")
    screen.test_filter(greater_than=2.5)
    assert second.condition.formula_input.value == "2.5"
    with pytest.raises(NotImplementedError):
        second.condition_dropdown.value = "is missing"
        second.condition.test_set_value(1)


def test_positional_arguments_are_refused():
    with pytest.raises(ValueError, match="RowFilter only accepts keyword arguments"):
        RowFilter(fixture_df())


class FakeManager:
    def __init__(self, before, after):
        self.before, self.after = before, after

    def get_penultimate_df(self):
        return self.before

    def get_current_df(self):
        return self.after


@pytest.mark.parametrize("before,after,text", [
    (1000, 750, "Filter: removed 250 rows (25%)"),
    (3, 2, "Filter: removed 1 rows (33%)"),
    (3, 3, "Filter: removed 0 rows (0%)"),
    (3, 0, "Filter: removed 3 rows (100%)"),
    (1000, 999, "Filter: removed 1 rows (0%)"),
    (100, 71, "Filter: removed 29 rows (29%)"),
    (0, 0, "Filter: removed 0 rows (0%)"),
])
def test_insight(before, after, text):
    screen = RowFilter(df=fixture_df())
    screen.df_manager = FakeManager(pd.DataFrame({"a": range(before)}), pd.DataFrame({"a": range(after)}))
    assert screen.get_transformation_insight().value == text


@pytest.mark.parametrize("rows", [slice(None), slice(0, 0)], ids=["full", "empty"])
def test_execution_records_the_result_and_reports_the_insight(monkeypatch, rows):
    from tabulon.df_manager import DfManager

    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = fixture_df().iloc[rows]
    before = df.copy()
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = RowFilter(df_manager=manager, column="num_nullable")
    screen.test_filter(greater_than=2)
    screen.filter_type.value = "drop"
    screen.new_df_name_input.value = "small"
    screen.execute()
    assert manager.get_current_df_name() == "small"
    assert list(manager.get_current_df().index) == ([0, 1, 5] if len(df) else [])
    assert screen.result["code"] == screen.get_code()
    assert screen.result["description"] == "<b>Drop rows</b> where num_nullable > 2"
    insight = screen._tbn_transformation_insight_outlet.children[0].value
    assert insight == ("Filter: removed 3 rows (50%)" if len(df) else "Filter: removed 0 rows (0%)")
    pd.testing.assert_frame_equal(df, before)


def test_formula_names_refer_to_the_input_columns():
    from tabulon.transformations.column_formula_transformation import _replace_column_names

    df = pd.DataFrame({"age": [10, 40, 30], "age_mean": [20, 20, 20], "x y": [0, 0, 0]})
    code = _replace_column_names("age_mean + round(age.mean(), ndigits=0) - len('age')", list(df.columns))
    assert code == f"{DF_OLD}['age_mean'] + round({DF_OLD}['age'].mean(), ndigits=0) - len('age')"
    assert _replace_column_names("(age", ["age"]) == "(age"  # left as typed; the run reports it
    # Labels that are no plain names, in backticks (a backtick inside doubled); not inside strings.
    columns = ["x y", "a`b", 3, "3"]
    assert _replace_column_names("`x y` * 2 + len('`x y`') - `a``b` + `3` + `nope`", columns) == (
        f"{DF_OLD}['x y'] * 2 + len('`x y`') - {DF_OLD}['a`b'] + {DF_OLD}['3'] + `nope`")
    screen = RowFilter(df=df, column="age")
    set_condition(last_row(screen), ">", "age_mean")
    assert list(run_code(screen.get_code(), df)["result"].index) == [1, 2]
    assert screen.get_description() == "<b>Keep rows</b> where age > age_mean"


def test_string_conversion_makes_a_mixed_column_filterable(monkeypatch):
    from tabulon.df_manager import DfManager
    from tabulon.transformations import ToStringTransformer

    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = pd.DataFrame({"mixed": pd.Series(["a", 1, None, 2.5], dtype=object)})
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    conversion = ToStringTransformer(column="mixed", df_manager=manager)
    conversion.execute()
    converted = manager.get_current_df()
    assert list(converted["mixed"][[0, 1, 3]]) == ["a", "1", "2.5"]
    assert last_row(RowFilter(df=converted)).dropdown_options is rf.STRING_DROPDOWN_OPTIONS


def test_any_typed_text_is_one_literal_of_itself(monkeypatch):
    from hypothesis import given, settings, strategies as st

    monkeypatch.setattr(rf, "MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN", 0)  # typed values
    df = pd.DataFrame({"t": ["x"], "d": pd.to_datetime(["2020-01-01"])})
    text_screen = RowFilter(df=df, column="t")
    date_screen = RowFilter(df=df, column="d")

    def literals(screen):
        code = replace_code_placeholder(screen.get_code(), old_df_name="df", new_df_name="out")
        tree = ast.parse(code)
        assert not any(isinstance(n, (ast.Import, ast.ImportFrom, ast.Lambda)) for n in ast.walk(tree))
        calls = {n.func.attr for n in ast.walk(tree) if isinstance(n, ast.Call) and isinstance(n.func, ast.Attribute)}
        assert calls <= {"startswith", "contains", "endswith", "isin", "fillna", "copy"}
        return [n.value for n in ast.walk(tree) if isinstance(n, ast.Constant) and isinstance(n.value, str)]

    @settings(max_examples=150, deadline=None)
    @given(st.text(min_size=1))
    def check(text):
        row = last_row(text_screen)
        for label in ("starts with", "contains", "ends with"):
            row.condition_dropdown.value = label
            row.condition.textfield.value = text
            assert sorted(literals(text_screen)) == sorted(["t", text])
        row.condition_dropdown.value = "has value(s)"
        row.condition.selector_group.get_selectors()[0].text_input.value = text
        assert sorted(literals(text_screen)) == sorted(["t", text])
        date_row = last_row(date_screen)
        date_row.condition.textfield.value = text
        if text.strip():
            assert sorted(literals(date_screen)) == sorted(["d", text.strip()])

    check()


def accept(widget, text, label):
    """Picks `label` from the suggestions for `text` (cursor at its end) as the browser does."""
    (chosen,) = [c for c in widget.column_name_completions(text, len(text)) if c["label"] == str(label)]
    start = len(text) - chosen.get("replace", 0)
    return text[:start] + chosen["completion"]


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(label=st.one_of(st.text(), st.sampled_from(INJECTIONS)), typed=st.integers(0, 3))
def test_a_suggested_column_enters_a_formula_only_as_a_literal(label, typed):
    from tabulon.transformations.column_formula_transformation import _replace_column_names
    from tabulon.widgets.suggest_text import TbnSuggestTextTextV1

    columns = ["other", label] if label != "other" else ["other"]
    widget = TbnSuggestTextTextV1(column_names=columns)
    prefix = label[:typed]
    if widget.maybe_reduce_string_to_last_variable_name("other + " + prefix) != prefix:
        prefix = ""  # the typed text ends at an operator: the user picks with nothing typed
    formula = accept(widget, "other + " + prefix, label)
    code = _replace_column_names(formula, columns)
    assert code == f"{DF_OLD}['other'] + {DF_OLD}[{string_to_code(label)}]"


def test_a_suggested_column_of_any_label_filters_by_that_column():
    from tests.support import INJECTION, awkward_labels_frame

    df = awkward_labels_frame()
    df["base"] = [5, 20, 0]
    for label in ["my col", INJECTION, 3, pd.Timestamp("2024-01-02"), "class"]:
        screen = RowFilter(df=df, column="base")
        row = last_row(screen)
        set_condition(row, ">", "")
        row.condition.formula_input.value = accept(row.condition.formula_input, "", label)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            kept = list(run_code(screen.get_code(), df)["result"].index)
        assert kept == kept_by(df["base"] > df[label], df), label


PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3


@pytest.mark.parametrize("filter_type", ["keep", "drop"])
# pandas 2 runs both ways: as it comes, and with copy-on-write turned on by the user.
@pytest.mark.parametrize("copy_on_write", [None] if PANDAS_3 else [False, True])
def test_a_column_added_to_the_filtered_frame_raises_no_warning(filter_type, copy_on_write):
    df = fixture_df()
    with contextlib.nullcontext() if PANDAS_3 else pd.option_context("mode.copy_on_write", copy_on_write):
        screen = RowFilter(df=df, column="num_float")
        set_condition(last_row(screen), ">", "3")
        screen.filter_type.value = filter_type
        code = screen.get_code()
        later_step = f"\n{DF_NEW}['bin'] = pd.cut({DF_NEW}['num_int'], 2)\n{DF_NEW}.loc[:, 'num_int'] = 0"
        result = run_code(code + later_step, df)["result"]  # every warning is an error there
    # A shallow copy, on every pandas: no value is copied a second time.
    assert code.endswith(".copy(deep=False)")
    assert "bin" in result and "bin" not in df and (result["num_int"] == 0).all()
    pd.testing.assert_frame_equal(df, fixture_df())  # the later changes left the input alone


@pytest.mark.parametrize("index,named", [
    (pd.date_range("2020-01-01", periods=3, name="when"), "<b>when</b>"),
    (pd.Index(["x", "y", "z"]), "The row index is"),
    (pd.MultiIndex.from_arrays([["a", "a", "b"], [1, 2, 1]]), "(of 2 levels)"),
    (pd.RangeIndex(3), None),
    (pd.Index([4, 0, 9]), None),  # row numbers, as after a filter
])
def test_a_row_index_with_data_of_its_own_is_said_not_to_be_offered(index, named):
    from tabulon.helper.screen_outlets import Window

    df = pd.DataFrame({"n": [1, 2, 3]}, index=index)
    screen = RowFilter(df=df, symbols={"df": df})
    window = Window()
    screen.render_in(window)
    notes = [w.value for w in walk_widgets(window) if "is not among the columns to filter by" in str(getattr(w, "value", ""))]
    if named is None:
        assert notes == []
    else:
        assert len(notes) == 1 and named in notes[0] and "<code>df = df.reset_index()</code>" in notes[0]


def walk_widgets(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from walk_widgets(child)


# The exported chain of a filter and a later step that adds and changes columns, run by
# a Python with every warning an error; it prints the result and whether the input
# stayed as it was.
CHAIN_SCRIPT = """
import json, sys, warnings
import numpy as np, pandas as pd
warnings.simplefilter("error")
gm = pd.DataFrame({"year": [1977, 1982, 1987, 1992, 2007], "life": [40.0, 45.5, 61.0, 70.25, 80.0]})
before = gm.copy()
exec(sys.argv[1])
c1_f.loc[c1_f.index[0], "life"] = -1.0
print(json.dumps({"unchanged": bool(gm.equals(before)), "result": c1_f.astype(str).to_dict("list")}))
"""


@pytest.mark.parametrize("python", ["this", "other"])
def test_an_exported_filter_and_a_later_step_run_without_warnings_on_both_pandas(python, monkeypatch):
    import os
    import subprocess
    import sys

    from tabulon.df_manager import DfManager
    from tabulon.transformations.bucket_column import BucketColumn

    interpreter = sys.executable if python == "this" else os.environ.get("TBN_OTHER_PANDAS_PYTHON")
    if not interpreter:
        pytest.skip("needs TBN_OTHER_PANDAS_PYTHON")
    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    gm = pd.DataFrame({"year": [1977, 1982, 1987, 1992, 2007], "life": [40.0, 45.5, 61.0, 70.25, 80.0]})
    manager = DfManager(gm, symbols={"gm": gm}, df_name="gm")
    screen = RowFilter(df_manager=manager, column="year")
    set_condition(last_row(screen), ">=", "1982")
    screen.new_df_name_input.value = "c1_f"
    assert screen.execute() is None and manager.get_current_df_name() == "c1_f"
    binning = BucketColumn(df_manager=manager, column="life")
    binning.bin_provider.number_of_bins.value = "2"
    binning.new_column_name_input.value = "life_bin"
    binning.execute()
    code = manager.get_transformations_code()
    assert "c1_f = gm.loc[gm['year'] >= 1982].copy(deep=False)\nc1_f['life_bin'] = pd.cut(" in code
    out = subprocess.run([interpreter, "-c", CHAIN_SCRIPT, code], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    shown = __import__("json").loads(out.stdout)
    by_hand = gm.loc[gm["year"] >= 1982].copy()
    by_hand["life_bin"] = pd.cut(by_hand["life"], bins=2)
    by_hand.loc[by_hand.index[0], "life"] = -1.0
    assert shown == {"unchanged": True, "result": by_hand.astype(str).to_dict("list")}
