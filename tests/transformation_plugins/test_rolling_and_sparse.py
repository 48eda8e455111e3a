"""Cumulative calculations and dropping sparse columns, run on real pandas."""

import re

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from tabulon.helper import DF_NEW, DF_OLD, TabulonError, Window
from tabulon.plugins import TransformationPlugin
from tabulon.transformation_plugins.drop_sparse_columns import DROP_NA_COLUMNS_OPTIONS, DropSparseColumns
from tabulon.transformation_plugins.rolling_calculations import (
    CumulativeProduct,
    CumulativeSum,
    NumericTransformation,
    PercentageChange,
)
from tests.transformations.test_row_filter import run_code


def sales_df():
    return pd.DataFrame(
        {
            "price": [2.0, np.nan, 4.0, 5.0, 0.0, 3.0],
            "qty": pd.array([1, 2, None, 4, 5, 6], dtype="Int64"),
            "shop": pd.Categorical(["a", "b", "a", "b", "a", None], categories=["a", "b", "unused"]),
            "year": [2020, 2020, 2021, 2021, 2021, 2020],
            "day": pd.to_datetime(["2024-01-01", "2024-01-01", "2024-01-02", "2024-01-02", "2024-01-03", "2024-01-03"]),
            "name": ["x", "y", "z", "x", "y", "z"],
        }
    )


def pct(s):
    return s / s.shift(1) - 1


MEMBERS = [
    (CumulativeSum, "cumsum", lambda s: s.cumsum(), lambda g: g.cumsum()),
    (CumulativeProduct, "cumprod", lambda s: s.cumprod(), lambda g: g.cumprod()),
    (PercentageChange, "pct_change", pct, lambda g: g.transform(pct)),
]
GROUPS = [[], ["shop"], ["year", "shop"], ["day"], ["name"]]


@pytest.mark.parametrize("groups", GROUPS, ids=["-".join(g) or "no-groups" for g in GROUPS])
@pytest.mark.parametrize("column", ["price", "qty", "year"])
@pytest.mark.parametrize("cls,suffix,plain,grouped", MEMBERS, ids=[m[1] for m in MEMBERS])
def test_generated_code_does_what_pandas_by_hand_does(cls, suffix, plain, grouped, column, groups):
    df = sales_df()
    screen = cls(df=df)
    screen.value_column_input.value = column
    screen.groupby_columns_input.value = groups
    assert screen.new_column_name_input.value == f"{column}_{suffix}"
    result = run_code(screen.get_code(), df)["df"]
    expected = df.copy()
    if groups:
        expected[f"{column}_{suffix}"] = grouped(df.groupby(groups, observed=True)[column])
    else:
        expected[f"{column}_{suffix}"] = plain(df[column])
    pd.testing.assert_frame_equal(result, expected)
    pd.testing.assert_frame_equal(df, sales_df())


@pytest.mark.parametrize("groups", [[], ["g"]], ids=["no-groups", "groups"])
@pytest.mark.parametrize("cls,suffix,plain,grouped", MEMBERS, ids=[m[1] for m in MEMBERS])
def test_half_floats_are_computed_as_float64(cls, suffix, plain, grouped, groups):
    # in float16 each of these passes 65504 here: numpy warns and writes inf
    df = pd.DataFrame({"h": np.array([60000, 2, 60000, 0.001, 60000], dtype="float16"), "g": [1, 1, 1, 1, 2]})
    screen = cls(df=df)
    screen.value_column_input.value = "h"
    screen.groupby_columns_input.value = groups
    result = run_code(screen.get_code(), df)["df"]
    wide = df.astype({"h": "float64"})
    expected = plain(wide["h"]) if not groups else grouped(wide.groupby(groups, observed=True)["h"])
    pd.testing.assert_series_equal(result[f"h_{suffix}"], expected, check_names=False)
    assert np.isfinite(result[f"h_{suffix}"].dropna()).all() and result["h"].dtype == np.float16


@pytest.mark.parametrize("values, quiet", [
    (np.array([1.0, np.inf, 2.0, -np.inf]), True),
    (np.array([1.0, np.inf, 2.0, -np.inf], dtype="float32"), True),
    (np.array([1.0, np.inf, 2.0, -np.inf])[::-1], True),  # a view of negative stride
    (pd.array([1.0, np.inf, None, -np.inf], dtype="Float64"), True),
    (np.array([1.0, np.inf, np.nan, np.inf]), False),
    (np.array([-np.inf, 2.0, 3.0, 4.0]), False),
    (np.array([1, 2, 3, 4]), False),
])
def test_sums_over_inf_and_minus_inf_silence_exactly_numpys_invalid_value(values, quiet):
    df = pd.DataFrame({"v": values})
    screen = CumulativeSum(df=df)
    screen.value_column_input.value = "v"
    assert ("np.errstate(invalid='ignore')" in screen.get_code()) is quiet
    result = run_code(screen.get_code(), df)["df"]  # every warning an error
    with np.errstate(invalid="ignore"):
        expected = df["v"].cumsum()
    pd.testing.assert_series_equal(result["v_cumsum"], expected, check_names=False)


def numpys_own_errors(calculate):
    """The floating-point errors numpy reports for `calculate()`, as errstate keywords."""
    met = []
    with np.errstate(all="call", call=lambda kind, flag: met.append(kind)):
        calculate()
    keywords = {"overflow": "over", "invalid": "invalid"}
    return {word for kind, word in keywords.items() if any(kind in m for m in met)}


BIG = np.finfo("float64").max / 2


@pytest.mark.parametrize("values", [
    np.array([BIG, BIG, 1.0]),  # the sum overflows; the product too
    np.array([1e200, np.nan, 1e200, 0.0, 5.0]),  # the product overflows, then inf * 0
    np.array([np.inf, 0.0, 2.0]),  # inf * 0; inf + 0 is no error
    np.array([-BIG, -BIG, np.inf]),  # -inf from the sum, then -inf + inf
    np.array([3e38, 3e38, -1.0], dtype="float32"),  # past float32's largest
    np.array([BIG, BIG, np.nan, 1.0])[::-1],  # a view of negative stride
    np.array([1.01] * 200),  # neither leaves the floats
    np.array([np.nan, np.nan]),
])
@pytest.mark.parametrize("cls, op", [(CumulativeSum, "cumsum"), (CumulativeProduct, "cumprod")])
def test_running_sums_and_products_silence_exactly_the_errors_numpy_meets(cls, op, values):
    df = pd.DataFrame({"v": values})
    screen = cls(df=df)
    screen.value_column_input.value = "v"
    code = screen.get_code()
    silenced = set(re.findall(r"(\w+)='ignore'", code))
    assert silenced == numpys_own_errors(lambda: getattr(df["v"], op)()), code
    result = run_code(code, df)["df"]  # every warning an error
    with np.errstate(all="ignore"):
        expected = getattr(df["v"], op)()
    pd.testing.assert_series_equal(result[f"v_{op}"], expected, check_names=False)


def test_template_forms():
    screen = CumulativeSum(df=sales_df())
    screen.value_column_input.value = "price"
    assert screen.get_code() == f"{DF_OLD}['price_cumsum'] = {DF_OLD}['price'].cumsum()"
    screen.groupby_columns_input.value = ["year", "shop"]
    assert screen.get_code() == (
        f"{DF_OLD}['price_cumsum'] = {DF_OLD}.groupby(['year', 'shop'], observed=True)['price'].cumsum()")
    # labels of any type are written as literals
    odd = pd.DataFrame({np.int64(3): [1.0], pd.Timestamp("2024-01-01"): ["a"]})
    screen = PercentageChange(df=odd)
    screen.value_column_input.value = 3
    screen.groupby_columns_input.value = [odd.columns[1]]
    assert screen.new_column_name_input.value == "3_pct_change"
    assert "groupby([pd.Timestamp('2024-01-01T00:00:00')], observed=True)[3]" in screen.get_code()
    run_code(screen.get_code(), odd)


def test_labels_that_name_no_single_writable_column():
    # A label shared by two columns is offered and refused with the shared-label notice;
    # one that cannot be written into code is refused when chosen, with a notice naming
    # it, and the screen stays usable.
    df = pd.DataFrame({pd.Interval(0, 1): [1.0, 2.0], "a": [1, 2], "b": [1.5, 2.5]})
    df = pd.concat([df, df[["a"]]], axis=1)
    screen = CumulativeSum(df=df)
    assert screen.value_column_input.options == [pd.Interval(0, 1), "a", "b", "a"]
    screen.value_column_input.value = "a"
    with pytest.raises(TabulonError, match="several columns with the same name"):
        screen.is_valid_transformation()
    screen.value_column_input.value = pd.Interval(0, 1)
    assert screen.value_column_input.value is None and screen.new_column_name_input.value == ""
    (notice,) = screen.label_notice.children
    assert "(0, 1] (of type Interval) cannot be written into code" in notice.value
    screen.value_column_input.value = "b"
    assert screen.label_notice.children == ()
    result = run_code(screen.get_code(), df)["df"]
    assert result["b_cumsum"].tolist() == [1.5, 4.0]


def test_two_header_levels_get_a_full_length_key():
    df = pd.DataFrame({("g", "x"): [1.0, 2.0], ("g", "y"): [3, 4]})
    screen = PercentageChange(df=df)
    screen.value_column_input.value = ("g", "x")
    screen.new_column_name_input.value = "change"
    result = run_code(screen.get_code(), df)["df"]  # no warning from pandas 3 either
    assert result[("change", "")].tolist()[1] == 1.0
    assert list(result.columns) == [("g", "x"), ("g", "y"), ("change", "")]


def test_inputs_and_default_name():
    screen = CumulativeProduct(df=sales_df())
    assert screen.numeric_columns == ["price", "qty", "year"]
    assert screen.value_column_input.options == ["price", "qty", "year"]
    assert screen.groupby_columns_input.options == list(sales_df().columns)
    assert screen.value_column_input.value is None and screen.new_column_name_input.value == ""
    screen.new_column_name_input.value = "typed"
    screen.value_column_input.value = "qty"
    assert screen.new_column_name_input.value == "qty_cumprod"
    screen.value_column_input.value = None
    assert screen.new_column_name_input.value == ""
    with pytest.raises(TabulonError, match="(?s)calculate the cumulative product.*Please select a column."):
        screen.is_valid_transformation()


def test_executing_writes_the_column_under_the_same_name_and_replaces_an_existing_one():
    df = sales_df()
    screen = CumulativeSum(df=df)
    screen.value_column_input.value = "price"
    screen.new_column_name_input.value = "year"
    screen.execute()
    assert screen.result["new_df_name"] == screen.result["old_df_name"]
    out = screen.result["result_df"]
    assert list(out.columns) == list(df.columns) and out["year"].tolist()[2:4] == [6.0, 11.0]
    assert screen.get_description() == "<b>Cumulative sum</b>"


def test_without_numeric_columns_only_the_error_notice_shows():
    screen = CumulativeSum(df=pd.DataFrame({"t": ["a"], "d": pd.to_datetime(["2024-01-01"])}))
    assert not hasattr(screen, "value_column_input")
    window = Window()
    screen.render_in(window)
    content = window.children[-1]
    assert isinstance(content, ipywidgets.HTML) and "contains no numeric columns" in content.value


def test_registry_lists_the_members_but_not_the_gate():
    listed = TransformationPlugin.get_plugins()
    for cls in (PercentageChange, CumulativeProduct, CumulativeSum, DropSparseColumns):
        assert cls in listed
    assert NumericTransformation not in listed
    assert CumulativeSum.render is NumericTransformation.render


# ---------------------------------------------------------------- drop sparse columns


def sparse_df():
    return pd.DataFrame({"full": [1, 2], "some": [1.0, None], "none": [None, None], "text": ["a", None]})


@pytest.mark.parametrize(
    "how,frame,kept",
    [
        ("all", sparse_df(), ["full", "some", "text"]),
        ("any", sparse_df(), ["full"]),
        ("any", pd.DataFrame({"a": [1, None], "b": [None, 2]}), []),
        ("all", pd.DataFrame({"a": [1, 2]}), ["a"]),
        ("any", pd.DataFrame({"a": [1, 2]}), ["a"]),
    ],
)
def test_drop_sparse_columns(how, frame, kept):
    screen = DropSparseColumns(df=frame)
    screen.drop_na_option.value = how
    assert screen.get_code() == f"{DF_NEW} = {DF_OLD}.dropna(how='{how}', axis=1)"
    result = run_code(screen.get_code(), frame)["result"]
    assert list(result.columns) == kept and len(result) == len(frame)
    assert screen.get_description() == "<b>Drop columns with missing values</b>"


def test_drop_sparse_columns_screen_and_new_name():
    assert DROP_NA_COLUMNS_OPTIONS == (("only missing values", "all"), ("at least 1 missing value", "any"))
    screen = DropSparseColumns(df=sparse_df())
    assert screen.drop_na_option.value in ("all", "any")  # the select always holds one
    window = Window()
    screen.render_in(window)
    screen.new_df_name_input.value = "dense"
    screen.drop_na_option.value = "any"
    screen.execute()
    assert screen.result["new_df_name"] == "dense" and list(screen.result["result_df"].columns) == ["full"]
