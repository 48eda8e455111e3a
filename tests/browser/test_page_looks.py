"""How tabulon looks and behaves in the page where a user first notices: notices in
the dark theme, a wide frame's data page and its row index, long values and labels,
the inputs of the group-by and bin screens, the export buttons beside a side window on
a narrow page, and a kernel restart under a shown interface (last: it restarts the
module's kernel)."""

import re

import pytest

from tests.browser.test_reshape import open_screen

pytestmark = pytest.mark.browser

SETUP = """
import numpy as np
import pandas as pd
import tabulon as tbn
import tabulon.config as _tbn_config
_tbn_config.SHOW_TABULON_UI = True
"""

LUMINANCE = """el => {
  // rgb(0-255 ...) or, for a mixed colour, color(srgb 0-1 ...)
  const rgb = c => { const n = (c.match(/[\\d.]+/g) || []).map(Number);
    return c.startsWith('color(') ? n.slice(0, 3).map(v => v * 255) : n.slice(0, 3); };
  const lum = c => { const [r, g, b] = rgb(c); return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255; };
  const s = getComputedStyle(el);
  return [lum(s.backgroundColor), lum(s.color)];
}"""


@pytest.fixture(scope="module", autouse=True)
def _imports(lab_notebook):
    lab_notebook.run(SETUP)


def set_theme(nb, theme):
    nb.page.evaluate("t => window.jupyterapp.commands.execute('apputils:change-theme', {theme: t})", theme)
    nb.page.wait_for_function(
        "t => document.body.dataset.jpThemeName === t", arg=theme, timeout=30_000
    )


def test_notices_follow_the_dark_theme(nb):
    hint = nb.render(
        "glimpsed = pd.DataFrame({'a': [1, 2, 3], 'b': ['x', 'y', 'z']})\ntbn.glimpse(glimpsed)",
        ".tabulon-notification-info",
    )
    hint.wait_for()
    assert "Click on a row for column details." in hint.inner_text()
    light_background, light_text = hint.evaluate(LUMINANCE)
    assert light_background > 0.8 and light_text < 0.3
    set_theme(nb, "JupyterLab Dark")
    try:
        nb.page.wait_for_timeout(300)
        dark_background, dark_text = hint.evaluate(LUMINANCE)
        assert dark_background < 0.35, "the notice keeps a light box in the dark theme"
        assert dark_text > 0.6, "the notice's text stays dark in the dark theme"
    finally:
        set_theme(nb, "JupyterLab Light")


def test_a_wide_frame_scrolls_its_data_page_alone(nb):
    nb.run("wide = pd.DataFrame(np.arange(5000 * 3).reshape(3, 5000))")
    ui = nb.render("wide", ".tabulon-wrangler-preview", timeout=90_000)
    ui = ui.locator("xpath=ancestor::div[contains(concat(' ', @class, ' '), ' tabulon-wrangler ')]").first
    page = ui.locator("div.tabulon-wrangler-preview").first
    transformations = ui.locator(".tabulon-wrangler-transformations").first
    # The whole interface is drawn (the pager below the page comes last).
    ui.get_by_role("button", name="Next rows").wait_for()
    page.scroll_into_view_if_needed()
    left = transformations.bounding_box()["x"]
    box = page.bounding_box()
    index = page.locator("tbody th").first
    index_left = index.bounding_box()["x"]
    nb.page.mouse.move(box["x"] + 50, box["y"] + 20)
    for _ in range(3):
        nb.page.mouse.wheel(2000, 0)
    nb.page.wait_for_timeout(500)
    assert page.evaluate("el => el.scrollLeft") > 0, "the data page did not scroll"
    scrolled = ui.evaluate(
        """el => { const out = [];
          for (let e = el.closest('.tabulon-wrangler'); e; e = e.parentElement) { if (e.scrollLeft) out.push(e.className); }
          return out; }"""
    )
    assert scrolled == [], f"the interface around the data page scrolled: {scrolled}"
    assert transformations.bounding_box()["x"] == left
    # The row index stays in view, drawn over the columns that scrolled under it.
    assert index.bounding_box()["x"] == index_left
    assert not covered(index), "the row index scrolled away or lies under the cells"
    assert not covered(page.locator("thead th").first)


# A frame wider than the page for the grids of the exploration views: a column with
# missing values (the column summary's missing rows), one of 15 values (all its value
# counts), one of 4 against one of 300 (the relations' drill-down table and the rows
# of a group), twenty more columns of figures.
GRIDS = """
rng = np.random.default_rng(0)
n = 600
grids = pd.DataFrame(
    {"store": rng.choice(["north", "south", "east", "west"], n), "code": [f"c{i % 300}" for i in range(n)],
     "kind": [f"k{i % 15}" for i in range(n)], "sold": np.where(rng.random(n) > 0.3, rng.integers(0, 5, n), np.nan)}
    | {f"figure {i}": rng.random(n) for i in range(20)},
    index=[f"row {i}" for i in range(n)],
)
"""


def _missing_rows(nb, out):
    out.locator(".lm-TabBar-tab", has_text="Missing values").last.click()
    return out.locator(".tabulon-grid").last


def _all_value_counts(nb, out):
    out.get_by_role("button", name="show all value counts").click()
    return out.locator(".tabulon-grid").last


def _drilldown_table(nb, out):
    return out.locator(".tabulon-grid").first


def _rows_of_a_group(nb, out):
    out.locator(".tabulon-grid .slick-row").first.locator(".slick-cell.first-idx-col").click()
    out.locator(".lm-TabBar-tab", has_text="Raw data view").last.click()
    return out.locator(".tabulon-grid").nth(1)


def _click_the_index_of_the_first_row(nb, out, viewport):
    # The index drawn at the edge is the row's own: a click there opens its group (the
    # table lists the groups in order, numbered from 0).
    box = viewport.bounding_box()
    x, y = box["x"] + 10, box["y"] + 10
    label = nb.page.evaluate("([x, y]) => document.elementFromPoint(x, y).closest('.slick-cell').innerText", [x, y])
    nb.page.mouse.click(x, y)
    out.locator("h3", has_text="Selected subset:").wait_for(timeout=20_000)
    group = sorted(["north", "south", "east", "west"])[int(label)]
    assert f"df[df['store'].isin(['{group}'])]" in out.inner_text()


VIEW_GRIDS = {
    "column summary: missing rows": ("tbn.plot(grids, 'sold')", _missing_rows, None),
    "column summary: all value counts": ("tbn.plot(grids, 'kind')", _all_value_counts, None),
    "relations: drill-down table": (
        "tbn.plot(grids, 'store', 'code')", _drilldown_table, _click_the_index_of_the_first_row
    ),
    "relations: the rows of a group": ("tbn.plot(grids, 'store', 'code')", _rows_of_a_group, None),
}

SETTLED = """el => new Promise(resolve => {
  // a wheel scroll may glide: settled once nothing moved for ten frames
  let last = '', same = 0;
  const step = () => {
    const now = el.scrollLeft + ',' + el.scrollTop;
    same = now === last ? same + 1 : 0;
    last = now;
    if (same >= 10) { resolve(el.scrollLeft); } else { requestAnimationFrame(step); }
  };
  step();
})"""

# What lies at the left edge of the grid, 3 pixels in, on the heading row and on the
# first and last row in view (above the viewport's scrollbar), and what lies just
# right of the index on the first row: the class names of the cells found there.
AT_THE_EDGE = """(viewport, heading) => {
  const b = viewport.getBoundingClientRect(), h = heading.getBoundingClientRect();
  const name = (x, y) => { const e = document.elementFromPoint(x, y);
    const c = e && e.closest('.slick-cell, .slick-header-column');
    return c ? c.className : (e ? e.outerHTML.slice(0, 120) : 'nothing'); };
  const rows = Math.max(...[...viewport.querySelectorAll('.slick-row')].map(r => r.getBoundingClientRect().bottom));
  const top = b.top + 8, bottom = Math.min(b.top + viewport.clientHeight, rows) - 8;
  return {heading: name(b.left + 3, h.top + h.height / 2), rows: [name(b.left + 3, top), name(b.left + 3, bottom)],
          beside: name(b.left + h.width + 8, top)};
}"""


def _column(name):
    return int(re.search(r"\bl(\d+)\b", name).group(1))


def _assert_index_at_the_edge(viewport, heading, index):
    """Checks that the index and its heading lie at the grid's left edge, over the
    columns; returns the position of the column seen beside the index."""
    at_edge = viewport.evaluate(AT_THE_EDGE, heading.element_handle())
    assert "tabulon-grid-index" in at_edge["heading"], at_edge
    assert all("first-idx-col" in c for c in at_edge["rows"]), at_edge
    left = viewport.bounding_box()["x"]
    assert abs(index.bounding_box()["x"] - left) <= 1, "the row index left the grid's left edge"
    assert abs(heading.bounding_box()["x"] - left) <= 1, "the index heading left the grid's left edge"
    return _column(at_edge["beside"])


def _wheel(nb, over, dx, dy):
    box = over.bounding_box()
    nb.page.mouse.move(box["x"] + box["width"] / 2, box["y"] + 20)
    for _ in range(3):
        nb.page.mouse.wheel(dx, dy)


@pytest.mark.parametrize("view", VIEW_GRIDS)
def test_the_grids_of_the_exploration_views_keep_their_row_index_in_view(nb, view):
    code, open_grid, then = VIEW_GRIDS[view]
    # Narrow enough that the narrowest of the grids (four columns) scrolls sideways.
    nb.page.set_viewport_size({"width": 640, "height": 1000})
    try:
        nb.run(GRIDS)
        out = nb.render(code, ".jupyter-widgets", timeout=90_000)
        out = out.locator("xpath=ancestor::div[contains(@class, 'jp-Cell-outputArea')]").first
        grid = open_grid(nb, out)
        viewport = grid.locator(".q-grid > .slick-viewport")
        row = viewport.locator(".slick-row").first
        row.wait_for(timeout=60_000)
        index = row.locator(".slick-cell.first-idx-col")
        heading = grid.locator(".slick-header-column.tabulon-grid-index")
        grid.scroll_into_view_if_needed()
        assert _assert_index_at_the_edge(viewport, heading, index) == 1

        _wheel(nb, viewport, 2000, 0)
        nb.page.wait_for_function("el => el.scrollLeft > 0", arg=viewport.element_handle())
        viewport.evaluate(SETTLED)
        assert _assert_index_at_the_edge(viewport, heading, index) > 1, "the columns beside the index did not move"
        # The rows drawn as the grid scrolls down keep the index in view too.
        _wheel(nb, viewport, 0, 200)
        viewport.evaluate(SETTLED)
        grid.scroll_into_view_if_needed()
        assert _assert_index_at_the_edge(viewport, heading, index) > 1
        if then:
            then(nb, out, viewport)
        assert not [m for m in nb.console if "pageerror" in m]
    finally:
        nb.page.set_viewport_size({"width": 1400, "height": 1000})


def test_long_values_and_labels_stay_inside_their_tables_and_selects(nb):
    nb.run("long = pd.DataFrame({'v': ['x' * 1_000_000, 'short', 'short'], 'n': [1, 2, 3]})")
    nb.render("tbn.plot(long, 'v')", ".tabulon-styled-table table", timeout=90_000)
    summary = nb.page.locator(".tabulon-styled-table table", has_text="Count").last
    summary.wait_for()
    output = summary.locator("xpath=ancestor::div[contains(@class, 'jp-OutputArea-output')]").first
    assert summary.bounding_box()["width"] <= output.bounding_box()["width"]
    assert "\u2026" in summary.inner_text()
    select = nb.render(
        "from tabulon.widgets.selectize import Multiselect\n"
        "label = 'L' * 10_000\n"
        "chosen = Multiselect(options=[label, 'b'], value=[label, 'b'], width='md')\nchosen",
        ".tabulon-select-item",
    )
    control = select.locator("xpath=ancestor::div[contains(@class, 'ts-control')]").first
    right = control.bounding_box()["x"] + control.bounding_box()["width"]
    chip = control.locator(".tabulon-select-item").first
    assert chip.bounding_box()["x"] + chip.bounding_box()["width"] <= right + 1
    assert chip.locator(".remove").is_visible()


def test_group_by_and_bin_inputs_show_no_scrollbars(nb):
    nb.run("sales = pd.DataFrame({'region': ['north', 'south', None, 'north'], 'amount': [1.5, 2.0, 3.0, 4.5]})")
    ui = nb.render("sales", ".tabulon-wrangler", timeout=90_000)
    for search, label in (("group", "Aggregate/Group by"), ("bin", "Bin column")):
        side = open_screen(ui, search, label)
        side.locator(".tabulon-select").first.wait_for()
        nb.page.wait_for_timeout(500)
        bars = side.evaluate(
            """el => [...el.querySelectorAll('*')].filter(e => {
                const s = getComputedStyle(e);
                const y = (s.overflowY === 'auto' || s.overflowY === 'scroll') && e.scrollHeight > e.clientHeight + 1;
                const x = (s.overflowX === 'auto' || s.overflowX === 'scroll') && e.scrollWidth > e.clientWidth + 1;
                return (x || y) && e.clientHeight < 200;
              }).map(e => e.className + ' ' + e.clientWidth + 'x' + e.clientHeight + ' ' + e.scrollWidth + 'x' + e.scrollHeight)"""
        )
        assert bars == [], f"{label}: stray scrollbars on {bars}"


def covered(locator):
    """Whether something else lies over the middle of the element (what a click there
    would reach instead)."""
    locator.scroll_into_view_if_needed()
    hit = locator.evaluate(
        """el => { const b = el.getBoundingClientRect();
          const hit = document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);
          return hit && (hit === el || el.contains(hit)) ? '' : (hit ? hit.outerHTML.slice(0, 200) : 'nothing'); }"""
    )
    if hit:
        print("covered by", hit)
    return bool(hit)


def test_export_buttons_stay_reachable_beside_an_open_side_window(nb):
    nb.page.set_viewport_size({"width": 1280, "height": 1000})
    try:
        nb.run("narrow = pd.DataFrame({'region': ['north', 'south'], 'amount': [1.5, 2.0]})")
        ui = nb.render("narrow", ".tabulon-wrangler", timeout=90_000)
        side = open_screen(ui, "filter", "Filter rows")
        side.get_by_text("Code preview").wait_for()
        for label, shown in (("Export code", "Export code"), ("Export to CSV", "Export to CSV file")):
            button = ui.locator(".tabulon-wrangler-main").get_by_role("button", name=label, exact=True)
            button.scroll_into_view_if_needed()
            assert not covered(button), f"the side window covers {label!r}"
            button.click()
            side.get_by_text(shown).first.wait_for()
    finally:
        nb.page.set_viewport_size({"width": 1400, "height": 1000})


def test_a_restarted_kernel_leaves_one_plain_line(nb):
    nb.run("restarted = pd.DataFrame({'a': [1, 2, 3], 'b': ['x', 'y', 'z']})")
    ui = nb.render("restarted", ".tabulon-wrangler", timeout=90_000)
    row = ui.locator("xpath=ancestor::div[contains(@class, 'tabulon-toggle-row')]").first
    nb.page.evaluate("() => window.__tbnPanel.sessionContext.session.kernel.restart()")
    line = row.locator(".tabulon-toggle-row-kernel-lost")
    line.wait_for(state="visible", timeout=30_000)
    assert row.inner_text().strip() == "The kernel was restarted: run the cell again to use tabulon"
    assert not ui.is_visible()
    broken = row.evaluate(
        "el => [el, ...el.querySelectorAll('.jupyter-widgets-disconnected')].filter(e => e.offsetParent !== null"
        " && getComputedStyle(e, '::before').content !== 'none').length"
    )
    assert broken == 0, "broken-link icons are shown"
