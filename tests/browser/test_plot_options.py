"""The plot builder's options in a real JupyterLab, tried as a new user would: a
scatter figure gets its x and y columns, a colour column and a discrete colour theme,
and the figure changes after each step."""

import re

import pytest
from playwright.sync_api import expect

from tests.browser.test_plot_creator import CREATOR, figure_drawn, no_open_dropdown
from tests.browser.test_plot_creator import add_property as add_option
from tests.browser.test_row_filter import choose

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True

sales = pd.DataFrame({"region": ["north", "south", "east", "north"], "units": [3, 7, 5, 4], "price": [1.0, 2.5, 2.0, 1.5]})
"""


POINTS = "path.point"


def add_property(nb, panel, name, *choices):
    """Adds the option `name` through "Add property" and makes the choices in its selects
    (from its first select on; None skips one), each a text shown among the options."""
    selects = panel.locator(".tabulon-select .ts-control")
    count = selects.count()
    add_option(nb, panel, name)
    for offset, text in enumerate(choices):
        if text is None:
            continue
        expect(selects.nth(count - 1 + offset)).to_be_visible()
        choose(nb.page, selects.nth(count - 1 + offset), text)
        no_open_dropdown(nb.page, panel)


def code_becomes(nb, line):
    nb.wait_for(CREATOR + ".result_renderer.final_code.splitlines()[-1]", line, timeout=30)


def scatter_of_region(nb, setup):
    """Runs `setup`, opens the plot creator of `sales` in the main interface and draws
    the scatter figure of its regions; returns the panel and the figure."""
    nb.run(setup)
    ui = nb.render("sales", ".tabulon-wrangler", timeout=90_000)
    ui.get_by_role("button", name="Plot creator").click()
    panel = nb.page.locator(".tabulon-plot-creator")
    panel.get_by_text("Add property", exact=True).wait_for()
    plot = panel.locator(".js-plotly-plot")

    add_property(nb, panel, "xAxis", "region")
    code_becomes(nb, "fig = px.scatter(sales, x='region')")
    plot.wait_for(timeout=60_000)
    figure_drawn(plot, POINTS)
    return panel, plot


def test_scatter_with_colour_and_a_discrete_theme(nb):
    panel, plot = scatter_of_region(nb, SETUP)

    add_property(nb, panel, "yAxis", "units")
    code_becomes(nb, "fig = px.scatter(sales, x='region', y='units')")
    figure_drawn(plot, POINTS)
    expect(plot.locator(".ytitle")).to_have_text("units", timeout=30_000)

    add_property(nb, panel, "Color", "region")
    code_becomes(nb, "fig = px.scatter(sales, x='region', y='units', color='region')")
    figure_drawn(plot, POINTS)
    expect(plot.locator(".legend .traces")).to_have_count(3, timeout=30_000)

    # The theme select holds the first theme at once; the user picks another.
    add_property(nb, panel, "Color: *discrete* theme", None, "px.colors.qualitative.Dark24")
    code_becomes(nb, "fig = px.scatter(sales, x='region', y='units', color='region', "
                     "color_discrete_sequence=px.colors.qualitative.Dark24)")
    figure_drawn(plot, POINTS)
    first_colour = "rgb(46, 145, 229)"  # Dark24's first colour, #2E91E5
    expect(plot.locator(POINTS).first).to_have_attribute("style", re.compile(re.escape(first_colour)), timeout=30_000)
    assert nb.eval(f"type({CREATOR}.result_renderer.result_outlet.children[0]).__name__") == "FigureWidget"
