"""The DataFrame display hook and the toggle row above every displayed DataFrame."""
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import ipywidgets
import pandas as pd
import pytest

from tabulon.setup import notebook_display as nd
from tests.support import wait_for

WIDGET_VIEW = "application/vnd.jupyter.widget-view+json"
SHOW_UI, SHOW_STATIC = "show_tabulon_ui", "show_static_html"


@pytest.fixture
def shown(monkeypatch):
    """What the module displays, as (bundle, raw) pairs."""
    calls = []
    monkeypatch.setattr(nd, "display", lambda obj, raw=False, **kw: calls.append((obj, raw)))
    return calls


@pytest.fixture
def apps(monkeypatch):
    """The toggle rows that the hook displays."""
    seen = []
    original = nd.display_rich_df

    def spy(df, app, **kwargs):
        seen.append(app)
        return original(df, app, **kwargs)

    monkeypatch.setattr(nd, "display_rich_df", spy)
    return seen


@pytest.fixture
def namespace(monkeypatch):
    """The notebook user's namespace that the hook reads."""
    import tabulon.setup.user_symbols as user_symbols

    symbols = {}
    monkeypatch.setattr(user_symbols, "get_user_symbols", lambda: symbols)
    return symbols


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 2, 3], "<b>": ["x", "y", "z"]})


def press(row, which):
    """A click on the row's switch as its browser view reports it."""
    row._handle_message_from_js(row, {"type": which}, None)


def make_row(show_tabulon_ui=False, tabulon_ui=None, load_on_request=True):
    return nd.ToggleRow(pd.DataFrame({"a": [1]}), None, tabulon_ui, show_tabulon_ui=show_tabulon_ui,
                        load_on_request=load_on_request)


class UI(ipywidgets.VBox):
    """A main interface that counts how often it was told it is shown."""

    def __init__(self, show_ui_error=None):
        super().__init__()
        self.shown = 0
        self.show_ui_error = show_ui_error

    def show_ui(self):
        self.shown += 1
        if self.show_ui_error is not None:
            raise self.show_ui_error


# ---------------------------------------------------------------- installing


def test_installers_replace_the_dataframe_display_and_bind_to_the_frame(pandas_display, shown, events, df):
    nd.reset_pandas_notebook_display()
    assert pd.DataFrame._ipython_display_ is nd.pandas_display_df
    df._ipython_display_()  # as IPython calls it
    assert shown == [({"text/plain": repr(df), "text/html": df._repr_html_()}, True)]
    assert events == [("log_jupyter_action", "other", "JupyterCell", "pandas display(df)")]

    nd.extend_pandas_notebook_display()
    assert pd.DataFrame._ipython_display_ is nd.tabulon_display_df
    nd.extend_pandas_notebook_display()
    assert pd.DataFrame._ipython_display_ is nd.tabulon_display_df


def test_plain_display_ignores_extra_arguments(shown, events, df):
    nd.pandas_display_df(df, 1, 2, include=["text/plain"])
    ((bundle, raw),) = shown
    assert raw and list(bundle) == ["text/plain", "text/html"]


# ---------------------------------------------------------------- one display


@pytest.mark.parametrize(
    "flag, event",
    [(True, "tabulon display(df) - UI"), (False, "tabulon display(df) - static")],
)
def test_display_shows_one_row_with_the_static_table_and_later_the_interface(
    monkeypatch, flag, event, config, shown, apps, events, namespace, fake_wrangler, df
):
    import tabulon.helper as helper

    held = []  # the background load is scheduled but not run yet
    monkeypatch.setattr(helper, "execute_asynchronously", lambda fn, *a, **k: held.append(fn))
    config.SHOW_TABULON_UI = flag
    nd.tabulon_display_df(df, "extra", key="ignored")
    assert len(held) == 1 and fake_wrangler.calls == []

    assert events == [("log_jupyter_action", "other", "JupyterCell", event)]
    ((rich, rich_raw),) = shown  # front ends without widgets show the table of the bundle
    assert rich_raw
    assert list(rich) == ["text/plain", "text/html", WIDGET_VIEW]
    assert rich["text/plain"] == repr(df) and rich["text/html"] == df._repr_html_()

    (row,) = apps
    assert rich[WIDGET_VIEW] == {"model_id": row._model_id}
    assert isinstance(row, nd.ToggleRow) and row.df is df
    assert row.show_tabulon_ui is flag and row.loading and row.load_on_request
    # pandas' own HTML, escaped by pandas, as the view shows it
    assert row.static_html == df._repr_html_() and "&lt;b&gt;" in row.static_html
    assert row.static_text == repr(df) and row.children == ()

    fake_wrangler.result = UI()
    held[0]()
    assert not row.loading and row.children == (fake_wrangler.result,)
    assert row.show_tabulon_ui is flag


def test_display_opens_only_the_models_of_the_first_look(monkeypatch, config, shown, namespace, df):
    # Every widget model is a message the cell waits for: the row draws the static
    # table and its button itself, on a layout shared by every display; nothing updated.
    import tabulon.helper as helper

    monkeypatch.setattr(helper, "execute_asynchronously", lambda fn, *a, **k: None)
    config.SHOW_TABULON_UI = False
    nd.tabulon_display_df(df)  # the kernel's shared layout exists from now on
    opened, updated = [], []
    monkeypatch.setattr(ipywidgets.Widget, "open", lambda self: opened.append(type(self).__name__))
    monkeypatch.setattr(
        ipywidgets.Widget, "send_state", lambda self, key=None: updated.append(type(self).__name__)
    )
    nd.tabulon_display_df(df)
    assert opened == ["ToggleRow"] and updated == []


@pytest.mark.unsendable_state("the row shown before its shared layout was closed still names that layout")
def test_closed_shared_layout_is_made_again(config, shown, apps, namespace, df):
    nd.tabulon_display_df(df)
    layout = apps[0].layout
    layout.close()
    nd.tabulon_display_df(df)
    assert apps[1].layout is not layout and apps[1].layout.comm is not None


@pytest.mark.parametrize(
    "names, expected",
    [(["first", "second"], "first"), ([], None), (["_", "_3", "df"], "df")],
)
def test_interface_is_loaded_with_the_first_variable_name(
    names, expected, config, shown, namespace, fake_wrangler, synchronous_calls, df
):
    ui = UI()
    fake_wrangler.result = ui
    namespace["other"] = pd.DataFrame()
    for name in names:
        namespace[name] = df
    nd.tabulon_display_df(df)

    (call,) = fake_wrangler.calls
    assert call["df"] is df and call["symbols"] is namespace
    assert call["origin"] == "notebook_display" and call["df_name"] == expected
    assert ui.shown == 1


def test_interface_is_made_off_the_kernel_thread(config, shown, apps, namespace, fake_wrangler, df):
    threads = []
    original = fake_wrangler.create_dataframe_ui

    def create(*args, **kwargs):
        threads.append(threading.current_thread())
        return original(*args, **kwargs)

    fake_wrangler.create_dataframe_ui = create
    fake_wrangler.result = UI()
    nd.tabulon_display_df(df)
    row = apps[0]
    deadline = time.monotonic() + 5
    while row.loading and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not row.loading and row.tabulon_ui is fake_wrangler.result
    assert threads and threads[0] is not threading.current_thread()


def test_background_load_starts_its_work_after_the_display_returns(
    monkeypatch, config, shown, apps, namespace, fake_wrangler, df
):
    # The load's thread is started inside the display; the display here lingers after
    # starting it, and the interface must not be made before the display is over.
    moments = []
    original_create = fake_wrangler.create_dataframe_ui
    original_lazy_load = nd.lazy_load_tabulon_ui

    def create(*args, **kwargs):
        moments.append("create")
        return original_create(*args, **kwargs)

    def lazy_load(*args):
        original_lazy_load(*args)
        time.sleep(0.2)
        moments.append("display over")

    fake_wrangler.create_dataframe_ui = create
    fake_wrangler.result = UI()
    monkeypatch.setattr(nd, "lazy_load_tabulon_ui", lazy_load)
    nd.tabulon_display_df(df)
    row = apps[0]
    deadline = time.monotonic() + 5
    while row.loading and time.monotonic() < deadline:
        time.sleep(0.01)
    assert moments == ["display over", "create"] and not row.loading


@pytest.fixture
def shell(monkeypatch):
    """A real IPython shell whose cells run here; removed again afterwards."""
    from IPython.core.interactiveshell import InteractiveShell

    had = InteractiveShell.initialized()
    shell = InteractiveShell.instance()
    yield shell
    if not had:
        InteractiveShell.clear_instance()


@pytest.mark.parametrize("flag", [False, True])
def test_interface_waits_for_the_cell_and_a_queued_cell_unless_shown_at_once(
    monkeypatch, flag, shell, config, shown, apps, namespace, fake_wrangler, df
):
    # While the static table is shown, the interface is built once the kernel is idle:
    # not while the displaying cell goes on, nor while a cell queued right after it runs.
    monkeypatch.setattr(nd, "IDLE_DELAY", 0.3)
    config.SHOW_TABULON_UI = flag
    fake_wrangler.result = UI()
    calls = fake_wrangler.calls
    during = []
    shell.user_ns.update(show=nd.tabulon_display_df, df=df, time=time, calls=calls, during=during)
    shell.run_cell("show(df); time.sleep(0.3); during.append(len(calls))")
    shell.run_cell("time.sleep(0.1); during.append(len(calls))")
    row = apps[0]
    assert wait_for(lambda: not row.loading) and len(calls) == 1
    assert during == ([1, 1] if flag else [0, 0])


def test_the_import_in_a_kernel_starts_the_view_imports_once_the_cell_has_ended(monkeypatch, shell):
    # An exploration call in the next cell finds plotly's figure widget imported.
    import tabulon._environment as environment
    import tabulon.viz as viz

    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", False)
    monkeypatch.setattr(nd, "IDLE_DELAY", 0.2)
    calls = []
    monkeypatch.setattr(viz, "import_view_modules", lambda df=None: calls.append(threading.current_thread()))
    during = []
    shell.user_ns.update(prepare=nd.prepare_views_when_idle, time=time, calls=calls, during=during)
    shell.run_cell("prepare(); time.sleep(0.3); during.append(len(calls))")
    assert wait_for(lambda: len(calls) == 1) and during == [0]
    assert calls[0] is not threading.main_thread()


def test_click_before_the_interface_is_built_builds_it_at_once(
    monkeypatch, shell, config, shown, apps, namespace, fake_wrangler, df
):
    monkeypatch.setattr(nd, "IDLE_DELAY", 60)  # the idle kernel alone would not build it in time
    config.SHOW_TABULON_UI = False
    ui = fake_wrangler.result = UI()
    shell.user_ns.update(show=nd.tabulon_display_df, df=df)
    shell.run_cell("show(df)")
    row = apps[0]
    assert row.loading and fake_wrangler.calls == []
    press(row, SHOW_UI)
    assert row.show_tabulon_ui and row.children == ()
    assert wait_for(lambda: not row.loading) and row.children == (ui,)
    assert ui.shown == 1 and row.show_tabulon_ui


def test_exit_while_the_interface_is_built_in_the_background_ends_cleanly():
    code = (
        "import pandas as pd, tabulon\n"
        "from IPython.core.interactiveshell import InteractiveShell\n"
        "InteractiveShell.instance().display_formatter.format(pd.DataFrame([[0] * 40] * 50))\n"
    )
    root = Path(__file__).resolve().parents[2]
    env = {k: v for k, v in os.environ.items() if k != "TABULON_ANALYTICS_WRITE_KEY"}
    for _ in range(4):
        done = subprocess.run([sys.executable, "-c", code], cwd=root, env=env, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr[-2000:]


def test_display_without_notebook_html_has_no_html_entry(config, shown, apps, namespace, fake_wrangler, df):
    with pd.option_context("display.notebook_repr_html", False):
        nd.tabulon_display_df(df)
        nd.pandas_display_df(df)
    rich, plain = (bundle for bundle, _ in shown)
    row = apps[0]
    assert row.static_html == "" and row.static_text == repr(df)
    assert list(plain) == ["text/plain"] and list(rich) == ["text/plain", WIDGET_VIEW]
    assert None not in rich.values()


def test_half_floats_are_shown_as_pandas_prints_them_without_its_warning(config, shown, apps, namespace, fake_wrangler):
    import warnings

    import numpy as np

    # (two columns of one label: they are found by position)
    df = pd.DataFrame([[1.1, 2], [65504, 2], [np.nan, -1]], columns=["h", "h"]).astype("float16")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # pandas itself warns here
        expected = {"text/plain": repr(df), "text/html": df._repr_html_()}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        nd.tabulon_display_df(df)
        nd.pandas_display_df(df)
    (rich, _), (plain, _) = shown
    assert plain == expected and {k: rich[k] for k in expected} == expected and "65504" in expected["text/plain"]
    assert (apps[0].static_html, apps[0].static_text) == (expected["text/html"], expected["text/plain"])
    assert df.dtypes.tolist() == [np.float16, np.float16] and df.iloc[0, 0] == np.float16(1.1)


# ---------------------------------------------------------------- load failures


def test_failed_interface_shows_the_error_instead_of_loading_for_good(
    config, shown, apps, events, namespace, fake_wrangler, synchronous_calls, df
):
    config.SHOW_TABULON_UI = False
    fake_wrangler.error = ValueError("no interface for <script>alert(1)</script>")
    nd.tabulon_display_df(df)

    row = apps[0]
    assert not row.loading
    assert not row.show_tabulon_ui and row.children == (row.tabulon_ui,)
    press(row, SHOW_UI)
    assert row.show_tabulon_ui
    text = " ".join(child.value for child in row.tabulon_ui.children)
    assert "tabulon could not be loaded" in text and "ValueError" in text
    assert "<script>" not in text and "&lt;script&gt;" in text


def test_failure_before_the_background_load_also_shows_the_error(
    monkeypatch, config, shown, apps, namespace, fake_wrangler, df
):
    import tabulon.setup.user_symbols as user_symbols

    def broken():
        raise RuntimeError("namespace unavailable")

    monkeypatch.setattr(user_symbols, "get_user_symbols", broken)
    config.SHOW_TABULON_UI = True
    nd.tabulon_display_df(df)
    row = apps[0]
    assert not row.loading and fake_wrangler.calls == []
    assert "namespace unavailable" in row.tabulon_ui.children[0].value


def test_missing_main_interface_module_is_shown_as_error(monkeypatch, config, shown, apps, namespace, df):
    import sys

    monkeypatch.setitem(sys.modules, "tabulon.wrangler", None)  # import fails
    nd.tabulon_display_df(df)
    row = apps[0]
    assert not row.loading and "ModuleNotFoundError" in row.tabulon_ui.children[0].value


# ---------------------------------------------------------------- toggle row


def test_row_registers_the_interface_as_its_child():
    row = make_row(show_tabulon_ui=True)
    assert row.loading and row.children == () and row.tabulon_ui is None
    ui = UI()
    row.register_ui(ui)
    assert not row.loading and row.children == (ui,) and row.tabulon_ui is ui and ui.shown == 1


def test_switches_write_flags_and_log(config, events):
    config.SHOW_NEW_VERSION_NOTIFICATION = True
    row = make_row()
    ui = UI()
    row.register_ui(ui)
    assert ui.shown == 1  # told at registration, though the static table is visible

    press(row, SHOW_UI)
    assert row.show_tabulon_ui is True
    assert config.SHOW_TABULON_UI is True and config.SHOW_NEW_VERSION_NOTIFICATION is False
    assert ui.shown == 2

    press(row, SHOW_STATIC)
    assert row.show_tabulon_ui is False
    assert config.SHOW_TABULON_UI is False and config.SHOW_NEW_VERSION_NOTIFICATION is False
    assert ui.shown == 2
    for content in ({"type": "on_click"}, {}, None):  # other messages change nothing
        row._handle_message_from_js(row, content, None)
    assert row.show_tabulon_ui is False and ui.shown == 2
    assert events == [
        ("log_action", "general", "JupyterCell", "click 'Show tabulon UI' button"),
        ("log_action", "general", "JupyterCell", "click 'Show static HTML' button"),
    ]


def test_static_click_while_loading_drops_log_failures_and_withholds_the_switch_back(monkeypatch, config):
    def broken(*args):
        raise ConnectionError("offline")

    monkeypatch.setattr(nd, "log_action", broken)
    row = make_row(show_tabulon_ui=True, load_on_request=False)
    press(row, SHOW_STATIC)
    assert not row.show_tabulon_ui and config.SHOW_TABULON_UI is False
    # A row that does not build on request shows the loading text, not the button, until
    # its interface is there.
    press(row, SHOW_UI)
    assert not row.show_tabulon_ui and config.SHOW_TABULON_UI is False


def test_row_made_with_an_interface_shows_it_but_keeps_loading():
    ui = UI()
    row = make_row(show_tabulon_ui=True, tabulon_ui=ui)
    assert row.children == (ui,) and row.loading and ui.shown == 0


@pytest.mark.parametrize("ui", [ipywidgets.HTML("no show_ui"), UI(show_ui_error=AttributeError("inside"))])
def test_interfaces_without_show_ui_register_quietly(ui):
    row = make_row()
    row.register_ui(ui)
    assert not row.loading and row.tabulon_ui is ui


def test_other_errors_of_show_ui_propagate():
    row = make_row()
    with pytest.raises(KeyError):
        row.register_ui(UI(show_ui_error=KeyError("boom")))


def test_clicks_racing_the_background_registration_end_consistent(config):
    for _ in range(20):
        row = make_row(show_tabulon_ui=True)
        ui = UI()
        thread = threading.Thread(target=row.register_ui, args=(ui,))
        thread.start()
        for i in range(10):
            press(row, SHOW_STATIC if i % 2 == 0 else SHOW_UI)
        thread.join()
        assert not row.loading and row.children == (ui,) and row.show_tabulon_ui is True
        assert config.SHOW_TABULON_UI is True
