"""Figures of two categoric columns: mosaic, stacked and facet bars, score plots and heatmap."""

import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
import tabulon.explore.plots as plots
from tabulon.explore.constants import MARGINAL_DENSITY_COLOR

BACKGROUND = ("rgba(0,0,0,0)", "rgba(0,0,0,0)")


@pytest.fixture(autouse=True)
def raw_errors(monkeypatch):
    monkeypatch.setattr(environment, "SHOW_RAW_EXCEPTIONS", True)


@pytest.fixture
def pairs():
    # x: 70 "a" and 30 "b"; y: "u"/"v", and "b" rows never hold "v"; c: "q" only with "a"
    # (and only with "v"); the last two rows lack x or y.
    x = ["a"] * 70 + ["b"] * 30 + [None, "a"]
    y = ["u", "v"] * 35 + ["u"] * 30 + ["v", None]
    c = (["p", "q", "r", "p"] * 18)[:70] + ["p", "r"] * 15 + ["p", "p"]
    return pd.DataFrame({"x": x, "y": y, "c": c})


def background(fig):
    return (fig.layout.paper_bgcolor, fig.layout.plot_bgcolor)


def test_module_frame():
    names = ["maybe_expand_value_counts", "mosaic_plot", "cat2_to_cat2_facet_bar_plot", "cat2_to_cat10_srplot",
             "stacked_bar_chart_sorted_by_x", "cat10_to_cat10_srplot", "cat10_to_cat2_srplot"]
    namespace = {}
    exec("from tabulon.explore.plots import *", namespace)
    assert set(names) | {"BAR_OPACITY", "np", "go", "value_counts", "embeddable_plain_blocking"} <= set(namespace)
    assert plots.mosaic_plot.__doc__ == (
        "\n    A figure widget for a mosaic plot (used to display two binary variables).\n    ")
    assert plots.stacked_bar_chart_sorted_by_x.__doc__ == (
        "\n    A stacked bar chart, where y is the group variable and x is on the x axis.\n    ")
    assert plots.cat2_to_cat2_facet_bar_plot.__doc__ == "\n    A bar plot of x, facetted by y.\n    "
    assert plots.cat10_to_cat2_srplot.__doc__ is None


def test_maybe_expand_value_counts():
    total = pd.Series([5, 3, 2], index=["a", "b", "c"])
    full = pd.Series([1, 1, 1], index=["c", "a", "b"])
    assert plots.maybe_expand_value_counts(full, total) is full
    part = pd.Series([4], index=["b"])
    expanded = plots.maybe_expand_value_counts(part, total)
    assert list(expanded.index) == ["a", "b", "c"] and list(expanded) == [0, 4, 0]


def test_mosaic_plot(pairs):
    fig = plots.mosaic_plot(pairs, "x", "y", df_manager=None)
    u, v = fig.data
    assert u.x == (35.0, 85.0) and u.width == (70.0, 30.0) and (u.name, v.name) == ("u", "v")
    assert u.y == (50.0, 100.0) and v.y == (50.0, 0.0)  # "b" never holds "v": a segment of 0
    assert u.opacity == 0.8 and u.marker.line.color == "white" and u.textfont.family == "Arial"
    layout = fig.layout
    assert layout.barmode == "stack" and layout.xaxis.ticktext == ("a", "b") and layout.xaxis.tickvals == (35, 85)
    assert layout.xaxis.range == (0, 100) and layout.yaxis.ticksuffix == "%" and layout.yaxis.hoverformat == ".1f"
    assert (layout.width, layout.height, layout.margin.l, layout.margin.pad) == (500, 300, 40, 0)
    assert background(fig) == BACKGROUND


def test_stacked_bar_chart(pairs):
    fig = plots.stacked_bar_chart_sorted_by_x(pairs, "x", "y", border=False)
    assert [t.name for t in fig.data] == ["u", "v"]
    assert fig.data[0].x == ("a", "b") and fig.data[0].y == (35, 30)
    assert fig.data[1].x == ("a", "b") and fig.data[1].y == (35, 0)  # a group lacking "b" gets 0
    assert fig.layout.xaxis.type == "category" and fig.layout.hovermode == "x" and fig.layout.margin.t == 30
    numeric = pd.DataFrame({1: ["a", "b"], 2: ["c", "c"]})
    fig = plots.stacked_bar_chart_sorted_by_x(numeric, 1, 2)
    assert fig.layout.xaxis.title.text == "1" and fig.layout.yaxis.title.text == "2"


def test_facet_bar_plot(pairs):
    fig = plots.cat2_to_cat2_facet_bar_plot(pairs, "x", "c")
    left, right, x_bar, y_bar = fig.data
    assert (left.name, right.name, right.xaxis) == ("a", "b", "x2")
    complete = pairs[["x", "c"]].dropna()
    assert sum(left.x) == (complete["x"] == "a").sum() == 71 and sum(right.x) == 30
    assert x_bar.x == ("a", "b") and x_bar.y == (71, 30) and x_bar.marker.color == MARGINAL_DENSITY_COLOR
    assert (x_bar.xaxis, x_bar.yaxis, y_bar.xaxis) == ("x3", "y2", "x4")
    layout = fig.layout
    assert layout.xaxis.domain == (0, 0.35) and layout.xaxis2.domain == (0.35, 0.7)
    assert layout.xaxis3.tickvals == ("", "") and layout.xaxis3.side == "top"
    assert (layout.bargap, layout.showlegend, layout.height) == (0.1, False, 500)


def test_cat10_to_cat2_srplot(pairs):
    fig = plots.cat10_to_cat2_srplot(pairs, "c", "x")
    a, b, c_bar, x_bar = fig.data
    assert (a.name, b.name, c_bar.name, x_bar.name) == ("a", "b", "c", "x")
    assert a.x == ("p", "q", "r")
    for i in range(3):
        assert a.y[i] + b.y[i] == pytest.approx(100)
    assert b.y[1] == 0  # "q" occurs only with "a"
    assert c_bar.y == (51, 18, 32) and x_bar.x == (71, 30) and not c_bar.showlegend
    layout = fig.layout
    assert layout.yaxis.title.text == "x (share in %)" and layout.yaxis.domain == (0, 0.73)
    assert layout.yaxis2.anchor == "x2" and layout.yaxis3.side == "right" and layout.legend.orientation == "h"
    assert (layout.margin.l, layout.margin.r, layout.margin.b, layout.margin.t) == (80, 80, 50, 30)


@pytest.mark.parametrize("same_y_axis", [False, True])
def test_cat2_to_cat10_srplot(pairs, same_y_axis):
    fig = plots.cat2_to_cat10_srplot(pairs, "x", "c", same_y_axis=same_y_axis)
    a, b, top = fig.data
    assert a.y == b.y == ("p", "q", "r") and b.x == (15, 0, 15)  # "b" lacks "q": a bar of 0
    assert a.x == (36, 18, 17)
    assert (a.xaxis, b.xaxis) == ("x", "x2") and top.x == ("a", "b") and top.name == ""
    layout = fig.layout
    assert layout.xaxis.title.text == "a" and layout.xaxis2.title.text == "b"
    assert layout.xaxis.autorange == ("reversed" if same_y_axis else None)
    assert layout.margin.t == 40 and layout.xaxis3.anchor == "y2"


def test_cat2_to_cat10_srplot_needs_two_classes(monkeypatch, pairs):
    one_class = pairs[pairs["x"] == "a"]
    with pytest.raises(ValueError, match="needs two distinct values"):
        plots.cat2_to_cat10_srplot(one_class, "x", "c")
    monkeypatch.setattr(environment, "SHOW_RAW_EXCEPTIONS", False)
    shown = plots.cat2_to_cat10_srplot(one_class, "x", "c")
    assert "needs two distinct values" in shown.children[0].value


def test_cat10_to_cat10_srplot(pairs):
    fig = plots.cat10_to_cat10_srplot(pairs, "c", "y", df_manager=None)
    heatmap, x_bar, y_bar = fig.data
    z = np.array(heatmap.z)
    assert heatmap.x == ("p", "q", "r") and heatmap.y == ("u", "v")
    shares = pd.crosstab(pairs["y"], pairs["c"], normalize="columns")
    np.testing.assert_allclose(z, shares.to_numpy())
    assert z[0][1] == 0  # "q" never holds "u": a tile of 0, not a gap
    assert heatmap.showscale is False and heatmap.xgap == heatmap.ygap == 0.5 and heatmap.hoverinfo == "z"
    assert x_bar.yaxis == "y2" and y_bar.xaxis == "x3" and y_bar.hoverinfo == "none"
    assert fig.layout.yaxis2.domain == (0.75, 1) and fig.layout.margin.t == 30
    empty = plots.cat10_to_cat10_srplot(pairs.assign(y=None), "c", "y")
    assert empty.data[0].z in (None, ())


def test_heatmap_rows_follow_the_y_categories(monkeypatch):
    # Counts ordered by frequency: a subset can list the categories in another order.
    monkeypatch.setattr(plots, "value_counts", lambda series: series.value_counts())
    df = pd.DataFrame({"x": ["A"] * 5 + ["B"] * 4, "y": ["p", "p", "p", "q", "q", "q", "q", "q", "p"]})
    fig = plots.cat10_to_cat10_srplot(df, "x", "y")
    heatmap = fig.data[0]
    shares = {(x, y): heatmap.z[i][j] for i, y in enumerate(heatmap.y) for j, x in enumerate(heatmap.x)}
    assert shares[("A", "p")] == pytest.approx(3 / 5) and shares[("B", "q")] == pytest.approx(3 / 4)
    fig = plots.stacked_bar_chart_sorted_by_x(df.rename(columns={"x": "a", "y": "b"}), "b", "a")
    for trace in fig.data:
        counts = dict(zip(trace.x, trace.y))
        group = df[df["x"] == trace.name]["y"].value_counts()
        assert counts == group.to_dict()


@pytest.mark.parametrize("name", ["mosaic_plot", "cat2_to_cat2_facet_bar_plot", "cat2_to_cat10_srplot",
                                  "stacked_bar_chart_sorted_by_x", "cat10_to_cat10_srplot", "cat10_to_cat2_srplot"])
@pytest.mark.parametrize("x, y", [(("first", "x"), ("second", "y")), (True, False)])
def test_labels_of_two_levels_and_true_false(pairs, name, x, y):
    df = pairs[["x", "y"]]
    df.columns = pd.MultiIndex.from_tuples([x, y]) if isinstance(x, tuple) else [x, y]
    fig = getattr(plots, name)(df, x, y)
    assert type(fig).__name__ == "FigureWidget"
    titles = [axis.title.text for axis in (fig.layout.xaxis, fig.layout.yaxis) if axis.title.text]
    assert str(x) in titles or str(y) in titles or name == "cat2_to_cat2_facet_bar_plot"


@pytest.mark.parametrize("make", [
    lambda: plots.stacked_bar_chart_sorted_by_x(pd.DataFrame({"x": ["a", "b", "a"], "y": ["u", "v", "v"]}), "x", "y"),
    # plotly express's figure taken over without a second validation (the first figure
    # too: its traces and layout as plotly's Figure validated them)
    lambda: __import__("tabulon.explore.time_series_chart", fromlist=["_"]).UnivariateTimeSeriesChart(
        pd.DataFrame({"when": pd.date_range("2021-03-01", periods=6, freq="D")}), "when"
    ).figure_outlet.children[0],
], ids=["figure", "plotly express figure"])
def test_a_figure_reaches_the_browser_with_its_traces_in_one_message(monkeypatch, synced, make):
    """The page draws a figure from the message that opens it: traces sent in a later
    update would be drawn late, or never (an empty figure)."""
    from ipywidgets.widgets import widget as ipywidget

    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    opened = []
    create_comm = ipywidget.comm.create_comm
    monkeypatch.setattr(ipywidget.comm, "create_comm", lambda **kw: opened.append(kw) or create_comm(**kw))

    fig = make()
    (state,) = [kw["data"]["state"] for kw in opened if kw["data"]["state"].get("_model_name") == "AnyModel"]
    assert len(state["_widget_data"]) == len(fig.data) > 0
    assert len(state["_widget_data"][0]["x"]) == len(fig.data[0].x)
    assert state["_widget_layout"]["xaxis"] == fig.layout.xaxis.to_plotly_json()
    assert not [s for w, s in synced if w is fig and {"_widget_data", "_widget_layout"} & set(s)]
    assert fig.comm is not None and "open" not in vars(fig)
    fig.data[0].name = "renamed"  # later changes reach the page as before
    assert [s["_py2js_restyle"]["restyle_data"] for w, s in synced if w is fig and s.get("_py2js_restyle")] == [
        {"name": ["renamed"]}]
    with pytest.raises(ValueError):  # and are validated as usual
        fig.layout.title.font.size = "large"
    with pytest.raises(ValueError):
        fig.data[0].marker.color = "not a colour"
