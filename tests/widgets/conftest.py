import pytest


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


class Calls(list):
    """A callback that records the arguments of every call; equal only to itself,
    as a function is (callback registries compare with ==)."""

    __hash__ = object.__hash__

    def __eq__(self, other):
        if isinstance(other, Calls):
            return self is other
        return list.__eq__(self, other)

    def __call__(self, *args):
        self.append(args)
