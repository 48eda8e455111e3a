"""Focus marker: a box that asks its view for the focus with an empty message."""
import ipywidgets
import pytest

from tabulon.widgets.focus_marker import FocusMarker


def test_box_arguments_and_class():
    m = FocusMarker()
    assert m.children == () and "tabulon-focusmarker" in m._dom_classes
    child = ipywidgets.HTML("x")
    layout = ipywidgets.Layout(width="1px")
    n = FocusMarker([child], layout=layout)
    assert n.children == (child,) and n.layout is layout
    with pytest.raises(Exception):
        FocusMarker(["not a widget"])


def test_each_focus_call_sends_one_empty_message(sent, synced):
    m = FocusMarker()
    state = m.get_state()
    synced.clear()
    assert m.focus() is None
    m.focus()
    assert sent == [(m, {}), (m, {})]
    assert synced == [] and m.get_state() == state
