"""The main interface: data view, transformation list, column menu, history."""

import decimal
import importlib
import sys
import types

import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
import tabulon.wrangler as wrangler_module
from tabulon.helper.screen_viewables import TabSection, Transformation
from tabulon.helper.utils import TabulonError
from tabulon.wrangler import (
    Wrangler,
    create_dataframe_ui,
    preview_html,
    sanitize_description,
)

NASTY = "<img src=x onerror=alert(1)>"
# The shipped tables, before a fixture replaces them with test screens.
SHIPPED_TRANSFORMATIONS = list(wrangler_module.TRANSFORMATIONS)
SHIPPED_COLUMN_TRANSFORMATIONS = list(wrangler_module.COLUMN_TRANSFORMATIONS)
SHIPPED_VIEWS = list(wrangler_module.VIEWS)


@pytest.fixture(autouse=True)
def direct_execution(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


# ---------------------------------------------------------------- test screens


class FirstRows(Transformation):
    """Keep the first rows."""

    def render(self):
        self.set_title("First rows")
        self.set_content(self.rename_df_group)

    def get_code(self):
        return "DF_NEW = DF_OLD.head(2)".replace("DF_NEW", _ph("DF_NEW")).replace(
            "DF_OLD", _ph("DF_OLD")
        )

    def get_description(self):
        return "<b>Keep</b> the first 2 rows " + NASTY

    def get_transformation_insight(self):
        import ipywidgets

        return ipywidgets.HTML("Kept 2 rows")


class NeedsColumn(Transformation):
    """Opens on one column."""

    def __init__(self, *args, column=None, **kwargs):
        super().__init__(*args, **kwargs)
        self.column = column

    def render(self):
        self.set_title("Column")
        self.set_content()

    def get_code(self):
        return ""

    def get_description(self):
        return ""


class Refuses(Transformation):
    def __init__(self, *args, **kwargs):
        raise TabulonError("There is <b>no</b> numeric column")


class Crashes(Transformation):
    def __init__(self, *args, **kwargs):
        raise KeyError(NASTY)


def _ph(name):
    import tabulon.helper as helper

    return getattr(helper, name)


@pytest.fixture
def screens(monkeypatch):
    module = types.ModuleType("tbn_test_screens")
    for cls in (FirstRows, NeedsColumn, Refuses, Crashes):
        setattr(module, cls.__name__, cls)
    monkeypatch.setitem(sys.modules, "tbn_test_screens", module)
    monkeypatch.setattr(
        wrangler_module,
        "TRANSFORMATIONS",
        [
            ("tbn_test_screens", "FirstRows", "First rows"),
            ("tbn_test_screens", "Refuses", "Refuses"),
            ("tbn_test_screens", "Crashes", "Crashes"),
            ("tbn_test_screens", "NoSuchClass", "Ghost"),
            ("tbn_no_such_module", "Whatever", "Ghost module"),
        ],
    )
    monkeypatch.setattr(
        wrangler_module,
        "COLUMN_TRANSFORMATIONS",
        [("tbn_test_screens", "NeedsColumn", "Needs column", "column")],
    )
    monkeypatch.setattr(wrangler_module, "VIEWS", [])
    # The shipped plugin modules are imported first: one imported while the registry is
    # replaced below would define its screens on the stand-in and never register them.
    for name in wrangler_module.PLUGIN_MODULES:
        importlib.import_module(name)
    monkeypatch.setattr(wrangler_module, "PLUGIN_MODULES", [])
    # only the test screens: the registry's plugins (shipped ones included) are left out
    import tabulon.plugins as plugins

    no_plugins = type("NoPlugins", (), {"get_plugins": staticmethod(lambda: [])})
    monkeypatch.setattr(plugins, "TransformationPlugin", no_plugins)
    monkeypatch.setattr(plugins, "ViewPlugin", no_plugins)
    return module


@pytest.fixture
def frame():
    return pd.DataFrame({"a": [3, 1, 2, 5], NASTY: ["x", "<b>y</b>", "z&w", None]})


@pytest.fixture
def ui(screens, frame):
    symbols = {"sales": frame}
    section = create_dataframe_ui(frame, symbols=symbols, origin="notebook_display", df_name="sales")
    wrangler = section.tab_windows[0].tab_viewable
    return types.SimpleNamespace(section=section, wrangler=wrangler, symbols=symbols)


def side_view(wrangler):
    return wrangler.side_window_outlet._last_viewable


# ---------------------------------------------------------------- preview


def test_preview_renders_only_the_page_and_escapes_everything():
    df = pd.DataFrame(
        {NASTY: [f"<i>{i}</i>" for i in range(1000)], "n": np.arange(1000)},
        index=[f"r&{i}" for i in range(1000)],
    )
    html = preview_html(df, 40, 0, 20, 30)
    assert NASTY not in html and "<i>" not in html
    assert "&lt;img src=x onerror=alert(1)&gt;" in html
    assert "r&amp;40" in html and "r&amp;59" in html
    assert "r&amp;39<" not in html and "r&amp;60<" not in html
    assert html.count("<tr>") == 21  # header and 20 rows


def test_preview_of_a_wide_frame_shows_one_column_page():
    df = pd.DataFrame([range(100)], columns=[f"c{i}" for i in range(100)])
    html = preview_html(df, 0, 30, 20, 30)
    assert ">c30<" in html and ">c59<" in html
    assert ">c29<" not in html and ">c60<" not in html


@pytest.mark.parametrize(
    "df",
    [pd.DataFrame(), pd.DataFrame({"a": []}), pd.DataFrame({"a": [1]}).iloc[:, :0]],
    ids=["empty", "no-rows", "no-columns"],
)
def test_preview_of_empty_frames(df):
    assert "<table" in preview_html(df)


def test_preview_of_something_else_is_escaped_text():
    html = preview_html(pd.Series([NASTY]))
    assert NASTY not in html and "&lt;img" in html


def test_preview_cuts_long_values():
    html = preview_html(pd.DataFrame({"a": ["x" * 10000]}))
    assert "x" * 100 in html and "x" * 101 not in html


# ---------------------------------------------------------------- descriptions


@pytest.mark.parametrize(
    "given, shown",
    [
        ("<b>Rename column</b> 'age' to 'years'", "<b>Rename column</b> &#x27;age&#x27; to &#x27;years&#x27;"),
        ("<B>x</B><br>y<i>z</i><code>c</code>", "<b>x</b><br>y<i>z</i><code>c</code>"),
        (NASTY, "&lt;img src=x onerror=alert(1)&gt;"),
        ("<b onclick=x>a</b>", "&lt;b onclick=x&gt;a</b>"),
        ("<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"),
        ("a &amp; b &lt; c &#60; &#x3c; & d", "a &amp; b &lt; c &#60; &#x3c; &amp; d"),
        ('"quoted"', "&quot;quoted&quot;"),
        ("", ""),
    ],
)
def test_sanitize_description(given, shown):
    assert sanitize_description(given) == shown


# ---------------------------------------------------------------- the interface


def test_create_dataframe_ui_gives_a_section_with_the_interface(ui, frame):
    assert isinstance(ui.section, TabSection)
    assert isinstance(ui.wrangler, Wrangler)
    assert ui.wrangler.df_manager.get_current_df() is frame
    assert ui.wrangler.df_manager.get_current_df_name() == "sales"
    assert ui.wrangler.df_manager.wrangler is ui.wrangler
    assert ui.wrangler.parent_tabs is ui.section
    assert ui.section.active_window.tab_viewable is ui.wrangler
    ui.section.show_ui()
    ui.wrangler.show_ui()


@pytest.mark.parametrize("name", [None, "not a name", "", "class", "None", "x=0;print('INJECTED');y", 3,
                                  "pd", "__x__", "\ufb01le"])
def test_create_dataframe_ui_without_a_usable_name(screens, name):
    section = create_dataframe_ui(pd.DataFrame({"a": [1]}), symbols={}, origin="x", df_name=name)
    assert section.df_manager.get_current_df_name() == "df"


def test_the_code_of_a_frame_shown_from_an_expression_runs_where_it_is_pasted(screens):
    tips = pd.DataFrame({"total": [10.0, 20.0, 30.0, 40.0]})
    symbols = {"tips": tips}
    section = create_dataframe_ui(tips.head(3), symbols=symbols, df_name=None)  # `tips.head(3)` in a cell
    w = section.tab_windows[0].tab_viewable
    assert w.df_manager.get_current_df_name() == "df"
    t = w.open_transformation(FirstRows)
    t.new_df_name_input.value = "top"
    t.execute()
    assert symbols["df"] is w.df_manager._initial_df and symbols["tips"] is tips
    pasted = {"pd": pd, "tips": tips, "df": symbols["df"]}
    exec(w.df_manager.get_transformations_code(), pasted)
    assert pasted["top"].equals(tips.head(2))
    # A later step does not bind the input again.
    del symbols["df"]
    w.open_transformation(FirstRows).execute()
    assert "df" not in symbols


def test_an_unnamed_frame_never_takes_the_name_of_a_users_variable(screens):
    mine = pd.DataFrame({"precious": [1, 2, 3]})
    symbols = {"df": mine, "df_1": 1}
    section = create_dataframe_ui(pd.DataFrame({"a": [1, 2, 3]}), symbols=symbols, df_name=None)
    w = section.tab_windows[0].tab_viewable
    assert w.df_manager.get_current_df_name() == "df_2"
    t = w.open_transformation(FirstRows)
    t.execute()  # keeps the proposed name
    assert symbols["df"] is mine and symbols["df_1"] == 1
    assert symbols["df_2"].equals(pd.DataFrame({"a": [1, 2]}))


def test_header_preview_and_columns(ui):
    w = ui.wrangler
    assert "sales" in w._header.value and "4 rows" in w._header.value and "2 columns" in w._header.value
    assert NASTY not in w._preview.value
    assert [o[0] for o in w._column_dropdown.options] == ["a", NASTY]
    assert "Rows 1" in w._page_label.value
    assert w._previous_rows_button.disabled and w._next_rows_button.disabled


def test_paging_through_a_long_frame(screens):
    df = pd.DataFrame({"n": np.arange(1_000_000)})
    w = create_dataframe_ui(df, symbols={}, df_name="big").tab_windows[0].tab_viewable
    w._next_rows_button.click()
    w._next_rows_button.click()
    assert w._preview_row_start == 40
    assert ">40<" in w._preview.value and ">59<" in w._preview.value and ">60<" not in w._preview.value
    assert "1,000,000" in w._page_label.value
    w.show_preview_page(10**9)
    assert w._preview_row_start == 999_980 and w._next_rows_button.disabled
    w._previous_rows_button.click()
    assert w._preview_row_start == 999_960


def test_transformation_list_offers_what_exists(ui):
    labels = list(ui.wrangler.filter_transformations(""))
    assert labels == ["First rows", "Refuses", "Crashes"]
    assert list(ui.wrangler.filter_transformations("FIRST")) == ["First rows"]
    assert list(ui.wrangler.filter_transformations("keep rows")) == ["First rows"]  # docstring words
    assert list(ui.wrangler.filter_transformations("nothing like this")) == []
    ui.wrangler._search_input.value = "refu"
    listed = ui.wrangler._transformation_list
    assert [listed.labels[i] for i in listed.shown] == ["Refuses"]


def test_first_view_makes_no_side_window_and_refreshes_keep_the_buttons(ui):
    # The side window is made with the first screen shown in it; the list buttons are
    # made once and share one layout and style; the transformations are one list model.
    w = ui.wrangler
    root = w._root
    assert len(root.children) == 1 and w._side_window is None
    views = list(w._views_row.children)
    buttons = views + [w._previous_rows_button, w._next_rows_button]
    assert len({id(b.layout) for b in buttons}) == 1 and len({id(b.style) for b in buttons}) == 1
    listed = w._transformation_list
    sent = []
    listed.observe(sent.append, names=["labels", "tooltips", "shown"])
    w.df_did_change()
    assert list(w._views_row.children) == views and sent == []
    assert w._side_window is None
    listed._handle_message_from_js(listed, {"type": "on_click", "index": listed.labels.index("First rows")}, None)
    assert root.children == (w._main_area, w.side_window_outlet) and isinstance(side_view(w), FirstRows)


def test_the_transformation_list_opens_only_what_it_shows(ui):
    w = ui.wrangler
    listed = w._transformation_list
    assert listed.tooltips[listed.labels.index("First rows")].startswith("Keep")
    w._search_input.value = "refu"
    hidden = listed.labels.index("First rows")
    # A click that crossed the search, and messages that name no shown button, open nothing.
    for content in ({"type": "on_click", "index": hidden}, {"type": "on_click", "index": True},
                    {"type": "on_click", "index": "0"}, {"type": "on_click"}, {"type": "other", "index": 1}):
        listed._handle_message_from_js(listed, content, None)
        assert w._side_window is None
    w._search_input.value = ""
    listed._handle_message_from_js(listed, {"type": "on_click", "index": hidden}, None)
    assert isinstance(side_view(w), FirstRows)


def test_open_execute_and_edit_a_transformation(ui, frame):
    w = ui.wrangler
    w._transformation_list.click(w._transformation_list.labels.index("First rows"))
    t = side_view(w)
    assert isinstance(t, FirstRows)
    assert t.df_manager is w.df_manager
    assert w.side_window_outlet.is_visible()
    # the code preview is shown under the screen
    shown = w.side_window_outlet.children
    assert any(t.code_preview_group in getattr(c, "children", ()) for c in shown)

    t.new_df_name_input.value = "top"
    t.execute()
    assert w.df_manager.get_current_df_name() == "top"
    assert w.df_manager.get_current_df().equals(frame.head(2))
    assert "top" in w._header.value and "2 rows" in w._header.value
    assert ui.symbols["top"].equals(frame.head(2))  # the new DataFrame is a variable
    assert _all_html(w._insight_outlet) == "Kept 2 rows"  # the step's insight, under the header
    entries = w._history.children
    assert len(entries) == 1
    text = entries[0].children[0].value
    assert "<b>Keep</b>" in text and NASTY not in text
    # the latest step can be opened again and executed as an update
    edit = entries[0].children[1]
    w.side_window_outlet.hide()
    edit.click()
    assert side_view(w) is t
    assert t.get_df() is frame


def test_execution_leaves_the_users_variables_bound_as_they_were(ui, frame):
    before = dict(ui.symbols)
    t = ui.wrangler.open_transformation(FirstRows)
    t.new_df_name_input.value = "top"
    t.execute()
    assert {k: v for k, v in ui.symbols.items() if k != "top"}.keys() == before.keys()
    assert all(ui.symbols[k] is v for k, v in before.items())


def test_code_of_all_transformations_reproduces_the_result(ui, frame):
    w = ui.wrangler
    w.open_transformation(FirstRows)
    t = side_view(w)
    t.new_df_name_input.value = "top"
    t.execute()
    namespace = {"sales": frame.copy(), "pd": pd, "np": np}
    exec(w.df_manager.get_transformations_code(), namespace)
    assert namespace["top"].equals(frame.head(2))


def test_failing_screens_explain_themselves_in_the_side_window(ui):
    w = ui.wrangler
    w.open_transformation(Refuses)
    message = side_view(w)
    assert message.__class__.__name__ == "MessageView"
    assert "<b>no</b> numeric column" in str(message.message.value if hasattr(message.message, "value") else message.message)
    w.open_transformation(Crashes)
    html = _all_html(side_view(w).message)
    assert "KeyError" in html and NASTY not in html and "&lt;img" in html


def _all_html(widget):
    """The HTML that the widgets show (a text input's value is text, not HTML)."""
    import ipywidgets

    out = []
    value = getattr(widget, "value", None)
    if isinstance(widget, (ipywidgets.HTML, ipywidgets.HTMLMath)) and isinstance(value, str):
        out.append(value)
    for child in getattr(widget, "children", ()):
        out.append(_all_html(child))
    return "".join(out)


def test_column_menu(ui):
    w = ui.wrangler
    w._column_dropdown.value = 1
    menu = side_view(w)
    assert menu.column == NASTY
    assert w._column_dropdown.value is None
    html = _all_html(w.side_window_outlet)
    assert NASTY not in html and "&lt;img src=x" in html
    needs = _find_button(w.side_window_outlet, "Needs column")
    needs.click()
    t = side_view(w)
    assert isinstance(t, NeedsColumn) and t.column == NASTY
    # pushed on top of the menu: the back button returns to it
    assert len(w.side_window_outlet._view_stack) == 2


def _find_button(widget, label):
    import ipywidgets

    if isinstance(widget, ipywidgets.Button) and widget.description == label:
        return widget
    for child in getattr(widget, "children", ()):
        found = _find_button(child, label)
        if found is not None:
            return found
    return None


def test_dataframe_change_refreshes_the_view_at_once(ui):
    w = ui.wrangler
    w.open_transformation(FirstRows).new_df_name_input.value = "small"
    side_view(w).execute()
    assert "small" in w._header.value
    assert not w._df_is_outdated


def test_views_show_only_when_their_module_exists(ui, monkeypatch, screens):
    class Tabbed:
        def __init__(self, **kwargs):
            self.kwargs = kwargs

        def render_in(self, outlet):
            self.outlet = outlet

    screens.Tabbed = Tabbed
    monkeypatch.setattr(
        wrangler_module,
        "VIEWS",
        [("tbn_test_screens", "Tabbed", "Tabbed view", "tab"), ("tbn_missing", "X", "Missing", "tab")],
    )
    ui.wrangler.refresh()
    labels = [b.description for b in ui.wrangler._views_row.children]
    assert labels == ["Tabbed view"]
    view = ui.wrangler.open_view(Tabbed, "tab")
    assert view.outlet is ui.section
    assert view.kwargs == {"df_manager": ui.wrangler.df_manager, "parent_tabs": ui.section}


def test_editing_the_latest_step_updates_it(ui, frame):
    w = ui.wrangler
    t = w.open_transformation(FirstRows)
    t.new_df_name_input.value = "top"
    t.execute()
    edit = w._history.children[0].children[1]
    edit.click()
    assert side_view(w) is t
    t.new_df_name_input.value = "top2"
    t.execute()
    history = w.df_manager.get_transformations()
    assert len(history) == 1 and history[0]["new_df_name"] == "top2"
    assert len(w._history.children) == 1
    assert ui.symbols["top2"].equals(frame.head(2))


def test_only_the_latest_step_can_be_edited(ui):
    w = ui.wrangler
    first = w.open_transformation(FirstRows)
    first.new_df_name_input.value = "one"
    first.execute()
    second = w.open_transformation(FirstRows)
    second.new_df_name_input.value = "two"
    second.execute()
    rows = w._history.children
    assert [len(r.children) for r in rows] == [1, 2]
    rows[1].children[1].click()
    assert side_view(w) is second


def test_steps_keep_the_interface_and_close_what_left_the_history(ui):
    w = ui.wrangler
    box = w.outlet.outlet.children[0]
    first = w.open_transformation(FirstRows)
    first.new_df_name_input.value = "one"
    first.execute()
    row = w._history.children[0]
    label, edit = row.children
    first.execute()  # an update: the same row and Edit button
    assert w._history.children[0] is row and row.children == (label, edit)
    second = w.open_transformation(FirstRows)
    second.new_df_name_input.value = "two"
    second.execute()
    assert w._history.children[0] is row and row.children == (label,) and edit.comm is None
    assert label.value.startswith("1. ") and w._history.children[1].children[0].value.startswith("2. ")
    assert w.outlet.outlet.children[0] is box and box.children == (w._root,)


def test_a_step_run_elsewhere_is_listed_but_not_editable(ui, frame):
    # e.g. the inline rename of the column menu runs its transformation unseen
    t = FirstRows(df_manager=ui.wrangler.df_manager)
    t.outlet = ui.wrangler.side_window_outlet
    t.new_df_name_input.value = "quiet"
    t.execute()
    rows = ui.wrangler._history.children
    assert len(rows) == 1 and len(rows[0].children) == 1
    assert ui.symbols["quiet"].equals(frame.head(2))


def test_a_transformation_displayed_in_a_cell_opens_beside_the_interface(screens, frame, monkeypatch):
    shown = []
    monkeypatch.setattr("IPython.display.display", lambda obj, **kw: shown.append(obj))
    t = FirstRows(df=frame, symbols={"df": frame})
    t._ipython_display_()
    (section,) = shown
    w = section.tab_windows[0].tab_viewable
    assert isinstance(w, Wrangler) and side_view(w) is t


def test_plugins_are_listed_with_the_built_in_screens(ui, monkeypatch):
    import tabulon.plugins as plugins

    class Plugin(FirstRows):
        name = "Shout <loud>"
        description = "Upper-case everything"

    class PluginView:
        name = "My view"

        def __init__(self, **kwargs):
            self.kwargs = kwargs

        def render_in(self, outlet):
            self.outlet = outlet

    monkeypatch.setattr(
        plugins, "TransformationPlugin", type("B", (), {"get_plugins": staticmethod(lambda: [Plugin])}), raising=False
    )
    monkeypatch.setattr(
        plugins, "ViewPlugin", type("V", (), {"get_plugins": staticmethod(lambda: [PluginView])}), raising=False
    )
    ui.wrangler.refresh()
    assert list(ui.wrangler.filter_transformations("upper")) == ["Shout <loud>"]
    assert [b.description for b in ui.wrangler._views_row.children] == ["My view"]
    ui.wrangler._views_row.children[0].click()


def test_views_in_windows_open_in_the_side_window(ui, screens):
    class Export:
        def __init__(self, **kwargs):
            self.kwargs = kwargs

        def render_in(self, outlet):
            self.outlet = outlet

    view = ui.wrangler.open_view(Export, "window")
    assert view.outlet is ui.wrangler.side_window_outlet
    assert view.kwargs == {"df_manager": ui.wrangler.df_manager}


def test_column_menu_offers_what_exists_for_the_column(ui, monkeypatch):
    calls = []

    class QuickAccess(__import__("ipywidgets").HBox):
        def __init__(self, df_manager, column, parent_view):
            super().__init__()
            calls.append(("quick", column, parent_view))

    class ColumnSummary:
        def __init__(self, **kwargs):
            calls.append(("summary", kwargs["column"], kwargs["parent_tabs"]))

        def render_in(self, outlet):
            calls.append(("summary shown", outlet))

    class TextEditSuggestions:
        def __init__(self, side_window_outlet, column, string_, **kwargs):
            calls.append(("suggest", column, string_, side_window_outlet))

        def add_to(self, outlet):
            calls.append(("suggest shown", outlet))

    for name, attr, obj in [
        ("tabulon.transformations.column_renamer", "ColumnRenamerQuickAccess", QuickAccess),
        ("tabulon.viz", "ColumnSummary", ColumnSummary),
        ("tabulon.views.text_edit_suggestions", "TextEditSuggestions", TextEditSuggestions),
    ]:
        monkeypatch.setitem(sys.modules, name, types.SimpleNamespace(**{attr: obj}))
    w = ui.wrangler
    menu = w.open_column_menu("a")
    assert calls[0] == ("quick", "a", menu)
    _find_button(w.side_window_outlet, "Column summary").click()
    assert calls[1:] == [("summary", "a", ui.section), ("summary shown", ui.section)]
    box = next(c for c in _walk(w.side_window_outlet) if getattr(c, "placeholder", "") == "Text from this column")
    box.value = "foo"
    _find_button(w.side_window_outlet, "Suggest").click()
    side = w.side_window_outlet
    assert calls[3:] == [("suggest", "a", "foo", side), ("suggest shown", side)]


def test_a_click_in_the_menu_shown_before_follows_the_column_chosen_last(ui, monkeypatch):
    """The page shows a column menu until the next one reaches it: a click right after
    choosing another column can come from the menu before, which lives on until the
    garbage collector frees it. Its summary is the summary of the column chosen last."""
    import tabulon._environment as environment

    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    w = ui.wrangler
    first = w.open_column_menu("a")
    stale = _find_button(w.side_window_outlet, "Column summary")
    second = w.open_column_menu(NASTY)
    assert side_view(w) is second and first is not None  # the first menu is still alive
    stale.click()
    opened = [t.tab_viewable for t in ui.section.tab_windows if type(t.tab_viewable).__name__ == "ColumnSummary"]
    assert [v.column for v in opened] == [NASTY]
    _find_button(w.side_window_outlet, "Column summary").click()  # the shown menu's own: the same tab
    assert [t.tab_viewable.column for t in ui.section.tab_windows[1:]] == [NASTY]
    # the menu shown asks for its own column
    third = w.open_column_menu("a")
    _find_button(w.side_window_outlet, "Column summary").click()
    assert [t.tab_viewable.column for t in ui.section.tab_windows[1:]] == [NASTY, "a"] and third is side_view(w)


def _walk(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from _walk(child)


# Screens that are not opened from the main interface: the bases, the start screen and
# its readers, loaders (opened from the start screen or a cell) and the display output
# that callers create for an object of their own.
NOT_OPENED_HERE = {"tabulon.helper.screen_viewables", "tabulon.plugins._plugin_bases", "tabulon.wrangler",
                   "tabulon.setup.start_screen", "tabulon.views.output_display"}


def test_every_screen_of_the_package_can_be_reached(monkeypatch):
    monkeypatch.setenv("TABULON_CONTACT_ADDRESS", "help@example.org")  # the feature request tab needs it
    import importlib
    import inspect
    import pkgutil

    import tabulon
    from tabulon.helper.screen_viewables import Loader, Viewable

    screens = []
    for info in pkgutil.walk_packages(tabulon.__path__, "tabulon."):
        if info.name in NOT_OPENED_HERE:
            continue
        try:
            module = importlib.import_module(info.name)
        except Exception:  # a module that does not build or import is its own test's business
            continue
        for obj in vars(module).values():
            if inspect.isclass(obj) and obj.__module__ == info.name and issubclass(obj, Viewable):
                if not issubclass(obj, Loader):
                    screens.append(obj)
    # bases of other screens (such as the gates of the text and numeric plugins) are not screens
    screens = [s for s in screens if not any(o is not s and issubclass(o, s) for o in screens)]

    reachable = {e["class"] for e in wrangler_module.available_transformations()}
    reachable |= {e["class"] for e in wrangler_module.available_views()}
    reachable |= {e["class"] for e in wrangler_module.available_column_transformations()}
    reachable |= {
        getattr(sys.modules.get(m), n, None)
        for m, n in [("tabulon.views.text_edit_suggestions", "TextEditSuggestions"), ("tabulon.viz", "ColumnSummary"),
                     # opened by the "show details" button of a predictor in the predictors list
                     ("tabulon.viz", "RelateColumns")]
    }
    missing = sorted(f"{s.__module__}.{s.__name__}" for s in screens if s not in reachable)
    assert not missing, f"screens without an entry in the main interface: {missing}"


@pytest.mark.parametrize(
    "df",
    [
        pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples([("a", 1), ("a", "<b>")])),
        pd.DataFrame([[1, 2]], columns=["dup", "dup"]),
        pd.DataFrame({0: [1.5], 1: [None]}),
        pd.DataFrame({"c": pd.Categorical(["x"]), "t": pd.to_datetime(["2024-01-01"]).tz_localize("UTC")}),
        pd.DataFrame({"a": [1, 2]}, index=pd.MultiIndex.from_tuples([("x", 1), ("<i>", 2)])),
    ],
    ids=["multiindex-columns", "duplicate-columns", "int-labels", "category-and-tz", "multiindex-rows"],
)
def test_unusual_frames_open_with_their_column_menus(screens, df):
    w = create_dataframe_ui(df, symbols={}, df_name="odd").tab_windows[0].tab_viewable
    assert "<b>" not in w._preview.value and "<i>" not in w._preview.value
    for position, (label, value) in enumerate(w._column_dropdown.options):
        assert isinstance(label, str) and value == position
        w._column_dropdown.value = position
        assert side_view(w).column == df.columns[position]


def test_the_column_menu_shows_blanks_at_the_ends_of_labels(screens):
    df = pd.DataFrame([[1, 2, 3]], columns=[" pad ", "pad", "pad "])
    w = create_dataframe_ui(df, symbols={}, df_name="padded").tab_windows[0].tab_viewable
    assert [label for label, _ in w._column_dropdown.options] == ["\u00b7pad\u00b7", "pad", "pad\u00b7"]
    w._column_dropdown.value = 2
    assert side_view(w).column == "pad "


def test_a_failing_inline_rename_leaves_the_rest_of_the_column_menu(ui, monkeypatch):
    def broken(df_manager, column, parent_view):
        raise TypeError("labels that are not text")

    monkeypatch.setitem(
        sys.modules, "tabulon.transformations.column_renamer",
        types.SimpleNamespace(ColumnRenamerQuickAccess=broken),
    )
    menu = ui.wrangler.open_column_menu("a")
    assert side_view(ui.wrangler) is menu
    assert _find_button(ui.wrangler.side_window_outlet, "Needs column") is not None


def test_new_version_notice_is_shown_above_the_data_view(monkeypatch):
    import ipywidgets

    import tabulon.version as version

    notice = ipywidgets.HTML("A new tabulon version is available.")
    monkeypatch.setattr(version, "maybe_show_new_version_notification", lambda: notice)
    section = create_dataframe_ui(pd.DataFrame({"a": [1]}), {}, "notebook_display", "df")
    wrangler = section.df_manager.wrangler
    assert wrangler._main_area.children[0] is notice

    def broken():
        raise RuntimeError("no network")

    monkeypatch.setattr(version, "maybe_show_new_version_notification", broken)
    section = create_dataframe_ui(pd.DataFrame({"a": [1]}), {}, "notebook_display", "df")
    assert section.df_manager.wrangler._main_area.children[0].value == ""


def preview_cells(html):
    """The cell texts of a preview page, row by row."""
    import html as html_module
    import re

    rows = re.findall(r"<tr><th>.*?</th>(.*?)</tr>", html.split("<tbody>", 1)[1])
    return [[html_module.unescape(c) for c in re.findall(r"<td>(.*?)</td>", row)] for row in rows]


def test_preview_shows_the_cells_as_pandas_does():
    df = pd.DataFrame({
        "x": [0.1 + 0.2, 13.1 * 3, np.nan],
        "mixed_precision": [3.5, 3.25, 1.0],
        "text": pd.Series(["nan", "a\nb", np.nan], dtype=object),
        "string": pd.array(["nan", None, "<b>"], dtype="string"),
        "category": pd.Categorical(["nan", None, "a"]),
        "day": pd.to_datetime(["2024-01-02", None, "2024-03-04"]),
        "Int": pd.array([1, None, 3], dtype="Int64"),
    })
    html = preview_html(df, 0, 0, 20, 30)
    cells = preview_cells(html)
    assert cells == [[df[c].to_string(index=False, header=False).split("\n")[i].strip() for c in df]
                     for i in range(3)]
    assert [row[0] for row in cells] == ["0.3", "39.3", "NaN"] and "0.30000000000000004" not in html
    assert [row[1] for row in cells] == ["3.50", "3.25", "1.00"]
    assert [row[2] for row in cells] == ["nan", "a\\nb", "NaN"]  # the text "nan" is not a missing value
    assert [row[3] for row in cells] == ["nan", "<NA>", "<b>"] and "<td><b>" not in html
    assert [row[4] for row in cells] == ["nan", "NaN", "a"]
    assert [row[5] for row in cells] == ["2024-01-02", "NaT", "2024-03-04"]
    assert [row[6] for row in cells] == ["1", "<NA>", "3"]


def test_preview_of_float16_shows_what_pandas_shows_without_its_warning(recwarn):
    import warnings

    df = pd.DataFrame({"h": np.array([1, 0.1, 60000, np.nan, 65504], dtype="float16")})
    cells = preview_cells(preview_html(df, 0, 0, 20, 30))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # pandas' own formatter warns on float16
        expected = df["h"].to_string(index=False, header=False).split("\n")
    assert [row[0] for row in cells] == [line.strip() for line in expected]
    assert [str(w.message) for w in recwarn if issubclass(w.category, RuntimeWarning)] == []


# ---------------------------------------------------------------- what fits a column

EVERY_COLUMN = ["Filter rows", "Change column order", "Unpivot / Melt wide to long format", "Convert column to string"]


@pytest.mark.parametrize(
    "column,offered",
    [
        ("int", ["Bin column"]),
        ("float", ["Bin column"]),
        ("bool", []),
        ("text", ["Split string", "Find and replace text"]),
        ("string", ["Split string", "Find and replace text"]),
        ("when", ["Datetime attributes", "Change datetime frequency"]),
        ("when_tz", ["Datetime attributes", "Change datetime frequency"]),
        ("category", []),
        ("decimal", []),  # object columns that hold no text
        ("bytes", []),
        ("no_values", ["Split string", "Find and replace text"]),
    ],
)
def test_the_column_menu_offers_what_fits_the_columns_type(screens, monkeypatch, column, offered):
    monkeypatch.setattr(wrangler_module, "COLUMN_TRANSFORMATIONS", SHIPPED_COLUMN_TRANSFORMATIONS)
    df = pd.DataFrame({
        "int": [1, 2], "float": [1.5, None], "bool": [True, False],
        "text": pd.Series(["a b", None], dtype=object), "string": pd.Series(["a", "b"], dtype="string"),
        "when": pd.to_datetime(["2024-01-01", None]), "category": pd.Categorical(["x", "y"]),
        "decimal": [decimal.Decimal("1.5"), None], "bytes": [b"a", None], "no_values": [None, None],
    })
    df["when_tz"] = df["when"].dt.tz_localize("UTC")
    w = create_dataframe_ui(df, symbols={"df": df}, df_name="df").tab_windows[0].tab_viewable
    w.open_column_menu(column)
    shown = [b.description for b in _walk(w.side_window_outlet) if isinstance(b, __import__("ipywidgets").Button)]
    labels = {e[2] for e in SHIPPED_COLUMN_TRANSFORMATIONS}
    assert sorted(label for label in shown if label in labels) == sorted(EVERY_COLUMN + offered)


@pytest.mark.parametrize("label", ["Split string", "Find and replace text"])
def test_text_screens_open_on_a_pyarrow_string_column_from_the_column_menu(screens, monkeypatch, label):
    pa = pytest.importorskip("pyarrow", exc_type=ImportError)
    monkeypatch.setattr(wrangler_module, "COLUMN_TRANSFORMATIONS", SHIPPED_COLUMN_TRANSFORMATIONS)
    df = pd.DataFrame({"arrow": pd.Series(["a b", None], dtype=pd.ArrowDtype(pa.string())),
                       "large": pd.Series(["c d", "e"], dtype=pd.ArrowDtype(pa.large_string())),
                       "backed": pd.Series(["f g", None], dtype="string[pyarrow]")})
    w = create_dataframe_ui(df, symbols={"df": df}, df_name="df").tab_windows[0].tab_viewable
    for column in df:
        w.open_column_menu(column)
        _find_button(w.side_window_outlet, label).click()
        assert side_view(w).column_input.value == column


def test_a_column_screen_refuses_a_column_that_changed_its_type_plainly(ui, monkeypatch):
    monkeypatch.setattr(
        wrangler_module, "COLUMN_TRANSFORMATIONS",
        [("tbn_test_screens", "NeedsColumn", "Needs dates", "column", "datetime")],
    )
    w = ui.wrangler
    w.df_manager.get_current_df()["when"] = pd.to_datetime(["2024-01-01"] * 4)
    menu = w.open_column_menu("when")
    monkeypatch.setattr(menu, "get_df", lambda: pd.DataFrame({"when": [1, 2]}))
    _find_button(w.side_window_outlet, "Needs dates").click()
    message = _all_html(w.side_window_outlet)
    assert "needs a datetime column" in message and "<b>when</b>" in message and "Traceback" not in message
    assert not isinstance(side_view(w), NeedsColumn)
    assert len(w.side_window_outlet._view_stack) == 2  # back to the menu


def test_a_step_described_by_its_class_name_is_listed_under_its_title(ui, monkeypatch):
    class Encoder(FirstRows):
        def get_description(self):
            return "Encoder"

    import tbn_test_screens

    monkeypatch.setattr(tbn_test_screens, "Encoder", Encoder, raising=False)
    monkeypatch.setattr(wrangler_module, "TRANSFORMATIONS", [("tbn_test_screens", "Encoder", "Encode <codes>")])
    w = ui.wrangler
    w.open_transformation(Encoder)
    side_view(w).execute()
    text = w._history.children[0].children[0].value
    assert text == "1. <b>Encode &lt;codes&gt;</b>"


def test_the_shipped_encoder_step_has_its_title_in_the_history(screens, monkeypatch, frame):
    monkeypatch.setattr(wrangler_module, "TRANSFORMATIONS", SHIPPED_TRANSFORMATIONS)
    from tabulon.transformations.category_codes_encoder import CategoryCodesEncoder

    w = create_dataframe_ui(frame, symbols={"sales": frame}, df_name="sales").tab_windows[0].tab_viewable
    t = w.open_transformation(CategoryCodesEncoder)
    t.columns.value = [NASTY]
    t.execute()
    text = w._history.children[0].children[0].value
    assert "Encode categories as integer codes" in text and "CategoryCodesEncoder" not in text


def test_the_feature_request_tab_is_offered_only_with_a_contact_address(ui, monkeypatch):
    monkeypatch.setattr(wrangler_module, "VIEWS", SHIPPED_VIEWS)
    for address, offered in [(None, False), ("  ", False), ("help@example.org", True)]:
        if address is None:
            monkeypatch.delenv("TABULON_CONTACT_ADDRESS", raising=False)
        else:
            monkeypatch.setenv("TABULON_CONTACT_ADDRESS", address)
        ui.wrangler.refresh()
        labels = [b.description for b in ui.wrangler._views_row.children]
        assert ("Feature request" in labels) is offered, address


# ---------------------------------------------------------------- text with lone surrogates


def test_text_with_lone_surrogates_opens_the_interface_and_code_still_names_it(screens):
    # what read_csv(..., encoding_errors="surrogateescape") makes of bytes that are not UTF-8
    import html
    import re

    import tabulon._environment as environment
    import tabulon.explore.__modules__ as explore
    from tabulon.grid import show_grid

    label = "a\udcff"
    df = pd.DataFrame({"a": pd.Series(["x\udcff", "y"], dtype=object), "n": [1, 2]})
    df.columns = pd.Index([label, "n"], dtype=object)  # pandas 3 keeps such text in object indexes only
    df.index = pd.Index(["\udcff", "q"], dtype=object)
    w = create_dataframe_ui(df, symbols={"df": df}, df_name="df").tab_windows[0].tab_viewable
    assert "x\\udcff" in w._preview.value and "a\\udcff" in w._preview.value  # shown as their escapes
    assert w._column_dropdown.options[0] == ("a\\udcff", 0)
    w.open_column_menu(label)
    assert "x\\\\udcff" in show_grid(df).grid._df_json
    environment.DEACTIVATE_ASYNC_CALLS = True  # undone by the module's autouse fixture
    summary = explore._column_summary(df, label)
    hint = next(c.value for c in summary.children if "tbn.plot" in getattr(c, "value", ""))
    literal = re.search(r"tbn\.plot\(df, (.*)\)</code>", html.unescape(hint)).group(1)
    assert literal == "'a\\udcff'" and eval(literal) == label  # the code names the label exactly
    pd.testing.assert_series_equal(eval(f"df[{literal}]", {"df": df}), df[label])


# ---------------------------------------------------------------- closing during the build


def close_widgets(root):
    """Closes `root` and every widget it holds (children, layouts, styles), as closing
    the output does; returns them."""
    import ipywidgets

    closed, todo = [], [root]
    while todo:
        widget = todo.pop()
        if any(widget is w for w in closed):
            continue
        closed.append(widget)
        for name in widget.keys:
            value = getattr(widget, name)
            for item in value if isinstance(value, (list, tuple)) else [value]:
                if isinstance(item, ipywidgets.Widget):
                    todo.append(item)
    for widget in closed:
        widget.close()
    return closed


@pytest.mark.unsendable_state("the tab section stays open around the interface the test closed, as after an output is closed")
@pytest.mark.parametrize("when", ["before", "during"])
def test_closing_the_interface_stops_its_later_part_quietly(screens, frame, monkeypatch, when):
    import threading

    import tabulon.version as version

    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", False)
    raised = []
    monkeypatch.setattr(threading, "excepthook", lambda args: raised.append(args.exc_value))
    made = {}
    notice = version.maybe_show_new_version_notification

    def close_while_building():
        close_widgets(made["wrangler"]._root)  # the later part goes on and meets closed widgets
        return notice()

    if when == "during":
        monkeypatch.setattr(version, "maybe_show_new_version_notification", close_while_building)

    def render():  # a background render, as the display hook's build
        section = create_dataframe_ui(frame, symbols={"sales": frame}, df_name="sales")
        made["wrangler"] = section.tab_windows[0].tab_viewable
        made["builds"] = [t for t in threading.enumerate() if t.name.endswith("(build_rest_after_render)")]
        if when == "before":
            close_widgets(made["wrangler"]._root)

    renderer = threading.Thread(target=render)
    renderer.start()
    renderer.join()
    assert made["builds"]  # the later part was left to its own thread
    for build in made["builds"]:
        build.join(10)
    assert raised == []
    if when == "before":  # nothing made for widgets already closed
        assert vars(made["wrangler"])["_rest_built"] is False
