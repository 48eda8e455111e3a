import os
import sys

import pytest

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
from tests.support import events, executed, sent, synced, synchronous_calls  # noqa: E402,F401


# Every kernel-side test: each widget it made (fixtures included) and left open must
# have a state that a kernel can send to the page. Checked at the end of the test's
# call, so that an xfail mark covers what it finds. A test that holds such state on
# purpose says why with @pytest.mark.unsendable_state("reason"). The table of screens
# (tests/screens) checks the states of its screens itself, as one of its invariants.
_WIDGETS_BEFORE = pytest.StashKey()
_SCREENS_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screens")


@pytest.hookimpl(wrapper=True)
def pytest_runtest_setup(item):
    from tests.support import widget_ids

    if os.path.dirname(str(item.path)) != _SCREENS_TABLE:
        item.stash[_WIDGETS_BEFORE] = widget_ids()
    return (yield)


@pytest.hookimpl(wrapper=True)
def pytest_runtest_call(item):
    result = yield
    before = item.stash.get(_WIDGETS_BEFORE, None)
    if before is not None and item.get_closest_marker("unsendable_state") is None:
        from tests.support import open_widgets_since, unsendable_states

        found = unsendable_states(open_widgets_since(before))
        assert not found, "widget states a kernel could not send:\n" + "\n".join(error for _, error in found)
    return result


# The error modal holds the loading sign for a second after it shows (so the user sees
# the work end); tests that meet an error do not wait for it. A test of that pause sets
# its own.
@pytest.fixture(autouse=True)
def _short_error_modal_pause(monkeypatch):
    import tabulon.helper.screen_outlets as outlets

    monkeypatch.setattr(outlets, "_ERROR_MODAL_PAUSE_SECONDS", 0.0)
