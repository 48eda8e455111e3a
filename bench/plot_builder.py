"""A scatter of a 2,000,000-row DataFrame through the plot creator against the same
figure written by hand.

The tabulon side is the whole road of a figure request (run on the calling thread):
the host asks its options for validity and code, assembles the figure code with the
sampling to "plotly.row_limit" rows, the renderer dedents it, runs it on a copy of the
namespace and wraps the figure in a FigureWidget that the result outlet shows. The
baseline is `go.FigureWidget(px.scatter(df.sample(n=limit, random_state=seed)
.sort_index(), x=..., y=...))` in the same process on the same DataFrame. Both
alternate and repeat; the script prints the medians and the ratio tabulon / by hand.
The goal is a ratio below 1.2.

    .venv/bin/python bench/plot_builder.py [--rows N] [--repeats N]
"""

import argparse
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import plotly.express as px  # noqa: E402
import plotly.graph_objects as go  # noqa: E402

import tabulon._environment as environment  # noqa: E402
from tabulon.config import get_option  # noqa: E402
from tabulon.df_manager import DfManager  # noqa: E402
from tabulon.views import plot_builder_options as pbo  # noqa: E402
from tabulon.views.plot_creator import PlotCreator, register_option  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import record, timed  # noqa: E402


class XAxis(pbo.SingleDataframeColumnKwarg):
    name = "X axis"
    kwarg = "x"


class YAxis(pbo.SingleDataframeColumnKwarg):
    name = "Y axis"
    kwarg = "y"


class Color(pbo.SingleDataframeColumnKwarg):
    name = "Color"
    kwarg = "color"


def make_df(rows):
    rng = np.random.default_rng(0)
    return pd.DataFrame(
        {
            "price": rng.random(rows),
            "quantity": rng.integers(0, 100, rows),
            "store": pd.Categorical.from_codes(rng.integers(0, 5, rows), [f"store {i}" for i in range(5)]),
        }
    )


def by_hand(df):
    limit, seed = get_option("plotly.row_limit"), get_option("global.random_seed")
    sample = df.sample(n=limit, random_state=seed).sort_index()
    return go.FigureWidget(px.scatter(sample, x="price", y="quantity", color="store"))


def make_creator(df):
    """A plot creator with its options chosen as a user would."""
    creator = PlotCreator(df_manager=DfManager(df, symbols={"df": df}, df_name="df"))
    for cls, column in ((XAxis, "price"), (YAxis, "quantity"), (Color, "store")):
        creator.config_got_selected(cls)
        creator.configs[-1].singleselect.value = column
    return creator


def through_tabulon(creator):
    creator.request_figure_update()
    (figure,) = creator.result_renderer.result_outlet.children
    return figure


def without_uids(figure):
    d = figure.to_dict()
    for trace in d["data"]:
        trace.pop("uid", None)
    return d


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()

    environment.DEACTIVATE_ASYNC_CALLS = True
    for cls in (XAxis, YAxis, Color):
        register_option(cls)
    df = make_df(args.rows)
    creator = make_creator(df)
    figure = through_tabulon(creator)
    assert type(figure).__name__ == "FigureWidget", figure
    assert without_uids(figure) == without_uids(by_hand(df)), "the figures differ"
    print(f"pandas {pd.__version__}, plotly {__import__('plotly').__version__}, {args.rows:,} rows sampled to "
          f"{get_option('plotly.row_limit'):,}, {args.repeats} repeats")
    print(creator.result_renderer.final_code)
    times = {"hand": [], "tabulon": []}
    for _ in range(args.repeats):
        times["hand"].append(timed(by_hand, df)[0])
        times["tabulon"].append(timed(through_tabulon, creator)[0])
    hand, tabulon = (statistics.median(times[k]) for k in ("hand", "tabulon"))
    print(f"scatter: by hand {hand * 1000:7.1f} ms | plot creator {tabulon * 1000:7.1f} ms, "
          f"ratio {tabulon / hand:.2f}")
    record(f"plot creator scatter, {args.rows:,} rows", tabulon, hand, 1.2)


if __name__ == "__main__":
    main()
