"""The C++ class toolkit: classes made in C++ behave as Python classes."""
import threading
import time

import ipywidgets
import pytest

import toolkit_probe as probe


def test_python_subclass_overrides_what_cpp_calls():
    class Polite(probe.Greeter):
        def salutation(self):
            return "Good day"

    assert probe.Greeter("Ann").greet() == "Hello Ann."
    assert Polite("Ann").greet() == "Good day Ann."
    Polite.punctuation = "!"
    assert Polite("Bo").greet() == "Good day Bo!"
    assert Polite("Bo").shout == "GOOD DAY BO!"


def test_cpp_subclass_calls_super():
    g = probe.LoudGreeter("Cy")
    assert g.greet() == "HELLO Cy."
    assert isinstance(g, probe.Greeter)
    assert probe.LoudGreeter.__mro__[1] is probe.Greeter


def test_class_metadata():
    assert probe.Greeter.__module__ == "toolkit_probe"
    assert probe.Greeter.__qualname__ == "Greeter"
    assert probe.Greeter.__doc__ == "Greets someone."
    assert probe.Greeter.documented.__doc__ == "Exactly this text."
    assert probe.Greeter.__init__.__name__ == "__init__"


def test_arguments_bind_like_python():
    g = probe.Greeter(name="Di")
    cb = object()
    assert g.with_defaults(cb) == (cb, False)
    assert g.with_defaults(cb, remove=True) == (cb, True)
    assert g.varargs(1, 2, a=3) == ((1, 2), {"a": 3})
    with pytest.raises(TypeError):
        probe.Greeter()


def test_widget_traits_round_trip():
    sent = []
    w = probe.Counter()
    w.comm = None  # no kernel: capture state messages by hand
    assert isinstance(w, ipywidgets.DOMWidget)
    assert w.get_state()["_view_name"] == "ProbeCounterView"
    assert w.get_state()["_view_module"] == "tabulon"
    w.bump()
    assert w.get_state()["value"] == 1
    w.set_state({"label": "from the browser", "value": 5})
    assert (w.label, w.value) == ("from the browser", 5)
    assert w.trait_metadata("value", "help") == "How often it was bumped"
    w.observe(lambda change: sent.append(change["new"]), "value")
    w.bump()
    assert sent == [6]


def test_raise_any_exception_type():
    class Mine(Exception):
        pass

    with pytest.raises(Mine, match="^custom$"):
        probe.fail_with(Mine, "custom")
    with pytest.raises(NotImplementedError) as info:
        probe.fail_with(NotImplementedError, None)
    assert str(info.value) == ""


def test_traceback_of_caught_exception():
    def boom():
        raise KeyError("deep")

    text = probe.traceback_of(boom)
    assert "Traceback" in text and "KeyError: 'deep'" in text and "boom" in text


def test_module_globals_read_at_call_time(monkeypatch):
    assert probe.read_setting() == "initial"
    monkeypatch.setattr(probe, "SETTING", "patched")
    assert probe.read_setting() == "patched"


def test_sleep_releases_gil_and_timers_run():
    ticks = []
    t = threading.Thread(target=probe.nap, args=(0.3,))
    start = time.perf_counter()
    t.start()
    while t.is_alive():
        ticks.append(1)
        time.sleep(0.01)
    assert len(ticks) > 5 and time.perf_counter() - start >= 0.3

    done = threading.Event()
    timer = probe.later(0.01, done.set)
    assert done.wait(2) and isinstance(timer, threading.Timer)


def test_a_thread_asleep_when_the_interpreter_ends_lets_the_process_end_cleanly():
    """A daemon thread (a view's background build) that sleeps without the GIL while the
    program ends: taking the GIL back once Python is shutting down aborted the process
    ("terminate called without an active exception")."""
    import os
    import subprocess
    import sys

    # The program's last object takes a while to go, as a large session's do: the
    # thread wakes while Python is shutting down.
    code = (
        "import threading, time, toolkit_probe\n"
        "class Slow:\n"
        "    def __del__(self): time.sleep(0.6)\n"
        "last = Slow()\n"
        "threading.Thread(target=toolkit_probe.nap, args=(0.2,), daemon=True).start()\n"
    )
    env = dict(os.environ, PYTHONPATH=os.path.dirname(probe.__file__))
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and "terminate" not in done.stderr, done.stderr


def test_python_semantics_come_from_python():
    assert probe.dedent("    a\n      b\n") == "a\n  b\n"


def test_compiled_function_type():
    from tabulon import _types

    assert _types._f() is None
    with pytest.raises(TypeError):
        _types._f(1)
    assert isinstance(_types._f, _types.CyFunctionType)
    assert isinstance(probe.read_setting, _types.CyFunctionType)
