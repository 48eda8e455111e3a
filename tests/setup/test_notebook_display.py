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
LOADING = "tabulon is loading ..."
HIDDEN = "tabulon-hidden"


@pytest.fixture
def shown(monkeypatch):
    """What the module displays, as (bundle, raw) pairs."""
    calls = []
    monkeypatch.setattr(nd, "display", lambda obj, raw=False, **kw: calls.append((obj, raw)))
    return calls


@pytest.fixture
def apps(monkeypatch):
    """The app outlets that the hook displays."""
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


def header(row):
    (widget,) = row.children
    return widget.value if isinstance(widget, ipywidgets.HTML) else widget.description


def hidden(widget):
    return HIDDEN in widget._dom_classes


def make_row(show_tabulon_ui=False, tabulon_ui=None):
    static = ipywidgets.Output()
    df_outlet = ipywidgets.VBox([static])
    row = nd.ToggleRow(pd.DataFrame({"a": [1]}), df_outlet, static, tabulon_ui, show_tabulon_ui=show_tabulon_ui)
    return row, df_outlet, static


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
    "flag, event, row_header, static_visible",
    [
        (True, "tabulon display(df) - UI", "Show static HTML", False),
        (False, "tabulon display(df) - static", "Show tabulon UI", True),  # built when asked for
    ],
)
def test_display_shows_row_static_table_and_interface_outlet(
    monkeypatch, flag, event, row_header, static_visible, config, shown, apps, events, namespace, fake_wrangler, df
):
    import tabulon.helper as helper

    held = []  # the background load is scheduled but not run yet
    monkeypatch.setattr(helper, "execute_asynchronously", lambda fn, *a, **k: held.append(fn))
    config.SHOW_TABULON_UI = flag
    nd.tabulon_display_df(df, "extra", key="ignored")
    assert len(held) == 1 and fake_wrangler.calls == []

    assert events == [("log_jupyter_action", "other", "JupyterCell", event)]
    ((rich, rich_raw),) = shown  # the static bundle is the static output's content
    assert rich_raw
    assert list(rich) == ["text/plain", "text/html", WIDGET_VIEW]
    assert rich["text/plain"] == repr(df) and rich["text/html"] == df._repr_html_()

    (app,) = apps
    assert rich[WIDGET_VIEW] == {"model_id": app._model_id}
    row, static_output, *outlets = app.children
    assert isinstance(row, nd.ToggleRow) and row.df is df
    assert row.show_tabulon_ui is flag
    assert isinstance(static_output, ipywidgets.Output) and row.static_html is static_output
    assert static_output.outputs[0]["data"] == {"text/plain": repr(df), "text/html": df._repr_html_()}
    assert header(row) == row_header
    assert hidden(static_output) is not static_visible
    # The hidden interface outlet is made only when it receives the interface.
    assert outlets == ([] if static_visible else [row.tabulon_ui_outlet])
    if outlets:
        assert not hidden(outlets[0]) and outlets[0].children[0].value == LOADING

    fake_wrangler.result = UI()
    held[0]()
    assert not row.loading and app.children == (row, static_output, row.tabulon_ui_outlet)
    assert row.tabulon_ui_outlet.children == (fake_wrangler.result,)
    assert hidden(static_output) is not static_visible and hidden(row.tabulon_ui_outlet) is static_visible


def test_display_opens_only_the_models_of_the_first_look(monkeypatch, config, shown, namespace, df):
    # Every widget model is a message the cell waits for: the static table with its row
    # and button, in one box, on a layout shared by every display; nothing updated.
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
    assert sorted(opened) == ["Button", "Output", "ToggleRow", "VBox"] and updated == []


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
    row = apps[0].children[0]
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
    row = apps[0].children[0]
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
    row = apps[0].children[0]
    assert wait_for(lambda: not row.loading) and len(calls) == 1
    assert during == ([1, 1] if flag else [0, 0])


def test_click_before_the_interface_is_built_builds_it_at_once(
    monkeypatch, shell, config, shown, apps, namespace, fake_wrangler, click, df
):
    monkeypatch.setattr(nd, "IDLE_DELAY", 60)  # the idle kernel alone would not build it in time
    config.SHOW_TABULON_UI = False
    ui = fake_wrangler.result = UI()
    shell.user_ns.update(show=nd.tabulon_display_df, df=df)
    shell.run_cell("show(df)")
    row = apps[0].children[0]
    assert row.loading and fake_wrangler.calls == []
    click(row.children[0])
    assert header(row) == "Show static HTML" and not hidden(row.tabulon_ui_outlet)
    assert wait_for(lambda: not row.loading) and row.tabulon_ui_outlet.children == (ui,)
    assert ui.shown == 1 and header(row) == "Show static HTML"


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
    static = apps[0].children[0].static_html.outputs[0]["data"]
    assert list(static) == ["text/plain"] and list(plain) == ["text/plain"]
    assert list(rich) == ["text/plain", WIDGET_VIEW]
    assert None not in static.values() and None not in rich.values()


def test_static_output_holds_the_bundle_without_a_display_of_its_own(shown, df):
    output = nd.get_df_html_output(df)
    assert isinstance(output, ipywidgets.Output) and shown == []
    bundle = {"text/plain": repr(df), "text/html": df._repr_html_()}
    assert output.outputs == ({"output_type": "display_data", "data": bundle, "metadata": {}},)


# ---------------------------------------------------------------- load failures


def test_failed_interface_shows_the_error_instead_of_loading_for_good(
    config, shown, apps, events, namespace, fake_wrangler, synchronous_calls, click, df
):
    config.SHOW_TABULON_UI = False
    fake_wrangler.error = ValueError("no interface for <script>alert(1)</script>")
    nd.tabulon_display_df(df)

    row = apps[0].children[0]
    assert not row.loading
    assert header(row) == "Show tabulon UI" and not hidden(row.static_html)
    click(row.children[0])
    assert hidden(row.static_html) and not hidden(row.tabulon_ui_outlet)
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
    row = apps[0].children[0]
    assert not row.loading and fake_wrangler.calls == []
    assert "namespace unavailable" in row.tabulon_ui.children[0].value


def test_missing_main_interface_module_is_shown_as_error(monkeypatch, config, shown, apps, namespace, df):
    import sys

    monkeypatch.setitem(sys.modules, "tabulon.wrangler", None)  # import fails
    nd.tabulon_display_df(df)
    row = apps[0].children[0]
    assert not row.loading and "ModuleNotFoundError" in row.tabulon_ui.children[0].value


# ---------------------------------------------------------------- toggle row


@pytest.mark.parametrize(
    "show, registered, row_header, static_hidden",
    [
        (False, False, LOADING, False),
        (True, False, "Show static HTML", True),
        (False, True, "Show tabulon UI", False),
        (True, True, "Show static HTML", True),
    ],
)
def test_row_states(show, registered, row_header, static_hidden):
    row, df_outlet, static = make_row(show_tabulon_ui=show)
    assert df_outlet.children == (static, row.tabulon_ui_outlet)
    if registered:
        row.register_ui(UI())
    assert row.loading is not registered
    assert header(row) == row_header
    assert hidden(static) is static_hidden and hidden(row.tabulon_ui_outlet) is not static_hidden
    (content,) = row.tabulon_ui_outlet.children
    assert (content.value == LOADING) if not registered else isinstance(content, UI)


def test_buttons_switch_views_write_flags_and_log(config, events, click):
    config.SHOW_NEW_VERSION_NOTIFICATION = True
    row, _, static = make_row()
    ui = UI()
    row.register_ui(ui)
    assert ui.shown == 1  # told at registration, though the static table is visible

    button = row.children[0]
    assert button.style == "primary" and "tabulon-show-ui-button" in button._dom_classes
    click(button)
    assert row.show_tabulon_ui is True and hidden(static)
    assert config.SHOW_TABULON_UI is True and config.SHOW_NEW_VERSION_NOTIFICATION is False
    assert ui.shown == 2

    button = row.children[0]
    assert button.description == "Show static HTML" and button.style is None
    assert "tabulon-button-secondary-outline" in button._dom_classes
    click(button)
    assert row.show_tabulon_ui is False and not hidden(static)
    assert config.SHOW_TABULON_UI is False and config.SHOW_NEW_VERSION_NOTIFICATION is False
    assert ui.shown == 2
    assert events == [
        ("log_action", "general", "JupyterCell", "click 'Show tabulon UI' button"),
        ("log_action", "general", "JupyterCell", "click 'Show static HTML' button"),
    ]


def test_static_click_while_loading_withholds_the_ui_button_and_drops_log_failures(
    monkeypatch, config, click
):
    def broken(*args):
        raise ConnectionError("offline")

    monkeypatch.setattr(nd, "log_action", broken)
    row, _, static = make_row(show_tabulon_ui=True)
    click(row.children[0])
    assert header(row) == LOADING and not hidden(static) and config.SHOW_TABULON_UI is False


def test_row_made_with_an_interface_shows_it_but_keeps_loading():
    ui = UI()
    row, _, _ = make_row(show_tabulon_ui=True, tabulon_ui=ui)
    assert row.tabulon_ui_outlet.children == (ui,) and row.loading and ui.shown == 0


@pytest.mark.parametrize("ui", [ipywidgets.HTML("no show_ui"), UI(show_ui_error=AttributeError("inside"))])
def test_interfaces_without_show_ui_register_quietly(ui):
    row, _, _ = make_row()
    row.register_ui(ui)
    assert not row.loading and row.tabulon_ui is ui


def test_other_errors_of_show_ui_propagate():
    row, _, _ = make_row()
    with pytest.raises(KeyError):
        row.register_ui(UI(show_ui_error=KeyError("boom")))


def test_clicks_racing_the_background_registration_end_consistent(config, click):
    for _ in range(20):
        row, _, static = make_row(show_tabulon_ui=True)
        ui = UI()
        thread = threading.Thread(target=row.register_ui, args=(ui,))
        thread.start()
        for _ in range(10):
            widget = row.children[0]
            if not isinstance(widget, ipywidgets.HTML):
                click(widget)
        thread.join()
        assert not row.loading
        if row.show_tabulon_ui:
            assert header(row) == "Show static HTML" and hidden(static)
        else:
            assert header(row) == "Show tabulon UI" and not hidden(static)
        assert hidden(row.tabulon_ui_outlet) is not hidden(static)
