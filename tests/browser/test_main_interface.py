"""The first road end to end: a displayed DataFrame, its interface, a transformation
opened from the list and executed, and the result in the kernel."""

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
sales = pd.DataFrame({"a": [3, 1, 2], "<i>label</i>": ["x", "<b>y</b>", "z"]})
"""

# The data-frame manager of the interface, the one with a step in its history.
MANAGER = (
    "[o for o in __import__('gc').get_objects()"
    " if type(o).__name__ == 'DfManager' and o.get_transformations()][-1]"
)


def test_display_open_execute_and_reproduce(nb):
    nb.run(SETUP)
    ui = nb.render("sales", ".tabulon-wrangler", timeout=90_000)

    # the data view: name, shape and rows, labels and values shown as text
    assert "sales" in ui.locator(".tabulon-wrangler-name").inner_text()
    assert "3 rows" in ui.inner_text()
    table = ui.locator(".tabulon-wrangler-table")
    assert "<i>label</i>" in table.inner_text() and "<b>y</b>" in table.inner_text()
    assert table.locator("i, b").count() == 0

    # the searchable list of transformations
    ui.locator(".tabulon-wrangler-search input").fill("convert column")
    entries = ui.locator(".tabulon-wrangler-transformations button")
    expect(entries).to_have_text(["Convert column to string"])
    entries.first.click()

    # the transformation opens in the side window with its code preview
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    side.wait_for()
    assert "Code preview" in side.inner_text()
    name = side.locator("input.tabulon-text-input").first
    name.fill("sales_str")
    side.get_by_role("button", name="Execute").click()

    # the new DataFrame is a variable of the kernel
    nb.wait_for("'sales_str' in globals()", True, timeout=30)
    assert nb.eval("sales_str['a'].tolist()") == ["3", "1", "2"]
    assert nb.eval("sales['a'].tolist()") == [3, 1, 2]

    # the history lists the step, the view shows the new DataFrame, the side window closed
    history = ui.locator(".tabulon-wrangler-history")
    history.get_by_text("Convert").wait_for()
    assert "sales_str" in ui.locator(".tabulon-wrangler-name").inner_text()
    side.wait_for(state="detached")

    # the code of all steps reproduces the result in a fresh namespace
    code = nb.eval(f"{MANAGER}.get_transformations_code()")
    assert "sales_str" in code
    assert nb.eval(
        "(lambda ns: (exec(" + repr(SETUP) + ", ns), exec(" + repr(code) + ", ns),"
        " ns['sales_str'].equals(sales_str))[-1])({})"
    )


def test_paging_and_the_column_menu(nb):
    nb.run(
        "import pandas as pd\n"
        "wide = pd.DataFrame({'<img src=x onerror=alert(1)>': range(100), 'n': range(100)})"
    )
    ui = nb.render("wide", ".tabulon-wrangler", timeout=90_000)
    label = ui.locator(".tabulon-wrangler-preview-outlet").locator("..").get_by_text("Rows 1")
    assert "of 100" in label.inner_text()
    ui.get_by_role("button", name="Next rows").click()
    ui.get_by_text("Rows 21\u201340 of 100").wait_for()
    page = ui.locator(".tabulon-wrangler-table").inner_html()
    assert ">39<" in page and ">19<" not in page
    assert ui.locator(".tabulon-wrangler-table img").count() == 0

    ui.locator(".widget-dropdown select").select_option(label="<img src=x onerror=alert(1)>")
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    side.wait_for()
    assert "Column menu" in side.inner_text()
    assert "<img src=x onerror=alert(1)>" in side.inner_text()
    assert side.locator("img").count() == 0
    side.get_by_role("button", name="Filter rows").click()
    # the row filter opens on top of the menu, on that column
    side.get_by_text("Code preview").wait_for()
    assert side.get_by_role("button", name="add condition").count() == 1


def test_long_code_and_suggestions_stay_inside_the_side_window(nb):
    long_name = "revenue_" + "x" * 150
    nb.run(SETUP + f"longish = pd.DataFrame({{'n': [1, 2, 3], {long_name!r}: [3, 2, 1]}})")
    ui = nb.render("longish", ".tabulon-wrangler", timeout=90_000)
    ui.locator(".tabulon-wrangler-search input").fill("filter")
    ui.locator(".tabulon-wrangler-transformations button", has_text="Filter rows").first.click()
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    side.get_by_role("button", name="add condition").wait_for()
    right = side.bounding_box()["x"] + side.bounding_box()["width"]

    # The number condition's formula proposes the long column name.
    formula = side.locator("textarea.tabulon-suggest-text-input").first
    formula.click()
    formula.press_sequentially("rev")
    item = nb.page.locator(".tabulon-suggest-text-list:visible .tabulon-suggest-text-item").first
    item.wait_for()
    listed = nb.page.locator(".tabulon-suggest-text-list:visible").bounding_box()
    assert listed["x"] + listed["width"] <= right + 1
    formula.press("Enter")
    nb.page.keyboard.press("Escape")

    expect(formula).to_have_value(long_name)
    refresh = side.get_by_text("Code preview:").locator("xpath=ancestor::div[contains(@class, 'widget-hbox')][1]")
    code = side.locator("code", has_text=long_name).first
    # The page sends the picked name after the messages it still waits for: the preview
    # is asked for once the kernel holds it.
    held = ("any(getattr(o, 'value', None) == " + repr(long_name)
            + " for o in __import__('gc').get_objects() if type(o).__name__ == 'TbnSuggestTextTextV1')")
    nb.wait_for(held, True)
    refresh.locator("button").first.click()
    code.wait_for()
    box = code.bounding_box()
    assert box["x"] + box["width"] <= right + 1
