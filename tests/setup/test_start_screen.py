"""The start screen: the package wrapper, its window, the overview and the file readers."""
import html
import sys
import time
import types

import ipywidgets
import pandas as pd
import pytest

from tabulon.setup import start_screen as ss

ACTIVE = "tabulon-active-window"


def wait_for(condition, timeout=10):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out")
        time.sleep(0.02)


class FakeFileLoader(ipywidgets.HBox):
    """Stands in for the CSV and Excel file choosers."""

    def __init__(self, **kwargs):
        super().__init__()
        self.kwargs = kwargs


class FakeOptions:
    pass


class SamplePlugin(ss.TabViewable):
    name = "Sample data"

    def render(self):
        self.set_title(self.name)
        self.set_content(ipywidgets.HTML("samples"))


class UnnamedPlugin(SamplePlugin):
    name = None


class BrokenName(type):
    @property
    def name(cls):
        raise RuntimeError("no name")


class BrokenPlugin(metaclass=BrokenName):
    pass


class Plugins:
    """A stand-in plugin registry."""

    plugins = []

    @classmethod
    def get_plugins(cls):
        return list(cls.plugins)


@pytest.fixture
def loaders(monkeypatch):
    """The file loaders and the plugin registry, as installed."""
    for name in ("CSVLoader", "ExcelLoader"):
        monkeypatch.setattr(ss, name, FakeFileLoader)
    for name in ("CSVOptions", "ExcelOptions"):
        monkeypatch.setattr(ss, name, FakeOptions)
    monkeypatch.setattr(ss, "LoaderPlugin", Plugins)
    monkeypatch.setattr(Plugins, "plugins", [])
    return Plugins


@pytest.fixture
def screen(monkeypatch, loaders):
    """Displays the real package wrapper; returns (wrapper, window, user namespace)."""
    import tabulon.setup.start_screen as module

    namespace = {"existing": 1}
    shown = []
    monkeypatch.setattr(module, "get_user_symbols", lambda: namespace)
    monkeypatch.setattr(module, "display", shown.append)
    wrapper = sys.modules["tabulon"]
    wrapper._ipython_display_("ignored", key="ignored")
    (window,) = shown
    return wrapper, window, namespace


def buttons(window):
    box = window.main_window.children[0].children[0]
    return [(b.description, b.style) for b in box.children], list(box.children)


# ---------------------------------------------------------------- wrapper


def test_setup_replaces_the_module_by_a_snapshot_wrapper(monkeypatch):
    module = types.ModuleType("tbn_probe_pkg", "probe docs")
    module.__version__ = "1.2"
    module.enable = lambda: "enabled"
    module.data = [1, 2]
    monkeypatch.setitem(sys.modules, "tbn_probe_pkg", module)
    assert ss.setup_start_screen("tbn_probe_pkg") is None

    wrapper = sys.modules["tbn_probe_pkg"]
    assert type(wrapper) is ss.TabulonModuleWrapper and ss.TabulonModuleWrapper.__bases__ == (object,)
    assert not isinstance(wrapper, types.ModuleType)
    assert wrapper.__original_module__ is module and wrapper.__user_symbols__ == {}
    assert wrapper.enable is module.enable and wrapper.data is module.data
    assert wrapper.__name__ == "tbn_probe_pkg" and wrapper.__doc__ == "probe docs"
    module.later = 1
    assert not hasattr(wrapper, "later")
    assert set(vars(ss.TabulonModuleWrapper)) >= {"__init__", "_ipython_display_"}
    assert not any(callable(v) for k, v in vars(ss.TabulonModuleWrapper).items()
                   if k not in {"__init__", "_ipython_display_"} and not k.startswith("__"))


def test_unknown_module_name_raises_and_changes_nothing():
    before = dict(sys.modules)
    with pytest.raises(KeyError):
        ss.setup_start_screen("tbn_no_such_module")
    assert sys.modules == before


def test_import_tabulon_binds_the_wrapper_and_submodules_land_on_it():
    import tabulon as tbn

    assert type(tbn) is ss.TabulonModuleWrapper
    assert tbn.enable is tbn.__original_module__.enable and tbn.__version__ == tbn.__original_module__.__version__
    assert tbn.setup.log_file_writer.print_log_contents is not None


def test_submodules_imported_after_the_package_land_on_the_wrapper(tmp_path):
    """In a fresh interpreter, where no other test has imported them yet."""
    import os
    import subprocess
    import textwrap

    code = textwrap.dedent(
        """
        import importlib, sys
        import tabulon as tbn
        names = ["datasets", "loaders", "transformation_plugins", "explore"]
        later = [n for n in names if "tabulon." + n not in sys.modules]  # not imported by the package
        assert later, "import tabulon imports every candidate submodule"
        for name in later:
            submodule = importlib.import_module("tabulon." + name)
            assert getattr(tbn, name) is submodule, name
            assert name not in vars(tbn.__original_module__), name
        print("landed")
        """
    )
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    env = dict(os.environ, HOME=str(tmp_path))
    result = subprocess.run([sys.executable, "-c", code], cwd=root, env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0 and result.stdout.strip() == "landed", result.stderr


# ---------------------------------------------------------------- window and overview


def test_display_shows_a_new_start_screen_with_the_overview(screen):
    wrapper, window, namespace = screen
    assert isinstance(window, ss.TabulonModuleWindow) and "tabulon-ui" in window._dom_classes
    assert wrapper.__user_symbols__ is namespace
    main, modal = window.children
    assert main is window.main_window and modal is window.modal_outlet
    assert "tabulon-window-without-border" in main._dom_classes and "tabulon-window" not in main._dom_classes
    assert "tabulon-window" in modal._dom_classes
    assert ACTIVE in main._dom_classes and ACTIVE not in modal._dom_classes
    assert isinstance(modal, ss.WindowWithLoaderAndErrorModal)

    content = main.children[0]
    assert len(main.children) == 1  # no header
    button_box, spacer, version_line, module_line = content.children
    assert buttons(window)[0] == [("Read CSV file", "primary"), ("Read Excel file", "secondary")]
    assert type(spacer) is type(ss.VSpace("xxl"))
    import tabulon

    assert version_line.value == f"<p style='color:#808080'>tabulon version {tabulon.__version__}</p>"
    text = str(wrapper.__original_module__)
    assert module_line.value == "<p style='color:#808080'>" + html.escape(text) + "</p>"
    assert "<module" not in module_line.value and "&lt;module" in module_line.value


def test_without_file_loaders_only_plugins_get_buttons(screen, monkeypatch, loaders):
    wrapper, _, _ = screen
    for name in ("CSVLoader", "CSVOptions", "ExcelLoader", "ExcelOptions"):
        monkeypatch.setattr(ss, name, None)
    loaders.plugins = [SamplePlugin]
    window = ss.TabulonModuleWindow(wrapper)
    assert buttons(window)[0] == [("Sample data", "secondary")]


def test_plugins_follow_in_order_and_unlistable_ones_are_left_out(screen, loaders):
    wrapper, _, _ = screen
    loaders.plugins = [SamplePlugin, BrokenPlugin, UnnamedPlugin, SamplePlugin]
    window = ss.TabulonModuleWindow(wrapper)
    assert buttons(window)[0] == [
        ("Read CSV file", "primary"),
        ("Read Excel file", "secondary"),
        ("Sample data", "secondary"),
        ("None", "secondary"),
        ("Sample data", "secondary"),
    ]


def test_plugin_button_opens_its_loader_in_the_modal_outlet(screen, loaders, click):
    wrapper, _, _ = screen
    loaders.plugins = [SamplePlugin]
    window = ss.TabulonModuleWindow(wrapper)
    click(buttons(window)[1][2])
    view = window.modal_outlet._view_stack[0]["view"]
    assert isinstance(view, SamplePlugin) and view.kwargs["parent_outlet"] is window
    assert ACTIVE in window.modal_outlet._dom_classes and ACTIVE not in window.main_window._dom_classes


class FailsToBuild(SamplePlugin):
    name = "Fails <to build>"

    def __init__(self, **kwargs):
        raise RuntimeError("no <connection>")


class FailsToRender(SamplePlugin):
    name = "Fails to render"

    def render(self):
        raise ValueError("bad <render>")


@pytest.mark.parametrize("plugin, text", [
    (FailsToBuild, "<b>RuntimeError:</b> no &lt;connection&gt;"),
    (FailsToRender, "<b>ValueError:</b> bad &lt;render&gt;"),
])
def test_a_loader_that_fails_to_open_shows_why(screen, loaders, click, plugin, text):
    wrapper, _, _ = screen
    loaders.plugins = [plugin]
    window = ss.TabulonModuleWindow(wrapper)
    click(buttons(window)[1][2])
    assert ACTIVE in window.modal_outlet._dom_classes
    header_and_body = repr(window.modal_outlet.children)
    assert text in header_and_body and html.escape(plugin.name) in header_and_body


def test_reader_opens_with_the_latest_namespace_and_closing_shows_the_overview(screen, click):
    wrapper, first, _ = screen
    newer = {"newer": 2}
    ss.get_user_symbols = lambda: newer  # restored by the fixture's monkeypatch
    wrapper._ipython_display_()
    overview_content = first.main_window.children[0]

    click(buttons(first)[1][0])  # "Read CSV file" on the first start screen
    reader = first.modal_outlet._view_stack[0]["view"]
    assert isinstance(reader, ss.ReadCSV)
    assert reader.symbols is newer and reader._parent_outlet is first and reader.df_manager is None
    assert reader.csv_loader.kwargs == {"csv_options_embeddable": FakeOptions, "on_open_file": reader.open_csv}
    title = first.modal_outlet.children[0].children[1].value
    assert title == "<h4>Read CSV</h4>"
    assert ACTIVE not in first.main_window._dom_classes

    close = first.modal_outlet.children[0].children[2]
    click(close)
    assert ACTIVE in first.main_window._dom_classes and ACTIVE not in first.modal_outlet._dom_classes
    assert first.main_window.children[0] is overview_content  # shown again, not redrawn


def test_excel_reader(screen, click):
    _, window, namespace = screen
    click(buttons(window)[1][1])
    reader = window.modal_outlet._view_stack[0]["view"]
    assert isinstance(reader, ss.ReadExcel) and reader.symbols is namespace
    assert reader.excel_loader.kwargs == {"excel_options_embeddable": FakeOptions, "on_open_file": reader.open_excel}
    assert window.modal_outlet.children[0].children[1].value == "<h4>Read Excel</h4>"


# ---------------------------------------------------------------- loading a file


@pytest.fixture
def opened_reader(screen, click):
    _, window, namespace = screen
    click(buttons(window)[1][0])
    return window, window.modal_outlet._view_stack[0]["view"], namespace


def test_opening_a_csv_file_replaces_the_start_screen_by_the_dataframe_tabs(opened_reader, tmp_path):
    window, reader, namespace = opened_reader
    path = tmp_path / "sales.csv"
    pd.DataFrame({"region": ["north", "south"], "units": [3, 4]}).to_csv(path, index=False)
    code = f"pd.read_csv({str(path)!r}, sep=',', decimal='.')"
    assert reader.open_csv(df_name="sales", code=code) is None  # runs on a timer thread

    wait_for(lambda: len(window.children) == 1)
    (tab_section,) = window.children
    assert isinstance(tab_section, ss.TabSection)
    pd.testing.assert_frame_equal(namespace["sales"], pd.read_csv(path))
    assert reader.df_manager is tab_section.df_manager
    assert reader.df_manager._setup_code == f"import pandas as pd\nsales = {code}\n"
    tabs = [w.tab for w in tab_section.tab_windows]
    assert [t.closable for t in tabs] == [False, False]
    assert tabs[0].title == "Read CSV"
    assert isinstance(tab_section.tab_windows[1].tab_viewable, ss.Wrangler)
    assert tab_section.active_window is tab_section.tab_windows[1]
    # The main interface's later part (views, search, history, column menu, pager) follows by itself.
    main = tab_section.tab_windows[1].tab_viewable._main_area
    wait_for(lambda: len(main.children) == 13)

    # A second file from the reader's tab: a new manager and tab section in the same place.
    first_manager = reader.df_manager
    reader.open_csv(df_name="again", code=code)
    wait_for(lambda: window.children[0] is not tab_section)
    assert reader.df_manager is not first_manager
    assert reader.df_manager._initial_user_code == first_manager.get_initial_user_code()


@pytest.mark.parametrize(
    "df_name, code",
    [
        ("df", "pd.read_csv('/no/such/file.csv')"),
        ("os=__import__('os');df", "pd.DataFrame()"),
        ("not valid", "pd.DataFrame()"),
        # names that would break the notebook or the generated code
        ("__builtins__", "pd.DataFrame()"),
        ("pd", "pd.DataFrame()"),
        ("tbn", "pd.DataFrame()"),
        ("get_ipython", "pd.DataFrame()"),
        ("\ufb01le", "pd.DataFrame()"),
    ],
)
def test_failed_load_shows_the_error_and_keeps_the_start_screen(opened_reader, monkeypatch, df_name, code):
    window, reader, namespace = opened_reader
    shown = []
    monkeypatch.setattr(ss.WindowWithLoaderAndErrorModal, "show_error_modal", lambda self, w: shown.append(w))
    children = window.children
    namespace["tbn"] = sys.modules["tabulon"]
    before = dict(namespace)
    reader.open_csv(df_name=df_name, code=code)
    wait_for(lambda: shown)
    assert window.children == children and reader.df_manager is None
    assert namespace.get(df_name) is before.get(df_name) and "os" not in namespace
    if df_name != "df":  # refused before anything ran in the namespace
        assert namespace == before
        assert "cannot be used" in shown[0].value or "is invalid" in shown[0].value


def held_background_builds(monkeypatch):
    """Threads of the main interface's background build are made but not started (the
    build has not run yet when the test looks); their targets are returned."""
    import threading

    held, thread_class = [], threading.Thread

    class Thread(thread_class):
        def start(self):
            if getattr(self._target, "__name__", "") == "build_rest_after_render":
                held.append(lambda: self._target(*self._args))
            else:
                super().start()

    monkeypatch.setattr(threading, "Thread", Thread)
    return held


def _open_column_menu(w):
    w._column_dropdown.value = 1
    return type(w._side_window._view_stack[-1]["view"]).__name__ == "ColumnMenu" and w._side_window.is_visible()


def _next_page(w):
    w._next_rows_button.click()
    return w._preview_row_start == 1 and w._page_label.value == "Rows 2\u20132 of 2"


def _search(w):
    w._search_input.value = "bin column"
    listed = w._transformation_list
    return [listed.labels[i] for i in listed.shown] == ["Bin column"]


def _open_view(w):
    (explore,) = [b for b in w._views_row.children if b.description == "Explore"]
    explore.click()
    return [t.tab.title for t in w.parent_tabs.tab_windows] == ["Read CSV", "sales", "Exploration"]


def _history(w):
    return "No transformations yet" in w._history.children[0].value


@pytest.mark.parametrize("use", [_open_column_menu, _next_page, _search, _open_view, _history])
def test_the_parts_made_after_the_first_look_work_when_used_before_they_were_made(
        opened_reader, tmp_path, monkeypatch, use):
    import tabulon.wrangler as wrangler_module

    window, reader, _ = opened_reader
    held = held_background_builds(monkeypatch)
    monkeypatch.setattr(wrangler_module, "PREVIEW_ROWS", 1)
    path = tmp_path / "sales.csv"
    pd.DataFrame({"region": ["north", "south"], "units": [3, 4]}).to_csv(path, index=False)
    reader.open_csv(df_name="sales", code=f"pd.read_csv({str(path)!r})")
    wait_for(lambda: len(window.children) == 1)
    wrangler = window.children[0].tab_windows[1].tab_viewable
    # The first look is there, the rest is not made yet.
    main = wrangler._main_area
    assert [type(w).__name__ for w in main.children] == ["HTML", "VBox", "HTML", "ButtonList", "HTML", "HTML"]
    assert "2 rows" in wrangler._header.value and "north" in wrangler._preview.value
    assert len(wrangler._transformation_list.shown) > 10
    assert len(held) == 1

    assert use(wrangler)
    assert len(main.children) == 13 and wrangler._pager in main.children
    held[0]()  # the background build, late: nothing is made twice
    assert len(main.children) == 13 and wrangler._pager in main.children
