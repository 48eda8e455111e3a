import pandas as pd
import pytest

import tabulon.views.plot_builder_options as pbo
from tabulon.df_manager import DfManager


class YSingle(pbo.YAxisConfigFamily, pbo.SingleDataframeColumnKwarg):
    """The y axis as one column, a member of the y-axis family."""

    name = "Y axis"
    kwarg = "y"

    def apply_family_state(self, config):
        columns = config.get_columns()
        if columns:
            self.singleselect.value = columns[0]


class YMultiple(pbo.YAxisConfigFamily, pbo.MultipleDataframeColumnsKwarg):
    """The y axis as several columns, a member of the y-axis family."""

    name = "Y axes"
    kwarg = "y"

    def apply_family_state(self, config):
        self.columns.value = config.get_columns()


class FakeFigureType:
    """A figure type that supports the given classes (None: every class)."""

    def __init__(self, supported=None, required=(), family_class=None, label="Scatter"):
        self.supported = supported
        self.required = tuple(required)
        self.family_class = family_class
        self.label = label
        self.family_questions = 0

    def supports_config(self, config):
        return self.supported is None or type(config) in self.supported

    def requires_config(self, config):
        return type(config) in self.required

    def get_all_supported_configs(self):
        return list(self.supported or [])

    def maybe_get_supported_config_class_from_same_family(self, config):
        self.family_questions += 1
        return self.family_class


class FakeHost:
    """The plot-builder host as the blocks see it; records the calls they make."""

    def __init__(self, df=None, figure_type=None, refused=()):
        df = pd.DataFrame({"a": [1, 2, 3], "b": [4.0, 5.0, 6.0]}) if df is None else df
        self.df_manager = DfManager(df, symbols={"df": df}, df_name="df")
        self.figure_type = figure_type or FakeFigureType()
        self.refused = set(refused)
        self.df_is_outdated = False
        self.calls = []

    def get_figure_type(self):
        return self.figure_type

    def get_figure_type_name(self):
        return self.figure_type.label

    def config_can_be_selected_by_user(self, cls):
        return cls not in self.refused

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        return lambda *args: self.calls.append((name, *args))


@pytest.fixture
def host():
    return FakeHost()


def row_of(block):
    """The widgets of a block's row: name label, content, delete button, labels."""
    (row,) = block.children
    return list(row.children)


def content_of(block):
    """The widgets of a block's content column."""
    for widget in row_of(block):
        if "tabulon-overflow-visible" in widget._dom_classes and hasattr(widget, "children"):
            return list(widget.children)
    raise AssertionError("no content column")


def click(button):
    button._handle_message_from_js(button, {"type": "on_click"})


def enter(text):
    text._input._handle_message_from_js(text._input, {"type": "on_press_enter"})


def choose(select, index):
    """A choice made in the browser, by position."""
    select._handle_message_from_js(select, {"type": "on_change", "index": index})
