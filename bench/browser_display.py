"""What the user waits for in the browser when a cell shows a 1,000,000 x 20
DataFrame: JupyterLab in headless Chromium (the browser tests' server and notebook
helpers from tests/browser/conftest.py), pandas' own table against tabulon's.

Timed in the page from the cell's run command until each element is visible:
- pandas: its table;
- tabulon: its table, and its toggle row with the "Show tabulon UI" button (drawn
  with the table; the main interface is built off the kernel thread, after the cell);
- tabulon: the main interface, from a click on "Show tabulon UI" (goal: 300 ms),
  once the kernel is idle and the interface was built in the background, and at
  once, as soon as the button shows (the interface is then built on the click);
- tabulon: the kernel's first column summary of an 8-row DataFrame (goal: 500 ms),
  opened as a tab of its interface 3 s after that was drawn, until its first table.
The two displays alternate in one notebook, one cell each; between rounds the kernel
is left idle until tabulon's background work is over. Prints medians and the ratios
against pandas' table (goals: tabulon's table below 1.2, the toggle row below 2).

Where the time went: the table was the content of an Output widget, so it was drawn
once the widget models of the display had arrived and been made in the page. It
was captured by the Output widget as a context manager, which flushes the kernel's
streams twice (waiting for the messages queued before); then the table was the Output
widget's state from its creation. Now the display is one widget model, the toggle row
of the extension, which draws the button and pandas' HTML (its trait) itself: table
and button show together. Pinned to 4 cores (4-7), load 7 to 8.5, alternating with
the former 4-model display, three rounds of 7: table 1.08, 1.09, 1.08 (before: 1.03,
1.18, 1.32); the interface after the click 70 to 87 ms (before: 76 to 93 ms). The main
interface's ~240 widget models were sent by the background load while the cell still
ran, ahead of and in between the table's messages; now it waits for the idle kernel
and sends about half as many. The first display in a page also loads the extension's
script (a warm-up round, not timed).

    .venv/bin/python bench/browser_display.py [--rows N] [--repeats N]
"""

import argparse
import contextlib
import json
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT))
sys.path.insert(0, str(ROOT / "bench"))

from common import LARGE_FRAME, PORT, kernel_ports, median, record  # noqa: E402
from tests.browser import conftest as lab  # noqa: E402

# The start of a measuring script: a new cell at the notebook's end holding `code`,
# run (`cell`, and `start`: when the run command went).
RUN_NEW_CELL = r"""
  const nb = window.__tbnPanel.content;
  const index = nb.widgets.length;
  nb.model.sharedModel.insertCell(index, { cell_type: 'code', source: code });
  nb.activeCellIndex = index;
  const cell = nb.widgets[index];
  const start = performance.now();
  window.jupyterapp.commands.execute('notebook:run-cell').catch(e => console.error(e));
"""

# Runs `code` in a new cell and resolves with the milliseconds from the run command
# until each selector (inside the cell's output) is visible, or null.
MEASURE = r"""
async ([code, selectors, timeout]) => {
  const visible = el => !!el && el.offsetParent !== null && el.getBoundingClientRect().height > 0;
  const seen = {};
""" + RUN_NEW_CELL + r"""
  while (Object.keys(seen).length < selectors.length && performance.now() - start < timeout) {
    for (const s of selectors) {
      if (!(s in seen) && visible(cell.node.querySelector('.jp-Cell-outputArea ' + s))) {
        seen[s] = performance.now() - start;
      }
    }
    await new Promise(r => requestAnimationFrame(r));
  }
  window.__tbnLastCell = cell;
  return selectors.map(s => (s in seen ? seen[s] : null));
}
"""

# Clicks "Show tabulon UI" in the last measured cell; milliseconds until the main
# interface is visible.
CLICK = r"""
async (timeout) => {
  const node = window.__tbnLastCell.node;
  const visible = el => !!el && el.offsetParent !== null && el.getBoundingClientRect().height > 0;
  const start = performance.now();
  node.querySelector('.tabulon-show-ui-button button, button.tabulon-show-ui-button, .tabulon-show-ui-button').click();
  while (performance.now() - start < timeout) {
    if (visible(node.querySelector('.tabulon-wrangler'))) return performance.now() - start;
    await new Promise(r => requestAnimationFrame(r));
  }
  return null;
}
"""

# Runs `code` in a new cell and resolves with the milliseconds from the run command
# until the page shows a new visible element of each selector (anywhere: a column
# summary opens as a tab of an interface shown by an earlier cell), or null.
MEASURE_MORE = r"""
async ([code, selectors, timeout]) => {
  const visible = el => el.offsetParent !== null && el.getBoundingClientRect().height > 0;
  const old = selectors.map(s => new Set(document.querySelectorAll(s)));
  const seen = {};
""" + RUN_NEW_CELL + r"""
  while (Object.keys(seen).length < selectors.length && performance.now() - start < timeout) {
    selectors.forEach((s, i) => {
      if (!(s in seen) && [...document.querySelectorAll(s)].some(el => !old[i].has(el) && visible(el))) {
        seen[s] = performance.now() - start;
      }
    });
    await new Promise(r => requestAnimationFrame(r));
  }
  return selectors.map(s => (s in seen ? seen[s] : null));
}
"""

# An 8-row DataFrame's interface; the summary of its numeric column, opened as a tab
# of it (as its column menu does). The summary's tables are pandas Stylers (ids "T_...").
SMALL_INTERFACE = """
from tabulon.wrangler import create_dataframe_ui
small = pd.DataFrame({"price": [1.5, 2.0, 3.25, 4.0, 5.5, 6.0, 7.75, 8.0], "city": list("abcdefgh")})
small_section = create_dataframe_ui(small, symbols={"small": small}, df_name="small")
small_section
"""
OPEN_SUMMARY = """
from tabulon.viz import ColumnSummary
ColumnSummary(column="price", df_manager=small_section.tab_windows[0].tab_viewable.df_manager,
              parent_tabs=small_section).render_in(small_section)
"""
STYLED_TABLE = "table[id^='T_']"

TABLE, BUTTON = "table.dataframe", ".tabulon-show-ui-button"
IDLE = "not any('tabulon_background_call' in t.name for t in __import__('threading').enumerate())"


class _Folders:
    """What the server fixture needs of pytest's tmp_path_factory. With a port given
    (`bench/run --port`), the server's configuration folder fixes its kernel's ports."""

    def __init__(self, base):
        self.base = base

    def mktemp(self, name):
        folder = Path(tempfile.mkdtemp(prefix=name, dir=self.base))
        if name == "lab-home" and PORT:
            (folder / "config").mkdir()
            config = {"KernelManager": kernel_ports(PORT + 1)}
            (folder / "config" / "jupyter_server_config.json").write_text(json.dumps(config))
        return folder


def keep_out_of_the_tree():
    """The server's log goes to the benchmark's output folder, and JupyterLab to the
    given port, rather than into the checkout and onto a random port."""
    out = Path(os.environ.get("TBN_BENCH_OUT") or Path(tempfile.gettempdir()) / "tabulon-bench")
    lab.ARTIFACTS = out / "browser-artifacts"
    lab.ARTIFACTS.mkdir(parents=True, exist_ok=True)
    if PORT:
        lab._free_port = lambda: PORT


@contextlib.contextmanager
def notebook_in_lab(name):
    """A JupyterLab server (its log in the benchmark's output folder) and a notebook
    `name` open in headless Chromium: the notebook driver, closed on leaving."""
    from playwright.sync_api import sync_playwright

    keep_out_of_the_tree()
    with tempfile.TemporaryDirectory() as base:
        server_run = lab.lab_server.__wrapped__(_Folders(base))
        server = next(server_run)
        try:
            with sync_playwright() as pw:
                browser = pw.chromium.launch(executable_path=lab.CHROMIUM, headless=True, args=lab.CHROMIUM_ARGS)
                context, nb = lab._open_notebook(browser, server, name, "/lab/tree/{name}")
                try:
                    yield nb
                finally:
                    context.close()
                    browser.close()
        finally:
            next(server_run, None)


def settle(nb):
    while True:
        time.sleep(0.3)
        if nb.eval(IDLE):
            return


def round_of(nb, timeout):
    nb.execute("if '_ipython_display_' in pd.DataFrame.__dict__: del pd.DataFrame._ipython_display_")
    (pandas,) = nb.page.evaluate(MEASURE, ["df", [TABLE], timeout])
    settle(nb)
    nb.execute("from tabulon.setup import notebook_display as nd; nd.extend_pandas_notebook_display()")
    table, row = nb.page.evaluate(MEASURE, ["df", [TABLE, BUTTON], timeout])
    settle(nb)
    click = nb.page.evaluate(CLICK, timeout)
    nb.execute("import tabulon.config as c; c.SHOW_TABULON_UI = False")
    nb.page.evaluate(MEASURE, ["df", [BUTTON], timeout])
    click_at_once = nb.page.evaluate(CLICK, timeout)
    nb.execute("import tabulon.config as c; c.SHOW_TABULON_UI = False")
    settle(nb)
    return pandas, table, row, click, click_at_once


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    timeout = 60_000
    results = {"pandas": [], "table": [], "row": [], "click": [], "click_at_once": []}
    with notebook_in_lab("display.ipynb") as nb:
        nb.run(LARGE_FRAME.format(rows=args.rows), timeout=timeout)
        round_of(nb, timeout)  # warm-up: the extension's script, first imports
        for _ in range(args.repeats):
            for name, value in zip(results, round_of(nb, timeout)):
                results[name].append(value if value is not None else float("inf"))
        # The kernel's first column summary, a few seconds after its interface
        # was drawn (the user reads it). Later ones: bench/column_summary.py.
        nb.run(SMALL_INTERFACE, timeout=timeout)
        time.sleep(3)
        (summary,) = nb.page.evaluate(MEASURE_MORE, [OPEN_SUMMARY, [STYLED_TABLE], timeout])
        summary = summary if summary is not None else float("inf")

    m = {name: median(values) for name, values in results.items()}
    print(f"DataFrame: {args.rows:,} rows x 20 columns, {args.repeats} alternating rounds (medians), "
          f"{os.cpu_count()} cores seen")
    print(f"pandas' table visible:               {m['pandas']:8.0f} ms")
    print(f"tabulon's table visible:             {m['table']:8.0f} ms   ratio {m['table'] / m['pandas']:.2f} (goal < 1.2)")
    print(f"tabulon's toggle row with its button: {m['row']:7.0f} ms   ratio {m['row'] / m['pandas']:.2f} (goal < 2)")
    print(f"interface visible after the click:   {m['click']:8.0f} ms   (goal < 300 ms; built in the background)")
    print(f"  clicked as soon as the button shows: {m['click_at_once']:6.0f} ms   (built on the click)")
    print(f"first column summary's table:        {summary:8.0f} ms   (goal < 500 ms; 8 rows)")
    record(f"browser: table of {args.rows:,} x 20 visible", m["table"] / 1000, m["pandas"] / 1000, 1.2)
    # No pandas side: the goals are times, given as the baseline (a ratio below 1 meets them).
    record("browser: first column summary's table (baseline: the goal)", summary / 1000, 0.5, 1.0)
    record(f"browser: toggle row of {args.rows:,} x 20 visible", m["row"] / 1000, m["pandas"] / 1000, 2)
    record("browser: interface after the click, against 300 ms", m["click"] / 1000, 0.3, 1)


if __name__ == "__main__":
    sys.exit(main())
