"""Frequency table, default frequency and the result-size estimate of the time-series views."""

import numpy as np
import pandas as pd
import pytest

from tabulon.explore.time_series_chart import (
    FREQUENCY_OPTIONS,
    FREQUENCY_SECONDS,
    THRESHOLD_FOR_THIN_BARS,
    THRESHOLD_FOR_TOO_MANY_BARS,
    default_frequency,
    get_result_rows,
)

YEAR = 31557600
START = pd.Timestamp("2020-01-01")


def span(seconds, tz=None):
    start = START.tz_localize(tz) if tz else START
    return pd.Series([start, pd.NaT, start + pd.Timedelta(seconds=seconds)])


def test_tables():
    labels = [label for label, _ in FREQUENCY_OPTIONS]
    assert len(FREQUENCY_OPTIONS) == 17
    assert labels == [label for label, _ in FREQUENCY_SECONDS]
    assert [alias for _, alias in FREQUENCY_OPTIONS] == [
        "D", "B", "h", "min", "s", "W", "MS", "ME", "SMS", "SME", "QS", "QE", "YS", "YE", "ms", "us", "ns",
    ]
    seconds = dict(FREQUENCY_SECONDS)
    assert seconds["Business day(s) (weekday)"] == 120959.99999999999
    assert seconds["Day(s)"] == 86400 and type(seconds["Day(s)"]) is int
    assert seconds["Nanosecond(s)"] == 1e-9
    assert seconds["Semi month(s) (start)"] * 2 == seconds["Month(s) (end date)"]
    assert (THRESHOLD_FOR_THIN_BARS, THRESHOLD_FOR_TOO_MANY_BARS) == (500, 5000)


@pytest.mark.parametrize("label, alias", FREQUENCY_OPTIONS)
def test_every_alias_resamples_without_warning(label, alias):
    # pyproject turns FutureWarning/DeprecationWarning into errors
    index = pd.date_range("2020-01-01", periods=50, freq="17h")
    if alias in ("ms", "us", "ns"):
        index = pd.date_range("2020-01-01", periods=50, freq="7ns")
    df = pd.DataFrame({"t": index, "v": np.arange(50)})
    counts = df.set_index("t").resample("2" + alias).size()
    assert counts.sum() == 50


@pytest.mark.parametrize(
    "seconds, min_n, expected",
    [
        (20 * YEAR, 20, "MS"),
        (21 * YEAR, 20, "YS"),
        (2 * YEAR, 20, "MS"),
        (25 * 86400, 20, "D"),
        (3 * 86400, 20, "h"),
        (10 * 3600, 20, "min"),
        (0, 20, "min"),
        (1, 0, "YS"),
        (0, 0, "min"),
    ],
)
def test_default_frequency(seconds, min_n, expected):
    assert default_frequency(span(seconds), min_n_data_points=min_n) == expected
    assert default_frequency(span(seconds, tz="Europe/Berlin"), min_n) == expected


def test_default_frequency_without_values():
    assert default_frequency(pd.Series([pd.NaT, pd.NaT])) == "min"
    assert default_frequency(pd.Series([START])) == "min"


@pytest.mark.parametrize(
    "seconds, amount, label, expected",
    [
        (10 * 86400, 1, "Hour(s)", 240),
        (10 * 86400, 3, "Day(s)", 3),
        (14 * 86400, 1, "Business day(s) (weekday)", 10),
        (1, 1, "Nanosecond(s)", 999999999),
        (0, 7, "Week(s)", 0),
        (3 * YEAR, 1, "Year(s) (start)", 3),
        (3 * YEAR, 1, "Year(s) (end date)", 3),
    ],
)
def test_get_result_rows(seconds, amount, label, expected):
    rows = get_result_rows(series=span(seconds), frequency_amount=amount, frequency_label=label)
    assert rows == expected and type(rows) is int


def test_get_result_rows_failures():
    with pytest.raises(IndexError):
        get_result_rows(span(10), 1, "Fortnight(s)")
    with pytest.raises(ValueError):
        get_result_rows(pd.Series([pd.NaT]), 1, "Day(s)")
    with pytest.raises(ZeroDivisionError):
        get_result_rows(span(10), 0, "Day(s)")
    with pytest.raises(AttributeError):
        get_result_rows(pd.Series([1, 2]), 1, "Day(s)")
