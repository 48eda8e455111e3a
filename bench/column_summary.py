"""The first column summary of a small DataFrame in a new kernel, and a later one.

A user shows an 8-row DataFrame, opens the main interface, reads it for a moment and
opens the summary of a numeric column: the summary's first table and its histogram.
The same for 6 Float32 numbers further apart than a billion, whose histogram is the
static picture: its first one in a process imports seaborn (about 1.3 s of the
first summary's 1.45 s), which the interface of such a frame now makes ahead, off the
kernel thread, as it does for a frame of more rows than a picture starts from (0.2 s).
The first summary of a process used to take a second and more (plotly's figure
widget imports nbformat, whose schema checks import jsonschema's format checkers,
one of which compiles grammars when imported; then plotly reads its property checks
and template on the first figure). The main interface now makes these imports off
the kernel thread once it is drawn. Timed in the kernel (the browser adds the
drawing): the whole summary view built on the kernel's thread, from the call to its
return, the first time and later. There is no pandas baseline: the goals are times (first summary under 0.5 s,
a later one under 0.3 s), printed as a ratio to the goal (below 1: met).

    .venv/bin/python bench/column_summary.py [--repeats N] [--reading-seconds S]
"""

import argparse
import json
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from common import kernel, record, run  # noqa: E402

SHOW = """
import json, time
import pandas as pd
import tabulon
from tabulon.wrangler import create_dataframe_ui
df = pd.DataFrame({frame})
section = create_dataframe_ui(df, symbols={{"df": df}}, df_name="df")
wrangler = section.tab_windows[0].tab_viewable
wrangler._column_dropdown  # the later part, as the display hook makes it after the cell
time.sleep({reading})
"""

# The frames: 8 prices, and 6 Float32 numbers further apart than a billion, whose
# histogram is the static picture (the first one of a process imports seaborn).
FRAMES = {
    "8 rows": '{"price": [1.5, 2.0, 3.25, 4.0, 5.5, 6.0, 7.75, 8.0], "city": list("abcdefgh")}',
    "6 Float32 numbers 1e38 apart":
        '{"price": pd.array([3.4028235e38, 1e-45, 1.0, 2.0, None, 5.0], dtype="Float32"), "city": list("abcdef")}',
}

# The summary's parts are built at once on the calling thread (not in the background,
# where the call would return before them), so that the time is the whole summary.
SUMMARY = """
import tabulon._environment as environment
import tabulon.explore.__modules__ as views
environment.DEACTIVATE_ASYNC_CALLS = True
t = time.perf_counter()
views._column_summary(df, "price", df_manager=wrangler.df_manager, parent_tabs=section)
print(json.dumps(time.perf_counter() - t))
environment.DEACTIVATE_ASYNC_CALLS = False
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--reading-seconds", type=float, default=3.0)
    args = parser.parse_args()
    for name, frame in FRAMES.items():
        first, later = [], []
        for _ in range(args.repeats):
            with kernel() as client:
                run(client, SHOW.format(frame=frame, reading=args.reading_seconds))
                first.append(json.loads(run(client, SUMMARY)))
                later.append(statistics.median(json.loads(run(client, SUMMARY)) for _ in range(3)))
        f, lt = statistics.median(first), statistics.median(later)
        print(f"{name}: first column summary {f * 1000:.0f} ms (goal < 500 ms), a later one {lt * 1000:.0f} ms "
              f"(goal < 300 ms), medians of {args.repeats} kernels, {args.reading_seconds:g} s after the interface")
        record(f"column summary of {name}, first in a kernel (baseline: the goal)", f, 0.5, 1.0)
        record(f"column summary of {name}, later (baseline: the goal)", lt, 0.3, 1.0)

if __name__ == "__main__":
    main()
