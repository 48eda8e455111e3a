"""Suggesting text input: reduction, completions, the request counter, off-thread replies."""
import threading

import pytest

import tabulon.helper
from tabulon.widgets.suggest_text import TbnSuggestTextTextV0, TbnSuggestTextTextV1

from .conftest import Calls

COLUMNS = [f"col{i}" for i in range(12)]


@pytest.fixture
def queued(monkeypatch):
    """Holds the completion work instead of starting it, so tests run it in any order."""
    jobs = []
    monkeypatch.setattr(tabulon.helper, "execute_asynchronously",
                        lambda fn, *args: jobs.append((fn, args)))
    return jobs


def request(widget, **content):
    widget.handle_message_from_js(widget, {"type": "completion_request", **content})


def replies(sent):
    return [content for _, content in sent]


def run_all(jobs):
    for fn, args in jobs:
        fn(*args)
    jobs.clear()


@pytest.mark.parametrize(
    "cls,text,prefix",
    [
        (TbnSuggestTextTextV0, "df['ag", "ag"),
        (TbnSuggestTextTextV0, "x == 'a' and 'b", "b"),
        (TbnSuggestTextTextV0, "df[ag", "df[ag"),
        (TbnSuggestTextTextV0, "abc'", ""),
        (TbnSuggestTextTextV0, "'a'\nfoo", "'a'\nfoo"),  # no quotation mark on the last line
        (TbnSuggestTextTextV1, "col_a + ag", "ag"),
        (TbnSuggestTextTextV1, "sum(ag", "ag"),
        (TbnSuggestTextTextV1, "x.ag", "ag"),
        (TbnSuggestTextTextV1, "a,   ag", "ag"),
        (TbnSuggestTextTextV1, "a +", ""),
        (TbnSuggestTextTextV1, "a[ag", "a[ag"),
        (TbnSuggestTextTextV1, "a - b / c * d", "d"),
        (TbnSuggestTextTextV1, "a +\n  ag", "ag"),
        (TbnSuggestTextTextV1, "a == ag", "a == ag"),
    ],
)
def test_reduction_to_the_prefix(cls, text, prefix):
    assert cls().maybe_reduce_string_to_last_variable_name(text) == prefix


def test_traits_and_plain_attributes():
    w = TbnSuggestTextTextV1(value="v", placeholder="Value", margin_top=3, nrows=4,
                             focus_after_init=True, column_names=["a"], css_classes=["x", "y"])
    state = w.get_state()
    assert {k: state[k] for k in ("value", "placeholder", "margin_top", "nrows", "focus_after_init")} == {
        "value": "v", "placeholder": "Value", "margin_top": 3, "nrows": 4, "focus_after_init": True}
    for hidden in ("symbols", "column_names", "show_symbol_completions", "_completion_id"):
        assert hidden not in state
    assert w._completion_id == 0 and w._dom_classes == ("x", "y")
    traits = TbnSuggestTextTextV0.class_traits()
    assert traits["placeholder"].help == "The value placeholder"
    assert traits["margin_top"].help == "css margin-top in px."
    assert traits["nrows"].help == "The height in number of text rows."
    a, b = TbnSuggestTextTextV0(), TbnSuggestTextTextV0()
    assert a.symbols is b.symbols and a.column_names is b.column_names  # shared defaults
    assert TbnSuggestTextTextV0(None, None).value == ""


@pytest.mark.parametrize(
    "kwargs,name",
    [({"value": 1}, "value"), ({"placeholder": b"x"}, "placeholder"),
     ({"symbols": []}, "symbols"), ({"column_names": ("a",)}, "column_names")],
)
def test_wrong_argument_types(kwargs, name):
    with pytest.raises(TypeError, match=name) as info:
        TbnSuggestTextTextV0(**kwargs)
    given = type(next(iter(kwargs.values()))).__name__
    assert given in str(info.value)


def test_quotation_check():
    w = TbnSuggestTextTextV0()
    assert w._last_character_is_quotation("df['", 4)
    assert w._last_character_is_quotation('df["', None)
    assert not w._last_character_is_quotation("df['a", None)
    assert not w._last_character_is_quotation("", 0)
    assert w._last_character_is_quotation("'abc", 1)


def test_column_name_completions():
    w = TbnSuggestTextTextV0(column_names=["age", "Age", "agent", "x"])
    assert w.column_name_completions("df['ag", None) == [
        {"label": "age", "completion": "e"}, {"label": "agent", "completion": "ent"}]
    assert w.column_name_completions("df['ag']", 6) == [
        {"label": "age", "completion": "e"}, {"label": "agent", "completion": "ent"}]


def test_request_after_a_quotation_mark_gets_no_items(queued, sent):
    w = TbnSuggestTextTextV0(column_names=["a", "b"])
    request(w, input="df['", cursor_position=4)
    run_all(queued)
    assert replies(sent) == [{"type": "completion", "completions": []}]


def test_empty_input_gets_the_first_ten_columns(queued, sent):
    w = TbnSuggestTextTextV1(column_names=COLUMNS)
    request(w, input="", cursor_position=0)
    run_all(queued)
    (reply,) = replies(sent)
    assert reply["completions"] == [{"label": c, "completion": c} for c in COLUMNS[:10]]


def test_message_without_cursor_completes_the_whole_input(queued, sent):
    w = TbnSuggestTextTextV1(column_names=["alpha", "beta"])
    request(w, input="x + al")
    run_all(queued)
    assert replies(sent)[0]["completions"] == [{"label": "alpha", "completion": "pha"}]
    request(w)  # no input at all: the empty text
    run_all(queued)
    assert len(replies(sent)[1]["completions"]) == 2


def test_only_the_newest_request_is_answered_and_its_reply_names_it(queued, sent):
    w = TbnSuggestTextTextV1(column_names=["apple", "banana"])
    request(w, input="a", cursor_position=1, request=4)
    request(w, input="b", cursor_position=1, request=5)  # the browser's numbers
    assert w._completion_id == 2 and [args[3] for _, args in queued] == [1, 2]
    second, first = queued[1], queued[0]
    second[0](*second[1])
    first[0](*first[1])  # finishes after the second arrived: dropped
    assert replies(sent) == [
        {"type": "completion", "completions": [{"label": "banana", "completion": "anana"}], "request": 5}]


def test_failures_end_the_request_silently(queued, sent):
    w = TbnSuggestTextTextV1(column_names=["a", 5, "ab"])
    request(w, input="5", cursor_position=1)  # a label that is no text is offered by its text
    run_all(queued)
    assert replies(sent) == [
        {"type": "completion", "completions": [{"label": "5", "completion": "`5`", "replace": 1}]}]
    sent.clear()
    w.column_names = ["zz"]
    request(w, input="z", cursor_position="bad")
    run_all(queued)
    assert sent == []
    request(w, input="z", cursor_position=1)
    run_all(queued)
    assert replies(sent) == [{"type": "completion", "completions": [{"label": "zz", "completion": "z"}]}]


def test_namespace_completions_fill_the_places_left(queued, sent, monkeypatch):
    names = [f"value{i}" for i in range(8)]
    w = TbnSuggestTextTextV1(column_names=names, symbols={"value_a": 1, "value_b": 2, "value_c": 3},
                             show_symbol_completions=True)
    request(w, input="value", cursor_position=5)
    run_all(queued)
    (reply,) = replies(sent)
    labels = [i["label"] for i in reply["completions"]]
    assert labels[:8] == names and len(labels) == 10
    assert set(labels[8:]) <= {"value_a", "value_b", "value_c"}
    extra = reply["completions"][8]
    assert extra["label"] == "value" + extra["completion"]


def test_interpreter_completions_use_the_namespace():
    w = TbnSuggestTextTextV0(symbols={"my_frame": 1, "my_other": 2})
    items = w.interpreter_completions("my_", 3)
    assert {"label": "my_frame", "completion": "frame"} in items
    assert {"label": "my_other", "completion": "other"} in items
    assert len(w.interpreter_completions("", None)) <= 10
    # A cursor on a later line is counted within that line.
    assert {"label": "my_frame", "completion": "rame"} in w.interpreter_completions("x = 1\nmy_f", 10)


def test_namespace_is_not_asked_when_switched_off(queued, sent, monkeypatch):
    import jedi

    def fail(*args, **kwargs):
        raise AssertionError("jedi was asked")

    monkeypatch.setattr(jedi, "Interpreter", fail)
    w = TbnSuggestTextTextV0(column_names=["a"], symbols={"ab": 1})
    request(w, input="a", cursor_position=1)
    run_all(queued)
    assert replies(sent) == [{"type": "completion", "completions": [{"label": "a", "completion": ""}]}]


def test_reply_is_sent_from_a_background_thread(sent):
    w = TbnSuggestTextTextV0(column_names=["a"])
    threads = []
    done = threading.Event()
    original_send = w.send_completions

    w.send_completions = lambda items: (threads.append(threading.current_thread()),
                                        original_send(items), done.set())
    request(w, input="", cursor_position=0)
    assert done.wait(5)
    assert threads[0] is not threading.main_thread()
    assert replies(sent) == [{"type": "completion", "completions": [{"label": "a", "completion": "a"}]}]


def test_enter_and_unknown_messages(queued, sent):
    w = TbnSuggestTextTextV0()
    calls = Calls()
    w.on_submit(calls)
    for content in ({}, {"type": "other"}, {"input": "x"}):
        w.handle_message_from_js(w, content)
    assert calls == [] and queued == [] and sent == [] and w._completion_id == 0
    w.handle_message_from_js(w, {"type": "on_press_enter"})
    assert calls == [(w,)]
    w.on_submit(calls, remove=True)
    w.handle_message_from_js(w, {"type": "on_press_enter"})
    assert calls == [(w,)]
