"""Icon buttons: drawing traits, fixed forms, keyword rules, clicks."""
import ipywidgets
import pytest

from tabulon.widgets.button import BaseButton
from tabulon.widgets.icon_button import BackButton, CloseButton, IconButton

from .conftest import Calls

CLOSE_PATH = ("M-160.4 434.2l-37.2-37.2 37.1-37.1-7-7-37.1 37.1-37.1-37.1-7 7 37.1 37.1-37.2 "
              "37.2 7.1 7 37.1-37.2 37.2 37.2")


def test_icon_button_defaults():
    b = IconButton()
    assert isinstance(b, BaseButton)
    assert (b.svg_size, b.view_box, b.path) == ("12", "", "")
    assert b._dom_classes == ("tabulon-icon-button",)
    assert IconButton.class_traits()["svg_size"].help == "Size of the SVG in pixels. e.g. '12'"
    traits = [k for k in IconButton.__dict__ if k in IconButton.class_own_traits()]
    assert traits == [
        "_view_name", "_model_name", "_view_module", "_model_module",
        "_view_module_version", "_model_module_version", "svg_size", "view_box", "path"]


@pytest.mark.parametrize(
    "cls,size,box,path",
    [(CloseButton, "12", "-255 340 100 100", CLOSE_PATH),
     (BackButton, "20", "0 -8 48 48", "M30.83 32.67l-9.17-9.17 9.17-9.17L28 11.5l-12 12 12 12z")],
)
def test_fixed_forms(cls, size, box, path):
    b = cls()
    assert (b.svg_size, b.view_box, b.path) == (size, box, path)
    assert b._dom_classes == ("tabulon-icon-button",)
    assert b.get_state()["_view_name"] == "IconButtonView"
    for key in ("svg_size", "view_box", "path"):
        with pytest.raises(TypeError, match=key):
            cls(**{key: "1"})
    with pytest.raises(TypeError):
        cls("x")


def test_keywords_pass_to_the_button_base():
    layout = ipywidgets.Layout(width="20px")
    calls = Calls()
    b = BackButton(layout=layout, on_click=calls, css_classes=["extra"])
    assert b.layout is layout and b._dom_classes == ("extra", "tabulon-icon-button")
    b._handle_message_from_js(b, {"type": "on_click"})
    assert calls == [(b,)]
    with pytest.raises(TypeError):
        IconButton("x")
    custom = IconButton(svg_size="16", view_box="0 0 1 1", path="M0 0")
    assert (custom.svg_size, custom.view_box, custom.path) == ("16", "0 0 1 1", "M0 0")


def test_close_button_click_callbacks():
    calls = Calls()
    c = CloseButton(on_click=calls)
    c.on_click(calls, remove=True)
    c._handle_message_from_js(c, {"type": "on_click"})
    assert calls == []
    c.on_click(calls)
    c._handle_message_from_js(c, {})
    c._handle_message_from_js(c, {"type": "on_click"})
    assert calls == [(c,)]


def test_drawing_is_synchronised(synced):
    b = IconButton()
    synced.clear()
    b.path = "M1 1"
    b.view_box = "0 0 2 2"
    assert synced == [(b, {"path": "M1 1"}), (b, {"view_box": "0 0 2 2"})]
