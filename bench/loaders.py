"""Reading, exporting and browsing through the loader and export screens, against plain pandas and os.

- read: a CSV file of 2,000,000 rows read through the start screen's CSV reader
  (`CSVOptions` builds the code, `open_csv` runs it on the error-modal decorator's
  timer thread and opens the interface): time until the tab section appears, against
  `pd.read_csv` by hand. Goal: under 1.1. Where the time went (cProfile of the
  steps after the read, 2,000,000 rows): the read through the generated code costs
  what `pd.read_csv` costs; the rest was building the interface, almost all of it
  making widget models (about 1 ms each on a loaded machine): the tab section (~26)
  and the main interface (~210, of them 48 buttons of three models each). Its list
  buttons now share one layout and style, its texts too, and its side window is made
  when first used: ~100 models for the main interface. Then (a 10-row file, so that
  only this part counts, 2 pinned cores on a loaded machine: 90 ms -> 58 ms from the
  click to the shown interface): the tab section's boxes, header and tabs share
  layouts (26 -> 15 models), a loading modal's text shares its layout, the section,
  its pool of boxes, loading modals and styled windows open with their children and
  classes instead of sending an update right after, and the screen work starts at
  once instead of after 10 ms. What is left is mostly the main interface's models:
  its lists hold one button per transformation and per view (~44 models), and each
  of the two tabs has a tab window with its modals (~10 models each). Profiled again
  (cProfile of the click with the load's timer run in place, widget models counted,
  10-row file, 4 pinned cores at a load of 6 to 9): the read and the preview's pandas
  calls are a few ms; the rest is 117 widget models at ~0.45 ms each: the tab section
  15, the reader's tab 11, the main interface 91, of them 36 transformation buttons
  (~17 ms). The main interface now shows its first look at once (header, list of
  transformations, first page of the data: 54 models) and makes the rest (views,
  search box, history, column menu, pager, release notice: 30 models) on a thread that
  waits for the end of the thread that drew the first look (made at once when a part
  of it is used before): its part of the click 38 -> 30 ms, click to shown 52-55 ->
  47-53 ms (medians of 25). What is left is the transformation buttons and the two tab
  windows with their modals (~4.5 ms each); on 2,000,000 rows the spread of the read
  itself (200 to 300 ms between runs) is larger than the whole interface. Measured
  again on a quiet machine (load under 1, 4 pinned cores; this script now waits on an
  event, as a kernel waits for messages, where it polled every millisecond and took
  the interpreter lock from the loading thread): pandas 3.1 reads the file with its own
  parallel reader in about 190 to 210 ms; from the click the generated code took what
  the read takes on a thread of its own, and then the tab section took 5 ms, the
  reader's tab 5 ms, the main interface 6 ms and its first look 25 ms (48 widget
  models, 37 of them the transformation buttons): about 40 ms after the read, a ratio
  of 1.2 to 1.25. The transformation list is now one widget model whose buttons the
  browser draws (`tabulon.widgets.ButtonList`), and the list buttons' shared layout and
  style are made with the rest: the click makes 52 models before the interface shows
  instead of 91, and a 10-row file shows 22 ms after the click instead of 40. On
  2,000,000 rows (quiet, 4 pinned cores, 7 repeats) the ratio went from 1.23 to 1.04.
- export: the same frame written through `SaveAsCSVView` (timer thread; time until
  its "The DataFrame was written to ..." notice shows), against
  `df.to_csv(index=False)`. Goal: under 1.1.
- chooser: one `FileChooser` update on a folder of 20,000 files, against one
  `os.scandir` pass over it. Goal: under 5.

Both sides alternate and repeat in the same run; the script prints medians and ratios.

    .venv/bin/python bench/loaders.py [--rows N] [--files N] [--repeats N]
"""

import argparse
import os
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import ipywidgets  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from tabulon.df_manager import DfManager  # noqa: E402
from tabulon.helper import WindowWithLoaderAndErrorModal  # noqa: E402
from tabulon.setup import start_screen  # noqa: E402
from tabulon.views import save_as_csv, source_loader  # noqa: E402
from common import record  # noqa: E402


def click(button):
    button._handle_message_from_js(button, {"type": "on_click"}, None)


def make_df(rows):
    rng = np.random.default_rng(0)
    return pd.DataFrame({"price": rng.random(rows), "quantity": rng.integers(0, 100, rows),
                         "store": np.array([f"store {i}" for i in range(20)], dtype=object)[rng.integers(0, 20, rows)]})


def time_read(path):
    symbols, parent = {}, ipywidgets.VBox()
    reader = start_screen.ReadCSV(symbols, parent)
    reader.render_in(WindowWithLoaderAndErrorModal())
    reader.csv_loader.options_section.path_changed(path=path)
    form = reader.csv_loader.options_section.children[0]
    shown = threading.Event()
    parent.observe(lambda change: shown.set(), "children")
    start = time.perf_counter()
    click(form.open_csv_button)
    # A kernel's main thread waits for the next message without holding the
    # interpreter lock; a loop that polls here would take it from the loading thread.
    if not shown.wait(600):
        raise TimeoutError
    elapsed = time.perf_counter() - start
    assert len(parent.children) == 1 and "df" in symbols
    return elapsed


def time_read_by_hand(path):
    start = time.perf_counter()
    pd.read_csv(path)
    return time.perf_counter() - start


def time_export(df, path):
    view = save_as_csv.SaveAsCSVView(df_manager=DfManager(df, {}, df_name="df"))
    window = WindowWithLoaderAndErrorModal()
    view.render_in(window)
    view.file_name_input.value = path
    if os.path.exists(path):
        os.remove(path)
    # The form stays open once the file is written and says so: the time runs until
    # that notice shows. The main thread waits on an event (a polling loop would take
    # the interpreter lock from the writing thread).
    written = threading.Event()

    def notice(change):
        if any("was written to" in str(getattr(child, "value", "")) for child in change["new"]):
            written.set()

    view.warning.observe(notice, "children")
    start = time.perf_counter()
    view.execute()
    if not written.wait(600):
        raise TimeoutError
    elapsed = time.perf_counter() - start
    assert os.path.getsize(path) > 0 and window.is_visible()
    return elapsed


def time_export_by_hand(df, path):
    start = time.perf_counter()
    df.to_csv(path, index=False)
    return time.perf_counter() - start


def time_chooser_update(chooser, folder):
    start = time.perf_counter()
    chooser._update_components(folder, source_loader.NO_FILE_SELECTED)
    return time.perf_counter() - start


def time_scandir(folder):
    start = time.perf_counter()
    with os.scandir(folder) as entries:
        for entry in entries:
            entry.is_dir()
    return time.perf_counter() - start


def report(name, ours, theirs, goal):
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"{name}: tabulon {a * 1000:9.1f} ms   baseline {b * 1000:9.1f} ms   ratio {a / b:5.2f}   (goal < {goal})")
    record(name, a, b, goal)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--files", type=int, default=20_000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        df = make_df(args.rows)
        source = os.path.join(work, "data.csv")
        df.to_csv(source, index=False)
        ours, theirs = [], []
        for _ in range(args.repeats):
            theirs.append(time_read_by_hand(source))
            ours.append(time_read(source))
        report(f"CSV read of {args.rows:,} rows until the interface shows", ours, theirs, 1.1)

        ours, theirs = [], []
        for _ in range(args.repeats):
            theirs.append(time_export_by_hand(df, os.path.join(work, "hand.csv")))
            ours.append(time_export(df, os.path.join(work, "view.csv")))
        report(f"CSV export of {args.rows:,} rows", ours, theirs, 1.1)

        folder = os.path.join(work, "many")
        os.mkdir(folder)
        for i in range(args.files):
            open(os.path.join(folder, f"file_{i:05d}.csv"), "w").close()
        chooser = source_loader.FileChooser(path=folder, file_formats_to_show=["csv"])
        ours, theirs = [], []
        for _ in range(args.repeats * 3):
            theirs.append(time_scandir(folder))
            ours.append(time_chooser_update(chooser, folder))
        report(f"file chooser, {args.files:,} entries", ours, theirs, 5)


if __name__ == "__main__":
    main()
