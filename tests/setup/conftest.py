import sys
import threading
import time
import types

import pytest


@pytest.fixture
def events(monkeypatch):
    """Usage events sent by the setup modules, as (function, category, origin, description)."""
    from tabulon.setup import import_, notebook_display

    sent = []

    def recorder(name):
        def log(*args, **kwargs):
            sent.append((name, *args))

        return log

    for module in (import_, notebook_display):
        for name in ("log_jupyter_action", "log_setup", "log_action"):
            if hasattr(module, name):
                monkeypatch.setattr(module, name, recorder(name))
    return sent


@pytest.fixture
def config(monkeypatch):
    """The configuration module, with its flags restored after the test."""
    import tabulon.config as config

    monkeypatch.setattr(config, "SHOW_TABULON_UI", config.SHOW_TABULON_UI)
    monkeypatch.setattr(config, "SHOW_NEW_VERSION_NOTIFICATION", config.SHOW_NEW_VERSION_NOTIFICATION)
    return config


@pytest.fixture
def pandas_display(monkeypatch):
    """Restores pandas' DataFrame display attribute after the test."""
    import pandas as pd

    had = "_ipython_display_" in pd.DataFrame.__dict__
    old = pd.DataFrame.__dict__.get("_ipython_display_")
    yield
    if had:
        pd.DataFrame._ipython_display_ = old
    elif "_ipython_display_" in pd.DataFrame.__dict__:
        del pd.DataFrame._ipython_display_


@pytest.fixture
def fake_wrangler(monkeypatch):
    """A stand-in main interface module; `calls` records create_dataframe_ui calls."""
    module = types.ModuleType("tabulon.wrangler")
    module.calls = []
    module.result = None
    module.error = None

    def create_dataframe_ui(df, symbols=None, origin=None, df_name=None):
        module.calls.append({"df": df, "symbols": symbols, "origin": origin, "df_name": df_name})
        if module.error is not None:
            raise module.error
        return module.result

    module.create_dataframe_ui = create_dataframe_ui
    # An interface of an earlier test may still be making its later part on its own
    # thread, reading the real module's settings, or a background call of that test
    # may be about to start one: let them finish first.
    # A thread is listed from the moment `start()` is called, before it runs; joining
    # it then raises.
    deadline = time.monotonic() + 5
    for name in ("tabulon_background_call", "build_rest_after_render"):  # the first may start the second
        for thread in threading.enumerate():
            if name not in thread.name or thread is threading.current_thread():
                continue
            while time.monotonic() < deadline:
                try:
                    thread.join(deadline - time.monotonic())
                    break
                except RuntimeError:
                    time.sleep(0.01)
    monkeypatch.setitem(sys.modules, "tabulon.wrangler", module)
    return module


@pytest.fixture
def click():
    """Clicks a button as the browser reports a click of the user."""

    def click(button):
        button._handle_message_from_js(button, {"type": "on_click"}, None)

    return click
