"""Every transformation screen executed at 50,000 and 1,000,000 rows, against its own
generated code run by hand in the same process; and how long each view keeps the
kernel's thread at the largest size.

The frame is the one the size tests use (tests/screens/test_at_size.py): a text key of
five values with a missing one, hourly dates, and numbers. Each screen is opened and
filled as the table of screens does it (its driver in tests/screens/test_screens.py),
on a fresh main interface for every repeat; the part timed is the Execute button's
road (run on the calling thread): validity check, code generation, the run, the result
record, the data-frame manager's update and the interface's redraw. The baseline is
the code that execution recorded, run by hand on the same DataFrame (`df` in, a new
name out). Both alternate and repeat; the medians and the ratio screen / by hand go
to the table of `bench/run`. The goal is a ratio below 1.30 for each step.

Merge is left out: its default joins the frame with itself on its key column, a
many-to-many join of 5 x 10,000^2 rows at 50,000 rows, which no machine holds.

The views (`--views`): each driver of the table of screens that opens a view, a
summary or an exploration call (every tab of it selected), on the largest frame, its
work timed whole on the calling thread, after the imports that the main interface
starts in the background once it is drawn (`view_imports`): pandas and the drawing
hold the interpreter lock, so work in the background keeps the kernel from answering
as long. A row is
printed for every view, with its longest step (the opening, one tab selected, one
row clicked: what one action of the user's waits for); those over 2 s say whether the
view, opened again with its work in the background as in a notebook, shows a progress
sign ("Loading", a spinner) when the call returns.

The views at 1,000,000 rows (pandas 3.1, 3 pinned cores of the busy machine): four
take over 2 s, each with its progress sign: the column summary (2.4 s with every tab
of it and of its nested views selected; the longest single step 0.4 s), `tbn.plot` of
one column (2.1 s, the longest step 0.4 s), the pivot view's sums (3.2 s for the eight
tables its filling draws, 3.0 s of them in pandas' pivot_table: rows of the key,
columns of 1,000,000 dates) and the CSV export (3.0 s; `to_csv` by hand 2.6 s). The
column summary took 4.6 s as the first view timed, before those imports were made
ahead.

Widen is refused on this frame (its driver widens the 50,000 hourly dates over rows
that differ anyway), so it has no row.

Measured (pandas 3.1, 2 pinned cores, 3 repeats, on a busy machine, the former road
timed beside it): the road costs a fixed 4 to 5.5 ms whatever the size (it was 5 to
7 ms), most of it pandas formatting the first page of the result (20 rows, one column
at a time, as pandas shows them: about 2.5 ms for these 5 columns), then the new history
row with its Edit button, the catalogues of transformations and views, the column menu
and the pager (about 1 ms), the checks, the record, the loading sign and the insight.
So a step whose code takes 1 ms (renames, column order, drops, copies, retypes) stays
at ratios of 4 to 8.5 at both sizes (they were 4.5 to 10.5). The steps of tens of
milliseconds and more meet the goal at 1,000,000 rows, or come within a few ms of it,
except the fills with the mean (2.9: the check and the code read every number column's
extremes, and the missing cells, once each now; 5.9 before), the running products and
sums (2.3: finding which floating-point errors their code must silence runs the
calculation once more; 5.4 and 3.2 while a plugin's code was written three times) and
the steps of 5 to 10 ms of pandas (dates' parts, copies, to string, percentage changes:
1.5 to 2, the fixed cost). At 50,000 rows every step takes under 15 ms but the new
columns of groups (26 ms, 1.4), the text splits and the unpivots (about 50 ms, 1.1).
On pandas 2.2 the 1 ms steps stand at 3 to 6.5 at 50,000 rows (3.5 to 9.5 before); at
1,000,000 rows each step also copies its input deeply before its code runs (no
copy-on-write), which keeps the renames, drops and copies at 1.2 to 2.5 and GroupBy
at 1.8.

Measured at 1,000,000 rows (3 repeats) and 10,000,000 rows (1 or 2 repeats, the
frame's dates in microseconds there), 2 pinned cores of a busy machine, before and
after one round of changes, as ratios pandas 2.2 / pandas 3.1. The grid's first page
of every result was `df.iloc[rows, columns]`, which pandas 2.2 takes by the columns
first: whenever a step left its result's columns in several blocks it copied every
row of the shown columns (0.25 to 0.65 s at 10,000,000 rows); it takes the rows first
now. Each execution wrote the step's code two or three times, with the checks that go
with it; it writes it once. At 1,000,000 rows: Bin 1.62 / 1.37 -> 1.19 / 1.36, Replace
values 1.30 / 1.23 -> 1.07 / 1.16, Fill missing values 1.98 / 1.61 -> 1.54 / 1.43, with
the mean 3.61 / 5.60 -> 1.93 / 2.39 (its overflow test now one pass over the floats
alone), Copy dataframe 3.55 / 1.54 -> 1.37 / 1.56 and To string 1.91 / 1.56 -> 1.18 /
1.59 (their code's own copy is the only one on pandas 2.2), running products 3.03 /
5.44 -> 1.25 / 2.65 and sums 2.47 / 3.92 -> 1.31 / 2.43 (no trial of the calculation:
the bounds, then one pass over the floats), the find-and-replace and extract text
steps 1.13 / 1.25 and 1.10 / 1.51 (their test that an object column holds only text
was pandas' map with a call per cell, 100 ms at this size on pandas 2.2). At
10,000,000 rows, pandas 3.1: Bin 1.06 -> 1.06 to 1.27, Replace values 0.99 -> 0.95 to
1.11, the fills 1.17 and 6.99 -> 1.12 to 1.54 and 2.0 to 3.4, running products 7.90 ->
1.55 to 2.19, sums 1.91 -> 1.54 to 1.73, the text steps about 1.0; pandas 2.2 (the
least steady: the copies of 10,000,000 rows took 0.15 to 0.32 s as the machine's
memory was busy or not): Bin 2.26 -> 0.99 to 1.08, Replace values 1.31 -> 1.0 to 1.5
(30.8 reported before; not seen here), Copy dataframe 3.47 -> 1.04 to 1.07, To string
2.29 -> 1.52, the fills 2.62 and 4.91 -> 1.8 to 2.2 and 2.5 to 3.1, running products
4.65 -> 1.2 to 2.0, sums 2.42 -> 1.2 to 3.0, group-by 2.86 -> 2.1 to 2.7, row filter
about 1.6, the text steps 3.2 and 3.6 -> 1.3 to 1.5. What pandas 2.2 still pays every
step is the copy of its input (0.15 s at 10,000,000 rows), which protects the user's
DataFrame from code that changes its input in place: drop columns stays at 2.6 to 4.2
there, its pandas work being 0.1 s.

    .venv/bin/python bench/screens_at_size.py [--rows 50000,1000000] [--repeats 3] [--only Bin,Widen] [--views | --views-only]
"""

import argparse
import contextlib
import gc
import statistics
import sys
import threading
import time
import warnings
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT))
sys.path.insert(0, str(ROOT / "bench"))
sys.dont_write_bytecode = True

from common import record  # noqa: E402

# The bench folder off the path again: its scripts' names (sigrank.py) would shadow the
# modules the package imports.
sys.path.remove(str(ROOT / "bench"))

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import tabulon._environment as environment  # noqa: E402
import tests.screens.test_screens as screens  # noqa: E402
from tabulon.helper import replace_code_placeholder  # noqa: E402
from tests.screens.test_at_size import sized_frame  # noqa: E402
from tests.support import TimerNow, open_widgets_since, widget_ids  # noqa: E402

LEFT_OUT = {"Merge"}


def transformation_drivers(only):
    return [
        d for d in screens.DRIVERS
        if getattr(d.drive, "runs_step", False) and d.name not in LEFT_OUT and (not only or d.name in only)
    ]


class Prepared:
    """A screen opened and filled on a fresh interface, its Execute not yet pressed."""

    def __init__(self, driver, df):
        self.run = screens.Run(df, partner=driver.partner)
        self.run.driver = driver
        self.screen = None
        columns = screens.pick(df, driver.kinds, driver.count) if driver.kinds else None
        executing = screens.execute

        def hold(run, transformation):
            self.screen = transformation

        screens.execute = hold  # the driver fills the screen; Execute is timed on its own
        try:
            driver.drive(self.run, driver.cls_object(), columns)
        finally:
            screens.execute = executing

    def execute(self):
        self.screen._execute_asynchronously_and_with_error_catching()
        return getattr(self.screen, "result", None)


def closed_after(made_before):
    for widget in open_widgets_since(made_before):
        widget.close()


PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3


def by_hand(code, new_name, df, symbols):
    """Runs the code on `df`. Code that changes its frame in place (assigning values)
    gets a copy of it, as a careful user would: shallow under copy-on-write (pandas 3),
    deep before; the copy is part of the time."""
    in_place = new_name not in code
    if in_place:
        df = df.copy(deep=not PANDAS_3)
    namespace = {"pd": pd, "np": np, **symbols, "df": df}
    exec(code, namespace)
    return namespace["df" if in_place else new_name]


def time_transformation(driver, df, repeats):
    """(screen seconds, by-hand seconds) medians, or a note why there are none."""
    made_before = widget_ids()
    first = Prepared(driver, df)
    if first.screen is None:
        return f"not executed ({first.run.failures or 'the driver filled nothing'})"
    record_ = first.execute()
    failures = first.run.failures
    closed_after(made_before)
    if record_ is None:
        return f"no result ({failures or 'refused'})"
    new_name = "result_by_hand"
    code = replace_code_placeholder(record_["code"], old_df_name="df", new_df_name=new_name)
    symbols = {k: v for k, v in first.run.symbols.items() if k != "df"}
    before = df.copy()
    by_hand(code, new_name, df, symbols)
    if not df.equals(before):
        return "its code changes its input in place: not timed"
    del first, record_, before
    times = {"screen": [], "hand": []}
    for _ in range(repeats):
        # Steps that make many objects (dates turned into Timestamps) meet a full
        # collection of the cyclic collector or not by chance: both sides start from one.
        gc.collect()
        t0 = time.perf_counter()
        result = by_hand(code, new_name, df, symbols)
        times["hand"].append(time.perf_counter() - t0)
        del result
        made_before = widget_ids()
        prepared = Prepared(driver, df)
        gc.collect()
        t0 = time.perf_counter()
        prepared.execute()
        times["screen"].append(time.perf_counter() - t0)
        del prepared
        closed_after(made_before)
    return statistics.median(times["screen"]), statistics.median(times["hand"])


def progress_shown(root):
    texts = [text for w in screens.walk(root) for text in screens.shown_text(w)]
    return any("Loading" in t or "spinner" in t for t in texts)


def view_drivers(df, only):
    for driver in screens.DRIVERS:
        if getattr(driver.drive, "runs_step", False) or (only and driver.name not in only):
            continue
        if driver.name in screens._SHOWN_BY or hasattr(driver.drive, "pair"):
            continue
        columns = screens.pick(df, driver.kinds, driver.count) if driver.kinds else None
        if driver.kinds and columns is None:
            continue
        yield driver, columns


def time_views(df, only):
    """How long each view's work takes, all of it on the calling thread: pandas and the
    drawing hold the interpreter lock, so work in the background keeps the kernel from
    answering for as long. A view over 2 s is opened again with its background work in
    threads, to see whether it shows a progress sign right after the call."""
    for driver, columns in view_drivers(df, only):
        made_before = widget_ids()
        run = screens.Run(df, partner=driver.partner)
        run.driver = driver
        steps = timed_steps(run)
        t0 = time.perf_counter()
        driver.drive(run, driver.cls_object(), columns)
        seconds = time.perf_counter() - t0
        failures = f"  failures: {run.failures}" if run.failures else ""
        closed_after(made_before)
        note = ""
        if seconds > 2:
            note = "  (a progress sign is shown)" if shows_progress(driver, df, columns) else "  (NO progress sign)"
        longest = max(steps, default=(0.0, ""))
        print(f"  view {driver.name:<24} {seconds:7.2f} s, longest step {longest[0]:5.2f} s ({longest[1]}){note}"
              f"{failures}", flush=True)


def timed_steps(run):
    """The seconds of each step of the driver (opening the view, selecting one tab,
    clicking a row), as (seconds, what): each is one action of the user's."""
    steps = []
    step = run.step

    @contextlib.contextmanager
    def timed(what):
        t0 = time.perf_counter()
        try:
            with step(what):
                yield
        finally:
            steps.append((time.perf_counter() - t0, what))

    run.step = timed
    return steps


def shows_progress(driver, df, columns):
    environment.DEACTIVATE_ASYNC_CALLS = False
    threading.Timer = ORIGINAL_TIMER
    made_before = widget_ids()
    try:
        run = screens.Run(df, partner=driver.partner)
        run.driver = driver
        started = threading.active_count()
        driver.drive(run, driver.cls_object(), columns)
        shown = progress_shown(run.section)
        deadline = time.monotonic() + 120
        while threading.active_count() > started and time.monotonic() < deadline:
            time.sleep(0.2)  # the background work ends before the next view
        return shown
    finally:
        environment.DEACTIVATE_ASYNC_CALLS = True
        threading.Timer = TimerNow
        closed_after(made_before)


ORIGINAL_TIMER = threading.Timer


def view_imports(df):
    """What the main interface of df starts off the kernel thread once it is drawn, made
    before the views are timed: the imports of the first view with a figure (plotly's
    figure widget) and, for a frame whose histograms are static pictures, seaborn's. In a
    notebook the user reads the interface meanwhile; here the first view timed would pay
    them."""
    from tabulon.viz import import_view_modules

    environment.DEACTIVATE_ASYNC_CALLS = False
    running = set(threading.enumerate())
    try:
        import_view_modules(df)
    finally:
        environment.DEACTIVATE_ASYNC_CALLS = True
    for thread in set(threading.enumerate()) - running:
        thread.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", default="50000,1000000", help="comma-separated sizes")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--only", default="", help="comma-separated screen names (the drivers' names)")
    parser.add_argument("--views", action="store_true", help="also time the views at the largest size")
    parser.add_argument("--views-only", action="store_true", help="time the views alone")
    args = parser.parse_args()
    only = {name.strip() for name in args.only.split(",") if name.strip()}
    sizes = [int(n) for n in args.rows.split(",")]

    warnings.simplefilter("ignore")  # the table of screens checks warnings; here only time counts
    environment.DEACTIVATE_ASYNC_CALLS = True
    threading.Timer = TimerNow
    print(f"pandas {pd.__version__}, {args.repeats} repeats")
    screens.Run(sized_frame(100))  # the first interface pays the imports
    for rows in [] if args.views_only else sizes:
        df = sized_frame(rows)
        print(f"{rows:,} rows x {df.shape[1]} columns", flush=True)
        for driver in transformation_drivers(only):
            outcome = time_transformation(driver, df, args.repeats)
            if isinstance(outcome, str):
                print(f"  {driver.name:<36} {outcome}", flush=True)
                continue
            screen, hand = outcome
            print(f"  {driver.name:<36} by hand {hand * 1000:8.1f} ms | screen {screen * 1000:8.1f} ms, "
                  f"ratio {screen / hand:5.2f}", flush=True)
            record(f"{driver.name}, {rows:,} rows", screen, hand, 1.3)
    if args.views or args.views_only:
        print(f"views at {sizes[-1]:,} rows", flush=True)
        df = sized_frame(sizes[-1])
        view_imports(df)
        time_views(df, only)


if __name__ == "__main__":
    main()
