"""The live histogram: bin arithmetic, update cycle, code export and the static picture."""

import datetime
import math
import re
import sys
import warnings

import matplotlib
import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
import tabulon.explore.live_histogram as live_histogram
from tabulon.explore.live_histogram import LiveHistogram

matplotlib.use("Agg")


@pytest.fixture(autouse=True)
def inline(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


def view_of(values, column="x", **kwargs):
    return LiveHistogram(pd.DataFrame({column: values}), column, **kwargs)


def derived(view):
    s = view._state
    return (s["limit_min"], s["limit_max"], s["bin_width_max"], s["bin_width_min"], s["bin_width_step"],
            s["bin_width_value"], s["number_of_bins"])


class Manager:
    def __init__(self, name="sales", imported=()):
        self.name, self.imported = name, imported

    def get_current_df_name(self):
        return self.name

    def user_imported(self, module):
        return module.__name__ in self.imported


# ---------------------------------------------------------------- arithmetic


@pytest.mark.parametrize(
    "values, expected",
    [
        ([0, 1000], (0, 1000, 100, 10.0, 10.0, 50.0, 20)),
        ([0, 50], (0, 50, 10, 1.0, 1.0, 3.0, 17)),
        ([0, 2], (0, 2, 0.25, 0.025, 0.025, 0.1, 20)),
        ([0.0, 1.1], (0.0, 1.1, 0.1, 0.01, 0.01, 0.06, 19)),
        # a constant column starts with the upper limit one above its value
        ([7, 7, None], (7.0, 8.0, 0.1, 0.01, 0.01, 0.05, 20)),
    ],
)
def test_first_derivation(values, expected):
    view = view_of(values)
    assert derived(view) == pytest.approx(expected)
    s = view._state
    assert list(s) == [
        "series", "plotting_backend", "rendering_id", "undo_zoom_disabled", "zoom_history", "limit_min",
        "limit_max", "bin_width_value", "bin_width_min", "bin_width_max", "bin_width_step", "number_of_bins",
        "code_export", "rendering",
    ]
    assert s["rendering_id"] == 0 and s["rendering"] is False and s["undo_zoom_disabled"] is True
    assert s["zoom_history"] == [[s["limit_min"], s["limit_max"]]]


def test_integers_stay_integers():
    view = view_of([0, 1000])
    assert type(view._state["limit_min"]) is int and type(view._state["bin_width_max"]) is int
    assert type(view._state["bin_width_min"]) is float


@pytest.mark.parametrize(
    "range_size, widest", [(4.9, 0.5), (5, 1), (1000, 100), (2, 0.25), (1.1, 0.1), (50, 10), (1e-7, 1e-8)]
)
def test_widest_bin_width(range_size, widest):
    assert view_of([0, 1])._get_max_bin_width(range_size) == pytest.approx(widest)


@pytest.mark.parametrize(
    "args, expected",
    [((1234,), 1200), ((0.123,), 0.12), ((-1234,), -1200), ((1000,), 1000), ((1.23456, 0), 1.23),
     ((12.3456, 66.5556), 12.0), ((0.125,), 0.12)],
)
def test_round_relatively(args, expected):
    result = view_of([0, 1]).round_relatively(*args)
    assert result == expected and type(result) is type(expected)


def test_zoom_and_zoom_stack():
    view = view_of([0, 1000])
    view._zoom_histogram(None, (12.3456, 78.9012))
    s = view._state
    assert derived(view) == pytest.approx((12.0, 79.0, 10, 1.0, 1.0, 4.0, 17))
    assert s["zoom_history"] == [[0, 1000], [12.0, 79.0]] and s["undo_zoom_disabled"] is False
    assert s["rendering_id"] == 1
    view._zoom_histogram(None, (12.3456, 78.9012))
    assert len(s["zoom_history"]) == 2
    assert view.undo_zoom_button.disabled is False
    assert (view.min_value_input.value, view.max_value_input.value) == (12.0, 79.0)
    # the figure shows exactly the limits, bins start at the lower limit
    assert tuple(view.fig_widget.layout.xaxis.range) == (12.0, 79.0)
    assert view.histogram_trace.xbins.start == 12.0 and view.histogram_trace.xbins.size == 4.0


def test_a_chosen_width_keeps_its_number_of_bins_through_zooms():
    view = view_of([0, 1000])
    view.bin_width_input.value = 100
    assert view._state["number_of_bins"] == 10
    view._zoom_histogram(None, (0, 500))
    assert view._state["bin_width_value"] == 50.0 and view._state["number_of_bins"] == 10


@pytest.mark.parametrize("xrange", [(5, 5), None, (9, 3), (float("nan"), 3)])
def test_a_zoom_without_a_span_keeps_the_limits(xrange):
    view = view_of([0, 1000])
    view._zoom_histogram(None, xrange)
    assert derived(view) == pytest.approx((0, 1000, 100, 10.0, 10.0, 50.0, 20))
    assert view._state["rendering_id"] == 1


# ---------------------------------------------------------------- drawing choice


@pytest.mark.parametrize(
    "values, backend",
    [
        (np.arange(100_000) % 7, "plotly"),
        (np.append(np.arange(100_000) % 7, np.nan), "plotly"),  # missing values do not count
        (np.arange(100_001) % 7, "seaborn"),
        ([0, 1_000_000_000], "plotly"),
        ([0, 1_000_000_001], "seaborn"),
        ([-0.5e9, 0.5e9 + 0.5], "seaborn"),
    ],
)
def test_drawing_choice(values, backend):
    view = view_of(values)
    assert view._state["plotting_backend"] == backend
    widget = type(view.fig_widget).__name__
    assert widget == ("FigureWidget" if backend == "plotly" else "Output")


@pytest.mark.parametrize(
    "column, pictured",
    [
        (pd.array([3.4028235e38, 1e-45, 1.0, None, 5.0, 2.0], dtype="Float32"), True),
        ([0, 1_000_000_001], True),
        ([1e300, 1e300], True),  # constant: a span of a billionth of the value
        ([0, 1_000_000_000], False),
        ([-np.inf, 1.0, np.inf, 2.0], False),  # infinite values are left out
        ([1.5, np.nan], False),
    ],
)
def test_a_frame_tells_whether_a_summary_of_its_columns_draws_the_static_picture(column, pictured):
    # What the interface reads to prepare the first picture ahead: the view's own choice.
    assert (view_of(column)._state["plotting_backend"] == "seaborn") is pictured
    # beside columns that get no histogram: text, flags, complex numbers far apart
    n = len(column)
    df = pd.DataFrame({"text": ["a"] * n, "flag": [True] * n, "z": [0j, 1e12j] * (n // 2), "x": column})
    assert live_histogram.draws_static_picture(df) is pictured
    assert live_histogram.draws_static_picture(pd.DataFrame({"t": ["a"] * 100_001})) is True  # by its rows


def test_what_the_first_static_picture_needs_is_prepared_by_a_small_one():
    # The interface of a large frame calls it off the kernel thread (the first picture
    # of a process imports seaborn); it draws as the real picture does and keeps nothing.
    live_histogram.prepare_static_picture()
    assert "seaborn" in sys.modules
    assert live_histogram.STATIC_PICTURE_ABOVE == 100_000
    big = view_of(np.arange(live_histogram.STATIC_PICTURE_ABOVE + 1) % 7)
    assert big._state["plotting_backend"] == "seaborn"
    assert "image/svg+xml" in big.fig_widget.outputs[0]["data"]


# ---------------------------------------------------------------- update cycle


def test_events_while_rendering_are_dropped():
    view = view_of([0, 1000])
    calls = []
    view._state["rendering"] = True
    view._update_gui = lambda rid: calls.append(rid)
    view.bin_width_input.value = 10
    view._undo_zoom(None)
    assert view._state["rendering_id"] == 0 and calls == [] and view._state["bin_width_value"] == 50.0


def test_each_event_takes_the_next_request_number(monkeypatch):
    view = view_of([0, 1000])
    started = []
    monkeypatch.setattr(
        "tabulon.helper.execute_asynchronously", lambda fn, *args: started.append(args), raising=True
    )
    view.bin_width_input.value = 20
    view.bin_width_slider.value = 30
    assert view._state["rendering_id"] == 2 and started == [(1,), (2,)]
    # a cycle whose number is no longer the newest draws nothing
    view._state["rendering_id"] = 5
    view._update_gui(4)
    assert started == [(1,), (2,)] and view._state["rendering"] is False


def test_slider_minimum_never_above_its_maximum():
    view = view_of([0, 10])
    seen = []
    view.bin_width_slider.observe(lambda c: seen.append((view.bin_width_slider.min, view.bin_width_slider.max)),
                                  names=["min", "max"])
    view._zoom_histogram(None, (0, 1_000_000))  # widths jump far above the old maximum
    view._zoom_histogram(None, (0, 0.001))  # and far below the old minimum
    assert seen and all(lo <= hi for lo, hi in seen)
    assert (view.bin_width_slider.min, view.bin_width_slider.max) == pytest.approx((1e-05, 1e-04))


def test_undo_and_reset():
    view = view_of([0, 1000])
    view.bin_width_input.value = 100  # 10 bins from now on
    view._zoom_histogram(None, (0, 500))
    view._zoom_histogram(None, (100, 200))
    view._undo_zoom(view.undo_zoom_button)
    s = view._state
    assert (s["limit_min"], s["limit_max"]) == (0, 500) and s["zoom_history"][-1] == [0, 500]
    view._zoom_histogram(None, (100, 200))
    view._reset_zoom(view.reset_zoom_button)
    assert s["zoom_history"] == [[0, 1000]] and s["undo_zoom_disabled"] is True
    assert view.undo_zoom_button.disabled is True
    assert s["number_of_bins"] == 10 and s["bin_width_value"] == 100
    before = dict(s)
    view._undo_zoom(view.undo_zoom_button)  # a single pair: nothing changes but the number
    assert s["rendering_id"] == before["rendering_id"] + 1
    assert derived(view) == pytest.approx((0, 1000, 100, 10.0, 10.0, 100, 10))


@pytest.mark.parametrize(
    "control, value, message",
    [
        ("min_value_input", 2000.0, "minimum must be a number below the maximum"),
        ("max_value_input", 0.0, "minimum must be a number below the maximum"),
        ("bin_width_input", 0.0, "bin width must be a number greater than 0"),
        ("bin_width_input", -3.0, "bin width must be a number greater than 0"),
        ("bin_width_input", 1e-9, "more than 10000 bins"),
    ],
)
def test_refused_input_keeps_the_state_and_says_why(control, value, message):
    view = view_of([0, 1000])
    before = derived(view)
    getattr(view, control).value = value
    assert derived(view) == before and view._state["rendering_id"] == 1
    assert (view.min_value_input.value, view.max_value_input.value, view.bin_width_input.value) == (0, 1000, 50)
    assert message in view.message_outlet.children[0].value
    view.bin_width_input.value = 25  # the next accepted event clears the message
    assert view.message_outlet.children == () and view._state["number_of_bins"] == 40


def test_typed_width_leaves_limits_and_slider_bounds():
    view = view_of([0, 1000])
    view.bin_width_input.value = 33
    s = view._state
    assert s["number_of_bins"] == 31 and s["bin_width_min"] == 10.0 and s["bin_width_max"] == 100
    assert view.bin_width_slider.value == 33


def test_a_failing_figure_update_shows_its_error():
    view = view_of([0, 1000])

    def broken(rendering_id):
        raise RuntimeError("<boom>")

    view._create_seaborn_svg = broken
    view._state["plotting_backend"] = "seaborn"
    view.bin_width_input.value = 20
    assert "RuntimeError: &lt;boom&gt;" in view.message_outlet.children[0].value
    assert view.copy_code_button.copy_string == view._state["code_export"]


# ---------------------------------------------------------------- code export


def run_export(code, df, name="df"):
    namespace = {name: df}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exec(compile(code, "<export>", "exec"), namespace)
    return namespace


def seaborn_counts(code, df, name="df"):
    import matplotlib.pyplot as plt

    plt.close("all")
    run_export(code, df, name)
    ax = plt.gcf().axes[0]
    heights = [p.get_height() for p in ax.patches]
    plt.close("all")
    return heights


AWKWARD = [
    "x", "it's \"q\"", 0, '"]); import os #', ("a", 1), True, float("nan"),
    # labels without a literal: written as the expressions that build them
    pd.Interval(0, 1), pd.Period("2024-01", freq="M"), datetime.date(2024, 1, 2),
]


@pytest.mark.parametrize("column", AWKWARD)
def test_plotly_export_runs_on_its_own(column):
    df = pd.DataFrame({column: [1.5, 2.0, np.nan, 9.25, 4.0]})
    view = LiveHistogram(df, column, df_manager=Manager("sales"))
    code = view._state["code_export"]
    assert code.split("\n")[0].startswith("import ") and "import plotly.graph_objects as go\ngo.Figure(\n" in code
    namespace = run_export(code.replace("go.Figure(", "fig = go.Figure(", 1), df, "sales")
    trace = namespace["fig"].data[0]
    np.testing.assert_array_equal(np.asarray(trace.x, dtype=float), df[column].to_numpy())
    assert trace.xbins.start == 1.5 and trace.xbins.end == 9.25
    assert namespace["fig"].layout.title.text == "Histogram of " + str(column)
    assert view.copy_code_button.copy_string == code


@pytest.mark.parametrize("column", AWKWARD)
def test_seaborn_export_counts_like_numpy(column):
    values = np.r_[np.linspace(-2e9, 3e9, 400), [np.nan, 7.0, 7.0]]
    df = pd.DataFrame({column: values})
    view = LiveHistogram(df, column, df_manager=Manager("sales"))
    s = view._state
    assert s["plotting_backend"] == "seaborn"
    view._zoom_histogram(None, (-1.234e9, 2.2e9))
    code = s["code_export"]
    assert ".loc[(sales[" in code and " >= -1200000000.0) & " in code
    edges = [s["limit_min"] + i * s["bin_width_value"] for i in range(int(s["number_of_bins"]) + 1)]
    shown = df[column].dropna()
    shown = shown[(shown >= s["limit_min"]) & (shown <= s["limit_max"])]
    expected, _ = np.histogram(shown, bins=edges)
    assert seaborn_counts(code, df, "sales") == list(expected)
    assert view.copy_code_button.copy_string == code


def test_export_forms():
    df = pd.DataFrame({"x": [0, 3e9, np.nan]})
    view = LiveHistogram(df, "x", df_manager=Manager("d", imported=("seaborn",)))
    code = view._state["code_export"]
    # the limits are the data's extremes: no filter; already imported: no import line
    assert code.split("\n") == [
        'sns.histplot(d["x"],'.replace('"', "'"),
        "             bins=[0.0 + i*150000000.0 for i in range(21)], kde=False)",
    ]
    view = view_of([5, 5], df_manager=Manager("d", imported=("plotly.graph_objects",)))
    assert view._state["code_export"].startswith("go.Figure(\n    data=[go.Histogram(x=d['x'], xbins={\"start\": 5, ")


def test_export_without_a_manager_uses_the_users_name(monkeypatch):
    df = pd.DataFrame({"x": [1, 2, 3]})
    monkeypatch.setattr("tabulon.setup.user_symbols.get_user_symbols", lambda: {"_": df, "orders": df})
    view = LiveHistogram(df, "x")
    assert "x=orders['x']" in view._state["code_export"]
    monkeypatch.setattr("tabulon.setup.user_symbols.get_user_symbols", lambda: {})
    assert "x=df['x']" in LiveHistogram(df, "x")._state["code_export"]


# ---------------------------------------------------------------- static picture


def svg_of(view):
    (record,) = view.fig_widget.outputs
    assert record["output_type"] == "display_data"
    return record["data"]["image/svg+xml"]


def test_static_picture_draws_once_per_request():
    df = pd.DataFrame({"big": [0, 2e9, 1e9, 1e9, np.nan]})
    view = LiveHistogram(df, "big")
    first = svg_of(view)
    assert first.lstrip().startswith("<?xml") and "<svg" in first
    assert view.loader_outlet.children == ()
    # a stale request changes nothing, not even the spinner
    view._create_seaborn_svg(7)
    assert svg_of(view) == first and view.loader_outlet.children == ()
    view.bin_width_input.value = 1e9
    assert svg_of(view) != first and view.loader_outlet.children == ()


@pytest.mark.parametrize("values, scale", [
    ([1e308, -1e308, 1.0, 2.5], "1e308"),
    ([1.7976931348623157e308, -1.7976931348623157e308, 5e-324, np.nan], "1e308"),  # the largest floats
    ([-3e300, -2e300], "1e300"),
    ([1e308, 1e308], "1e308"),  # a constant too large to change by one
])
def test_values_near_the_largest_float_are_drawn_scaled(recwarn, values, scale):
    # the drawing's own arithmetic would overflow: picture and code divide by a power of ten
    df = pd.DataFrame({"x": values})
    with matplotlib.rc_context({"svg.fonttype": "none"}):  # texts stay texts
        view = LiveHistogram(df, "x")
    s = view._state
    assert s["limit_min"] < s["limit_max"]
    assert s["limit_min"] / s["bin_width_value"] + s["number_of_bins"] >= s["limit_max"] / s["bin_width_value"]
    assert f"x (\u00d7{scale})" in svg_of(view)
    assert view.message_outlet.children == ()
    code = s["code_export"]
    assert f"['x'] / {scale}," in code
    start, width = s["limit_min"] / float(scale), s["bin_width_value"] / float(scale)
    assert f"bins=[{start!r} + i*{width!r} for i in range(" in code
    edges = [start + i * width for i in range(int(s["number_of_bins"]) + 1)]
    expected, _ = np.histogram(df["x"].dropna() / float(scale), bins=edges)
    assert seaborn_counts(code, df) == list(expected)
    assert [str(w.message) for w in recwarn] == []


def test_static_counts_between_limits_further_apart_than_the_largest_float(monkeypatch):
    drawn = {}
    import seaborn

    monkeypatch.setattr(seaborn, "histplot", lambda **kw: drawn.update(kw))
    values = [-1.7e308, -1e307, 0.0, 5e307, 9.5e307, 1.7e308]
    LiveHistogram(pd.DataFrame({"v": values}), "v")
    # 34 bins of 1e307 from -1.7e308 (halved here, where their sum would overflow), drawn in units of 1e308
    expected, _ = np.histogram(np.array(values) / 2, bins=[-0.85e308 + i * 0.5e307 for i in range(35)])
    assert list(drawn["weights"]) == list(expected) and sum(expected) == len(values)
    assert drawn["bins"][0] == -1.7 and drawn["bins"][-1] == pytest.approx(1.7)


def test_static_counts_include_both_limits(monkeypatch):
    drawn = {}

    def fake_histplot(x=None, weights=None, bins=None, ax=None):
        drawn.update(x=list(x), weights=list(weights), bins=list(bins))

    import seaborn

    monkeypatch.setattr(seaborn, "histplot", fake_histplot)
    df = pd.DataFrame({"v": [0, 5, 100, 2e9, np.nan, 40]})
    view = LiveHistogram(df, "v")
    view.max_value_input.value = 100.0
    s = view._state
    assert (s["limit_min"], s["limit_max"]) == (0, 100.0)
    assert drawn["bins"][0] == 0 and len(drawn["bins"]) == s["number_of_bins"] + 1
    # 0, 5, 40 and 100 (the upper limit itself) are drawn; 2e9 is cut off
    weights = drawn["weights"]
    assert sum(weights) == 4 and weights[0] == weights[1] == weights[8] == weights[-1] == 1


def test_start_width_and_bins_give_the_edges(monkeypatch):
    drawn = {}
    import seaborn

    monkeypatch.setattr(seaborn, "histplot", lambda **kw: drawn.update(kw))
    view = LiveHistogram(pd.DataFrame({"v": [0, 2e9]}), "v")
    view._state.update(limit_min=0, bin_width_value=5, number_of_bins=20, rendering_id=9)
    view._create_seaborn_svg(9)
    assert list(drawn["bins"]) == list(range(0, 101, 5))


@pytest.mark.parametrize("start, width, bins", [(0.3, 0.1, 20), (-1e9, 1e8 / 3, 30), (1e15, 0.125, 16),
                                                 (-7.7, 0.07, 110)])
def test_static_counts_on_and_beside_the_edges_are_numpys(monkeypatch, start, width, bins):
    # widths that binary fractions cannot hold: every edge, and its two neighbours
    drawn = {}
    import seaborn

    monkeypatch.setattr(seaborn, "histplot", lambda **kw: drawn.update(kw))
    edges = [start + i * width for i in range(bins + 1)]
    values = [v for e in edges for v in (np.nextafter(e, -np.inf), e, np.nextafter(e, np.inf))]
    values += list(np.random.default_rng(0).uniform(edges[0], edges[-1], 300))
    view = LiveHistogram(pd.DataFrame({"v": values + [-5e9, 5e9, np.nan]}), "v")
    view._state.update(limit_min=start, limit_max=edges[-1], bin_width_value=width, number_of_bins=bins,
                       rendering_id=3)
    view._create_seaborn_svg(3)
    expected, _ = np.histogram([v for v in values if edges[0] <= v <= edges[-1]], bins=edges)
    assert list(drawn["bins"]) == edges and list(drawn["weights"]) == list(expected)


@pytest.mark.parametrize("dtype", ["Int64", "Float64"])
def test_nullable_columns(dtype):
    values = pd.array([0, None, 3_000_000_000, 7, 7, 1_500_000_000], dtype=dtype)
    df = pd.DataFrame({"n": values})
    view = LiveHistogram(df, "n", df_manager=Manager("d"))
    s = view._state
    assert s["plotting_backend"] == "seaborn" and len(s["series"]) == 5
    assert type(s["limit_min"]) in (int, float)
    edges = [s["limit_min"] + i * s["bin_width_value"] for i in range(int(s["number_of_bins"]) + 1)]
    expected, _ = np.histogram(df["n"].dropna().to_numpy(dtype=float), bins=edges)
    assert seaborn_counts(s["code_export"], df, "d") == list(expected)
    small = LiveHistogram(pd.DataFrame({"n": pd.array([1, None, 4], dtype=dtype)}), "n")
    assert small._state["plotting_backend"] == "plotly" and list(small.histogram_trace.x) == [1, 4]
