"""Generated code over categoricals, sparse columns, object columns that mix kinds and
bytes that are not UTF-8, compared with pandas written by hand."""
import numpy as np
import pandas as pd
import pytest

from tabulon.helper import TabulonError
from tabulon.transformation_plugins.mass_retype import MassRetype
from tabulon.transformation_plugins.rolling_calculations import CumulativeProduct, CumulativeSum
from tabulon.transformation_plugins.text_transformations import ExtractText, FindAndReplaceText
from tabulon.transformations.assign_values_transformation import AssignValuesTransformation
from tabulon.transformations.fill_missing_values import OPTIONS, FillMissingValues
from tabulon.transformations.row_filter import RowFilter
from tabulon.transformations.substitute_value_transformation import SubstituteValueTransformation
from tabulon.transformations.to_string_transformer import ToStringTransformer
from tests.support import run_code, set_condition


def categories():
    return pd.DataFrame({"c": pd.Categorical(["a", "b", None, "a"]), "n": [1, 2, 3, 4]})


def sparse():
    return pd.DataFrame({"sp": pd.arrays.SparseArray([1.0, np.nan, 2.0, 0.0]), "k": ["a", "b", "a", "b"]})


def cut_intervals():
    x = [1.0, 2.0, 3.0, 4.0, 5.0, 10.0]
    return pd.DataFrame({"bins": pd.cut(x, 4), "x": x})


def assign(df, column, label, condition_value, target, value, otherwise=None):
    screen = AssignValuesTransformation(df=df)
    row = screen.condition_section.get_selectors()[0]
    row.test_select_column(column)
    set_condition(row, label, condition_value)
    screen.target_column_dropdown.value = target
    for selector, (kind, text) in [(screen.positive_value_selector, value),
                                   *([(screen.negative_value_selector, otherwise)] if otherwise else [])]:
        selector.kind_select.value = kind
        if text is not None:
            selector.value_input.value = text
    screen.add_else_checkbox.value = otherwise is not None
    assert screen.is_valid_transformation()
    return screen


def column_of(code, df, label):
    return run_code(code, df)["df"][label]


@pytest.mark.parametrize(
    "value, otherwise, values, new_categories",
    [
        (("text", "filled"), None, ["filled", "b", None, "filled"], ["filled"]),
        (("text", "b"), None, ["b", "b", None, "b"], []),  # a category already: nothing added
        (("text", "filled"), ("text", "other"), ["filled", "other", "other", "filled"], ["filled", "other"]),
        (("missing", None), None, [None, "b", None, None], []),
    ],
)
def test_assigning_a_value_to_a_category_column_adds_it_as_a_category(value, otherwise, values, new_categories):
    df = categories()
    screen = assign(df, "c", "has value(s)", ["a"], "c", value, otherwise)
    got = column_of(screen.get_code(), df, "c")
    expected = pd.Series(pd.Categorical(values, categories=["a", "b", *new_categories]), name="c")
    pd.testing.assert_series_equal(got, expected)
    assert ("add_categories" in screen.get_code()) == bool(new_categories)


def test_assigning_to_the_categories_of_cut_and_of_numbers():
    df = cut_intervals()
    first = df["bins"].iloc[0]
    screen = assign(df, "bins", "has value(s)", [first], "bins", ("text", "low"))
    assert f"pd.Interval({float(first.left)!r}, {float(first.right)!r}, closed='right')" in screen.get_code()
    got = column_of(screen.get_code(), df, "bins")
    assert got.tolist() == ["low", "low", "low", *df["bins"].iloc[3:].tolist()]
    numbers = pd.DataFrame({"c": pd.Categorical([3, 1, 3, None])})
    screen = assign(numbers, "c", "has value(s)", [3], "c", ("number", "0"))
    got = column_of(screen.get_code(), numbers, "c")
    pd.testing.assert_series_equal(got, pd.Series(pd.Categorical([0, 1, 0, None], categories=[1, 3, 0]), name="c"))


def test_another_columns_values_go_into_categories_only_when_they_are_among_them():
    df = categories().assign(t=["a", "a", "b", None], u=["x", "a", "b", "b"])
    screen = assign(df, "n", ">", "1", "c", ("column", "t"))
    got = column_of(screen.get_code(), df, "c")
    pd.testing.assert_series_equal(got, pd.Series(pd.Categorical(["a", "a", "b", None]), name="c"))
    screen.positive_value_selector.value_input.value = "u"
    with pytest.raises(TabulonError, match="<b>c</b> is a category column, and the column <b>u</b> holds values"):
        screen.is_valid_transformation()


def test_a_filter_on_an_interval_category_writes_the_interval():
    df = cut_intervals()
    first = df["bins"].iloc[0]
    screen = RowFilter(df=df)
    row = screen.condition_section.get_selectors()[0]
    row.test_select_column("bins")
    set_condition(row, "has value(s)", [first])
    assert "pd.Interval(" in screen.get_code()
    pd.testing.assert_frame_equal(run_code(screen.get_code(), df)["result"], df[df["bins"] == first])


@pytest.mark.parametrize(
    "otherwise, values",
    [(None, [9.0, np.nan, 9.0, 0.0]), (("number", "-1"), [9.0, -1.0, 9.0, -1.0])],
)
def test_assigning_to_a_sparse_column_keeps_it_sparse(otherwise, values):
    df = sparse()
    screen = assign(df, "sp", ">", "0.5", "sp", ("number", "9"), otherwise)
    got = column_of(screen.get_code(), df, "sp")
    pd.testing.assert_series_equal(got, pd.Series(pd.arrays.SparseArray(values), name="sp"))


def test_replacing_and_filling_in_a_sparse_column():
    df = sparse()
    replace = SubstituteValueTransformation(df=df)
    replace.column_dropdown.value = "sp"
    replace.find_value.value_input.value = "1.0"
    replace.replace_value.value_input.value = "5"
    got = column_of(replace.get_code(), df, "sp")
    pd.testing.assert_series_equal(got, pd.Series(pd.arrays.SparseArray([5.0, np.nan, 2.0, 0.0]), name="sp"))
    fill = fill_with(df, ["sp"], "number", "0")
    assert fill.is_valid_transformation()
    pd.testing.assert_series_equal(column_of(fill.get_code(), df, "sp"), df["sp"].fillna(0))


def fill_with(df, columns, kind, text):
    fill = FillMissingValues(df=df)
    fill.column.value = columns
    fill.type_dropdown.value = dict(OPTIONS)["Custom value"]
    fill.type_option.value.kind_select.value = kind
    fill.type_option.value.value_input.value = text
    return fill


def test_a_category_column_without_missing_values_is_left_alone():
    # pandas 2.2 refuses a value that is no category even where nothing is missing
    df = pd.DataFrame({"q": pd.qcut([1.0, 2.0, 3.0, 4.0], 2, labels=["low", "high"]), "t": ["a", None, "b", None]})
    fill = fill_with(df, ["q", "t"], "text", "filled")
    assert fill.is_valid_transformation()
    pd.testing.assert_frame_equal(run_code(fill.get_code(), df)["df"], df.assign(t=df["t"].fillna("filled")))
    fill = fill_with(df, ["q"], "text", "filled")
    assert fill.is_valid_transformation()
    pd.testing.assert_frame_equal(run_code(fill.get_code(), df)["df"], df)
    # where it has missing values, the value must be one of its categories
    df = pd.DataFrame({"q": pd.Categorical(["low", None, "high"])})
    with pytest.raises(TabulonError, match="does not fit the column <b>q</b>"):
        fill_with(df, ["q"], "text", "filled").is_valid_transformation()
    fill = fill_with(df, ["q"], "text", "low")
    assert fill.is_valid_transformation()
    pd.testing.assert_frame_equal(run_code(fill.get_code(), df)["df"], df.fillna("low"))


@pytest.mark.parametrize("cls, plain", [(CumulativeSum, [1.0, np.nan, 3.0, 3.0]), (CumulativeProduct, [1.0, np.nan, 2.0, 0.0])])
@pytest.mark.parametrize("groups", [[], ["k"]])
def test_cumulative_calculations_of_a_sparse_column(cls, plain, groups):
    df = sparse()
    screen = cls(df=df)
    screen.value_column_input.value = "sp"
    screen.groupby_columns_input.value = groups
    got = run_code(screen.get_code(), df)["df"].iloc[:, -1]
    dense = df.assign(sp=df["sp"].sparse.to_dense())
    method = "cumsum" if cls is CumulativeSum else "cumprod"
    expected = getattr(dense.groupby(groups)["sp"] if groups else dense["sp"], method)()
    pd.testing.assert_series_equal(got, expected, check_names=False)
    if not groups:
        assert got.tolist()[::2] == plain[::2]


MIXED = pd.Series([pd.Timestamp("2024-01-01"), "2024-02-01", None, "not a date", 7], dtype=object)


def test_text_steps_change_only_the_text_of_a_column_that_mixes_kinds():
    df = pd.DataFrame({"m": MIXED})
    replace = FindAndReplaceText(df=df, default_manipulation_options={"selected_column_name": "m"})
    replace.find_input.value = "a"
    replace.replace_input.value = "z"
    got = column_of(replace.get_code(), df, "m")
    expected = pd.Series([pd.Timestamp("2024-01-01"), "2024-02-01", None, "not z dzte", 7], dtype=object, name="m")
    pd.testing.assert_series_equal(got, expected)
    extract = ExtractText(df=df)
    extract.column_input.value = "m"
    extract.start_position.value = "0"
    extract.stop_position.value = "3"
    got = column_of(extract.get_code(), df, "m")
    expected = pd.Series([pd.Timestamp("2024-01-01"), "202", None, "not", 7], dtype=object, name="m")
    pd.testing.assert_series_equal(got, expected)


BYTES = pd.DataFrame({"b": pd.Series([b"a", b"\xff\xfe", None, "text"], dtype=object)})


def test_bytes_that_are_not_utf8_become_text_with_escapes():
    to_string = ToStringTransformer(df=BYTES, column="b")
    got = run_code(to_string.get_code(), BYTES)["result"]["b"]
    missing_as_text = pd.Series([None], dtype=object).astype(str)[0]
    assert got.tolist()[:2] == ["a", "\\xff\\xfe"] and got.tolist()[3] == "text"
    assert got.tolist()[2] == missing_as_text or (pd.isna(got.tolist()[2]) and pd.isna(missing_as_text))
    retype = MassRetype(df=BYTES)
    retype.test_set_column_names(["b"])
    retype.test_set_target_dtype("string")
    got = run_code(retype.get_code(), BYTES)["df"]["b"]
    pd.testing.assert_series_equal(got, pd.Series(["a", "\\xff\\xfe", None, "text"], dtype="string", name="b"))
    # bytes that are UTF-8 keep the plain conversion
    plain = pd.DataFrame({"b": pd.Series([b"a", None], dtype=object)})
    assert "decode" not in ToStringTransformer(df=plain, column="b").get_code()
