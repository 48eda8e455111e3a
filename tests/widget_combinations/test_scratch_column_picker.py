"""Scratch column picker: its three special selections, modes, records and code."""
import warnings

import numpy as np
import pandas as pd
import pytest

import tabulon.widget_combinations.scratch_column_picker as scp
from tabulon.helper import DF_OLD, TabulonError, replace_code_placeholder
from tabulon.widgets import Multiselect, Singleselect


def run(code, df):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        symbols = {"pd": pd, "np": np, "df": df}
        return eval(replace_code_placeholder(code, old_df_name="df"), symbols, symbols)


def user_picks(select, value):
    if isinstance(select, Multiselect):
        indices = [select._option_values.index(v) for v in value]
        select._handle_message_from_js(select, {"type": "on_change", "indices": indices})
    else:
        select._handle_message_from_js(select, {"type": "on_change", "index": select._option_values.index(value)})


def wide(n):
    return pd.DataFrame([list(range(n))], columns=[f"c{i}" for i in range(n)])


def test_default_construction():
    df = pd.DataFrame({"a": [1], "b": [2]})
    p = scp.ScratchColumnPicker(df)
    assert p._options == ["[All columns]", "a", "b"]
    select, special = p.children
    assert isinstance(select, Singleselect) and isinstance(special, scp.AllColumns)
    assert select.value == "[All columns]" and select.focus_after_init is False
    assert "tabulon-column-picker-special" in select._dom_classes and "tabulon-overflow-visible" in p._dom_classes
    assert list(p.value) == ["a", "b"] and isinstance(p.value, pd.Index)
    assert (p.get_columns_code(), p.get_df_code()) == (DF_OLD + ".columns", DF_OLD)
    assert p.get_selection() == {"type": "[All columns]"}


@pytest.mark.parametrize(
    "flags, options, default",
    [
        (dict(show_all_columns=False, show_first_and_last=True),
         ["[First 100 columns]", "[Last 100 columns]"], "[First 100 columns]"),
        (dict(show_first_and_last=True),
         ["[All columns]", "[First 100 columns]", "[Last 100 columns]"], "[First 100 columns]"),
    ],
)
def test_first_and_last_options(flags, options, default):
    p = scp.ScratchColumnPicker(wide(2), **flags)
    assert p._options == options + ["c0", "c1"] and p._main_selector.value == default


def test_both_flags_false():
    with pytest.raises(ValueError, match="Either show_all_columns or show_first_and_last must be True"):
        scp.ScratchColumnPicker(wide(2), show_all_columns=False)


@pytest.mark.parametrize("n, first, last", [(150, range(100), range(50, 150)), (30, range(30), range(30)),
                                            (1, range(1), range(1))])
def test_first_and_last_100_columns(n, first, last):
    df = wide(n)
    p = scp.ScratchColumnPicker(df, show_first_and_last=True)
    for label, positions in [("[First 100 columns]", first), ("[Last 100 columns]", last)]:
        p.set_selection({"type": label})
        expected = [f"c{i}" for i in positions]
        assert list(p.value) == expected
        assert list(run(p.get_columns_code(), df)) == expected
        assert list(run(p.get_df_code(), df).columns) == expected
    assert p.get_df_code() == DF_OLD + "[" + DF_OLD + ".columns[-100:]]"


def test_user_changes_and_on_change():
    df = pd.DataFrame({"a": [1], "b'": [2], 3: [3]})
    seen = []
    p = scp.ScratchColumnPicker(df, on_change=seen.append)
    user_picks(p._main_selector, "b'")
    assert isinstance(p._main_selector, Multiselect) and p._main_selector.focus_after_init is True
    assert p.value == ["b'"] and seen == [p]
    user_picks(p._main_selector, ["b'", 3])
    assert p.get_columns_code() == "[\"b'\", 3]"
    assert list(run(p.get_df_code(), df).columns) == ["b'", 3]
    assert p.get_selection() == {"type": "column_names", "value": ["b'", 3]}
    user_picks(p._main_selector, ["b'", "[All columns]"])
    assert isinstance(p._special_selector, scp.AllColumns) and list(p.value) == ["a", "b'", 3]
    user_picks(p._main_selector, "a")
    user_picks(p._main_selector, [])
    assert p.value == [] and p.get_columns_code() == "[]" and len(seen) == 5
    with pytest.raises(TabulonError, match="No columns are selected"):
        p.get_df_code()


def test_records_restore():
    df = pd.DataFrame({"y": [1], "z": [2]})
    p = scp.ScratchColumnPicker(df, selection={"type": "column_names", "value": ["x", "y"]})
    assert isinstance(p._main_selector, Multiselect) and p._main_selector.focus_after_init is False
    p = scp.ScratchColumnPicker(df, selection={"type": "column_names", "value": ["x"]})
    assert p.get_selection() == {"type": "[All columns]"}
    p = scp.ScratchColumnPicker(df, selection={"type": "[Last 100 columns]"})
    assert p.get_selection() == {"type": "[All columns]"}
    for flags, record in [({"show_first_and_last": True}, {"type": "[Last 100 columns]"}),
                          ({}, {"type": "column_names", "value": ["z"]})]:
        saved = scp.ScratchColumnPicker(df, selection=record, **flags).get_selection()
        assert saved == record == scp.ScratchColumnPicker(df, selection=saved, **flags).get_selection()
    with pytest.raises(KeyError):
        p.set_selection({"value": []})


def test_value_write_only_assigns():
    df = pd.DataFrame({"a": [1]})
    seen = []
    p = scp.ScratchColumnPicker(df, on_change=seen.append, css_classes=["mine"])
    assert "mine" in p._main_selector._dom_classes
    p.value = "a"  # the select reports the change itself, as after a pick of the user
    assert p.value == ["a"] and seen == [p]


def test_special_selector_base():
    with pytest.raises(NotImplementedError):
        scp.SpecialSelector().get_columns_code()
    with pytest.raises(NotImplementedError):
        scp.SpecialSelector().columns
    assert scp.DropdownItemSpecialSelector().focus_dropdown() is True
