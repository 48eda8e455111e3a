"""The column picker and the mapping input in a real JupyterLab: the user's picks,
typing and clicks reach the kernel, and the rows come and go."""
import os

import pytest
from playwright.sync_api import expect

from .conftest import ARTIFACTS

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon.helper.screen_viewables as sv
from tabulon.df_manager import DfManager
from tabulon.transformations.column_picker import ColumnPicker
from tabulon.widget_combinations import MappingInput
from tabulon.widgets import Text

class Screen(sv.Transformation):
    def render(self):
        pass

df = pd.DataFrame({"price": [1.0], "pieces": [2], "name": ["x"]})
screen = Screen(df_manager=DfManager(df, {"df": df}, df_name="df"))
"""


@pytest.fixture(scope="module", autouse=True)
def setup(lab_notebook):
    lab_notebook.run(SETUP)


def test_column_picker_special_selection_in_the_page(nb):
    page = nb.page
    out = nb.run("picker = ColumnPicker(transformation=screen)\npicker")
    control = out.locator(".tabulon-select .ts-control")
    control.wait_for()
    control.click()
    page.keyboard.type("piece")
    page.locator(".tabulon-select-dropdown:visible .option", has_text="pieces").click()
    nb.wait_for("picker.value", ["pieces"])
    page.keyboard.type("start with")
    page.locator(".tabulon-select-dropdown:visible .option", has_text="[Columns that start with]").click()
    nb.wait_for("picker.has_special_selector()", True)
    special = out.locator(".tabulon-column-picker-special")
    expect(special).to_have_count(1)
    text = out.locator(".tabulon-input input")
    text.wait_for()
    text.click()
    page.keyboard.type("p")
    nb.wait_for("picker.value", ["price", "pieces"])
    assert nb.eval("picker.get_columns_code()").endswith(".columns.str.startswith('p', na=False)]")


def test_mapping_input_rows_in_the_page(nb):
    out = nb.run("m = MappingInput(key_class=Text, value_class=Text)\nm")
    inputs = out.locator(".tabulon-input input")
    inputs.first.wait_for()
    expect(inputs).to_have_count(2)
    out.locator("button.tabulon-add-selector-button").click()
    expect(inputs).to_have_count(4)
    inputs.nth(2).fill("a")
    inputs.nth(3).fill("1")
    if os.environ.get("TBN_BROWSER_SCREENSHOTS"):
        ARTIFACTS.mkdir(exist_ok=True)
        out.screenshot(path=str(ARTIFACTS / "mapping_input_two_rows.png"))
    nb.wait_for("m.value", {"": "", "a": "1"})
    out.locator("button.tabulon-delete-selector-button").click()
    expect(inputs).to_have_count(2)
    nb.wait_for("m.value", {"": ""})
