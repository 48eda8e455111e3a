"""Figures of columns whose values a widget message (JSON) cannot carry or the page
cannot draw: the figure's state packs as a kernel sends it, and the plot creator's code
draws the same figure in a plain namespace."""

import decimal

import numpy as np
import pandas as pd
import plotly.graph_objects as go
import pytest

import tabulon._environment as environment
import tabulon.explore.__modules__ as explore
import tabulon.views.plot_builder_options as pbo
from tabulon.df_manager import DfManager
from tabulon.views.plot_creator import PlotCreator
from tests.explore.conftest import texts, walk
from tests.support import plain_figure, run_code, unsendable_states

KINDS = {
    "interval": pd.cut(pd.Series([1, 2, 3, 4]), 2),
    "period": pd.Series(pd.period_range("2020-01", periods=4, freq="M")),
    "timedelta": pd.Series(pd.to_timedelta([5, 10, 15, None], unit="min")),
    "decimal": pd.Series([decimal.Decimal("1.10"), decimal.Decimal("2"), None, decimal.Decimal("3")]),
    "complex": pd.Series([1 + 2j, 3, 4j, 1]),
    "boolean with NA": pd.Series([True, None, False, True], dtype="boolean"),
    "string with NA": pd.Series(["a", None, "b", "a"], dtype="string"),
    "objects with NA": pd.Series(["a", pd.NA, "b", "a"], dtype=object),
    "text and decimals": pd.Series(["a", decimal.Decimal("1.5"), None, "b"], dtype=object),
    "float16": pd.Series([1, 2.5, 3, 4], dtype="float16"),
    "dates in seconds": pd.Series(pd.to_datetime(["2020-01-01", "2020-01-03", None, "2020-01-02"])).astype("datetime64[s]"),
    "dates with a time zone": pd.Series(pd.to_datetime(["2020-01-01", "2020-01-03", None, "2020-01-02"])).dt.tz_localize("Europe/Paris"),
    "near the largest floats": pd.Series([1e308, -1e308, 0.0, 1.0]),
}


@pytest.fixture(autouse=True)
def inline(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


def sent_arrays_of_float16(widget):
    """Whether the traces as the page receives them hold an array of float16, which
    the page cannot make."""
    from ipywidgets.widgets.widget import _remove_buffers

    return "'float16'" in str(_remove_buffers(widget.get_state())[0]["_widget_data"])


def frame(kind):
    return pd.DataFrame({"c": KINDS[kind], "n": [1.0, 2.0, 3.0, 5.0]})


def creator_figure(df, figure_type, columns):
    creator = PlotCreator(df_manager=DfManager(df, symbols={"df": df}, df_name="df"))
    creator.figure_type_select.value = figure_type
    x = pbo.XAxisWithMaybeSortColumn if figure_type in ("line", "area") else pbo.XAxis
    for option, column in zip((x, pbo.YAxisWithMultipleColumns), columns):
        creator.config_got_selected(option)
        block = creator.configs[-1]
        if option is pbo.YAxisWithMultipleColumns:
            block.columns.value = [column]
        else:
            block.singleselect.value = column
        if hasattr(block, "sort_column"):
            block.sort_column.value = True
    code = creator.get_figure_code()
    assert all(f"'{column}'" in code.split("px.")[-1] for column in columns), code
    creator.force_figure_update()
    (widget,) = creator.result_renderer.result_outlet.children
    assert isinstance(widget, go.FigureWidget), texts(widget)
    return creator, widget


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("figure_type, columns", [("histogram", ["c"]), ("scatter", ["n", "c"]), ("line", ["c", "n"])])
def test_plot_creator_figures_reach_the_page_and_the_code_draws_them(kind, figure_type, columns):
    df = frame(kind)
    if kind == "text and decimals" and figure_type == "line":
        columns = columns[::-1]  # text and numbers do not sort together: sorted by the numbers
    before = df.copy()
    creator, widget = creator_figure(df, figure_type, columns)
    assert unsendable_states([widget]) == [] and not sent_arrays_of_float16(widget)
    code = creator.get_figure_code()
    namespace = run_code(code, df)
    assert plain_figure(namespace["fig"]) == plain_figure(widget)
    pd.testing.assert_frame_equal(df, before)


def test_durations_are_drawn_as_seconds_in_a_frame_of_their_own():
    df = frame("timedelta")
    creator, widget = creator_figure(df, "histogram", ["c"])
    code = creator.get_figure_code()
    assert "figure_df['c'] = figure_df['c'].dt.total_seconds()" in code
    assert list(widget.data[0].x[:3]) == [300.0, 600.0, 900.0]
    taken = {"df": df, "figure_df": 1}
    creator = PlotCreator(df_manager=DfManager(df, symbols=taken, df_name="df"))
    creator.figure_type_select.value = "histogram"
    assert "figure_df_1 = df.copy()" in creator.get_figure_code()


@pytest.mark.parametrize("index, figure_type", [
    (pd.MultiIndex.from_tuples([("a", 1), ("a", 2), ("b", 1), ("b", 2)]), "scatter"),
    (pd.MultiIndex.from_tuples([("a", 1), ("a", 2), ("b", 1), ("b", 2)]), "funnel"),
    (pd.Index([4, 3, 2, 1], name="n"), "line"),
    (pd.Index([4, 3, 2, 1], name="n"), "area"),
])
def test_row_indexes_plotly_cannot_take(index, figure_type):
    df = frame("float16").astype({"c": "float64"}).set_axis(index)
    creator, widget = creator_figure(df, figure_type, ["n"])
    namespace = run_code(creator.get_figure_code(), df)
    assert plain_figure(namespace["fig"]) == plain_figure(widget)


EXPLORATIONS = {
    "one column": lambda df: explore.plot(df, "c"),
    "two columns": lambda df: explore.plot(df, "c", "n"),
    "two columns turned": lambda df: explore.compare(df, "n", "c"),
    "bivariate plot": lambda df: explore.bivariate_plot(df, "c", "n"),
    "live histogram": lambda df: explore.LiveHistogram(df, "c"),
}


NUMBERS = ["float16"]


@pytest.mark.parametrize("kind, view", [(kind, view) for view in EXPLORATIONS for kind in KINDS
                                        if view != "live histogram" or kind in NUMBERS])
def test_exploration_figures_reach_the_page(kind, view):
    shown = EXPLORATIONS[view](frame(kind))
    for tab in [w for w in walk(shown) if type(w).__name__ == "Tab"]:
        for i in range(len(tab.children)):
            tab.selected_index = i
    widgets = list(walk(shown))
    assert "could not be built" not in texts(shown)
    assert any(isinstance(w, go.FigureWidget) for w in widgets)
    assert unsendable_states(widgets) == []
    assert not any(sent_arrays_of_float16(w) for w in widgets if isinstance(w, go.FigureWidget))


def test_values_plotly_cannot_write_either_are_told_in_plain_words():
    df = pd.DataFrame({"c": [b"a", b"b", object()]})
    creator = PlotCreator(df_manager=DfManager(df, symbols={"df": df}, df_name="df"))
    creator.figure_type_select.value = "histogram"
    creator.config_got_selected(pbo.XAxis)
    creator.configs[-1].singleselect.value = "c"
    creator.force_figure_update()
    (shown,) = creator.result_renderer.result_outlet.children
    assert "The figure's x values cannot be sent to the page: Object of type bytes" in shown.value
    assert "Traceback" not in shown.value


@pytest.mark.parametrize("kind", ["list", "struct"])
def test_a_column_of_arrow_containers_gets_the_notice_of_lists_instead_of_an_empty_figure(kind):
    pa = pytest.importorskip("pyarrow", exc_type=ImportError)  # left out of the oldest environment
    arrow_type = pa.list_(pa.int64()) if kind == "list" else pa.struct([("a", pa.int64())])
    values = [[1, 2], [3], [], None] if kind == "list" else [{"a": 1}, {"a": 2}, None, {"a": 3}]
    column = pd.Series(pd.array(values, dtype=pd.ArrowDtype(arrow_type)))
    df = pd.DataFrame({"c": column, "n": [1, 2, 3, 4]})
    for figure_type in ["histogram", "scatter"]:
        creator = creator_drawing(df, figure_type, "c")
        (shown,) = creator.result_renderer.result_outlet.children
        assert not isinstance(shown, go.FigureWidget), (kind, figure_type)
        assert "The column <b>&#x27;c&#x27;</b> holds lists, dicts or other containers" in shown.value
        assert "Traceback" not in shown.value


def test_binned_columns_keep_the_order_of_their_bins():
    df = pd.DataFrame({"b": pd.cut(pd.Series([1, 5, 25, 3, 30]), [0, 2, 10, 100]), "n": [1, 2, 3, 4, 5]})
    shown = explore.compare(df, "b", "n")
    box = next(w for w in walk(shown) if isinstance(w, go.FigureWidget))
    assert [t.name for t in box.data if t.type == "box"][:3] == ["(0, 2]", "(2, 10]", "(10, 100]"]
    # the plot creator's figures and their code: the axis takes the bins' order, not the
    # order in which the rows hold them
    df = pd.DataFrame({"b": pd.cut(pd.Series([30, 5, 25, 1, 3]), [0, 2, 10, 100]), "n": [1, 2, 3, 4, 5]})
    for figure_type in ["bar", "box", "histogram"]:
        creator = creator_drawing(df, figure_type, "b")
        (fig,) = creator.result_renderer.result_outlet.children
        assert fig.layout.xaxis.categoryarray == ("(0, 2]", "(2, 10]", "(10, 100]"), figure_type
        exported = run_code(creator.get_figure_code(), df)["fig"]
        assert exported.layout.xaxis.categoryarray == fig.layout.xaxis.categoryarray
        assert sorted(fig.data[0].x) == sorted(str(v) for v in df["b"])


def test_a_row_index_of_several_levels_is_said_to_be_numbered_in_the_page():
    index = pd.MultiIndex.from_tuples([("a", 1), ("a", 2), ("b", 1)], names=["k", "i"])
    df = pd.DataFrame({"n": [3, 1, 2]}, index=index)
    creator = PlotCreator(df_manager=DfManager(df, symbols={"df": df}, df_name="df"))
    creator.figure_type_select.value = "line"
    creator.config_got_selected(pbo.XAxis)
    creator.configs[-1].singleselect.value = "n"
    creator.force_figure_update()
    (fig,) = creator.result_renderer.result_outlet.children
    assert isinstance(fig, go.FigureWidget) and ".reset_index(drop=True)" in creator.get_figure_code()
    assert "index of several levels" in creator.index_note.value and "df = df.reset_index()" in creator.index_note.value
    assert sorted([list(fig.data[0].x), list(fig.data[0].y)]) == [[0, 1, 2], [3, 1, 2]]  # the row numbers the note speaks of
    flat = pd.DataFrame({"n": [3, 1, 2]})
    creator = PlotCreator(df_manager=DfManager(flat, symbols={"df": flat}, df_name="df"))
    creator.force_figure_update()
    assert creator.index_note.value == ""


def creator_drawing(df, figure_type, x):
    """A plot creator over `df` that has drawn a figure of the type with `x` on its x axis."""
    creator = PlotCreator(df_manager=DfManager(df, symbols={"df": df}, df_name="df"))
    creator.figure_type_select.value = figure_type
    creator.config_got_selected(pbo.XAxis)
    creator.configs[-1].singleselect.value = x
    creator.force_figure_update()
    return creator
