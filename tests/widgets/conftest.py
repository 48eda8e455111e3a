import pytest


@pytest.fixture
def sent(monkeypatch):
    """Messages the widgets send to the browser, as (widget, content) pairs."""
    import ipywidgets

    messages = []

    def fake_send(self, content, buffers=None):
        messages.append((self, content))

    monkeypatch.setattr(ipywidgets.Widget, "send", fake_send)
    return messages


def click(widget, content=None):
    """Simulates a message from the browser view."""
    widget._handle_message_from_js(widget, {"type": "on_click"} if content is None else content)
