"""The stylesheet: windows, modals, side windows, hidden parts and widths are
shown, hidden and placed by the tabulon- classes alone."""

import pytest

pytestmark = pytest.mark.browser

LAYOUT = """
import ipywidgets as ipw
import tabulon.widgets as tw
def part(name, *classes, height=None):
    box = ipw.VBox([ipw.HTML(f'<b>{name}</b>')], layout=ipw.Layout(height=height))
    box.add_class('part-' + name)
    for c in classes:
        box.add_class(c)
    return box
loader = part('loader', 'tabulon-loader-modal')
error = part('error', 'tabulon-window', 'tabulon-full-modal')
side = part('side', 'tabulon-side-window')
hidden = part('hidden', 'tabulon-hidden')
body = part('body', height='240px')
win = ipw.VBox([ipw.HTML('<h4>Window</h4>'), body, hidden, loader, error, side])
win.add_class('tabulon-window')
ui = ipw.VBox([win])
ui.add_class('tabulon-ui')
ui
"""


def boxes(nb, out):
    """Visibility and bounding box of each part of the layout."""
    def box(selector):
        loc = out.locator(selector).first
        return loc.bounding_box() if loc.is_visible() else None
    return {
        "window": box(".tabulon-window:not(.part-error)"),
        **{name: box(f".part-{name}") for name in ("body", "hidden", "loader", "error", "side")},
    }


def visible(state):
    return sorted(name for name, box in state.items() if box is not None)


def covers(inner, outer, tol=2.5):
    return (abs(inner["x"] - outer["x"]) <= tol and abs(inner["y"] - outer["y"]) <= tol
            and abs(inner["width"] - outer["width"]) <= 2 * tol
            and abs(inner["height"] - outer["height"]) <= 2 * tol)


def test_windows_and_modals_follow_their_classes(nb):
    out = nb.run(LAYOUT)
    out.locator(".tabulon-ui").wait_for(state="attached")
    page = nb.page

    def step(code):
        nb.execute(code)
        page.wait_for_timeout(150)
        return boxes(nb, out)

    # A window without "tabulon-active-window" is not shown, nor anything in it.
    state = boxes(nb, out)
    assert visible(state) == []

    state = step("win.add_class('tabulon-active-window')")
    assert visible(state) == ["body", "window"]

    # The loader lies over the whole window while it is active.
    state = step("loader.add_class('tabulon-active-modal'); loader.add_class('tabulon-active-window')")
    assert visible(state) == ["body", "loader", "window"]
    assert covers(state["loader"], state["window"], tol=2)
    state = step("loader.remove_class('tabulon-active-modal'); loader.remove_class('tabulon-active-window')")
    assert visible(state) == ["body", "window"]

    # A full modal needs both active classes.
    state = step("error.add_class('tabulon-active-window')")
    assert "error" not in visible(state)
    state = step("error.add_class('tabulon-active-modal')")
    assert visible(state) == ["body", "error", "window"]
    assert covers(state["error"], state["window"], tol=2)
    state = step("error.remove_class('tabulon-active-modal'); error.remove_class('tabulon-active-window')")
    assert visible(state) == ["body", "window"]

    # A side window covers the right side of its window.
    state = step("side.add_class('tabulon-active-window')")
    assert "side" not in visible(state)
    state = step("side.add_class('tabulon-active-side-window')")
    assert visible(state) == ["body", "side", "window"]
    win_box, side_box = state["window"], state["side"]
    assert abs((side_box["x"] + side_box["width"]) - (win_box["x"] + win_box["width"])) <= 2
    assert side_box["x"] > win_box["x"] + win_box["width"] * 0.3
    assert abs(side_box["y"] - win_box["y"]) <= 2

    # "tabulon-hidden" hides anything, and only while it is there.
    state = step("hidden.remove_class('tabulon-hidden')")
    assert "hidden" in visible(state)
    state = step("hidden.add_class('tabulon-hidden'); win.remove_class('tabulon-active-window')")
    assert visible(state) == []


def test_width_tokens_give_growing_widths(nb):
    nb.run(
        "import ipywidgets as ipw, tabulon.widgets as tw\n"
        "tokens = ['xxs', 'xs', 'sm', 'md', 'lg', 'xl']\n"
        "ipw.VBox([tw.Text(width=t, placeholder=t) for t in tokens]\n"
        "         + [tw.Singleselect(options=['a'], width=t) for t in tokens + ['xxl']])"
    )
    cell = nb.page.locator(".jp-Cell").last
    cell.locator(".tabulon-select").last.wait_for()
    texts = [b["width"] for b in (e.bounding_box() for e in cell.locator(".tabulon-input").all())]
    selects = [b["width"] for b in (e.bounding_box() for e in cell.locator(".tabulon-select").all())]
    assert len(texts) == 6 and len(selects) == 7
    assert texts == sorted(texts) and len(set(texts)) == 6, texts
    assert selects == sorted(selects) and len(set(selects)) == 7, selects
    assert selects[:6] == texts


def test_tab_header_marks_the_active_tab(nb):
    nb.run(
        "import ipywidgets as ipw, tabulon.widgets as tw\n"
        "tabs = [tw.Tab('Data'), tw.Tab('Chart'), tw.Tab('A very long title that does not fit')]\n"
        "tabs[1].add_class('tabulon-tab-active')\n"
        "header = ipw.HBox(tabs)\n"
        "header.add_class('tabulon-tab-header')\n"
        "header"
    )
    cell = nb.page.locator(".jp-Cell").last
    active = cell.locator(".tabulon-tab.tabulon-tab-active")
    active.wait_for()
    other = cell.locator(".tabulon-tab").first
    bg = "el => getComputedStyle(el).backgroundColor"
    assert active.evaluate(bg) != other.evaluate(bg)
    long_tab = cell.locator(".tabulon-tab").nth(2)
    assert long_tab.bounding_box()["width"] <= 241
    assert long_tab.locator(".tabulon-tab-close").is_visible()
