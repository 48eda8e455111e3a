import os
import sys

# Test-only native modules are built beside their sources.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "native"))

# Tests never touch the real home folder: importing tabulon writes its error log
# into the per-user configuration folder and may add a file to IPython's start-up
# folder, both found from HOME when the package is imported.
import tempfile  # noqa: E402

os.environ["HOME"] = tempfile.mkdtemp(prefix="tbn-test-home-")
