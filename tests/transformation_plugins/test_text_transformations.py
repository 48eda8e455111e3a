"""The text plugins: generated code run on real pandas against hand-written pandas."""

import ast
import datetime
import decimal

import ipywidgets
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from tabulon.helper import DF_OLD, TabulonError, Window
from tabulon.plugins import TransformationPlugin
from tabulon.transformation_plugins.text_transformations import (
    Capitalize,
    ExtractText,
    FindAndReplaceText,
    LengthOfString,
    RemoveLeadingAndTrailingWhitespaces,
    SplitString,
    StringTransformation,
    ToLowercase,
    ToTitle,
    ToUppercase,
)
from tests.transformations.test_row_filter import run_code

TEXTS = [" Hello World ", "a.b c", None, "O'Brien\\x", "x.y.z"]
TEXT_DTYPES = {"obj": object, "string": "string", "default": None}  # None: what pandas infers (str on 3.x)


def text_df():
    df = pd.DataFrame({name: pd.Series(TEXTS, dtype=dtype) for name, dtype in TEXT_DTYPES.items()})
    df["n"] = [1, 2, 3, 4, 5]
    return df


def result_of(screen, df):
    """The generated code run as the execution runs it, with every warning an error."""
    return run_code(screen.get_code(), df)["df"]


def simple(cls, suffix=None):
    def fill(screen, column):
        screen.columns_input.value = [column]
        if suffix is not None:
            screen.new_column_name_suffix_input.value = suffix

    return fill


def split(separator, regex=False, limit=""):
    def fill(screen, column):
        screen.test_set_split_string_input(column, separator, regex, limit)

    return fill


def find(find_text, replacement, regex=False):
    def fill(screen, column):
        screen.test_set_find_replace_input(column, find_text, replacement, regex)

    return fill


def extract(start, stop, new_name=None):
    def fill(screen, column):
        screen.column_input.value = column
        screen.start_position.value = start
        screen.stop_position.value = stop
        if new_name is not None:
            screen.new_column_name_input.value = new_name

    return fill


def split_by_hand(df, column, pat, n=-1, regex=None):
    parts = df[column].str.split(pat, n=n, expand=True, regex=regex)
    parts.columns = [f"{column}_{i}" for i in range(len(parts.columns))]
    out = df.copy()
    for name in parts.columns:
        out[name] = parts[name]
    return out


def with_column(df, name, values):
    out = df.copy()
    out[name] = values
    return out


# (id, plugin, fill the inputs, the result by hand)
CASES = [
    ("lower", ToLowercase, simple(ToLowercase), lambda d, c: with_column(d, c + "_lower", d[c].str.lower())),
    ("upper", ToUppercase, simple(ToUppercase), lambda d, c: with_column(d, c + "_upper", d[c].str.upper())),
    ("title", ToTitle, simple(ToTitle), lambda d, c: with_column(d, c + "_title", d[c].str.title())),
    ("capitalize", Capitalize, simple(Capitalize), lambda d, c: with_column(d, c + "_capitalize", d[c].str.capitalize())),
    ("strip", RemoveLeadingAndTrailingWhitespaces, simple(RemoveLeadingAndTrailingWhitespaces),
     lambda d, c: with_column(d, c + "_stripped", d[c].str.strip())),
    ("len", LengthOfString, simple(LengthOfString), lambda d, c: with_column(d, c + "_length", d[c].str.len())),
    ("lower-in-place", ToLowercase, simple(ToLowercase, ""), lambda d, c: with_column(d, c, d[c].str.lower())),
    ("split-space", SplitString, split(" "), lambda d, c: split_by_hand(d, c, " ")),
    ("split-dot-escaped", SplitString, split("."), lambda d, c: split_by_hand(d, c, ".", regex=False)),
    ("split-limit", SplitString, split(".", limit="1"), lambda d, c: split_by_hand(d, c, ".", n=1, regex=False)),
    ("split-regex", SplitString, split(r"[.\s]", regex=True), lambda d, c: split_by_hand(d, c, r"[.\s]", regex=True)),
    ("split-quote", SplitString, split("'"), lambda d, c: split_by_hand(d, c, "'")),
    ("replace-plain", FindAndReplaceText, find(".", "!"),
     lambda d, c: with_column(d, c, d[c].str.replace(".", "!", regex=False))),
    ("replace-backslash", FindAndReplaceText, find("\\", "/"),
     lambda d, c: with_column(d, c, d[c].str.replace("\\", "/", regex=False))),
    ("replace-groups", FindAndReplaceText, find(r"(\w)\.(\w)", r"\2-\1", regex=True),
     lambda d, c: with_column(d, c, d[c].str.replace(r"(\w)\.(\w)", r"\2-\1", regex=True))),
    ("extract-in-place", ExtractText, extract("1", "3"), lambda d, c: with_column(d, c, d[c].str.slice(1, 3))),
    ("extract-last", ExtractText, extract(" -3 ", "", "last3"),
     lambda d, c: with_column(d, "last3", d[c].str.slice(-3, None))),
]


@pytest.mark.parametrize("column", list(TEXT_DTYPES))
@pytest.mark.parametrize("case_id,cls,fill,by_hand", CASES, ids=[c[0] for c in CASES])
def test_generated_code_does_what_pandas_by_hand_does(case_id, cls, fill, by_hand, column):
    df = text_df()
    screen = cls(df=df)
    fill(screen, column)
    pd.testing.assert_frame_equal(result_of(screen, df), by_hand(df, column))
    pd.testing.assert_frame_equal(df, text_df())  # the input is not changed


def test_executing_records_the_result_and_keeps_the_name():
    df = text_df()
    screen = ToUppercase(df=df)
    screen.test_set_to_uppercase_input(["string", "obj"])
    screen.execute()
    assert screen.result["new_df_name"] == screen.result["old_df_name"]
    assert list(screen.result["result_df"].columns)[-2:] == ["string_upper", "obj_upper"]
    assert screen.result["type"] == "ToUppercase"
    pd.testing.assert_frame_equal(df, text_df())


MIXED = [" Ab cd", 3, None, 2.5, True, pd.Timestamp("2024-01-01"), b" by", float("nan")]


@pytest.mark.parametrize("cls, method", [(ToLowercase, "lower"), (ToUppercase, "upper"), (ToTitle, "title"),
                                         (Capitalize, "capitalize"), (RemoveLeadingAndTrailingWhitespaces, "strip")])
@pytest.mark.parametrize("suffix", ["", "_new"])
def test_an_object_column_keeps_the_cells_that_hold_no_text(cls, method, suffix):
    df = pd.DataFrame({"mixed": pd.Series(MIXED, dtype=object)})
    screen = cls(df=df)
    screen.columns_input.value = ["mixed"]
    screen.new_column_name_suffix_input.value = suffix
    out = result_of(screen, df)  # on pandas 2.2 too without a warning of downcasting
    expected = [getattr(v, method)() if isinstance(v, str) else v for v in MIXED]
    assert out["mixed" + suffix].dtype == object
    assert out["mixed" + suffix].tolist()[:-1] == expected[:-1] and pd.isna(out["mixed" + suffix].iloc[-1])
    pd.testing.assert_frame_equal(df, pd.DataFrame({"mixed": pd.Series(MIXED, dtype=object)}))


def test_object_columns_of_text_and_missing_values_take_the_method_as_it_is():
    df = pd.DataFrame({"o": pd.Series(["Ab", None, "C"], dtype=object),
                       "none": pd.Series([None, float("nan"), None], dtype=object)})
    screen = ToLowercase(df=df)
    screen.test_set_to_lowercase_input(["o", "none"], "")
    assert ".where(" not in screen.get_code()
    out = result_of(screen, df)  # no missing-only column downcast to floats
    assert out["o"].tolist()[::2] == ["ab", "c"] and out["none"].isna().all() and out["none"].dtype == object


def test_counting_characters_refuses_a_column_holding_other_values_than_text():
    for values, shown in [(MIXED, "3"), (["a", None, pd.Timestamp("2024-01-01")], "2024-01-01 00:00:00"),
                          (["x", ["l", "i"]], "[&#x27;l&#x27;, &#x27;i&#x27;]")]:
        df = pd.DataFrame({"<b>m</b>": pd.Series(values, dtype=object)})
        screen = LengthOfString(df=df)
        screen.columns_input.value = ["<b>m</b>"]
        with pytest.raises(TabulonError) as refusal:
            screen.get_code()
        assert str(refusal.value).startswith(
            "The column <b>&lt;b&gt;m&lt;/b&gt;</b> holds values that are not text, such as <b>" + shown + "</b>")
    # missing values of every kind are no such values
    df = pd.DataFrame({"m": pd.Series(["ab", None, float("nan"), pd.NaT, pd.NA], dtype=object)})
    screen = LengthOfString(df=df)
    screen.columns_input.value = ["m"]
    assert result_of(screen, df)["m_length"].tolist()[0] == 2


def test_finding_and_replacing_in_place_keeps_the_cells_that_hold_no_text():
    df = pd.DataFrame({"mixed": pd.Series(["Ab", 3, None, 2.5], dtype=object)})
    replace = FindAndReplaceText(df=df, default_manipulation_options={"selected_column_name": "mixed"})
    replace.find_input.value, replace.replace_input.value = "A", "Z"
    assert list(result_of(replace, df)["mixed"]) == ["Zb", 3, None, 2.5]


@pytest.mark.parametrize("values, only_text", [
    (["Ab", None, float("nan"), "c"], True),
    (["Ab", pd.NA, pd.NaT, None], True),  # missing by pandas' own reading
    (["Ab", None, pd.Timestamp("2024-01-02")], False),  # pandas 2.2 would call Timestamp.replace
    (["Ab", 3, "c"], False),
])
def test_an_object_column_is_read_as_text_only_where_it_holds_nothing_else(values, only_text):
    df = pd.DataFrame({"o": pd.Series(values, dtype=object)})
    replace = FindAndReplaceText(df=df, default_manipulation_options={"selected_column_name": "o"})
    replace.find_input.value, replace.replace_input.value = "A", "Z"
    assert (".where(" not in replace.get_code()) is only_text
    out = result_of(replace, df)["o"]
    assert out[0] == "Zb" and [v for v in out[1:] if not isinstance(v, str) and not pd.isna(v)] == [
        v for v in values[1:] if not isinstance(v, str) and not pd.isna(v)]


def test_labels_that_are_not_text():
    df = pd.DataFrame({0: ["a b", "c d"], "x": ["e", "f"]})
    length = LengthOfString(df=df)
    length.columns_input.value = [0]
    assert result_of(length, df)["0_length"].tolist() == [3, 3]
    length.new_column_name_suffix_input.value = ""
    out = result_of(length, df)
    assert list(out.columns) == [0, "x"] and out[0].tolist() == [3, 3]  # the number-named column itself
    splitter = SplitString(df=df, default_manipulation_options={"selected_column_name": 0, "selected_pattern": " "})
    assert list(result_of(splitter, df).columns) == [0, "x", "0_0", "0_1"]
    replace = FindAndReplaceText(df=df)
    replace.column_input.value = 0
    assert replace.new_column_name_input.value == "0"
    replace.find_input.value = "a"
    out = result_of(replace, df)
    assert list(out.columns) == [0, "x"] and out[0].tolist() == [" b", "c d"]  # the column itself


TWO_LEVELS = pd.DataFrame({("name", "first"): ["Ann Lee", "Bo"], ("name", "last"): ["x", "y"]})


@pytest.mark.parametrize("suffix, target", [
    ("_upper", ("name", "first_upper")),  # a suffix goes onto the last header level
    ("", ("name", "first")),  # an empty one keeps the column
])
def test_new_columns_on_two_header_levels_are_full_labels(suffix, target):
    screen = ToUppercase(df=TWO_LEVELS)
    screen.columns_input.value = [("name", "first")]
    screen.new_column_name_suffix_input.value = suffix
    out = result_of(screen, TWO_LEVELS)  # pandas 3 deprecates a flat key here
    assert out.columns.nlevels == 2 and set(out.columns) == set(TWO_LEVELS.columns) | {target}
    assert out[target].tolist() == ["ANN LEE", "BO"]


def test_a_typed_name_on_two_header_levels_fills_the_other_levels():
    screen = FindAndReplaceText(df=TWO_LEVELS)
    screen.column_input.value = ("name", "first")
    assert result_of(screen, TWO_LEVELS).columns.tolist() == TWO_LEVELS.columns.tolist()
    screen.new_column_name_input.value = "short"
    screen.find_input.value = "Ann "
    out = result_of(screen, TWO_LEVELS)
    assert out.columns.tolist()[-1] == ("short", "") and out[("short", "")].tolist() == ["Lee", "Bo"]


def test_split_on_two_header_levels_keeps_them():
    screen = SplitString(df=TWO_LEVELS)
    screen.test_set_split_string_input(("name", "first"), " ")
    out = result_of(screen, TWO_LEVELS)
    assert out.columns.tolist() == TWO_LEVELS.columns.tolist() + [("name", "first_0"), ("name", "first_1")]
    assert out[("name", "first_1")][0] == "Lee"


def test_split_into_thousands_of_parts_joins_them_at_once():
    df = pd.DataFrame({"t": [",".join(map(str, range(1500))), "a"], "n": [1, 2]})
    screen = SplitString(df=df)
    screen.test_set_split_string_input("t", ",")
    out = result_of(screen, df)  # one insertion per part warns "highly fragmented" on pandas 2.2
    assert out.shape == (2, 1502) and out["t_1499"][0] == "1499" and pd.isna(out["t_1499"][1])


def test_split_keeps_rows_with_repeated_labels_and_replaces_earlier_parts():
    df = pd.DataFrame({"city": ["a-b", "c-d", "e"], "city_0": [1, 2, 3]}, index=[7, 7, 8])
    screen = SplitString(df=df)
    screen.test_set_split_string_input("city", "-")
    out = result_of(screen, df)
    assert len(out) == 3 and list(out.index) == [7, 7, 8]
    assert list(out.columns) == ["city", "city_0", "city_1"]
    assert out["city_0"].tolist() == ["a", "c", "e"]


@pytest.mark.parametrize("cls", [ToLowercase, SplitString, FindAndReplaceText, ExtractText, LengthOfString])
def test_without_text_columns_only_the_error_notice_shows(cls):
    screen = cls(df=pd.DataFrame({"n": [1], "t": pd.to_datetime(["2024-01-01"])}))
    assert screen.string_columns == [] and not hasattr(screen, "column_input") and not hasattr(screen, "columns_input")
    window = Window()
    window.set_title("earlier")
    screen.render_in(window)
    content = window.children[-1]
    assert isinstance(content, ipywidgets.HTML) and "contains no columns with data type string" in content.value
    assert "tabulon-notification-error" in content.value


def test_text_columns_are_the_ones_that_hold_text_in_column_order():
    df = pd.DataFrame({"s": pd.Series(["x", None], dtype="string"), "n": [1, 2],
                       "o": pd.Series([None, "y"], dtype=object), "c": pd.Categorical(["z", "z"]),
                       "dec": [decimal.Decimal("1.5"), None], "bytes": [b"a", b"b"], "boxes": [[1], None],
                       "no_values": pd.Series([None, None], dtype=object), "mixed": [3, "a"]})
    screen = ToLowercase(df=df)
    assert screen.string_columns == ["s", "o", "no_values", "mixed"]
    assert screen.columns_input.options == ["s", "o", "no_values", "mixed"]
    # a frame whose object columns hold no text gets the notice instead of a screen that fails
    assert ToLowercase(df=df[["dec", "bytes"]]).string_columns == []


@pytest.mark.parametrize("case_id,cls,fill,by_hand", [c for c in CASES if c[0] in
                                                      ("lower", "split-dot-escaped", "replace-plain", "extract-last")],
                         ids=["lower", "split", "replace", "extract"])
def test_pyarrow_string_columns_are_text(case_id, cls, fill, by_hand):
    pa = pytest.importorskip("pyarrow", exc_type=ImportError)
    df = pd.DataFrame({"arrow": pd.Series(TEXTS, dtype=pd.ArrowDtype(pa.string())),
                       "backed": pd.Series(TEXTS, dtype="string[pyarrow]")})
    for column in df:
        screen = cls(df=df, default_manipulation_options={"selected_column_name": column})
        assert screen.string_columns == ["arrow", "backed"]
        fill(screen, column)
        pd.testing.assert_frame_equal(result_of(screen, df), by_hand(df, column))


def test_registry_lists_the_plugins_and_the_gate_wins():
    listed = TransformationPlugin.get_plugins()
    for cls in (ToLowercase, ToUppercase, ToTitle, Capitalize, RemoveLeadingAndTrailingWhitespaces, LengthOfString,
                SplitString, FindAndReplaceText, ExtractText):
        assert cls in listed
        assert cls.__mro__[1:3] == (StringTransformation, TransformationPlugin)
        assert cls.render is StringTransformation.render
    assert StringTransformation not in listed
    assert ToLowercase.description == "Change text: convert text to lowercase (string transformation)"
    assert SplitString.description == "Change text: split a column based on a delimiter (string transformation)"
    assert SplitString.__doc__ is None and FindAndReplaceText.__doc__ == "Find and replace a substring in a column"


def test_descriptions_show_typed_text_and_names_literally():
    df = pd.DataFrame({"<b>x</b>": ["a"], "y": ["b"]})
    lower = ToLowercase(df=df)
    lower.columns_input.value = ["<b>x</b>", "y"]
    assert lower.get_description() == "Convert &#x27;&lt;b&gt;x&lt;/b&gt;&#x27;, &#x27;y&#x27; to <b>lowercase</b>"
    splitter = SplitString(df=df)
    splitter.test_set_split_string_input("y", "a.b")
    assert splitter.get_description() == "<b>Manipulate strings</b> of 'y' and perform a split on 'a.b'"
    replace = FindAndReplaceText(df=df)
    replace.test_set_find_replace_input("y", "<i>", "it's", False)
    assert replace.get_description() == (
        "<b>Manipulate strings</b> of 'y' via Find '&lt;i&gt;' and Replace with 'it&#x27;s'")
    extract_screen = ExtractText(df=df)
    extract_screen.column_input.value = "y"
    extract_screen.start_position.value = "2"
    assert extract_screen.get_description() == (
        "<b>Extract text</b> from 'y' from the position '2' until the position 'end'")


def test_split_separator_and_limit_forms():
    screen = SplitString(df=pd.DataFrame({"city": ["a"]}))
    cases = [(",", False, "", "','"), (".", False, "2", r"'\\.', n=2"), (" ", False, "0", r"'\\ '"),
             ("\\t", False, "-1", r"'\\\\t'"), ("'", False, "word", '"\'"'), (r"\d+", True, "", r"'\\d+'"),
             ("", False, "", "''")]
    for separator, regex, limit, written in cases:
        screen.test_set_split_string_input("city", separator, regex, limit)
        first = screen.get_code().splitlines()[0]
        assert first == f"split_df = {DF_OLD}['city'].str.split({written}, expand=True)", (separator, first)


def test_presets_of_the_suggestions_view():
    df = pd.DataFrame({"a": ["x"], "b": ["y"]})
    splitter = SplitString(df=df, column="b", default_manipulation_options={
        "selected_column_name": "b", "selected_pattern": "-", "focus_column_input_after_init": False, "other": 1})
    assert splitter.column_input.value == "b" and splitter.pattern_input.value == "-"
    assert not splitter.column_input.focus_after_init and splitter.kwargs == {"column": "b"}
    plain = SplitString(df=df)
    assert plain.column_input.value is None and plain.pattern_input.value == "" and plain.column_input.focus_after_init
    replace = FindAndReplaceText(df=df, default_manipulation_options={"selected_column_name": "a", "find": "x"})
    assert replace.new_column_name_input.value == "a" and replace.find_input.value == "x"
    replace.new_column_name_input.value = "typed"
    replace.column_input.value = "b"
    assert replace.new_column_name_input.value == "b"
    replace.column_input.value = None
    assert replace.new_column_name_input.value == ""
    # the shared default of the options is never written
    assert SplitString(df=df).kwargs == {}


@pytest.mark.parametrize("cls, message", [
    (FindAndReplaceText, "You haven't specified the column in which you want to replace text."),
    (ExtractText, "You haven't specified the column from which you want to extract text."),
])
def test_one_column_screens_need_a_column(cls, message):
    df = pd.DataFrame({"a": ["x"]})
    screen = cls(df=df)
    with pytest.raises(TabulonError, match=message):
        screen.execute()  # before its code reaches pandas (df[None])
    assert screen.result is None
    screen.column_input.value = "a"
    assert screen.is_valid_transformation() is True
    screen.execute()
    assert screen.result is not None


def test_extract_positions():
    screen = ExtractText(df=pd.DataFrame({"a": pd.Series(["abcdef"], dtype="string")}))
    assert screen.new_column_name_input.value == ""
    screen.column_input.value = "a"
    assert screen.get_code() == f"{DF_OLD}['a'] = {DF_OLD}['a'].str.slice(start=None, stop=None)"
    screen.start_position.value = "abc"
    with pytest.raises(ValueError):
        screen.get_code()


def test_enter_in_the_suffix_input_executes():
    df = text_df()
    screen = ToLowercase(df=df)
    screen.columns_input.value = ["obj"]
    inner = screen.new_column_name_suffix_input._input
    inner._handle_message_from_js(inner, {"type": "on_press_enter"}, None)
    assert screen.result is not None and "obj_lower" in screen.result["result_df"]
    # with nothing picked the step is recorded with empty code and nothing changes
    empty = ToLowercase(df=df)
    empty.execute()
    assert empty.result["code"] == ""
    pd.testing.assert_frame_equal(empty.result["result_df"], df)


def test_setters():
    screen = ToLowercase(df=text_df())
    screen.new_column_name_suffix_input.value = "_typed"
    screen.test_set_to_lowercase_input(["obj"])
    assert screen.columns_input.value == ["obj"] and screen.new_column_name_suffix_input.value == "_lower"
    for cls, setter in [(ToUppercase, "test_set_to_uppercase_input"), (ToTitle, "test_set_to_title_input"),
                        (Capitalize, "test_set_capitalize_input"),
                        (RemoveLeadingAndTrailingWhitespaces, "test_set_remove_whitespaces_input")]:
        screen = cls(df=text_df())
        getattr(screen, setter)(["string", "obj"])
        assert screen.columns_input.value == ["string", "obj"]
    assert not hasattr(LengthOfString, "test_set_length_input")


# ---------------------------------------------------------------- adversarial text

# Quotes, backslashes (also before a quote, a digit or a b), control characters, braces.
ADVERSARIAL = st.lists(st.sampled_from(["a", "'", '"', "\\", "\n", "\t", "\r", "{", "}", "%", "#", "(", " ", "\x00",
                                        "é", "1", "b"]), max_size=12).map("".join)


@settings(max_examples=60, deadline=None)
@given(separator=ADVERSARIAL, regex=st.booleans())
def test_split_code_only_builds_the_typed_separator(separator, regex):
    screen = SplitString(df=pd.DataFrame({"c": ["x"]}))
    screen.test_set_split_string_input("c", separator, regex, "")
    first = screen.get_code().splitlines()[0]
    call = ast.parse(first).body[0].value  # split_df = <...>.str.split(<literal>, expand=True)
    assert isinstance(call, ast.Call) and call.func.attr == "split"
    assert ast.literal_eval(call.args[0]) == (separator if regex else screen._escape(separator))


@settings(max_examples=60, deadline=None)
@given(find_text=ADVERSARIAL, replacement=ADVERSARIAL, regex=st.booleans())
def test_find_and_replace_code_only_builds_the_typed_texts(find_text, replacement, regex):
    screen = FindAndReplaceText(df=pd.DataFrame({"c": pd.Series(["x"], dtype="string")}))
    screen.test_set_find_replace_input("c", find_text, replacement, regex)
    tree = ast.parse(screen.get_code())
    assert len(tree.body) == 1 and isinstance(tree.body[0], ast.Assign)
    call = tree.body[0].value
    assert call.func.attr == "replace"
    assert [ast.literal_eval(a) for a in call.args] == [find_text, replacement]
    assert [(k.arg, k.value.value) for k in call.keywords] == [("regex", regex)]


@pytest.mark.parametrize(
    "cls, fill, df, message",
    [
        (ToLowercase, simple(ToLowercase), pd.DataFrame({"boxes": [[1], {"k": 1}, "a"]}), "<b>boxes</b> holds lists"),
        (SplitString, split(","), pd.DataFrame({"boxes": [[1], {"k": 1}, "a"]}), "<b>boxes</b> holds lists"),
        (FindAndReplaceText, find("a", "z"), pd.DataFrame({"boxes": [[1], "a", None]}), "<b>boxes</b> holds lists"),
        (ToUppercase, simple(ToUppercase), pd.DataFrame([["a", "b"]], columns=["t", "t"]), "same name \\(<b>&#x27;t&#x27;</b>"),
        (ExtractText, extract("0", "1"), pd.DataFrame([["a", "b"]], columns=["t", "t"]), "same name"),
        (ToTitle, simple(ToTitle), pd.DataFrame({datetime.date(2024, 1, 2): ["a"]}), "2024-01-02 \\(of type date\\)"),
        (SplitString, split(","), pd.DataFrame({None: ["a,b"]}), "A column labelled None cannot be chosen"),
    ],
)
def test_columns_the_screens_cannot_use_are_refused_by_name(cls, fill, df, message):
    screen = cls(df=df)
    fill(screen, df.columns[0])
    with pytest.raises(TabulonError, match=message):
        screen.get_code()
