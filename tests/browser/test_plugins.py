"""Plugins as a new user meets them: a plugin written in a cell and a shipped text
plugin run from the main interface, and the sample-data loader on the start screen."""

import pytest

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon as tbn
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
from tabulon.plugins import DF_OLD, TransformationPlugin

class DoublePrice(TransformationPlugin):
    name = "Double the price"
    description = "Adds the column price2"

    def get_code(self):
        return f"{DF_OLD}['price2'] = {DF_OLD}['price'] * 2"

shop = pd.DataFrame({"price": [1.5, 2.0], "Name": ["Apple Pie", "BANANA"]})
"""


def open_transformation(ui, search, label):
    ui.locator(".tabulon-wrangler-search input").fill(search)
    entry = ui.locator(".tabulon-wrangler-transformations button", has_text=label)
    entry.first.click()
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    side.wait_for()
    return side


def test_a_cell_plugin_and_a_text_plugin_run_from_the_main_interface(nb):
    nb.run(SETUP)
    ui = nb.render("shop", ".tabulon-wrangler", timeout=90_000)

    side = open_transformation(ui, "double", "Double the price")
    side.get_by_text("Double the price").first.wait_for()
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("'price2' in shop.columns", True, timeout=30)
    assert nb.eval("shop['price2'].tolist()") == [3.0, 4.0]
    side.wait_for(state="detached")

    side = open_transformation(ui, "lowercase", "Convert to lowercase")
    control = side.locator(".tabulon-select .ts-control").first
    control.click()
    nb.page.keyboard.type("Name")
    nb.page.locator(".tabulon-select-dropdown:visible .option", has_text="Name").first.click()
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("'Name_lower' in shop.columns", True, timeout=30)
    assert nb.eval("shop['Name_lower'].tolist()") == ["apple pie", "banana"]
    assert nb.eval("shop['Name'].tolist()") == ["Apple Pie", "BANANA"]
    ui.locator(".tabulon-wrangler-history").get_by_text("lowercase").wait_for()


def test_load_dummy_data_from_the_start_screen(nb):
    out = nb.run("import tabulon as tbn\ntbn")
    out.locator(".tabulon-button", has_text="Load dummy data").click()
    out.get_by_text("Load a dummy data set for testing tabulon").wait_for()
    out.get_by_role("button", name="Execute").click()
    nb.wait_for("len(df) if 'df' in globals() else None", 826, timeout=60)
    assert nb.eval("list(df.columns)[:3]") == ["PassengerId", "Survived", "Pclass"]
    out.locator(".tabulon-wrangler").first.wait_for(state="attached", timeout=60_000)
