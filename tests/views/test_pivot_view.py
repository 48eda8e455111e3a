"""The pivot table view: property rows, the generated code, evaluation and errors."""

import re
import warnings

import numpy as np
import pandas as pd
import pytest

from tabulon.views import pivot_view as pv
from tests.helper.conftest import click

QUOTED = "it's \"q\"\\"


@pytest.fixture
def df():
    return pd.DataFrame(
        {
            "city": ["Berlin", "Paris", "Berlin", "Paris", "Rome", None],
            0: ["a", "a", "b", "b", "a", "b"],
            QUOTED: ["x", "y", "x", "y", "x", "y"],
            "sales": [1.0, 2.0, np.nan, 4.0, 5.0, 6.0],
            "units": [1, 2, 3, 4, 5, 6],
            "size": pd.Categorical(["S", "M", "S", "M", "S", "M"], categories=["S", "M", "L"]),
        }
    )


class Executor:
    """Stands in for execute_asynchronously: runs each call now, or keeps it for later."""

    def __init__(self):
        self.hold = False
        self.pending = []

    def __call__(self, function, *args, **kwargs):
        if self.hold:
            self.pending.append(lambda: function(*args, **kwargs))
        else:
            function(*args, **kwargs)


@pytest.fixture
def executor(monkeypatch):
    ex = Executor()
    monkeypatch.setattr(pv, "execute_asynchronously", ex)
    monkeypatch.setattr(pv, "log_error", lambda *a, **k: None)
    monkeypatch.setattr(pv, "log_action", lambda *a, **k: None)
    monkeypatch.setattr(pv, "SHOW_CODE", True)
    return ex


@pytest.fixture
def view(df, executor):
    return pv.PivotView(df=df, symbols={"df": df})


def add(view, cls, value):
    view._add_config(cls)
    row = view.config_items[-1]
    if hasattr(row, "columns_list"):
        row.columns_list.value = value
    elif hasattr(row, "dropdown"):
        row.dropdown.value = value
    else:
        row.textfield.value = value
        view.update_output()
    return row


def run(code, df):
    return eval(code, {"df": df, "pd": pd})


def shown_html(view):
    (result,) = view.pivot_outlet.children
    return result.value


@pytest.mark.parametrize(
    "rows, expected",
    [
        # (property, value), ... -> keywords of pd.pivot_table written by hand
        ([(pv.Rows, ["city"]), (pv.Values, "sales")], dict(index=["city"], values=["sales"])),
        ([(pv.Rows, [0]), (pv.Columns, [QUOTED]), (pv.Values, "units")],
         dict(index=[0], columns=[QUOTED], values=["units"])),
        ([(pv.Columns, ["city"]), (pv.Values, "units"), (pv.AggFunc_AggregationFunction, "sum")],
         dict(columns=["city"], values=["units"], aggfunc="sum")),
        # a Series result is shown as one column "value"
        ([(pv.Rows, [QUOTED]), (pv.AggFunc_AggregationFunction, "size")], dict(index=[QUOTED], aggfunc="size")),
        ([(pv.Rows, ["city"]), (pv.Values, "sales"), (pv.Margins, True), (pv.MarginsName, "Total")],
         dict(index=["city"], values=["sales"], margins=True, margins_name="Total")),
        ([(pv.Rows, [0]), (pv.Columns, ["city"]), (pv.Values, "sales"), (pv.FillValue, "0")],
         dict(index=[0], columns=["city"], values=["sales"], fill_value=0)),
        # the label "True" keeps columns with missing values: dropna=False
        ([(pv.Rows, [0]), (pv.Columns, ["city"]), (pv.Values, "sales"), (pv.Dropna, False)],
         dict(index=[0], columns=["city"], values=["sales"], dropna=False)),
        # Values with "Count (size)": a Series, shown as one column
        ([(pv.Rows, ["city"]), (pv.Values, "units"), (pv.AggFunc_AggregationFunction, "size")],
         dict(index=["city"], values=["units"], aggfunc="size")),
        # a categorical key: the code says which `observed` it means
        ([(pv.Rows, ["size"]), (pv.Values, "units")], dict(index=["size"], values=["units"], observed=True)),
    ],
)
def test_generated_code_equals_pivot_table_by_hand(view, df, rows, expected):
    for cls, value in rows:
        add(view, cls, value)
    code = view.get_code()
    styler = run(code, df)
    by_hand = pd.pivot_table(df, **expected)
    if isinstance(by_hand, pd.Series):
        assert ".to_frame(name='value').style" in code
        by_hand = by_hand.to_frame(name="value")
    pd.testing.assert_frame_equal(styler.data, by_hand)
    # What is shown is what the code gives.
    assert "Loading" not in shown_html(view)
    copy_button = view.code_outlet.children[0].children[0]
    assert copy_button.copy_string == code


def test_code_of_each_family(view):
    assert view.get_code() == "pd.pivot_table(df).style"
    add(view, pv.Rows, ["city", 0])
    add(view, pv.Values, 0)
    add(view, pv.AggFunc_AggregationFunction, "count")
    add(view, pv.Margins, False)
    add(view, pv.Dropna, True)
    add(view, pv.SetPrecision, "2")
    assert view.get_code() == (
        "pd.pivot_table(df, index=['city', 0], values=[0], aggfunc='count', margins=False, dropna=True)"
        ".style.format(precision=2)"
    )
    # An emptied text row writes nothing and is not valid.
    view.config_items[-1].textfield.value = ""
    assert not view.config_items[-1].is_valid()
    assert view.get_code().endswith(".style")


def test_margins_name_is_valid_from_the_start_and_written_as_a_literal(view):
    add(view, pv.Rows, ["city"])
    view._add_config(pv.MarginsName)
    row = view.config_items[-1]
    assert row.is_valid() and row.get_code() == ", margins_name='All'"
    row.textfield.value = "a'); import os #"
    assert row.get_code() == ", margins_name=\"a'); import os #\""


def test_menu_offers_each_property_once_in_catalogue_order(view):
    names = [cls.name for cls in pv.PIVOT_CONFIGS]
    assert names == [
        "Columns", "Rows", "Values", "Aggregation function", "Margins", "Margins - column/row name",
        "Replace missing values", "Keep columns with missing values only", "Set precision",
    ]
    assert pv.Observed not in pv.PIVOT_CONFIGS
    labels = lambda: [label for label, _ in view.config_search.options]  # noqa: E731
    assert labels() == names
    menu = view.config_search
    view.test_set_rows(["city"])
    assert labels() == [n for n in names if n != "Rows"]
    # One menu, given new options: the page keeps it where the user clicks.
    assert view.config_search is menu and menu.value is None
    for cls in pv.PIVOT_CONFIGS:
        if cls is not pv.Rows:
            view._add_config(cls)
    assert view.config_outlet_for_search.children == ()
    values_row = view.config_items[2]
    click(values_row.delete_button)
    assert labels() == ["Values"]
    assert view.config_outlet_for_search.children == (view.label, menu)
    assert values_row not in view.config_items
    # A second removal of the same row changes nothing.
    before = list(view.config_items)
    view.remove_config(values_row)
    assert view.config_items == before


def test_removing_the_last_key_row_brings_the_hint_back(view):
    view.test_set_columns(["city"])
    add(view, pv.Values, "units")
    assert view.code_outlet.children
    click(view.config_items[0].delete_button)
    assert "Please add the property" in view.pivot_outlet.children[0].value
    assert view.code_outlet.children == ()
    assert view.get_metainfos() == {"pivot_view_config_Values": True}


def test_a_cleared_menu_adds_nothing(view):
    view.config_search.value = None
    view._config_search_changed()
    assert view.config_items == []


def test_labels_and_cells_are_escaped_in_the_table(executor):
    df = pd.DataFrame({"<b>k</b>": ["<i>x</i>", "y"], "v": [1, 2]})
    view = pv.PivotView(df=df, symbols={})
    view.test_set_rows(["<b>k</b>"])
    add(view, pv.Values, "v")
    html = shown_html(view)
    assert "<i>x</i>" not in html and "&lt;i&gt;x&lt;/i&gt;" in html
    assert "<b>k</b>" not in html


def test_code_block_fence_is_longer_than_any_backquote_run(view, df):
    label = "a```b"
    df[label] = 1
    view = pv.PivotView(df=df, symbols={"df": df})
    view.test_set_rows([label])
    (markdown,) = view._get_widget_with_code(view.get_code()).outputs
    text = markdown["data"]["text/markdown"]
    assert text.startswith("\n````python\n") and text.endswith("\n````\n")


def test_show_and_hide_code_is_shared_by_every_view(view, df):
    other = pv.PivotView(df=df, symbols={"df": df})
    for v in (view, other):
        v.test_set_rows(["city"])
        add(v, pv.Values, "units")
    buttons = view.code_outlet.children[0]
    click(buttons.children[1])
    assert pv.SHOW_CODE is False
    assert len(view.code_outlet.children) == 1
    assert view.code_outlet.children[0].children[1].description == "Show code"
    other._render_code_outlet()
    assert len(other.code_outlet.children) == 1


def test_only_the_newest_request_is_shown_also_across_a_reset(view, executor):
    view.test_set_rows(["city"])
    add(view, pv.Values, "units")
    executor.hold = True
    add(view, pv.AggFunc_AggregationFunction, "sum")  # request A
    view.config_items[-1].dropdown.value = "max"  # request B
    a, b = executor.pending
    b()
    newest = shown_html(view)
    a()
    assert shown_html(view) == newest
    # A request started before "Reset UI" never shows after it.
    executor.pending.clear()
    view.config_items[-1].dropdown.value = "min"
    (stale,) = executor.pending
    executor.hold = False
    view.reset_view()
    view.test_set_rows(["city"])
    assert view._current_render_id > 2
    shown = view.pivot_outlet.children
    stale()
    assert view.pivot_outlet.children == shown


def test_columns_changed_notice_and_reset(df, executor):
    symbols = {"df": df}
    view = pv.PivotView(df=df, symbols=symbols)
    view.render = lambda: None  # not shown in a window here
    view.test_set_rows(["city"])
    add(view, pv.Values, "sales")
    # The DataFrame loses a column that a row uses.
    view.df_manager.get_current_df = lambda: df.drop(columns=["sales"])
    view.update_output()
    box = view.pivot_outlet.children[0]
    assert pv.ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE in box.children[0].value
    view._update_top_notification_outlet()
    assert "did change" in view.top_notification_outlet.children[0].value
    click(box.children[1])
    assert view.config_items == []
    assert "Please add the property" in view.pivot_outlet.children[0].value
    view._update_top_notification_outlet()
    assert view.top_notification_outlet.children == ()


def raised(code, df):
    try:
        eval(code, {"df": df, "pd": pd})
    except Exception as e:  # noqa: BLE001
        return e
    raise AssertionError("no error")


@pytest.mark.parametrize(
    "make_error, columns_changed, expected",
    [
        # errors pandas really raises
        (lambda df: raised("pd.pivot_table(df, index=['city'])", df), False, "CHOOSE"),
        (lambda df: raised("pd.pivot_table(df, index=['city'], values='city', aggfunc='sum', columns=[0])"
                           ".data.style.format(precision='x')", df) or None, False, None),
        (lambda df: raised("pd.pivot_table(df, index=['nope'])", df), True, "MISSING"),
        (lambda df: raised("pd.pivot_table(df, index=['nope'])", df), False, "TRACE"),
        (lambda df: raised("pd.pivot_table(df, index=['city'], columns=['city'], values='units')", df),
         False, None),
        (lambda df: ValueError("Grouper for 'x' not 1-dimensional"), False, "DIMENSIONS"),
        (lambda df: ValueError("Grouper for 'x'"), False, "TRACE"),
        (lambda df: TypeError("No numeric types to aggregate"), False, "CHOOSE"),
        # the non-numeric explanation only where the Values column holds no numbers
        ((0, lambda df: raised("pd.pivot_table(df, index=['city'], values=[0])", df)), False, "NONNUMERIC"),
        ((0, lambda df: TypeError("No numeric types to aggregate")), False, "NONNUMERIC"),
        (("size", lambda df: raised("pd.pivot_table(df, index=['city'], values=['size'], aggfunc='sum')", df)),
         False, "NONNUMERIC"),
        (("units", lambda df: TypeError("unsupported operand type(s) for +: 'int' and 'str'")), False, "TRACE"),
        # pandas 3's pyarrow text on text read with encoding_errors="surrogateescape"
        (lambda df: UnicodeEncodeError("utf-8", "caf\udce9", 3, 4, "surrogates not allowed"), False, "SURROGATES"),
        (lambda df: UnicodeEncodeError("ascii", "caf\xe9", 3, 4, "ordinal not in range(128)"), False, "TRACE"),
    ],
)
def test_errors_are_explained_or_traced(view, df, make_error, columns_changed, expected):
    if isinstance(make_error, tuple):
        values, make_error = make_error
        add(view, pv.Values, values)
    error = make_error(df)
    if expected is None:
        # Whatever this pandas raises must be explained or traced, never lost.
        expected = "DIMENSIONS" if "not 1-dimensional" in str(error) else "ANY"
    view._df_columns_did_change = lambda: columns_changed
    shown = view._get_error_output(error)
    text = getattr(shown, "value", "") or "".join(
        getattr(c, "value", "") for c in getattr(shown, "children", ())
    )
    trace = "".join(o.get("text", "") for o in getattr(shown, "outputs", ()))
    if expected == "NONNUMERIC":
        assert pv.ERROR_MESSAGE_NONNUMERIC_AGGREGATION in text
    elif expected == "CHOOSE":
        assert pv.ERROR_MESSAGE_CHOOSE_VALUES in text and "non-numeric" not in text
    elif expected == "MISSING":
        assert pv.ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE in text
        assert shown.children[1].description == "Reset UI"
    elif expected == "DIMENSIONS":
        assert pv.ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS in text
    elif expected == "SURROGATES":
        assert "no valid UTF-8" in text and 'encoding="latin-1"' in text
    elif expected == "TRACE":
        assert type(error).__name__ in trace and "Full stack trace:" in trace
        assert "Code that produced the error:" in trace
    else:
        assert text or trace


def test_stack_trace_is_the_caught_exceptions(view, df):
    view.test_set_rows(["city"])
    add(view, pv.FillValue, "undefined_name")
    (shown,) = view.pivot_outlet.children
    trace = "".join(o.get("text", "") for o in shown.outputs)
    assert "NameError: name 'undefined_name' is not defined" in trace
    assert "NoneType: None" not in trace
    assert "Traceback (most recent call last)" in trace
    assert "pd.pivot_table(df, index=['city'], fill_value=undefined_name).style" in trace


def test_evaluation_never_changes_the_users_namespace(view, df):
    symbols = view.symbols
    before = dict(symbols)
    view.test_set_rows(["city"])
    add(view, pv.Values, "units")
    assert symbols == before and "pd" not in symbols


def test_positional_arguments_are_refused(df):
    with pytest.raises(TypeError):
        pv.PivotView(df)


def test_abstract_parts(view):
    item = pv.ConfigItem(view)
    for method in (item.get_code, item.get_type):
        with pytest.raises(NotImplementedError):
            method()
    with pytest.raises(NotImplementedError):
        pv.SingleChoiceKwargsItem._get_options(item)


def test_a_long_table_is_shown_cut_with_a_note(view, df, monkeypatch):
    monkeypatch.setattr(pv, "MAX_SHOWN_ROWS", 2)
    view.test_set_rows(["units"])
    add(view, pv.Values, "sales")
    note, table = view.pivot_outlet.children[0].children
    assert "has 5 rows: the first 2 are shown" in note.value
    assert table.value.count('class="row_heading') == 3  # two rows and the trim row "..."
    assert len(run(view.get_code(), df).data) == 5


@pytest.mark.parametrize(
    "rows, columns, row_limit, note",
    [
        (["city"], ["units"], 10, "has 4 columns: the first 2 are shown here."),
        (["units"], ["city"], 2, "has 4 rows and 3 columns: the first 2 rows and 2 columns are shown here."),
    ],
)
def test_a_table_of_many_columns_is_shown_cut_to_its_first_with_a_note(
    view, df, monkeypatch, rows, columns, row_limit, note
):
    monkeypatch.setattr(pv, "MAX_SHOWN_ROWS", row_limit)
    monkeypatch.setattr(pv, "MAX_SHOWN_COLUMNS", 2)
    view.test_set_rows(rows)
    view.test_set_columns(columns)
    add(view, pv.Values, "sales")
    add(view, pv.SetPrecision, "3")  # the Styler's calls reach the part shown
    shown, table = view.pivot_outlet.children[0].children
    assert note in shown.value and "The code gives the whole table." in shown.value
    assert len(re.findall(r'class="data row0 col\d', table.value)) == 2  # and the trim cell "..."
    whole = run(view.get_code(), df).data
    assert whole.shape == ((3, 4) if row_limit == 10 else (4, 3))
    assert f">{whole.iloc[0, 0]:.3f}<" in table.value and f"{whole.iloc[0, 0]:.6f}" not in table.value


def test_values_of_any_label_can_be_chosen_and_are_written_as_a_list(executor):
    for label, other in [(("g", "v"), ("g", "k")), (None, "k")]:
        df = pd.DataFrame([["a", 1], ["a", 2], ["b", 3]], columns=pd.Index([other, label], dtype=object)) \
            if label is None else pd.DataFrame({other: ["a", "a", "b"], label: [1, 2, 3]})
        view = pv.PivotView(df=df, symbols={"df": df})
        view.test_set_rows([other])
        view._add_config(pv.Values)
        row = view.config_items[-1]
        row.dropdown.index = list(df.columns).index(label)  # as the browser chooses
        assert row.is_valid() and f"values=[{label!r}]" in view.get_code()
        expected = pd.pivot_table(df, index=[other], values=[label])
        pd.testing.assert_frame_equal(run(view.get_code(), df).data, expected)
        assert "Loading" not in shown_html(view)


def test_a_label_that_cannot_be_written_is_explained_without_a_trace(executor):
    df = pd.DataFrame({pd.Period("2024-01", "M"): ["a", "b"], "v": [1, 2]})
    view = pv.PivotView(df=df, symbols={"df": df})
    view.test_set_rows([df.columns[0]])  # the evaluation runs here and must not raise
    message = shown_html(view)
    assert "cannot be written into code" in message and "tabulon-notification-error" in message
    assert view.code_outlet.children == ()  # no code ran, none is offered


def test_only_rows_chosen_asks_for_values_instead_of_a_trace(view):
    view.test_set_rows(["city"])  # the other columns hold text and categories
    assert pv.ERROR_MESSAGE_CHOOSE_VALUES in shown_html(view)


def choose(view, cls, value):
    """Adds the row and chooses `value` as the browser does, by its position."""
    view._add_config(cls)
    select = view.config_items[-1].dropdown
    index = next(i for i, v in enumerate(select._option_values) if v is value or v == value)
    select._handle_message_from_js(select, {"type": "on_change", "index": index}, None)


@pytest.mark.parametrize(
    "columns, rows, values, margins, named, advice",
    [
        # without Values the other columns are aggregated and sorted by their names
        ([True, None, "n"], [None], (), False, "True, &#x27;n&#x27;", "add the property 'Values'"),
        # pandas cannot add margins for a Values column labelled None, nor on two header levels
        ([True, None, "n"], [True], (None,), True, "True, None", "remove the property 'Margins'"),
        (pd.MultiIndex.from_tuples([("g", "k"), ("g", "v"), ("h", "v")]), [("g", "k")], (("g", "v"),), True,
         "(&#x27;g&#x27;, &#x27;k&#x27;), (&#x27;g&#x27;, &#x27;v&#x27;)", "remove the property 'Margins'"),
    ],
)
def test_what_pandas_cannot_do_with_these_labels_is_explained(executor, columns, rows, values, margins, named, advice):
    df = pd.DataFrame([[1, 2, 3], [1, 5, 6], [2, 8, 9]])
    df.columns = columns if isinstance(columns, pd.Index) else pd.Index(columns, dtype=object)
    view = pv.PivotView(df=df, symbols={"df": df})
    view.test_set_rows(rows)
    for value in values:
        choose(view, pv.Values, value)
    if margins:
        choose(view, pv.Margins, True)
    message = shown_html(view)
    assert "tabulon-notification-error" in message and named in message and advice in message


def test_a_key_labelled_none_is_blamed_only_for_what_pandas_fails_on(executor):
    df = pd.DataFrame([[1, 2, 3], [1, 5, 4], [2, 8, 5]], columns=pd.Index([None, "n", np.nan], dtype=object))
    view = pv.PivotView(df=df, symbols={"df": df})
    view.test_set_rows([None])
    choose(view, pv.Values, "n")
    if int(pd.__version__.split(".")[0]) >= 3:  # pandas 3 cannot group this frame by it
        assert "the column None in 'Rows'" in shown_html(view) and "rename the column first" in shown_html(view)
    else:
        pd.testing.assert_frame_equal(run(view.get_code(), df).data, pd.pivot_table(df, index=[None], values=["n"]))
    add(view, pv.FillValue, "undefined_name")  # the user's own code fails: its trace is shown
    (shown,) = view.pivot_outlet.children
    assert "NameError" in "".join(o.get("text", "") for o in shown.outputs)


def test_the_code_area_shows_the_code_that_ran(view):
    view.test_set_rows(["city"])
    add(view, pv.Values, "units")
    ran = view.get_code()
    view._add_config(pv.FillValue)
    view.config_items[-1].textfield.value = "0"  # typed, without Enter
    toggle = lambda: click(view.code_outlet.children[0].children[1])  # noqa: E731
    toggle()
    toggle()
    copy_button, _ = view.code_outlet.children[0].children
    (markdown,) = view.code_outlet.children[1].outputs
    assert copy_button.copy_string == ran == markdown["data"]["text/plain"]
    assert "fill_value" not in ran


def test_a_wide_table_is_shown_cut_with_a_note(view, df):
    view.test_set_rows(["city"])
    add(view, pv.Values, "sales")
    with pd.option_context("styler.render.max_elements", 6):
        view._add_config(pv.Columns)
        view.config_items[-1].columns_list.value = ["units"]  # 3 rows, 4 columns
    note, table = view.pivot_outlet.children[0].children
    assert "has 4 columns: the first 2 are shown" in note.value
    import re

    assert len(re.findall(r'class="data row0 col\d', table.value)) == 2  # and the trim cell "..."


@pytest.mark.parametrize("index", [
    pd.Index(range(6), name="city"),
    pd.MultiIndex.from_arrays([range(6), range(6)], names=["units", "other"]),
])
@pytest.mark.parametrize("values", ["sales", None])  # a frame result, and a Series shown as one column
def test_a_row_index_named_like_a_key_is_no_ambiguity(executor, df, index, values):
    df = df.set_axis(index)
    view = pv.PivotView(df=df, symbols={"df": df})
    view.test_set_rows(["city"])
    add(view, pv.Columns, ["units"])
    if values:
        add(view, pv.Values, values)
    else:
        add(view, pv.AggFunc_AggregationFunction, "size")
    by_hand = pd.pivot_table(df.reset_index(drop=True), index=["city"], columns=["units"],
                             **(dict(values=[values]) if values else dict(aggfunc="size")))
    pd.testing.assert_frame_equal(run(view.get_code(), df).data, by_hand)
    assert "tabulon-notification" not in shown_html(view) and "<table" in shown_html(view)


def test_float16_keys_are_explained(executor):
    df = pd.DataFrame({"k": np.array([1, 2, 1], dtype="float16"), "v": np.array([1, 2, 3], dtype="float16")})
    for key in (pv.Rows, pv.Columns):
        view = pv.PivotView(df=df, symbols={"df": df})
        add(view, key, ["k"])
        add(view, pv.Values, "v")
        message = shown_html(view)
        assert "tabulon-notification-error" in message and "float16): <b>k</b>" in message


@pytest.mark.parametrize("aggfunc", ["mean", "sum"])
def test_sparse_values_are_aggregated_as_dense_ones_without_a_warning(executor, aggfunc):
    # the group "b" holds no value of the sparse column: pandas 2.2 averaged it as 0 / 0
    df = pd.DataFrame({"k": ["a", "a", "b"], "s": pd.arrays.SparseArray([1.0, 2.0, np.nan]),
                       "z": pd.arrays.SparseArray([0, 3, 0], fill_value=0)})
    view = pv.PivotView(df=df, symbols={"df": df})
    view.test_set_rows(["k"])
    add(view, pv.Values, ["s", "z"])
    add(view, pv.AggFunc_AggregationFunction, aggfunc)
    code = view.get_code()
    assert ".astype({'s': 'float64', 'z': 'int64'})" in code
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = run(code, df).data
    dense = pd.DataFrame({"k": df["k"], "s": [1.0, 2.0, np.nan], "z": [0, 3, 0]})
    pd.testing.assert_frame_equal(got, pd.pivot_table(dense, index=["k"], values=["s", "z"], aggfunc=aggfunc))
    assert "<table" in shown_html(view)
