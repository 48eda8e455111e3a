# The shared helpers live in tests/support.py, the shared fixtures (events,
# short_error_pause, ...) in tests/conftest.py; these names stay importable here.
from tests.support import classes, click, error_text, wait_for  # noqa: F401
