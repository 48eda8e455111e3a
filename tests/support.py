"""Helpers shared by the kernel-side tests of every folder.

Import them with `from tests.support import click, wait_for, ...`. The shared
fixtures (`events`, `synchronous_calls`, `sent`, `synced`) are
defined here too and registered for every folder by tests/conftest.py, so a test
gets them without an import. tabulon is imported only inside the functions: the
root conftest sets HOME before tabulon is first imported.
"""
import re
import time
import warnings

import numpy as np
import pandas as pd
import pytest

# A column label that breaks out of a string or subscript when pasted into code as
# raw text; it prints INJECTED when it gets to run.
INJECTION = "0]; print('INJECTED'); x = [0"


class TimerNow:
    """threading.Timer that runs its function when started, on this thread."""

    def __init__(self, interval, function, args=None, kwargs=None):
        self.call = (function, args or [], kwargs or {})
        self.daemon = True

    def start(self):
        function, args, kwargs = self.call
        function(*args, **kwargs)

    def cancel(self):
        pass


def click(button):
    """A click of the user on any button of the package or of ipywidgets."""
    if hasattr(button, "_handle_message_from_js"):
        button._handle_message_from_js(button, {"type": "on_click"}, None)
    else:
        button.click()


def wait_for(predicate, timeout=5.0):
    """Polls `predicate` until it is true or `timeout` seconds have passed; its last value."""
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


def classes(widget):
    return set(widget._dom_classes)


def error_text(output):
    """The text of an error report shown in an Output widget."""
    return "".join(o["text"] for o in output.outputs)


class Calls(list):
    """A callback that records the arguments of every call; equal only to itself,
    as a function is (callback registries compare with ==)."""

    __hash__ = object.__hash__

    def __eq__(self, other):
        if isinstance(other, Calls):
            return self is other
        return list.__eq__(self, other)

    def __call__(self, *args):
        self.append(args)


def plain_figure(figure):
    """A plotly figure as the browser receives it (plain JSON values, keys in any
    order), without the traces' random uid: two figures drawn alike compare equal. A
    lone surrogate that a widget message cannot carry reaches the page as U+FFFD, as the
    figure widgets send it (`page_text`)."""
    import json

    import plotly.io

    data = page_text(json.loads(plotly.io.to_json(figure)))
    for trace in data["data"]:
        trace.pop("uid", None)
    return data


_UNSENDABLE_SURROGATE = re.compile("[\ud800-\udc7f\udd00-\udfff]")


def page_text(value):
    """`value` (text, or lists and dicts of it) with each lone surrogate that a widget
    message cannot carry (all but U+DC80..U+DCFF, which surrogateescape makes of bytes
    and jupyter_client writes back as those bytes) as U+FFFD."""
    if isinstance(value, str):
        return _UNSENDABLE_SURROGATE.sub("\ufffd", value)
    if isinstance(value, list):
        return [page_text(v) for v in value]
    if isinstance(value, dict):
        return {page_text(k): page_text(v) for k, v in value.items()}
    return value


def unsendable_states(widgets):
    """The widgets among `widgets` whose state a kernel could not send to the page, as
    (widget, error) pairs: each open widget's state is split from its binary buffers
    and packed into JSON as jupyter_client packs a comm message, every warning an
    error (the packer's fallback for values JSON cannot carry warns)."""
    from ipywidgets.widgets.widget import _remove_buffers
    from jupyter_client.session import json_packer

    found = []
    for widget in widgets:
        if getattr(widget, "comm", None) is None:
            continue  # closed: nothing is sent
        try:
            state, buffer_paths, _ = _remove_buffers(widget.get_state())
            # A long text that packed before packs again: each figure's state carries
            # plotly's whole script (about 5 MB), packed once per process, not per figure.
            long_texts = [key for key, value in state.items() if isinstance(value, str) and len(value) > 65536]
            state = {key: "" if key in long_texts and state[key] in _PACKED_TEXTS else value
                     for key, value in state.items()}
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                json_packer({"data": {"state": state, "buffer_paths": buffer_paths}})
            _PACKED_TEXTS.update(state[key] for key in long_texts)
        except Exception as error:  # noqa: BLE001 - what the kernel would fail on
            found.append((widget, f"{type(widget).__name__}: {type(error).__name__}: {error}"))
    return found


_PACKED_TEXTS = set()


def open_widgets_since(before):
    """The widgets made since `before` (a set of model ids) that are still open."""
    from ipywidgets.widgets.widget import _instances

    made = _instances.copy()  # one step: threads that the test started may still make widgets
    return [w for key, w in made.items() if key not in before and getattr(w, "comm", None) is not None]


def widget_ids():
    """The model ids of every widget made so far (open or not)."""
    from ipywidgets.widgets.widget import _instances

    return set(_instances.copy())


def run_code(code, df, new_df_name="result", namespace=None):
    """Runs a code template as the execution road does (`df` in, `new_df_name` out),
    with every warning an error; returns the namespace."""
    from tabulon.helper import replace_code_placeholder

    code = replace_code_placeholder(code, old_df_name="df", new_df_name=new_df_name)
    namespace = {"pd": pd, "np": np, **(namespace or {}), "df": df.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exec(code, namespace)
    return namespace


def fixture_df():
    """One column per data type family, each with a missing value in row 1."""
    return pd.DataFrame(
        {
            "num_int": [1, 2, 3, 4, 5, 6],
            "num_float": [1.5, np.nan, 3.0, 4.0, -2.0, 6.0],
            "num_nullable": pd.array([1, None, 3, 4, 5, 0], dtype="Int64"),
            "bool": [True, False, True, False, True, False],
            "bool_nullable": pd.array([True, None, False, True, False, True], dtype="boolean"),
            "text_obj": pd.Series(["apple", None, "O'Brien", "Banana", "a\\b", 'say "b"'], dtype=object),
            "text_string": pd.Series(["apple", None, "O'Brien", "Banana", "a\\b", 'say "b"'], dtype="string"),
            "text_default": ["apple", None, "O'Brien", "Banana", "a\\b", 'say "b"'],
            "cat_text": pd.Categorical(["apple", None, "O'Brien", "Banana", "apple", "kiwi"],
                                       categories=["apple", "Banana", "O'Brien", "kiwi", "unused"]),
            "cat_int": pd.Categorical([1, None, 3, 2, 1, 3], categories=[3, 1, 2, 7]),
            "dt": pd.to_datetime(["2020-01-01", None, "2021-01-01", "2022-06-01", "2019-05-05", "2021-01-01 10:00:00"], format="ISO8601"),
            "dt_tz": pd.to_datetime(["2020-01-01", None, "2021-01-01", "2022-06-01", "2019-05-05", "2021-01-01 10:00:00"], format="ISO8601")
            .tz_localize("Europe/Berlin"),
        }
    )


def awkward_labels_frame():
    """Column labels that are no plain identifiers: spaces, quotes, markup, a keyword,
    a code injection, an empty text, a number and a timestamp. Three rows of numbers
    and text."""
    return pd.DataFrame(
        {
            "my col": [1, 2, 3],
            "it's \"odd\"": [1.5, 2.5, None],
            "<b>bold</b>": ["a", "b", "c"],
            "class": [True, False, True],
            INJECTION: [10, 20, 30],
            "": ["x", None, "z"],
            3: [7, 8, 9],
            pd.Timestamp("2024-01-02"): [0.1, 0.2, 0.3],
        }
    )


def set_condition(row, label, value):
    """Chooses a condition label in a row filter's condition row and fills its
    input as a user would."""
    from tabulon.transformations import row_filter as rf

    row.condition_dropdown.value = label
    condition = row.condition
    if isinstance(condition, rf.SimpleTextfieldCondition) or isinstance(condition, rf.DatetimeTextfieldCondition):
        condition.textfield.value = value
    elif isinstance(condition, rf.FormulaCondition):
        condition.formula_input.value = value
    elif isinstance(condition, rf.ContainsFilterTextfieldCondition):
        text, case, regex = value
        condition.textfield.value = text
        condition.case_sensitive_checkbox.value = case
        condition.regexp_checkbox.value = regex
    elif isinstance(condition, rf.MultiColumnValuesCondition):
        condition.selector_group.value = value
    else:
        assert value is None


# ---------------------------------------------------------------- shared fixtures


@pytest.fixture
def events(monkeypatch):
    """Usage events as (kind, args, kwargs)."""
    import tabulon.helper.utils as utils

    log = []
    for kind in ("log_view", "log_action", "log_error"):
        monkeypatch.setattr(utils, kind, lambda *a, _kind=kind, **kw: log.append((_kind, a, kw)))
    return log


@pytest.fixture
def synchronous_calls(monkeypatch):
    """Background calls run at once on the calling thread."""
    import tabulon.helper as helper

    def run_now(fn, *args, **kwargs):
        fn(*args, **kwargs)

    monkeypatch.setattr(helper, "execute_asynchronously", run_now)


@pytest.fixture
def executed(monkeypatch):
    """`executed(screen)` runs a screen's Execute road at once (the loading and error
    modals included) and returns the HTML of what its error modal showed."""
    import threading

    from tabulon.helper.screen_outlets import WindowWithLoaderAndErrorModal as Window

    monkeypatch.setattr(threading, "Timer", TimerNow)
    shown = []
    monkeypatch.setattr(Window, "show_error_modal", lambda self, widget: shown.append(widget.value))

    def run(screen):
        if not isinstance(screen.outlet, Window):
            screen.render_in(Window())
        shown.clear()
        screen.execute()
        return list(shown)

    return run


@pytest.fixture
def sent(monkeypatch):
    """Custom messages that widgets send to the browser, as (widget, content) pairs."""
    import ipywidgets

    messages = []

    def fake_send(self, content, buffers=None):
        messages.append((self, content))

    monkeypatch.setattr(ipywidgets.Widget, "send", fake_send)
    return messages


@pytest.fixture
def synced(monkeypatch):
    """State updates that widgets send to the browser, as (widget, state) pairs."""
    import ipywidgets

    updates = []
    original = ipywidgets.Widget._send

    def fake_send(self, msg, buffers=None):
        if msg.get("method") == "update":
            updates.append((self, msg["state"]))
        return original(self, msg, buffers)

    monkeypatch.setattr(ipywidgets.Widget, "_send", fake_send)
    return updates
