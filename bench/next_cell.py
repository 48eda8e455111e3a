"""How long the next cell waits after a DataFrame is shown: tabulon's display hook
against pandas' own display, in a real kernel (jupyter_client, no browser).

A 1,000,000 x 20 frame is shown by a cell `df`, and the cell `print('next')` is
queued right behind it, as when the user runs two cells at once. Timed from sending
the first cell until the second one's output arrives, on the client. Between rounds
the kernel is left idle until tabulon's background work is over (not timed). pandas
and tabulon alternate; the script prints the medians, the ratio tabulon / pandas
(goal: below 1.5) and the widget models opened before the next cell's output.

Where the time went: the main interface (about 240 widget models, some 350
messages) was built off the kernel thread right after the display, while the first
cell was still ending and the queued cell ran, competing with them for the
interpreter lock and the kernel's message channel (the kernel thread itself never
stalled for more than about 10 ms). Now the interface of a table shown as static
HTML is built once the kernel has gone idle (`IDLE_DELAY` of the display hook after
the last cell), and with fewer widgets; the cell sends only the table and its
toggle row.

    .venv/bin/python bench/next_cell.py [--rows N] [--repeats N]
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from common import LARGE_FRAME, kernel, median, record, run  # noqa: E402

MODES = {
    "pandas": "if '_ipython_display_' in pd.DataFrame.__dict__: del pd.DataFrame._ipython_display_",
    "tabulon": "from tabulon.setup import notebook_display as nd; nd.extend_pandas_notebook_display()",
}

BUSY = (
    "import threading; print(any('tabulon_background_call' in t.name for t in threading.enumerate()))"
)


def settle(client):
    """Waits, without running code while it waits, until no background work is left."""
    while True:
        time.sleep(0.3)
        if run(client, BUSY).strip() == "False":
            return


def next_cell(client, timeout=600):
    """Seconds from sending `df` until the queued cell's output arrives, and the
    widget models opened meanwhile."""
    start = time.perf_counter()
    client.execute("df")
    second = client.execute("print('next')")
    opened, took, idle = 0, None, False
    while not idle:
        msg = client.get_iopub_msg(timeout=timeout)
        kind, parent = msg["msg_type"], msg["parent_header"].get("msg_id")
        if kind == "comm_open" and took is None:
            opened += 1
        elif kind == "stream" and parent == second and "next" in msg["content"]["text"]:
            took = time.perf_counter() - start
        elif kind == "error":
            raise RuntimeError("\n".join(msg["content"]["traceback"]))
        idle = took is not None and kind == "status" and parent == second and msg["content"]["execution_state"] == "idle"
    return took, opened


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    times = {name: [] for name in MODES}
    widgets = []
    with kernel() as client:
        run(client, LARGE_FRAME.format(rows=args.rows))
        for name, switch in MODES.items():  # warm-up: first imports, caches
            run(client, switch)
            next_cell(client)
            settle(client)
        for _ in range(args.repeats):
            for name, switch in MODES.items():
                run(client, switch)
                took, opened = next_cell(client)
                times[name].append(took)
                if name == "tabulon":
                    widgets.append(opened)
                settle(client)

    pandas, tabulon = median(times["pandas"]), median(times["tabulon"])
    print(f"DataFrame: {args.rows:,} rows x 20 columns, {args.repeats} alternating rounds (medians)")
    print(f"next cell's output after pandas' display:  {pandas * 1000:8.1f} ms")
    print(f"next cell's output after tabulon's display: {tabulon * 1000:8.1f} ms"
          f"  ({median(widgets)} widget models opened before it)")
    print(f"ratio tabulon / pandas: {tabulon / pandas:.2f} (goal: below 1.5)")
    record(f"next cell after showing {args.rows:,} x 20", tabulon, pandas, 1.5)


if __name__ == "__main__":
    sys.exit(main())
