"""Smoke test in Notebook 7: the same extension draws tabulon's widgets there."""

import pytest
from playwright.sync_api import expect

from tests.browser.test_page_looks import covered
from tests.browser.test_reshape import open_screen

pytestmark = pytest.mark.browser


def test_widgets_and_the_display_hook_work_in_notebook7(notebook7_page):
    nb = notebook7_page
    assert "/notebooks/" in nb.page.url
    nb.run(
        "import ipywidgets as ipw, tabulon.widgets as tw\n"
        "events = []\n"
        "text = tw.Text(description='Name')\n"
        "select = tw.Singleselect(options=[('Inner Join', 'inner'), ('Left Join', 'left')], placeholder='How')\n"
        "button = tw.Button(description='Execute', style='primary', on_click=lambda b: events.append(text.value))\n"
        "ipw.VBox([text, select, button])"
    )
    page = nb.page
    cell = page.locator(".jp-Cell").last
    field = cell.locator(".tabulon-input input")
    field.wait_for()
    assert "Error displaying widget" not in cell.inner_text()
    field.click()
    field.press_sequentially("orders")
    nb.wait_for("text.value", "orders")
    cell.locator(".tabulon-select .ts-control").click()
    page.keyboard.type("left")
    expect(page.locator(".tabulon-select-dropdown:visible .option")).to_have_count(1)
    page.keyboard.press("Enter")
    nb.wait_for("select.value", "left")
    cell.locator("button.tabulon-button", has_text="Execute").click()
    nb.wait_for("events", ["orders"])

    # The display hook's row: the static table at once, the switch to the interface and back.
    out = nb.run(
        "import pandas as pd, tabulon, tabulon.config\n"
        "tabulon.config.SHOW_TABULON_UI = False\n"
        "pd.DataFrame({'city': ['Lima', '<b>Accra</b>']})"
    )
    show_ui = out.locator(".tabulon-show-ui-button")
    show_ui.wait_for(state="visible", timeout=60_000)
    table = out.locator("table.dataframe")
    assert table.is_visible() and "<b>Accra</b>" in table.inner_text()
    show_ui.click()
    interface = out.locator(".tabulon-wrangler").first
    interface.wait_for(state="visible")
    # On a narrow page the export buttons stay beside an open side window.
    page.set_viewport_size({"width": 1280, "height": 1000})
    try:
        side = open_screen(interface, "filter", "Filter rows")
        side.get_by_text("Code preview").wait_for()
        for label in ("Export code", "Export to CSV"):
            button = interface.locator(".tabulon-wrangler-main").get_by_role("button", name=label, exact=True)
            assert not covered(button), f"the side window covers {label!r}"
        interface.locator(".tabulon-wrangler-main").get_by_role("button", name="Export code", exact=True).click()
        side.get_by_text("Export code").first.wait_for()
    finally:
        page.set_viewport_size({"width": 1400, "height": 1000})
    assert not table.is_visible()
    out.locator(".tabulon-button-secondary-outline").click()
    table.wait_for(state="visible")
    assert not interface.is_visible()
