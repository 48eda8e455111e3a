"""Smoke test in Notebook 7: the same extension draws tabulon's widgets there."""

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.browser


def test_widgets_work_in_notebook7(notebook7_page):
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
