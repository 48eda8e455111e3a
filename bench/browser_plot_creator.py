"""A figure change in the plot creator on a 6-row DataFrame, in the page.

JupyterLab in headless Chromium (the browser tests' server and notebook helpers):
the plot creator of a small frame shows a scatter (its first figure type); then its x
axis changes between two columns, one change a round. Timed in the page from the
change (a cell that sets the option's value in the kernel and asks for the figure, as
the pick's handler does) until the plot in the page draws the new column's values. The
figure is the only plot in the notebook. No pandas baseline: the goal is a time (under 0.5 s), printed as a ratio to the goal.

Where the time went: the page. Each change made a new FigureWidget, whose state
carries plotly's whole widget script (about 5 MB), which the page received and loaded
anew for every figure (the kernel's part is what bench/plot_builder.py times). Now the
renderer keeps its figure widget and sends it each new figure's traces and layout whole.
On a machine under load (15 cores, load 40 to 70): a change took 1,786 to 4,700 ms
before (median 3,265 ms of 6), 201 to 292 ms after (median 239 ms of 8).

    .venv/bin/python bench/browser_plot_creator.py [--repeats N]
"""

import argparse
import os
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT))
sys.path.insert(0, str(ROOT / "bench"))

from browser_display import RUN_NEW_CELL, notebook_in_lab, settle  # noqa: E402
from common import median, record  # noqa: E402
from tests.browser import conftest as lab  # noqa: E402

SETUP = """
import pandas as pd
import tabulon
from tabulon.views import plot_builder_options as pbo
from tabulon.views.plot_creator import PlotCreator, register_option

class XAxis(pbo.SingleDataframeColumnKwarg):
    name = "X axis"
    kwarg = "x"

class YAxis(pbo.SingleDataframeColumnKwarg):
    name = "Y axis"
    kwarg = "y"

for option in (XAxis, YAxis):
    register_option(option)
from tabulon.wrangler import create_dataframe_ui
small = pd.DataFrame({"region": list("abcdef"), "shop": list("uvwxyz"), "units": [3, 7, 5, 1, 4, 2]})
section = create_dataframe_ui(small, symbols={"small": small}, df_name="small")
section
"""
# The plot creator opens as a tab of the interface, as its button opens it.
OPEN = """
import gc
section.tab_windows[0].tab_viewable.open_view(PlotCreator, "tab")
creator = [o for o in gc.get_objects() if type(o).__name__ == "PlotCreator"][-1]
for cls, column in ((XAxis, "region"), (YAxis, "units")):
    creator.config_got_selected(cls)
    creator.configs[-1].singleselect.value = column
"""
CHANGE = "[c for c in creator.configs if c.name == \"X axis\"][0].singleselect.value = {column!r}\ncreator.request_figure_update()"

# Runs `code` in a new cell; milliseconds from the run command until the page's plot
# shows `first` as its first trace's first x value, or null.
MEASURE = r"""
async ([code, first, timeout]) => {
  const drawn = () => [...document.querySelectorAll('.js-plotly-plot')].some(gd =>
    gd.offsetParent !== null && gd._fullData && gd._fullData.length && gd._fullData[0].x &&
    String(gd._fullData[0].x[0]) === first && gd.querySelector('.point'));
""" + RUN_NEW_CELL + r"""
  while (performance.now() - start < timeout) {
    if (drawn()) return performance.now() - start;
    await new Promise(r => requestAnimationFrame(r));
  }
  return null;
}
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=8)
    args = parser.parse_args()
    timeout = 60_000
    times = []
    with notebook_in_lab("plots.ipynb") as nb:
        nb.run(SETUP, timeout=timeout)
        settle(nb)
        first = nb.page.evaluate(MEASURE, [OPEN, "a", timeout])  # the first figure
        print(f"first figure {first} ms", flush=True)
        settle(nb)
        for i in range(args.repeats):
            column, value = (("shop", "u"), ("region", "a"))[i % 2]
            t = nb.page.evaluate(MEASURE, [CHANGE.format(column=column), value, timeout])
            times.append(t if t is not None else float("inf"))
            print(f"change {i + 1}: {times[-1]:.0f} ms", flush=True)
            settle(nb)
    print(f"6 rows, {args.repeats} changes of the x axis, {os.cpu_count()} cores seen: median {median(times):.0f} ms,"
          f" slowest {max(times):.0f} ms (goal < 500 ms)")
    record("browser: plot creator figure change, 6 rows (baseline: the goal)", median(times) / 1000, 0.5, 1.0)


if __name__ == "__main__":
    sys.exit(main())
