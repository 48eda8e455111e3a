"""Grouping and joining through the main interface in a real JupyterLab: sales are
grouped by a column with a missing key into new columns on every row, and the
result is joined with another DataFrame of the notebook; both new DataFrames
appear in the kernel and both steps in the history."""

import re

import pytest
from playwright.sync_api import expect

from tests.browser.test_row_filter import open_select

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
sales = pd.DataFrame({
    "region": ["north", "south", None, "north"],
    "amount": [1.5, 2.0, 3.0, 4.5],
})
regions = pd.DataFrame({"manager": ["Ann", "Bob"], "region": ["north", "south"]})
"""

GROUPED = ("sales.merge(sales.groupby(['region']).agg(amount_sum=('amount', 'sum')).reset_index(),"
           " on=['region'], how='left')")
JOINED = "pd.merge(sales_by_region, regions, how='left', on=['region'])"


def open_screen(ui, search, label):
    ui.locator(".tabulon-wrangler-search input").fill(search)
    ui.locator(".tabulon-wrangler-transformations button", has_text=label).first.click()
    return ui.locator(".tabulon-side-window.tabulon-active-side-window")


def pick(nb, select, text):
    """Opens the select, searches `text` and chooses that option in the select's own
    list (lists of other selects may still be open); waits until the kernel has
    taken the choice."""
    page = nb.page
    field = select.locator("input")
    control = page.locator(".ts-control").filter(has=page.locator("#" + field.get_attribute("id")))
    listbox = open_select(page, control)
    page.keyboard.type(text)
    listbox.locator(".option").get_by_text(text, exact=True).click()
    nb.eval("1")
    page.keyboard.press("Escape")
    page.evaluate("() => document.activeElement && document.activeElement.blur()")
    expect(control).to_contain_text(text)


def test_group_into_new_columns_then_join(nb):
    page = nb.page
    nb.run(SETUP)
    ui = nb.render("sales", ".tabulon-wrangler", timeout=90_000)

    side = open_screen(ui, "group", "Aggregate/Group by")
    side.get_by_role("button", name="add calculation").wait_for()
    # Selects: group columns, functions, columns (with the placeholder of the group
    # columns), result style.
    selects = side.locator(".tabulon-select .ts-control")
    placeholder = lambda text: selects.filter(has=page.locator(f"input[placeholder='{text}']"))  # noqa: E731
    pick(nb, selects.first, "region")
    pick(nb, placeholder("Choose column(s)").last, "amount")
    pick(nb, selects.filter(has_text="New Table"), "New Columns")
    # The functions select grows with its chosen labels (none cut) within the window.
    field_id = placeholder("Value(s)").locator("input").get_attribute("id")
    functions = page.locator(".ts-control").filter(has=page.locator("#" + field_id))
    pick(nb, functions, "Mean/Average")
    chip = functions.locator(".tabulon-select-item", has_text="Mean/Average")
    assert chip.evaluate("e => e.scrollWidth <= e.clientWidth && e.firstChild.textContent === 'Mean/Average'")
    assert chip.evaluate("e => getComputedStyle(e).overflowX") == "hidden"  # no scrollbars in chips
    box, edge = functions.bounding_box(), side.bounding_box()
    assert box["x"] + box["width"] <= edge["x"] + edge["width"]
    chip.locator(".remove").click()
    nb.wait_for("[o.aggregation_dropdown.value for o in __import__('gc').get_objects()"
                " if type(o).__name__ == 'CalculationSelector']", [[]])
    pick(nb, functions, "Sum")
    # Enter in the name executes (the list of the functions select, opened again by
    # the kernel's answer, may still cover the Execute button).
    name = side.locator("input.tabulon-text-input").last
    name.fill("sales_by_region")
    name.press("Enter")

    nb.wait_for("'sales_by_region' in globals()", True, timeout=30)
    # Every row keeps its place, the one without a region with a missing sum.
    assert nb.eval(f"sales_by_region.equals({GROUPED})") is True
    assert nb.eval("sales_by_region['amount_sum'].isna().tolist()") == [False, False, True, False]
    expect(ui.locator(".tabulon-wrangler-name")).to_contain_text("sales_by_region")

    side = open_screen(ui, "join", "Join dataframes")
    side.get_by_role("button", name="add keys").wait_for()
    # Selects: join kind, current dataframe, other dataframe (the first of the
    # namespace), left key, right key, columns.
    selects = side.locator(".tabulon-select .ts-control")
    pick(nb, selects.filter(has_text="Inner Join"), "Left Join")
    pick(nb, selects.filter(has_text="sales"), "regions")
    # The key rows are drawn anew for the other dataframe and keep their choices:
    # region, the first column of both.
    assert nb.eval("[o.get_keys(s) for o in __import__('gc').get_objects()"
                   " if type(o).__name__ == 'KeyPairSection' for s in ('left', 'right')]") == [["region"], ["region"]]
    name = side.locator("input.tabulon-text-input").last
    name.fill("joined")
    side.get_by_role("button", name="Execute").click()

    nb.wait_for("'joined' in globals()", True, timeout=30)
    assert nb.eval(f"joined.equals({JOINED})") is True
    assert nb.eval("joined['manager'].tolist()[:2]") == ["Ann", "Bob"]
    assert nb.eval("sales.shape[0]") == 4
    history = ui.locator(".tabulon-wrangler-history")
    history.get_by_text("Add new column(s)").wait_for()
    expect(history).to_contain_text("Left Join")
    expect(history).to_contain_text("with regions where region=region")


KEYS = ["alpha", "beta", "gamma", "delta", "omega", "sigma"]

BUSY_KERNEL = """
import sys, threading
busy_stop = threading.Event()
def _busy():
    # Pure Python work that holds the interpreter lock in long slices: the kernel's
    # answers to the page arrive late, as while a long computation runs.
    while not busy_stop.is_set():
        sum(i * i for i in range(20_000))
sys.setswitchinterval(0.1)
threading.Thread(target=_busy, daemon=True).start()
"""


def test_quick_group_column_picks_on_a_busy_kernel_are_all_kept(nb):
    """Every pick of a quick run reaches the executed code, although the kernel's
    echo of an older choice arrives after a newer pick."""
    page = nb.page
    nb.run(SETUP + "keyed = pd.DataFrame({k: [1, 1, 2] for k in " + repr(KEYS) + "} | {'amount': [1.0, 2.0, 3.0]})")
    ui = nb.render("keyed", ".tabulon-wrangler", timeout=90_000)
    side = open_screen(ui, "group", "Aggregate/Group by")
    side.get_by_role("button", name="add calculation").wait_for()
    selects = side.locator(".tabulon-select .ts-control")
    placeholder = lambda text: selects.filter(has=page.locator(f"input[placeholder='{text}']"))  # noqa: E731
    pick(nb, placeholder("Choose column(s)").last, "amount")
    pick(nb, placeholder("Value(s)"), "Sum")

    screens = ("[o for o in __import__('gc').get_objects()"
               " if type(o).__name__ == 'GroupbyWithMultiselect' and 'sigma' in o.get_df()]")
    groups = selects.first
    nb.execute(BUSY_KERNEL)
    try:
        # Two runs: the kernel's lag differs from run to run.
        for run in range(2):
            listbox = open_select(page, groups)
            for key in KEYS:
                page.keyboard.type(key)
                listbox.locator(".option").get_by_text(key, exact=True).click()
                page.wait_for_timeout(150)  # the next pick while older echoes arrive
            expect(groups.locator(".tabulon-select-item")).to_have_text(
                [re.compile(f"^{key}") for key in KEYS], timeout=20_000)
            nb.wait_for(f"[o.groupby_columns.value for o in {screens}]", [KEYS], timeout=30)
            if run == 0:
                nb.execute(f"{screens}[0].groupby_columns.value = []")
                expect(groups.locator(".tabulon-select-item")).to_have_count(0, timeout=20_000)
    finally:
        nb.execute("busy_stop.set(); sys.setswitchinterval(0.005)")
    page.keyboard.press("Escape")
    name = side.locator("input.tabulon-text-input").last
    name.fill("keyed_sums")
    name.press("Enter")
    nb.wait_for("'keyed_sums' in globals()", True, timeout=30)
    assert nb.eval("keyed_sums.columns.tolist()") == KEYS + ["amount_sum"]
