"""Binning and resampling 10,000,000 rows through `BucketColumn` and `ResampleDatetime`
against the same pandas calls by hand.

The tabulon side is the whole execution road of a transformation (run on the
calling thread): code generation, the copy of the input DataFrame into the run
namespace, the generated code, the result record and the data-frame manager's
update. The baselines run in the same process on the same DataFrame:
- binning: ten equal-width bins, `pd.cut(df["price"], bins=10)` assigned to a new
  column of a (shallow) copy of the DataFrame;
- resampling: `df.set_index("when").resample("1D").mean(numeric_only=True).reset_index()`,
  the call that the screen writes (numeric_only makes no difference to this frame of
  numbers, but pandas takes a faster road with it).
Both sides alternate and repeat; the script prints the medians and the ratio
tabulon / by hand. The goal is a ratio below 1.30 for each, the copy of the input
included.

Where the time goes on pandas 2.2 (cProfile, and CPU time of each step alone, 10M
rows on 2 pinned cores): the execution road is the generated code plus the deep copy
of the input, nothing else (no second pass, the edges are computed once by pd.cut,
no dtype conversion). pd.cut on the copy costs what it costs on the original (about
450 ms, two thirds of it numpy's searchsorted); the copy itself is about 50 ms, and an
execution alone takes what the same copy plus pd.cut takes by hand (0.50 to 0.60 s
against 0.64 to 0.66 s in one profiled run). After each execution the benchmark closes
the widgets the screen made, as the browser does when the output goes, and collects:
the screen, its manager, the copy and the result are freed then (the screens' widget
callbacks hold what they need where the collector sees it, and each plotly figure is
detached from anywidget's asset-file watch; tests/screens/test_freeing.py). Before
that, every past execution stayed alive and the ratio was 1.46 to 1.7; with them freed
it measured 1.48 and 1.18 on 2 pinned cores and 1.35 and 1.73 on 4 (alternating, load
2 to 12, the deep copy alone taking 53 to 168 ms across those runs): freeing them did
not move the ratio measurably. What is left is the copy, whose cost follows the
machine's memory traffic, and each run's new arrays landing on memory the process has
not touched yet (pd.cut by hand makes its own). A
copy of the blocks of numbers and dates by 1, 2 or 4 C++ threads without the
interpreter lock was tried: it saved about 10 ms of the copy's 50 and left the ratio
unchanged, so it was not kept. Without copy-on-write a shallow copy would share the
user's arrays with the step's result, so that an in-place change of either in a later
cell would change the other: the deep copy stays. On pandas 3 (copy-on-write) the
copy is shallow and the ratio is about 1.0.

Measured again on a quiet machine (load under 1, 4 pinned cores, 9 repeats): pd.cut by
hand took 445 ms each time, and the executions alternated between about 495 and 665 ms
(ratio 1.1 and 1.5). cProfile of single executions puts the difference inside pandas and
numpy on the freshly made arrays, not in tabulon's code: searchsorted took 0.41 to 0.46 s
of an execution against 0.28 s when profiled alone, and pd.cut's own array work 0.16 to
0.20 s against 0.04 s. With numpy's huge-page advice off (NUMPY_MADVISE_HUGEPAGE=0) the
alternation went and both sides slowed down: 550 ms by hand against 680 ms, a steady 1.24.
So the ratio on pandas 2.2 follows how the kernel backs the copy's new memory.

Why, on the machine these runs were made on: it is a virtual machine whose kernel hands
freed memory back to its host (free page reporting; 700 to 800 MB were reported during
one such run of 27 executions, and a DAMON reclaim thread runs), so that memory touched
again after a free can be faulted in from the host. A deep copy of this frame is 240 MB
of new memory per execution. Timed in three runs (pandas 2.2, 4 pinned cores, 9
repeats each, alternating pd.cut alone, the same deep copy and pd.cut written by hand,
and the screen's execution), medians in ms:
    pd.cut alone        451   474   592
    copy + cut by hand  626   687   692   (ratio 1.39, 1.45, 1.17)
    the execution       508   577   812   (ratio 1.13, 1.22, 1.37)
The execution's extra over pd.cut is the copy's, and the copy costs as much written by
hand; what this script prints on pandas 2.2 (1.4 to 1.5 here) is the price of the
copy's new memory on such a machine.

    .venv/bin/python bench/derive.py [--rows N] [--repeats N]
"""

import argparse
import gc
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parent))

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from ipywidgets.widgets.widget import _instances as widget_instances  # noqa: E402

import tabulon._environment as environment  # noqa: E402
from tabulon.df_manager import DfManager  # noqa: E402
from tabulon.transformations.bucket_column import BucketColumn  # noqa: E402
from tabulon.transformations.resample_datetime import ResampleDatetime  # noqa: E402
from common import record, timed  # noqa: E402


def make_df(rows):
    rng = np.random.default_rng(0)
    return pd.DataFrame(
        {
            "when": pd.Timestamp("2020-01-01") + pd.to_timedelta(np.sort(rng.integers(0, 10 * rows, rows)), unit="s"),
            "price": rng.random(rows) * 100,
            "quantity": rng.integers(0, 100, rows),
        }
    )


def bin_by_hand(df):
    out = df.copy(deep=False)
    out["binned"] = pd.cut(df["price"], bins=10)
    return out


def resample_by_hand(df):
    return df.set_index("when").resample("1D").mean(numeric_only=True).reset_index()


def binning_screen(df):
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = BucketColumn(df_manager=manager, column="price")
    screen.bin_provider.number_of_bins.value = "10"
    screen.new_column_name_input.value = "binned"
    return screen, manager


def resampling_screen(df):
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = ResampleDatetime(df_manager=manager, column="when")
    screen.frequency_type.value = "D"
    screen.calculation_dropdown.value = "mean(numeric_only=True)"
    screen.new_df_name_input.value = "daily"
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
    scenarios = {
        "10 equal-width bins": (binning_screen, bin_by_hand),
        "resample to days, mean": (resampling_screen, resample_by_hand),
    }
    for name, (make_screen, by_hand) in scenarios.items():
        screen, manager = make_screen(df)
        screen.execute()
        pd.testing.assert_frame_equal(manager.get_current_df(), by_hand(df))
        times = {"hand": [], "tabulon": []}
        for _ in range(args.repeats):
            times["hand"].append(timed(by_hand, df)[0])
            # The screen is made beforehand, as the user fills it in; the execution is timed.
            open_before = set(widget_instances)
            screen, manager = make_screen(df)
            times["tabulon"].append(timed(screen.execute)[0])
            # Close the screen as the browser does when its output goes, and free the
            # execution's copy and result now, outside the timings, rather than in a later one.
            for key in set(widget_instances) - open_before:
                widget_instances[key].close()
            del screen, manager
            gc.collect()
        hand, tabulon = (statistics.median(times[k]) for k in ("hand", "tabulon"))
        print(f"{name:24s}: by hand {hand * 1000:7.1f} ms | tabulon {tabulon * 1000:7.1f} ms, ratio {tabulon / hand:.2f}")
        record(f"{name}, {args.rows:,} rows, pandas {pd.__version__}", tabulon, hand, 1.3)


if __name__ == "__main__":
    main()
