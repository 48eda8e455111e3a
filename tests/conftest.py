import os
import sys

# Test-only native modules are built beside their sources.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "native"))

# Tests never touch the real home folder: importing tabulon writes its error log
# into the per-user configuration folder and may add a file to IPython's start-up
# folder, both found from HOME when the package is imported.
import tempfile  # noqa: E402

os.environ["HOME"] = tempfile.mkdtemp(prefix="tbn-test-home-")


# Fixtures shared by every test folder (plain helpers: tests/support.py). A folder's
# own conftest may override one (tests/setup has its own `events`). The tabulon
# modules are imported inside the fixtures: HOME must be set before the first import.
import pytest  # noqa: E402


@pytest.fixture
def events(monkeypatch):
    """Usage events as (kind, args, kwargs)."""
    import tabulon.helper.utils as utils

    log = []
    for kind in ("log_view", "log_action", "log_error"):
        monkeypatch.setattr(utils, kind, lambda *a, _kind=kind, **kw: log.append((_kind, a, kw)))
    return log


@pytest.fixture
def short_error_pause(monkeypatch):
    """The error modal's pause before it shows, made short."""
    import tabulon.helper.screen_outlets as so

    monkeypatch.setattr(so, "_ERROR_MODAL_PAUSE_SECONDS", 0.01)


@pytest.fixture
def synchronous_calls(monkeypatch):
    """Background calls run at once on the calling thread."""
    import tabulon.helper as helper

    def run_now(fn, *args, **kwargs):
        fn(*args, **kwargs)

    monkeypatch.setattr(helper, "execute_asynchronously", run_now)


@pytest.fixture
def sent(monkeypatch):
    """Custom messages that widgets send to the browser, as (widget, content) pairs."""
    import ipywidgets

    messages = []

    def fake_send(self, content, buffers=None):
        messages.append((self, content))

    monkeypatch.setattr(ipywidgets.Widget, "send", fake_send)
    return messages


@pytest.fixture
def synced(monkeypatch):
    """State updates that widgets send to the browser, as (widget, state) pairs."""
    import ipywidgets

    updates = []
    original = ipywidgets.Widget._send

    def fake_send(self, msg, buffers=None):
        if msg.get("method") == "update":
            updates.append((self, msg["state"]))
        return original(self, msg, buffers)

    monkeypatch.setattr(ipywidgets.Widget, "_send", fake_send)
    return updates
