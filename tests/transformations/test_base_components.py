"""Selector-group mixins, the single column select and the value input."""
import warnings

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from tabulon.helper import TabulonError, replace_code_placeholder
from tabulon.transformations.base_components import (
    SelectorGroupMixin,
    SelectorMixin,
    SingleColumnSelector,
    ValueSelector,
)
from tabulon.widgets import Button


def click(button):
    button._handle_message_from_js(button, {"type": "on_click"})


class Row(SelectorMixin, ipywidgets.HBox):
    def __init__(self, number, **kwargs):
        super().__init__(**kwargs)
        self.number = number
        self.children = [ipywidgets.HTML(str(number)), self.delete_selector_button]


class Rows(SelectorGroupMixin, ipywidgets.VBox):
    def __init__(self):
        super().__init__()
        self.made = []
        self.init_selector_group(add_button_text="add row")
        self.children = [self.selector_group, self.add_selector_button]

    def create_selector(self, show_delete_button=None, **kwargs):
        self.made.append((show_delete_button, kwargs))
        return Row(len(self.made), selector_group=self, show_delete_button=show_delete_button)


def test_group_rows_add_and_delete():
    group = Rows()
    assert group.made == [(False, {})]
    (first,) = group.get_selectors()
    assert first.selector_group is group and first.number == 1
    assert not isinstance(first.delete_selector_button, Button)
    assert isinstance(group.add_selector_button, Button) and group.add_selector_button.description == "add row"
    click(group.add_selector_button)
    click(group.add_selector_button)
    assert group.made[1:] == [(True, {}), (True, {})]
    rows = group.get_selectors()
    assert [row.number for row in rows] == [1, 2, 3] and group.get_selectors() == rows
    click(rows[1].delete_selector_button)
    assert [row.number for row in group.get_selectors()] == [1, 3]
    assert list(group.selector_group.children) == group.get_selectors()


def test_overridden_hook_and_missing_create_selector():
    class Focused(Rows):
        def get_new_selector(self):
            return self.create_selector(show_delete_button=True, focus_after_init=True)

    group = Focused()
    click(group.add_selector_button)
    assert group.made[-1] == (True, {"focus_after_init": True})

    class NoHook(SelectorGroupMixin, ipywidgets.VBox):
        pass

    with pytest.raises(NotImplementedError):
        NoHook().init_selector_group("add")


def test_row_mixin_initialises_the_box():
    row = Row(1, selector_group=None, show_delete_button=True, layout=ipywidgets.Layout(width="10px"))
    assert row.layout.width == "10px"
    click(row.delete_selector_button)  # no group: nothing to leave


# ---------------------------------------------------------------- single column select


def test_single_column_selector():
    seen = []
    s = SingleColumnSelector(options=["a", 3, ("t", 1)], set_soft_value=True, width="md", on_change=seen.append)
    assert s.value == "a" and seen == []
    s.value = 3
    assert s.value == 3 and seen == [s]
    s.value = "not offered"
    assert s.value == 3 and seen == [s]
    select = s._select
    select._handle_message_from_js(select, {"type": "on_change", "index": 0})
    assert s.value == "a" and seen == [s, s]
    assert "tabulon-width-md" in select._dom_classes


def test_single_column_selector_with_pairs_and_value():
    s = SingleColumnSelector(options=[("[All columns]", "ALL"), ("x", "x")], value="x", set_soft_value=True)
    assert s.value == "x" and s.label == "x"
    assert SingleColumnSelector(options=["a", "b"], value=None, set_soft_value=True).value == "a"
    assert SingleColumnSelector(options=["a", "b"]).value is None
    assert SingleColumnSelector(options=[], set_soft_value=True).value is None


def test_single_column_selector_chooses_a_column_labelled_none():
    seen = []
    s = SingleColumnSelector(options=["a", None], on_change=seen.append)
    assert s._select.index == -1  # nothing chosen yet, though the value reads None
    s.value = None
    assert s._select.index == 1 and seen == [s]
    s.value = "a"
    s.value = "not offered"
    assert s.value == "a"


# ---------------------------------------------------------------- value input


def value_code_result(selector, df):
    """Assigns the value code to the column 'target' of df, as a transformation template does."""
    code = "df.loc[:, 'target'] = " + selector.get_value_code()
    symbols = {"pd": pd, "np": np, "df": df.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exec(replace_code_placeholder(code, old_df_name="df"), symbols)
    return symbols["df"]["target"]


@pytest.mark.parametrize(
    "series, kind",
    [
        (pd.Series([1, 2]), "number"),
        (pd.Series([1.5]), "number"),
        (pd.Series([True]), "boolean"),
        (pd.Series(pd.to_datetime(["2020-01-01"])), "datetime"),
        (pd.Series(["x"]), "text"),
        (None, "text"),
    ],
)
def test_value_kind_follows_the_column(series, kind):
    assert ValueSelector(None, series=series).kind_select.value == kind


@pytest.mark.parametrize(
    "kind, typed, target, expected, description",
    [
        ("text", "a'); import os #", ["x"], "a'); import os #", "'a&#x27;); import os #'"),
        ("number", " 7 ", [1], 7, "7"),
        ("number", "2.5", [1.0], 2.5, "2.5"),
        ("datetime", "2021-02-03", pd.to_datetime(["2020-01-01"]), pd.Timestamp("2021-02-03"), "2021-02-03"),
        ("datetime", "2021-02-03", pd.to_datetime(["2020-01-01"]).tz_localize("Europe/Berlin"),
         pd.Timestamp("2021-02-03", tz="Europe/Berlin"), "2021-02-03"),
        ("boolean", False, [True], False, "False"),
        ("missing", None, [1.0], None, "missing values"),
    ],
)
def test_value_code_runs(kind, typed, target, expected, description):
    selector = ValueSelector(None, series=pd.Series(target))
    selector.kind_select.value = kind
    if typed is not None:
        selector.value_input.value = typed
    result = value_code_result(selector, pd.DataFrame({"target": target}))
    assert pd.isna(result[0]) if expected is None else result[0] == expected
    assert selector.get_value_description() == description


def test_column_value_and_options():
    df = pd.DataFrame({"target": [0], "it's": [5]})
    selector = ValueSelector(None, series=df["target"], columns=list(df.columns))
    selector.kind_select.value = "column"
    selector.value_input.value = "it's"
    assert value_code_result(selector, df)[0] == 5
    assert selector.get_value_description() == "column 'it&#x27;s'"
    plain = ValueSelector(None, show_column=False, show_missing_value=False, columns=["a"])
    assert [value for _, value in plain.kind_select._options_given] == ["text", "number", "boolean", "datetime"]


@pytest.mark.parametrize("kind, typed", [("number", "abc"), ("number", " "), ("datetime", "not a date")])
def test_unusable_entries_are_package_errors(kind, typed):
    selector = ValueSelector(None)
    selector.kind_select.value = kind
    selector.value_input.value = typed
    with pytest.raises(TabulonError):
        selector.get_value_code()


def test_enter_in_the_value_runs_the_transformation():
    class Target:
        runs = 0

        def execute(self):
            Target.runs += 1

    selector = ValueSelector(Target())
    inner = selector.value_input._input
    inner._handle_message_from_js(inner, {"type": "on_press_enter"})
    assert Target.runs == 1
