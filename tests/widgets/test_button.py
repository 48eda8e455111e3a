"""Buttons: keywords, style check, click messages and callbacks."""
import ipywidgets
import pytest
import traitlets

from tabulon.widgets.button import BaseButton, Button

from .conftest import Calls


def test_button_keywords_and_traits():
    layout = ipywidgets.Layout(width="200px")
    b = Button(description="Execute", style="primary", icon="refresh", layout=layout,
               css_classes=["a", "b"], disabled=True)
    assert (b.description, b.style, b.icon, b.disabled) == ("Execute", "primary", "refresh", True)
    assert b.layout is layout
    assert b._dom_classes == ("a", "b")
    state = b.get_state()
    assert (state["description"], state["style"], state["icon"]) == ("Execute", "primary", "refresh")
    assert Button().style is None and Button().description == ""
    assert Button("Caption").description == "Caption"


@pytest.mark.parametrize("style", ["danger", "", "Primary"])
def test_invalid_style_is_a_value_error(style):
    with pytest.raises(ValueError):
        Button(style=style)
    b = Button(style="secondary")
    with pytest.raises(ValueError):
        b.style = style
    assert b.style == "secondary"
    b.style = None
    assert b.style is None


def test_style_that_is_not_text():
    with pytest.raises(ValueError):
        Button(style=3)
    with pytest.raises(traitlets.TraitError):
        Button().style = 3


def test_positional_rules():
    with pytest.raises(TypeError):
        BaseButton("x")
    with pytest.raises(TypeError):
        Button("a", "b")
    with pytest.raises(TypeError):
        Button("a", description="b")


def test_click_message_runs_callbacks_in_order():
    first, second = Calls(), Calls()
    b = Button(on_click=first)
    b.on_click(second)
    b._handle_message_from_js(b, {"type": "on_click", "extra": 1})
    assert first == [(b,)] and second == [(b,)]
    b.on_click(first, remove=True)
    for content in ({}, {"type": "on_close"}, {"type": None}):
        b._handle_message_from_js(b, content)
    b._handle_message_from_js(b, {"type": "on_click"})
    assert first == [(b,)] and second == [(b,), (b,)]


def test_disabled_button_ignores_clicks():
    calls = Calls()
    b = Button(on_click=calls, disabled=True)
    b._handle_message_from_js(b, {"type": "on_click"})
    assert calls == []
    b.disabled = False
    b._handle_message_from_js(b, {"type": "on_click"})
    assert calls == [(b,)]


def test_subclass_with_own_view_and_traits():
    class Fancy(BaseButton):
        _view_name = traitlets.Unicode("FancyView").tag(sync=True)
        shade = traitlets.Unicode("").tag(sync=True)

    calls = Calls()
    f = Fancy(shade="blue", on_click=calls)
    assert f.shade == "blue" and f.get_state()["_view_name"] == "FancyView"
    f._handle_message_from_js(f, {"type": "on_click"})
    assert calls == [(f,)]
    # Instances never share callbacks.
    Fancy()._handle_message_from_js(None, {"type": "on_click"})
    assert calls == [(f,)]
