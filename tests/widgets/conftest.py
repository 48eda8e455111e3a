# The shared fixtures `sent` and `synced` live in tests/conftest.py, the helper
# `Calls` in tests/support.py; it stays importable from here.
from tests.support import Calls  # noqa: F401
