import threading

import ipywidgets
import pandas as pd
import pytest

from tabulon.df_manager import DfManager
from tabulon.helper import SideWindow, TabSection, WindowWithLoaderAndErrorModal, notification
from tabulon.views import feature_request_form, frame_visualization, output_display, text_edit_suggestions
from tests.helper.conftest import click, wait_for


def walk(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from walk(child)


def html_texts(widget):
    return [w.value for w in walk(widget) if isinstance(w, ipywidgets.HTML)]


@pytest.fixture
def manager():
    return DfManager(pd.DataFrame({"date": ["2020-01", "2021-02"], 0: [1, 2]}), {}, df_name="df")


# ---------------------------------------------------------------- output display

@pytest.fixture
def no_leftover_shell():
    """Formatting display data makes IPython's global shell; remove it again."""
    from IPython.core.interactiveshell import InteractiveShell

    had = InteractiveShell.initialized()
    yield
    if not had:
        InteractiveShell.clear_instance()


def test_output_display_shares_the_empty_notice_and_keeps_the_first_output(no_leftover_shell):
    data = {"a": 1}
    first, second = output_display.OutputDisplay(data), output_display.OutputDisplay(object_=[1])
    assert first.notification is second.notification
    data["b"] = 2
    window = WindowWithLoaderAndErrorModal()
    notice = notification("careful", type="warning")
    shown = output_display.OutputDisplay(data, notice)
    shown.render_in(window)
    shown.render_in(window)
    content = list(walk(window))
    assert notice in content and shown.output in content
    assert first.output.outputs[0]["data"]["text/plain"] == "{'a': 1}"


def test_output_display_of_a_self_displaying_frame_displays_into_its_output(monkeypatch, no_leftover_shell):
    # Through the package's display hook a DataFrame displays itself and IPython's
    # formatter gets no data from it: its display must land in the screen's output.
    from tabulon.setup import notebook_display

    entered = []

    class Capture(ipywidgets.Output):
        def __enter__(self):
            entered.append(self)
            return super().__enter__()

        def __exit__(self, *exc):
            entered.remove(self)
            return super().__exit__(*exc)

    df = pd.DataFrame({"a": [1]})
    seen = []
    monkeypatch.setattr(ipywidgets, "Output", Capture)
    monkeypatch.setattr(output_display, "display", lambda obj: seen.append((list(entered), obj)))
    monkeypatch.setattr(pd.DataFrame, "_ipython_display_", notebook_display.tabulon_display_df, raising=False)
    shown = output_display.OutputDisplay(df)
    assert seen == [([shown.output], df)] and entered == []
    assert shown.output.outputs == ()  # no empty entry from the formatter


# ---------------------------------------------------------------- suggestions

def test_suggestions_in_the_side_window_stack_up(manager):
    side = SideWindow()
    view = text_edit_suggestions.TextEditSuggestions(side, "date", "<b>-", df_manager=manager)
    view.render_in(side)
    assert [box.children[0].description for box in (view.replace, view.split_string, view.contains)] == [
        "Find and replace text", "Split string", "Filter rows"]
    texts = html_texts(side)
    assert "Split text in 'date' based on the delimiter '&lt;b&gt;-'" in texts
    assert "Find and replace text '&lt;b&gt;-' in 'date'" in texts
    assert "Filter rows that contain '&lt;b&gt;-' in 'date'" in texts
    click(view.split_string.children[0])
    split = side._view_stack[-1]["view"]
    assert type(split).__name__ == "SplitString"
    assert split.selected_column_name == "date" and split.selected_pattern == "<b>-"
    click(view.replace.children[0])
    replace = side._view_stack[-1]["view"]
    assert type(replace).__name__ == "FindAndReplaceText" and replace.selected_column_name == "date"
    click(view.contains.children[0])
    row_filter = side._view_stack[-1]["view"]
    assert type(row_filter).__name__ == "RowFilter"
    assert "str.contains('<b>-'" in row_filter.get_final_code()
    assert side._view_stack[0]["view"] is view and len(side._view_stack) == 4


def test_suggestions_elsewhere_close_their_window_without_holding_the_gil(manager):
    side, window = SideWindow(), WindowWithLoaderAndErrorModal()
    view = text_edit_suggestions.TextEditSuggestions(side, 0, "", df_manager=manager)
    view.render_in(window)
    assert "Filter rows that contain '' in '0'" in html_texts(window)
    ticks = []
    ticker = threading.Thread(target=lambda: [ticks.append(1) or __import__("time").sleep(0.05) for _ in range(10)])
    ticker.start()
    click(view.split_string.children[0])
    ticker.join()
    assert len(ticks) == 10  # other threads ran during the pause
    assert side.is_visible() and not window.is_visible()
    assert side._view_stack[-1]["view"].kwargs["column"] == 0


# ---------------------------------------------------------------- exploration tab

class Executor:
    def __init__(self):
        self.pending = []

    def __call__(self, fn, *args):
        self.pending.append((fn, args))

    def run(self, index=0):
        fn, args = self.pending.pop(index)
        fn(*args)


@pytest.fixture
def explore_tab(monkeypatch, manager):
    ex = Executor()
    monkeypatch.setattr(frame_visualization, "execute_asynchronously", ex)
    section = TabSection(manager)
    tab = frame_visualization.FrameVisualization(df_manager=manager, parent_tabs=section)
    section.add_tab(tab)
    return tab, ex


def test_exploration_tab_builds_the_overview_off_the_kernel_thread(explore_tab):
    tab, ex = explore_tab
    assert "<br>" * 11 in html_texts(tab.outlet.outlet)
    assert len(ex.pending) == 1
    ex.run()
    texts = " ".join(html_texts(tab.outlet.outlet))
    assert "tbn.plot(" in texts and "<br>" * 11 not in texts


def test_exploration_tab_shows_only_the_newest_build_and_errors(explore_tab, monkeypatch):
    tab, ex = explore_tab
    tab.render()
    ex.run(1)
    newest = list(walk(tab.outlet.outlet))
    ex.run(0)  # the older build finishes last: ignored
    assert list(walk(tab.outlet.outlet)) == newest

    def broken(*args, **kwargs):
        raise ValueError("no <overview>")

    import tabulon.explore.__modules__ as modules
    monkeypatch.setattr(modules, "overview", broken)
    monkeypatch.delattr(modules, "plot", raising=False)
    tab.render()
    ex.run()
    assert any("no &lt;overview&gt;" in text for text in html_texts(tab.outlet.outlet))


# ---------------------------------------------------------------- feature request

def test_feature_request_note(monkeypatch, manager):
    monkeypatch.delenv("TABULON_CONTACT_ADDRESS", raising=False)
    section = TabSection(manager)
    note = feature_request_form.FeatureRequestForm(df_manager=manager, parent_tabs=section)
    section.add_tab(note)
    text = " ".join(html_texts(note.outlet.outlet))
    assert "Let us know so that we can build it for you!" in text and "mailto" not in text
    monkeypatch.setenv("TABULON_CONTACT_ADDRESS", "help@example.org")
    note.render()
    text = " ".join(html_texts(note.outlet.outlet))
    assert ('<a href="mailto:help@example.org?subject=Did not find what I was looking for&body=I used tabulon '
            "and searched for [PLEASE FILL IN] because I wanted to do [PLEASE FILL IN].%0D%0A %0D%0AFor example: "
            "I searched for 'drop NA' because I wanted to 'delete missing values'%0D%0A %0D%0A %0D%0A\">"
            "help@example.org</a>") in text
