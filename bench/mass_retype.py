"""Rebuilding the `DtypeSelector` of `MassRetype` after a pick change, against the same
facts gathered by hand, on a 5,000,000 x 20 DataFrame.

Picking "[All columns]" in the screen's column picker makes the screen build a new
selector for the picked columns, on the kernel thread: the picker resolves the
selection, the selector checks the columns for missing values and reads their data
types, then builds its dropdown and option section. The baseline is one
`df.isna().any()` and one `df.dtypes` by hand on the same DataFrame in the same
process. Missing values sit in the last column only, so no shortcut helps. Both
alternate and repeat; the script prints the medians and the ratio tabulon / by hand.
The goal is a ratio below 1.5.

Where the time went (cProfile): the selector asked pandas `isna().any()` column by
column, which builds a boolean mask per column (twenty masks against the baseline's
one pass per block) and checks integer and boolean columns that cannot hold a
missing value at all; the widgets themselves cost about 15 ms. The check now reads
plain numpy columns and categorical codes in one pass in C++ without the GIL,
skips integer and boolean columns, and asks pandas only for the other kinds.
Measured at 5,000,000 rows, 2 cores of a loaded 8-core machine: 1.10 (pandas 3),
0.95 (pandas 2.2); it was 2.1 to 3.4.

    .venv/bin/python bench/mass_retype.py [--rows N] [--repeats N]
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

import tabulon._environment as environment  # noqa: E402
from tabulon.df_manager import DfManager  # noqa: E402
from tabulon.transformation_plugins.mass_retype import MassRetype  # noqa: E402


def make_df(rows):
    rng = np.random.default_rng(0)
    columns = {}
    for i in range(10):
        columns[f"float_{i}"] = rng.random(rows)
    for i in range(5):
        columns[f"int_{i}"] = rng.integers(0, 1000, rows)
    for i in range(3):
        columns[f"cat_{i}"] = pd.Categorical.from_codes(rng.integers(0, 8, rows), [f"c{j}" for j in range(8)])
    columns["flag"] = rng.random(rows) < 0.5
    last = rng.random(rows)
    last[rows - 10:] = np.nan
    columns["gappy"] = last
    return pd.DataFrame(columns)


def by_hand(df):
    return bool(df.isna().any().any()), df.dtypes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=5_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    environment.DEACTIVATE_ASYNC_CALLS = True
    df = make_df(args.rows)
    print(f"pandas {pd.__version__}, {args.rows:,} rows x {df.shape[1]} columns, {args.repeats} repeats")
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = MassRetype(df_manager=manager)

    def pick_all_columns():
        screen.columns_input.value = ["[All columns]"]

    pick_all_columns()
    assert screen.dtype_selector.columns == list(df.columns) and screen.dtype_selector.has_na is True
    hand, tabulon = [], []
    for _ in range(args.repeats):
        hand.append(seconds(by_hand, df))
        screen.columns_input.value = []  # back to no pick, not timed
        tabulon.append(seconds(pick_all_columns))
    h, t = statistics.median(hand), statistics.median(tabulon)
    print(f"by hand (isna().any() + dtypes) {h * 1000:7.1f} ms | DtypeSelector rebuild {t * 1000:7.1f} ms,"
          f" ratio {t / h:.2f}")
    record(f"mass retype rebuild, {args.rows:,} rows x {df.shape[1]} columns", t, h, 1.5)


if __name__ == "__main__":
    main()
