"""The live histogram and the time-series chart in a real JupyterLab: a column's
summary opened from the main interface draws the histogram, which is zoomed with the
mouse, re-binned by typing, and whose code is copied and run; large columns get the
static picture; a datetime column draws bars and too many bars wait for the user."""

import time

import pytest

pytestmark = pytest.mark.browser

SETUP = """
import numpy as np
import pandas as pd
import tabulon
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
from tabulon.explore.live_histogram import LiveHistogram
from tabulon.explore.time_series_chart import UnivariateTimeSeriesChart
rng = np.random.default_rng(1)
orders = pd.DataFrame({"price": rng.normal(100, 20, 500), "units": pd.array([1, None] * 250, dtype="Int64")})
big = pd.DataFrame({"v": np.r_[rng.normal(0, 1, 200_000), [np.nan]]})
times = pd.DataFrame({"when": pd.date_range("2023-01-01", "2023-12-31 23:00", freq="h")})
"""


def test_histogram_zoom_bin_width_and_copied_code(nb):
    page = nb.page
    nb.run(SETUP)
    # The column's summary, opened from the main interface's column menu.
    ui = nb.render("orders", ".tabulon-wrangler", timeout=90_000)
    out = ui.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    ui.locator(".widget-dropdown select").select_option(label="price")
    side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
    side.get_by_role("button", name="Column summary").click()
    plot = out.locator(".js-plotly-plot").first
    plot.wait_for(timeout=90_000)
    summary = plot.locator("xpath=ancestor::div[contains(@class, 'tabulon-embeddable')][1]")
    low = summary.locator(".widget-text", has_text="Min:").locator("input")
    high = summary.locator(".widget-text", has_text="Max:").locator("input")
    before = [float(low.input_value()), float(high.input_value())]

    # A zoom with the mouse: drag across the middle of the plot.
    drag = plot.locator(".nsewdrag").first
    drag.wait_for()
    drag.scroll_into_view_if_needed()
    box = drag.bounding_box()
    y = box["y"] + box["height"] / 2
    page.mouse.move(box["x"] + box["width"] * 0.3, y)
    page.mouse.down()
    for step in range(1, 11):
        page.mouse.move(box["x"] + box["width"] * (0.3 + 0.03 * step), y)
    page.mouse.up()
    deadline = time.monotonic() + 20
    while [float(low.input_value()), float(high.input_value())] == before and time.monotonic() < deadline:
        page.wait_for_timeout(200)
    after = [float(low.input_value()), float(high.input_value())]
    assert before[0] < after[0] < after[1] < before[1]
    assert not summary.get_by_role("button", name="Undo zoom").is_disabled()

    # A typed bin width redraws the bins in the browser.
    width_input = summary.locator(".widget-text", has_text="Bin width:").locator("input")
    width_input.fill("2.5")
    width_input.press("Enter")
    page.wait_for_function(
        "el => el.data && el.data[0].xbins && el.data[0].xbins.size === 2.5", arg=plot.element_handle(),
        timeout=15_000)

    # "Copy code" copies code that runs without tabulon on the DataFrame alone.
    summary.locator("button.tabulon-clipboard-button").click()
    page.wait_for_function("() => navigator.clipboard.readText().then(t => t.includes('xbins'))")
    code = page.evaluate("() => navigator.clipboard.readText()")
    assert "orders['price']" in code and '"size": 2.5' in code
    nb.execute(f"__ns = {{'orders': orders}}\nexec({code!r}, __ns)")


def test_histogram_from_a_cell_names_the_users_frame(nb):
    out = nb.run("hist = LiveHistogram(orders, 'units')\nhist")
    out.locator(".js-plotly-plot").first.wait_for(timeout=90_000)
    code = nb.eval("hist.copy_code_button.copy_string")
    assert "x=orders['units']" in code
    nb.execute(f"__ns = {{'orders': orders}}\nexec({code!r}, __ns)")


def test_large_column_shows_the_static_picture(nb):
    out = nb.render("big_hist = LiveHistogram(big, 'v')\nbig_hist", ".jp-RenderedSVG, .jp-RenderedImage",
                    timeout=90_000)
    assert nb.eval("big_hist._state['plotting_backend']") == "seaborn"
    assert out.is_visible()


def test_datetime_bars_and_the_guard(nb):
    page = nb.page
    out = nb.run("chart = UnivariateTimeSeriesChart(times, 'when')\nchart")
    plot = out.locator(".js-plotly-plot").first
    plot.locator(".bars path").first.wait_for(timeout=90_000)
    assert "Count per Day(s) of when" in plot.inner_text()

    # One-second bars over a year: the chart waits for the user.
    nb.execute("chart.frequency_type.value = 's'")
    button = out.get_by_role("button", name="Calculate result anyway - let's see what my browser can handle")
    button.wait_for(timeout=30_000)
    assert "The frequency is very high" in out.inner_text()
    nb.execute("chart.frequency_type.value = 'W'")
    out.locator(".js-plotly-plot .bars path").first.wait_for(timeout=30_000)
    assert "Count per Week(s) of when" in out.inner_text()
    assert page.locator("text=The frequency is very high").count() == 0
