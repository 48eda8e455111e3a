"""Relations of two columns: kinds, the comparison and its relation functions, the
views of columns without a figure, the figures and the drill-down tables."""

import datetime
import decimal
import html
import inspect
import re
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import tabulon.explore.__modules__ as m
from tabulon.explore import utils

from .conftest import texts, walk



def kinds_frame(n=60, label=str):
    rng = np.random.default_rng(1)
    values = {
        "numeric": rng.normal(size=n),
        "cat2": rng.choice(["<b>yes</b>", "no"], n),
        "cat10": rng.choice(list("abcdefg"), n),
        "cat300": [f"v{i % 25}" for i in range(n)],
        "datetime": pd.date_range("2024-01-01", periods=n, freq="h"),
        "id": [f"<i>{i}" for i in range(n)],
        "constant": ["<b>same</b>"] * n,
        "only_nans": [np.nan] * n,
    }
    values["numeric"][3] = np.nan
    values["cat10"][5] = None
    return pd.DataFrame({label(k) if label is str else list(values).index(k): v for k, v in values.items()})


def tabs_of(widget):
    return [w for w in walk(widget) if isinstance(w, widgets.Tab)]


def select_all(widget):
    for tab in tabs_of(widget):
        for i in range(len(tab.children)):
            tab.selected_index = i


def errors(widget):
    return [t for t in texts(widget).split("\n") if "could not be built" in t]


# ---------------------------------------------------------------- kinds


@pytest.mark.parametrize("values, exclude, kind", [
    ([f"t{i}" for i in range(20)], False, "cat10"),
    ([f"t{i}" for i in range(21)], False, "id"),
    ([f"t{i}" for i in range(21)] + ["t0"], False, "cat300"),
    (pd.to_datetime(["2024-01-01", "2024-01-01"]), False, "constant"),
    ([1.5, 2.5], False, "numeric"),
    ([True, False, None], False, "cat2"),
    ([np.nan, np.nan], True, "only_nans"),
    ([1 + 2j, 3 - 1j, None, 2j], False, "cat10"),  # complex numbers have no order
])
def test_column_kinds(values, exclude, kind):
    assert m.semantic_column_class(pd.Series(values), exclude) == kind


@pytest.mark.parametrize("partner", [
    [1.0, 2, 3, 4],
    pd.Categorical(["a", "b", "a", None]),
    pd.date_range("2024-01-01", periods=4),  # aggregated over time: counted, not averaged
])
@pytest.mark.parametrize("columns", [["c", "p"], ["p", "c"], []])  # none: the frame's own view
def test_a_complex_column_beside_another_kind_draws_its_figures_without_the_complex_warning(inline, partner, columns):
    import plotly.graph_objects as go

    from tests.support import unsendable_states

    df = pd.DataFrame({"c": [1 + 2j, 3 - 1j, None, 2j], "p": partner})
    with warnings.catch_warnings():
        warnings.simplefilter("error", np.exceptions.ComplexWarning)
        view = m.plot(df, *columns)
        select_all(view)
    shown = list(walk(view))
    figures = [w for w in shown if isinstance(w, go.FigureWidget)]
    assert "could not be" not in texts(view) and figures
    for figure in figures:
        assert any(len(values) for trace in figure.data for values in (trace.x, trace.y) if values is not None)
    assert unsendable_states(shown) == []
    for w in shown:
        w.close()


def test_kind_predicates_and_the_id_switch(monkeypatch):
    s = pd.Series(range(5))
    assert (m.is_cat2_for_plot(s, 2), m.is_cat2_for_plot(s, 3)) == (True, False)
    assert (m.is_cat10_for_plot(s, 20), m.is_cat10_for_plot(s, 21)) == (True, False)
    assert (m.is_id_for_plot(s, 5), m.is_id_for_plot(s, 4)) == (True, False)
    assert m.is_datetime_for_plot(pd.Series(pd.to_datetime(["2024-01-01"]))) is True
    monkeypatch.setattr(m, "EXCLUDE_ID_TYPE", True)
    assert not m.is_id_for_plot(s, 5)
    assert m.semantic_column_class(pd.Series([f"t{i}" for i in range(30)])) == "cat300"
    monkeypatch.setattr(m, "CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT", 40)
    assert m.semantic_column_class(pd.Series([f"t{i}" for i in range(30)])) == "cat10"


# ---------------------------------------------------------------- signatures and argument errors


@pytest.mark.parametrize("name, signature", [
    ("semantic_column_class", "(series, exclude_numeric=False, **kwargs)"),
    ("plot", "(df, x=None, y=None, **kwargs)"),
    ("compare", "(df, x, y, directional=False, x_not_numeric=False, y_not_numeric=False, **kwargs)"),
    ("get_compare_functions", "(col_a_desc, col_b_desc)"),
    ("relation_cat10_to_cat10", "(df, cat10_a, cat10_b, outlet=None, loading=None, **kwargs)"),
    ("relation_datetime_to_cat2", "(df, x, y, outlet=None, loading=None, **kwargs)"),
    ("relation_cat2_to_datetime", "(df, x, y, **kwargs)"),
    ("_relation_cat300_to_cat300", "(df, cat300_a, cat300_b, **kwargs)"),
    ("box_or_violin_plot", "(df, x, y, plot_type='violin', **kwargs)"),
    ("cat_to_cat_uniques_table", "(df, cat300, y_any, show_df_subset_string=True, **kwargs)"),
    ("cat300_downsample_cat10_plot", "(base_plot, df, x, y, **kwargs)"),
    ("change_df_column_order", "(df, top_columns, **kwargs)"),
])
def test_signatures(name, signature):
    assert str(inspect.signature(getattr(m, name))) == signature


@pytest.mark.parametrize("call, message", [
    (lambda df: m.get_compare_functions("numeric"), r"get_compare_functions\(\) missing 1 required positional argument: 'col_b_desc'"),
    (lambda df: m.get_compare_functions("a", "b", kind=1), "unexpected keyword argument 'kind'"),
    (lambda df: m._relation_numeric_to_cat2(df, "a", "b", "c"), r"takes 3 positional arguments but 4 were given"),
    (lambda df: m.semantic_column_class(df["a"], False, 1), r"takes from 1 to 2 positional arguments but 3 were given"),
    (lambda df: m.boxplot(df, "a", x="b"), "got multiple values for argument 'x'"),
    (lambda df: m._relation_numeric_to_numeric(df, "a", "a", kind="scatter"), "multiple values for keyword argument 'kind'"),
    (lambda df: m._relation_cat2_to_cat300(df, "a", "b", y_is_high_cat=False), "multiple values for keyword argument 'y_is_high_cat'"),
])
def test_argument_errors(monkeypatch, call, message):
    monkeypatch.setattr("tabulon._environment.SHOW_RAW_EXCEPTIONS", True)
    with pytest.raises(TypeError, match=message):
        call(pd.DataFrame({"a": [1.0, 2.0], "b": ["x", "y"]}))


# ---------------------------------------------------------------- the comparison


KINDS = ["numeric", "cat2", "cat10", "cat300", "datetime", "id", "constant", "only_nans"]
SPECIAL = ["id", "constant", "empty", "only_nans"]


@pytest.mark.parametrize("a", KINDS + ["empty"])
@pytest.mark.parametrize("b", KINDS + ["empty"])
def test_compare_functions_for_every_pair_of_kinds(a, b):
    to, back = m.get_compare_functions(a, b)
    if a in SPECIAL:
        names = (f"relation_{a}_to_any", f"relation_any_to_{a}")
    elif b in SPECIAL:
        names = (f"relation_any_to_{b}", f"relation_{b}_to_any")
    else:
        names = (f"relation_{a}_to_{b}", f"relation_{b}_to_{a}")
    assert (to, back) == (getattr(m, names[0]), getattr(m, names[1]))


@pytest.mark.parametrize("label", [str, int])
def test_compare_every_pair_builds_without_error_or_markup(inline, label):
    df = kinds_frame(label=label)
    for x in df.columns:
        for y in df.columns:
            if x == y:
                continue
            view = m.compare(df, x, y)
            select_all(view)
            assert errors(view) == [], (x, y)
            shown = texts(view)
            assert "<b>same" not in shown and "<i>0" not in shown and "<b>yes" not in shown, (x, y)
            titles = [list(t.titles) for t in tabs_of(view)][0]
            if "datetime" in (m.semantic_column_class(df[x]), m.semantic_column_class(df[y])) and x != y:
                assert titles[-2:] in ([str(x), str(y)], [str(y), str(x)])
            else:
                assert titles == ["A predicts B", "B predicts A", str(x), str(y)]


def test_compare_shows_the_relation_functions_of_the_kinds(inline, monkeypatch):
    df = kinds_frame()
    calls = []
    for name in ["relation_numeric_to_cat2", "relation_cat2_to_numeric", "relation_datetime_to_cat10",
                 "relation_any_to_only_nans", "relation_only_nans_to_any"]:
        monkeypatch.setattr(m, name, lambda *a, _n=name, **k: calls.append((_n, a[1:], k)) or widgets.HTML(_n))
    view = m.compare(df, "numeric", "cat2", extra=1)
    assert view.children[0].code == "tbn.plot(df, 'numeric', 'cat2')"
    select_all(view)
    assert calls[:2] == [("relation_numeric_to_cat2", ("numeric", "cat2"), {"extra": 1}),
                         ("relation_cat2_to_numeric", ("cat2", "numeric"), {"extra": 1})]
    calls.clear()
    view = m.compare(df, "cat10", "datetime")
    assert list(tabs_of(view)[0].titles) == ["Over time", "datetime", "cat10"]
    assert calls == [("relation_datetime_to_cat10", ("datetime", "cat10"), {})]
    calls.clear()
    select_all(m.compare(df, "numeric", "only_nans"))
    assert [c[:2] for c in calls] == [("relation_any_to_only_nans", ("numeric", "only_nans")),
                                      ("relation_only_nans_to_any", ("only_nans", "numeric"))]
    calls.clear()
    view = m.compare(df, "numeric", "cat2", directional=True)
    assert tabs_of(view) == [] and [c[0] for c in calls] == ["relation_numeric_to_cat2"]


def test_compare_missing_same_and_not_numeric(inline):
    df = pd.DataFrame({"a": [1, 2, 3, 4, 5] * 2, "b": [1.0, 2.0] * 5})
    out = m.compare(df, "zz", "a")
    assert "Bivariate Plot:" in texts(out) and "'zz' does not exist" in texts(out) and "tbn.plot" not in texts(out)
    assert "tbn.plot(df, 'a', 'a')" not in texts(m.compare(df, "a", "a"))
    view = m.compare(df, "a", "b", x_not_numeric=True)
    assert list(tabs_of(view)[1].titles) == ["Boxplot"]  # "a" taken as categories: cat10 to numeric


def test_compare_draws_from_a_sample_but_takes_kinds_from_all_rows(inline, monkeypatch):
    monkeypatch.setattr(m, "get_option", lambda name: 50)
    df = pd.DataFrame({"x": np.arange(200.0), "y": ["a", "b"] * 100})
    df.loc[150:, "y"] = "c"
    seen = []
    monkeypatch.setattr(m, "relation_numeric_to_cat10", lambda d, x, y, **k: seen.append(len(d)) or widgets.HTML(""))
    m.compare(df, "x", "y")
    assert seen == [50]


@pytest.mark.parametrize("df, x, y, named", [
    (pd.DataFrame([[1, "a", 2.0], [2, "b", 3.0]], columns=["<b>a", "<b>a", "b"]), "b", "<b>a", "&lt;b&gt;a"),
    (pd.DataFrame({"n": [1.0, 2.0, 3.0], "<i>box": [[1], {"k": 2}, None]}), "n", "<i>box", "&lt;i&gt;box"),
])
def test_compare_refuses_a_shared_label_or_a_column_of_lists_naming_it(inline, df, x, y, named):
    refusal = re.compile(f"<b>(&#x27;)?{re.escape(named)}(&#x27;)?</b>.*(cannot tell apart|cannot be compared as they are)")
    for view in (m.compare(df, x, y), m.compare(df, y, x)):
        select_all(view)
        assert errors(view) == [] and tabs_of(view) == []
        assert refusal.search(texts(view)) and "<b>a" not in texts(view) and "<i>box" not in texts(view)
    assert view.children[0].code == f"tbn.plot(df, {y!r}, {x!r})"
    assert refusal.search(texts(m.bivariate_plot(df, x, y)))
    # the other columns of the frame can still be related
    df["c"] = [3.0, 1.0, 2.0][: len(df)]
    picker = m.bivariate_plot(df, x, y)
    dropdown = [w for w in walk(picker) if type(w).__name__ == "Singleselect"][1]
    dropdown.value = "c"
    select_all(picker)
    assert errors(picker) == [] and not refusal.search(texts(picker)) and tabs_of(picker)


def test_compare_refuses_labels_of_two_types_that_pandas_takes_for_one(inline):
    df = pd.DataFrame([[1.0, "a", 2.0], [2.0, "b", 3.0], [3.0, "c", 1.0]],
                      columns=pd.Index([np.int64(3), 3, "b"], dtype=object))
    for x, y in [("b", np.int64(3)), (3, "b")]:
        view = m.compare(df, x, y)
        select_all(view)
        assert errors(view) == [] and tabs_of(view) == [] and "cannot tell apart" in texts(view)


@pytest.mark.parametrize("y, titles", [
    ("y", ["Density plot", "Signal Rank Plot", "Scatter"]),
    ("c", ["Stacked Histogram"]),
])
def test_each_tab_of_two_columns_builds_its_figure_when_first_selected(inline, y, titles):
    # tbn.plot(df, x, y) in a cell: the first tab of each tab set is drawn at once, every
    # other tab's figure when the tab is first selected, and never again after that.
    import plotly.graph_objects as go

    import tabulon
    from tabulon.df_manager import DfManager
    from tabulon.helper import TabSection
    from tests.support import unsendable_states

    rng = np.random.default_rng(0)
    df = pd.DataFrame({"x": rng.normal(size=40), "y": rng.normal(size=40), "c": rng.choice(["a", "b", "c"], 40)})
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    section = TabSection(manager)
    tabulon.plot(df, "x", y, df_manager=manager).render_in(section)
    (relation,) = [t for t in tabs_of(section) if t.titles[:2] == ("A predicts B", "B predicts A")]
    (charts,) = tabs_of(relation.children[0])
    assert relation.titles == ("A predicts B", "B predicts A", "x", y) and charts.titles == tuple(titles)

    def figures(tabs, i):
        return [w for w in walk(tabs.children[i]) if isinstance(w, go.FigureWidget)]

    for tabs in (charts, relation):
        assert tabs.selected_index == 0 and len(figures(tabs, 0)) == 1
        for i in range(1, len(tabs.children)):  # the loading sign only
            assert figures(tabs, i) == [] and "Loading" in texts(tabs.children[i])
    for tabs in (charts, relation):
        for i in range(len(tabs.children)):
            tabs.selected_index = i
            built = figures(tabs, i)
            if tabs.titles[i] == "c":  # a text column's summary: tables
                assert '<h4>"c"</h4>' in texts(tabs.children[i]) and built == []
            else:  # a chart, or a number column's summary with its histogram
                assert built, tabs.titles[i]
            tabs.selected_index = 0
            tabs.selected_index = i
            assert [id(w) for w in figures(tabs, i)] == [id(w) for w in built]
    assert "could not be built" not in texts(section)
    assert unsendable_states(list(walk(section))) == []
    section.close()


# ---------------------------------------------------------------- special kinds


def test_views_of_columns_without_a_figure(inline, monkeypatch):
    df = pd.DataFrame({"<b>c": [pd.Timestamp("2024-01-01")] * 3, 7: [np.nan] * 3, "id": ["p", "q", "r"], "v": [1, 2, 3]})
    out = m.relation_constant_to_any(df, "<b>c", "v")
    assert texts(out).strip() == ("There are no reasonable visualizations because the column '&lt;b&gt;c' only has a "
                                  "single, constant value:<br>2024-01-01 00:00:00<br>")
    assert "column '7' only contains missing values." in texts(m.relation_any_to_only_nans(df, "v", 7))
    assert "is empty. It contains no values." in texts(m.relation_empty_to_any(df.iloc[:0], "v", "id"))
    previews = []
    monkeypatch.setattr(m, "preview", lambda d, **k: previews.append(list(d.columns)) or widgets.HTML("grid"))
    m.relation_id_to_id(df, "v", "id")
    m.relation_any_to_id(df, "v", "id")
    assert previews == [["id", "v", "<b>c", 7]] * 2
    notice = texts(m.relation_cat2_to_datetime(df, "<b>c", 7))
    assert "visualization of '&lt;b&gt;c' and '7' yet" in notice
    monkeypatch.setenv("TABULON_CONTACT_ADDRESS", "help@example.org")
    assert "contact us via help@example.org" in texts(m.relation_cat2_to_datetime(df, "a", "b"))


def test_change_df_column_order():
    df = pd.DataFrame({"A": [1], "B": [2], "C": [3]})
    assert list(m.change_df_column_order(df, ["B", "A"]).columns) == ["B", "A", "C"]
    assert list(m.change_df_column_order(df, []).columns) == ["A", "B", "C"]
    shared = pd.DataFrame([[1, 2, 3, 4]], columns=["a", "k", "a", "m"])
    moved = m.change_df_column_order(shared, ["m", "k"])
    assert list(moved.columns) == ["m", "k", "a", "a"] and moved.values.tolist() == [[4, 2, 1, 3]]
    with pytest.raises(ValueError):
        m.change_df_column_order(df, ["Z"])
    odd = pd.DataFrame({True: [1], "x": [2], float("nan"): [3]})
    moved = m.change_df_column_order(odd, [float("nan"), True])
    assert moved.columns[1] is True and moved.iloc[0].tolist() == [3, 1, 2]


def test_relation_function_puts_the_statement_above_the_view(inline, monkeypatch):
    calls = []
    monkeypatch.setattr(m, "_model_score_html_statement", lambda *a, **k: calls.append(("s", a[1:], k)) or widgets.HTML("s"))
    monkeypatch.setattr(m, "_relation_numeric_to_cat2", lambda *a, **k: calls.append(("v", a[1:], k)) or widgets.HTML("v"))
    out = m.relation_numeric_to_cat2(pd.DataFrame(), "A", "B", extra=2)
    assert [w.value for w in out.children] == ["s", "v"]
    assert calls == [("s", ("B",), {"feature": "A"}), ("v", ("A", "B"), {"extra": 2})]


# ---------------------------------------------------------------- figures


def test_box_plot_traces(inline):
    df = pd.DataFrame({"g": ["b", "a", "b", None, 3], 5: [1.0, 2.0, np.nan, 4.0, 5.0]})
    fig = next(w for w in walk(m.boxplot(df, "g", 5)) if hasattr(w, "data"))
    names = [t.name for t in fig.data]
    assert names[:-1] == ["3", "a", "b", None] and fig.data[-1].name == "5 (total)"
    assert [t.type for t in fig.data] == ["box", "box", "box", "bar", "box"]
    assert list(fig.data[3].y) == [1, 1, 1] and fig.data[3].yaxis == "y2" and fig.data[0].boxpoints is False
    assert fig.layout.xaxis.title.text == "g" and fig.layout.xaxis.type == "category"
    violin = next(w for w in walk(m.violin_plot(df, "g", 5)) if hasattr(w, "data"))
    assert violin.data[0].meanline.visible and violin.data[-1].box.visible


def test_figures_split_by_tuples_take_each_tuple_as_one_value(inline):
    df = pd.DataFrame({"t": [(1, 2), (3,), None, (1, 2), (), (3,)], "n": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]})
    box = next(w for w in walk(m.boxplot(df, "t", "n")) if hasattr(w, "data"))
    assert {t.name: list(t.y) for t in box.data[:3]} == {"(1, 2)": [1.0, 4.0], "(3,)": [2.0, 6.0], "()": [5.0]}
    split = next(w for w in walk(m.stacked_histogram(df, "n", "t")) if hasattr(w, "data"))
    assert {t.name: list(t.x) for t in split.data if t.name != "t None"} == {
        "t (1, 2)": [1.0, 4.0], "t (3,)": [2.0, 6.0], "t ()": [5.0]}


def test_score_plot_rebins_the_live_traces(inline):
    df = pd.DataFrame({"n": np.arange(100.0), "c": [True, False] * 50})
    df.loc[0, "n"] = np.nan
    box = m.numeric_to_cat2_srplot(df, "n", "c")
    fig = next(w for w in walk(box) if hasattr(w, "data"))
    slider = next(w for w in walk(box) if isinstance(w, widgets.IntSlider))
    assert [t.name for t in fig.data] == ["False", "True", "n", "c"]
    assert list(fig.data[3].x) == [50, 49]  # the row without a number is left out
    assert (slider.value, slider.min, slider.max) == (10, 2, 100)
    size10 = fig.data[0].xbins.size
    slider.value = 20
    assert [t.xbins.size for t in fig.data[:3]] == [pytest.approx(size10 / 2)] * 3
    box = m.cat2_to_numeric_srplot(df, "c", "n", same_y_axis=True)
    fig = next(w for w in walk(box) if hasattr(w, "data"))
    assert fig.layout.xaxis.autorange == "reversed" and [t.name for t in fig.data[:2]] == ["False", "True"]
    next(w for w in walk(box) if isinstance(w, widgets.IntSlider)).value = 5
    assert fig.data[0].ybins.size == fig.data[1].ybins.size == pytest.approx(98 / 5 * (1 + 1e-5))  # widened a little


@pytest.mark.parametrize("name, label", [("hexbin", "Count"), ("numeric_to_numeric_srplot", "Col. Freq.")])
def test_numeric_heatmaps_rebin_in_place(inline, name, label):
    df = pd.DataFrame({"x": [0.0, 1, 2, 3, np.inf, np.nan], "y": [0.0, 0, 1, 1, 1, 1]})
    out = getattr(m, name)(df, "x", "y")
    fig = next(w for w in walk(out) if hasattr(w, "data"))
    sliders = [w for w in walk(out) if isinstance(w, widgets.IntSlider)]
    y_slider, x_slider = sliders
    assert (x_slider.value, x_slider.min, y_slider.orientation) == (10, 1, "vertical")
    heat, top, right = fig.data
    assert len(heat.x) == 10 and label in heat.hovertext[0][0]
    right_y = right.y
    x_slider.value = 2
    assert len(fig.data[0].x) == 2 and len(fig.data[1].x) == 2 and np.array_equal(fig.data[2].y, right_y)
    assert sum(fig.data[1].y) == 4  # the infinite and the missing row are counted nowhere
    if name == "hexbin":
        assert np.nansum(np.array(fig.data[0].z, dtype=float)) == 4


def test_numeric_to_cat10_heatmap(inline):
    df = pd.DataFrame({"x": np.arange(30.0), "y": list("abc") * 10})
    out = m.numeric_to_cat10_srplot(df, "x", "y")
    fig, slider = out.children[0].children if not hasattr(out.children[0], "data") else out.children
    assert list(fig.data[0].y) == ["a", "b", "c"] and len(fig.layout.yaxis3.tickvals) == 3
    slider.value = 3
    assert len(fig.data[0].x) == 3 and np.allclose(np.nansum(np.array(fig.data[0].z, dtype=float), axis=0), 1)


def test_split_histograms(inline):
    df = pd.DataFrame({"n": [1.0, 2.0, 3.0, 4.0], "c": ["a", 1, "a", None]})
    fig = next(w for w in walk(m.stacked_histogram(df, "n", "c")) if hasattr(w, "data"))
    assert [t.name for t in fig.data] == ["c a", "c 1", "c None"]  # first appearance: they do not sort
    assert fig.layout.barmode == "stack" and fig.layout.yaxis.fixedrange
    box = m.numeric_to_cat2_srplot(pd.DataFrame({"n": [1.0, 2.0, 3.0], "c": ["b", 1, 1]}), "n", "c")
    assert [t.name for t in next(w for w in walk(box) if hasattr(w, "data")).data[:2]] == ["b", "1"]
    out = m.compare_numeric_split_by_cat2(pd.DataFrame({"n": [1, 2], "<c>": ["y", "x"]}), "n", "<c>")
    assert "split them by the &lt;c&gt; class?" in texts(out)
    assert [t.name for t in out.children[2].data] == ["<c> x", "<c> y"]


def drawn_counts(trace):
    """The rows a histogram trace draws, binned as the page bins them: left-closed bins
    from the start in steps of the size, none that starts within a millionth of a bin of
    the end."""
    bins = trace.xbins
    edges = [bins.start]
    while edges[-1] < bins.end - bins.size / 1e6:
        edges.append(edges[-1] + bins.size)
    return sum(1 for v in trace.x if edges[0] <= float(v) < edges[-1])


@pytest.mark.parametrize("values", [
    [1, 2, 3, 4, 5, 6],
    [1.0, 3.667, 6.333, 60.0],
    np.array([0, 1, 65504], dtype=np.float16),
    [7, 7, 7],
    [-1e300, 1e300],
])
def test_a_stacked_histogram_draws_every_row(inline, values):
    df = pd.DataFrame({"n": values, "c": list("aabbcc")[: len(values)]})
    fig = next(w for w in walk(m.stacked_histogram(df, "n", "c")) if hasattr(w, "data"))
    assert sum(len(t.x) for t in fig.data) == len(df)
    assert [drawn_counts(t) for t in fig.data] == [len(t.x) for t in fig.data]
    assert fig.data[0].xbins.start == float(df["n"].min())


def test_scatter_samples_large_frames(inline):
    small = m.scatter(pd.DataFrame({"a": [1, 2], "b": [3, 4]}), "a", "b")
    assert "randomly sampled" not in texts(small)
    big = m.scatter(pd.DataFrame({"a": np.arange(10001), "b": np.arange(10001)}), "a", "b")
    assert "more than 10,000 rows" in texts(big) and "sampled 10,000 rows." in texts(big)
    fig = next(w for w in walk(big) if hasattr(w, "data"))
    assert len(fig.data[0].x) == 10000 and fig.layout.width == 500


def test_top_values_plot(inline):
    df = pd.DataFrame({"x": [f"v{i}" for i in range(30) for _ in range(i + 1)] + [None], "y": 1})
    got = []
    out = m.cat300_downsample_cat10_plot(lambda d, x, y, **k: got.append((d, k)) or widgets.HTML("base"), df, "x", "y", z=1)
    assert "filtered the 20 most common values of 'x'" in texts(out)
    assert set(got[0][0]["x"]) == {f"v{i}" for i in range(10, 30)} and got[0][1] == {"z": 1}


# ---------------------------------------------------------------- drill-down


def test_drilldown_selection_gives_the_subset_and_its_code(inline, monkeypatch):
    df = pd.DataFrame({"k": [2, 1, 2, None, 3, 1], "v": ["a", "b", None, "c", "c", "b"], "o": range(6)})
    grid, outlet = m.cat_to_cat_uniques_table(df, "k", "v").children
    table = grid.get_changed_df()
    assert list(table.columns) == ["k", "Unique values of v", "Subset row count"]
    assert table.values.tolist() == [[1.0, 1, 2], [2.0, 1, 2], [3.0, 1, 1]]
    assert "distribution of v in the selected subset" in texts(outlet)
    previews = []
    monkeypatch.setattr(m, "preview", lambda d, **k: previews.append(d) or widgets.HTML("raw"))
    grid.grid.change_selection([0, 2])
    header = outlet.children[0].value
    code = header.split("<code>")[1].split("</code>")[0]
    assert code == "df[df[&#x27;k&#x27;].isin([1.0, 3.0])]"
    selected = eval(code.replace("&#x27;", "'"), {"df": df})
    assert selected.index.tolist() == [1, 4, 5]
    assert list(outlet.children[1].titles) == ["Subset v", "Raw data view"]
    outlet.children[1].selected_index = 1
    assert previews[0].index.tolist() == [1, 4, 5] and list(previews[0].columns) == ["k", "v", "o"]


def test_numeric_drilldown_bins_with_the_slider(inline):
    df = pd.DataFrame({"x": np.r_[np.arange(40.0), np.inf, np.nan], "y": ["a", "b"] * 21})
    slider, outlet = m.numeric_to_cat_drilldown(df, "x", "y").children
    bins = next(w for w in walk(slider) if isinstance(w, widgets.IntSlider))
    assert (bins.value, bins.min, bins.max) == (10, 2, 100)
    grid = next(w for w in walk(outlet) if hasattr(w, "get_changed_df"))
    assert len(grid.get_changed_df()) == 10 and grid.get_changed_df()["Subset row count"].sum() == 40
    bins.value = 4
    grid = next(w for w in walk(outlet) if hasattr(w, "get_changed_df"))
    assert len(grid.get_changed_df()) == 4 and "binned x" not in df.columns
    grid.grid.change_selection([0])
    assert "<code>" not in texts(outlet)


def _selected_code(outlet):
    header = outlet.children[0].value
    return header.split("<code>")[1].split("</code>")[0] if "<code>" in header else None


class StandInGrid(widgets.HTML):
    """The selectable grid of a drill-down table, as far as the table uses it."""

    def __init__(self, df):
        super().__init__("grid")
        self.df, self.handlers = df, []

    def get_changed_df(self):
        return self.df

    def on(self, name, handler):
        self.handlers.append(handler)

    def select(self, positions):
        for handler in self.handlers:
            handler({"new": positions}, self)


@pytest.mark.parametrize("values, label", [
    ([datetime.date(2024, 1, 2), datetime.date(2024, 1, 3)], "k"),
    ([decimal.Decimal("1.5"), decimal.Decimal("2.25")], "k"),
    ([pd.Interval(0, 1, closed="left"), pd.Interval(1, 2, closed="left")], "k"),
    (pd.period_range("2024-01", periods=2, freq="M"), "k"),
    (pd.to_datetime(["2024-01-01", "2024-02-01"]), "k"),
    ([-0.0 - 1j, 1 + 2j], "k"),
    (np.array([3j, 0.1 + 2j], dtype="complex64"), "k"),
    # labels that have no literal either
    (["x", "y"], pd.Interval(0, 1)),
    ([1, 2], datetime.date(2024, 1, 2)),
])
def test_a_drilldown_row_of_any_value_selects_its_subset_with_runnable_code(inline, monkeypatch, values, label):
    monkeypatch.setattr(m, "qgrid_widget", StandInGrid)
    df = pd.DataFrame({label: list(values) * 2, "v": ["a", "b", "c", "d"]})
    grid, outlet = m.cat_to_cat_uniques_table(df, label, "v").children
    grid.select([1])
    lines = html.unescape(outlet.children[0].value.split("<code>")[1].split("</code>")[0]).split("<br>")
    namespace = {"df": df}  # the imports the code needs come with it
    exec("\n".join(lines[:-1] + ["result = " + lines[-1]]), namespace)
    assert namespace["result"].index.tolist() == [1, 3]
    assert "could not" not in texts(outlet)


@pytest.mark.parametrize("cat, other", [(("g", "a"), ("v", "b")), (True, False)])
def test_drilldown_tables_of_labels_of_two_levels_and_true_false(inline, monkeypatch, cat, other):
    monkeypatch.setattr(m, "qgrid_widget", StandInGrid)
    df = pd.DataFrame([[f"k{i % 3}", i % 2, float(i)] for i in range(12)])
    df.columns = pd.MultiIndex.from_tuples([cat, other, ("n", "c")]) if isinstance(cat, tuple) else [cat, other, "n"]
    number = ("n", "c") if isinstance(cat, tuple) else "n"
    grid, outlet = m.cat_to_cat_uniques_table(df, cat, other).children
    assert grid.df.values.tolist() == [["k0", 2, 4], ["k1", 2, 4], ["k2", 2, 4]]
    assert all(isinstance(header, str) for header in grid.df.columns)
    grid.select([2])
    assert "could not" not in texts(outlet) and "Selected subset" in texts(outlet)
    slider, binned = m.numeric_to_cat_drilldown(df, number, cat).children
    table = next(w for w in walk(binned) if isinstance(w, StandInGrid))
    assert table.df["Subset row count"].sum() == 12
    table.select([0])
    assert "could not" not in texts(binned) and "Selected subset" in texts(binned)


def test_drilldown_headers_never_repeat_a_label(inline, monkeypatch):
    monkeypatch.setattr(m, "qgrid_widget", StandInGrid)
    df = pd.DataFrame({"Subset row count": ["a", "b", "a"], "v": [1, 2, 3]})
    grid, _ = m.cat_to_cat_uniques_table(df, "Subset row count", "v").children
    assert grid.df.columns.is_unique and grid.df.values.tolist() == [["a", 2, 2], ["b", 1, 1]]


def test_figures_send_no_values_that_json_cannot_hold(inline):
    from ipywidgets.widgets.widget import _remove_buffers
    from jupyter_client.jsonutil import json_default
    import json

    df = pd.DataFrame({"x": np.r_[np.arange(30.0), np.inf, -np.inf, np.nan],
                       "y": np.r_[np.nan, np.arange(31.0) ** 2, 5.0],
                       "c": ["a", "b", "c"] * 11})
    df["k"] = np.where(df.index % 2, 1.0, np.nan)  # a constant column: its correlations are NaN
    views = [m.compare(df, "x", "y"), m.compare(df, "x", "c"), m.correlations(df)]
    for view in views:
        select_all(view)
        for widget in walk(view):
            state, _, _ = _remove_buffers(widget.get_state())
            json.dumps(state, default=json_default, allow_nan=False)


def test_the_numeric_drilldown_takes_complex_numbers_as_categories(inline, recwarn, monkeypatch):
    monkeypatch.setattr(m, "qgrid_widget", StandInGrid)
    df = pd.DataFrame({"x": [1 + 2j, 0j, complex("nan"), -1j, 1 + 2j, 3 + 0j], "y": list("abcabc")})
    grid, outlet = m.numeric_to_cat_drilldown(df, "x", "y").children
    assert sorted(grid.df["x"].tolist(), key=str) == sorted([1 + 2j, 0j, -1j, 3 + 0j], key=str)  # no bins
    row = grid.df["x"].tolist().index(-1j)
    grid.select([row])
    code = html.unescape(_selected_code(outlet))
    assert code == "df[df['x'].isin([complex(-0.0, -1.0)])]" and eval(code, {"df": df}).index.tolist() == [3]
    assert [str(w.message) for w in recwarn] == []


@pytest.mark.parametrize("x", [
    [1e308, -1e308, 3.0, 4.0, 5.0, 6.0],
    np.array([1, 2, 3, 60000, 5, 6], dtype="float16"),
    np.array([-(2**63), 2**63 - 1, 3, 4, 5, 6], dtype="int64"),
    np.array([0, 2**64 - 1, 3, 4, 5, 6], dtype="uint64"),
])
def test_numeric_drilldown_bins_numbers_near_the_ends_of_their_type(inline, recwarn, x):
    df = pd.DataFrame({"x": x, "y": list("abcabc")})
    slider, outlet = m.numeric_to_cat_drilldown(df, "x", "y").children
    for bins in (10, 3):
        next(w for w in walk(slider) if isinstance(w, widgets.IntSlider)).value = bins
        grid = next(w for w in walk(outlet) if hasattr(w, "get_changed_df"))
        table = grid.get_changed_df()
        assert len(table) <= bins and table["Subset row count"].sum() == 6  # every value in a bin
        edges = table.iloc[:, 0].tolist()
        assert all(np.isfinite(b.left) for b in edges) and edges[0].left <= min(x)
    assert [str(w.message) for w in recwarn if issubclass(w.category, RuntimeWarning)] == []
