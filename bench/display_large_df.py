"""Displaying a 1,000,000-row, 20-column DataFrame through tabulon's display hook
against pandas' own display, in the same kernel.

Both run inside a real IPython kernel (started with jupyter_client, in a throw-away
home folder), so the display goes through IPython's formatters and the widgets'
messages through the kernel's channels. The time is measured in the kernel around
`display(df)`: for pandas that is its text and HTML representation; for tabulon the
representations, the toggle row and its widgets, and the start of the background
load of the main interface. The main interface is made off the kernel thread once
the kernel is idle after the cell; each display is a cell of its own, and between two
of them the benchmark waits until the interface is ready and prints the time from the
display to then separately (it includes the display hook's idle delay). The two kinds
alternate and repeat; the script prints the medians and the ratio tabulon / pandas.
The goal is a ratio below 1.2. `bench/next_cell.py` times what the user waits for: the
next cell's output.

Where the time went (cProfile in the kernel): the representations cost what pandas'
display costs; tabulon's extra is opening its widget models, each one its state, its
JSON and a message handed to the kernel's IOPub thread (0.4 to 0.6 ms each measured
alone in the kernel, more on a loaded machine: the thread's wake-up competes for the
interpreter lock), and starting the background load's thread (0.2 to 1 ms: its
start waits for the new thread to run). The display opened 9 models and sent 3
updates; then 7 models and 1 update; then 4 models (the display's box, the row, its
button and an Output with the static bundle), which gave 1.07 to 1.38. Now it opens
one: the row is a widget of the extension that draws its button and pandas' HTML (a
trait) itself and gets the interface as its child once built; the rows share one
default layout for the whole kernel, made once (again if it was closed). Measured
pinned to 4 cores (4-7) of the 8-core machine at a load of 7 to 8.5, the 4-model
display and the 1-model display alternating, 7 repeats each, three rounds: 4 models
1.24, 1.27, 1.51; one model 1.14, 1.05, 0.92 (and 1.04, 0.95, 1.09 with 5 repeats).

    .venv/bin/python bench/display_large_df.py [--rows N] [--repeats N]
"""

import argparse
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from common import LARGE_FRAME, kernel, median, record, run  # noqa: E402

SETUP = """
import threading, time
from IPython.display import display
from tabulon.setup import notebook_display as nd


def background_loads():
    return [t for t in threading.enumerate() if "tabulon_background_call" in t.name]


def time_display(hooked):
    global shown_at
    if hooked:
        nd.extend_pandas_notebook_display()
    elif "_ipython_display_" in pd.DataFrame.__dict__:
        del pd.DataFrame._ipython_display_
    start = time.perf_counter()
    display(df)
    shown_at = time.perf_counter()
    print("TOOK", shown_at - start)


def ready():
    # Run as a cell of its own after the display's cell: seconds from the display
    # until the interface was ready, or None while it is not.
    loads = background_loads()
    print("READY", json.dumps(None if loads else time.perf_counter() - shown_at))
"""


def took(out, key):
    return json.loads(out.split(key, 1)[1].split()[0])


def display_once(client, hooked):
    seconds = took(run(client, f"time_display({hooked})"), "TOOK")
    while True:
        ready = took(run(client, "ready()"), "READY")
        if ready is not None or not hooked:
            return seconds, ready
        # The background load waits for an idle kernel: leave it idle a while.
        import time

        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=9)
    args = parser.parse_args()

    results = {"pandas": [], "tabulon": [], "ready": []}
    with kernel() as client:
        run(client, LARGE_FRAME.format(rows=args.rows) + "import json\n" + SETUP)
        display_once(client, False), display_once(client, True)  # warm-up: first imports, caches
        for _ in range(args.repeats):
            results["pandas"].append(display_once(client, False)[0])
            shown, ready = display_once(client, True)
            results["tabulon"].append(shown)
            results["ready"].append(ready)

    m = {name: median(values) for name, values in results.items()}
    print(f"DataFrame: {args.rows:,} rows x 20 columns, {args.repeats} repeats (medians)")
    print(f"pandas display:          {m['pandas'] * 1000:8.1f} ms")
    print(f"tabulon display:         {m['tabulon'] * 1000:8.1f} ms")
    print(f"tabulon interface ready: {m['ready'] * 1000:8.1f} ms after the display (off the kernel thread, once idle)")
    print(f"ratio tabulon / pandas:  {m['tabulon'] / m['pandas']:.2f} (goal: below 1.2)")
    record(f"display call of {args.rows:,} x 20", m["tabulon"], m["pandas"], 1.2)


if __name__ == "__main__":
    sys.exit(main())
