"""Clickable box: its children, its class and the click registry."""
import ipywidgets
import pytest

from tabulon.widgets.clickable import ClickableWidget

from .conftest import Calls


def test_children_and_class():
    a, b = ipywidgets.HTML("a"), ipywidgets.HTML("b")
    box = ClickableWidget([a, b])
    assert box.children == (a, b) and box._dom_classes == ("tabulon-clickable",)
    assert ClickableWidget(children=[a]).children == (a,)
    with pytest.raises(Exception):
        ClickableWidget(["x"])


def test_clicks_call_callbacks_in_order_with_the_box():
    order = []
    box = ClickableWidget()
    box.on_click(lambda w: order.append(("a", w)))
    box.on_click(lambda w: order.append(("b", w)))
    box._handle_message_from_js(box, {"type": "on_click", "x": 1}, [b"buf"])
    assert order == [("a", box), ("b", box)]


@pytest.mark.parametrize("content", [{}, {"type": "on_close"}, {"kind": "on_click"}])
def test_other_messages_call_nothing(content):
    calls = Calls()
    box = ClickableWidget()
    box.on_click(calls)
    box._handle_message_from_js(box, content)
    assert calls == []


def test_removal_and_independent_boxes():
    calls = Calls()
    one, two = ClickableWidget(), ClickableWidget()
    one.on_click(calls)
    two._handle_message_from_js(two, {"type": "on_click"})
    assert calls == []
    one.on_click(calls, remove=True)
    one._handle_message_from_js(one, {"type": "on_click"})
    assert calls == []
