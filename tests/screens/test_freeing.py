"""Screens let go of their DataFrames once they are closed.

Each case opens a screen from the main interface as the user does, uses it, and hands
back weak references to what it must not keep: the input, the interface, the screen,
its result. After every widget is closed and the references are dropped, a collection
must free them all (a reference held in native code, such as a C++ lambda's capture, is
invisible to the collector and would keep a whole cycle, frames included, alive).
"""

import gc
import threading
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
from tests.support import TimerNow


@pytest.fixture
def at_once(monkeypatch, synchronous_calls):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    monkeypatch.setattr(threading, "Timer", TimerNow)


def binning(section, wrangler):
    from tabulon.transformations.bucket_column import BucketColumn

    screen = wrangler.open_transformation(BucketColumn, column="price")
    screen.bin_provider.number_of_bins.value = "3"
    screen.new_column_name_input.value = "binned"
    screen._execute_asynchronously_and_with_error_catching()
    result = wrangler.df_manager.get_current_df()
    assert "binned" in result.columns
    return [screen, result]


def column_menu(section, wrangler):
    # The side window's callbacks hold the interface's root.
    return [wrangler.open_column_menu("price")]


def column_summary(section, wrangler):
    from tabulon.viz import ColumnSummary

    summary = ColumnSummary(column="price", df_manager=wrangler.df_manager, parent_tabs=section)
    summary.render_in(section)
    return [summary]


def scatter_plot(section, wrangler):
    import tabulon.views.plot_builder_options as options
    from tabulon.views.plot_creator import PlotCreator

    creator = wrangler.open_view(PlotCreator, "tab")
    creator.figure_type_select.value = "scatter"
    creator.config_got_selected(options.XAxis)
    select = next(w for w in walk(creator.configs[-1]) if type(w).__name__ == "Singleselect")
    select.value = "price"
    creator.request_figure_update()
    figures = [w for w in creator.result_renderer.result_outlet.children if type(w).__name__ == "FigureWidget"]
    assert figures, "no figure drawn"
    return [creator, *figures]


def walk(widget):
    yield widget
    for child in getattr(widget, "children", ()) or ():
        if isinstance(child, ipywidgets.Widget):
            yield from walk(child)


def open_and_use(use):
    """Runs `use` on a fresh interface; returns weak references to everything it made."""
    from tabulon.wrangler import create_dataframe_ui

    df = pd.DataFrame({"price": np.arange(12.0), "quantity": np.arange(12)})
    section = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    wrangler = section.tab_windows[0].tab_viewable
    kept = [df, section, wrangler, wrangler.df_manager, *use(section, wrangler)]
    return [(type(obj).__name__, weakref.ref(obj)) for obj in kept]


def close_widgets_made_by(action):
    """Runs action and closes every widget it made, as the browser does when the output
    goes; the widgets shared across screens (made on first use) are left open."""
    from ipywidgets.widgets.widget import _instances

    before = set(_instances)
    result = action()
    for key in set(_instances) - before:
        _instances[key].close()
    return result


@pytest.mark.parametrize("use", [binning, column_menu, column_summary, scatter_plot])
def test_a_closed_screen_frees_its_frames(use, at_once):
    close_widgets_made_by(lambda: open_and_use(use))  # the widgets shared by every screen
    refs = close_widgets_made_by(lambda: open_and_use(use))
    gc.collect()
    assert [name for name, ref in refs if ref() is not None] == []
