"""The live histogram and the univariate time-series chart on 5,000,000 rows against plain code.

(a) `LiveHistogram` on a numeric column of 5,000,000 values with missing ones, from its
    creation to the first static picture (the column is too large for the interactive
    figure), against `dropna` + `numpy.histogram` on the same edges + one matplotlib bar
    figure saved as SVG. Goal: a ratio below 1.5.
(b) `UnivariateTimeSeriesChart` on 5,000,000 rows, from its creation to the figure
    shown, against `set_index().resample(rule).size()` + `px.bar` with the same rule.
    Goal: a ratio below 1.2.

Both run on the calling thread (DEACTIVATE_ASYNC_CALLS), alternate and repeat; the
script prints the medians and the ratio tabulon / plain code.

Where (a)'s time goes (cProfile and timings of the parts; 5,000,000 values): dropping the missing values
about 60 ms (by hand too), the counts per bin, seaborn's bars about 65 ms, and the tight
layout, which draws the figure once more to measure it, about 65 ms more than the
plain figure by hand; the controls about 20 ms. The counts took about 80 ms with a
division per value and now about 35 ms with a multiplication (corrected against the
edges, so every value stays in numpy's bin), and the extremes of a column of plain
numbers come from numpy (about 3 ms each instead of pandas' 10). Measured on 4 cores of
the loaded 8-core machine (load 9 to 11): 1.0 to 1.1 on pandas 3 and 2.2, from 1.1 to
1.5.

Where (b)'s time goes (cProfile and timings of the parts; 5,000,000 rows, rule 1D): by hand, the
resampling about 55 ms and px.bar about 65 ms. The chart makes the same figure with
px.bar; the counts come from two passes in C++ for intervals of fixed length (days and
shorter, no time zone; a sorted column is counted by bisection), pandas' resampling
for the rest. Its FigureWidget took about 35 ms, most of it plotly validating px's
figure and its template a second time: the widget now takes px's traces, layout and
grid as they stand (about 10 ms; later changes are validated again). The default
frequency, the facts, the first request's estimate and its counts each scanned the
column (about 7 ms each); while the chart builds they now share one scan. Left: the
controls and outlets (about 25 widgets, about 20 ms). Keeping one FigureWidget per
chart would spare the widget only on later requests, not on the first figure that
this times, so each result still gets its own. Measured on 4 cores of the loaded
8-core machine (load 9 to 11): 0.87 to 0.90 on pandas 3, from 1.3 to 1.6. On pandas
2.2 the plain code takes about 5.5 s, nearly all of it pandas inferring the frequency
of the new index while resampling (the chart does not resample there), so the ratio
is about 0.02.


    .venv/bin/python bench/explore_charts.py [--rows N] [--repeats N]
"""

import argparse
import io
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from common import record, timed  # noqa: E402

import matplotlib  # noqa: E402

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import plotly.express as px  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

import tabulon._environment as environment  # noqa: E402
from tabulon.explore.live_histogram import LiveHistogram  # noqa: E402
from tabulon.explore.time_series_chart import UnivariateTimeSeriesChart  # noqa: E402


def make_df(rows):
    rng = np.random.default_rng(0)
    values = rng.normal(50, 10, rows)
    values[rng.random(rows) < 0.05] = np.nan
    start = pd.Timestamp("2023-01-01").value
    stamps = np.sort(rng.integers(start, start + 365 * 86_400 * 10**9, rows))
    return pd.DataFrame({"value": values, "when": pd.to_datetime(stamps)})


def histogram_by_hand(df, edges):
    values = df["value"].dropna()
    counts, _ = np.histogram(values, bins=edges)
    figure = Figure(figsize=(5.12, 3.84))
    ax = figure.add_subplot()
    ax.bar(edges[:-1], counts, width=np.diff(edges), align="edge")
    buffer = io.BytesIO()
    figure.savefig(buffer, format="svg")
    return counts


def histogram_view(df):
    view = LiveHistogram(df, "value")
    assert view.fig_widget.outputs, "no picture"
    return view


def time_series_by_hand(df, rule):
    counts = df.set_index("when").resample(rule).size()
    return px.bar(counts.to_frame(name="count").reset_index(), x="when", y="count")


def time_series_view(df):
    chart = UnivariateTimeSeriesChart(df, "when")
    assert type(chart.figure_outlet.children[0]).__name__ == "FigureWidget"
    return chart


def report(name, times, goal):
    hand, tabulon = statistics.median(times["hand"]), statistics.median(times["tabulon"])
    print(f"{name}: by hand {hand * 1000:7.1f} ms | tabulon {tabulon * 1000:7.1f} ms, "
          f"ratio {tabulon / hand:.2f} (goal below {goal})")
    record(name, tabulon, hand, goal)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=5_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    environment.DEACTIVATE_ASYNC_CALLS = True
    df = make_df(args.rows)
    print(f"pandas {pd.__version__}, {args.rows:,} rows, {args.repeats} repeats")

    # Warm up both sides once (imports, first drawing), and take the view's own edges.
    view = histogram_view(df)
    state = view._state
    assert state["plotting_backend"] == "seaborn"
    edges = np.array([state["limit_min"] + i * state["bin_width_value"] for i in range(int(state["number_of_bins"]) + 1)])
    histogram_by_hand(df, edges)
    times = {"hand": [], "tabulon": []}
    for _ in range(args.repeats):
        times["hand"].append(timed(histogram_by_hand, df, edges)[0])
        times["tabulon"].append(timed(histogram_view, df)[0])
    report(f"(a) live histogram, {args.rows:,} values, creation to first picture", times, 1.5)

    chart = time_series_view(df)
    rule = "1" + chart.frequency_type.value
    time_series_by_hand(df, rule)
    times = {"hand": [], "tabulon": []}
    for _ in range(args.repeats):
        times["hand"].append(timed(time_series_by_hand, df, rule)[0])
        times["tabulon"].append(timed(time_series_view, df)[0])
    report(f"(b) time-series chart, {args.rows:,} rows (rule {rule}), creation to figure shown", times, 1.2)


if __name__ == "__main__":
    main()
