"""Clipboard buttons: the copy text, the "Copied!" feedback and its pause."""
import threading
import time

import pytest

from tabulon.widgets.button import Button
from tabulon.widgets.clipboard_button import BaseClipboardButton, ClipboardButton

from .conftest import Calls


def click(b):
    b._handle_message_from_js(b, {"type": "on_click"})


def watch(b):
    seen = []
    b.observe(lambda change: seen.append(change["new"]), "description")
    return seen


def test_defaults_and_keywords():
    b = ClipboardButton()
    assert isinstance(b, Button)
    assert (b.description, b.copy_string) == ("Copy code", "")
    assert b._dom_classes == ("tabulon-clipboard-button",)
    p = ClipboardButton(copy_string="df.head()", style="primary")
    assert (p.copy_string, p.style, p.get_state()["copy_string"]) == ("df.head()", "primary", "df.head()")
    assert ClipboardButton("Copy").description == "Copy"
    with pytest.raises(TypeError):
        ClipboardButton("a", "b")
    with pytest.raises(TypeError):
        BaseClipboardButton("a")
    with pytest.raises(ValueError):
        ClipboardButton(style="loud")


def test_click_shows_copied_then_returns_and_runs_caller_callback_first():
    order = []
    b = ClipboardButton(description="Copy it", on_click=lambda w: order.append(("caller", w.description)))
    seen = watch(b)
    start = time.perf_counter()
    click(b)
    assert time.perf_counter() - start >= 0.95
    assert seen == ["Copied!", "Copy it"] and b.description == "Copy it"
    assert order == [("caller", "Copy it")]


def test_description_assigned_later_is_restored():
    b = ClipboardButton()
    b.description = "New text"
    seen = watch(b)
    click(b)
    assert seen == ["Copied!", "New text"]


def test_base_clipboard_button_keeps_its_description():
    calls = Calls()
    b = BaseClipboardButton(description="Copy", on_click=calls)
    seen = watch(b)
    click(b)
    assert seen == [] and calls == [(b,)]


def test_pause_releases_the_interpreter():
    b = ClipboardButton()
    worker = threading.Thread(target=click, args=(b,))
    ticks = 0
    worker.start()
    while worker.is_alive():
        ticks += 1
        time.sleep(0.01)
    assert ticks > 20 and b.description == "Copy code"
