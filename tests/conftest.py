import os
import sys

# Test-only native modules are built beside their sources.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "native"))

# Tests never touch the real home folder: importing tabulon writes its error log
# into the per-user configuration folder and may add a file to IPython's start-up
# folder, both found from HOME when the package is imported.
import tempfile  # noqa: E402

os.environ["HOME"] = tempfile.mkdtemp(prefix="tbn-test-home-")
# matplotlib keeps its font cache under HOME unless told otherwise: one cache for every
# test process (tools/test makes it once), not one rebuilt in each fresh HOME.
os.environ.setdefault("MPLCONFIGDIR", os.path.join(tempfile.gettempdir(), f"tbn-test-matplotlib-{os.getuid()}"))


# Fixtures shared by every test folder, defined in tests/support.py (with the plain
# helpers) and registered here. A folder's own conftest may override one (tests/setup
# has its own `events`).
from tests.support import events, sent, short_error_pause, synced, synchronous_calls  # noqa: E402,F401
