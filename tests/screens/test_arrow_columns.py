"""The screens on pyarrow-backed columns (what read_parquet, dtype_backend="pyarrow" and
convert_dtypes give): each screen over a small frame whose first column has one pyarrow
type, with the table's own drivers and invariants; and the code of the steps where its
form matters, compared with pandas written by hand."""

import datetime
from decimal import Decimal

import pandas as pd
import pytest

pa = pytest.importorskip("pyarrow", exc_type=ImportError)  # left out of the oldest environment

import tests.screens.test_screens as screens  # noqa: E402
from tests.screens.test_screens import DRIVER, check_screen, collectors  # noqa: E402,F401

UTC = [pd.Timestamp(f"2024-01-{d}", tz="UTC") if d else None for d in (10, 20, None, 15)]
DATES = [datetime.date(2024, 1, d) if d else None for d in (10, 20, None, 15)]
TYPES = {
    "timestamp_utc": (lambda: pa.timestamp("us", tz="UTC"), UTC),
    "date32": (lambda: pa.date32(), DATES),
    "timestamp": (lambda: pa.timestamp("s"), [None if t is None else t.tz_localize(None) for t in UTC]),
    "timestamp_pacific": (lambda: pa.timestamp("ms", tz="US/Pacific"), [None if t is None else t.tz_convert("US/Pacific") for t in UTC]),
    "date64": (lambda: pa.date64(), DATES),
    "list": (lambda: pa.list_(pa.int64()), [[1, 2], [3], None, [1, 2]]),
    "struct": (
        lambda: pa.struct([("a", pa.int64()), ("b", pa.string())]),
        [{"a": 1, "b": "x"}, {"a": 2, "b": "y"}, None, {"a": 1, "b": "x"}],
    ),
    "dictionary": (lambda: pa.dictionary(pa.int32(), pa.string()), ["a b", "c", None, "a b"]),
    "dictionary_full": (lambda: pa.dictionary(pa.int32(), pa.string()), ["a b", "c", "a b", "d"]),
    "duration": (lambda: pa.duration("s"), [datetime.timedelta(seconds=s) if s else None for s in (5, 65, None, 5)]),
    "decimal": (lambda: pa.decimal128(10, 2), [Decimal("1.50"), Decimal("2.25"), None, Decimal("1.50")]),
}


def frame(name):
    make, values = TYPES[name]
    return pd.DataFrame(
        {"c": pd.array(values, dtype=pd.ArrowDtype(make())), "k": ["x", "y", "x", "z"], "n": [1.0, 2.0, 3.0, 4.0]}
    )


CONTAINERS = ("lists and dicts cannot be compared", "holds values such as lists or dicts")
_DATES = ["timestamp_utc", "date32"]
_NESTED = ["list", "struct"]
# (screen, pyarrow type, columns (None: the screen's own pick), the one message or None)
CASES = [
    *[(s, t, ["c"], None) for s in ("RowFilter", "MenuFilterRows", "AssignValues", "FillMissing") for t in _DATES],
    *[(s, "date32", ["c"], None) for s in ("ReplaceValues", "Resample", "MenuResample", "ColumnSummary", "plot", "over_time")],
    *[(s, t, ["c"], None) for s in ("RowFilter", "FillMissing", "Resample") for t in ("timestamp", "timestamp_pacific", "date64")],
    ("RelateColumns", "date32", ["c", "n"], None),
    ("bivariate_plot", "date32", ["c", "n"], None),
    *[(s, t, ["c"], CONTAINERS) for s in ("GroupBy", "GroupByNewColumns", "ReplaceValues", "OneHot") for t in _NESTED],
    *[("Merge", t, None, CONTAINERS) for t in _NESTED],
    *[(s, t, None, None) for s in ("Widen", "glimpse", "Explore") for t in _NESTED],
    *[(s, t, ["c"], None) for s in ("ColumnSummary", "plot") for t in _NESTED],
    *[(s, t, ["c", "n"], None) for s in ("RelateColumns", "plot two") for t in _NESTED],
    # the pivot table groups by the column: the plain refusal
    *[("PivotCounts", t, ["c", "n"], CONTAINERS) for t in _NESTED],
    *[("Pivot", t, ["c"], ("without 'Values' every other column is aggregated", "Without the property 'Values'"))
      for t in _NESTED],
    *[(s, "dictionary", ["c"], None) for s in ("ColumnSummary", "plot", "Plot bar")],
    ("RelateColumns", "dictionary", ["c", "n"], None),
    # pandas turns the missing values of a dictionary column into another value when it
    # sets or replaces in it: compared with pandas by hand on the text
    *[(s, "dictionary", ["c"], None) for s in ("ReplaceValues", "MenuFilterRows")],
    *[(s, "duration", ["c"], None) for s in ("Plot scatter", "Plot histogram", "Plot box", "ColumnSummary")],
    *[(s, "duration", None, None) for s in ("Explore", "correlations")],
    ("CumulativeSum", "duration", ["c"], None),
    ("CumulativeProduct", "duration", ["c"], ("a product of time spans is no time span", "You haven't specified the column")),
    ("ColumnSummary", "decimal", ["c"], None),
    *[(s, "decimal", ["c"], None) for s in ("CumulativeSum", "CumulativeProduct", "PercentageChange", "plot")],
    ("RelateColumns", "decimal", ["c", "n"], None),
    # dictionary-encoded text is text: the filters, the text steps and the column menu's entries
    *[(s, "dictionary", ["c"], None) for s in (
        "RowFilter", "MenuFilterRows", "AssignValues", "ToLowercase", "LengthOfString", "SplitString",
        "FindAndReplaceText", "ExtractText", "MenuSplitString", "MenuFindAndReplace", "TextSuggestions", "ColumnMenu",
        "OneHot", "GroupBy",
    )],
    # the figures that sort or group by the column draw it as the categories it holds
    *[(s, "dictionary_full", ["c"], None) for s in ("Plot line", "Plot area", "Plot ecdf", "Plot treemap", "OneHot")],
]


@pytest.mark.parametrize(
    "screen, name, columns, message", [pytest.param(*c, id=f"{c[0]}-{c[1]}") for c in CASES]
)
def test_screen_on_a_pyarrow_column(screen, name, columns, message, collectors):
    check_screen(DRIVER[screen], frame(name), columns, collectors, message)


def run_step(screen, df, columns):
    """The screen's step as the table drives it: its result frame and its code."""
    run = screens.Run(df)
    driver = DRIVER[screen]
    run.driver = driver
    driver.drive(run, driver.cls_object(), columns)
    assert not run.failures, run.failures
    return run.transformation.result["result_df"], run.transformation.result["code"]


ZONES = {"timestamp_utc": "UTC", "timestamp_pacific": "US/Pacific", "timestamp": None}


@pytest.mark.parametrize("screen", ["RowFilter", "AssignValues"])
@pytest.mark.parametrize("name", [*ZONES, "date32", "date64"])
def test_a_date_filter_on_pyarrow_datetimes_compares_as_pandas_does(screen, name, collectors):
    """"> 2024-01-15" keeps the one later row: a Timestamp of the column's zone for
    timestamps, the dates read as datetimes."""
    df = frame(name)
    result, code = run_step(screen, df, ["c"])
    later = pd.Series([False, True, False, False], index=df.index)
    if screen == "RowFilter":
        expected = df[later]
    else:  # the value of the column's own kind: the typed date
        expected = df.copy()
        expected.loc[later, "c"] = pd.Timestamp("2024-01-15", tz=ZONES.get(name))
    pd.testing.assert_frame_equal(result, expected)
    old = "__tabulon_df_old__"
    if name.startswith("date"):
        assert f"pd.to_datetime({old}['c']) > '2024-01-15'" in code, code
    else:
        zone = f", tz={ZONES[name]!r}" if ZONES[name] else ""
        assert f"{old}['c'] > pd.Timestamp('2024-01-15'{zone})" in code, code


def test_a_date_fills_a_pyarrow_timestamp_of_a_zone(collectors):
    """"2024-01-15" fills the missing time of a timestamp[us, tz=UTC] column as it does
    a numpy column of that zone."""
    df = frame("timestamp_utc")
    result, code = run_step("FillMissing", df, ["c"])
    expected = df.assign(c=df["c"].fillna(pd.Timestamp("2024-01-15", tz="UTC")))
    pd.testing.assert_frame_equal(result, expected)
    assert "pd.Timestamp('2024-01-15', tz='UTC')" in code, code


def test_the_plot_creator_draws_pyarrow_durations_as_seconds(collectors):
    run = screens.Run(frame("duration"))
    run.driver = DRIVER["Plot scatter"]
    run.driver.drive(run, run.driver.cls_object(), ["c"])
    renderer = run.plot_creator.result_renderer
    assert ".dt.total_seconds()" in renderer.final_code
    (figure,) = [w for w in renderer.result_outlet.children if type(w).__name__ == "FigureWidget"]
    assert [None if pd.isna(x) else float(x) for x in figure.data[0].x] == [5.0, 65.0, None, 5.0]


def test_dictionary_encoded_text_is_filtered_and_changed_as_text(collectors):
    df = frame("dictionary")
    result, code = run_step("RowFilter", df, ["c"])  # "starts with" the first value's first letter
    pd.testing.assert_frame_equal(result, df[df["c"].astype("string").str.startswith("a", na=False)])
    assert "__tabulon_df_old__['c'].astype('string').str.startswith('a', na=False)" in code, code
    result, code = run_step("ToLowercase", df, ["c"])
    pd.testing.assert_series_equal(result["c_lower"], df["c"].astype("string").str.lower(), check_names=False)
    pd.testing.assert_frame_equal(result[list(df.columns)], df)
    result, code = run_step("OneHot", df, ["c"])  # a missing value is in no indicator column
    assert list(result.columns) == ["k", "n", "c_a b", "c_c"]
    assert result["c_a b"].tolist() == [True, False, False, True] and result["c_c"].tolist() == [False, True, False, False]


@pytest.mark.parametrize(
    "screen, by_hand",
    [
        ("CumulativeSum", lambda c: c.cumsum()),
        ("CumulativeProduct", lambda c: c.cumprod()),
        ("PercentageChange", lambda c: c.pct_change(fill_method=None)),
    ],
)
def test_the_cumulative_steps_take_pyarrow_decimals_as_numbers(screen, by_hand, collectors):
    df = frame("decimal")
    result, code = run_step(screen, df, ["c"])
    (new,) = [c for c in result.columns if c not in df.columns]
    pd.testing.assert_series_equal(result[new], by_hand(df["c"].astype("float64")), check_names=False)
    pd.testing.assert_frame_equal(result[list(df.columns)], df)

