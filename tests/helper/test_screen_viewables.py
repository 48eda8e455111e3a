"""Screens of tabulon.helper.screen_viewables: viewables, tab sections, transformations
and loaders, driven the way plugin authors and the main interface drive them."""
import html
import re
import sys
import threading
import time
import types

import ipywidgets
import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
import tabulon.helper.screen_outlets as so
import tabulon.helper.screen_viewables as sv
import tabulon.helper.utils as utils
from tabulon.df_manager import DfManager
from tabulon.helper import DF_NEW, DF_OLD, TabulonError

from .conftest import classes, click, error_text, wait_for


@pytest.fixture
def sync(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


@pytest.fixture
def fake_wrangler(monkeypatch):
    """A main interface in place of tabulon.wrangler: a tabbed screen that records the
    transformations handed to it."""

    class Wrangler(sv.TabViewable):
        made = []

        def __init__(self, **kwargs):
            super().__init__(**kwargs)
            self.shown = []
            self.renders = 0
            Wrangler.made.append(self)

        def render(self):
            self.renders += 1
            self.set_title("Data")
            self.set_content(ipywidgets.HTML("table"))

        def display_transformation(self, transformation):
            self.shown.append(transformation)

    module = types.ModuleType("tabulon.wrangler")
    module.Wrangler = Wrangler
    monkeypatch.setitem(sys.modules, "tabulon.wrangler", module)
    return Wrangler


@pytest.fixture
def displayed(monkeypatch):
    import IPython.display

    shown = []
    monkeypatch.setattr(IPython.display, "display", lambda obj, *a, **k: shown.append(obj))
    return shown


def press_enter(text):
    text._input._handle_message_from_js(text._input, {"type": "on_press_enter"})


def error_shown_in(window):
    """The widget in the window's error modal, once the modal shows it."""
    modal = window.__error_modal__
    assert wait_for(lambda: len(modal.children) == 2 and "tabulon-active-modal" in classes(modal))
    return modal.children[1]


# ---------------------------------------------------------------- screens written in Python


class Counter(sv.Viewable):
    """A plain screen that counts its renders."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.renders = []

    def render(self, *args, **kwargs):
        self.renders.append((args, kwargs))
        self.set_title(f"Counter {len(self.renders)}")
        self.set_content(ipywidgets.HTML(str(len(self.renders))))


class Page(sv.TabViewable):
    def __init__(self, *args, title="Page", **kwargs):
        super().__init__(*args, **kwargs)
        self.title = title
        self.renders = 0
        self.content = ipywidgets.HTML(title)

    def render(self):
        self.renders += 1
        self.set_title(self.title)
        self.set_content(self.content)


class AddColumn(sv.Transformation):
    """A transformation plugin as a user would write it: adds a constant column."""

    def __init__(self, *args, value=1, **kwargs):
        super().__init__(*args, **kwargs)
        self.value_input = ipywidgets.IntText(value=value)

    def render(self):
        self.set_title("Add column")
        self.set_content(self.value_input, self.rename_df_group, self.column_renamer_group)

    def get_description(self):
        return f"<b>Add column</b> {html.escape(self.new_column_name_input.value)}"

    def get_code(self):
        name = utils.string_to_code(self.new_column_name_input.value)
        return f"""
            {DF_NEW} = {DF_OLD}.copy()
            {DF_NEW}[{name}] = {self.value_input.value}
        """

    def get_metainfos(self):
        return {"value": self.value_input.value, "renamed_df": "ignored"}


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 2, 3], "b": ["x", "y", "z"]})


@pytest.fixture
def symbols(df):
    other = pd.DataFrame({"c": [1]})
    return {"df": df, "other": other, "pd": "user pd"}


def make_add_column(df, symbols, **kwargs):
    manager = DfManager(df, symbols, df_name="df")
    transformation = AddColumn(df_manager=manager, **kwargs)
    transformation.set_column("new")
    return transformation


# ---------------------------------------------------------------- Viewable


def test_constructor_refuses_positional_arguments_and_wrong_df(df):
    with pytest.raises(ValueError) as info:
        Counter(df)
    assert str(info.value) == "Counter only accepts keyword arguments, e.g. Counter(df=df)"
    with pytest.raises(ValueError) as info:
        Counter(df=[1, 2])
    assert str(info.value) == (
        "The df keyword-argument needs to be a pandas.DataFrame or None but it is a <class 'list'>"
    )


def test_constructor_managers_symbols_and_kwargs(df):
    given = DfManager(df)
    screen = Counter(df=df, df_manager=given, column="a")
    assert isinstance(screen.df_manager, DfManager) and screen.df_manager is not given
    assert screen.get_df() is df
    assert screen.kwargs == {"column": "a"}
    assert Counter(df=df).df_manager.symbols is Counter(df=df).df_manager.symbols

    bare = Counter(symbols={"x": 1})
    assert bare.df_manager is None
    with pytest.raises(TabulonError, match="does not have a DataframeManager"):
        bare.get_df()
    assert "symbols" not in vars(bare)
    assert bare.outlet is sv.Viewable.outlet and isinstance(bare.outlet, so.WindowToBeOverriden)


def test_render_in_and_lifecycle(events):
    window = so.Window()
    screen = Counter()
    seen = []
    callback = seen.append
    screen.on_did_render(callback)
    screen.on_did_render(callback)
    screen.render_in(window, 1, flag=True)
    assert screen.renders == [((1,), {"flag": True})]
    assert screen.outlet is window and window.is_visible()
    assert screen.is_displayed() and screen.is_visible()
    assert events == [("log_view", ("views", screen, "render view"), {})]
    assert seen == [screen]

    screen.update()
    assert screen.renders[-1] == ((), {}) and seen == [screen, screen]
    screen.on_did_render(callback, remove=True)
    screen.update()
    assert len(seen) == 2


def test_update_only_renders_displayed_screens():
    never_shown = Counter()
    assert not never_shown.is_displayed() and not never_shown.is_visible()
    never_shown.update()
    assert never_shown.renders == []

    window = so.Window()
    below, above = Counter(), Counter()
    below.render_in(window)
    above.add_to(window)
    assert not below.is_displayed()
    below.update()
    assert len(below.renders) == 1
    click(window.children[0].children[0])  # back
    assert below.is_displayed()
    below.update()
    assert len(below.renders) == 2

    above.add_to(window)
    above.add_to(window)
    assert [r["view"] for r in window._view_stack] == [below, above, above]
    below.hide()
    assert not window.is_visible() and window._view_stack == []


def test_render_failure_reaches_the_caller(events):
    class Broken(sv.Viewable):
        def render(self):
            raise RuntimeError("render failed")

    window = so.Window()
    screen = Broken()
    with pytest.raises(RuntimeError):
        screen.render_in(window)
    assert screen.outlet is window and window.does_display(screen)
    assert not window.is_visible() and events == []
    with pytest.raises(NotImplementedError):
        sv.Viewable().render_in(so.Window())


def test_set_content_puts_widgets_in_one_box():
    window = so.Window()
    screen = Counter()
    screen.render_in(window)
    a, b = ipywidgets.HTML("a"), ipywidgets.HTML("b")
    screen.set_content(a, b, ignored=True)
    assert isinstance(window.children[1], ipywidgets.VBox)
    assert window.children[1].children == (a, b)


# ---------------------------------------------------------------- tab section


@pytest.fixture
def section(df):
    return sv.TabSection(DfManager(df))


def test_new_section(section):
    assert section.df_manager._tab_sections == [section]
    assert section.tab_windows == [] and section.active_window is None
    assert section.header.children == () and "tabulon-hidden" in classes(section.header)
    assert classes(section) == {"tabulon-ui"}
    assert section.children == (section.header, section.main_outlet)
    assert len(section.main_outlet.outlets) == 10
    assert all(o.children == () for o in section.main_outlet.outlets)


def test_add_tabs_and_activate(section):
    first = Page(title="First")
    section.add_tab(first)
    window = section.active_window
    assert window.tab_viewable is first and first.outlet is window
    assert section.header.children == (window.tab,) and "tabulon-hidden" in classes(section.header)
    assert window.tab.title == "First" and "tabulon-tab-active" in classes(window.tab)
    outlet = section.main_outlet.outlets[0]
    box, loader, error = outlet.children
    assert box.children == (first.content,) and "tabulon-min-height-for-tab-viewables" in classes(box)
    assert loader is window.__loader_modal__ and error is window.__error_modal__

    second = Page(title="Second")
    section.add_tab(second)
    assert "tabulon-hidden" not in classes(section.header)
    assert [w.tab for w in section.tab_windows] == list(section.header.children)
    assert section.active_window.tab_viewable is second
    assert "tabulon-tab-active" not in classes(window.tab) and "tabulon-hidden" in classes(outlet)

    click(window.tab)
    assert section.active_window is window and "tabulon-hidden" not in classes(outlet)
    assert first.renders == 1  # up to date: no re-render on selection


@pytest.mark.parametrize(
    "active, closed, expected",
    [("C", "C", "B"), ("A", "A", "B"), ("B", "B", "C"), ("C", "A", "C")],
)
def test_closing_tabs_picks_the_neighbour(section, active, closed, expected):
    pages = {name: Page(title=name) for name in "ABC"}
    for page in pages.values():
        section.add_tab(page)
    windows = {name: page.outlet for name, page in pages.items()}
    section.activate_tab(windows[active])
    windows[closed].tab._handle_message_from_js(windows[closed].tab, {"type": "on_close"})
    assert section.active_window is windows[expected]
    assert windows[closed] not in section.tab_windows
    assert windows[closed].outlet.children == ()


def test_closing_down_to_one_and_to_none(section):
    a, b = Page(title="A"), Page(title="B")
    section.add_tab(a)
    section.add_tab(b)
    b.hide()  # a tabbed screen's hide closes its tab
    assert section.tab_windows == [a.outlet] and "tabulon-hidden" in classes(section.header)
    a.hide()  # the only tab: nothing is left to activate
    assert section.tab_windows == [] and section.active_window is None
    section.show_ui()
    section.remove_tab(a.outlet)  # not registered any more: ignored
    assert section.tab_windows == []


def test_outlet_pool_grows_in_nested_batches_and_reuses_free_outlets(section):
    pool = section.main_outlet
    pages = [Page(title=str(i)) for i in range(11)]
    for page in pages[:9]:
        section.add_tab(page)
    assert pages[8].outlet.outlet is pool.outlets[8]
    section.add_tab(pages[9])
    assert len(pool.outlets) == 20
    assert pool.outlets[9].children == tuple(pool.outlets[10:20])
    assert pages[9].outlet.outlet is pool.outlets[10]
    assert pool.children == tuple(pool.outlets[:10])
    pages[2].hide()
    section.add_tab(pages[10])
    assert pages[10].outlet.outlet is pool.outlets[2]


def test_df_change_marks_outdated_and_selection_re_renders(section):
    a, b = Page(title="A"), Page(title="B")
    section.add_tab(a)
    section.add_tab(b)
    section.df_did_change()
    assert (a.renders, b.renders) == (1, 1)
    click(a.outlet.tab)
    assert a.renders == 2
    click(a.outlet.tab)
    assert a.renders == 2
    section.show_ui()
    assert b.renders == 1
    section.df_did_change()
    section.show_ui()
    assert (a.renders, b.renders) == (3, 1)


def test_tab_window_operations(section):
    page = Page()
    section.add_tab(page)
    window = page.outlet
    assert window.does_display(object()) is True
    assert page.is_visible() is True
    section.add_tab(Page(title="other"))
    assert page.is_visible() is False
    window.push_view(page)
    window.show_view(page)
    assert section.tab_windows.count(window) == 1
    window.show_error_modal(ipywidgets.HTML("E"))
    assert "tabulon-min-height-for-error-modal" in classes(window.outlet)
    modal = window.__error_modal__
    click(modal.children[0].children[2])
    assert "tabulon-min-height-for-error-modal" not in classes(window.outlet)


def test_tab_viewable_render_in_window_or_section(section):
    page = Page()
    side = so.SideWindow()
    page.render_in(side)
    assert side.does_display(page) and side.is_visible() and section.tab_windows == []
    page.render_in(section)
    assert section.active_window.tab_viewable is page and section.active_window.tab.closable is True
    with pytest.raises(ValueError, match="Page only accepts keyword arguments"):
        Page("x", "y")


def test_tab_viewable_displayed_in_a_cell(df, fake_wrangler, displayed):
    page = Page(df=df)
    page._ipython_display_()
    (section,) = displayed
    wrangler, own = section.tab_windows
    assert isinstance(wrangler.tab_viewable, fake_wrangler) and own.tab_viewable is page
    assert wrangler.tab.closable is False and own.tab.closable is False
    assert section.active_window is own and "tabulon-hidden" not in classes(section.header)
    assert wrangler.tab_viewable.parent_tabs is section and page.parent_tabs is None


# ---------------------------------------------------------------- Transformation


def test_transformation_widgets(df, symbols):
    t = make_add_column(df, symbols)
    assert t.new_df_name_input.value == "df"
    assert t.new_column_name_input.value == "new" and t.column == "new"
    assert t.result is None
    t.set_column(0)  # a numeric column label
    assert t.column == 0 and t.new_column_name_input.value == "0"
    a, b = ipywidgets.HTML("A"), ipywidgets.HTML("B")
    window = so.Window()
    t.outlet = window
    t.set_content(a, b)
    frame = window.children[1]
    assert type(frame).__name__ == "FocusFrame"
    (box,) = frame.children
    assert box.children == (a, b, t.spacer, t.execute_button)
    t.set_content()
    assert window.children[1].children[0].children == (t.spacer, t.execute_button)


def preview_code(t):
    value = t.code_preview_outlet.value
    match = re.fullmatch(r'<code style="white-space: pre-wrap">(.*)</code>', value, re.S)
    assert match, value
    inner = match.group(1)
    assert "<" not in inner and ">" not in inner
    return html.unescape(inner)


def test_code_preview_shows_exactly_the_code_that_runs(df, symbols):
    t = make_add_column(df, symbols)
    t.set_column("<NA> & 'x'")
    t.render_in(so.WindowWithLoaderAndErrorModal())
    assert preview_code(t) == t.get_final_code()
    assert "\n" in t.get_final_code() and "<NA> & " in t.get_final_code()
    t.new_df_name_input.value = "df2"  # refreshes on every change of a name input
    assert preview_code(t) == t.get_final_code() and "df2 = df.copy()" in preview_code(t)
    t.value_input.value = 7  # so does every change of the screen's own inputs
    assert "= 7" in preview_code(t)
    t.value_input.value = 8
    click(t.code_preview_update_button)
    assert "= 8" in preview_code(t)


def test_the_preview_follows_inputs_added_after_drawing(df, symbols):
    t = make_add_column(df, symbols)
    t.render_in(so.Window())
    late = ipywidgets.IntText(value=1)
    t.value_input = late
    t.rename_df_group.children = (*t.rename_df_group.children, late)  # e.g. a new condition row
    late.value = 42
    assert "= 42" in preview_code(t)


@pytest.mark.parametrize(
    "code",
    [
        "{DF_NEW} = {DF_OLD}[None].cumsum()",
        "{DF_OLD}[''] = {DF_OLD}['a'].cumsum()\n{DF_NEW} = {DF_OLD}",
        "{DF_NEW} = {DF_OLD}.loc[:, None]",
        "{DF_NEW} = {DF_OLD}['a'] >= ",
    ],
    ids=["no-column", "no-new-name", "no-column-in-loc", "no-formula"],
)
def test_incomplete_inputs_preview_no_code(df, symbols, code):
    class Unfinished(AddColumn):
        def get_code(self):
            return code.format(DF_NEW=DF_NEW, DF_OLD=DF_OLD)

    t = Unfinished(df_manager=DfManager(df, symbols, df_name="df"))
    t.render_in(so.Window())
    assert t.code_preview_outlet.value == ""


def test_failing_code_clears_the_preview(df, symbols):
    class Unready(AddColumn):
        ready = False

        def get_code(self):
            if not self.ready:
                raise TabulonError("choose a column")
            return super().get_code()

    t = Unready(df_manager=DfManager(df, symbols, df_name="df"))
    t.set_column("new")
    window = so.Window()
    t.render_in(window)
    assert t.code_preview_outlet.value == "" and window.children[0].children[1].value == "<h4>Add column</h4>"
    t.ready = True
    t.new_df_name_input.value = "df3"
    assert "df3" in t.code_preview_outlet.value
    t.ready = False
    t.new_df_name_input.value = "df4"  # no code of an earlier state stays shown
    assert t.code_preview_outlet.value == ""
    t.ready = True
    t.new_df_name_input.value = "df5"
    t.ready = False
    with pytest.raises(TabulonError):  # the refresh button's own errors are not swallowed
        t.update_code_preview()
    click(t.code_preview_update_button)
    assert "df5" in t.code_preview_outlet.value


def test_execute_first_time_and_update(df, symbols, events, sync):
    sections = []
    t = make_add_column(df, symbols, value=5)
    t.df_manager.register_tab_section(types.SimpleNamespace(df_did_change=lambda: sections.append(1)))
    t.new_df_name_input.value = "  df2 "
    t.execute()
    record = t.result
    assert list(record) == [
        "result_df", "description", "code", "type", "old_df_name", "new_df_name", "preview_columns_selection",
    ]
    assert record["result_df"]["new"].tolist() == [5, 5, 5]
    assert (record["type"], record["old_df_name"], record["new_df_name"]) == ("AddColumn", "df", "df2")
    assert DF_OLD in record["code"] and record["code"].startswith("\n            ")
    assert t.df_manager.get_current_df() is record["result_df"]
    assert t.df_manager.get_current_df_name() == "df2" and sections == [1]
    assert events[-1] == (
        "log_action", ("transformation", "AddColumn", "execute first time"), {"value": 5, "renamed_df": True},
    )
    assert t._tbn_transformation_insight_outlet.children[0].children == ()

    # executed again: the input is the penultimate frame and name, the result replaces the last step
    t.value_input.value = 9
    assert t.get_df() is df and t.get_name_of_df() == "df"
    t.execute()
    assert t.result["old_df_name"] == "df" and t.result["result_df"]["new"].tolist() == [9, 9, 9]
    assert len(t.df_manager.get_transformations()) == 1
    assert events[-1][1][2] == "execute update" and events[-1][2]["renamed_df"] is True
    assert "df" not in df.columns.difference(["a", "b"]) and list(df.columns) == ["a", "b"]


def test_keeping_the_name_is_not_a_rename(df, symbols, events, sync):
    t = make_add_column(df, symbols)
    t.execute()
    assert t.result["new_df_name"] == "df" and events[-1][2]["renamed_df"] is False


@pytest.mark.parametrize(
    "template",
    [
        # changes its input in place before failing half-way
        f"{DF_OLD}['a'] = 0\ndel {DF_OLD}['b']\nother['c'] = 5\nraise ValueError('half-way')",
        # changes its input in place and binds it under the new name
        f"{DF_OLD}.loc[0, 'a'] = 100\n{DF_OLD}['z'] = 1\n{DF_NEW} = {DF_OLD}\ndf = None\npd = None",
    ],
)
def test_user_namespace_and_input_are_never_changed(df, symbols, sync, template):
    before = dict(symbols)
    snapshot = df.copy()
    other_snapshot = symbols["other"].copy()

    class Raw(AddColumn):
        def get_code(self):
            return template

    t = Raw(df_manager=DfManager(df, symbols, df_name="df"))
    t.new_df_name_input.value = "df2"
    try:
        t.execute()
    except ValueError:
        assert t.result is None
    assert symbols == before and all(symbols[k] is before[k] for k in before)
    pd.testing.assert_frame_equal(df, snapshot)
    if "other['c']" not in template:
        assert t.result["result_df"]["a"].tolist() == [100, 2, 3]
    pd.testing.assert_frame_equal(symbols["other"], other_snapshot) if "other['c']" not in template else None


def test_an_execution_writes_its_code_once_and_a_later_one_writes_it_anew(df, symbols, sync):
    class Counted(AddColumn):
        written = 0

        def get_code(self):
            Counted.written += 1
            return super().get_code()

    t = Counted(df_manager=DfManager(df, symbols, df_name="df"))
    t.set_column("new")
    t.new_df_name_input.value = "df2"
    Counted.written = 0  # the code preview wrote it as the inputs changed
    t.execute()
    assert Counted.written == 1 and t.result["result_df"]["new"].tolist() == [1, 1, 1]
    assert t.result["code"] == AddColumn.get_code(t)
    first_insight = t._tbn_transformation_insight_outlet.children[0]
    # the inputs changed: the update runs the new code, and the former insight is closed
    t.value_input.value = 4
    Counted.written = 0
    t.execute()
    assert Counted.written == 1 and t.result["result_df"]["new"].tolist() == [4, 4, 4]
    assert "= 4" in t.result["code"] and "= 4" in t.df_manager.get_transformations_code()
    assert first_insight.comm is None and t._tbn_transformation_insight_outlet.children[0].comm is not None
    # a failing run keeps nothing either: outside an execution the code is written anew
    t.value_input.value = 5
    Counted.get_result_df = lambda self: 1 / 0
    with pytest.raises(ZeroDivisionError):
        t.execute()
    assert "get_code" not in vars(t) and "5" in t.get_code() and "= 5" in t.get_final_code()


def every_block_frame():
    """One column per kind of block, and a second block of integers."""
    df = pd.DataFrame(
        {
            "int": [1, 2, 3], "float": [1.5, np.nan, 3.0], "bool": [True, False, True],
            "when": pd.to_datetime(["2020-01-01", None, "2021-01-01"]),
            "zoned": pd.date_range("2020", periods=3, tz="Europe/Berlin"),
            "span": pd.to_timedelta([1, 2, 3], unit="s"), "text": ["x", "y", None],
            "kind": pd.Categorical(["u", "v", "u"]), "count": pd.array([1, None, 3], dtype="Int64"),
            "month": pd.period_range("2020-01", periods=3, freq="M"),
        },
        index=pd.Index([10, 20, 30], name="key"),
    )
    df["int2"] = df["int"] * 2  # a second block of integers, unconsolidated
    return df


def test_input_copy_shares_no_data_with_the_users_frame(sync):
    # An in-place change of the step's result never reaches the user's frame, nor one of
    # the user's frame the result.
    df = every_block_frame()
    df.attrs["source"] = "sales"
    snapshot = df.copy()

    class Same(AddColumn):
        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}"

    t = Same(df_manager=DfManager(df, {"df": df}, df_name="df"))
    t.new_df_name_input.value = "df2"
    t.execute()
    result = t.result["result_df"]
    pd.testing.assert_frame_equal(result, snapshot)
    assert result is not df and result.attrs == {"source": "sales"}
    result.iloc[0, :3] = [7, 7.5, False]
    result.iloc[1, 3:6] = [pd.Timestamp("1999-01-01"), pd.Timestamp("1999-01-01", tz="Europe/Berlin"), pd.Timedelta(seconds=9)]
    result.loc[10, "kind"] = "v"
    result.loc[10, "count"] = 8
    pd.testing.assert_frame_equal(df, snapshot)
    before = result.copy()
    df.iloc[2, :3] = [0, 0.0, False]
    df.loc[30, "int2"] = 0
    pd.testing.assert_frame_equal(result, before)


def buffers(column):
    """The numpy arrays that hold a column's values (its codes, its mask)."""
    values = column.array
    return [a for a in (getattr(values, n, None) for n in ("_ndarray", "_data", "_mask", "_codes"))
            if isinstance(a, np.ndarray)]


def copying_step(kind, df, name):
    from tabulon.transformations.assign_values_transformation import AssignValuesTransformation
    from tabulon.transformations.duplicate_dataframe import DuplicateDataframe
    from tabulon.transformations.to_string_transformer import ToStringTransformer
    from tests.support import set_condition

    manager = DfManager(df, {"df": df}, df_name="df")
    if kind == "copy":
        step = DuplicateDataframe(df_manager=manager)
    elif kind == "to text":
        step = ToStringTransformer(df_manager=manager)
        step.column_dropdown.value = "int"
    else:
        step = AssignValuesTransformation(df_manager=manager)
        row = step.condition_section.get_selectors()[0]
        row.test_select_column("int")
        set_condition(row, ">", "1")
        step.target_column_dropdown.value = "float"
        step.positive_value_selector.kind_select.value = "number"
        step.positive_value_selector.value_input.value = "0"
    step.new_df_name_input.value = name
    return step


@pytest.mark.parametrize("kind", ["copy", "to text", "assign values"])
def test_steps_whose_code_copies_its_input_run_on_it_and_share_no_data_with_it(kind, sync):
    # Without copy-on-write such a step's code gets the user's frame itself (its code
    # copies it first): the result must still hold no array of the input.
    df = every_block_frame()
    snapshot = df.copy()
    step = copying_step(kind, df, "df2")
    assert step._code_copies_its_input()
    step.execute()
    result = step.result["result_df"]
    assert result is not df and list(result.columns) == list(df.columns)
    for i in range(df.shape[1]):
        for mine in buffers(result.iloc[:, i]):
            assert not any(np.shares_memory(mine, theirs) for theirs in buffers(df.iloc[:, i])), df.columns[i]
    result.iloc[0, 1:3] = [7.5, False]
    result.loc[10, "kind"] = "v"
    result.loc[10, "count"] = 8
    result.loc[20, "int2"] = 0
    pd.testing.assert_frame_equal(df, snapshot)
    before = result.copy()
    df.iloc[2, 1:3] = [0.0, False]
    df.loc[30, "int2"] = 0
    pd.testing.assert_frame_equal(result, before)
    # in place under its own name, setting values copies nothing first: its run does
    assert not copying_step("assign values", every_block_frame(), "df")._code_copies_its_input()


@pytest.mark.parametrize("name", ["1abc", "a b", "a-b", "", "   ", "<b>x</b>", "class", "None"])
def test_invalid_new_names_are_refused_before_anything_runs(df, symbols, sync, name):
    class Counting(AddColumn):
        asked = 0

        def is_valid_transformation(self):
            Counting.asked += 1
            return False

    t = Counting(df_manager=DfManager(df, symbols, df_name="df"))
    t.new_df_name_input.value = name
    with pytest.raises(TabulonError) as info:
        t.execute()
    message = str(info.value)
    assert message.startswith(f"The name of the new dataframe <b>{html.escape(name.strip())}</b> is invalid")
    assert "<li>df_IMPORTANT</li>" in message and message.endswith("\n        ")
    assert Counting.asked == 0 and t.result is None


@pytest.mark.parametrize("name, allowed", [
    ("pd", False), ("print", False), ("__builtins__", False), ("\ufb01le", False), ("In", False),
    ("df", True), ("other_frame", True),
])
def test_new_names_that_would_break_the_notebook_are_refused(df, symbols, sync, name, allowed):
    symbols["other_frame"] = pd.DataFrame({"z": [1]})
    t = AddColumn(df_manager=DfManager(df, symbols, df_name="df"))
    t.new_df_name_input.value = name
    if allowed:
        t.execute()
        assert t.result["new_df_name"] == name
    else:
        with pytest.raises(TabulonError, match="cannot be used"):
            t.execute()
        assert t.result is None


def test_a_step_counts_only_once_the_manager_holds_it(df, symbols, events, sync, monkeypatch):
    t = make_add_column(df, symbols, value=5)
    t.new_df_name_input.value = "df2"
    manager = t.df_manager
    record_step = manager.update_transformation

    def failing(transformation):
        raise RuntimeError("the manager failed")

    monkeypatch.setattr(manager, "update_transformation", failing)
    with pytest.raises(RuntimeError):
        t.execute()
    # Nothing recorded, no event: the next execution is a first one, on the input.
    assert t.result is None and events == [] and manager.get_transformations() == []
    monkeypatch.setattr(manager, "update_transformation", record_step)
    t.execute()
    assert events[-1][1][2] == "execute first time"
    first = t.result
    # A failing update keeps the recorded step as the one that counts.
    monkeypatch.setattr(manager, "update_transformation", failing)
    t.value_input.value = 9
    with pytest.raises(RuntimeError):
        t.execute()
    assert t.result is first and manager.get_current_df() is first["result_df"]
    assert t.get_df() is df and t.get_name_of_df() == "df"


def test_execute_button_calls_an_execute_without_arguments(df, symbols, sync):
    runs = []

    class Plugin(AddColumn):
        def execute(self):
            runs.append(self)

    t = Plugin(df_manager=DfManager(df, symbols, df_name="df"))
    click(t.execute_button)
    press_enter(t.new_df_name_input)
    assert runs == [t, t]

    class Loading(sv.Loader):
        def execute(self):
            runs.append(self)

    loader = Loading()
    click(loader.execute_button)
    assert runs[-1] is loader


def test_declined_transformation_changes_nothing(df, symbols, events, sync):
    class Declining(AddColumn):
        def is_valid_transformation(self):
            return None

    t = Declining(df_manager=DfManager(df, symbols, df_name="df"))
    t.execute()
    assert t.result is None and events == [] and t.df_manager.get_transformations() == []


def test_preview_column_selection_and_its_reset(df, symbols, sync):
    t = make_add_column(df, symbols)
    t.df_manager.set_preview_columns_selection(["a"])
    t.execute()
    assert t.result["preview_columns_selection"] == ["a"]

    class Resetting(AddColumn):
        def reset_preview_columns_selection(self):
            return True

    r = Resetting(df_manager=t.df_manager)
    r.execute()
    assert r.result["preview_columns_selection"] is None


def test_debug_code_shows_the_final_code(df, symbols, sync, displayed, monkeypatch):
    monkeypatch.setattr(utils, "DEBUG_CODE", True)
    t = make_add_column(df, symbols)
    t.execute()
    assert displayed == [t.get_final_code()]


def test_eval_code_reads_the_input_itself(df, symbols):
    t = make_add_column(df, symbols)
    assert t.eval_code(f"{DF_OLD}") is df
    assert t.eval_code(f"list({DF_OLD}.columns)") == ["a", "b"]
    assert t.eval_code("np.int64(2) + 1") == 3


def test_execute_under_the_modals_hides_the_window(df, symbols, events):
    t = make_add_column(df, symbols)
    window = so.WindowWithLoaderAndErrorModal()
    t.render_in(window)
    t.new_df_name_input.value = "df2"
    assert t.execute() is None
    assert wait_for(lambda: t.result is not None and not window.is_visible())
    assert wait_for(lambda: "tabulon-active-modal" not in classes(window.__loader_modal__))
    assert t.df_manager.get_current_df_name() == "df2"


def test_failure_under_the_modals_shows_the_code(df, symbols, events):
    class Failing(AddColumn):
        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}.merge(missing_variable)"

    t = Failing(df_manager=DfManager(df, symbols, df_name="df"))
    window = so.WindowWithLoaderAndErrorModal()
    t.render_in(window)
    t.execute()
    text = error_text(error_shown_in(window))
    assert text.startswith("NameError: name 'missing_variable' is not defined")
    assert "df = df.merge(missing_variable)" in text
    assert window.is_visible() and t.result is None
    assert wait_for(lambda: "tabulon-active-modal" not in classes(window.__loader_modal__))


def test_invalid_name_under_the_modals_shows_a_notification(df, symbols, events):
    t = make_add_column(df, symbols)
    window = so.WindowWithLoaderAndErrorModal()
    t.render_in(window)
    t.new_df_name_input.value = "a b"
    t.execute()
    assert "The name of the new dataframe <b>a b</b>" in error_shown_in(window).value


def test_second_execute_while_running_records_once(df, symbols, events):
    gate = threading.Event()
    runs = []

    class Slow(AddColumn):
        def get_result_df(self):
            runs.append(1)
            gate.wait(5)
            return super().get_result_df()

    t = Slow(df_manager=DfManager(df, symbols, df_name="df"))
    window = so.WindowWithLoaderAndErrorModal()
    t.render_in(window)
    t.new_df_name_input.value = "df2"
    click(t.execute_button)
    assert wait_for(lambda: runs == [1])
    press_enter(t.new_df_name_input)
    click(t.execute_button)
    gate.set()
    assert wait_for(lambda: not window.is_visible())
    time.sleep(0.05)
    assert runs == [1] and len(t.df_manager.get_transformations()) == 1
    assert [e[1][2] for e in events if e[0] == "log_action"] == ["execute first time"]


def test_enter_in_either_name_input_executes(df, symbols, sync):
    t = make_add_column(df, symbols)
    t.new_df_name_input.value = "df2"
    press_enter(t.new_column_name_input)
    assert t.result["new_df_name"] == "df2"
    t.value_input.value = 3
    press_enter(t.new_df_name_input)
    assert t.result["result_df"]["new"].tolist() == [3, 3, 3]


def test_transformation_displayed_in_a_cell(df, symbols, fake_wrangler, displayed):
    t = make_add_column(df, symbols)
    t._ipython_display_()
    (section,) = displayed
    (window,) = section.tab_windows
    wrangler = window.tab_viewable
    assert isinstance(wrangler, fake_wrangler) and wrangler.shown == [t]
    assert window.tab.closable is False and "tabulon-hidden" in classes(section.header)


def test_base_hooks():
    t = sv.Transformation(df=pd.DataFrame({"a": [1]}))
    for hook in ("get_code", "get_description", "render"):
        with pytest.raises(NotImplementedError):
            getattr(t, hook)()
    assert t.get_metainfos() == {} and t.get_metainfos() is not t.get_metainfos()
    assert t.is_valid_transformation() is True and t.reset_preview_columns_selection() is False
    assert isinstance(t.get_transformation_insight(), ipywidgets.VBox)
    assert t._get_type() == "Transformation" and t.get_exception_message(ValueError()) is None


# ---------------------------------------------------------------- Loader


class Numbers(sv.Loader):
    """A loader plugin as a user would write it."""

    def render(self):
        self.set_title("Numbers")
        self.set_content(self.new_df_name_group, self.execute_button)

    def get_code(self):
        return f"""
            import pandas as pd
            {DF_NEW} = pd.DataFrame({{"n": [1, 2, 3]}})
        """


class Named(Numbers):
    new_df_name_placeholder = "df"


def test_loader_widgets_and_code():
    loader = Numbers(symbols={})
    assert loader.new_df_name_input.value == "data" and Named().new_df_name_input.value == "df"
    assert loader.new_df_name_input.description == "Dataframe name"
    assert loader.df_manager is None
    loader.new_df_name_input.value = "  numbers "
    assert loader.get_final_code() == '\nimport pandas as pd\nnumbers = pd.DataFrame({"n": [1, 2, 3]})\n'
    assert Numbers().symbols is Numbers().symbols and Numbers()._parent_outlet is Numbers()._parent_outlet
    with pytest.raises(ValueError, match="Numbers only accepts keyword arguments"):
        Numbers({})


@pytest.mark.parametrize("name", ["1st", "my data", "my-data"])
def test_loader_refuses_invalid_names(name, sync):
    symbols = {}
    loader = Numbers(symbols=symbols)
    loader.new_df_name_input.value = name
    with pytest.raises(TabulonError, match=f"<b>{name}</b>"):
        loader.execute()
    assert symbols == {} and loader.df_manager is None


def test_load_opens_a_tab_section_and_reloads(fake_wrangler, sync):
    symbols = {}
    parent = ipywidgets.VBox()
    loader = Numbers(symbols=symbols, parent_outlet=parent)
    loader.new_df_name_input.value = " numbers "
    loader.execute()
    manager = loader.df_manager
    assert symbols["numbers"]["n"].tolist() == [1, 2, 3]
    assert manager.get_current_df() is symbols["numbers"] and manager.symbols is symbols
    assert manager.get_current_df_name() == "numbers" and manager.get_initial_user_code() is None
    (section,) = parent.children
    first, second = section.tab_windows
    assert first.tab_viewable is loader and loader.outlet is first and first.tab.title == "Numbers"
    assert isinstance(second.tab_viewable, fake_wrangler) and section.active_window is second
    assert not first.tab.closable and not second.tab.closable

    manager._initial_user_code = "import numpy as np"
    click(loader.execute_button)  # loaded again from its tab
    assert loader.df_manager is not manager
    assert loader.df_manager.get_initial_user_code() == "import numpy as np"
    assert parent.children[0] is not section and loader.outlet in parent.children[0].tab_windows


def test_loader_displayed_in_a_cell(fake_wrangler, displayed, monkeypatch, events):
    import tabulon.setup.user_symbols as user_symbols

    namespace = {}
    monkeypatch.setattr(user_symbols, "get_user_symbols", lambda: namespace)
    loader = Numbers()
    loader._ipython_display_()
    (window,) = displayed
    assert isinstance(window, so.WindowWithLoaderAndErrorModal) and window.is_visible()
    assert loader.symbols is namespace and loader._parent_outlet is window
    loader.execute()
    assert wait_for(lambda: len(window.children) == 1 and isinstance(window.children[0], sv.TabSection))
    assert "data" in namespace and loader.df_manager.symbols is namespace
    assert wait_for(lambda: "tabulon-active-modal" not in classes(window.__loader_modal__))


def test_loader_in_a_window_without_parent_outlet_replaces_the_window_content(fake_wrangler, events):
    loader = Numbers(symbols={})
    window = so.WindowWithLoaderAndErrorModal()
    loader.render_in(window)
    loader.execute()
    assert wait_for(lambda: isinstance(window.children[0], sv.TabSection))
    assert wait_for(lambda: "tabulon-active-modal" not in classes(window.__loader_modal__))
    assert sv.Loader(symbols={})._parent_outlet.children == ()


def test_failing_loader_code_is_reported_with_its_code(events):
    class Failing(Numbers):
        def get_code(self):
            return f"{DF_NEW} = pd.read_csv('/nonexistent/file.csv')"

    symbols = {}
    loader = Failing(symbols=symbols)
    window = so.WindowWithLoaderAndErrorModal()
    loader.render_in(window)
    loader.execute()
    text = error_text(error_shown_in(window))
    assert text.startswith("NameError") or text.startswith("FileNotFoundError")
    assert "data = pd.read_csv('/nonexistent/file.csv')" in text
    assert loader.df_manager is None and "data" not in symbols
