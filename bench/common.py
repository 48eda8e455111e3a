"""Timing helpers shared by the benchmark scripts."""

import time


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
