"""Helpers shared by the benchmark scripts: timing, and a real IPython kernel."""

import contextlib
import os
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def timed(fn, *args):
    """(seconds, result) of one call."""
    t0 = time.perf_counter()
    result = fn(*args)
    return time.perf_counter() - t0, result


def seconds(fn, *args):
    """The seconds of one call."""
    return timed(fn, *args)[0]


# A line that `bench/run` reads from a script's output; the script stays readable alone.
RESULT_MARK = "BENCH-RESULT "


def record(path, tabulon, baseline, goal):
    """Prints one machine-readable result: `path` names what was timed, `tabulon` and
    `baseline` are seconds (medians) of the two sides, and the goal is met when
    tabulon / baseline stays below `goal`."""
    import json

    print(RESULT_MARK + json.dumps(
        {"path": path, "tabulon": tabulon, "baseline": baseline, "ratio": tabulon / baseline, "goal": goal}
    ), flush=True)


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


# `bench/run --port N` hands its ports down: JupyterLab on N, its kernel on N+1 to N+5
# (browser_display.py), the kernels of `kernel()` from N+10 on, five ports each.
PORT = int(os.environ.get("TBN_BENCH_PORT") or 0)
LAB_KERNEL_PORTS = ("shell_port", "iopub_port", "stdin_port", "hb_port", "control_port")
_kernels_started = 0


def kernel_ports(first):
    """The five ports of a kernel, from `first` on, by their names in jupyter_client."""
    return {name: first + i for i, name in enumerate(LAB_KERNEL_PORTS)}


@contextlib.contextmanager
def kernel():
    """A kernel client of a new IPython kernel (jupyter_client), in a throw-away home
    folder, with the source tree on its path and no analytics key."""
    from jupyter_client.manager import KernelManager

    global _kernels_started
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, IPYTHONDIR=os.path.join(home, ".ipython"))
        env["PYTHONPATH"] = str(ROOT) + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")
        env.pop("TABULON_ANALYTICS_WRITE_KEY", None)  # the benchmark sends nothing
        manager = KernelManager(kernel_name="python3")
        if PORT:
            for name, port in kernel_ports(PORT + 10 + 5 * _kernels_started).items():
                setattr(manager, name, port)
        _kernels_started += 1
        manager.start_kernel(env=env, cwd=str(ROOT))
        client = manager.client()
        client.start_channels()
        try:
            client.wait_for_ready(timeout=60)
            yield client
        finally:
            client.stop_channels()
            manager.shutdown_kernel(now=True)


def run(client, code, timeout=600):
    """Runs `code` as a cell and returns its printed output; raises on an error."""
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


# A 20-column frame of `rows` rows (floats, integers, texts, dates) bound to `df` in
# the kernel, with tabulon imported.
LARGE_FRAME = """
import numpy as np
import pandas as pd
import tabulon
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
"""
