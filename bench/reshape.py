"""Grouping, joining and widening through the screens against the same pandas calls by hand.

- group-by: 10,000,000 rows grouped by two keys with three calculations through
  `GroupbyWithMultiselect`, against `df.groupby([...]).agg(...)` by hand;
- join: a left join of 1,000,000 by 1,000,000 rows through `MergeTransformation`,
  against `pd.merge` by hand: once on keys unique on the right, once on keys that
  repeat on both sides (each customer twice on the right), where the screen counts
  the result's rows before it runs (the share of that check is printed too);
- widen: 1,000,000 rows of ten measurements a store (long format) widened through
  `WidenTransformation`, by the store alone (`pivot`) and by the store and its region
  (`set_index(...).unstack`), against the same pandas call by hand, with the share of
  the screen's check before the pivot.

The tabulon side is the whole execution road of a transformation (run on the
calling thread): validity check, code generation, the copy of the input DataFrame
into the run namespace (shallow under copy-on-write, which pandas 3 always uses),
the generated code, the result record and the data-frame manager's update. The
baselines run in the same process on the same DataFrames. Both alternate and
repeat; the script prints the medians and the ratio tabulon / by hand. The goal is
a ratio below 1.30 for each.

Measured for the widening (5 repeats, 2 pinned cores of a busy machine; by the store,
by the store and its region): the check looked for rows that compete for one cell
before the pivot (a `duplicated` over the keys, and one per key column to find lists
among them), as costly as the pivot itself: ratios 2.22 and 2.38 on pandas 3.1, 3.26
and 2.49 on pandas 2.2, the check alone 1.2 to 2.1 times the pivot by hand. Those rows,
lists among the keys and a variable value that names a key column now make pandas
refuse the pivot itself, and the screen explains that refusal; the check walks the
variable once (its distinct values say whether one is missing and how many columns
the table gets): 1.14 and 1.10 on pandas 3.1 (check 8 ms, 0.09 of the pivot), 1.37 to
1.50 and 1.19 to 1.21 on pandas 2.2 (check 20 ms; the rest is the copy of the input
that every step makes on pandas 2.2 and the execution's fixed cost).

    .venv/bin/python bench/reshape.py [--rows N] [--join-rows N] [--widen-rows N] [--repeats N]
                                      [--only group-by,join,widen]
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
from tabulon.transformations.aggregate_transformation import GroupbyWithMultiselect  # noqa: E402
from tabulon.transformations.merge_transformation import MergeTransformation  # noqa: E402
from tabulon.transformations.widen_transformation import WidenTransformation  # noqa: E402


def sales(rows):
    rng = np.random.default_rng(0)
    return pd.DataFrame({
        "store": rng.integers(0, 200, rows),
        "product": np.array([f"product {i}" for i in range(50)], dtype=object)[rng.integers(0, 50, rows)].astype(str),
        "price": rng.random(rows) * 100,
        "quantity": rng.integers(1, 20, rows),
    })


def customers(rows, repeated=False):
    rng = np.random.default_rng(1)
    orders = pd.DataFrame({"customer_id": rng.integers(0, rows, rows), "amount": rng.random(rows)})
    ids = np.arange(rows) // 2 if repeated else np.arange(rows)
    people = pd.DataFrame({"customer_id": ids, "city": rng.integers(0, 1000, rows), "score": rng.random(rows)})
    return orders, people


def measurements(rows):
    """Ten measurements a store in long format: a store number, its region (text), the
    measurement's name and its value."""
    rng = np.random.default_rng(2)
    stores = rows // 10
    names = np.array([f"metric {i}" for i in range(10)], dtype=object)
    return pd.DataFrame({
        "store": np.repeat(np.arange(stores), 10),
        "region": np.repeat(np.array(["north", "south"], dtype=object)[rng.integers(0, 2, stores)], 10),
        "metric": np.tile(names, stores),
        "value": rng.random(stores * 10),
    })


def click(button):
    button._handle_message_from_js(button, {"type": "on_click"}, None)


def groupby_by_hand(df):
    return df.groupby(["store", "product"]).agg(
        price_sum=("price", "sum"), price_mean=("price", "mean"), quantity_max=("quantity", "max")).reset_index()


def groupby_screen(df):
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = GroupbyWithMultiselect(df_manager=manager)
    screen.test_select_groupby_columns(["store", "product"])
    for i, (function, column) in enumerate([("sum", "price"), ("mean", "price"), ("max", "quantity")]):
        if i:
            click(screen.aggregation_section.add_selector_button)
        screen.test_select_aggregation_functions([function])
        screen.test_choose_columns_to_aggregate([column])
    screen.new_df_name_input.value = "result"
    return screen, manager


def merge_by_hand(orders, people):
    return pd.merge(orders, people, how="left", on=["customer_id"])


def merge_screen(orders, people):
    manager = DfManager(orders, symbols={"orders": orders, "people": people}, df_name="orders")
    screen = MergeTransformation(df_manager=manager)
    screen.table_selector.right_df_dropdown.value = "people"
    screen.join_type_dropdown.value = "left"
    row = screen.key_selector.get_selectors()[0]
    row.dropdowns["left"].value = "customer_id"
    row.dropdowns["right"].value = "customer_id"
    screen.new_df_name_input.value = "result"
    return screen, manager


def widen_by_hand(df):
    ids = [c for c in df.columns if c not in ("metric", "value")]
    if len(ids) == 1:
        wide = df.pivot(index=ids[0], columns="metric", values="value").reset_index()
    else:
        wide = df.set_index([*ids, "metric"])["value"].unstack(-1).reset_index()
    wide.columns.name = ""
    return wide


def widen_screen(df):
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = WidenTransformation(df_manager=manager)
    screen.variable_dropdown.value = "metric"
    screen.value_dropdown.value = "value"
    screen.new_df_name_input.value = "result"
    return screen, manager


def compare(name, by_hand, make_screen, inputs, repeats, check=False):
    screen, manager = make_screen(*inputs)
    print(f"{name}: {screen.get_final_code()}")
    screen.execute()
    pd.testing.assert_frame_equal(manager.get_current_df(), by_hand(*inputs))
    hand, tabulon = [], []
    for _ in range(repeats):
        hand.append(seconds(by_hand, *inputs))
        # The screen is filled in beforehand, as the user does; the execution is timed.
        screen, manager = make_screen(*inputs)
        tabulon.append(seconds(screen.execute))
        del screen, manager
    h, t = statistics.median(hand), statistics.median(tabulon)
    print(f"{name}: by hand {h * 1000:8.1f} ms | tabulon {t * 1000:8.1f} ms | ratio {t / h:.2f}")
    record(name, t, h, 1.3)
    if check:
        screen, manager = make_screen(*inputs)
        c = statistics.median(seconds(screen.is_valid_transformation) for _ in range(repeats))
        print(f"{name}: the screen's check before it runs {c * 1000:8.1f} ms, {c / h:.2f} of the pandas by hand")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--join-rows", type=int, default=1_000_000)
    parser.add_argument("--widen-rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--only", default="group-by,join,widen", help="comma-separated: group-by, join, widen")
    args = parser.parse_args()

    environment.DEACTIVATE_ASYNC_CALLS = True
    only = {name.strip() for name in args.only.split(",")}
    print(f"pandas {pd.__version__}, {args.repeats} repeats")
    if "group-by" in only:
        df = sales(args.rows)
        compare(f"group-by of {args.rows:,} rows", groupby_by_hand, groupby_screen, (df,), args.repeats)
        del df
    if "widen" in only:
        long = measurements(args.widen_rows)
        for ids in (["store"], ["store", "region"]):
            df = long[[*ids, "metric", "value"]]
            compare(f"widen of {args.widen_rows:,} rows by {len(ids)} identifying column{'s' * (len(ids) > 1)}",
                    widen_by_hand, widen_screen, (df,), args.repeats, check=True)
    if "join" not in only:
        return
    orders, people = customers(args.join_rows)
    compare(f"left join of {args.join_rows:,} by {args.join_rows:,} rows", merge_by_hand, merge_screen,
            (orders, people), args.repeats, check=True)
    orders, people = customers(args.join_rows, repeated=True)
    compare(f"left join of {args.join_rows:,} by {args.join_rows:,} rows, keys repeated on both sides",
            merge_by_hand, merge_screen, (orders, people), args.repeats, check=True)


if __name__ == "__main__":
    main()
