"""Text input: the inner input, the label, classes, Enter and change callbacks."""
import ipywidgets
import pytest

from tabulon.widgets.suggest_text import TbnSuggestTextTextV0
from tabulon.widgets.text import Text, TextBaseWidget

from .conftest import Calls

LIBRARY_CLASSES = ("jupyter-widgets", "widget-inline-hbox", "widget-text")


def enter(widget):
    widget._handle_message_from_js(widget, {"type": "on_press_enter"})


def test_text_base_widget_traits_and_enter():
    w = TextBaseWidget(value="v", placeholder="p", focus_after_init=True)
    state = w.get_state()
    assert (state["value"], state["placeholder"], state["focus_after_init"]) == ("v", "p", True)
    assert state["_did_focus_after_init"] is False
    assert w._dom_classes == LIBRARY_CLASSES
    calls = Calls()
    w.on_submit(calls)
    for content in ({}, {"type": "on_click"}, {"type": "on_press_enter ", "x": 1}):
        w._handle_message_from_js(w, content)
    assert calls == []
    enter(w)
    assert calls == [(w,)]
    w.on_submit(calls, remove=True)
    enter(w)
    assert calls == [(w,)]


@pytest.mark.parametrize("make, handle", [
    (lambda: TextBaseWidget(value="qty"), "_handle_message_from_js"),
    (lambda: TbnSuggestTextTextV0(value="qty"), "handle_message_from_js"),
])
def test_enter_takes_the_text_it_carries_before_the_callbacks(make, handle, synced):
    """A busy kernel: the page still holds back the update of the last edit when Enter is
    pressed, and the Enter message brings the text along. The callbacks see that text,
    and it is not sent back to the page that typed it."""
    w = make()
    seen = []
    w.on_submit(lambda widget: seen.append(widget.value))
    changes = []
    w.observe(lambda change: changes.append(change["new"]), "value")
    synced.clear()
    getattr(w, handle)(w, {"type": "on_press_enter", "value": "Quantity"}, None)
    assert seen == ["Quantity"] and w.value == "Quantity" and changes == ["Quantity"]
    assert not [state for widget, state in synced if widget is w and "value" in state]
    getattr(w, handle)(w, {"type": "on_press_enter", "value": 3}, None)  # not a text: the value stays
    getattr(w, handle)(w, {"type": "on_press_enter"}, None)
    assert seen == ["Quantity"] * 3


def test_text_without_arguments():
    t = Text()
    (inner,) = t.children
    assert isinstance(t, ipywidgets.VBox) and inner is t._input
    assert inner.placeholder == "" and t.value == ""
    assert inner._dom_classes == LIBRARY_CLASSES + ("tabulon-input",)
    assert t._dom_classes == ()
    with pytest.raises(AttributeError, match="_description"):
        t.description
    with pytest.raises(AttributeError):
        t.description = "x"


@pytest.mark.parametrize(
    "description,placeholder,expected",
    [("Name", None, "Name"), ("Name", "", ""), ("Name", "Type", "Type"), (None, None, ""), ("", None, "")],
)
def test_placeholder_falls_back_to_description(description, placeholder, expected):
    t = Text(description=description, placeholder=placeholder)
    assert t._input.placeholder == expected
    if description is None:
        assert t.children == (t._input,)
    else:
        label, inner = t.children
        assert isinstance(label, ipywidgets.HTML) and inner is t._input
        assert label.value == description and label._dom_classes == ("tabulon-text-label",)


def test_description_property():
    t = Text("New dataframe name")
    assert t.description == "New dataframe name"
    t.description = "Other"
    assert t._description.value == "Other"


def test_width_and_css_classes_go_to_the_input_in_order():
    t = Text(width="md", css_classes=["first", "second"])
    assert t._input._dom_classes == LIBRARY_CLASSES + (
        "tabulon-input", "tabulon-width-md", "first", "second")
    assert t._dom_classes == ()


def test_enter_order_submit_then_execute_then_later():
    order = []

    class Target:
        def execute(self):
            order.append("execute")

    t = Text(on_submit=lambda w: order.append(("submit", w)), execute=Target())
    t.on_submit(lambda w: order.append(("later", w)))
    enter(t._input)
    assert order == [("submit", t._input), "execute", ("later", t._input)]
    t.on_submit(order.append, remove=False)
    assert t.on_submit.__self__ is t._input


@pytest.mark.parametrize("target", [None, 0, "", []])
def test_false_execute_target_adds_nothing(target):
    t = Text(execute=target)
    enter(t._input)  # nothing registered, nothing raised
    assert t._input._submission_callbacks.callbacks == []


def test_change_callbacks():
    calls = Calls()
    t = Text(value="start", on_change=calls)
    assert t.value == "start" and calls == []
    t.value = "next"
    assert calls == [(t,)]
    t.value = "next"
    assert calls == [(t,)]
    t._input.set_state({"value": "typed"})  # an edit from the browser
    assert calls == [(t,), (t,)] and t.value == "typed"
    t.on_change(calls, remove=True)
    t.value = "again"
    assert len(calls) == 2


def test_keywords_reach_the_inner_input():
    t = Text(value="abc", focus_after_init=True, placeholder="p")
    assert (t._input.value, t._input.focus_after_init, t._input.placeholder) == ("abc", True, "p")


def test_positional_arguments_in_order():
    order = []

    class Target:
        def execute(self):
            order.append("x")

    t = Text("D", "P", Target(), None, None, "lg", ["c"])
    assert t.description == "D" and t._input.placeholder == "P"
    assert t._input._dom_classes[-2:] == ("tabulon-width-lg", "c")
    enter(t._input)
    assert order == ["x"]

