"""The comparison of two columns (`compare`) of a 1,000,000-row DataFrame against the
least work it cannot avoid, by hand.

The tabulon side is `compare` of a numeric and a ten-valued column with its first tab
built: the kinds of both columns from all rows, the row sample of "plotly.row_limit"
rows, the relation function with its stacked histogram. The baseline is `nunique()` of
both columns plus `df.sample(row_limit)`, in the same process on the same DataFrame.
Both alternate and repeat; the script prints the medians and the ratio tabulon / by
hand. The goal is a ratio below 3.

    .venv/bin/python bench/relations.py [--rows N] [--repeats N]
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import tabulon._environment as environment  # noqa: E402
from common import record  # noqa: E402
import tabulon.explore.__modules__ as explore  # noqa: E402
from tabulon.config import get_option  # noqa: E402


def make_df(rows):
    rng = np.random.default_rng(0)
    return pd.DataFrame({
        "price": rng.normal(size=rows),
        "store": np.array([f"store {i}" for i in range(10)], dtype=object)[rng.integers(0, 10, rows)],
    })


def by_hand(df, row_limit):
    df["price"].nunique()
    df["store"].nunique()
    return df.sample(row_limit, random_state=0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    environment.DEACTIVATE_ASYNC_CALLS = True  # the score sentence on the calling thread
    df = make_df(args.rows)
    row_limit = get_option("plotly.row_limit")
    ours, theirs = [], []
    explore.compare(df, "price", "store")  # warm-up: imports, plotly's validators
    for _ in range(args.repeats):
        t = time.perf_counter()
        by_hand(df, row_limit)
        theirs.append(time.perf_counter() - t)
        t = time.perf_counter()
        explore.compare(df, "price", "store")
        ours.append(time.perf_counter() - t)
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"rows={args.rows:,} row_limit={row_limit:,}")
    print(f"compare (first tab built): {a * 1000:8.1f} ms")
    print(f"nunique + sample by hand:  {b * 1000:8.1f} ms")
    print(f"ratio: {a / b:.2f} (goal < 3)")
    record(f"relations compare, {args.rows:,} rows", a, b, 3)


if __name__ == "__main__":
    main()
