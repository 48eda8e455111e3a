"""Predictor scores and heatmaps: ranked scores, score sentences, the predictors list,
the clickable heatmap, the pairwise score heatmap, the correlation matrix and the view
of two chosen columns."""

import types
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from plotly.callbacks import Points

import tabulon
import tabulon.explore.__modules__ as m
from tabulon.df_manager import DfManager
from tabulon.helper import TabSection

from .conftest import texts, walk


@pytest.fixture(autouse=True)
def _inline(inline):
    pass


def fake_scores(monkeypatch, table, calls=None):
    """The score library replaced: table maps (x, y) to a score, or to None for a pair
    that cannot be scored, or to an exception to raise."""

    def score(df=None, *, x, y, invalid_score=None, random_seed=None, catch_errors=True):
        if calls is not None:
            calls.append((x, y, invalid_score, random_seed, catch_errors))
        value = table.get((x, y), 0.25)
        if isinstance(value, Exception):
            raise value
        valid = value is not None
        return {"x": x, "y": y, "sigrank": value if valid else invalid_score, "is_valid_score": valid,
                "case": "regression", "model_score": 0.1, "metric": "mean absolute error", "baseline_score": 0.5}

    monkeypatch.setattr(m, "srs", types.SimpleNamespace(score=score))


def small_frame(n=120):
    rng = np.random.default_rng(3)
    a = rng.random(n)
    return pd.DataFrame({"a": a, "y": 2 * a + rng.normal(0, 0.05, n), "noise": rng.random(n),
                         "kind": rng.choice(["u", "v"], n)})


# ---------------------------------------------------------------- ranked scores


def test_ranked_scores_are_stable_highest_first_with_nan_last(monkeypatch):
    calls = []
    fake_scores(monkeypatch, {("a", "t"): 0.5, ("b", "t"): float("nan"), ("c", "t"): 0.5, ("t", "t"): 1.0,
                              ("d", "t"): None}, calls)
    df = pd.DataFrame({c: [1, 2] for c in "abctd"})
    progress = widgets.FloatProgress(min=0.0, max=1.0)
    seen = []
    progress.observe(lambda change: seen.append(change["new"]), "value")
    ranked = m.sig_rank_features(df, "t", progress=progress, anything="ignored")
    assert [e["feature"] for e in ranked] == ["t", "a", "c", "d", "b"]
    assert ranked[3] == {"score": 0, "feature": "d"}  # a failed score counts as 0
    assert seen == [0.2, 0.4, 0.6, 0.8]  # 0 after the first column, (n-1)/n after the last
    assert {c[2:] for c in calls} == {(0, 42, True)}


def test_ranked_scores_with_every_score_failing_keep_the_column_order(monkeypatch):
    fake_scores(monkeypatch, {(c, "b"): None for c in "cab"})
    ranked = m.sig_rank_features(pd.DataFrame({c: [1] for c in "cab"}), "b")
    assert ranked == [{"score": 0, "feature": c} for c in "cab"]


def test_ranked_scores_of_the_real_library():
    ranked = m.sig_rank_features(small_frame(), "y")
    assert [e["feature"] for e in ranked][:2] == ["y", "a"]
    assert ranked[0]["score"] == 1 and all(0 <= e["score"] <= 1 for e in ranked)


# ---------------------------------------------------------------- sentences

LINK = m.link(m.SIGRANK_REPO_LINK, "SRS")


@pytest.mark.parametrize("case, expected", [
    ("regression", "<b>x</b> predicts 3 with 1.000 {link} (0.458 mean absolute error with 0.500 baseline) "),
    ("classification", "<b>x</b> predicts 3 with 1.000 {link} (0.458 mean absolute error with 0.500 baseline) "),
    ("predict_itself", ""),
    ("feature_is_id", "<b>x</b> cannot predict 3 because <b>x</b> is an ID column"),
    ("target_is_id", "<b>x</b> cannot predict 3 because 3 is an ID column"),
    ("target_is_constant", "3 can always be predicted perfectly because it only has a single value"),
    ("<i>odd</i>", "<b>x</b> predicts 3 with 1.000 {link} (&lt;i&gt;odd&lt;/i&gt;) "),
])
def test_sentences_by_case(case, expected):
    record = {"case": case, "x": "<b>x</b>", "y": 3, "sigrank": 1, "model_score": 0.4583,
              "metric": "mean absolute error", "baseline_score": 0.5, "is_valid_score": True}
    expected = expected.replace("<b>x</b>", "&lt;b&gt;x&lt;/b&gt;").replace("{link}", LINK)
    assert m.model_score_sentence(record) == expected


def test_score_statement_shows_the_sentence_or_why_there_is_none(monkeypatch):
    df = small_frame()
    shown = m._model_score_html_statement(df, "y", feature="a")
    assert " predicts y with " in texts(shown) and "mean absolute error" in texts(shown)
    fake_scores(monkeypatch, {("<a>", "y"): None})
    shown = m._model_score_html_statement(df, target="y", feature="<a>")
    assert texts(shown).strip() == "<p>We could not compute a score for '&lt;a&gt;' predicting 'y'</p>"
    fake_scores(monkeypatch, {("a", "a"): 1.0})
    assert m._model_score_html_statement(df, "a", "a").children[0].value is not None


# ---------------------------------------------------------------- predictors


def predictors_list(view):
    return next(w for w in walk(view) if isinstance(w, m.PredictorsList))


def test_predictors_list_ranks_scores_and_names_failures(monkeypatch):
    fake_scores(monkeypatch, {("b", "t"): 0.5, ("c", "t"): 0.5, ("a", "t"): 0.9, (4, "t"): None, ("<e>", "t"): None})
    df = pd.DataFrame({"b": [1], "t": [1], "c": [1], "a": [1], 4: [1], "<e>": [1]})
    seen = []

    class Recording(widgets.FloatProgress):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)
            self.observe(lambda change: seen.append(change["new"]), "value")

    monkeypatch.setattr(widgets, "FloatProgress", Recording)
    view = m.predictors(df, "t")
    pl = predictors_list(view)
    assert pl.max_calculation_steps == 6  # the target's own entry included
    assert [r["x"] for r in pl.sorted_scores] == ["a", "b", "c"]
    assert pl.excluded_features == [4, "<e>"]
    shown = texts(view)
    assert "tbn.predictors(df, target=&#x27;t&#x27;)" in shown
    assert "<h3>'t' is predicted with 1 feature</h3>" in shown and "Signal Rank Score" in shown
    rows = [w for w in pl.result_children if isinstance(w, widgets.HBox)]
    assert [r.children[0].value for r in rows] == ["0.900 using 'a'", "0.500 using 'b'", "0.500 using 'c'"]
    assert pl.result_children[-1].value == ("It was not possible to calculate a score for the following columns: "
                                            "<b>4</b>, <b>&lt;e&gt;</b>")
    assert seen == [1 / 6, 2 / 6, 3 / 6, 4 / 6, 5 / 6]  # the target (position 1) leaves the bar alone


def test_predictors_when_nothing_can_be_scored_and_when_scoring_breaks(monkeypatch):
    fake_scores(monkeypatch, {("a", "t"): None})
    pl = predictors_list(m.predictors(pd.DataFrame({"a": [1], "t": [2]}), "t"))
    assert pl.result_children[1].value == "It was not possible to calculate predictors."
    assert "<b>a</b>" in pl.result_children[-1].value
    fake_scores(monkeypatch, {("a", "t"): RuntimeError("broken library")})
    pl = predictors_list(m.predictors(pd.DataFrame({"a": [1], "t": [2]}), "t"))
    assert "could not be built" in texts(pl) and "broken library" in texts(pl)  # an error, not an endless bar


def test_predictors_of_a_target_labelled_with_a_lone_surrogate():
    df = pd.DataFrame({"a": [1.0, 2, 3, 4, 5, 6], "t": list("xyxyxy"), "n": [1.0, 3, 2, 5, 4, 6]})
    df.columns = pd.Index(["a\udcff", "t", "n"], dtype=object)  # pandas 3 keeps such text in object indexes only
    df.index = pd.Index(list("abcdef"), dtype=object)
    view = m.predictors(df, "a\udcff")
    pl = predictors_list(view)
    assert sorted(r["x"] for r in pl.sorted_scores) == ["n", "t"] and pl.excluded_features == []
    assert "tbn.predictors(df, target=&#x27;a\\udcff&#x27;)" in texts(view)  # the code names it by its escape


def test_show_details_opens_the_relation_tab_or_is_off_without_tabs():
    df = small_frame()
    row = m.create_dt_score_focus_row(df, "a", 0.5, "y", None, None)
    assert row.children[0].value == "0.500 using 'a'" and row.children[1].disabled
    manager = DfManager(df)
    section = TabSection(manager)
    view = m.predictors(df, "y", df_manager=manager, parent_tabs=section)
    button = next(w for w in walk(view) if getattr(w, "description", "") == "show details")
    button._handle_message_from_js(button, {"type": "on_click"}, [])
    tab = section.tab_windows[-1]
    assert tab.tab.title == "a and y" and type(tab.tab_viewable).__name__ == "RelateColumns"
    assert "tbn.plot(df, &#x27;a&#x27;, &#x27;y&#x27;)" in texts(section)


def test_a_cell_call_lists_predictors_beside_the_main_interface(monkeypatch):
    shown = []
    monkeypatch.setitem(__import__("sys").modules, "IPython.display", types.SimpleNamespace(display=shown.append))
    df = small_frame()
    tabulon.predictors(df, "y")._ipython_display_()
    section = shown[0]
    assert section.tab_windows[1].tab.title == "Predictors of y"
    button = next(w for w in walk(section) if getattr(w, "description", "") == "show details")
    assert not button.disabled
    button._handle_message_from_js(button, {"type": "on_click"}, [])
    assert section.tab_windows[-1].tab.title == "a and y"
    for name in ["patterns", "correlations", "bivariate_plot"]:
        assert getattr(tabulon, name)(df).title


# ---------------------------------------------------------------- heatmaps


def click(heatmap, x, y, inds=None):
    figure = next(w for w in walk(heatmap) if type(w).__name__ == "FigureWidget")
    points = Points(point_inds=[inds] if inds is not None else [], xs=[x], ys=[y], trace_name=None, trace_index=0)
    figure.data[0]._dispatch_on_click(points, None)


def test_pairwise_heatmap_coordinates_orientation_and_progress(monkeypatch):
    fake_scores(monkeypatch, {(f, t): float(f"0.{ord(f) - 96}{ord(t) - 96}") for f in "abcd" for t in "abcd"})
    df = pd.DataFrame({c: [1, 2] for c in "abcd"})
    progress = widgets.FloatProgress(min=0.0, max=1.0)
    seen = []
    progress.observe(lambda change: seen.append(change["new"]), "value")
    scores = m._scores_for_sig_ranks_heatmap_(df, df_column_indices=["a", "b", "c"], progress=progress)
    assert seen == [1 / 3, 2 / 3] and progress.value == 2 / 3  # 0 after the first row: no change
    assert [r["target"] for r in scores] == ["a", "b", "c"]
    assert [e["feature"] for e in scores[0]["scores"]] == ["a", "b", "c"]
    x, y, z = m._coordinates_for_sig_ranks_heatmap_(df, scores, df_column_indices=["a", "b", "c"])
    assert x == ["a", "b", "c"] and y == ["c", "b", "a"]
    assert z[-1] == [0.11, 0.21, 0.31]  # the row of a, drawn at the top: b predicting a is 0.21


def test_patterns_view_draws_the_heatmap_and_a_click_opens_the_pair(monkeypatch):
    fake_scores(monkeypatch, {})
    df = pd.DataFrame({3: [1.0, 2.0, 3.0, 4.0], "b": [2.0, 1.0, 4.0, 3.0]})
    view = m.patterns(df, "ignored", "extra")
    heatmap = next(w for w in walk(view) if isinstance(w, m.SigRankHeatmap))
    assert heatmap.x == [3, "b"] and heatmap.y == ["b", 3]
    assert texts(heatmap.compare_outlet).count("Click on a heatmap cell to inspect the relationship") == 1
    calls = []

    def plot(df_, x, y, **kwargs):
        calls.append((x, y, [type(c).__name__ for c in heatmap.compare_outlet.children]))
        return widgets.HTML(f"{x} / {y}")

    monkeypatch.setattr(m, "plot", plot)
    click(heatmap, "3", "b")  # the label 3 reaches the figure's click as the text 3
    click(heatmap, "b", "3", inds=[1, 1])  # plotly gives a heatmap cell as [row, column]
    assert calls == [(3, "b", ["HTML"]), ("b", 3, ["HTML"])]
    assert heatmap.compare_outlet.children[0].value == "b / 3"  # only the last click's view


def test_heatmap_layout_and_colour_range():
    labels = [f"c{i}" for i in range(200)]
    box = m.bivariate_scores_heatmap(labels[:2], labels, [[0.5, 0.2]] * 200)
    figure = box.children[0]
    assert figure.layout.height == 300 and figure.layout.xaxis.title.text == "features"
    assert figure.data[0].zmin is None and figure.data[0].colorscale[0][1] == "rgb(255, 255, 255)"
    box = m.bivariate_scores_heatmap(["a"], ["a"], [[0.1]], zmin=-1, zmax=1, y_axis_autorange="reversed")
    assert (box.children[0].data[0].zmin, box.children[0].data[0].zmax) == (-1, 1)
    assert box.children[0].layout.yaxis.autorange == "reversed"


@pytest.mark.parametrize("rows, sampled", [(5000, False), (5001, True)])
def test_correlations_sample_5000_rows_with_the_seed(monkeypatch, rows, sampled):
    rng = np.random.default_rng(0)
    df = pd.DataFrame({"a": rng.random(rows), "text": "t", "b": rng.random(rows), "constant": 1.0,
                       "flag": True})
    df.loc[:10, "b"] = np.nan
    drawn = {}
    original = m.bivariate_scores_heatmap

    def record(x, y, z, **kwargs):
        drawn.update(x=list(x), z=z, df=kwargs["df"])
        return original(x, y, z, **kwargs)

    monkeypatch.setattr(m, "bivariate_scores_heatmap", record)
    view = m.correlations(df)
    numeric = df[["a", "b", "constant"]]
    expected = (numeric.sample(5000, random_state=42) if sampled else numeric)[["a", "b"]].corr()
    assert drawn["x"] == ["a", "b"]  # text and boolean columns never, the constant one dropped
    pd.testing.assert_frame_equal(drawn["z"], expected)
    assert list(drawn["df"].columns) == ["a", "b", "constant"] and len(drawn["df"]) == rows
    assert "Pearson correlation" in texts(view)
    assert "Click on a heatmap cell to inspect the relationship" in texts(view.children[2])


def test_correlations_click_and_a_frame_without_numbers(monkeypatch):
    df = pd.DataFrame({"a": [1.0, 2.0, 3.0], "b": [3.0, 1.0, 2.0]})
    view = m.correlations(df)
    calls = []
    monkeypatch.setattr(m, "plot", lambda df_, x, y, **kw: calls.append((x, y)) or widgets.HTML())
    heatmap = next(w for w in walk(view) if type(w).__name__ == "FigureWidget")
    click(heatmap, "b", "a")  # row a, column b
    assert calls == [("b", "a")]
    assert "no numeric columns" in texts(m.correlations(pd.DataFrame({"t": ["x"]})))


def test_correlations_leave_a_complex_column_out_without_a_warning(monkeypatch):
    df = pd.DataFrame({"c": [1 + 2j, 3 - 1j, None, 2j], "n": [1.0, 2, 3, 4], "m": [2.0, 1, 4, 3]})
    drawn = []
    original = m.bivariate_scores_heatmap
    monkeypatch.setattr(m, "bivariate_scores_heatmap",
                        lambda x, y, z, **kwargs: drawn.append(list(x)) or original(x, y, z, **kwargs))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        m.correlations(df)
        assert "no numeric columns" in texts(m.correlations(df[["c"]]))
    assert drawn == [["n", "m"]]


# ---------------------------------------------------------------- column-pair view


@pytest.mark.parametrize("args, hint, pair", [
    ((), "tbn.bivariate_plot(df)", ("a", "b")),
    ((None, "a"), "tbn.bivariate_plot(df)", ("b", "a")),
    (("it's",), "tbn.bivariate_plot(df, &quot;it&#x27;s&quot;)", ("it's", "a")),
    (("b", 3), "tbn.bivariate_plot(df, &#x27;b&#x27;, 3)", ("b", 3)),
    (("b", "b"), "tbn.bivariate_plot(df, &#x27;b&#x27;, &#x27;b&#x27;)", ("b", "b")),
])
def test_pair_view_hint_and_default_columns(monkeypatch, args, hint, pair):
    calls = []
    monkeypatch.setattr(m, "compare", lambda df, x, y, **kw: calls.append((x, y)) or widgets.HTML(f"{x}|{y}"))
    df = pd.DataFrame({"a": [1], "b": [2], 3: [3], "it's": [4]})
    view = m.bivariate_plot(df, *args)
    assert hint in texts(view.children[0])
    dropdowns = [w for w in walk(view) if type(w).__name__ == "Singleselect"]
    assert tuple(d.value for d in dropdowns) == pair and calls == [pair]
    dropdowns[1].value = "a"
    assert calls[-1] == (pair[0], "a") and texts(view.children[-1]).strip() == f"{pair[0]}|a"


def test_pair_view_of_one_column_says_there_is_no_second():
    view = m.bivariate_plot(pd.DataFrame({"a": [1, 2]}))
    assert "needs a second column" in texts(view)


def test_pair_view_of_an_unknown_label_says_so_instead_of_swapping_it(monkeypatch):
    view = m.bivariate_plot(pd.DataFrame({"a": [1, 2], "b": [3, 4]}), "zz", "b")
    dropdowns = [w for w in walk(view) if type(w).__name__ == "Singleselect"]
    assert [d.value for d in dropdowns] == [None, "b"]
    assert "The column 'zz' does not exist" in texts(view)
    dropdowns[0].value = "a"  # the user chooses a column
    assert "does not exist" not in texts(view.children[-1])


def test_pair_view_offers_labels_of_two_levels_as_one_option(monkeypatch):
    calls = []
    monkeypatch.setattr(m, "compare", lambda df, x, y, **kw: calls.append((x, y)) or widgets.HTML("pair"))
    df = pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples([("a", "x"), ("b", "y")]))
    view = m.bivariate_plot(df, ("a", "x"))
    dropdowns = [w for w in walk(view) if type(w).__name__ == "Singleselect"]
    assert [d.value for d in dropdowns] == [("a", "x"), ("b", "y")] and calls == [(("a", "x"), ("b", "y"))]
    assert dropdowns[0].label == "('a', 'x')"
