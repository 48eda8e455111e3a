"""Filtering rows through the main interface in a real JupyterLab: the filter is
opened from the list of transformations, its condition is chosen and typed as a
user does, and the new DataFrame appears in the kernel and in the data view."""

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
orders = pd.DataFrame({
    "city": ["Berlin", "Bonn", None, "Paris"],
    "units": pd.array([3, 1, None, 5], dtype="Int64"),
})
"""


def open_select(page, control):
    """Opens a select (its `.ts-control`) with one click and returns its own list, once
    it shows and the select's input has the focus. In a multiple select the click goes
    to the search field, not onto a chosen value (a click on a value marks it)."""
    # Another select's list may still be open over this one: leaving it closes it.
    page.evaluate("() => document.activeElement && document.activeElement.blur()")
    field = control.locator("input").first
    listbox = page.locator("#" + field.get_attribute("aria-controls"))
    multiple = control.evaluate("e => e.closest('.ts-wrapper').classList.contains('multi')")
    (field if multiple else control).click()
    expect(listbox).to_be_visible(timeout=5000)
    expect(field).to_be_focused(timeout=2000)
    return listbox


def choose(page, control, text, search=True):
    """Opens a select, types to search (when asked) and picks the option showing `text`
    in that select's own list."""
    listbox = open_select(page, control)
    if search:
        page.keyboard.type(text)
    listbox.locator(".option").get_by_text(text, exact=True).click()


def test_filter_rows_through_the_main_interface(nb):
    page = nb.page
    nb.run(SETUP)
    ui = nb.render("orders", ".tabulon-wrangler", timeout=90_000)

    ui.locator(".tabulon-wrangler-search input").fill("filter")
    entry = ui.locator(".tabulon-wrangler-transformations button", has_text="Filter rows")
    entry.first.click()
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    side.get_by_role("button", name="add condition").wait_for()
    assert "where" in side.inner_text()

    # Selects in the screen, top to bottom: keep/drop, column, condition.
    selects = side.locator(".tabulon-select .ts-control")
    choose(page, selects.nth(1), "units")
    page.keyboard.press("Escape")
    nb.wait_for(
        "[r.column for r in [o for o in __import__('gc').get_objects()"
        " if type(o).__name__ == 'ConditionRow']]", ["units"])
    # The condition select of the new column is drawn anew (and takes the focus): the
    # numeric conditions replace the text ones before the user picks one.
    expect(selects.nth(2)).to_contain_text("<", timeout=30_000)
    expect(selects.nth(2)).not_to_contain_text("has value(s)")
    formula = side.locator("textarea.tabulon-suggest-text-input")
    # A new condition brings a new value input: text typed into the one it replaces is
    # gone with it, so the test types once the old one has left the page.
    before = formula.element_handle() if formula.count() else None
    choose(page, selects.nth(2), ">=", search=False)
    page.keyboard.press("Escape")
    if before is not None:
        page.wait_for_function("e => !e.isConnected", arg=before)
    formula.wait_for()
    # The code preview follows what is typed (no refresh click).
    preview = side.locator("code")
    formula.fill("35")
    expect(preview).to_contain_text("['units'] >= 35]")
    formula.fill("3")
    expect(preview).to_contain_text("['units'] >= 3]")
    choose(page, selects.nth(0), "Drop rows")
    page.keyboard.press("Escape")

    name = side.locator("input.tabulon-text-input").last
    name.fill("few_units")
    side.get_by_role("button", name="Execute").click()

    # Dropping the rows with 3 or more units keeps the row whose count is missing.
    nb.wait_for("'few_units' in globals()", True, timeout=30)
    assert nb.eval("few_units.index.tolist()") == [1, 2]
    assert nb.eval("orders.index.tolist()") == [0, 1, 2, 3]
    expect(ui.locator(".tabulon-wrangler-name")).to_contain_text("few_units")
    ui.locator(".tabulon-wrangler-history").get_by_text("Drop rows").wait_for()
    assert "2 rows" in ui.inner_text()
    expect(ui).to_contain_text("Filter: removed 2 rows (50%)")


def test_the_first_click_after_picking_values_executes(nb):
    """Leaving the values select (on mouse-down) moves nothing: the click on the
    button under the pointer lands."""
    page = nb.page
    nb.run(SETUP + "cities = orders.copy()")
    ui = nb.render("cities", ".tabulon-wrangler", timeout=90_000)
    ui.locator(".tabulon-wrangler-search input").fill("filter")
    ui.locator(".tabulon-wrangler-transformations button", has_text="Filter rows").first.click()
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    side.get_by_role("button", name="add condition").wait_for()
    side.locator("input.tabulon-text-input").last.fill("some_cities")

    # The text column's default condition: "has value(s)", a select of its values.
    values = side.locator(".tabulon-select .ts-wrapper.multi .ts-control").last
    values.wait_for()
    choose(page, values, "Berlin")
    choose(page, values, "Paris")
    # The values field grows with its values and stays inside the side window.
    edge = side.bounding_box()
    field = values.bounding_box()
    assert field["x"] + field["width"] <= edge["x"] + edge["width"]
    execute = side.get_by_role("button", name="Execute")
    before = execute.bounding_box()
    x, y = before["x"] + before["width"] / 2, before["y"] + before["height"] / 2
    page.mouse.move(x, y)
    page.mouse.down()
    assert execute.bounding_box()["y"] == before["y"]  # no layout shift on blur
    page.mouse.up()
    nb.wait_for("'some_cities' in globals()", True, timeout=30)
    assert nb.eval("some_cities['city'].tolist()") == ["Berlin", "Paris"]
