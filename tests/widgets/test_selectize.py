"""Selects: options of every form, values that round-trip, messages from the view."""
import numpy as np
import pytest

from tabulon.widgets.selectize import Multiselect, Singleselect

from .conftest import Calls

JOIN = [("Inner Join", "inner"), ("Left Join", "left")]


def choose(select, **content):
    select._handle_message_from_js(select, {"type": "on_change", **content})


def test_option_forms_and_browser_state():
    s = Singleselect(options=["a", ("Label", 2), {"label": "L", "value": None, "description": "d"}])
    assert s._options == [
        {"label": "a", "description": ""},
        {"label": "Label", "description": ""},
        {"label": "L", "description": "d"},
    ]
    assert s.value is None and s.label is None and s.index == -1
    s.value = 2
    assert (s.value, s.label, s.index) == (2, "Label", 1)


def test_labels_show_their_blanks_at_both_ends():
    labels = [" pad ", "pad", "pad ", "   ", "\tx\xa0", "a  b", ""]
    s = Singleselect(options=labels)
    assert [o["label"] for o in s._options] == [
        "\u00b7pad\u00b7", "pad", "pad\u00b7", "\u00b7\u00b7\u00b7", "\\tx\\xa0", "a  b", "",
    ]
    s.value = "pad "
    assert (s.value, s.label) == ("pad ", "pad ")


@pytest.mark.parametrize("label", [3, 2.5, ("a", "b", "c"), np.int64(7), None, True, "x"])
def test_values_that_are_not_json_round_trip(label):
    options = ["other", label]
    s = Singleselect(options=options)
    choose(s, index=1)
    assert s.value is label
    m = Multiselect(options=options)
    choose(m, indices=[1, 0])
    assert m.value[0] is label and m.value[1] == "other"


def test_equal_values_of_another_type_do_not_shadow_each_other():
    s = Singleselect(options=[1, True, 1.0])
    s.value = True
    assert s.index == 1
    s.value = 1.0
    assert s.index == 2
    m = Multiselect(options=[("one", 1), ("yes", True)], value=[True])
    assert m.value == [True] and m.value[0] is True
    # a NaN equals nothing, yet another NaN object chooses the NaN option
    s = Singleselect(options=[1.0, float("nan")], value=float("nan"))
    assert s.index == 1
    m = Multiselect(options=["x", float("nan")], value=[np.nan])
    assert len(m.value) == 1 and m.value[0] != m.value[0]


def test_singleselect_initial_value_and_soft_value():
    assert Singleselect(options=JOIN, value="left").value == "left"
    assert Singleselect(options=JOIN, value="nope").value is None
    assert Singleselect(options=JOIN, set_soft_value=True).value == "inner"
    assert Singleselect(options=JOIN, value="nope", set_soft_value=True).value == "inner"
    assert Singleselect(options=[], set_soft_value=True).value is None


def test_assigning_a_value_that_is_not_an_option_keeps_the_choice():
    calls = Calls()
    s = Singleselect(options=JOIN, value="left", on_change=calls)
    s.value = "outer"
    assert s.value == "left" and calls == []
    s.value = None
    assert s.value is None and calls == [(s,)]
    with_none = Singleselect(options=[("Nothing", None), ("One", 1)], value=1)
    with_none.value = None
    assert with_none.label == "Nothing"


def test_singleselect_change_callbacks():
    calls = Calls()
    s = Singleselect(options=JOIN, value="inner", on_change=calls)
    assert calls == []  # not for the value given at construction
    choose(s, index=1)
    assert calls == [(s,)] and s.value == "left"
    s.value = "inner"  # an assignment counts as a change
    assert calls == [(s,), (s,)]
    s.value = "inner"  # the same value again is none
    choose(s, index=0)
    assert len(calls) == 2
    later = Calls()
    s.on_change(later)
    s.on_change(calls, remove=True)
    s.value = "left"
    assert len(calls) == 2 and later == [(s,)]


@pytest.mark.parametrize(
    "content",
    [{"index": 5}, {"index": -2}, {"index": "1"}, {"index": True}, {}, {"index": None}],
)
def test_singleselect_refuses_bad_requests_and_resends_its_state(content, synced):
    calls = Calls()
    s = Singleselect(options=JOIN, value="inner", on_change=calls)
    synced.clear()
    choose(s, **content)
    assert s.value == "inner" and calls == []
    assert synced == [(s, {"index": 0})]


def test_singleselect_unknown_messages_change_nothing(synced):
    s = Singleselect(options=JOIN)
    synced.clear()
    for content in ({}, {"type": "on_click", "index": 1}, {"index": 1}):
        s._handle_message_from_js(s, content)
    assert s.value is None and synced == []


def test_soft_value_cannot_be_cleared_and_disabled_cannot_change():
    soft = Singleselect(options=JOIN, set_soft_value=True)
    choose(soft, index=-1)
    soft.value = None
    assert soft.value == "inner"
    plain = Singleselect(options=JOIN, value="left")
    choose(plain, index=-1)
    assert plain.value is None
    fixed = Singleselect(options=["Current dataframe"], value="Current dataframe", enabled=False)
    choose(fixed, index=-1)
    assert fixed.value == "Current dataframe"
    fixed.value = None  # the kernel may still change it
    assert fixed.value is None


def test_replacing_options_keeps_a_value_that_remains():
    calls = Calls()
    s = Singleselect(options=["a", "b"], value="b", on_change=calls)
    new = ["x", "b"]
    s.options = new
    assert s.options is new and s.value == "b" and s.index == 1
    s.options = ["x"]
    assert s.value is None
    soft = Singleselect(options=["a", "b"], set_soft_value=True)
    soft.options = ["x", "y"]
    assert soft.value == "x"
    assert calls == []  # replacing the options is not a change by the user


def test_keywords_classes_and_focus(sent):
    s = Singleselect(options=JOIN, placeholder="Join type", width="md", focus_after_init=True,
                     css_classes=["tabulon-column-picker-special", "x"])
    assert s._dom_classes == ("tabulon-width-md", "tabulon-column-picker-special", "x")
    assert s.placeholder == "Join type" and s.focus_after_init and s.enabled
    assert Singleselect().placeholder == ""
    assert s.focus() is None
    assert sent == [(s, {"type": "focus"})]
    m = Multiselect(width="xl")
    m.focus()
    assert m._dom_classes == ("tabulon-width-xl",) and sent[-1] == (m, {"type": "focus"})
    with pytest.raises(TypeError):
        Singleselect(["a"])
    with pytest.raises(TypeError):
        Multiselect(["a"])


def test_multiselect_value_and_order_of_choosing():
    calls = Calls()
    m = Multiselect(options=["a", "b", "c"], value=["c", None, "a", "c"], on_change=calls)
    assert m.value == ["c", "a"] and m.label == ["c", "a"] and calls == []
    choose(m, indices=[1, 2])
    assert m.value == ["b", "c"] and calls == [(m,)]
    m.value = ["a"]
    assert m.value == ["a"] and len(calls) == 2
    m.value = ["a"]
    assert len(calls) == 2
    choose(m, indices=[])
    assert m.value == [] and len(calls) == 3
    assert isinstance(Multiselect().value, list) and Multiselect().value == []


def test_multiselect_max_items_and_bad_requests(synced):
    m = Multiselect(options=["a", "b", "c"], max_items=2, value=["a", "b", "c"])
    assert m.value == ["a", "b"]
    synced.clear()
    choose(m, indices=[2, 9, "x", 2, 0, 1])
    assert m.value == ["c", "a"]
    synced.clear()
    choose(m, indices="0")
    assert m.value == ["c", "a"] and synced == [(m, {"indices": [2, 0]})]
    m.max_items = None
    m.value = ["a", "b", "c"]
    assert m.value == ["a", "b", "c"]


def test_multiselect_options_replaced_and_disabled():
    m = Multiselect(options=["a", "b"], value=["b", "a"])
    m.options = [("B", "b"), ("C", "c")]
    assert m.value == ["b"] and m.label == ["B"]
    m.enabled = False
    choose(m, indices=[1])
    assert m.value == ["b"]


def test_value_read_from_another_thread():
    import threading

    s = Singleselect(options=JOIN, value="left")
    seen = []
    t = threading.Thread(target=lambda: seen.append((s.value, s.label)))
    t.start()
    t.join()
    assert seen == [("left", "Left Join")]
