"""Relations of two columns in JupyterLab, tried as a new user would: `tbn.plot` of a
numeric and a categorical column shows its tabs and figures, a bin slider moved with
the keyboard redraws the heatmap, and a row selected in the drill-down grid opens the
subset with its code."""

import pytest

pytestmark = pytest.mark.browser

SETUP = """
import numpy as np
import pandas as pd
import tabulon as tbn
rng = np.random.default_rng(0)
n = 5_000
df = pd.DataFrame({
    "price": rng.normal(100, 20, n),
    "weight": rng.normal(5, 1, n),
    "store": rng.choice(["<b>north</b>", "south", "east", "west"], n),
    "code": [f"c{i % 300}" for i in range(n)],
})
"""


def test_tabs_slider_and_drilldown(nb):
    page = nb.page
    nb.run(SETUP)

    # A numeric and a categorical column: the comparison's tabs and the first figure.
    plot = nb.render('tbn.plot(df, "price", "store")', ".js-plotly-plot", timeout=90_000)
    out = plot.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    titles = out.locator(".lm-TabBar-tab").all_inner_texts()
    assert titles[:4] == ["A predicts B", "B predicts A", "price", "store"]
    assert "Stacked Histogram" in titles
    assert out.locator("b", has_text="north").count() == 0  # labels shown as text, not markup
    out.locator(".lm-TabBar-tab", has_text="B predicts A").first.click()
    out.locator(".lm-TabBar-tab", has_text="Box Plot").or_(out.locator(".lm-TabBar-tab", has_text="Boxplot")).first.wait_for()
    assert "Error displaying widget" not in out.inner_text()

    # Two numeric columns: the density heatmap, re-binned from its x slider.
    heat = nb.render('tbn.plot(df, "price", "weight")', ".js-plotly-plot", timeout=90_000)
    out = heat.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    page.wait_for_function("el => el.data && el.data[0].x && el.data[0].x.length === 10", arg=heat.element_handle())
    handle = out.locator(".widget-hslider .noUi-handle").first
    handle.focus()
    handle.press("Home")
    page.wait_for_function("el => el.data[0].x.length === 1", arg=heat.element_handle(), timeout=20_000)

    # A ten-valued column against one of many values: the drill-down table.
    grid = nb.render('tbn.plot(df, "store", "code")', ".slick-cell", timeout=90_000)
    out = grid.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    assert "Click on a row in the interactive table" in out.inner_text()
    out.locator(".slick-row").first.locator(".slick-cell").first.click()
    out.locator("h3", has_text="Selected subset:").wait_for(timeout=20_000)
    text = out.inner_text()
    assert "df[df['store'].isin(['<b>north</b>'])]" in text
    out.locator(".lm-TabBar-tab", has_text="Subset code").first.wait_for()
    assert "Error displaying widget" not in out.inner_text()
