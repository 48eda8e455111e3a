import time

import pytest

import tabulon.helper.screen_outlets as so
import tabulon.helper.utils as utils


@pytest.fixture
def events(monkeypatch):
    """Usage events as (kind, args, kwargs)."""
    log = []
    for kind in ("log_view", "log_action", "log_error"):
        monkeypatch.setattr(utils, kind, lambda *a, _kind=kind, **kw: log.append((_kind, a, kw)))
    return log


@pytest.fixture
def short_error_pause(monkeypatch):
    """The error modal's pause before it shows, made short."""
    monkeypatch.setattr(so, "_ERROR_MODAL_PAUSE_SECONDS", 0.01)


def click(button):
    button._handle_message_from_js(button, {"type": "on_click"})


def wait_for(predicate, timeout=5.0):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


def classes(widget):
    return set(widget._dom_classes)


def error_text(output):
    """The text of an error report shown in an Output widget."""
    return "".join(o["text"] for o in output.outputs)
