"""Time of `import tabulon` against its dependencies `import pandas, ipywidgets`.

Each import runs in a fresh interpreter (nothing cached in the process), the two
kinds alternate so that both see the same machine state, and each is repeated.
Prints the medians and the ratio tabulon / dependencies; the goal is a ratio below
1.1 (tabulon's own import adds less than 10% on top of its dependencies).

Where the time went (`python -X importtime`): of tabulon's own ~170 ms, ~110 ms was
the analytics client, which loads an HTTP stack (requests, urllib3, ssl, email), even
without a write key, when nothing is ever sent. It is now loaded only with a key. The
exploration, plot and pivot modules (and plotly) were already loaded at first use;
the rest (helper, widgets, start screen, the shipped plugins) is about 60 ms.
Measured again (8-core machine at a load of 5 to 7, three runs): 1.01 to 1.06. Of the
60 ms, the largest parts are the helper package (~30 ms: its classes, made at import
through traitlets' metaclass, which everything else builds on) and the start screen
(~8 ms, of which the main interface module and the file loaders it names at import
take ~6 ms). Later it printed 1.12 at a load of 3: the shipped transformation plugins
(~10 ms of their own, more under load) were imported by `import tabulon`, though
only the main interface lists them, and it imports them itself when it does (the
wrangler's PLUGIN_MODULES); they are no longer imported at the start. Measured
pinned to 4 cores (4-7) at a load of 12, 15 alternating rounds: 1.165 before, 1.075
after. Nothing is imported now that the start does not use.

    .venv/bin/python bench/import_time.py [--repeats N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from common import record

ROOT = Path(__file__).resolve().parents[1]

# Time measured inside the child, around the import alone (interpreter start-up
# excluded); the child prints seconds.
CHILD = """
import time
t0 = time.perf_counter()
{stmt}
print(time.perf_counter() - t0)
"""

CASES = {
    "baseline": "import pandas, ipywidgets",
    "tabulon": "import tabulon",
}


def time_import(stmt, home):
    env = dict(os.environ, HOME=home, IPYTHONDIR=os.path.join(home, ".ipython"))
    env["PYTHONPATH"] = str(ROOT) + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")
    # No analytics key: the benchmark must not send anything.
    env.pop("TABULON_ANALYTICS_WRITE_KEY", None)
    out = subprocess.run(
        [sys.executable, "-c", CHILD.format(stmt=stmt)],
        env=env, cwd=ROOT, capture_output=True, text=True, check=True,
    )
    return float(out.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=9)
    args = parser.parse_args()

    # A throw-away home folder: importing tabulon must not touch the user's files.
    with tempfile.TemporaryDirectory() as home:
        # One warm-up of each, so that the file system cache is the same for both.
        for stmt in CASES.values():
            time_import(stmt, home)
        times = {name: [] for name in CASES}
        for _ in range(args.repeats):
            for name, stmt in CASES.items():
                times[name].append(time_import(stmt, home))

    med = {name: statistics.median(values) for name, values in times.items()}
    for name, stmt in CASES.items():
        print(f"{name:9s} {stmt:28s} median {med[name] * 1000:8.1f} ms  (n={args.repeats})")
    ratio = med["tabulon"] / med["baseline"]
    print(f"ratio tabulon / (pandas + ipywidgets): {ratio:.2f}  (goal < 1.1)")
    record("import tabulon, against import pandas, ipywidgets", med["tabulon"], med["baseline"], 1.1)


if __name__ == "__main__":
    main()
