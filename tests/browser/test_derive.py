"""Binning a column and extracting date parts through the main interface in a real
JupyterLab: both screens are opened from the column menu, filled in as a user does,
and the DataFrame in the kernel equals the same steps written by hand."""

import pytest
from playwright.sync_api import expect

from tests.browser import test_row_filter as row_filter_ui

pytestmark = pytest.mark.browser

SETUP = """
import numpy as np
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
people = pd.DataFrame({
    "age": [23.0, 35.0, None, 51.0, 67.0, 19.0, 44.0, 30.0],
    "joined": pd.to_datetime(["2021-03-04", "2022-12-31 10:30", None, "2020-02-29", "2023-07-14",
                              "2019-01-01", "2024-05-20", "2021-11-11"], format="ISO8601"),
})
original = people.copy()
"""

BY_HAND = """
expected = original.copy()
expected["age_quartile"] = pd.qcut(expected["age"], q=4, labels=np.arange(1, 5, 1))
expected["joined_year"] = expected["joined"].dt.year
expected["joined_weekday_name"] = expected["joined"].dt.day_name()
"""


def open_from_column_menu(ui, column, action):
    ui.locator(".widget-dropdown select").select_option(label=column)
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    side.get_by_role("button", name=action).click()
    side.get_by_text("Code preview").wait_for()
    return side


def test_bin_and_extract_date_parts_through_the_main_interface(nb):
    page = nb.page
    nb.run(SETUP)
    ui = nb.render("people", ".tabulon-wrangler", timeout=90_000)

    side = open_from_column_menu(ui, "age", "Bin column")
    assert "into" in side.inner_text() and "and make" in side.inner_text()
    # Selects, top to bottom: column, binning type, label style, bound.
    selects = side.locator(".tabulon-select .ts-control")
    row_filter_ui.choose(page, selects.nth(1), "Quantile bins", search=False)
    page.keyboard.press("Escape")
    side.get_by_text("Number of quantiles").wait_for()
    # the bound's row goes in an update of its own
    expect(side.get_by_text("and make")).to_have_count(0)
    side.locator("input.tabulon-text-input").first.fill("4")
    row_filter_ui.choose(page, selects.nth(2), "Ascending count, e.g. 1, 2, ...", search=False)
    page.keyboard.press("Escape")
    side.get_by_text("Start counting at").wait_for()
    side.locator("input.tabulon-text-input").last.fill("age_quartile")
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("'age_quartile' in people.columns", True, timeout=30)

    side = open_from_column_menu(ui, "joined", "Datetime attributes")
    assert "From 'joined' extract" in side.inner_text()
    attributes = side.locator(".tabulon-select .ts-control").first
    row_filter_ui.choose(page, attributes, "Year, e.g. 2012", search=False)
    page.keyboard.press("Escape")
    row_filter_ui.choose(page, attributes, "Weekday name, e.g. Thursday", search=False)
    page.keyboard.press("Escape")
    # The multiselect keeps the focus after Escape: a click elsewhere takes it away first.
    side.get_by_text("From 'joined' extract").click()
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("'joined_weekday_name' in people.columns", True, timeout=30)

    nb.run(BY_HAND)
    assert nb.eval("list(people.columns)") == ["age", "joined", "age_quartile", "joined_year", "joined_weekday_name"]
    assert nb.eval("people.equals(expected)") is True
    assert nb.eval("original.columns.tolist()") == ["age", "joined"]
    history = ui.locator(".tabulon-wrangler-history")
    history.get_by_text("Bin column").wait_for()
    history.get_by_text("Extract datetime attribute(s)").wait_for()
    assert "year, weekday name from 'joined'" in history.inner_text()
