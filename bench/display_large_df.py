"""Displaying a 1,000,000-row, 20-column DataFrame through tabulon's display hook
against pandas' own display, in the same kernel.

Both run inside a real IPython kernel (started with jupyter_client, in a throw-away
home folder), so the display goes through IPython's formatters and the widgets'
messages through the kernel's channels. The time is measured in the kernel around
`display(df)`: for pandas that is its text and HTML representation; for tabulon the
representations, the toggle row, the widgets and the start of the background load
of the main interface. The main interface is made off the kernel thread; between
two displays the benchmark waits until it is ready (not timed) and prints that time
separately. The two kinds alternate and repeat; the script prints the medians and
the ratio tabulon / pandas. The goal is a ratio below 1.2.

    .venv/bin/python bench/display_large_df.py [--rows N] [--repeats N]
"""

import argparse
import json
import os
import sys
import tempfile
from pathlib import Path

from jupyter_client.manager import start_new_kernel

ROOT = Path(__file__).resolve().parents[1]

SETUP = """
import statistics, threading, time
import numpy as np
import pandas as pd
from IPython.display import display
import tabulon
from tabulon.setup import notebook_display as nd

rng = np.random.default_rng(0)
rows = {rows}
columns = {{}}
for i in range(12):
    columns[f"number_{{i}}"] = rng.random(rows)
for i in range(3):
    columns[f"count_{{i}}"] = rng.integers(0, 1000, rows)
for i in range(3):
    columns[f"city_{{i}}"] = np.array(["Berlin", "Lima", "Osaka", "Accra", "Quito"])[rng.integers(0, 5, rows)]
for i in range(2):
    columns[f"day_{{i}}"] = pd.Timestamp("2020-01-01") + pd.to_timedelta(rng.integers(0, 2000, rows), unit="D")
df = pd.DataFrame(columns)
assert df.shape == (rows, 20)


def background_loads():
    return [t for t in threading.enumerate() if "tabulon_background_call" in t.name]


def wait_for_interface():
    start = time.perf_counter()
    while background_loads():
        time.sleep(0.005)
    return time.perf_counter() - start


def time_pandas():
    if "_ipython_display_" in pd.DataFrame.__dict__:
        del pd.DataFrame._ipython_display_
    start = time.perf_counter()
    display(df)
    return time.perf_counter() - start


def time_tabulon():
    nd.extend_pandas_notebook_display()
    start = time.perf_counter()
    display(df)
    took = time.perf_counter() - start
    return took, took + wait_for_interface()
"""

RUN = """
import json
results = {{"pandas": [], "tabulon": [], "ready": []}}
time_pandas(); time_tabulon()  # warm-up: first imports, caches
for _ in range({repeats}):
    results["pandas"].append(time_pandas())
    shown, ready = time_tabulon()
    results["tabulon"].append(shown)
    results["ready"].append(ready)
print("RESULTS" + json.dumps(results))
"""


def run(client, code, timeout):
    msg_id = client.execute(code)
    out, error = "", None
    while True:
        msg = client.get_iopub_msg(timeout=timeout)
        if msg["parent_header"].get("msg_id") != msg_id:
            continue
        kind, content = msg["msg_type"], msg["content"]
        if kind == "stream":
            out += content["text"]
        elif kind == "error":
            error = "\n".join(content["traceback"])
        elif kind == "status" and content["execution_state"] == "idle":
            break
    if error:
        raise RuntimeError(error)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=9)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, IPYTHONDIR=os.path.join(home, ".ipython"))
        env["PYTHONPATH"] = str(ROOT) + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")
        env.pop("TABULON_ANALYTICS_WRITE_KEY", None)  # the benchmark sends nothing
        manager, client = start_new_kernel(kernel_name="python3", env=env, cwd=str(ROOT))
        try:
            run(client, SETUP.format(rows=args.rows), timeout=600)
            out = run(client, RUN.format(repeats=args.repeats), timeout=600)
        finally:
            client.stop_channels()
            manager.shutdown_kernel(now=True)

    results = json.loads(out.split("RESULTS", 1)[1].strip().splitlines()[0])
    median = {name: sorted(values)[len(values) // 2] for name, values in results.items()}
    print(f"DataFrame: {args.rows:,} rows x 20 columns, {args.repeats} repeats (medians)")
    print(f"pandas display:          {median['pandas'] * 1000:8.1f} ms")
    print(f"tabulon display:         {median['tabulon'] * 1000:8.1f} ms")
    print(f"tabulon interface ready: {median['ready'] * 1000:8.1f} ms (off the kernel thread)")
    print(f"ratio tabulon / pandas:  {median['tabulon'] / median['pandas']:.2f} (goal: below 1.2)")


if __name__ == "__main__":
    sys.exit(main())
