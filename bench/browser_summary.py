"""The first column summary of a 200,000-row DataFrame in the page, and a later one.

A user shows the frame's interface in JupyterLab (headless Chromium, the browser
tests' server and notebook helpers), reads it for a few seconds and opens the summary
of a numeric column as a tab of it (as its column menu does). Timed in the page from
the cell's run command until the summary's first table (a pandas Styler, id "T_...")
is visible, and until its histogram (the static picture of a column of more than
100,000 values) is drawn. Each round is a new kernel: its first summary, then a second
one of another numeric column. No pandas baseline: the goal is a time (the first table
under 0.5 s), printed as a ratio to the goal (below 1: met).

What the first summary did that later ones did not: its histogram, the static picture of
more than 100,000 values, imported seaborn (with scipy's statistics and matplotlib,
1.6 to 1.8 s alone) and loaded matplotlib's fonts. The interface of such a frame now
draws a small picture off the kernel thread once it is drawn (the view imports of
`tabulon.viz.import_view_modules`). On a machine under load (15 cores, load 40 to 70),
3 kernels: the first picture 1,969 ms and the second 919 ms before; 951 ms and 914 ms
after. The first table took 253 and 312 ms (the table itself was never the slow part).

    .venv/bin/python bench/browser_summary.py [--rows N] [--repeats N] [--reading-seconds S]
"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT))
sys.path.insert(0, str(ROOT / "bench"))

from browser_display import MEASURE_MORE, STYLED_TABLE, notebook_in_lab, settle  # noqa: E402
from common import median, record  # noqa: E402
from tests.browser import conftest as lab  # noqa: E402

FRAME = """
import numpy as np
import pandas as pd
import tabulon
from tabulon.wrangler import create_dataframe_ui
rng = np.random.default_rng(0)
rows = {rows}
big = pd.DataFrame({{
    "price": rng.random(rows) * 100,
    "amount": rng.normal(50, 10, rows),
    "city": rng.choice(["Berlin", "Lima", "Osaka", "Accra", "Quito"], rows),
    "count": rng.integers(0, 1000, rows),
}})
big_section = create_dataframe_ui(big, symbols={{"big": big}}, df_name="big")
big_section
"""
OPEN = """
from tabulon.viz import ColumnSummary
ColumnSummary(column={column!r}, df_manager=big_section.tab_windows[0].tab_viewable.df_manager,
              parent_tabs=big_section).render_in(big_section)
"""
# The picture: an SVG image drawn into the histogram's output area.
PICTURE = ".jp-RenderedSVG img"

def restart(nb):
    nb.page.evaluate("() => window.__tbnPanel.sessionContext.session.kernel.restart()")
    nb.page.wait_for_function(
        "() => { const k = window.__tbnPanel.sessionContext.session.kernel;"
        " return k.status === 'idle' && k.connectionStatus === 'connected'; }",
        timeout=lab.KERNEL_TIMEOUT,
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--reading-seconds", type=float, default=3.0)
    args = parser.parse_args()
    timeout = 60_000
    first, later, first_picture, later_picture = [], [], [], []
    with notebook_in_lab("summary.ipynb") as nb:
        for round_ in range(args.repeats + 1):  # the first round warms the page's scripts up
            if round_:
                restart(nb)
            nb.run(FRAME.format(rows=args.rows), timeout=timeout)
            settle(nb)
            time.sleep(args.reading_seconds)
            times = []
            for column in ("price", "amount"):
                table, picture = nb.page.evaluate(
                    MEASURE_MORE, [OPEN.format(column=column), [STYLED_TABLE, PICTURE], timeout]
                )
                times.append((table or float("inf"), picture or float("inf")))
                settle(nb)
            if round_:
                (t1, p1), (t2, p2) = times
                first.append(t1), first_picture.append(p1), later.append(t2), later_picture.append(p2)
                print(f"round {round_}: first table {t1:.0f} ms, picture {p1:.0f} ms;"
                      f" second table {t2:.0f} ms, picture {p2:.0f} ms", flush=True)

    missed = sum(t > 500 for t in first)
    print(f"DataFrame: {args.rows:,} rows x 4 columns, {args.repeats} kernels (medians), {os.cpu_count()} cores seen")
    print(f"first summary's table:   {median(first):7.0f} ms (goal < 500 ms; {missed} of {len(first)} missed it),"
          f" its picture {median(first_picture):.0f} ms")
    print(f"a second summary's table: {median(later):6.0f} ms, its picture {median(later_picture):.0f} ms")
    record(f"browser: first column summary's table of {args.rows:,} rows (baseline: the goal)",
           median(first) / 1000, 0.5, 1.0)
    # The first picture against a later one (goal: no more than a fifth longer).
    record(f"browser: first column summary's picture of {args.rows:,} rows against a later one",
           median(first_picture) / 1000, median(later_picture) / 1000, 1.2)


if __name__ == "__main__":
    sys.exit(main())
