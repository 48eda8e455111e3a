import numpy as np
import pandas as pd
import pytest

from tabulon.df_manager import DfManager
from tabulon.helper import DF_NEW, DF_OLD, TabulonError
from tabulon.transformations.resample_datetime import CALCULATION_OPTIONS, FREQUENCY_OPTIONS, ResampleDatetime
from tests.transformations.test_date_parts_extractor import render
from tests.transformations.test_row_filter import run_code

# The time between two rows of a test frame for each alias: about one period.
STEP = {
    "D": "1D", "B": "1D", "h": "1h", "min": "1min", "s": "1s", "W": "7D", "MS": "31D", "ME": "31D",
    "SMS": "15D", "SME": "15D", "QS": "92D", "QE": "92D", "YS": "366D", "YE": "366D",
    "ms": "1ms", "us": "1us", "ns": "1ns",
}


def frame(step, tz=None):
    times = pd.Timestamp("2024-01-31 23:00") + pd.Timedelta(step) * np.array([0, 1, 3, 4, 7])
    return pd.DataFrame(
        {
            "when": pd.DatetimeIndex(times).tz_localize(tz),
            "price": [1.5, np.nan, 3.0, 4.0, 2.0],
            "units": [1, 2, 3, 4, 5],
            "shop": ["a", None, "b", "a", "c"],
        }
    )


def make(df, amount, alias, calculation, column="when"):
    screen = ResampleDatetime(df=df, column=column)
    screen.frequency_amount.value = amount
    screen.frequency_type.value = alias
    screen.calculation_dropdown.value = calculation
    return screen


def test_tables():
    assert FREQUENCY_OPTIONS == [
        ("Day(s)", "D"), ("Business day(s) (weekday)", "B"), ("Hour(s)", "h"), ("Minute(s)", "min"),
        ("Second(s)", "s"), ("Week(s)", "W"), ("Month(s) (start)", "MS"), ("Month(s) (end date)", "ME"),
        ("Semi month(s) (start)", "SMS"), ("Semi month(s) (end date)", "SME"), ("Quarter(s) (start)", "QS"),
        ("Quarter(s) (end date)", "QE"), ("Year(s) (start)", "YS"), ("Year(s) (end date)", "YE"),
        ("Millisecond(s)", "ms"), ("Microsecond(s)", "us"), ("Nanosecond(s)", "ns"),
    ]
    assert len(CALCULATION_OPTIONS) == 20
    assert CALCULATION_OPTIONS[2] == ("Backward fill (FILL)", "bfill()")
    assert CALCULATION_OPTIONS[6] == ("Count rows in group (size) (AGG)", "size().to_frame(name='count')")


@pytest.mark.parametrize("alias", [alias for _, alias in FREQUENCY_OPTIONS])
def test_every_calculation_runs_on_a_frame_with_a_text_column(alias):
    df = frame(STEP[alias])
    periods = df.set_index("when").resample(f"2{alias}").size().index
    screen = make(df, "2", alias, "asfreq()")
    for label, calculation in CALCULATION_OPTIONS:
        screen.calculation_dropdown.value = calculation
        result = run_code(screen.get_code(), df)["result"]
        when = ("when", "") if calculation == "ohlc()" else "when"  # OHLC has two column levels
        assert result.columns[0] == when, label
        assert list(result[when]) == list(periods), label
        if "numeric_only" in calculation:
            by_hand = getattr(df.set_index("when").resample(f"2{alias}")[["price", "units"]], calculation[:-19])()
            pd.testing.assert_frame_equal(result.set_index("when"), by_hand, check_freq=False)
    pd.testing.assert_frame_equal(df, frame(STEP[alias]))


def test_fill_and_other_calculations_keep_what_they_should():
    df = frame("1D", tz="Europe/Berlin")
    filled = run_code(make(df, "1", "D", "ffill()").get_code(), df)["result"]
    pd.testing.assert_frame_equal(filled, df.set_index("when").resample("1D").ffill().reset_index())
    assert str(filled["when"].dt.tz) == "Europe/Berlin"
    lines = run_code(make(df, "2", "D", "interpolate()").get_code(), df)["result"]
    assert list(lines.columns) == ["when", "price", "units"]
    ohlc = run_code(make(df, "2", "D", "ohlc()").get_code(), df)["result"]
    assert ("price", "open") in ohlc.columns and ("units", "close") in ohlc.columns
    counted = run_code(make(df, "1", "W", "size().to_frame(name='count')").get_code(), df)["result"]
    assert counted["count"].sum() == len(df)


@pytest.mark.parametrize("amount,alias,piece", [
    ("1", "W", "'1W'"), ("15", "min", "'15min'"), ("", "D", "'D'"), (" 2 ", "MS", "' 2 MS'"),
    ("1'); import os #", "h", "\"1'); import os #h\""),
])
def test_code_line(amount, alias, piece):
    df = frame("1D").rename(columns={"when": "it's"})
    screen = make(df, amount, alias, "mean(numeric_only=True)", column="it's")
    assert screen.get_code() == (f"{DF_NEW} = {DF_OLD}.set_index(\"it's\").resample({piece})"
                                 ".mean(numeric_only=True).reset_index()")
    assert screen.get_description() == "Change datetime frequency"


@pytest.mark.parametrize("amount", ["0", "-1", "abc", "1.5", " 00 ", "2 D"])
def test_an_amount_that_is_no_positive_whole_number_is_refused(monkeypatch, amount):
    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = frame("1D")
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = ResampleDatetime(df_manager=manager)
    screen.frequency_amount.value = amount
    with pytest.raises(TabulonError, match="The amount of the new frequency must be a positive whole number"):
        screen.execute()
    assert screen.result is None and manager.get_current_df() is df
    for fine in ("", " 3 "):
        screen.frequency_amount.value = fine
        assert screen.is_valid_transformation()


def test_zero_rows_refuse_a_fill_and_aggregate_to_an_empty_table():
    df = frame("1D").head(0)
    for label, calculation in CALCULATION_OPTIONS:
        screen = make(df, "1", "D", calculation)
        if "(FILL)" in label:  # pandas 2.2 fails on these with "cannot insert when, already exists"
            with pytest.raises(TabulonError, match="The dataframe has no rows"):
                screen.is_valid_transformation()
            continue
        assert screen.is_valid_transformation()
        assert len(run_code(screen.get_code(), df)["result"]) == 0, label
    assert make(frame("1D").head(1), "1", "D", "ffill()").is_valid_transformation()


def test_fill_on_repeated_times_gets_its_own_message(monkeypatch):
    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = frame("1D").rename(columns={"when": "<b>when</b>"})
    df.loc[1, "<b>when</b>"] = df.loc[0, "<b>when</b>"]
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = ResampleDatetime(df_manager=manager)
    screen.calculation_dropdown.value = "ffill()"
    # refused before pandas runs, naming the repeated time
    with pytest.raises(TabulonError) as error:
        screen.execute()
    assert screen.result is None and manager.get_current_df() is df
    named = ("the column <b>&lt;b&gt;when&lt;/b&gt;</b> contains duplicate values when grouped by the frequency "
             "<b>Day(s)</b>: <b>2024-01-31 23:00:00</b> appears more than once.<br><br>")
    assert named in str(error.value)
    assert "3) clean the datetime column from the duplicate values<br>" in str(error.value)
    # pandas' own failure, should it come, gets the same notice
    for text in ["cannot reindex from a duplicate axis", "cannot reindex on an axis with duplicate labels"]:
        assert named in screen.get_exception_message(ValueError(text)).value
    assert screen.get_exception_message(KeyError("when")) is None
    # An aggregation of the same rows works.
    screen.calculation_dropdown.value = "count()"
    screen.new_df_name_input.value = "daily"
    screen.execute()
    assert manager.get_current_df_name() == "daily"
    assert manager.get_current_df()["units"].tolist() == [2, 0, 0, 1, 1, 0, 0, 1]


@pytest.mark.parametrize(
    "times, calculation, message",
    [
        (["2024-01-01", "2024-01-01", "2024-01-03", "2024-01-03", "2024-01-04", "2024-01-04", "2024-01-05",
          "2024-01-05"], "asfreq()",
         "<b>2024-01-01</b>, <b>2024-01-03</b>, <b>2024-01-04</b> and 1 more appear more than once"),
        (["2024-01-01 10:30", "2024-01-01 10:30", "2024-01-03 00:00"], "nearest()", "<b>2024-01-01 10:30:00</b> appears"),
        (["2024-01-01", None, None], "asfreq()", "holds several missing times"),
        # a fill from the neighbouring rows needs the times in order
        *[(["2024-01-01", None, "2024-01-03"], c, "holds a missing time, which has no place among the periods")
          for c in ["ffill()", "bfill()", "nearest()"]],
        ([None, None, None], "asfreq()", "holds no times, only missing values"),
        ([None, None, None], "sum(numeric_only=True)", "holds no times, only missing values"),
    ],
)
def test_times_a_calculation_cannot_take_are_refused_plainly(times, calculation, message):
    df = pd.DataFrame({"when": pd.to_datetime(pd.Series(times)), "n": range(len(times))})
    screen = ResampleDatetime(df=df)
    screen.calculation_dropdown.value = calculation
    with pytest.raises(TabulonError, match=message):
        screen.is_valid_transformation()


@pytest.mark.parametrize("calculation", ["asfreq()", "interpolate()", "count()"])
def test_one_missing_time_is_kept_apart_by_the_other_calculations(calculation):
    df = pd.DataFrame({"when": pd.to_datetime(pd.Series(["2024-01-03", None, "2024-01-01"])), "n": [1.0, 2.0, 3.0]})
    screen = ResampleDatetime(df=df)
    screen.calculation_dropdown.value = calculation
    assert screen.is_valid_transformation()
    got = run_code(screen.get_code(), df)["result"]
    pd.testing.assert_frame_equal(got, getattr(df.set_index("when").resample("1D"), calculation[:-2])().reset_index())


def test_aggregations_take_repeated_and_missing_times():
    df = pd.DataFrame({"when": pd.to_datetime(pd.Series(["2024-01-01", "2024-01-01", None, "2024-01-03", None])),
                       "n": [1.0, 2.0, 3.0, 4.0, 5.0]})
    screen = ResampleDatetime(df=df)
    screen.calculation_dropdown.value = "sum(numeric_only=True)"
    assert screen.is_valid_transformation()
    got = run_code(screen.get_code(), df)["result"]
    pd.testing.assert_frame_equal(got, df.set_index("when").resample("1D").sum(numeric_only=True).reset_index())
    assert got["n"].tolist() == [3.0, 0.0, 4.0]


def test_screen_states():
    text_dates = pd.DataFrame({"when": ["2020-01-01"], "n": [1]})
    screen = ResampleDatetime(df=text_dates)
    assert screen._no_datetime_columns and not hasattr(screen, "datetime_column")
    window, shown = render(screen)
    assert screen.execute_button not in shown and screen.new_df_name_input not in shown
    assert any("no column with type 'datetime'" in str(getattr(w, "value", "")) for w in shown)
    # dates as the row index (or one of its levels): the screen says so, and how to make them a column
    for dated in [pd.DataFrame({"n": [1, 2]}, index=pd.date_range("2020-01-01", periods=2, name="when")),
                  pd.DataFrame({"n": [1, 2]}, index=pd.MultiIndex.from_arrays(
                      [["a", "b"], pd.date_range("2020-01-01", periods=2)]))]:
        screen = ResampleDatetime(df=dated)
        window, shown = render(screen)
        assert screen.execute_button not in shown
        notices = {str(w.value) for w in shown if "notification" in str(getattr(w, "value", ""))}
        assert len(notices) == 1, notices
        (notice,) = notices
        assert "are its row index" in notice and "<code>df = df.reset_index()</code>" in notice
        fixed = dated.reset_index()  # what the notice offers gives the screen its column
        assert not ResampleDatetime(df=fixed)._no_datetime_columns

    df = frame("1D", tz="UTC").assign(plain=pd.Timestamp("2020-01-01"))
    chosen = ResampleDatetime(df=df)
    assert chosen.datetime_column.options == ["when", "plain"] and chosen.datetime_column.value == "when"
    assert chosen.datetime_column.focus_after_init and not chosen.frequency_amount._input.focus_after_init
    assert chosen.frequency_type.value == "D" and chosen.calculation_dropdown.value == "asfreq()"
    given = ResampleDatetime(df=df, column="plain")
    assert given.datetime_column.value == "plain" and given.frequency_amount._input.focus_after_init
    window, shown = render(given)
    assert {given.execute_button, given.new_df_name_input, given.frequency_amount} <= set(shown)
