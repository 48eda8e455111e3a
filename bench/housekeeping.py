"""Filling missing values and dropping rows with missing values on a 10,000,000 x 10
DataFrame through the screens, against the same pandas by hand.

The tabulon side is the whole execution road of a transformation (run on the
calling thread): validity check, code generation, the copy of the input DataFrame
into the run namespace, the generated code, the result record and the data-frame
manager's update. The baselines are the statements written by hand on the same
DataFrame in the same process: `df.fillna(df.median(numeric_only=True))`, a custom
value filled into the eight columns of numbers, `df.replace(...)` of one value in one
column, and `df.dropna()`. Both alternate and repeat; the script prints the medians and the
ratios tabulon / hand-written. The goal is a ratio below 1.30 for each.

    .venv/bin/python bench/housekeeping.py [--rows N] [--repeats N]
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from common import record, timed  # noqa: E402

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import tabulon._environment as environment  # noqa: E402
from tabulon.df_manager import DfManager  # noqa: E402
from tabulon.transformations.drop_missing_transformation import DropMissingTransformation  # noqa: E402
from tabulon.transformations.fill_missing_values import CustomValue, FillMissingValues, Median  # noqa: E402
from tabulon.transformations.substitute_value_transformation import SubstituteValueTransformation  # noqa: E402

NUMBERS = [f"x{i}" for i in range(8)]


def make_df(rows):
    rng = np.random.default_rng(0)
    columns = {}
    for i in range(8):
        values = rng.random(rows)
        values[rng.random(rows) < 0.01] = np.nan
        columns[f"x{i}"] = values
    columns["n"] = rng.integers(0, 100, rows)
    columns["store"] = pd.Categorical.from_codes(rng.integers(0, 20, rows), [f"store {i}" for i in range(20)])
    return pd.DataFrame(columns)


SCENARIOS = {
    "fill with the median": (
        lambda df: df.fillna(df.median(numeric_only=True)),
        lambda manager: _fill_screen(manager),
    ),
    "fill with a custom value": (
        lambda df: _assigned(df, NUMBERS, lambda out: out[NUMBERS].fillna(0)),
        lambda manager: _custom_fill_screen(manager),
    ),
    "replace a value in one column": (
        lambda df: _assigned(df, "n", lambda out: out["n"].replace(5, 500)),
        lambda manager: _replace_screen(manager),
    ),
    "drop rows with missing values": (
        lambda df: df.dropna(),
        lambda manager: DropMissingTransformation(df_manager=manager),
    ),
}


def _fill_screen(manager):
    screen = FillMissingValues(df_manager=manager)
    screen.type_dropdown.value = Median
    return screen


def _assigned(df, columns, values):
    """The statement `out[columns] = values(out)` on a frame of one's own, as the screens'
    code assigns (a shallow copy: the input stays as it is)."""
    out = df.copy(deep=False)
    out[columns] = values(out)
    return out


def _custom_fill_screen(manager):
    screen = FillMissingValues(df_manager=manager)
    screen.column.value = NUMBERS
    screen.type_dropdown.value = CustomValue
    screen.type_option.value.value_input.value = "0"
    return screen


def _replace_screen(manager):
    screen = SubstituteValueTransformation(df_manager=manager)
    screen.column_dropdown.value = "n"
    screen.find_value.value_input.value = "5"
    screen.replace_value.value_input.value = "500"
    return screen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--only", help="the scenarios whose names hold this text")
    args = parser.parse_args()

    environment.DEACTIVATE_ASYNC_CALLS = True
    df = make_df(args.rows)
    print(f"pandas {pd.__version__}, {args.rows:,} rows x {df.shape[1]} columns, {args.repeats} repeats")
    for name, (by_hand, make_screen) in SCENARIOS.items():
        if args.only and args.only not in name:
            continue
        manager = DfManager(df, symbols={"df": df}, df_name="df")
        screen = make_screen(manager)
        screen.execute()
        pd.testing.assert_frame_equal(manager.get_current_df(), by_hand(df))
        times = {"hand": [], "tabulon": []}
        for _ in range(args.repeats):
            times["hand"].append(timed(by_hand, df)[0])
            manager = DfManager(df, symbols={"df": df}, df_name="df")
            screen = make_screen(manager)
            times["tabulon"].append(timed(screen.execute)[0])
            del screen, manager
        hand, tabulon = (statistics.median(times[k]) for k in ("hand", "tabulon"))
        print(f"{name}: by hand {hand * 1000:7.1f} ms | screen {tabulon * 1000:7.1f} ms, ratio {tabulon / hand:.2f}")
        record(f"{name}, {args.rows:,} rows", tabulon, hand, 1.3)


if __name__ == "__main__":
    main()
