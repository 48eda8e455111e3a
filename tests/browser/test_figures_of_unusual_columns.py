"""Figures of columns that plotly does not read as they stand, in a real JupyterLab: an
Interval column made by "Bin column" through the main interface, beside a Decimal
column and a nullable boolean with a missing value. The plot creator's figure of the
bin column and the column summary's "Bivariate plots" tab draw their traces in the
page, at the first drawing, and the page raises no error and rejects no promise."""

import pytest
from playwright.sync_api import expect

from tests.browser.test_derive import open_from_column_menu
from tests.browser.test_plot_creator import CREATOR, add_property, no_open_dropdown
from tests.browser.test_row_filter import choose

pytestmark = pytest.mark.browser

SETUP = """
from decimal import Decimal
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
shop = pd.DataFrame({
    "n": [1.0, 5.0, 9.0],
    "d": [Decimal("1.5"), Decimal("2.25"), Decimal("0.5")],
    "b": pd.array([True, None, False], dtype="boolean"),
})
"""

# Every promise the page rejects without a handler, and every error it raises.
WATCH_PAGE = """() => {
    window.__tbnRejections = [];
    window.addEventListener('unhandledrejection', e => {
        const r = e.reason;
        window.__tbnRejections.push(String((r && (r.stack || r.message)) || r));
    });
}"""

# What a drawn plotly figure shows of its traces: bars, points, lines, boxes or tiles.
TRACES = "svg.main-svg g.trace, svg.main-svg g.hm"


def assert_figure_or_no_error(area):
    """Waits for a figure in `area`, or for the error shown in its place, which fails."""
    shown = (area.locator(".js-plotly-plot:visible")
             .or_(area.get_by_text("Code that produced the error:"))
             .or_(area.get_by_text("Traceback")))
    expect(shown.first).to_be_attached(timeout=60_000)
    text = area.inner_text()
    assert "Code that produced the error:" not in text and "Traceback" not in text, text[:2000]


def assert_traces_drawn(plot):
    """The figure's SVG holds traces within a wait, at its first drawing: nothing asks
    the kernel for the figure again."""
    expect(plot.locator("svg.main-svg").first).to_be_attached(timeout=60_000)
    expect(plot.locator(TRACES).first).to_be_attached(timeout=30_000)
    assert plot.evaluate("e => (e.data || []).length") > 0


def test_figures_of_a_bin_column_a_decimal_and_a_nullable_boolean(nb):
    page = nb.page
    page.evaluate(WATCH_PAGE)
    nb.run(SETUP)
    ui = nb.render("shop", ".tabulon-wrangler", timeout=90_000)

    # "Bin column" on n into two bins of equal width: its new column holds Intervals.
    side = open_from_column_menu(ui, "n", "Bin column")
    side.locator("input.tabulon-text-input").first.fill("2")
    side.locator("input.tabulon-text-input").last.fill("n_bins")
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("'n_bins' in shop.columns", True, timeout=30)
    assert nb.eval("type(shop['n_bins'].cat.categories).__name__") == "IntervalIndex"
    assert nb.eval("[type(v).__name__ for v in shop['d']]") == ["Decimal"] * 3
    assert nb.eval("[str(shop['b'].dtype), bool(shop['b'].isna()[1])]") == ["boolean", True]

    # The plot creator's figure of the bin column.
    ui.get_by_role("button", name="Plot creator").click()
    panel = page.locator(".tabulon-plot-creator")
    panel.get_by_text("Add property", exact=True).wait_for()
    choose(page, panel.locator(".tabulon-select .ts-control").first, "Bar")
    no_open_dropdown(page, panel)
    nb.wait_for(CREATOR + "._figure_function", "bar")
    add_property(nb, panel, "xAxis", "n_bins")
    # The figure's frame holds the intervals and decimals as their text (a widget
    # message cannot carry them), in the code too, so that the exported code draws;
    # the bins keep their order on the axis.
    nb.wait_for(CREATOR + ".result_renderer.final_code.splitlines()[-1]",
                "fig = px.bar(shop.astype({'d': str, 'n_bins': str}), x='n_bins', "
                "category_orders={'n_bins': [str(c) for c in shop['n_bins'].cat.categories]})", timeout=30)
    assert_figure_or_no_error(panel)
    assert_traces_drawn(panel.locator(".js-plotly-plot").first)

    # Back on the frame's tab: the column summary of the bin column, its "Bivariate
    # plots" tab.
    out = ui.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    out.locator(".tabulon-tab-title", has_text="shop").first.click()
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    ui.locator(".widget-dropdown select").select_option(label="n_bins")
    side.get_by_role("button", name="Column summary").click()
    tabs = out.locator(".widget-tab, .jupyter-widget-tab").filter(has_text="Bivariate plots").last
    tabs.get_by_text("Bivariate plots", exact=True).click()
    assert_figure_or_no_error(tabs)
    assert_traces_drawn(tabs.locator(".js-plotly-plot:visible").first)

    errors = [line for line in nb.console if line.startswith("pageerror")]
    assert errors == []
    assert page.evaluate("() => window.__tbnRejections") == []
