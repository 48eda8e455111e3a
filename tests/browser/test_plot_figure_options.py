"""Figure options in a real JupyterLab: in the main interface's plot creator, an axis
title, a log scale and a rectangle are added to a scatter figure and drawn by plotly."""

import re

import pytest
from playwright.sync_api import expect

from tests.browser.test_plot_creator import CREATOR, figure_drawn
from tests.browser.test_plot_options import add_property, code_becomes, scatter_of_region

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True

sales = pd.DataFrame({"region": ["north", "south", "east"], "units": [3, 70, 900]})
"""


def test_axis_title_log_scale_and_rectangle_are_drawn(nb):
    panel, plot = scatter_of_region(nb, SETUP)
    add_property(nb, panel, "yAxis", "units")
    code_becomes(nb, "fig = px.scatter(sales, x='region', y='units')")
    figure_drawn(plot, "path.point")

    # The title option starts with its default title; a typed title is drawn on Enter.
    add_property(nb, panel, "xAxis: title")
    field = panel.locator("input.tabulon-text-input").last
    expect(field).to_have_value("xAxis title")
    field.fill("Regions it's")
    nb.wait_for(CREATOR + ".configs[-1].input.value", "Regions it's")
    field.press("Enter")
    expect(panel.locator(".js-plotly-plot .xtitle")).to_have_text("Regions it's", timeout=30_000)

    # The log scale draws plotly's own log ticks (..., 10, 2, 5, 100, ...), no exponent notation.
    add_property(nb, panel, "yAxis: log scale")
    ticks = panel.locator(".js-plotly-plot .ytick text")
    expect(ticks.filter(has_text=re.compile(r"^100$"))).to_have_count(1, timeout=30_000)
    assert not any("e+" in tick for tick in ticks.all_text_contents())
    expect(panel.locator(".js-plotly-plot .xtitle")).to_have_text("Regions it's")

    # The rectangle lies below the points.
    add_property(nb, panel, "Shape: draw rectangle")
    nb.wait_for(f"'fig.add_shape(' in {CREATOR}.result_renderer.final_code", True, timeout=30)
    expect(panel.locator(".js-plotly-plot .shapelayer path")).to_have_count(1, timeout=30_000)
    figure_drawn(plot, "path.point")
    code = nb.eval(CREATOR + ".result_renderer.final_code")
    assert "fig.update_xaxes(title_text=\"Regions it's\")" in code
    assert "fig.update_yaxes(type='log')" in code
    assert "fig.add_shape(type='rect'" in code
    expect(panel).not_to_contain_text("Full stack trace:")
