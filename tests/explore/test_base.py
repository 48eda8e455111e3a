"""The exploration view base: bases, decorators, lazy widgets, reducer and sampler."""

import threading

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
from tabulon.explore import base, utils


def _texts(widget):
    out = []

    def walk(w):
        if hasattr(w, "value") and isinstance(w.value, str):
            out.append(w.value)
        for c in getattr(w, "children", ()):
            walk(c)

    walk(widget)
    return "\n".join(out)


@pytest.fixture
def inline(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


class Recorder(base.AsyncEmbeddable):
    def init_embeddable(self, df, column, **kwargs):
        self.seen = (df, column, kwargs, threading.current_thread())
        self.set_content(widgets.HTML("done"), widgets.HTML(str(column)))


class Breaks(base.Embeddable):
    def init_embeddable(self, *args, **kwargs):
        raise KeyError("<b>gone</b>")


def test_async_embeddable_runs_off_the_kernel_thread_and_keeps_the_manager():
    manager = object()
    view = Recorder("frame", "col", df_manager=manager, parent_tabs="tabs")
    for thread in threading.enumerate():
        if thread is not threading.current_thread() and thread.daemon:
            thread.join(5)
    assert view.df_manager is manager and view.parent_tabs == "tabs"
    df, column, kwargs, thread = view.seen
    assert (df, column, kwargs) == ("frame", "col", {"df_manager": manager, "parent_tabs": "tabs"})
    assert thread is not threading.current_thread()
    assert [c.value for c in view.children] == ["done", "col"]


def test_a_failing_view_shows_its_error_escaped_in_its_place(inline):
    view = Breaks()
    text = _texts(view)
    assert "KeyError" in text and "&lt;b&gt;gone&lt;/b&gt;" in text and "<b>gone" not in text

    class AsyncBreaks(base.AsyncEmbeddable):
        def init_embeddable(self):
            raise ValueError("boom")

    view = AsyncBreaks()
    assert "boom" in _texts(view) and not any("tabulon-loading" in c._dom_classes for c in view.children)


@pytest.mark.parametrize("decorator", ["embeddable_plain_blocking", "embeddable_plain_async"])
def test_plain_decorators_show_the_result_or_the_error(inline, decorator):
    wrap = getattr(base, decorator)

    def two(df, label=None):
        """Doc of two."""
        return widgets.HTML("a"), widgets.HTML(label)

    view = wrap(two)
    assert view.__doc__ == "Doc of two." and view.__name__ == "two" and view.__wrapped__ is two
    box = view("df", label="b")
    assert [c.value for c in box.children] == ["a", "b"]

    def broken(df):
        raise RuntimeError("nope")

    assert "nope" in _texts(wrap(broken)("df"))


@pytest.mark.parametrize("decorator", ["embeddable_with_outlet_blocking", "embeddable_with_outlet_async"])
def test_outlet_decorators_hand_outlet_and_loading(inline, decorator):
    got = {}

    def view(df, outlet=None, loading=None, **kwargs):
        got.update(kwargs, loading=loading)
        outlet.children = [widgets.HTML(df)]
        return outlet

    out = getattr(base, decorator)(view)("x", df_manager=None)
    assert [c.value for c in out.children] == ["x"]
    assert isinstance(got["loading"], widgets.Widget) and "df_manager" in got
    # an outlet given twice is the interpreter's error for a keyword given twice
    with pytest.raises(TypeError, match="view\\(\\) got multiple values for keyword argument 'outlet'"):
        getattr(base, decorator)(view)("x", outlet=widgets.VBox())


def test_catch_empty_df_answers_for_empty_frames_only():
    calls = []
    view = base.catch_empty_df(lambda df, **kw: calls.append(df) or widgets.HTML("ran"))
    for empty in [pd.DataFrame(), pd.DataFrame({"a": []}), pd.DataFrame(index=[1, 2])]:
        notice = view(empty)
        assert "empty" in notice.value
    assert calls == []
    assert view(pd.DataFrame({"a": [1]})).value == "ran"


def test_pass_through_decorators_return_the_function():
    f = lambda: 1  # noqa: E731
    for name in ["high_level_function", "user_exposed_function", "log_function", "maybe_show_notifications"]:
        assert getattr(base, name)(f) is f


def test_lazy_widget_loads_into_its_placeholder_only_when_called():
    calls = []

    def view(a, b=None):
        calls.append((a, b))
        return widgets.HTML(f"{a}{b}")

    placeholder, load = base.new_lazy_widget_decorator(view, 1, b=2)
    assert calls == [] and isinstance(placeholder, widgets.Box)
    load()
    assert calls == [(1, 2)] and placeholder.children[0].value == "12"
    placeholder, load = base.lazy_widget_old(view, (3,), {"b": 4})
    load()
    assert placeholder.children[0].value == "34"


def test_function_hint_names_the_frame_of_the_manager():
    class Manager:
        def get_current_df_name(self):
            return "sales<b>"

    from tabulon.helper import DF_OLD

    hint = base.get_function_hint(f"tbn.glimpse({DF_OLD})", df_manager=Manager())
    assert hint.code == "tbn.glimpse(sales<b>)" and "sales&lt;b&gt;" in hint.value
    assert base.get_function_hint(f"tbn.glimpse({DF_OLD})").code == "tbn.glimpse(df)"


def test_columns_reducer_hands_at_most_max_columns():
    df = pd.DataFrame(np.zeros((2, 150)), columns=[f"c{i}" for i in range(149)] + [7])
    seen = []
    reducer = base.ColumnsReducer(df=df, max_columns=100, on_render=lambda cols: seen.append(cols) or widgets.HTML("x"),
                                  df_manager=None)
    assert seen == [list(df.columns[:100])]
    reducer.selector.value = tuple(df.columns[-3:])
    reducer.render_content()
    assert seen[-1] == ["c147", "c148", 7]
    # render_content_after_init=False: a wide frame waits for the user's choice, a narrow
    # one (which offers no choice) is shown at once
    base.ColumnsReducer(df=df, max_columns=100, on_render=seen.append, render_content_after_init=False)
    assert len(seen) == 2
    small = base.ColumnsReducer(df=df.iloc[:, :3], max_columns=100, on_render=lambda cols: seen.append(cols) or None,
                                render_content_after_init=False)
    assert seen[-1] == ["c0", "c1", "c2"] and small.children == (small.content,)


def test_columns_reducer_chooses_labels_true_none_and_nan():
    labels = pd.Index([True, None, np.nan, 1, "x"], dtype=object)
    df = pd.DataFrame([[1, 2, 3, 4, 5]], columns=labels)
    seen = []
    reducer = base.ColumnsReducer(df=df, max_columns=3, on_render=lambda cols: seen.append(cols) or None)
    assert seen[-1][:2] == [True, None] and seen[-1][2] != seen[-1][2]
    reducer.selector.value = (float("nan"), 1)
    reducer.render_content()
    assert seen[-1][0] != seen[-1][0] and type(seen[-1][1]) is int


def test_columns_reducer_shows_blanks_at_the_ends_of_labels():
    df = pd.DataFrame([[1, 2]], columns=[" pad ", "pad"])
    reducer = base.ColumnsReducer(df=df, max_columns=3, on_render=lambda cols: None)
    assert [label for label, _ in reducer.selector.options] == ["\u00b7pad\u00b7", "pad"]
    reducer.selector.value = (" pad ",)
    assert reducer.selector.label == ("\u00b7pad\u00b7",)


def test_columns_reducer_finds_a_numpy_label_as_pandas_does():
    labels = pd.Index([np.int64(3), "x", True], dtype=object)
    df = pd.DataFrame([[1, 2, 3]], columns=labels)
    seen = []
    reducer = base.ColumnsReducer(df=df, max_columns=3, on_render=lambda cols: seen.append(cols) or None)
    reducer.selector.value = (3, True)  # pandas finds np.int64(3) under 3; True stays apart from 1
    reducer.render_content()
    assert seen[-1] == [3, True] and type(seen[-1][0]) is np.int64 and seen[-1][1] is True


def test_rows_sampler_samples_large_frames_with_the_seed():
    df = pd.DataFrame({"a": range(50)})
    seen = []
    base.RowsSampler(df=df, max_rows=100, on_render=lambda d: seen.append(d) or widgets.HTML("x"))
    assert seen[0] is df
    one = base.RowsSampler(df=df, max_rows=10, on_render=lambda d: seen.append(d) or widgets.HTML("x"))
    base.RowsSampler(df=df, max_rows=10, on_render=lambda d: seen.append(d) or widgets.HTML("x"))
    assert len(seen[1]) == 10 and seen[1]["a"].is_monotonic_increasing and seen[1].equals(seen[2])
    assert "sample of 10 rows" in _texts(one)


def test_loading_widget_is_new_each_time():
    assert base.get_loading_widget() is not base.get_loading_widget()
    assert "tabulon-spin" in base.css_spinner()


@pytest.mark.parametrize(
    "whole, subset",
    [
        (pd.Series(["b", "a", "a", "c", None]), pd.Series(["c", "a"])),
        (pd.Series([3, 1, 1, 2]), pd.Series([2, 1, 2])),
        (pd.Series(["x", 1, 1, 2.5]), pd.Series([1, "x"])),
        (pd.Series(pd.Categorical(["lo", "hi", "hi"], categories=["lo", "hi"])), pd.Series(pd.Categorical(["hi"], categories=["lo", "hi"]))),
    ],
)
def test_value_counts_lists_a_subsets_categories_in_the_whole_columns_order(whole, subset):
    counts = utils.value_counts(whole)
    assert counts.sum() == whole.count()
    order = list(counts.index)
    sub = [v for v in utils.value_counts(subset).index]
    assert sub == [v for v in order if v in sub]
    assert dict(counts) == dict(whole.value_counts())


def test_utils_names_are_importable():
    from tabulon.explore.utils import (  # noqa: F401
        _get_bin_settings, _update_count_figure_data, _update_heatmap_figure_data, _user_info_when_one_column_is_id,
        compute_numeric_to_cat_heatmap_data, compute_numeric_to_numeric_heatmap_data, create_bin_slider,
        create_marginal_density_bar_chart, create_numeric_heatmap_layout_with_marginal_densities,
        get_lower_bounds_of_bins, heatmap_hovertext, link, set_zero_to_nan, value_counts,
    )

    assert link("http://x/?a=1&b=2", "<S>") == '<a href="http://x/?a=1&amp;b=2" target="_blank" rel="noopener">&lt;S&gt;</a>'
    assert link("", "<S>") == "&lt;S&gt;"  # no address set: the text alone
    assert np.isnan(set_zero_to_nan([0, 1])[0])


LARGEST = np.finfo(float).max


@pytest.mark.parametrize("values", [[LARGEST, -LARGEST, 1.0], [1e308, 1.7e308, LARGEST], [LARGEST], [-LARGEST, 0.0]])
@pytest.mark.parametrize("n_bins", [1, 2, 10])
def test_bins_near_the_largest_float_are_finite_and_hold_every_value(values, n_bins):
    # the page is sent no inf (JSON has none), and the largest value falls into a bin
    bins = utils._get_bin_settings(values, n_bins)
    assert all(np.isfinite(v) for v in bins.values()), bins
    assert bins["start"] <= min(values) and bins["end"] >= max(values) and bins["size"] > 0
