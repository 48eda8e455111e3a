"""The pivot table view opened from the main interface, used as a new user would."""

import pytest
from playwright.sync_api import expect

from tests.browser.test_row_filter import choose

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
sales = pd.DataFrame({
    "region": ["north", "south", "north", "<b>west</b>"],
    "product": ["a", "b", "b", "a"],
    "revenue": [10.0, 20.0, 30.0, 40.0],
})
"""


def test_pivot_from_the_main_interface(nb):
    page = nb.page
    nb.run(SETUP)
    ui = nb.render("sales", ".tabulon-wrangler", timeout=90_000)
    ui.get_by_role("button", name="Pivot table").click()

    result = page.locator(".tabulon-pivot-html:visible")
    expect(result).to_contain_text("Please add the property 'Columns' or 'Rows'")
    view = result.locator("xpath=..")

    # Rows, then Values, picked from the "Add property" menu.
    selects = view.locator(".tabulon-select .ts-control")
    choose(page, selects.last, "Rows")
    page.keyboard.press("Escape")
    # The Rows row shows above the menu before the user picks in it.
    expect(selects).to_have_count(2)
    rows_select = selects.first
    choose(page, rows_select, "region")
    # the view is drawn again with the new code (its Rows select takes the focus): then Escape
    expect(view).to_contain_text("index=['region']")
    page.keyboard.press("Escape")
    choose(page, selects.last, "Values")
    page.keyboard.press("Escape")
    expect(selects).to_have_count(3)
    values_select = selects.nth(1)
    choose(page, values_select, "revenue")
    page.keyboard.press("Escape")

    table = result.locator("table")
    expect(table).to_contain_text("revenue")
    expect(table).to_contain_text("20.0")
    # A region named with markup shows as text.
    expect(table).to_contain_text("<b>west</b>")
    assert table.locator("b").count() == 0

    # The code above the table, hidden and shown again.
    code = "pd.pivot_table(sales, index=['region'], values=['revenue']).style"
    expect(view).to_contain_text(code)
    view.get_by_role("button", name="Hide code").click()
    expect(view).not_to_contain_text(code)
    view.get_by_role("button", name="Show code").click()
    expect(view).to_contain_text(code)

    # Removing the Rows row brings the hint back.
    view.locator(".tabulon-icon-button").first.click()
    expect(result).to_contain_text("Please add the property 'Columns' or 'Rows'")
    # The user's namespace is untouched.
    assert nb.eval("sorted(k for k in globals() if k == 'pd' or not k.startswith('_'))").count("sales") == 1
