"""Predictor scores in JupyterLab, on the example titanic data: the predictors list
with a relation tab behind "show details", the score heatmap whose cells open the
view of their two columns below it, and the correlation matrix."""

import pytest

pytestmark = pytest.mark.browser

SETUP = """
import pandas as pd
import tabulon as tbn
df = pd.read_csv(tbn.titanic_csv)
small = df[["Sex", "Pclass", "Fare"]]
"""


def _output(locator):
    return locator.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")


def test_predictors_patterns_and_correlations(nb):
    nb.run(SETUP)

    # the predictors of a target, best first; "show details" opens the relation as a tab
    ui = nb.render('tbn.predictors(df, "Survived")', "button:has-text('show details')", timeout=90_000)
    out = _output(ui)
    out.get_by_text("'Survived' is predicted with 1 feature").wait_for()
    best = out.get_by_text(" using '").first.inner_text()
    feature = best.split(" using '", 1)[1].rstrip("'")
    out.get_by_role("button", name="show details").first.click()
    out.locator(".tabulon-tab-title", has_text=f"{feature} and Survived").wait_for(timeout=30_000)
    out.get_by_text(f"tbn.plot(df, '{feature}', 'Survived')").first.wait_for(timeout=60_000)

    # the score heatmap: a click on a cell shows the view of its two columns below it
    ui = nb.render("tbn.patterns(small)", ".js-plotly-plot", timeout=90_000)
    out = _output(ui)
    out.get_by_text("Click on a heatmap cell to inspect the relationship").wait_for()
    drag = out.locator(".js-plotly-plot .nsewdrag").first
    drag.wait_for()
    drag.scroll_into_view_if_needed()
    box = drag.bounding_box()
    # the top row is the first column (Sex), the rightmost column the last (Fare)
    nb.page.mouse.click(box["x"] + box["width"] * 5 / 6, box["y"] + box["height"] / 6)
    out.get_by_text("tbn.plot(small, 'Fare', 'Sex')").first.wait_for(timeout=60_000)

    # the correlation matrix of the numeric columns
    ui = nb.render("tbn.correlations(df)", ".js-plotly-plot", timeout=90_000)
    _output(ui).get_by_text("Pearson correlation").wait_for()
    assert not [m for m in nb.console if "pageerror" in m]
