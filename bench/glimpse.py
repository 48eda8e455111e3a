"""The glimpse of a 1,000,000 x 50 DataFrame of mixed dtypes until every row is exact,
against one pass of `df.nunique()` and `df.isna().sum()` by hand.

The tabulon side is the whole glimpse view run on the calling thread: the layout, the
column reducer, the glimpse table with its rows counted first on a seeded sample of
10,000 rows and then exactly on all rows. The baseline counts the distinct and missing
values of every column once, in the same process on the same DataFrame. Both alternate
and repeat; the script prints the medians and the ratio tabulon / by hand. The goal is
a ratio below 1.5.

    .venv/bin/python bench/glimpse.py [--rows N] [--repeats N]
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


def make_df(rows):
    rng = np.random.default_rng(0)
    words = np.array([f"word {i}" for i in range(500)], dtype=object)
    columns = {}
    for i in range(10):
        columns[f"price {i}"] = rng.random(rows) * 100
    for i in range(8):
        columns[f"count {i}"] = rng.integers(0, 1000, rows)
    for i in range(5):
        columns[f"text {i}"] = pd.Series(words[rng.integers(0, len(words), rows)]).astype("str")
    for i in range(5):
        values = words[rng.integers(0, len(words), rows)].copy()
        values[rng.random(rows) < 0.1] = None
        columns[f"object {i}"] = pd.Series(values, dtype=object)
    for i in range(5):
        columns[f"nullable {i}"] = pd.array(np.where(rng.random(rows) < 0.2, None, rng.integers(0, 50, rows)), dtype="Int64")
    for i in range(4):
        columns[f"flag {i}"] = pd.array(np.where(rng.random(rows) < 0.1, None, rng.random(rows) < 0.5), dtype="boolean")
    for i in range(5):
        columns[f"category {i}"] = pd.Categorical.from_codes(rng.integers(0, 30, rows), [f"c{j}" for j in range(30)])
    for i in range(4):
        start = pd.Timestamp("2020-01-01", tz="Europe/Berlin")
        columns[f"when {i}"] = start + pd.to_timedelta(rng.integers(0, 10**8, rows), unit="s")
    columns["constant"] = 1.0
    columns["all missing"] = np.nan
    columns[0] = rng.random(rows)
    columns["<b>x</b>"] = rng.integers(0, 3, rows)
    df = pd.DataFrame(columns)
    assert df.shape == (rows, 50), df.shape
    return df


def by_hand(df):
    return df.nunique(), df.isna().sum()


def tabulon_glimpse(df):
    view = explore.glimpse(df)
    table = view.children[3].content.children[0]
    rows = [w for w in table.children if type(w).__name__ == "GlimpseRow"]
    assert len(rows) == df.shape[1] and not any(r.loading for r in rows)
    return view


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    environment.DEACTIVATE_ASYNC_CALLS = True  # the whole glimpse on this thread
    df = make_df(args.rows)
    print(f"DataFrame: {df.shape[0]:,} rows x {df.shape[1]} columns; "
          f"dtypes: {', '.join(sorted({str(t) for t in df.dtypes}))}")
    tabulon_glimpse(df)  # warm up
    ours, theirs = [], []
    for _ in range(args.repeats):
        t = time.perf_counter()
        by_hand(df)
        theirs.append(time.perf_counter() - t)
        t = time.perf_counter()
        tabulon_glimpse(df)
        ours.append(time.perf_counter() - t)
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"glimpse until exact: {a:.3f} s   nunique + isna().sum(): {b:.3f} s   ratio {a / b:.2f} (goal < 1.5)")
    record(f"glimpse, {df.shape[0]:,} rows x {df.shape[1]} columns", a, b, 1.5)


if __name__ == "__main__":
    main()
