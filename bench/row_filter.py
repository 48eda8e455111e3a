"""Filtering a 10,000,000-row DataFrame through `RowFilter` against the same mask by hand.

The tabulon side is the whole execution road of a transformation (run on the
calling thread): validity check, code generation, the copy of the input DataFrame
into the run namespace, the generated `.loc` code, the result record and the
data-frame manager's update, and the insight. The baseline is the mask written by
hand in the same process on the same DataFrame. Both alternate and repeat; the
script prints the medians and the ratio tabulon / hand-written for keeping and for
dropping rows. The goal is a ratio below 1.30, the copy of the input included.

    .venv/bin/python bench/row_filter.py [--rows N] [--repeats N]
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
from tabulon.transformations.row_filter import RowFilter  # noqa: E402


def make_df(rows):
    rng = np.random.default_rng(0)
    words = np.array(["apple", "banana", "cherry", "apricot", "date", "avocado", "fig", "grape"], dtype=object)
    return pd.DataFrame(
        {
            "price": rng.random(rows),
            "quantity": rng.integers(0, 100, rows),
            "store": pd.Categorical.from_codes(rng.integers(0, 20, rows), [f"store {i}" for i in range(20)]),
            "fruit": words[rng.integers(0, len(words), rows)].astype(str),
        }
    )


# Each scenario: the mask written by hand, and the same conditions entered in the
# screen's rows: (column, condition label, value), the later rows joined by "and".
SCENARIOS = {
    "numbers": (
        lambda df: (df["price"] > 0.5) & (df["quantity"] < 50),
        [("price", ">", 0.5), ("quantity", "<", 50)],
    ),
    "text": (
        lambda df: (df["fruit"].str.startswith("a", na=False)) & (df["price"] > 0.9),
        [("fruit", "starts with", "a"), ("price", ">", 0.9)],
    ),
}


def by_hand(df, mask, filter_type):
    m = mask(df)
    return df.loc[m] if filter_type == "keep" else df.loc[~m]


def click(button):
    button._handle_message_from_js(button, {"type": "on_click"}, None)


def make_screen(df, rows, filter_type):
    """A row filter filled in as a user would, on its own data-frame manager."""
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = RowFilter(df_manager=manager)
    for i, (column, label, value) in enumerate(rows):
        if i:
            click(screen.condition_section.add_selector_button)
        screen.test_select_column(column)
        row = screen.condition_section.get_selectors()[-1]
        row.condition_dropdown.value = label
        row.condition.test_set_value(value)
    screen.filter_type.value = filter_type
    screen.new_df_name_input.value = "result"
    return screen, manager


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    environment.DEACTIVATE_ASYNC_CALLS = True
    df = make_df(args.rows)
    print(f"pandas {pd.__version__}, {args.rows:,} rows, {args.repeats} repeats")
    copy_time = statistics.median(timed(df.copy)[0] for _ in range(args.repeats))
    print(
        f"a deep copy of the input DataFrame: {copy_time * 1000:.1f} ms "
        "(an execution makes one only without copy-on-write, i.e. on pandas 2)"
    )
    for name, (mask, rows) in SCENARIOS.items():
        for filter_type in ("keep", "drop"):
            screen, manager = make_screen(df, rows, filter_type)
            screen.execute()
            pd.testing.assert_frame_equal(manager.get_current_df(), by_hand(df, mask, filter_type))
            code = compile(screen.get_final_code(), "<row filter>", "exec")
            times = {"hand": [], "tabulon": [], "code": []}
            for _ in range(args.repeats):
                times["hand"].append(timed(by_hand, df, mask, filter_type)[0])
                # The generated code alone, on the DataFrame itself (no copy, no record).
                times["code"].append(timed(exec, code, {"pd": pd, "np": np, "df": df})[0])
                # The screen is made beforehand, as the user fills it in; the
                # execution is what is timed.
                screen, manager = make_screen(df, rows, filter_type)
                times["tabulon"].append(timed(screen.execute)[0])
                del screen, manager
            hand, tabulon, code_only = (statistics.median(times[k]) for k in ("hand", "tabulon", "code"))
            print(f"{name:8s} {filter_type}: by hand {hand * 1000:7.1f} ms | RowFilter {tabulon * 1000:7.1f} ms,"
                  f" ratio {tabulon / hand:.2f} | generated code alone {code_only * 1000:7.1f} ms,"
                  f" ratio {code_only / hand:.2f}")
            record(f"row filter {name} {filter_type}, {args.rows:,} rows", tabulon, hand, 1.3)


if __name__ == "__main__":
    main()
