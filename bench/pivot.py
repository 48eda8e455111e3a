"""A pivot table of a 1,000,000-row DataFrame through `PivotView` against pandas by hand.

The tabulon side is the view's whole evaluation of one request (run on the calling
thread): the code generation with its probe on the first 10 rows, the evaluation on
a copy of the namespace, and the styled table's HTML (escaped) that the view shows.
The baseline is `pd.pivot_table(...)` plus `.style.to_html()` written by hand in the
same process on the same DataFrame. Both alternate and repeat; the script prints the
medians and the ratio tabulon / hand-written. The goal is a ratio below 1.30.

It also times the Styler's HTML of a pivot whose result has 10,000 rows, and the
view's evaluation of it: the view shows only the first `MAX_SHOWN_ROWS` rows of so
long a table (with a note), since the whole HTML is megabytes that the page draws
slowly.

    .venv/bin/python bench/pivot.py [--rows N] [--repeats N]
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from common import record, seconds  # noqa: E402

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from tabulon.views import pivot_view as pv  # noqa: E402


def make_df(rows, keys=1_000):
    rng = np.random.default_rng(0)
    return pd.DataFrame(
        {
            "customer": rng.integers(0, keys, rows),
            "channel": np.array([f"channel {i}" for i in range(10)], dtype=object)[rng.integers(0, 10, rows)],
            "revenue": rng.random(rows) * 100,
        }
    )


def make_view(df):
    pv.execute_asynchronously = lambda fn, *a, **k: fn(*a, **k)
    pv.log_error = lambda *a, **k: None
    view = pv.PivotView(df=df, symbols={"df": df})
    view.test_set_rows(["customer"])
    view.test_set_columns(["channel"])
    view._add_config(pv.Values)
    view.config_items[-1].dropdown.value = "revenue"
    view._add_config(pv.AggFunc_AggregationFunction)
    return view


def by_hand(df):
    return pd.pivot_table(df, index=["customer"], columns=["channel"], values="revenue", aggfunc="mean").style.to_html()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    df = make_df(args.rows)
    print(f"pandas {pd.__version__}, {args.rows:,} rows, {args.repeats} repeats")
    view = make_view(df)
    row = view.config_items[-1]
    assert view.get_code().startswith("pd.pivot_table(df, index=['customer'], columns=['channel'], values=['revenue']")
    times = {"hand": [], "tabulon": []}
    for _ in range(args.repeats):
        times["hand"].append(seconds(by_hand, df))
        # One request of the view: a change of its aggregation row.
        row.dropdown.value = None
        times["tabulon"].append(seconds(setattr, row.dropdown, "value", "mean"))
    assert "channel 0" in view.pivot_outlet.children[0].value
    hand, tabulon = (statistics.median(times[k]) for k in ("hand", "tabulon"))
    print(f"pivot 1,000 x 10: by hand {hand * 1000:7.1f} ms | PivotView {tabulon * 1000:7.1f} ms,"
          f" ratio {tabulon / hand:.2f}")
    record("pivot 1,000 x 10, one request", tabulon, hand, 1.3)

    big = make_df(args.rows, keys=10_000)
    table = pd.pivot_table(big, index=["customer"], columns=["channel"], values="revenue")
    styler_time = statistics.median(seconds(lambda: table.style.to_html()) for _ in range(3))
    print(f"a pivot of {len(table):,} rows x {table.shape[1]} columns: Styler HTML {styler_time:.2f} s,"
          f" {len(table.style.to_html()) / 1e6:.1f} MB of HTML")
    # The view shows such a table cut to its first MAX_SHOWN_ROWS rows, with a note.
    big_view = make_view(big)
    row = big_view.config_items[-1]
    shown_time = statistics.median(
        seconds(lambda: (setattr(row.dropdown, "value", None), setattr(row.dropdown, "value", "mean")))
        for _ in range(3)
    )
    note, shown = big_view.pivot_outlet.children[0].children
    print(f"the same pivot through PivotView (first {pv.MAX_SHOWN_ROWS:,} rows shown): {shown_time:.2f} s,"
          f" {len(shown.value) / 1e6:.1f} MB of HTML")


if __name__ == "__main__":
    main()
