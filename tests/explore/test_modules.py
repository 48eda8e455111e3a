"""The exploration module: its frame, the overview and glimpse, the column list, the
column summaries and their building blocks."""

import html
import sys
import types

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import tabulon.explore.__modules__ as m
from tabulon.explore import base, utils
from tabulon.helper import DF_OLD

from tests.explore.conftest import texts, walk


NASTY = "<img src=x onerror=alert(1)>"


# ---------------------------------------------------------------- the frame


def test_imports_constants_and_star_imports():
    import ipywidgets
    import plotly.graph_objs
    import sigrank

    import tabulon.explore.constants as constants
    import tabulon.grid

    assert m.widgets is ipywidgets and m.np is np and m.pd is pd and m.go.Figure is plotly.graph_objs.Figure
    assert m.srs is sigrank and m.grid is tabulon.grid
    assert m.get_loading_widget is base.get_loading_widget and m.ColumnsReducer is base.ColumnsReducer
    assert m.value_counts is utils.value_counts  # the later import wins
    assert m.COLOR_GREEN == constants.COLOR_GREEN and m.COLOR_BLUE_LIGHT == "#A1D8FF"
    assert (m.SAMPLE_FOR_SCORES, m.SIGNAL_RANK_ERROR_SCORE, m.EXCLUDE_ID_TYPE) == (5000, 0, False)
    assert sys.modules["tabulon.explore.__modules__"] is m
    assert issubclass(m.GlimpseTable, base.AsyncEmbeddable) and issubclass(m.ColumnsList, base.AsyncEmbeddable)
    assert issubclass(m.column_summary_with_tabs, base.Embeddable)


DOCS = {
    "lazy_collection": "\n    Use an ipywidgets collection_object (e.g. Accordion, Tabs) and extend it so that it lazy loads\n    its contents.\n    ",
    "missing_values_count": "Count the number of missing values for a column in df.",
    "qgrid_widget": "\n    Render any given dataset df as a Qgrid widget.\n    ",
    "column_numeric_distribution": "Summary statistics and univariate plot for numeric column series_name.",
    "numeric_pos_neg_stats_df": "Create a styled table with number of positive, negative, and zero values",
    "glimpse": "\n    Top-level function for displaying a glimpse table to the user. Lets user select columns for which she\n    wants to see the glimpse table.\n\n    ",
    "GlimpseTable": "\n    Create a glimpse on a dataset, typically containin column names, data types, number of missings\n    and number of unique values.\n    ",
    "over_time": "\n    Display values in column x over time (i.e. create a bivariate plot with column x on the yaxis\n    and values of a datetime column on the x-axis) for each datetime column that exists in df.\n    ",
    "percent_of_max": None, "lazy_tabs": None, "preview": None, "category_count": None, "_column_summary": None,
    "columns_missing_error": None, "create_toggle_output": None, "column_summary_with_tabs": None,
}


@pytest.mark.parametrize("name", DOCS)
def test_documentation_strings(name):
    assert getattr(m, name).__doc__ == DOCS[name]


def test_decorator_stacks_are_applied_innermost_first():
    # glimpse: high_level_function, user_exposed_function, catch_empty_df, embeddable_with_outlet_async
    assert m.glimpse.__name__ == "glimpse"
    inner = m.glimpse.__wrapped__.__wrapped__
    assert inner.__name__ == "glimpse" and not hasattr(inner, "__wrapped__")
    assert "empty" in m.glimpse(pd.DataFrame()).value  # catch_empty_df is outside the async wrapper
    assert m.missing_values_rows.__name__ == "missing_values_rows" and not hasattr(m.missing_values_rows, "__wrapped__")


def test_views_find_each_other_by_name_when_they_run(inline, monkeypatch):
    made = []

    class Table(widgets.HTML):
        def __init__(self, df, df_column_indices, **kwargs):
            super().__init__("replaced")
            made.append(list(df_column_indices))

    monkeypatch.setattr(m, "GlimpseTable", Table)
    out = m.glimpse(pd.DataFrame({"a": [1], "b": [2]}))
    assert made == [["a", "b"]] and "replaced" in texts(out)


def test_defaults(inline):
    df = pd.DataFrame({"a": [1]})
    assert "<b>Error:</b>" in m.columns_missing_error(df, ["zz"]).value
    button, _ = m.create_toggle_output("x", (widgets.VBox(), lambda: None))
    assert button.style == "secondary"
    assert "TypeError" in texts(m.over_time(df))  # x has no default


# ---------------------------------------------------------------- lazy tabs and toggles


def click(button):
    button._handle_message_from_js(button, {"type": "on_click"}, [])


def _items(calls, n=3, fail_first=()):
    def loader(i):
        def load():
            calls.append(i)
            if i in fail_first and calls.count(i) == 1:
                raise RuntimeError("first time")
        return load

    return [{"title": f"T{i}", "content": (widgets.HTML(f"p{i}"), loader(i))} for i in range(n)]


def test_lazy_tabs_load_each_tab_once_on_first_selection():
    calls = []
    items = _items(calls)
    tabs = m.lazy_tabs(items, unused="kw")
    assert calls == [0] and tabs.selected_index == 0
    assert list(tabs.children) == [i["content"][0] for i in items] and tabs.titles == ("T0", "T1", "T2")
    tabs.selected_index = 1
    tabs.selected_index = 0
    tabs.selected_index = 1
    assert calls == [0, 1]

    calls.clear()
    tabs = m.lazy_tabs(_items(calls), render_first_content=False)
    assert calls == [] and tabs.selected_index is None
    acc = m.lazy_accordion(_items(calls))
    assert calls == [] and acc.selected_index is None
    acc.selected_index = 2
    acc.selected_index = None
    assert calls == [2]


def test_a_failing_loader_is_tried_again_at_its_next_selection():
    calls = []
    tabs = m.lazy_tabs(_items(calls, fail_first=(1,)))
    with pytest.raises(RuntimeError):
        tabs.selected_index = 1
    tabs.selected_index = 0
    tabs.selected_index = 1
    tabs.selected_index = 2
    tabs.selected_index = 1
    assert calls == [0, 1, 1, 2]


def test_toggle_builds_its_content_once_and_retries_a_failure():
    calls = []
    content = widgets.VBox()

    def load():
        calls.append(1)
        if len(calls) == 1:
            raise RuntimeError("once")

    button, outlet = m.create_toggle_output(7, [content, load], style="primary")
    assert (button.description, button.icon, button.layout.width, button.style) == ("show 7", "search", "200px", "primary")
    assert outlet.children == ()
    click(button)  # the failure leaves the toggle closed
    assert button.description == "show 7" and outlet.children == (content,)
    click(button)  # open
    click(button)  # close
    assert outlet.children == () and button.description == "show 7"
    click(button)
    assert len(calls) == 2 and outlet.children == (content,) and button.description == "hide 7"
    with pytest.raises(ValueError, match="too many values"):
        m.create_toggle_output("x", (1, 2, 3))


# ---------------------------------------------------------------- glimpse


def _rows(view):
    return [w for w in walk(view) if type(w).__name__ == "GlimpseRow"]


@pytest.mark.parametrize("n, sampled", [(10000, False), (10001, True)])
def test_glimpse_counts_a_seeded_sample_then_exactly(inline, monkeypatch, n, sampled):
    rng = np.random.default_rng(0)
    df = pd.DataFrame({"x": rng.integers(0, 5000, n).astype(float), 3: ["a", None] * (n // 2) + ["b"] * (n % 2)})
    df.loc[: n // 4, "x"] = np.nan
    shown = []
    real = m.GlimpseTable.set_content

    def spy(self, *children):
        shown.append([(r.unique_count, r.missings_count, r.loading) for r in children if type(r).__name__ == "GlimpseRow"])
        real(self, *children)

    monkeypatch.setattr(m.GlimpseTable, "set_content", spy)
    rows = _rows(m.glimpse(df))
    assert [(r.name, r.dtype, r.sample_size) for r in rows] == [("x", "float64", "10,000"), ("3", str(df[3].dtype), "10,000")]
    text_uniques = df[3].map(str).nunique() if df[3].dtype == object else df[3].nunique()
    exact = [(f"{df['x'].nunique():,}", f"{df['x'].isna().sum():,}"), (f"{text_uniques:,}", f"{df[3].isna().sum():,}")]
    assert [(r.unique_count, r.missings_count) for r in rows] == exact
    assert not any(r.loading for r in rows)
    first = shown[-1]
    assert all(loading == sampled for *_, loading in first)
    if sampled:
        sample = df.take(np.random.RandomState(42).choice(n, size=10000))
        assert first[0][:2] == (f"{sample['x'].nunique():,}", f"{sample['x'].isna().sum():,}")
        assert rows[0].missings_percent == f"{df['x'].isna().mean() * 100:.1f}%"


def test_object_uniques_count_values_by_their_text():
    table = m.GlimpseTable.__new__(m.GlimpseTable)
    df = pd.DataFrame({"o": pd.Series(["a", None, "a", np.nan], dtype=object), "f": [1.0, np.nan, 1.0, 1.0]})
    assert m.GlimpseTable.uniques(table, df, "o") == (3, 75.0)
    assert m.GlimpseTable.uniques(table, df, "f") == (1, 25.0)
    assert m.GlimpseTable.missings(table, df, "o") == (2, 50.0)
    # values equal across types keep their own texts; unhashable values are counted by text
    for values, expected in [([1, 1.0, True, "None", None], 4), ([[1], [1], "x"], 2), (["None", None, "nan", np.nan], 2)]:
        frame = pd.DataFrame({"o": pd.Series(values, dtype=object)})
        assert m.GlimpseTable.uniques(table, frame, "o")[0] == frame["o"].map(str).nunique() == expected


def test_clicking_a_row_or_a_column_button_opens_the_summary_of_that_label(inline, monkeypatch):
    opened = []

    class ColumnSummary:
        def __init__(self, **kwargs):
            opened.append(kwargs)

        def render_in(self, outlet):
            opened.append(("shown in", outlet))

    monkeypatch.setitem(sys.modules, "tabulon.viz", types.SimpleNamespace(ColumnSummary=ColumnSummary))
    df = pd.DataFrame({3: [1, 2], "a": [1, 1]})
    row = _rows(m.glimpse(df, df_manager="M", parent_tabs="T"))[0]
    row._handle_message_from_js(row, {"type": "on_click"}, [])
    assert opened == [{"column": 3, "df_manager": "M", "parent_tabs": "T"}, ("shown in", "T")]
    opened.clear()
    buttons = [w for w in walk(m.columns(df, df_manager="M", parent_tabs="T")) if getattr(w, "icon", "") == "external-link"]
    assert [b.description for b in buttons] == ["show '3'", "show 'a'"]
    click(buttons[0])
    assert opened[0]["column"] == 3


def test_glimpse_layout_and_empty_frame(inline):
    out = m.glimpse(pd.DataFrame(np.zeros((1_234, 2))))
    hint, header, spacer, reducer, spacer2, notice = out.children
    assert spacer is spacer2 and header.value == "<h4>1,234 rows and 2 columns</h4>"
    assert hint.code == "tbn.glimpse(df)" and "Click on a row for column details." in notice.value
    assert "empty" in texts(m.glimpse(pd.DataFrame({"a": []})))
    assert "empty" in texts(m.columns(pd.DataFrame({"a": []})))


def test_column_list_refreshes_every_ten_buttons(inline, monkeypatch):
    seen = []
    real = m.ColumnsList.set_content
    monkeypatch.setattr(m.ColumnsList, "set_content",
                        lambda self, *c: (seen.append([round(w.value, 4) if isinstance(w, widgets.FloatProgress) else len(getattr(w, "children", ())) for w in c]), real(self, *c)))
    m.columns(pd.DataFrame(np.zeros((1, 25))))
    assert seen[1:] == [[0.0, 0], [round(9 / 25, 4), 10], [round(19 / 25, 4), 20], [25]]


@pytest.mark.parametrize("target, hint", [(None, "tbn.columns(df)"), ("a'b", "tbn.columns(df, target=\"a'b\")"), (0, "tbn.columns(df, target=0)")])
def test_column_list_hint_and_target_check(inline, target, hint):
    df = pd.DataFrame({"a'b": [1], 0: [2]})
    assert m.columns(df, target=target).children[0].code == hint
    text = texts(m.columns(df, target="zz"))
    assert "Target column zz is not included in the dataframe columns " in text


# ---------------------------------------------------------------- the summaries of a column


@pytest.fixture
def mixed():
    n = 12
    return pd.DataFrame({
        "num": [1.5, -2.0, 0.0, 4.0, np.nan, 6.0, 7.5, 8.0, -9.0, 10.0, np.nan, 12.0],
        "txt": pd.Series([f"v{i % 11}" for i in range(n)], dtype="string"),
        "obj": pd.Series(["a", "<b>b</b>", None, "a"] * 3, dtype=object),
        "Int": pd.array([1, 2, None, 3] * 3, dtype="Int64"),
        "bool": pd.array([True, False, None, True] * 3, dtype="boolean"),
        "cat": pd.Categorical(["x", "y", "z"] * 4),
        "tz": pd.date_range("2024-01-01", periods=n, tz="Europe/Berlin"),
        "const": ["k<i>"] * n,
        "allnan": [np.nan] * n,
        0: [0, 1] * 6,
        "q'uote": list(range(n)),
        NASTY: [NASTY, "x", "y"] * 4,
    })


@pytest.fixture
def styled(monkeypatch):
    """The Styler of every table that a view shows, as it is turned into a widget."""
    seen = []
    real = m.return_styled_df_as_widget
    monkeypatch.setattr(m, "return_styled_df_as_widget", lambda s: (seen.append(s), real(s))[1])
    return seen


def test_every_column_gets_a_summary_and_no_data_reaches_html_unescaped(inline, charts, mixed):
    for column in mixed.columns:
        view = m._column_summary(mixed, column)
        html = texts(view)
        assert "could not be built" not in html, (column, html)
        assert "don't support" not in html
        assert NASTY not in html and "<b>b</b>" not in html and "k<i>" not in html
    assert "&lt;img src=x onerror=alert(1)&gt;" in texts(m._column_summary(mixed, NASTY))


@pytest.mark.parametrize("column", ["num", "obj", "Int", "bool", "allnan", "const", 0, NASTY])
def test_small_summary_counts(inline, styled, mixed, column):
    m.column_small_summary(mixed, column)
    data = styled[0].data
    s = mixed[column]
    assert list(data.columns) == ["Pandas dtype", "Valid", "Uniques", "Missing values"]
    assert data.iloc[0].tolist() == [str(s.dtype), s.count(), s.nunique(), s.isna().sum()]
    html = styled[0].to_html()
    assert ("#d65f5f" in html) == bool(s.isna().any())


@pytest.mark.parametrize(
    "rows, missing, green",
    [(10, 3, 70.0), (200, 16, 92.0), (1000, 25, 97.5), (200_000, 16, 98.0), (1000, 999, 2.0), (5, 0, None)],
)
def test_small_summary_bar_shows_the_valid_share_over_the_missing_one(inline, styled, rows, missing, green):
    # green: the valid share of the rows; red: the missing share, never too thin to see
    values = pd.Series(np.arange(rows, dtype=float))
    values[:missing] = np.nan
    m.column_small_summary(pd.DataFrame({"v": values}), "v")
    css = styled[0].to_html().split("</style>")[0]
    cell = css[css.index("_row0_col3 {"):]
    cell = cell[: cell.index("}")]
    if green is None:
        assert "linear-gradient" not in cell and "#d65f5f" not in cell
    else:
        assert f"#5fba7d {green}%, transparent {green}%" in cell
        assert cell.rstrip().endswith("background-color: #d65f5f;")


def test_small_summary_of_a_frame_without_rows(inline, styled):
    out = m.column_small_summary(pd.DataFrame({"a": pd.Series([], dtype=float)}), "a")
    assert styled[0].data.iloc[0].tolist() == ["float64", 0, 0, 0]
    assert not any(getattr(w, "icon", "") == "search" for w in walk(out))


@pytest.mark.parametrize("column, header", [("txt", "Top 10 values of column"), ("obj", "All value counts of column"), ("Int", "All value counts of column")])
def test_categoric_distribution(inline, styled, mixed, column, header):
    out = m.column_object_distribution(mixed, column)
    data = styled[0].data
    counts = mixed[column].value_counts()
    assert list(data.columns) == [header, "Count", "%", "Cum. count", "Cum. %"]
    assert data["Count"].tolist() == counts.tolist()[:10]
    assert np.allclose(data["%"], (counts * 100.0 / mixed[column].count()).iloc[:10])
    assert data["Cum. count"].tolist() == counts.cumsum().tolist()[:10]
    toggles = [w for w in walk(out) if getattr(w, "icon", "") == "search"]
    assert [t.description for t in toggles] == (["show all value counts"] if header.startswith("Top") else [])


def test_categoric_bar_width_stays_within_the_cell(inline, styled):
    # six equal shares add up to 100.00000000000001
    m.column_object_distribution(pd.DataFrame({"a": list("abcdef")}), "a")
    assert styled[0].data["Cum. %"].iloc[-1] > 100
    styled[0].to_html()


@pytest.mark.parametrize("column", ["bool", 0])
def test_boolean_distribution(inline, styled, mixed, column):
    m.column_boolean_distribution(mixed, column)
    data = styled[0].data
    counts = mixed[column].value_counts()
    assert list(data.columns) == [f"'{column}' value", "Count", "%"]
    assert data["Count"].tolist() == counts.tolist()
    assert np.allclose(data["%"], counts * 100.0 / mixed[column].count())


def test_numeric_statistics(inline, charts, mixed):
    stats = m.numeric_dist_stats_df(mixed, "num").data
    s = mixed["num"]
    assert stats[""].tolist() == ["Min", "Q1", "Median", "Q3", "Max", "Mean", "StdDev"]
    assert np.allclose(stats["Statistics"], [s.min(), s.quantile(0.25), s.median(), s.quantile(0.75), s.max(), s.mean(), s.std()])
    signs = m.numeric_pos_neg_stats_df(mixed, "Int").data
    assert signs["Value counts"].tolist() == [9, 0, 0]
    out = m.column_numeric_distribution(mixed, "num", target="x", df_manager="M")
    assert charts == [("LiveHistogram", (mixed, "num"), {"df_manager": "M"})]
    assert isinstance(out.children[0], widgets.HBox)


def test_numeric_statistics_of_a_column_labelled_with_a_lone_surrogate(inline):
    df = pd.DataFrame({"a": [1.0, 2, 3, 4]})
    df.columns = pd.Index(["a\udcff"], dtype=object)  # pandas 3 keeps such text in object indexes only
    stats = m.numeric_dist_stats_df(df, "a\udcff").data
    assert stats["Statistics"].tolist()[:5] == [1.0, 1.75, 2.5, 3.25, 4.0]


def test_missing_value_rows(inline, monkeypatch):
    grids = []
    monkeypatch.setattr(m, "preview", lambda df, **kw: grids.append(df) or widgets.HTML("grid"))
    df = pd.DataFrame({"b": range(12), "a": [1.0, None, 2, 3] * 3}, index=list("abcdefghijkl"))
    out = m.missing_values(df, "a")
    assert "<b>3</b> missing values - 25.00% of all rows are missing" in texts(out)
    assert list(grids[0].columns) == ["a", "b"] and list(grids[0].index) == ["b", "f", "j"]
    assert texts(m.missing_values(pd.DataFrame({NASTY: [1]}), NASTY)).strip().endswith("&lt;img src=x onerror=alert(1)&gt; has no missing values!")
    assert "has no missing values!" in texts(m.missing_values(pd.DataFrame({"a": []}), "a"))


@pytest.mark.parametrize("n, asked, height", [(3, None, 5), (1000, None, 12), (0, None, 2), (1000, 25, 27)])
def test_grid_options(monkeypatch, n, asked, height):
    calls = []
    monkeypatch.setattr(m, "grid", types.SimpleNamespace(show_grid=lambda df, **kw: calls.append(kw)))
    m.qgrid_widget(pd.DataFrame({"a": range(n)}), show_rows=asked)
    assert calls == [{"show_toolbar": False, "grid_options": {"forceFitColumns": False, "editable": True,
                                                             "enableColumnReorder": True, "minVisibleRows": height,
                                                             "maxVisibleRows": height}}]
    assert list(calls[0]["grid_options"]) == ["forceFitColumns", "editable", "enableColumnReorder", "minVisibleRows", "maxVisibleRows"]


def test_generic_summary_messages(inline, charts, mixed):
    view = m.generic_summary(m.column_numeric_distribution)
    assert "There are only missing values<br><br>" in texts(view(mixed, "allnan"))
    assert "<code>k&lt;i&gt;</code>" in texts(view(mixed, "const"))
    assert "The column is empty - there are no values" in texts(view(mixed.iloc[:0], "num"))
    assert charts == []


def test_unsupported_type_notice_and_support_link(inline, monkeypatch):
    df = pd.DataFrame({"c": [1j, 2j, 3j]})
    monkeypatch.delenv("TABULON_SUPPORT_ADDRESS", raising=False)
    text = texts(m.unsupported_dtype_distribution(df, "c"))
    assert "Column <b>c</b> is of data type <b>complex128</b>" in text and "mailto" not in text
    monkeypatch.setenv("TABULON_SUPPORT_ADDRESS", "help@example.org")
    text = texts(m.unsupported_dtype_distribution(df, "c"))
    assert 'href="mailto:help@example.org?subject=Support%20of%20complex128&amp;body=Please%20add' in text


def _dispatched(monkeypatch, df, column):
    chosen = []
    real = m.generic_summary
    monkeypatch.setattr(m, "generic_summary", lambda fn, **kw: (chosen.append(fn.__name__), real(fn, **kw))[1])
    m._column_summary(df, column)
    return chosen[0]


@pytest.mark.parametrize("values, view", [
    ([True, False, True], "column_boolean_distribution"),
    ([0, 1, None], "column_boolean_distribution"),
    (["a", "b", "a"], "column_boolean_distribution"),
    ([True, True], "column_boolean_distribution"),
    (pd.date_range("2024", periods=3, tz="UTC"), "datetime_column_distribution"),
    ([1.5, 2.5, 3.5], "column_numeric_distribution"),
    (np.array([1, 2, 3], dtype="uint8"), "column_numeric_distribution"),
    (pd.array([1, 2, 3], dtype="Int64"), "column_numeric_distribution"),
    (pd.to_timedelta([1, 2, 3], unit="h"), "column_object_distribution"),
    (pd.Categorical(list("abc")), "column_object_distribution"),
    (pd.Series(list("abc"), dtype="string"), "column_object_distribution"),
    ([np.nan, np.nan, np.nan], "column_numeric_distribution"),
    ([1j, 2j, 3j], "unsupported_dtype_distribution"),
])
def test_dtype_dispatch(inline, charts, monkeypatch, values, view):
    assert _dispatched(monkeypatch, pd.DataFrame({"c": values}), "c") == view


def test_summary_hint_and_missing_column(inline, charts):
    df = pd.DataFrame({"a'b": [1, 2, 3], 0: [1, 2, 3]})
    view = m._column_summary(df, "a'b", "x")
    assert view.children[0].code == "tbn.plot(df, \"a'b\", target='x')"
    assert m._column_summary(df, 0).children[0].code == "tbn.plot(df, 0)"
    missing = texts(m._column_summary(df, "zz"))
    assert "Error when trying to show the Column Summary:" in missing and "The column 'zz' does not exist" in missing
    series = pd.Series([1.0, 2.0, 3.0])
    assert m._column_summary(series).children[0].code == "tbn.plot(df, 0)"
    assert m._column_summary("not a frame").children == ()


def _titles(view):
    tabs = next(w for w in walk(view) if isinstance(w, widgets.Tab))
    return list(tabs.titles)


def test_tabs_of_a_column_summary(inline, charts, monkeypatch):
    df = pd.DataFrame({"f": np.linspace(0, 1, 8), "bin": [0, 1] * 4, "t": ["a", "b", "c", "d"] * 2,
                       "d": pd.date_range("2024", periods=8).where(np.arange(8) != 3)})
    no_dates = df.drop(columns="d")
    assert _titles(m._column_summary(no_dates, "bin")) == ["Overview", "Bivariate plots", "Predictors"]
    calls = []
    for name in ["compare", "bivariate_plot", "predictors", "over_time"]:
        monkeypatch.setattr(m, name, lambda *a, _n=name, **k: calls.append(_n) or widgets.HTML(_n), raising=False)
    assert _titles(m._column_summary(no_dates, "f")) == ["Overview", "Categoric overview", "Bivariate plots", "Predictors"]
    assert _titles(m._column_summary(df, "d", "f")) == ["Overview", "Categoric overview", "Missing values", "vs Target", "Bivariate plots"]
    assert _titles(m._column_summary(df, "t", "t")) == ["Overview", "Over time", "Bivariate plots", "Predictors"]
    assert calls == []


def test_a_tab_is_built_when_first_selected(inline, charts, monkeypatch):
    df = pd.DataFrame({"f": [1.0, 2.0, None, 4.0]})
    built = []
    real = m.missing_values_rows
    monkeypatch.setattr(m, "missing_values_rows", lambda *a, **k: built.append(1) or real(*a, **k))
    view = m._column_summary(df, "f")
    tabs = next(w for w in walk(view) if isinstance(w, widgets.Tab))
    assert tabs.titles[2] == "Missing values" and built == []
    tabs.selected_index = 2
    tabs.selected_index = 0
    tabs.selected_index = 2
    assert built == [1] and "missing values - 25.00%" in texts(tabs.children[2])


def test_over_time(inline, monkeypatch):
    plotted = []
    monkeypatch.setattr(m, "plot", lambda *a, **k: plotted.append((a[1:], k)) or widgets.HTML("plot"))
    df = pd.DataFrame({"x": [1, 2], 5: pd.to_datetime(["2024-01-01", "2024-01-02"])})
    assert texts(m.over_time(df, "x")).strip() == "plot" and plotted == [((5, "x"), {"border": False})]
    df["e"] = df[5]
    out = m.over_time(df, "x", df_manager=None)
    hint, box = out.children
    assert hint.code == "tbn.over_time(df, 'x')" and [b.children[0].description for b in box.children] == ["show 5", "show e"]
    click(box.children[1].children[0])
    assert plotted[1] == (("e", "x"), {"border": False, "df_manager": None})
    assert "Column zz is not included in the dataframe columns" in texts(m.over_time(df, "zz"))



def test_over_time_without_a_datetime_column_says_how_to_make_one(inline):
    # dates held as text are no datetime column
    df = pd.DataFrame({"date": ["2024-01-01", "2024-01-02"], NASTY: [1.0, 2.0]})
    hint, notice = m.over_time(df, NASTY).children
    assert hint.code == f"tbn.over_time(df, {NASTY!r})"
    text = texts(notice)
    assert "no datetime column" in text and "pd.to_datetime" in text
    assert f"to show the column '{html.escape(NASTY)}' over" in text
    # the advice names a screen that exists, not a column menu entry
    from tabulon.transformation_plugins.mass_retype import MassRetype

    assert f'"{MassRetype.name}"' in text and "menu" not in text
    assert NASTY not in text


def test_column_checks_and_counts():
    df = pd.DataFrame({"a": [1, 1, None]})
    assert not m.columns_do_not_exist(df, []) and m.columns_do_not_exist(df, ["a", "zz"])
    assert "'zz' does not exist" in m.columns_missing_error(df, ["a", "zz", "yy"]).value
    with pytest.raises(Exception, match="Could not create the columns_missing_error"):
        m.columns_missing_error(df, ["a"])
    assert (m.category_count(df["a"]), m.category_count(pd.Series([], dtype=float))) == (1, 0)
    assert (m.missing_values_count(df, "a"), m.percent_of_max([57], 100), m.percent_of_max([2, 7, 4], 10)) == (1, 56, 70)


@pytest.mark.parametrize("values, exclude, kind", [
    ([], False, "empty"), ([None, None], False, "only_nans"), ([True, None], False, "constant"),
    ([True, False], False, "cat2"), ([1, 2], False, "numeric"), ([1, 2], True, "cat2"), ([1, 2, 3], True, "cat10"),
    (list(range(30)), True, "id"), ([f"t{i}" for i in range(21)] + [None], False, "cat300"),
    (pd.to_datetime(["2024-01-01", "2024-01-02"]), False, "datetime"),
])
def test_column_kinds(values, exclude, kind):
    assert m.semantic_column_class(pd.Series(values, dtype=object if not len(values) else None), exclude_numeric=exclude) == kind


def test_plot_dispatch_tests_labels_against_none(inline, charts):
    df = pd.DataFrame({0: [1.0, 2.0, 3.0], "b": [1, 2, 3]})
    assert m.plot(df, 0).children[0].code == "tbn.plot(df, 0)"
    assert m.plot(df, y="b").children[0].code == "tbn.plot(df, 'b')"
    assert m.plot(df).children[0].code == "tbn.plot(df)"
    assert m.plot(df, 0, "b").children[0].code == "tbn.plot(df, 0, 'b')"
    assert list(m.change_df_column_order(df, ["b"]).columns) == ["b", 0]


def test_overview_loads_only_the_glimpse(inline, monkeypatch):
    called = []
    monkeypatch.setattr(m, "patterns", lambda df, **k: called.append("patterns") or widgets.HTML("p"), raising=False)
    monkeypatch.setattr(m, "correlations", lambda df, **k: called.append("corr") or widgets.HTML("c"), raising=False)
    view = m.overview(pd.DataFrame({"a": [1, 2]}), with_preview=True, target="y")
    hint, tabs = view.children
    assert hint.code == "tbn.plot(df)" and tabs.titles == ("Glimpse", "Predictor patterns", "Correlation Matrix")
    assert called == []
    tabs.selected_index = 2
    assert called == ["corr"]


def test_columns_that_share_a_label(inline, charts):
    df = pd.DataFrame([[1, "x", 3.0], [3, "y", None]], columns=["a", "b", "a"])
    rows = _rows(m.glimpse(df))
    assert [(r.name, r.dtype, r.missings_count) for r in rows] == [("a", "int64", "0"), ("a", "float64", "1"), ("b", str(df["b"].dtype), "0")]
    text = texts(m._column_summary(df, "a"))
    assert "The DataFrame has 2 columns named 'a'; this summary shows the first of them." in text
    assert "could not be built" not in text


def test_over_time_tab_of_a_summary_with_a_border(inline, charts):
    df = pd.DataFrame({"f": np.linspace(0, 1, 8), "d": pd.date_range("2024", periods=8)})
    view = m._column_summary(df, "f", border=False)
    tabs = next(w for w in walk(view) if isinstance(w, widgets.Tab))
    index = list(tabs.titles).index("Over time")
    tabs.selected_index = index
    assert "multiple values" not in texts(tabs.children[index])


# ---------------------------------------------------------------- hostile columns


def _all_tabs(view):
    """Selects every tab below the view, once; the text of every tab by its title."""
    shown = {}
    for tabs in [w for w in walk(view) if isinstance(w, widgets.Tab)]:
        for i, child in enumerate(tabs.children):
            tabs.selected_index = i
            shown[tabs.titles[i]] = texts(child)
    return shown


def _failures(text):
    return [part for part in ("could not be", "does not exist", "Error") if part in text]


@pytest.mark.parametrize("df, column", [
    (pd.DataFrame({True: [1.0, 2.0, 3.0, 4.0], False: list("abcd")}), True),
    (pd.DataFrame({True: [1.0, 2.0, 3.0, 4.0], False: list("abcd")}), False),
    (pd.DataFrame({("a", "x"): [1.0, 2.5, 3.0], ("b", "y"): list("pqr"),
                   ("d", "t"): pd.date_range("2024", periods=3)}), ("a", "x")),
    (pd.DataFrame({("a", "x"): [1.0, 2.5, 3.0], ("b", "y"): list("pqr"),
                   ("d", "t"): pd.date_range("2024", periods=3)}), ("b", "y")),
    (pd.DataFrame({"count": pd.date_range("2024", periods=5), "v": [1, 2, 3, 4, 5]}), "count"),
    (pd.DataFrame({"a": [[1], [2], {"k": 1}, [1], None], "b": range(5)}), "a"),
])
def test_every_tab_of_a_summary_of_a_hostile_column_is_built(inline, df, column):
    # labels True/False, two header levels, a datetime column named "count", lists and dicts
    before = df.copy()
    shown = _all_tabs(m._column_summary(df, column))
    assert "Overview" in shown and "Bivariate plots" in shown
    assert {title: _failures(text) for title, text in shown.items() if _failures(text)} == {}
    pd.testing.assert_frame_equal(df, before)


def test_lists_and_dicts_are_counted_by_their_text(inline, styled):
    df = pd.DataFrame({"a": [[1], [2], {"k": 1}, [1], None]})
    text = texts(m._column_summary(df, "a"))
    assert "counts them by their text" in text
    assert styled[0].data.iloc[0].tolist() == ["object", 4, 3, 1]  # valid, distinct, missing
    assert m.category_count(df["a"]) == 3 and isinstance(df.loc[0, "a"], list)


def test_infinite_values_are_left_out_of_the_histogram_and_said_so(inline, recwarn):
    df = pd.DataFrame({"a": [1.0, np.inf, -np.inf, 2.0, 3.0, np.nan]})
    view = m._column_summary(df, "a")
    text = texts(view)
    assert "2 infinite values are left out of the histogram." in text and not _failures(text)
    histogram = next(w for w in walk(view) if type(w).__name__ == "LiveHistogram")
    assert list(histogram.histogram_trace.x) == [1.0, 2.0, 3.0]
    stats = m.numeric_dist_stats_df(df, "a")
    assert stats.data["Statistics"].tolist()[0] == -np.inf
    stats.to_html()
    assert [str(w.message) for w in recwarn if issubclass(w.category, RuntimeWarning)] == []


def test_small_summary_counts_the_categories_that_occur(inline, styled):
    df = pd.DataFrame({"c": pd.Categorical(["a", "b", "a", None], categories=["a", "b", "c", "d"])})
    m.column_small_summary(df, "c")
    table = m.GlimpseTable.__new__(m.GlimpseTable)
    assert styled[0].data["Uniques"].tolist() == [2] == [m.GlimpseTable.uniques(table, df, "c")[0]]


@pytest.mark.parametrize(
    "label", [pd.Interval(0, 1), pd.Period("2024-01", freq="M"), __import__("datetime").date(2024, 1, 2), True, np.nan]
)
def test_code_hints_name_labels_that_have_no_literal(inline, charts, label):
    import datetime

    df = pd.DataFrame({label: [1.0, 2.0, 3.0, 1.0], "n": [1, 2, 3, 4]})
    views = [m._column_summary(df, label, "n"), m.plot(df, label, "n"), m.predictors(df, label),
             m.bivariate_plot(df, "n", label)]
    hints = [w.code for view in views for w in walk(view) if hasattr(w, "code")]
    assert len(hints) >= len(views)
    calls = types.SimpleNamespace(**{n: lambda *a, **k: (a, k) for n in ["plot", "predictors", "bivariate_plot"]})
    for hint in hints:
        args, kwargs = eval(hint, {"tbn": calls, "df": df, "pd": pd, "datetime": datetime})
        named = list(args[1:]) + list(kwargs.values())
        assert any(type(a) is type(label) and (a == label or a != a and label != label) for a in named), hint


def test_a_label_no_code_can_name_is_refused_with_a_plain_message(inline, charts):
    class Code:
        def __repr__(self):
            return "<b>code</b>"

    label = Code()
    text = texts(m._column_summary(pd.DataFrame({label: [1.0, 2.0]}), label))
    assert "cannot be written into code" in text and "&lt;b&gt;code&lt;/b&gt;" in text and "Error" not in text


def test_column_pair_view_compares_a_nan_label_with_another_column(inline):
    df = pd.DataFrame({True: [1, 2, 1], None: ["a", "b", "a"], float("nan"): [1.5, 2.0, 4.0]})
    view = m.bivariate_plot(df, float("nan"))
    selects = [w for w in walk(view) if type(w).__name__ == "Singleselect"]
    first, second = (s.value for s in selects)
    assert first != first and second is True
    assert "tbn.plot(df, float('nan'), True)" in [w.code for w in walk(view) if hasattr(w, "code")]


@pytest.mark.parametrize("values", [
    [1e308, -1e308, 1.0, 2.5, 7.0],
    np.array([1, 2, 3, 60000, 65504], dtype="float16"),
    np.array([-(2**63), 2**63 - 1, 0, 5, 9], dtype="int64"),
], ids=["span-beyond-the-largest-float", "float16", "int64-ends"])
def test_summary_of_numbers_near_the_ends_of_their_type(inline, recwarn, values):
    df = pd.DataFrame({"a": values})
    stats = m.numeric_dist_stats_df(df, "a")
    assert stats.data["Statistics"].tolist()[0] == float(min(values))
    stats.to_html()  # the bars are drawn (or left out) here
    assert [str(w.message) for w in recwarn if issubclass(w.category, RuntimeWarning)] == []
    shown = _all_tabs(m._column_summary(df, "a"))
    assert {title: _failures(text) for title, text in shown.items() if _failures(text)} == {}
    assert [str(w.message) for w in recwarn if issubclass(w.category, RuntimeWarning)] == []


def shown_statistics(values):
    """The texts of the summary's statistics table, row by row."""
    import re

    html = m.numeric_dist_stats_df(pd.DataFrame({"a": values}), "a").to_html()
    return [re.sub(r"<[^>]+>", "", cell).strip() for cell in re.findall(r'<td[^>]*class="data row\d+ col1"[^>]*>(.*?)</td>', html)]


@pytest.mark.parametrize("values,expected", [
    # 2**64-1 and 2**53+1 have no float64: the integers themselves, the quartiles and
    # the mean exact (by hand: linear interpolation of the sorted values)
    (np.array([2**64 - 1, 2**53 + 1, 0, 5], dtype=np.uint64),
     ["0", "3.750000", "4503599627370499", "4618441417868443648.500000", "18446744073709551615",
      "4613937818241073153.250000"]),
    (np.array([1, 2, 3, 4]), ["1", "1.750000", "2.500000", "3.250000", "4", "2.500000", "1.290994"]),
    (pd.array([1, None, 3], dtype="Int64"), ["1", "1.500000", "2", "2.500000", "3", "2", "1.414214"]),
])
def test_statistics_of_whole_numbers_print_them_exactly(inline, values, expected):
    shown = shown_statistics(values)
    assert shown[: len(expected)] == expected
    if isinstance(values, np.ndarray) and values.dtype == np.uint64:
        s = pd.Series([int(v) for v in values], dtype=object)
        assert int(shown[4]) == max(s) and int(shown[0]) == min(s)
        assert float(shown[6]) == pytest.approx(float(np.std(values.astype(float), ddof=1)), rel=1e-12)
    else:
        s = pd.Series(values)
        assert [float(t) for t in shown] == pytest.approx(
            [s.min(), s.quantile(0.25), s.median(), s.quantile(0.75), s.max(), s.mean(), s.std()], rel=1e-6)


def test_statistics_of_float16_are_computed_in_float64(inline):
    values = np.array([1, 2, 3, 60000, 65504], dtype="float16")
    stats = m.numeric_dist_stats_df(pd.DataFrame({"a": values}), "a").data["Statistics"].tolist()
    wide = pd.Series(values.astype("float64"))
    assert stats == pytest.approx([wide.min(), wide.quantile(0.25), wide.median(), wide.quantile(0.75), wide.max(),
                                   wide.mean(), wide.std()])
    assert np.isfinite(stats[-1])


def test_statistics_of_a_span_beyond_the_largest_float_are_shown_without_bars(inline):
    stats = m.numeric_dist_stats_df(pd.DataFrame({"a": [1e308, -1e308, 1.0]}), "a")
    assert stats.data["Statistics"].tolist()[::2][:2] == [-1e308, 1.0] and "linear-gradient" not in stats.to_html()
    assert "linear-gradient" in m.numeric_dist_stats_df(pd.DataFrame({"a": [-1.0, 3.0]}), "a").to_html()


def test_arrow_text_and_numbers_get_the_summary_of_their_kind(inline, charts, styled):
    pa = pytest.importorskip("pyarrow", exc_type=ImportError)  # left out of the oldest environment
    df = pd.DataFrame({
        "text": pd.array(["a", "b", "a", "c", None], dtype=pd.ArrowDtype(pa.string())),
        "number": pd.array([1, 5, 2, 3, None], dtype=pd.ArrowDtype(pa.int64())),
    })
    text = texts(m._column_summary(df, "text"))
    assert "don't support" not in text and not _failures(text)
    assert styled[-1].data.iloc[:, 0].tolist() == ["a", "b", "c"]  # its value counts
    assert not _failures(texts(m._column_summary(df, "number")))
    assert [name for name, *_ in charts] == ["LiveHistogram"]


def test_a_pyarrow_decimal_gets_the_summary_of_numbers(inline, charts, styled):
    from decimal import Decimal

    pa = pytest.importorskip("pyarrow", exc_type=ImportError)  # left out of the oldest environment
    values = [Decimal("1.50"), Decimal("2.25"), None, Decimal("1.50"), Decimal("4.00")]
    df = pd.DataFrame({"d": pd.array(values, dtype=pd.ArrowDtype(pa.decimal128(10, 2)))})
    assert not _failures(texts(m._column_summary(df, "d")))
    assert [name for name, *_ in charts] == ["LiveHistogram"]  # a histogram and statistics, no value counts
