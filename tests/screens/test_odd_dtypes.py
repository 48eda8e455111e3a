"""Screens over the dtypes and shapes that pandas users meet outside the table's frames:
categoricals (of text, of the Intervals that pd.cut makes), sparse columns, object
columns that mix kinds, bytes that are not UTF-8, row indexes of Periods, Intervals and
durations, labels that clean to the same text, frames that refuse duplicate labels and
repeated or missing times. Each case runs through the screens table's invariants: a
result (compared with pandas by hand where one is given) or the one plain message."""
import numpy as np
import pandas as pd
import pytest

from tests.screens.test_screens import DRIVER, PANDAS_3, Driver, check_screen, collectors, set_value, transformation  # noqa: F401


def categories():
    return pd.DataFrame({"c": pd.Categorical(["a", "b", None, "a"]), "n": [1.0, 2.0, 3.0, 4.0]})


def number_categories():
    return pd.DataFrame({"c": pd.Categorical([3, 1, 3, None]), "n": [1.0, 2.0, 3.0, 4.0]})


def quantile_labels():
    x = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    return pd.DataFrame({"q": pd.qcut(x, 2, labels=["low", "high"]), "x": x})


def cut_intervals():
    x = [1.0, 2.0, 3.0, 4.0, 5.0, 10.0]
    return pd.DataFrame({"bins": pd.cut(x, 4), "x": x})


def sparse():
    return pd.DataFrame({"sp": pd.arrays.SparseArray([1.0, np.nan, 2.0, 0.0]), "k": ["a", "b", "a", "b"]})


def dates_and_text():
    values = [pd.Timestamp("2024-01-01"), "2024-02-01", None, "not a date"]
    return pd.DataFrame({"m": pd.Series(values, dtype=object), "n": [1, 2, 3, 4]})


def text_and_nat():
    values = ["a", np.datetime64("NaT"), "b", "abc"]
    return pd.DataFrame({"m": pd.Series(values, dtype=object), "n": [1, 2, 3, 4]})


def mixed_scalars():
    values = [1, "a", 2.5, None, True]
    return pd.DataFrame({"m": pd.Series(values, dtype=object), "n": [1, 2, 3, 4, 5]})


def bad_bytes():
    return pd.DataFrame({"b": pd.Series([b"a", b"\xff\xfe", None], dtype=object), "n": [1, 2, 3]})


def binary_bytes():
    import pyarrow as pa

    values = pd.array([b"a", b"\xff\xfe", None], dtype=pd.ArrowDtype(pa.binary()))
    return pd.DataFrame({"b": values, "n": [1, 2, 3]})


def indexed(index):
    def make():
        return pd.DataFrame({"y": [1.0, 3.0, 2.0, 5.0, 4.0, 6.0], "z": [2.0, 1.0, 4.0, 3.0, 6.0, 5.0]}, index=index)

    make.__name__ = f"indexed_by_{type(index).__name__}"
    return make


ODD_INDEXES = [
    pd.period_range("2024-01", periods=6, freq="M"),
    pd.interval_range(0, 6),
    pd.to_timedelta([1, 2, 3, 4, 5, 6], unit="s"),
]


def clashing_labels():
    return pd.DataFrame([[1, 2, 3, 4, 5, 6]], columns=["a.b", "ab", "A B", "a_b", "", "x\ty"])


def no_duplicate_labels():
    return pd.DataFrame({"a": [1, 2], "b": [3.0, 4.0], "c": ["x", "y"]}).set_flags(allows_duplicate_labels=False)


def repeated_times():
    times = pd.to_datetime(["2024-01-01", "2024-01-01", "2024-01-03"])
    return pd.DataFrame({"t": times, "n": [1.0, 2.0, 3.0]})


def no_times():
    return pd.DataFrame({"t": pd.to_datetime(pd.Series([None, None, None])), "n": [1.0, 2.0, 3.0]})


def no_row_labels():
    index = pd.Index([None, np.nan, None, None], dtype=object)
    return pd.DataFrame({"a": ["x", "y", "z", "x"], "n": [1.0, 2.0, 3.0, 4.0]}, index=index)


def dates_beside_text():
    values = [pd.Timestamp("2024-01-01"), pd.Timestamp("2024-01-02"), "x", None, pd.Timestamp("2024-01-01"), "y"]
    return pd.DataFrame({"m": pd.Series(values, dtype=object), "n": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]})


def missing_row_labels():
    index = pd.Index(["r", None, np.nan, "s"], dtype=object)
    return pd.DataFrame({"a": ["x", "y", "z", "x"], "n": [1.0, 2.0, 3.0, 4.0]}, index=index)


def resample_mean(t, columns, run):
    set_value(t.datetime_column, columns[0])
    set_value(t.calculation_dropdown, "mean(numeric_only=True)")


# Resample with an aggregation, compared with pandas by hand
DRIVER["ResampleMean"] = Driver(
    "ResampleMean",
    "tabulon.transformations.resample_datetime:ResampleDatetime",
    transformation(
        resample_mean,
        expected=lambda df, c: df.set_index(c[0]).resample("1D").mean(numeric_only=True).reset_index()
        if df[c[0]].notna().any() else None,
        keeps_columns=False,
        keeps_rows=False,
        sparse=True,
    ),
    ("datetime",),
)


def some_times_missing():
    times = pd.to_datetime(pd.Series(["2024-01-01", None, "2024-01-03", None]))
    return pd.DataFrame({"t": times, "n": [1.0, 2.0, 3.0, 4.0]})


_FIGURES_OF_THE_INDEX = ["Plot scatter", "Plot line", "Plot area", "Plot funnel", "Plot density_heatmap", "Plot density_contour"]

# (screen, frame, chosen columns, None for a result or the text of the one message)
CASES = [
    *[(s, f, c, "does not fit the column" if s == "FillMissing" and f in (categories, number_categories) else None)
      for s in ["AssignValues", "RowFilter", "MenuFilterRows", "FillMissing", "ReplaceValues"]
      for f, c in [(categories, ["c"]), (number_categories, ["c"]), (quantile_labels, ["q"]), (cut_intervals, ["bins"])]],
    *[(s, sparse, ["sp"], None) for s in ["AssignValues", "ReplaceValues", "FillMissing", "CumulativeSum",
                                          "CumulativeProduct", "PercentageChange", "ColumnSummary", "plot",
                                          "Plot line", "Plot box", "correlations", "Explore"]],
    ("RelateColumns", sparse, ["sp", "k"], None),
    *[(s, f, ["m"], "holds values that are not text" if s == "LengthOfString" and f is not text_and_nat else None)
      for s in ["FindAndReplaceText", "ExtractText", "ToLowercase", "LengthOfString", "SplitString", "ColumnSummary"]
      for f in [dates_and_text, text_and_nat, mixed_scalars]],
    *[(s, f, ["m", "n"], None) for s in ["RelateDrilldown", "RelateColumns"] for f in [dates_and_text, text_and_nat, mixed_scalars]],
    *[(s, f, ["m"], None if f is text_and_nat else "cannot be sorted together")
      for s in ["Plot line", "Plot area"] for f in [dates_and_text, text_and_nat, mixed_scalars]],
    *[(s, f, ["b"], None) for s in ["ToString", "MassRetype", "MenuToString", "ColumnSummary"]
      for f in [bad_bytes, *([binary_bytes] if PANDAS_3 else [])]],
    *[(s, indexed(i), ["y"], None) for s in _FIGURES_OF_THE_INDEX for i in ODD_INDEXES],
    *[(s, indexed(i), ["y", "z"], None) for s in ["plot", "plot two", "RelateColumns"] for i in ODD_INDEXES],
    ("CleanNames", clashing_labels, None, None),
    *[(s, no_duplicate_labels, ["a"], None) for s in ["Lengthen", "MenuLengthen", "GroupBy", "GroupByNewColumns", "Widen",
                                                    "Merge", "Concat", "OneHot", "DropMissing"]],
    ("Pivot", no_duplicate_labels, ["a"], "Without the property 'Values'"),
    ("PivotCounts", no_duplicate_labels, ["c", "a"], None),
    # the driver from the list counts per day (an aggregation); the column menu's keeps the fill
    ("Resample", repeated_times, ["t"], None),
    ("MenuResample", repeated_times, ["t"], "<b>2024-01-01</b> appears more than once"),
    ("Resample", some_times_missing, ["t"], None),
    ("MenuResample", some_times_missing, ["t"], "holds several missing times"),
    ("Resample", no_times, ["t"], "holds no times, only missing values"),
    ("ResampleMean", no_times, ["t"], "holds no times, only missing values"),
    ("ResampleMean", repeated_times, ["t"], None),
    ("ResampleMean", some_times_missing, ["t"], None),
    ("ColumnSummary", missing_row_labels, ["a"], None),
    *[(s, f, c, None) for f in [missing_row_labels, no_row_labels]
      for s, c in [("ColumnSummary", ["a"]), ("ColumnSummary", ["n"]), ("RelateColumns", ["n", "a"]),
                   ("RelateDrilldown", ["a", "n"]), ("RelateNumberDrilldown", ["a", "n"])]],
    *[(s, dates_beside_text, c, None) for s, c in [("ColumnSummary", ["m"]), ("RelateColumns", ["m", "n"]),
                                                   ("RelateColumns", ["n", "m"]), ("RelateDrilldown", ["m", "n"]),
                                                   ("plot", ["m"]), ("Pivot", ["m"])]],
    ("RelateColumns", missing_row_labels, ["a", "n"], None),
    ("RelateColumns", missing_row_labels, ["n", "a"], None),
    ("RelateDrilldown", missing_row_labels, ["a", "n"], None),
    ("ColumnSummary", missing_row_labels, ["n"], None),
    ("Explore", missing_row_labels, None, None),
    ("RelateColumns", dates_and_text, ["n", "m"], None),
]


@pytest.mark.parametrize(
    "screen, make, columns, message",
    [pytest.param(s, f, c, m, id=f"{s}-{f.__name__}-{c}") for s, f, c, m in CASES],
)
def test_screen_on_an_odd_dtype(screen, make, columns, message, collectors):  # noqa: F811
    check_screen(DRIVER[screen], make(), columns, collectors, None if message is None else ("odd dtype", message))
