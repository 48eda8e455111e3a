"""The univariate and bivariate time-series charts: requests, the bar guard, failures."""

import threading

import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
from tabulon.explore import time_series_chart as tsc
from tabulon.explore.time_series_chart import (
    CATEGORIC_AGGREGATION_OPTIONS,
    NUMERIC_AGGREGATION_OPTIONS,
    BivariateTimeSeriesChart,
    UnivariateTimeSeriesChart,
)
from tests.support import plain_figure


NASTY = "<img src=x onerror=alert(1)>"


@pytest.fixture(autouse=True)
def inline(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


@pytest.fixture
def frame():
    # 10 days of rows every 6 hours, day 4 without rows
    t = pd.date_range("2021-03-01", periods=40, freq="6h")
    df = pd.DataFrame({"when": t, "price": np.arange(40.0), "kind": list("abcd") * 10,
                       "flag": [True, False] * 20})
    return df[df["when"].dt.day != 4].reset_index(drop=True)


def kinds(outlet):
    return [type(w).__name__ for w in outlet.children]


def texts(outlet):
    return " ".join(getattr(w, "value", "") for w in outlet.children if isinstance(getattr(w, "value", None), str))


def click(button):
    button._handle_message_from_js(button, {"type": "on_click"})


def figure_of(chart):
    (fig,) = chart.figure_outlet.children
    assert type(fig).__name__ == "FigureWidget"
    return fig


# ---------------------------------------------------------------- univariate


def test_univariate_counts_per_day(frame):
    chart = UnivariateTimeSeriesChart(frame, "when", df_manager=None, border=False)
    assert chart.state["render_id"] == 1 and chart.state["default_frequency"] == "h"
    chart.frequency_type.value = "D"
    fig = figure_of(chart)
    assert fig.layout.title.text == "Count per Day(s) of when"
    assert list(fig.data[0].y) == [4, 4, 4, 0, 4, 4, 4, 4, 4, 4]  # the empty day counts 0
    assert chart.notification_outlet.children == ()
    heading = chart.children[0].value
    assert heading == "<h3>Distribution of 'when'</h3>"
    facts = [w.value for w in chart.children[1].children]
    assert facts[0] == "<b>Minimum:</b> 2021-03-01 00:00:00" and facts[4] == "<b>Difference:</b> 9 days 18:00:00"


@pytest.mark.parametrize("make, chart_of", [
    ("bar", lambda df: UnivariateTimeSeriesChart(df, "when")),
    ("line", lambda df: BivariateTimeSeriesChart(df, "when", "price")),
])
def test_figure_is_plotly_express_figure_as_plotly_validates_it(monkeypatch, frame, make, chart_of):
    import plotly.express as px
    import plotly.graph_objects as go

    made = []
    real = getattr(px, make)
    monkeypatch.setattr(px, make, lambda *args, **kwargs: made.append(real(*args, **kwargs)) or made[-1])
    fig = figure_of(chart_of(frame))
    expected = go.FigureWidget(made[-1])

    assert plain_figure(fig) == plain_figure(expected)  # keys in any order, as the browser reads them
    assert fig.get_subplot(1, 1) is not None
    with pytest.raises(ValueError):  # later changes are validated as usual
        fig.layout.title.font.size = "large"
    with pytest.raises(ValueError):
        fig.data[0].marker.color = "not a colour"
    expected.close()  # plotly's own widget of the same figure is never sent: only the chart's must pack


@pytest.mark.parametrize("typed, shown, title", [("abc", "1", "Count per Hour(s) of when"),
                                                  ("3", "3", "Count per 3 Hour(s) of when"),
                                                  (" 02", " 02", "Count per 2 Hour(s) of when")])
def test_amount_text(frame, typed, shown, title):
    chart = UnivariateTimeSeriesChart(frame, "when")
    chart.frequency_amount.value = typed
    chart._start_calculation()
    assert chart.frequency_amount.value == shown
    assert figure_of(chart).layout.title.text == title


@pytest.mark.parametrize("typed", ["0", "-2"])
def test_amount_below_one_is_refused_and_keeps_the_figure(frame, typed):
    chart = UnivariateTimeSeriesChart(frame, "when")
    before = figure_of(chart)
    chart.frequency_amount.value = typed
    chart._start_calculation()
    assert figure_of(chart) is before
    assert "must be a whole number greater than 0" in texts(chart.notification_outlet)


def test_thin_bars_notice(monkeypatch, frame):
    monkeypatch.setattr(tsc, "THRESHOLD_FOR_THIN_BARS", 10)
    chart = UnivariateTimeSeriesChart(frame, "when")
    chart.frequency_type.value = "D"  # 10 bars: no notice
    assert chart.notification_outlet.children == ()
    chart.frequency_amount.value = "12"
    chart.frequency_type.value = "h"  # 20 bars
    assert "hardly visible" in texts(chart.notification_outlet)


def test_guard_and_its_button_use_the_estimated_frequency(monkeypatch, frame):
    chart = UnivariateTimeSeriesChart(frame, "when")
    estimate = {}
    real = tsc.get_result_rows

    def counting(**kw):
        estimate["rows"] = real(**kw)
        return estimate["rows"]

    monkeypatch.setattr(tsc, "get_result_rows", counting)
    chart.frequency_type.value = "min"  # 9.75 days in minutes: 14040 bars
    assert estimate["rows"] == 14040 and chart.state["aborted_calculation"] is True
    warning, button, *spacers = chart.figure_outlet.children
    assert "The frequency is very high" in warning.value and len(spacers) == 10
    assert button.description == "Calculate result anyway - let's see what my browser can handle"
    chart.frequency_amount.value = "1000"  # typed, not submitted
    click(button)
    fig = figure_of(chart)
    assert len(fig.data[0].x) == 14041 and fig.layout.title.text == "Count per Minute(s) of when"
    assert chart.state["aborted_calculation"] is False


@pytest.mark.parametrize("rows, aborted", [(4999, False), (5000, True)])
def test_guard_threshold(monkeypatch, frame, rows, aborted):
    monkeypatch.setattr(tsc, "get_result_rows", lambda **kw: rows)
    chart = UnivariateTimeSeriesChart(frame, "when")
    assert chart.state["aborted_calculation"] is aborted


def test_a_frame_changed_in_place_is_read_again_by_the_next_request(frame):
    # the chart reads its column once while it builds, and afresh for every later request
    chart = UnivariateTimeSeriesChart(frame, "when")
    chart.frequency_type.value = "D"
    frame.loc[len(frame) - 1, "when"] = pd.Timestamp("2021-02-25 12:00")  # earlier than all, unsorted
    chart.frequency_amount.value = "1"
    chart._start_calculation()
    fig = figure_of(chart)
    assert list(fig.data[0].y) == [1, 0, 0, 0, 4, 4, 4, 0, 4, 4, 4, 4, 4, 3]
    assert str(pd.Timestamp(fig.data[0].x[0])) == "2021-02-25 00:00:00"


def test_button_of_an_outdated_request_does_nothing(frame):
    chart = UnivariateTimeSeriesChart(frame, "when")
    chart.frequency_type.value = "s"
    button = chart.figure_outlet.children[1]
    chart.frequency_type.value = "D"
    shown = figure_of(chart)
    click(button)
    assert figure_of(chart) is shown


def test_only_the_newest_request_is_shown(monkeypatch, frame):
    chart = UnivariateTimeSeriesChart(frame, "when")
    gate, blocked = threading.Event(), []
    original = tsc._counts_per_interval

    def slow_counts(*args):
        if not blocked:  # the first request waits inside its counting
            blocked.append(threading.current_thread())
            gate.wait(5)
        return original(*args)

    monkeypatch.setattr(tsc, "_counts_per_interval", slow_counts)
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", False)
    chart.frequency_type.value = "D"
    while not blocked:
        threading.Event().wait(0.01)
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    chart.frequency_amount.value = "2"
    chart._start_calculation()  # the newer request finishes first
    newest = figure_of(chart)
    gate.set()
    blocked[0].join(5)
    assert figure_of(chart) is newest and newest.layout.title.text == "Count per 2 Day(s) of when"
    assert chart.state["render_id"] == 3


def test_failures_are_shown_not_left_loading(monkeypatch, frame):
    def fail(*args, **kwargs):
        raise ValueError("no resampling today")

    monkeypatch.setattr(tsc, "_counts_per_interval", fail)
    chart = UnivariateTimeSeriesChart(frame, "when")
    assert kinds(chart.figure_outlet) == []
    assert "could not be calculated: ValueError: no resampling today" in texts(chart.notification_outlet)


@pytest.mark.parametrize("when, price", [("count", "price"), (("time", "count"), ("price", "mean")),
                                         (("t", ""), ("p", ""))])
def test_labels_that_clash_with_the_chart_tables(frame, when, price):
    # a datetime column named "count", and labels of two header levels
    df = pd.DataFrame({when: frame["when"], price: frame["price"]})
    if isinstance(when, tuple):
        df.columns = pd.MultiIndex.from_tuples([when, price])
    chart = UnivariateTimeSeriesChart(df, when)
    chart.frequency_type.value = "D"
    assert chart.notification_outlet.children == (), texts(chart.notification_outlet)
    assert list(figure_of(chart).data[0].y) == [4, 4, 4, 0, 4, 4, 4, 4, 4, 4]
    bivariate = BivariateTimeSeriesChart(df, when, price)
    bivariate.frequency_type.value = "D"
    bivariate.aggregations.value = ["max", "size"]
    assert bivariate.notification_outlet.children == (), texts(bivariate.notification_outlet)
    lines = figure_of(bivariate).data
    assert len(lines) == 2 and list(lines[0].y) == list(frame.set_index("when")["price"].resample("D").max().dropna())


def test_column_names_are_escaped():
    df = pd.DataFrame({NASTY: pd.date_range("2020-01-01", periods=5), "v": range(5)})
    chart = UnivariateTimeSeriesChart(df, NASTY)
    html = chart.children[0].value + chart.children[3].children[3].value
    assert NASTY not in html and "&lt;img" in html
    bivariate = BivariateTimeSeriesChart(df.rename(columns={"v": NASTY + "2"}), NASTY, NASTY + "2")
    assert NASTY not in bivariate.children[0].children[1].value


def test_time_zone_aware_column():
    t = pd.Series(pd.date_range("2021-01-01", periods=48, freq="h", tz="Europe/Berlin")).astype("datetime64[us, Europe/Berlin]")
    t[5] = pd.NaT
    chart = UnivariateTimeSeriesChart(pd.DataFrame({"t": t}), "t")
    assert chart.state["default_frequency"] == "h"
    assert sum(figure_of(chart).data[0].y) == 47
    facts = [w.value for w in chart.children[1].children]
    assert facts[0] == f"<b>Minimum:</b> {t.min()}" and facts[2] == f"<b>Maximum:</b> {t.max()}"
    assert facts[4] == f"<b>Difference:</b> {t.max() - t.min()}"


# ---------------------------------------------------------------- bivariate


def test_aggregation_tables():
    assert len(NUMERIC_AGGREGATION_OPTIONS) == 13 and len(CATEGORIC_AGGREGATION_OPTIONS) == 3
    assert NUMERIC_AGGREGATION_OPTIONS[0] == ("Median", "median")
    assert CATEGORIC_AGGREGATION_OPTIONS[0] == ("Number of unique values", "nunique")


@pytest.mark.parametrize("target, first", [("price", "median"), ("flag", "median"), ("kind", "nunique"),
                                           ("when", "nunique")])
def test_table_by_target_type(frame, target, first):
    chart = BivariateTimeSeriesChart(frame, "when", target)
    assert chart.aggregations.value == [first]


@pytest.mark.parametrize("name", [name for _, name in NUMERIC_AGGREGATION_OPTIONS])
def test_each_numeric_aggregation(frame, name):
    chart = BivariateTimeSeriesChart(frame, "when", "price")
    chart.frequency_type.value = "D"
    chart.aggregations.value = [name]
    assert chart.notification_outlet.children == (), texts(chart.notification_outlet)
    assert list(chart.temp_df.columns) == ["when", "price_" + name]
    assert figure_of(chart).data[0].name == "price_" + name


@pytest.mark.parametrize("name", [name for _, name in CATEGORIC_AGGREGATION_OPTIONS])
def test_each_categoric_aggregation(frame, name):
    chart = BivariateTimeSeriesChart(frame, "when", "kind")
    chart.frequency_type.value = "D"
    chart.aggregations.value = [name]
    assert list(chart.temp_df.columns) == ["when", "kind_" + name]


def test_mean_absolute_deviation(frame):
    chart = BivariateTimeSeriesChart(frame, "when", "price")
    chart.frequency_type.value = "D"
    chart.aggregations.value = ["mad"]
    per_day = frame.set_index("when")["price"].resample("1D").apply(lambda x: (x - x.mean()).abs().mean())
    assert list(chart.temp_df["price_mad"]) == list(per_day.dropna())


def test_two_lines_and_empty_intervals(frame):
    chart = BivariateTimeSeriesChart(frame, "when", "price")
    chart.frequency_type.value = "D"
    chart.aggregations.value = ["mean", "size"]
    fig = figure_of(chart)
    assert [trace.name for trace in fig.data] == ["price_mean", "price_size"]
    assert len(chart.temp_df) == 9  # the day without rows has no mean and is dropped


def test_no_aggregation_chosen(frame):
    chart = BivariateTimeSeriesChart(frame, "when", "price")
    chart.aggregations.value = []
    notice, *spacers = chart.figure_outlet.children
    assert "Please choose at least 1 aggregation e.g. 'mean' for <b>price</b>" in notice.value
    assert len(spacers) == 10 and chart.notification_outlet.children == ()


def test_refused_aggregation_keeps_the_figure(frame):
    chart = BivariateTimeSeriesChart(frame, "when", "kind")
    before = figure_of(chart)
    chart.aggregations.options = [("Median", "median")] + list(CATEGORIC_AGGREGATION_OPTIONS)
    chart.aggregations.value = ["median"]  # pandas refuses the median of text
    assert figure_of(chart) is before
    assert "could not be calculated" in texts(chart.notification_outlet)


def test_bivariate_guard(monkeypatch, frame):
    chart = BivariateTimeSeriesChart(frame, "when", "price")
    chart.frequency_type.value = "s"
    warning, button, *_ = chart.figure_outlet.children
    assert chart.state["aborted_calculation"] is True
    chart.frequency_amount.value = "x"
    click(button)
    assert len(figure_of(chart).data[0].x) == len(frame)


def _assert_counts_like_pandas(df, column, amount, alias):
    """The chart's counts are pandas' resample counts, or fail as pandas does (an interval
    finer than the column's unit, a column of NaT on pandas 2.2)."""
    try:
        expected = df.set_index(column).resample(f"{amount}{alias}").size().to_frame(name="count").reset_index()
    except Exception as error:
        with pytest.raises(type(error)):
            tsc._counts_per_interval(df, column, amount, alias)
        return
    pd.testing.assert_frame_equal(tsc._counts_per_interval(df, column, amount, alias), expected)


@pytest.mark.parametrize(
    "stamps, amount, alias",
    [
        (["2023-01-01 13:00", "2023-01-03 01:00", None, "2023-01-01 23:59"], 1, "D"),
        (["2023-01-01 13:00", "2023-01-09 01:00", "2023-01-02"], 3, "D"),
        (["2023-03-05 10:17", "2023-03-05 22:40", "2023-03-06 04:00"], 5, "h"),
        (["1965-12-31 23:59:59", "1966-01-01 00:00:01"], 7, "min"),  # before the epoch
        (["2023-01-01 00:00:00.000123", "2023-01-01 00:00:00.5"], 250, "ms"),
        (["2023-01-01 00:00:00.000123", "2023-01-01 00:00:00.000999"], 100, "us"),
        (["2023-01-01", "2023-01-01 00:00:00.000000099"], 10, "ns"),
        (["2023-01-01 12:00"], 1, "D"),
        (["2023-01-01 01:00", "2023-01-01 01:00", "2023-01-03 05:00", "2023-01-05"], 1, "D"),  # sorted
    ],
)
@pytest.mark.parametrize("unit", ["ns", "us", "s"])
def test_counts_per_fixed_interval_are_pandas_counts(stamps, amount, alias, unit):
    when = pd.to_datetime(pd.Series(stamps), format="ISO8601")
    if unit != "ns":
        when = when.dt.as_unit(unit)
    df = pd.DataFrame({"when": when, "v": range(len(stamps))})
    _assert_counts_like_pandas(df, "when", amount, alias)


@pytest.mark.parametrize("alias", ["MS", "W", "YE", "D"])
def test_counts_of_other_columns_and_intervals_come_from_pandas(alias):
    when = pd.to_datetime(pd.Series(["2023-01-01 13:00", "2023-03-03 01:00", None]), format="ISO8601")
    for df, column in [
        (pd.DataFrame({"when": when}), "when"),
        (pd.DataFrame({"when": when.dt.tz_localize("Europe/Berlin")}), "when"),
        (pd.DataFrame({0: when}), 0),
        (pd.DataFrame({"when": pd.Series([None, None], dtype="datetime64[ns]")}), "when"),
    ]:
        _assert_counts_like_pandas(df, column, 1, alias)


@pytest.mark.parametrize("amount, alias", [(1, "D"), (7, "h"), (13, "min")])
def test_counts_of_many_stamps_sorted_or_not(amount, alias):
    rng = np.random.default_rng(1)
    stamps = pd.Timestamp("2022-12-30").value + rng.integers(0, 40 * 86_400 * 10**9, 5000)
    when = pd.Series(pd.to_datetime(np.sort(stamps)))
    for column in (when, when.sample(frac=1, random_state=0).reset_index(drop=True)):
        _assert_counts_like_pandas(pd.DataFrame({"when": column}), "when", amount, alias)
