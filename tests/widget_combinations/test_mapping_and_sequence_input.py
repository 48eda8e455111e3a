"""Mapping and sequence inputs: their rows, the add and delete buttons, and `value`."""
import ipywidgets
import pytest

from tabulon.widget_combinations import (
    IndentationDictItem,
    ListItem,
    MappingInput,
    SequenceInput,
    SideBySideDictItem,
    _BaseDictItem,
)
from tabulon.widgets import Singleselect, Text


def click(button):
    button._handle_message_from_js(button, {"type": "on_click"})


def fill(input_, entries):
    """Adds rows with the add button until there is one per entry and types the entries."""
    while len(input_.get_selectors()) < len(entries):
        click(input_.add_selector_button)
    for row, entry in zip(input_.get_selectors(), entries):
        if isinstance(row, ListItem):
            row.item_input.value = entry
        else:
            row.key_item.value, row.value_item.value = entry


def mapping(**kwargs):
    return MappingInput(key_class=Text, value_class=Text, **kwargs)


def sequence(**kwargs):
    return SequenceInput(item_class=Text, **kwargs)


@pytest.mark.parametrize("make", [mapping, sequence])
def test_layout_rows_and_buttons(make):
    header = ipywidgets.HTML("say what")
    input_ = make(header=header, add_button_text="add entry")
    assert input_.children == (header, input_.selector_group, input_.add_selector_button)
    assert "tabulon-overflow-visible" in input_._dom_classes
    assert input_.add_selector_button.description == "add entry"
    (first,) = input_.get_selectors()
    assert "tabulon-overflow-visible" in first._dom_classes
    assert first.children[-1] is first.delete_selector_button
    assert not isinstance(first.delete_selector_button, ipywidgets.Button)  # the first row cannot go
    click(input_.add_selector_button)
    click(input_.add_selector_button)
    rows = input_.get_selectors()
    assert len(rows) == 3 and rows[0] is first
    assert all(row.selector_group is input_ for row in rows)
    assert "selector_group" not in input_.kwargs and "focus_after_init" not in input_.kwargs
    click(rows[1].delete_selector_button)
    assert input_.get_selectors() == [rows[0], rows[2]]


def test_mapping_value_keeps_first_place_and_last_value():
    m = mapping(key_is_valid=lambda key: key != "")
    assert m.value == {}
    fill(m, [("a", "1"), ("b", "2"), ("a", "3"), ("", "4")])
    assert m.value == {"a": "3", "b": "2"} and list(m.value) == ["a", "b"]


def test_mapping_defaults_accept_the_empty_row():
    assert mapping().value == {"": ""}


def test_invalid_row_changes_nothing_and_value_check_runs_only_for_valid_keys():
    checked = []

    def value_is_valid(value):
        checked.append(value)
        return value != "bad"

    m = mapping(key_is_valid=lambda key: key != "skip", value_is_valid=value_is_valid)
    fill(m, [("a", "1"), ("a", "bad"), ("skip", "x")])
    assert m.value == {"a": "1"}
    assert "x" not in checked


def test_sequence_value_keeps_order_and_duplicates():
    s = sequence(item_is_valid=lambda item: item != "")
    assert s.value == []
    fill(s, ["x", "", "y", "x"])
    assert s.value == ["x", "y", "x"]
    assert sequence().value == [""]


def test_focus_goes_to_the_key_of_new_rows_only():
    key_kwargs = {"focus_after_init": False, "placeholder": "key"}
    value_kwargs = {"focus_after_init": True}
    m = MappingInput(key_class=Text, key_kwargs=key_kwargs, value_class=Text, value_kwargs=value_kwargs)
    first = m.get_selectors()[0]
    assert first.key_item._input.focus_after_init is False  # the input's own flag, false by default
    assert first.value_item._input.focus_after_init is True  # value keywords reach it unchanged
    click(m.add_selector_button)
    assert m.get_selectors()[1].key_item._input.focus_after_init is True
    assert key_kwargs == {"focus_after_init": False, "placeholder": "key"}  # not changed in place
    assert MappingInput(key_class=Text, value_class=Text, focus_after_init=True).get_selectors()[0] \
        .key_item._input.focus_after_init is True


def test_sequence_items_get_the_row_focus():
    s = SequenceInput(item_class=Text, item_kwargs={"focus_after_init": True}, focus_after_init=False)
    assert s.get_selectors()[0].item_input._input.focus_after_init is False
    click(s.add_selector_button)
    assert s.get_selectors()[1].item_input._input.focus_after_init is True


def test_indented_layout_with_a_nested_sequence():
    m = MappingInput(
        item_class=IndentationDictItem, key_class=Text, value_class=SequenceInput,
        value_kwargs={"item_class": Singleselect, "item_kwargs": {"options": ["b", "a"], "set_soft_value": True}},
    )
    row = m.get_selectors()[0]
    column, delete = row.children
    assert delete is row.delete_selector_button
    key, value_line = column.children
    spacer, nested = value_line.children
    assert key is row.key_item and nested is row.value_item
    assert spacer.value == "&nbsp;" * 12
    assert nested.focus_after_init is False
    row.key_item.value = "col"
    assert m.value == {"col": ["b"]}


def test_side_by_side_row_order():
    row = mapping().get_selectors()[0]
    assert isinstance(row, SideBySideDictItem)
    assert row.children == (row.key_item, row.value_item, row.delete_selector_button)


def test_item_class_of_the_sequence_names_the_widget():
    s = SequenceInput(item_class=Singleselect, item_kwargs={"options": [1, 2], "value": 2})
    click(s.add_selector_button)
    assert all(type(row) is ListItem and isinstance(row.item_input, Singleselect) for row in s.get_selectors())
    assert s.value == [2, 2]


def test_failures_of_rows_without_widget_classes():
    with pytest.raises(TypeError):
        MappingInput(value_class=Text)
    with pytest.raises(Exception):
        MappingInput(key_class=Text)
    with pytest.raises(TypeError):
        SequenceInput()
    with pytest.raises(NotImplementedError):
        MappingInput(item_class=_BaseDictItem, key_class=Text, value_class=Text)


def test_unknown_keyword_reaches_the_row_box():
    with pytest.raises(Exception, match="layout|trait|Layout"):
        sequence(layout="not a layout")


def test_unhashable_key_fails_on_read_and_keeps_rows():
    m = MappingInput(key_class=Singleselect, key_kwargs={"options": [("list", [1])], "set_soft_value": True},
                     value_class=Text)
    with pytest.raises(TypeError):
        m.value
    assert len(m.get_selectors()) == 1
