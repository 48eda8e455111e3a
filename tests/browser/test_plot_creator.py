"""Building a figure in a real JupyterLab: the plot creator is opened from the main
interface, options declared in a cell from the option bases are added through
"Add property", and the plotly figure, its code and its errors show in the page."""

import pytest
from playwright.sync_api import expect

from tests.browser.test_row_filter import choose

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
from tabulon.views import plot_builder_options as pbo
from tabulon.views.plot_creator import register_option
_tbn_config.SHOW_TABULON_UI = True

class XAxis(pbo.SingleDataframeColumnKwarg):
    name = "X axis"
    description = "The column on the x axis"
    kwarg = "x"

class YAxis(pbo.SingleDataframeColumnKwarg):
    name = "Y axis"
    description = "The column on the y axis"
    kwarg = "y"

class Misspelt(pbo.TextfieldKwarg):
    name = "Misspelt keyword"
    description = "A keyword that plotly does not know"
    kwarg = "colour_sequence"
    placeholder = "any value"

for option in (XAxis, YAxis, Misspelt):
    register_option(option)

sales = pd.DataFrame({"region": ["north", "south", "east"], "units": [3, 7, 5]})
"""

CREATOR = "[o for o in __import__('gc').get_objects() if type(o).__name__ == 'PlotCreator'][0]"


def no_open_dropdown(page, panel):
    """Closes the dropdown that a select keeps open (a new option's select takes the
    focus and opens), so that typing reaches the intended select."""
    dropdowns = page.locator(".tabulon-select-dropdown:visible")
    for _ in range(5):
        if dropdowns.count() == 0:
            return
        page.keyboard.press("Escape")
        page.wait_for_timeout(200)
    panel.get_by_text("Figure type", exact=True).click()
    expect(dropdowns).to_have_count(0)


def add_property(nb, panel, name, column=None):
    page = nb.page
    # Selects of the panel, top to bottom: figure type, the options, "Add property".
    selects = panel.locator(".tabulon-select .ts-control")
    count = selects.count()
    no_open_dropdown(page, panel)
    choose(page, selects.last, name)
    no_open_dropdown(page, panel)
    nb.wait_for(f"[c.name for c in {CREATOR}.configs][-1]", name)
    if column is not None:
        expect(selects).to_have_count(count + 1)
        # The new option's select takes the focus when it is first drawn.
        choose(page, selects.nth(count - 1), column)
        no_open_dropdown(page, panel)
        nb.wait_for(f"{CREATOR}.configs[-1].singleselect.value", column)


def figure_drawn(plot, marks="g.point"):
    """Waits for the figure's bars (or other `marks`) at its first drawing: a figure that
    comes up empty is a fault, not something to ask the kernel for again."""
    expect(plot.locator(marks).first).to_be_attached(timeout=30_000)


def test_build_a_figure_from_the_main_interface(nb):
    page = nb.page
    nb.run(SETUP)
    ui = nb.render("sales", ".tabulon-wrangler", timeout=90_000)
    ui.get_by_role("button", name="Plot creator").click()
    panel = page.locator(".tabulon-plot-creator")
    panel.get_by_text("Add property", exact=True).wait_for()
    expect(panel).to_contain_text("Choose the figure's properties")

    # The first figure draws the whole frame; then the figure type and two options.
    choose(page, panel.locator(".tabulon-select .ts-control").first, "Bar")
    no_open_dropdown(page, panel)
    nb.wait_for(CREATOR + "._figure_function", "bar")
    add_property(nb, panel, "X axis", "region")
    add_property(nb, panel, "Y axis", "units")
    nb.wait_for(CREATOR + ".result_renderer.final_code.splitlines()[-1]",
                "fig = px.bar(sales, x='region', y='units')", timeout=30)
    plot = panel.locator(".js-plotly-plot")
    plot.wait_for(timeout=60_000)
    figure_drawn(plot)
    assert nb.eval(f"type({CREATOR}.result_renderer.result_outlet.children[0]).__name__") == "FigureWidget"
    first_widget = nb.eval(f"{CREATOR}.result_renderer.result_outlet.children[0].model_id")
    # After a search, a pick and a click elsewhere no list opens by itself (over
    # "Show code" and the figure) while the figure and its options are drawn again.
    x_axis = panel.locator(".tabulon-select .ts-control").nth(1)
    choose(page, x_axis, "units")
    panel.get_by_text("Figure type", exact=True).click()
    opened = page.evaluate(
        """async () => {
            for (let i = 0; i < 60; i++) {
                const open = Array.from(document.querySelectorAll('.tabulon-select-dropdown'))
                    .some(e => e.offsetParent !== null && getComputedStyle(e).display !== 'none');
                if (open) { return true; }
                await new Promise(r => setTimeout(r, 50));
            }
            return false;
        }""")
    assert not opened
    nb.wait_for(CREATOR + ".result_renderer.final_code.splitlines()[-1]",
                "fig = px.bar(sales, x='units', y='units')", timeout=30)
    # The figure widget stays, and the page draws the new figure from it.
    page.wait_for_function(
        """() => [...document.querySelectorAll('.tabulon-plot-creator .js-plotly-plot')].some(gd =>
            gd._fullData && gd._fullData[0] && Array.from(gd._fullData[0].x).join() === '3,7,5'
            && gd.querySelector('g.point'))""",
        timeout=30_000,
    )
    assert nb.eval(f"{CREATOR}.result_renderer.result_outlet.children[0].model_id") == first_widget
    expect(plot).to_have_count(1)
    choose(page, x_axis, "region")
    no_open_dropdown(page, panel)
    nb.wait_for(CREATOR + ".result_renderer.final_code.splitlines()[-1]",
                "fig = px.bar(sales, x='region', y='units')", timeout=30)

    # An option whose code fails shows the error view with the code in the figure's place.
    add_property(nb, panel, "Misspelt keyword")
    field = panel.locator("input.tabulon-text-input").last
    field.fill("1")
    # Enter goes to the kernel at once; the typed text may still wait for the kernel.
    nb.wait_for(CREATOR + ".configs[-1].textfield.value", "1")
    field.press("Enter")
    expect(panel).to_contain_text("Code that produced the error:", timeout=30_000)
    expect(panel).to_contain_text("colour_sequence=1")
    expect(panel).to_contain_text("Full stack trace:")

    # Show code shows the code that runs; Copy code copies it.
    panel.get_by_role("button", name="Show code").click()
    code = nb.eval(CREATOR + ".result_renderer.final_code")
    expect(panel.locator("pre code, pre").filter(has_text="colour_sequence=1").first).to_be_visible()
    panel.get_by_role("button", name="Hide code").wait_for()
    panel.locator("button.tabulon-clipboard-button").click()
    page.wait_for_function("() => navigator.clipboard.readText().then(t => t.length > 0)")
    assert page.evaluate("() => navigator.clipboard.readText()") == code

    # After the DataFrame changed, "Refresh UI" brings the options up to date.
    nb.execute(
        "import types\n"
        "_step = types.SimpleNamespace(result={'result_df': sales.rename(columns={'units': 'sold'}),"
        " 'description': 'Rename', 'code': 'DF_NEW = DF_OLD.rename(columns={\"units\": \"sold\"})',"
        " 'type': 'Rename', 'old_df_name': 'sales', 'new_df_name': 'sales_renamed',"
        " 'preview_columns_selection': None})\n"
        f"{CREATOR}.df_manager.update_transformation(_step)"
    )
    expect(panel).to_contain_text("The DataFrame did change", timeout=30_000)
    panel.get_by_role("button", name="Refresh UI").click()
    expect(panel).not_to_contain_text("The DataFrame did change", timeout=30_000)
    assert nb.eval(f"[c.singleselect.options for c in {CREATOR}.configs if hasattr(c, 'singleselect')]") == [
        ["region", "sold"], ["region", "sold"]]

    # A tuple label is one option of the select, shown by its text; plotly express cannot
    # name it, which the result area says, and the next choice draws again.
    nb.execute(
        "_step2 = types.SimpleNamespace(result=dict(_step.result, result_df=_step.result['result_df']"
        ".assign(**{'_': 1}).rename(columns={'_': ('p', 'q')}), old_df_name='sales_renamed',"
        " new_df_name='sales_pq'))\n"
        f"{CREATOR}.df_manager.update_transformation(_step2)"
    )
    panel.get_by_role("button", name="Refresh UI").click()
    expect(panel).not_to_contain_text("The DataFrame did change", timeout=30_000)
    selects = panel.locator(".tabulon-select .ts-control")
    no_open_dropdown(page, panel)
    choose(page, selects.nth(1), "('p', 'q')", search=False)
    no_open_dropdown(page, panel)
    nb.wait_for(f"{CREATOR}.configs[1].singleselect.value", ["p", "q"])
    expect(panel).to_contain_text("plotly express reads a tuple as values", timeout=30_000)
    choose(page, selects.nth(1), "region", search=False)
    no_open_dropdown(page, panel)
    nb.wait_for(CREATOR + ".result_renderer.final_code.splitlines()[-1]",
                "fig = px.bar(sales_pq, x='region', colour_sequence=1)", timeout=30)
    expect(panel).not_to_contain_text("plotly express reads a tuple as values", timeout=30_000)
