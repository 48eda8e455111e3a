# The shared helpers and fixtures live in tests/support.py (the fixtures registered
# for every folder by tests/conftest.py); these names stay importable from here.
from tests.support import classes, click, error_text, events, wait_for  # noqa: F401
