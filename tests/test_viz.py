"""Exploration views as tabs of the main interface, and the calls of a notebook cell."""

import html
import sys
import types

import ipywidgets as widgets
import pandas as pd
import pytest

import tabulon
import tabulon._environment as environment
import tabulon.explore.__modules__ as explore
from tabulon.df_manager import DfManager
from tabulon.helper import TabSection
from tabulon.viz import ColumnSummary, ExplorationTab
from tests.explore.conftest import texts, walk


@pytest.fixture(autouse=True)
def inline(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


@pytest.fixture
def shown(monkeypatch):
    out = []
    monkeypatch.setitem(sys.modules, "IPython.display", types.SimpleNamespace(display=out.append))
    return out


def test_root_offers_the_exploration_calls():
    for name in ["glimpse", "columns", "over_time", "plot"]:
        assert callable(getattr(tabulon, name))


def test_a_cell_call_opens_beside_the_main_interface_and_clicks_open_tabs_there(shown):
    df = pd.DataFrame({3: [1.0, 2.0, None], "b": ["x", "y", "x"]})
    view = tabulon.glimpse(df)
    assert isinstance(view, ExplorationTab)
    view._ipython_display_()
    section = shown[0]
    assert isinstance(section, TabSection) and section.tab_windows[1].tab.title == "Glimpse"
    assert type(section.tab_windows[0].tab_viewable).__name__ == "Wrangler"
    row = next(w for w in walk(section) if type(w).__name__ == "GlimpseRow")
    row._handle_message_from_js(row, {"type": "on_click"}, [])
    assert section.tab_windows[-1].tab.title == "3"
    assert isinstance(section.tab_windows[-1].tab_viewable, ColumnSummary)
    assert section.tab_windows[-1].tab_viewable.column == 3


def test_column_summary_follows_the_current_dataframe():
    manager = DfManager(pd.DataFrame({"a": [1, 2, 3]}))
    section = TabSection(manager)
    summary = ColumnSummary(column="a", df_manager=manager, parent_tabs=section)
    summary.render_in(section)
    assert section.tab_windows[-1].tab.title == "a"
    assert "tbn.plot(" in texts(section)


@pytest.mark.parametrize("values, prepared", [
    (pd.array([3.4028235e38, 1e-45, 1.0, 2.0, None, 5.0], dtype="Float32"), True),  # a static picture
    ([1.5, 2.0, 3.25], False),
])
def test_the_interface_prepares_the_first_static_picture_of_a_frame_whose_summary_draws_one(
    monkeypatch, values, prepared
):
    # The first picture of a process imports seaborn: the main interface of such a frame,
    # however small, starts it off the kernel thread once drawn.
    import threading

    import tabulon.explore.live_histogram as live_histogram
    import tabulon.viz as viz
    from tabulon.wrangler import create_dataframe_ui

    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", False)
    monkeypatch.setattr(viz, "_static_picture_prepared", False)
    calls = []
    monkeypatch.setattr(live_histogram, "prepare_static_picture", lambda: calls.append(threading.current_thread()))
    df = pd.DataFrame({"x": values})
    running = set(threading.enumerate())
    section = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    section.tab_windows[0].tab_viewable._column_dropdown  # the later part, which starts the imports
    for thread in set(threading.enumerate()) - running:
        thread.join(30)
    assert len(calls) == prepared and viz._static_picture_prepared is prepared
    assert threading.main_thread() not in calls
    section.close()


def test_a_summary_is_shown_before_its_figure_is_built(monkeypatch):
    import tabulon.explore.base as base
    import tabulon.helper as helper

    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", False)
    monkeypatch.setattr(base, "HELD_BUILDS_PAUSE", 0)
    manager = DfManager(pd.DataFrame({"a": [1.5, 2.0, 3.25, 4.0]}))
    section = TabSection(manager)
    summary = ColumnSummary(column="a", df_manager=manager, parent_tabs=section)
    shown_when_built = []

    def run_now(fn, *args, **kwargs):  # background calls, in order, on this thread
        if type(args[0]).__name__ == "LiveHistogram":
            shown_when_built.append("T_" in texts(section))
        fn(*args, **kwargs)

    monkeypatch.setattr(helper, "execute_asynchronously", run_now)
    summary.render_in(section)
    assert shown_when_built == [True]  # the table was in the tab when the histogram began
    histogram = next(w for w in walk(section) if type(w).__name__ == "LiveHistogram")
    assert any(type(w).__name__ == "FigureWidget" for w in walk(histogram))  # and the figure came
    assert base.hold_background_builds()  # nothing is held back any more on this thread
    base.start_held_builds(False)


def test_cell_calls_with_parent_tabs_return_the_view():
    df = pd.DataFrame({"a": [1, 2]})
    out = tabulon.columns(df, parent_tabs="T", df_manager=None)
    assert isinstance(out, widgets.Box) and not isinstance(out, ExplorationTab)
    assert tabulon.plot(df, "a").title == "a" and tabulon.plot(df).title == "Overview"


def test_a_tab_follows_the_current_dataframe_and_bad_input_gets_a_notice(shown):
    df = pd.DataFrame({"a": [1, 2]})
    view = tabulon.glimpse(df)
    view._ipython_display_()
    manager = view.df_manager
    assert "2 rows and 1 columns" in texts(shown[0])

    class Step:
        result = {"result_df": pd.DataFrame({"a": [1, 2, 3], "b": [4, 5, 6]}), "description": "", "code": "",
                  "type": "Step", "old_df_name": "df", "new_df_name": "df2", "preview_columns_selection": None}

    manager.update_transformation(Step())
    view.tab_got_selected()
    assert "3 rows and 2 columns" in texts(shown[0])
    assert "tbn.glimpse needs a pandas DataFrame; it was given a list." in tabulon.glimpse([1, 2]).value
    assert "tbn.patterns needs a pandas DataFrame; it was given an int." in tabulon.patterns(3).value


# Every argument that names a column, given a label the frame lacks, with and without an
# open interface: a plain notice instead of the view's internal error.
MISSING_COLUMN_CALLS = [
    ("columns", (), {"target": "missing"}),
    ("over_time", ("missing",), {}),
    ("plot", ("missing",), {}),
    ("plot", (), {"y": "missing"}),
    ("plot", ("a", "missing"), {}),
    ("predictors", (), {"target": "missing"}),
    ("bivariate_plot", ("missing",), {}),
    ("bivariate_plot", ("a",), {"col_b": "missing"}),
    ("plot", (["a"],), {}),  # a list is no label
]


@pytest.mark.parametrize("parent_tabs", [None, "T"])
@pytest.mark.parametrize("name, args, kwargs", MISSING_COLUMN_CALLS)
def test_a_column_the_frame_lacks_gets_a_plain_notice(name, args, kwargs, parent_tabs):
    df = pd.DataFrame({"a": [1, 2], 0: [3, 4]})
    notice = getattr(tabulon, name)(df, *args, parent_tabs=parent_tabs, **kwargs)
    assert isinstance(notice, widgets.HTML), notice
    label = "['a']" if args == (["a"],) else "missing"
    assert html.escape(f"The column '{label}' does not exist in the dataframe.") in notice.value


def test_plot_takes_the_target_that_the_summary_hint_writes():
    df = pd.DataFrame({"a": [1.0, 2.0, 3.0], "t": ["x", "y", "x"]})
    view = tabulon.plot(df, "a", target="t", parent_tabs=TabSection(DfManager(df)))
    assert html.escape("tbn.plot(df, 'a', target='t')") in texts(view)
    titles = [t for w in walk(view) if isinstance(w, widgets.Tab) for t in w.titles]
    assert "vs Target" in titles
    assert html.escape("The column 'zz' does not exist") in tabulon.plot(df, "a", target="zz").value


def test_labels_that_are_falsy_or_not_text_are_columns_like_any_other():
    df = pd.DataFrame({0: [1, 2], False: [3, 4], "": [5, 6]})
    assert isinstance(tabulon.predictors(df, 0), ExplorationTab)
    assert isinstance(tabulon.plot(df, False, ""), ExplorationTab)
    assert isinstance(tabulon.columns(df, target=""), ExplorationTab)


# A forgotten, surplus or unknown argument: the TypeError a Python function of the same
# signature raises, word for word, without the repr of the frame.
def _python_twins():
    def glimpse(df, *, df_manager=None, parent_tabs=None): ...
    def columns(df, target=None, *, df_manager=None, parent_tabs=None): ...
    def predictors(df, target, *, df_manager=None, parent_tabs=None): ...
    def plot(df, x=None, y=None, *, target=None, df_manager=None, parent_tabs=None): ...
    def patterns(df, *, df_manager=None, parent_tabs=None): ...
    def correlations(df, *, df_manager=None, parent_tabs=None): ...
    def over_time(df, x, *, df_manager=None, parent_tabs=None): ...
    def bivariate_plot(df, col_a=None, col_b=None, *, df_manager=None, parent_tabs=None): ...
    def enable(print_messages=True): ...
    def disable(print_messages=True): ...
    return {f.__name__: f for f in [glimpse, columns, predictors, plot, patterns, correlations, over_time,
                                    bivariate_plot, enable, disable]}


WRONG_CALLS = [
    ("glimpse", (), {}),
    ("predictors", ("DF",), {}),
    ("over_time", (), {}),
    ("patterns", ("DF", "a"), {}),
    ("plot", ("DF", "a", "b", "c"), {}),
    ("plot", ("DF", "a", "b", "c"), {"target": "a"}),
    ("plot", ("DF", "a"), {"x": "b"}),
    ("predictors", ("DF",), {"df": "DF"}),
    ("enable", (), {"quiet": True}),
    # a keyword the call does not take (a typo) is no keyword passed on to the view
    ("plot", ("DF",), {"X": "a"}),
    ("glimpse", ("DF",), {"foo": 1}),
    ("columns", ("DF",), {"targte": "a"}),
    ("predictors", ("DF", "a"), {"parent_tab": None}),
    ("patterns", ("DF",), {"df_manger": None}),
    ("correlations", ("DF",), {"method": "spearman"}),
    ("over_time", ("DF", "a"), {"y": "b"}),
    ("bivariate_plot", ("DF",), {"x": "a"}),
    ("disable", (), {"print_message": False}),
    ("glimpse", ("DF", None), {}),  # the keyword-only ones are no positional arguments
    ("glimpse", ("DF",), {"target": "a"}),  # target is plot's and columns' alone
]


@pytest.mark.parametrize("name, args, kwargs", WRONG_CALLS)
def test_wrong_arguments_fail_as_a_python_function_would(name, args, kwargs):
    df = pd.DataFrame({"a": [1, 2], "b": ["x" * 50, "y"]})
    args = tuple(df if a == "DF" else a for a in args)
    kwargs = {k: df if v == "DF" else v for k, v in kwargs.items()}
    with pytest.raises(TypeError) as expected:
        _python_twins()[name](*args, **kwargs)
    with pytest.raises(TypeError) as raised:
        getattr(tabulon, name)(*args, **kwargs)
    assert str(raised.value) == str(expected.value).replace("_python_twins.<locals>.", "")
    assert "xxxxx" not in str(raised.value)


def test_opening_an_open_view_again_brings_its_tab_forward():
    from tabulon.viz import RelateColumns
    from tabulon.views.frame_visualization import FrameVisualization

    manager = DfManager(pd.DataFrame({"a": [1, 2, 3], 1: [4, 5, 6], True: [7, 8, 9]}))
    section = TabSection(manager)
    opened = [ColumnSummary(column="a", df_manager=manager, parent_tabs=section),
              ColumnSummary(column=1, df_manager=manager, parent_tabs=section),
              ColumnSummary(column=True, df_manager=manager, parent_tabs=section),  # 1 and True are two columns
              RelateColumns(x="a", y=1, df_manager=manager, parent_tabs=section),
              FrameVisualization(df_manager=manager, parent_tabs=section)]
    for view in opened:
        view.render_in(section)
    assert [w.tab_viewable for w in section.tab_windows] == opened
    again = [ColumnSummary(column="a", df_manager=manager, parent_tabs=section),
             RelateColumns(x="a", y=1, df_manager=manager, parent_tabs=section),
             FrameVisualization(df_manager=manager, parent_tabs=section)]
    for view, first in zip(again, [opened[0], opened[3], opened[4]]):
        view.render_in(section)
        assert [w.tab_viewable for w in section.tab_windows] == opened
        assert section.active_window.tab_viewable is first
    RelateColumns(x=1, y="a", df_manager=manager, parent_tabs=section).render_in(section)
    assert len(section.tab_windows) == 6  # the other direction is another view
    # a NaN label equals no value, itself included: still the same column
    nan = ColumnSummary(column=float("nan"), df_manager=manager, parent_tabs=section)
    nan.render_in(section)
    ColumnSummary(column=float("nan"), df_manager=manager, parent_tabs=section).render_in(section)
    assert len(section.tab_windows) == 7 and section.active_window.tab_viewable is nan


# ---------------------------------------------------------------- help


CELL_CALLS = ["glimpse", "columns", "plot", "over_time", "predictors", "patterns", "correlations", "bivariate_plot"]


def test_help_of_the_package_lists_the_entry_points():
    import pydoc

    import tabulon as tbn

    text = pydoc.render_doc(tbn, renderer=pydoc.plaintext)
    for entry in ["import tabulon as tbn", "tbn.enable()", "tbn.disable()", "start screen", "tabulon_autoimport.py"]:
        assert entry in text
    for name in CELL_CALLS:
        assert f"tbn.{name}(df" in text


@pytest.mark.parametrize("name", CELL_CALLS + ["enable", "disable"])
def test_every_call_has_a_plain_signature_and_documents_its_keywords(name):
    import inspect
    import pydoc

    import tabulon as tbn

    function = getattr(tbn, name)
    signature = inspect.signature(function)
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert f"{name}{signature}" in text.splitlines()[2]
    assert "object" not in str(signature) and "->" not in text
    # read as a function of its module, not as a method of pybind11's function record
    assert f"function {name} in module tabulon." in text.splitlines()[0]
    assert "method of" not in text and "pybind11" not in text
    keywords = [p.name for p in signature.parameters.values() if p.default is not p.empty]
    if any(p.kind is p.VAR_KEYWORD for p in signature.parameters.values()):
        keywords += ["df_manager", "parent_tabs"]
    for keyword in keywords:
        assert f"{keyword}:" in function.__doc__, keyword
