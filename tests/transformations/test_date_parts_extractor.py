import math

import numpy as np
import pandas as pd
import pytest

from tabulon.df_manager import DfManager
from tabulon.helper import DF_OLD, TabulonError
from tabulon.transformations.date_parts_extractor import DATETIME_ATTRIBUTES, DatePartsExtractor
from tests.transformations.test_row_filter import run_code

STAMPS = ["2012-12-31 21:58:57.123456", None, "2016-02-29 00:00:00", "1969-12-31 23:59:59.5", "2021-01-01"]


def fixture_df():
    stamps = pd.to_datetime(pd.Series(STAMPS), format="ISO8601")
    return pd.DataFrame(
        {
            "text": ["a", "b", None, "d", "e"],
            "ns": stamps.dt.as_unit("ns"),
            "us": stamps.dt.as_unit("us"),
            "tz": stamps.dt.tz_localize("Europe/Berlin"),
            "it's": stamps.dt.as_unit("s"),
        }
    )


def unix_seconds(series):
    return series.map(lambda t: np.nan if pd.isna(t) else float(math.floor(t.timestamp())))


BY_HAND = {
    "year": lambda s: s.dt.year,
    "quarter": lambda s: s.dt.quarter,
    "month_number": lambda s: s.dt.month,
    "month_name": lambda s: s.dt.month_name(),
    "week": lambda s: s.dt.isocalendar().week,
    "dayofyear": lambda s: s.dt.day_of_year,
    "dayofmonth": lambda s: s.dt.day,
    "dayofweek": lambda s: s.dt.day_of_week,
    "weekday_name": lambda s: s.dt.day_name(),
    "hour": lambda s: s.dt.hour,
    "minute": lambda s: s.dt.minute,
    "second": lambda s: s.dt.second,
    "microsecond": lambda s: s.dt.microsecond,
    "nanosecond": lambda s: s.dt.nanosecond,
    "is_leap_year": lambda s: s.dt.is_leap_year,
    "is_year_start": lambda s: s.dt.is_year_start,
    "is_year_end": lambda s: s.dt.is_year_end,
    "is_quarter_start": lambda s: s.dt.is_quarter_start,
    "is_quarter_end": lambda s: s.dt.is_quarter_end,
    "is_month_start": lambda s: s.dt.is_month_start,
    "is_month_end": lambda s: s.dt.is_month_end,
    "timestamp": unix_seconds,
}


def test_the_attribute_table():
    assert list(DATETIME_ATTRIBUTES) == list(BY_HAND)
    for key, record in DATETIME_ATTRIBUTES.items():
        assert record["suffix"] == key and set(record) == {"name", "suffix", "description", "code"}
        assert record["code"].startswith(f"{DF_OLD}[%(new)s] = ")
    assert DATETIME_ATTRIBUTES["weekday_name"]["description"] == "Weekday name, e.g. Thursday"
    assert DATETIME_ATTRIBUTES["dayofmonth"]["name"] == "day of month number"


@pytest.mark.parametrize("column", ["ns", "us", "tz", "it's"])
def test_every_attribute_equals_the_accessor_by_hand(column):
    df = fixture_df()
    screen = DatePartsExtractor(df=df, column=column)
    screen.selected_attributes.value = list(DATETIME_ATTRIBUTES)
    code = screen.get_code()
    assert len(code.split("\n")) == 22
    result = run_code(code, df)["df"]
    for key, by_hand in BY_HAND.items():
        pd.testing.assert_series_equal(result[f"{column}_{key}"], by_hand(df[column]), check_names=False,
                                       check_dtype=key != "timestamp")
    assert list(result.columns[: len(df.columns)]) == list(df.columns)
    # Missing dates stay missing in the timestamp, which counts whole seconds.
    assert result[f"{column}_timestamp"].tolist()[2:] == [1456700400.0 if column == "tz" else 1456704000.0,
                                                          -3601.0 if column == "tz" else -1.0,
                                                          1609455600.0 if column == "tz" else 1609459200.0]
    assert pd.isna(result[f"{column}_timestamp"][1])


def test_lines_descriptions_and_order():
    df = fixture_df()
    screen = DatePartsExtractor(df=df)
    assert screen.datetime_columns == ["ns", "us", "tz", "it's"]
    assert screen.column == "ns" and screen.column_selector.value == "ns"
    assert screen.get_code() == ""
    screen.column_selector.value = "it's"
    screen.selected_attributes.value = ["quarter", "year"]
    assert screen.get_code() == (f"{DF_OLD}[\"it's_quarter\"] = {DF_OLD}[\"it's\"].dt.quarter\n"
                                 f"{DF_OLD}[\"it's_year\"] = {DF_OLD}[\"it's\"].dt.year")
    assert screen.get_description() == "<b>Extract datetime attribute(s)</b> quarter, year from 'it&#x27;s'"
    numbered = DatePartsExtractor(df=pd.DataFrame({5: pd.to_datetime(["2020-01-01"])}), column=5)
    numbered.selected_attributes.value = ["year"]
    assert numbered.get_code() == f"{DF_OLD}['5_year'] = {DF_OLD}[5].dt.year"


def test_nothing_chosen_is_refused_and_nothing_is_recorded(monkeypatch):
    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = fixture_df()
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = DatePartsExtractor(df_manager=manager)
    with pytest.raises(TabulonError, match="You did not select an attribute that you want to extract.<br>"
                                           "Please choose at least one attribute$"):
        screen.execute()
    assert screen.result is None and manager.get_current_df() is df
    screen.selected_attributes.value = ["year", "weekday_name"]
    screen.execute()
    assert manager.get_current_df()["ns_weekday_name"].tolist()[0] == "Monday"
    assert "ns_year" not in df.columns


def test_screen_states():
    no_dates = pd.DataFrame({"text": ["2020-01-01"], "x<y": [1]})
    screen = DatePartsExtractor(df=no_dates)
    assert not screen.has_datetime_columns()
    assert not hasattr(screen, "header") and not hasattr(screen, "column_selector")
    # A column given by the opener is taken as it is, and its name is escaped in the header.
    given = DatePartsExtractor(df=no_dates, column="x<y")
    assert given.has_datetime_columns() and not hasattr(given, "column_selector")
    assert given.header.value == "From 'x&lt;y' extract"
    assert given.selected_attributes.focus_after_init
    chosen = DatePartsExtractor(df=fixture_df())
    assert not chosen.selected_attributes.focus_after_init and chosen.column_selector.focus_after_init
    # Labels that several columns share are not offered.
    twice = pd.DataFrame([[pd.Timestamp("2020-01-01")] * 3], columns=["d", "d", "e"])
    assert DatePartsExtractor(df=twice).datetime_columns == ["e"]


def shown_widgets(widget):
    """Every widget inside a widget, itself included."""
    found = [widget]
    for child in getattr(widget, "children", ()):
        found += shown_widgets(child)
    return found


def render(screen):
    import tabulon.helper.screen_outlets as so

    window = so.Window()
    screen.render_in(window)
    return window, shown_widgets(window)


def test_render_shows_the_notice_without_execute_when_there_is_no_datetime_column():
    screen = DatePartsExtractor(df=pd.DataFrame({"text": ["2020-01-01"]}))
    window, shown = render(screen)
    assert screen.execute_button not in shown
    assert any("no columns with data type datetime" in str(getattr(w, "value", "")) for w in shown)
    assert "Datetime attributes" in str([getattr(w, "value", "") for w in shown])
    screen = DatePartsExtractor(df=fixture_df())
    window, shown = render(screen)
    assert {screen.execute_button, screen.column_selector, screen.selected_attributes} <= set(shown)


def test_two_header_levels_get_the_part_on_the_last_level():
    df = pd.DataFrame({("when", "day"): pd.to_datetime(["2020-03-01", "2021-05-02"])})
    screen = DatePartsExtractor(df=df, column=("when", "day"))
    screen.selected_attributes.value = ["year"]
    result = run_code(screen.get_code(), df)["df"]  # pandas 3 deprecates a flat key here
    assert result[("when", "day_year")].tolist() == [2020, 2021]
