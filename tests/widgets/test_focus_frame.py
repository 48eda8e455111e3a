"""Focus frame: a box with its own view, no state and no messages."""
import ipywidgets
import pytest

from tabulon.widgets.focus_frame import FocusFrame


def test_frame_as_the_transformation_screen_builds_it():
    content = ipywidgets.VBox([ipywidgets.HTML("a"), ipywidgets.Button()])
    frame = FocusFrame([content])
    assert frame.children == (content,) and "tabulon-focusframe" in frame._dom_classes
    layout = ipywidgets.Layout(width="5px")
    assert FocusFrame(children=[content], layout=layout).layout is layout
    with pytest.raises(Exception):
        FocusFrame([1])


def test_frame_ignores_messages_from_its_view(sent):
    frame = FocusFrame()
    assert frame._msg_callbacks.callbacks == []
    frame._handle_custom_msg({"type": "on_click"}, None)
    assert sent == []
    own = set(FocusFrame.class_own_traits())
    assert own == {"_view_name", "_model_name", "_view_module", "_model_module",
                   "_view_module_version", "_model_module_version"}
