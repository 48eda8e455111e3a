"""Exploration in JupyterLab: the glimpse with its exact counts, a column's summary
opened from a row and from the column list as a tab of the main interface, its tabs
built when first selected, and the numeric summary beside the live histogram."""

import re

import pytest

pytestmark = pytest.mark.browser

NASTY = "<img src=x onerror=alert(1)>"

SETUP = f"""
import numpy as np
import pandas as pd
import tabulon as tbn
rng = np.random.default_rng(0)
n = 20_000
df = pd.DataFrame({{
    "price": rng.random(n) * 100,
    "city": rng.choice(["Oslo", "Lima", "Pune"], n),
    {NASTY!r}: rng.choice(["<b>a</b>", "b"], n),
    "sold": pd.Series(rng.integers(0, 5, n)).where(rng.random(n) > 0.1),
}})
"""


def _tab(ui, title):
    return ui.locator(".tabulon-tab-view", has=ui.page.locator(".tabulon-tab-title", has_text=title)).first


def test_glimpse_summaries_and_columns(nb):
    nb.run(SETUP)
    ui = nb.render("tbn.glimpse(df)", ".tabulon-glimpse-row", timeout=90_000)
    out = ui.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    rows = out.locator(".tabulon-glimpse-row")
    rows.nth(3).wait_for()
    assert rows.count() == 4
    # the sampled counts turn exact
    out.locator(".tabulon-glimpse-loading").first.wait_for(state="detached", timeout=60_000)
    sold = rows.nth(3)
    expected = nb.eval("f\"{df['sold'].isna().sum():,}\"")
    assert sold.locator(".tabulon-glimpse-missings-count").inner_text() == expected
    # labels and values are text, never markup
    assert rows.nth(2).locator(".tabulon-glimpse-name").inner_text() == NASTY
    assert out.locator("img").count() == 0

    # a click on a row opens the column's summary as a tab of the main interface
    rows.nth(0).click()
    _tab(out, "price").wait_for()
    stats = out.get_by_text("StdDev").first
    stats.wait_for(timeout=60_000)
    # the numeric summary: the statistics beside the live histogram
    out.locator(".js-plotly-plot").first.wait_for(timeout=60_000)
    # the other tabs are built when first selected
    summary_tabs = out.locator(".widget-tab, .jupyter-widget-tab").last
    summary_tabs.get_by_text("Categoric overview").click()
    out.get_by_text("Top 10 values of column").first.wait_for(timeout=30_000)

    # the column list: its buttons open summaries too
    cols = nb.render("tbn.columns(df)", "button", timeout=60_000)
    cols_out = cols.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    cols_out.get_by_role("button", name="show 'sold'").click()
    _tab(cols_out, "sold").wait_for()
    # its missing rows in the data grid, the inspected column first, names as text
    cols_out.locator(".lm-TabBar-tab", has_text="Missing values").last.click()
    cols_out.locator(".slick-row").first.wait_for(timeout=60_000)
    headers = cols_out.locator(".slick-column-name").all_inner_texts()
    assert headers[1:3] == ["sold", "price"] and NASTY in headers  # after the index
    assert cols_out.locator("img").count() == 0
    assert not [m for m in nb.console if "pageerror" in m]


def test_plot_of_a_column_and_the_escaped_summary(nb):
    nb.run(SETUP)
    ui = nb.render(f"tbn.plot(df, {NASTY!r})", ".tabulon-styled-table", timeout=90_000)
    out = ui.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    out.get_by_text("'" + NASTY + "' value").first.wait_for(timeout=30_000)
    assert out.locator("img").count() == 0
    assert out.locator("b", has_text=re.compile(r"^a$")).count() == 0  # the value <b>a</b> is text
    assert out.locator(".tabulon-styled-table").get_by_text("<b>a</b>").count() >= 1


def test_a_million_rows_of_fifty_mixed_columns(nb):
    # the frame of the benchmark: text as str and object, nullable Int64 and boolean,
    # categories, datetimes with a time zone, a constant, an all-missing column, labels 0 and <b>x</b>
    # the benchmark scripts import their helper module `common` from the bench folder
    nb.run("import sys, bench\nsys.path.insert(0, list(bench.__path__)[0])\n"
           "import tabulon as tbn\nfrom bench.glimpse import make_df\nbig = make_df(1_000_000)", timeout=120_000)
    ui = nb.render("tbn.glimpse(big)", ".tabulon-glimpse-row", timeout=120_000)
    out = ui.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    rows = out.locator(".tabulon-glimpse-row")
    rows.nth(49).wait_for(timeout=120_000)
    out.locator(".tabulon-glimpse-loading").first.wait_for(state="detached", timeout=120_000)
    names = rows.locator(".tabulon-glimpse-name").all_inner_texts()
    assert len(names) == 50 and "<b>x</b>" in names and "0" in names
    assert out.locator("b", has_text=re.compile(r"^x$")).count() == 0
    assert nb.eval("f\"{big['object 0'].isna().sum():,}\"") in rows.nth(names.index("object 0")).inner_text()
    rows.nth(names.index("object 0")).click()
    _tab(out, "object 0").wait_for()
    out.get_by_text("Top 10 values of column").first.wait_for(timeout=60_000)


def test_the_small_summary_keeps_its_headings_apart_and_shows_the_missing_share(nb):
    nb.run(SETUP)
    ui = nb.render("tbn.plot(df, 'sold')", ".tabulon-styled-table", timeout=90_000)
    out = ui.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]")
    table = out.locator(".tabulon-styled-table table", has_text="Pandas dtype").first
    table.wait_for(timeout=60_000)
    # the gaps between the texts of neighbouring headings, in pixels
    gaps = table.evaluate(
        """t => { const boxes = [...t.querySelectorAll('thead th')].map(th => {
            const r = document.createRange(); r.selectNodeContents(th); return r.getBoundingClientRect(); });
          return boxes.slice(1).map((b, i) => b.left - boxes[i].right); }"""
    )
    assert len(gaps) == 3 and min(gaps) >= 8, f"headings run together: {gaps}"
    # the missing-values cell: a green bar over the valid share, red for the missing one
    valid_share = nb.eval("float(df['sold'].count() * 100 / len(df))")
    cell = table.locator("tbody td").last
    style = cell.evaluate("td => { const s = getComputedStyle(td); return [s.backgroundImage, s.backgroundColor]; }")
    green = float(style[0].split("rgb(95, 186, 125) ")[1].split("%")[0])
    assert abs(green - valid_share) < 0.1, style
    assert style[1] == "rgb(214, 95, 95)", style
