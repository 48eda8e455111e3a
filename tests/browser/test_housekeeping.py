"""Housekeeping through the main interface, as a new user would: rename a column
from the column menu, tidy the names, fill missing values with the median and drop
the rows that still miss a value."""

import pytest
from playwright.sync_api import expect

from tests.browser.test_row_filter import choose

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
shop = pd.DataFrame({
    " Unit Price ": [1.5, None, 3.0, 4.0],
    "qty": [1.0, 2.0, None, 4.0],
    "note": ["a", None, "c", "d"],
})
"""

EXPECTED = """(lambda df: (lambda d: d.fillna(d.median(numeric_only=True)).dropna())(
    df.rename(columns={" Unit Price ": "unit_price", "qty": "quantity"})))(_tbn_shop_before)"""


def open_transformation(ui, search, label):
    ui.locator(".tabulon-wrangler-search input").fill(search)
    ui.locator(".tabulon-wrangler-transformations button", has_text=label).first.click()
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    side.get_by_role("button", name="Execute").wait_for()
    return side


def test_a_rename_typed_while_the_kernel_is_busy_is_not_lost(nb):
    """The page holds back a box's second update until the kernel has answered the
    first, while the Enter goes at once: on a busy kernel the Enter came before the
    text typed last, and the rename used the text before it."""
    nb.run(SETUP)
    ui = nb.render("shop", ".tabulon-wrangler", timeout=90_000)
    ui.locator(".widget-dropdown select").select_option(label="qty")
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    box = side.locator("input.tabulon-text-input").first
    expect(box).to_have_value("qty")
    nb.page.evaluate("code => { window.__tbn.execute(code); }", "import time; time.sleep(3)")
    box.fill("Q")  # sent, and unanswered while the kernel sleeps
    box.fill("Quantity")  # held back by the page
    box.press("Enter")
    nb.wait_for("list(shop.columns)", [" Unit Price ", "Quantity", "note"], timeout=30)


def test_rename_tidy_fill_and_drop(nb):
    page = nb.page
    nb.run(SETUP + "_tbn_shop_before = shop.copy()")
    ui = nb.render("shop", ".tabulon-wrangler", timeout=90_000)
    history = ui.locator(".tabulon-wrangler-history")

    # Rename from the column menu's box.
    ui.locator(".widget-dropdown select").select_option(label="qty")
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    box = side.locator("input.tabulon-text-input").first
    expect(box).to_have_value("qty")
    box.fill("Quantity")
    box.press("Enter")
    nb.wait_for("list(shop.columns)", [" Unit Price ", "Quantity", "note"], timeout=30)
    history.get_by_text("Rename column").wait_for()

    # Tidy the names: no inputs of its own.
    side = open_transformation(ui, "clean", "Clean column names")
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("list(shop.columns)", ["unit_price", "quantity", "note"], timeout=30)

    # Fill missing values with the median of each numeric column.
    side = open_transformation(ui, "missing", "Replace missing values")
    method = side.locator(".tabulon-select .ts-control").nth(1)
    choose(page, method, "Median of column", search=False)
    page.keyboard.press("Escape")
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("int(shop[['unit_price', 'quantity']].isna().sum().sum())", 0, timeout=30)

    # Drop the rows that still miss a value (the note of the second row).
    side = open_transformation(ui, "drop missing", "Drop missing values")
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("len(shop)", 3, timeout=30)

    assert nb.eval(f"{EXPECTED}.to_dict('list') == shop.to_dict('list')") is True
    for step in ("Rename column", "Clean column names", "Replace missing values", "Drop missing values"):
        expect(history).to_contain_text(step)
