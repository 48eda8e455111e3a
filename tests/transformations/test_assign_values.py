import numpy as np
import pandas as pd
import pytest

from tabulon.helper import DF_OLD
from tabulon.transformations.assign_values_transformation import AssignValuesTransformation
from tests.support import fixture_df, run_code, set_condition


def kept_mask(mask):
    """True where a plain pandas mask is True; missing counts as not True."""
    return np.array([value is not pd.NA and bool(value) for value in mask])


def set_value(selector, kind, value):
    selector.kind_select.value = kind
    if value is not None:
        selector.value_input.value = value


def screen_for(df, column, label, condition_value, target):
    screen = AssignValuesTransformation(df=df)
    row = screen.condition_section.get_selectors()[0]
    row.test_select_column(column)
    set_condition(row, label, condition_value)
    screen.target_column_dropdown.value = target
    return screen


# (condition column, label, input, plain mask, target column, (kind, input), value, else or None)
CASES = [
    ("num_float", ">", "3", lambda d: d["num_float"] > 3, "num_int", ("number", "0"), 0, None),
    ("num_nullable", ">", "2", lambda d: d["num_nullable"] > 2, "text_obj", ("text", "big"), "big",
     (("text", "small"), "small")),
    ("num_nullable", "<=", "3", lambda d: d["num_nullable"] <= 3, "num_nullable", ("number", "-1"), -1,
     (("number", "7"), 7)),
    ("text_string", "starts with", "O'", lambda d: d["text_string"].str.startswith("O'", na=False),
     "bool_nullable", ("boolean", None), True, (("boolean", None), True)),
    ("dt", "<", "2021-01-01", lambda d: d["dt"] < "2021-01-01", "dt", ("datetime", "2000-01-31"),
     pd.Timestamp("2000-01-31"), None),
    ("bool_nullable", "is True", None, lambda d: d["bool_nullable"] == True, "text_string",  # noqa: E712
     ("text", "yes"), "yes", (("text", "no"), "no")),
    ("num_float", "is missing", None, lambda d: d["num_float"].isna(), "num_float", ("column", "num_int"),
     "num_int", None),
    ("num_int", ">", "4", lambda d: d["num_int"] > 4, "num_float", ("missing", None), np.nan, None),
]


@pytest.mark.parametrize("case", CASES, ids=[f"{c[0]}-{c[1]}-{c[4]}" for c in CASES])
def test_assigned_values_match_a_plain_mask(case):
    column, label, condition_value, mask, target, (kind, text), value, otherwise = case
    df = fixture_df()
    screen = screen_for(df, column, label, condition_value, target)
    set_value(screen.positive_value_selector, kind, text)
    if otherwise is not None:
        screen.add_else_checkbox.value = True
        (else_kind, else_text), else_value = otherwise
        set_value(screen.negative_value_selector, else_kind, else_text)
    assert screen.is_valid_transformation()

    result = run_code(screen.get_code(), df)["df"]

    expected = df.copy()
    holds = kept_mask(mask(df))
    expected.loc[holds, target] = df[value] if kind == "column" else value
    if otherwise is not None:
        # A row whose condition value is missing does not satisfy the condition.
        expected.loc[~holds, target] = else_value
    pd.testing.assert_frame_equal(result, expected)


def test_code_and_description_with_and_without_else():
    df = fixture_df().rename(columns={"text_obj": "it's \"odd\""})
    screen = screen_for(df, "num_int", ">", "4", "it's \"odd\"")
    set_value(screen.positive_value_selector, "text", "<big>")
    condition = screen.condition_section.get_code()
    column = """'it\\'s "odd"'"""
    assert screen.get_code() == f"{DF_OLD}.loc[{condition}, {column}] = '<big>'"
    assert screen.get_description() == (
        "<b>Set values</b> of it&#x27;s &quot;odd&quot; to '&lt;big&gt;' where num_int > 4")

    screen.add_else_checkbox.value = True
    assert list(screen.else_section.children)[1] is screen.negative_value_box
    set_value(screen.negative_value_selector, "text", "small")
    lines = screen.get_code().split("\n")
    assert lines == [
        f"tmp_condition = ({condition}).fillna(False)",
        f"{DF_OLD}.loc[tmp_condition, {column}] = '<big>'",
        f"{DF_OLD}.loc[~tmp_condition, {column}] = 'small'",
    ]
    assert screen.get_description().endswith(" and otherwise to 'small'")

    # Unticking hides the else value and leaves it out; ticking again shows it as it was.
    else_selector = screen.negative_value_selector
    screen.add_else_checkbox.value = False
    assert screen.else_section.children == ()
    assert "\n" not in screen.get_code() and "otherwise" not in screen.get_description()
    screen.add_else_checkbox.value = True
    assert screen.negative_value_selector is else_selector
    assert screen.negative_value_selector.value_input.value == "small"
    # Another target column brings fresh value inputs.
    screen.target_column_dropdown.value = "num_float"
    assert screen.negative_value_selector is not else_selector
    assert screen.negative_value_box.children == (screen.negative_value_selector,)


def test_screen_layout_and_validity():
    df = fixture_df()
    screen = AssignValuesTransformation(df=df)
    assert screen.column is None and screen.df is df
    row = screen.condition_section.get_selectors()[0]
    assert row.column == "num_int"
    assert screen.target_column_dropdown.value == "num_int"
    assert "tabulon-checkbox" in screen.add_else_checkbox._dom_classes
    set_condition(row, "is missing", None)
    assert screen.is_valid_transformation()
    screen.render()
    assert screen.condition_section.transformation is screen
    with pytest.raises(ValueError, match="only accepts keyword arguments"):
        AssignValuesTransformation(df)


def test_a_dataframe_without_columns_is_refused_with_a_message():
    from tabulon.helper import TabulonError
    from tabulon.transformations.row_filter import RowFilter

    for cls in (RowFilter, AssignValuesTransformation):
        screen = cls(df=pd.DataFrame())
        with pytest.raises(TabulonError, match="There is no column to filter."):
            screen.is_valid_transformation()


@pytest.mark.parametrize("add_else", [False, True])
def test_a_new_dataframe_name_gets_the_changed_frame_and_the_input_stays(add_else, monkeypatch):
    import tabulon._environment as environment
    from tabulon.df_manager import DfManager

    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    df = fixture_df()
    before = df.copy()
    symbols = {"df": df, "df2": "an older variable"}
    screen = AssignValuesTransformation(df_manager=DfManager(df, symbols, df_name="df"))
    set_condition(screen.condition_section.get_selectors()[0], ">", "4")
    screen.target_column_dropdown.value = "num_float"
    set_value(screen.positive_value_selector, "number", "0")
    expected = df.copy()
    expected.loc[df["num_int"] > 4, "num_float"] = 0.0
    if add_else:
        screen.add_else_checkbox.value = True
        set_value(screen.negative_value_selector, "number", "1")
        expected.loc[~(df["num_int"] > 4), "num_float"] = 1.0
    screen.new_df_name_input.value = "df2"
    screen.execute()
    pd.testing.assert_frame_equal(screen.result["result_df"], expected)
    # The step's code, pasted where the user's df lives, binds df2 and leaves df as it was.
    namespace = run_code(screen.get_code(), df, new_df_name="df2")
    pd.testing.assert_frame_equal(namespace["df2"], expected)
    pd.testing.assert_frame_equal(namespace["df"], before)
    pd.testing.assert_frame_equal(df, before)


def two_level_frame():
    return pd.DataFrame(
        {("x", "mean"): [1.0, 5.0, 3.0], ("x", "max"): [2, 9, 4], ("y", "mean"): ["a", "b", None]})


def test_columns_with_two_header_levels_are_offered_and_coded_as_tuples():
    from tabulon.transformations import ToStringTransformer
    from tabulon.transformations.row_filter import RowFilter

    df = two_level_frame()
    opened = RowFilter(df=df, column=("x", "max"))  # as the column menu opens it
    assert opened.condition_section.get_selectors()[0].column == ("x", "max")
    screen = RowFilter(df=df)
    row = screen.condition_section.get_selectors()[0]
    assert row.column == ("x", "mean")
    row.test_select_column(("x", "max"))
    set_condition(row, ">", "3")
    assert screen.is_valid_transformation()
    assert list(run_code(screen.get_code(), df)["result"].index) == [1, 2]

    assign = screen_for(df, ("x", "mean"), ">", "2", ("x", "max"))
    set_value(assign.positive_value_selector, "column", None)
    assign.positive_value_selector.value_input.value = ("x", "mean")
    expected = df.copy()
    expected.loc[df[("x", "mean")] > 2, ("x", "max")] = df[("x", "mean")]
    pd.testing.assert_frame_equal(run_code(assign.get_code(), df)["df"], expected, check_dtype=False)

    to_string = ToStringTransformer(df=df, column=("x", "max"))
    assert to_string.column_dropdown.value == ("x", "max")
    result = run_code(to_string.get_code(), df)["result"]
    assert result[("x", "max")].tolist() == ["2", "9", "4"]


@pytest.mark.parametrize("add_else", [False, True])
def test_a_tuple_label_in_flat_columns_gets_its_values_set(add_else):
    # .loc takes a lone tuple beside the rows for header levels and would add a column
    df = pd.DataFrame({"p": [1, 2, 3], "q": [0, 0, 0], "n": [1.0, 2.0, 3.0]})
    df.columns = pd.Index([("p", "q"), "q", "n"], tupleize_cols=False)
    screen = screen_for(df, "n", ">", "1", ("p", "q"))
    set_value(screen.positive_value_selector, "number", "7")
    if add_else:
        screen.add_else_checkbox.value = True
        set_value(screen.negative_value_selector, "number", "-1")
    assert screen.is_valid_transformation()
    result = run_code(screen.get_code(), df)["df"]
    expected = df.copy()
    expected.isetitem(0, [-1 if add_else else 1, 7, 7])
    assert list(result.columns) == [("p", "q"), "q", "n"]
    pd.testing.assert_frame_equal(result, expected)


def test_duplicate_column_names_get_a_plain_message_and_screens_open_on_a_unique_column():
    from tabulon.helper import TabulonError
    from tabulon.transformations.row_filter import RowFilter

    df = pd.DataFrame([[1, 2, 3], [4, 5, 6]], columns=["a", "a", "b"])
    message = "several columns with the same name (<b>&#x27;a&#x27;</b>)"
    screen = RowFilter(df=df)
    assert screen.condition_section.get_selectors()[0].column == "b"
    opened = RowFilter(df=df, column="a")  # as the column menu opens it
    row = opened.condition_section.get_selectors()[0]
    assert message in row.condition_outlet.children[1].value
    with pytest.raises(TabulonError, match="Please give these columns unique names first"):
        opened.is_valid_transformation()
    assign = AssignValuesTransformation(df=df)
    assert assign.target_column_dropdown.value == "b"
    assign.target_column_dropdown.value = "a"
    set_condition(assign.condition_section.get_selectors()[0], ">", "1")
    with pytest.raises(TabulonError) as info:
        assign.is_valid_transformation()
    assert message in str(info.value)


def test_a_target_column_whose_label_code_cannot_name_is_refused_by_name():
    from tabulon.helper import TabulonError

    df = pd.DataFrame({pd.Interval(0, 1): [1.0, 2.0], "n": [1.0, 5.0]})
    assign = AssignValuesTransformation(df=df)
    assign.condition_section.get_selectors()[0].test_select_column("n")
    set_condition(assign.condition_section.get_selectors()[0], ">", "1")
    assign.target_column_dropdown.value = pd.Interval(0, 1)
    with pytest.raises(TabulonError, match=r"The column name \(0, 1\] \(of type Interval\) cannot be written"):
        assign.is_valid_transformation()
    assign.target_column_dropdown.value = "n"
    assert assign.is_valid_transformation()
