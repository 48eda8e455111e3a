"""Tab header: traits, the two events and their registries."""
import ipywidgets
import pytest

from tabulon.widgets.tabs import Tab

from .conftest import Calls


def test_defaults_and_arguments():
    t = Tab()
    assert isinstance(t, ipywidgets.Box)
    assert (t.title, t.closable, t.children) == ("", True, ())
    assert t._dom_classes == ("tabulon-tab",)
    u = Tab("Data", False, layout=ipywidgets.Layout(width="10px"))
    assert (u.title, u.closable, u.layout.width) == ("Data", False, "10px")
    assert Tab(closable=False).get_state()["closable"] is False
    with pytest.raises(TypeError):
        Tab("a", True, "extra")


@pytest.mark.parametrize(
    "content,clicks,closes",
    [({"type": "on_click"}, 1, 0), ({"type": "on_close"}, 0, 1), ({}, 0, 0),
     ({"type": "on_Click"}, 0, 0), ({"type": "on_close", "x": 1}, 0, 1)],
)
def test_messages_reach_their_own_registry(content, clicks, closes):
    t = Tab(closable=False)  # the kernel passes closes on whatever closable holds
    on_click, on_close = Calls(), Calls()
    t.on_click(on_click)
    t.on_close(on_close)
    t._handle_message_from_js(t, content)
    assert on_click == [(t,)] * clicks and on_close == [(t,)] * closes


def test_removed_callbacks_are_not_called():
    t = Tab()
    a, b = Calls(), Calls()
    t.on_click(a)
    t.on_close(b)
    t.on_click(a, remove=True)
    t.on_close(b, remove=True)
    t._handle_message_from_js(t, {"type": "on_click"})
    t._handle_message_from_js(t, {"type": "on_close"})
    assert a == [] and b == []


def test_title_and_closable_are_synchronised(synced):
    t = Tab()
    synced.clear()
    t.title = "Filter"
    t.closable = False
    t.add_class("tabulon-tab-active")
    assert synced[:2] == [(t, {"title": "Filter"}), (t, {"closable": False})]
    assert "tabulon-tab-active" in t._dom_classes
