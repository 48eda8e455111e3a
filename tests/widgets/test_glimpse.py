"""Glimpse row and header: formatted figures, loading state, clicks."""
import math
import threading

import ipywidgets
import pytest
import traitlets

from tabulon.widgets.glimpse import GlimpseHeader, GlimpseRow

from .conftest import Calls

FIGURES = ("unique_count", "unique_percent", "missings_count", "missings_percent")


def figures(row):
    return tuple(getattr(row, f) for f in FIGURES)


def test_row_without_arguments():
    row = GlimpseRow()
    assert (row.name, row.dtype) == ("", "")
    assert figures(row) == ("0", "0.0%", "0", "0.0%")
    assert (row.loading, row.sample_size, row.children) == (False, "0", ())
    assert row._dom_classes == ("tabulon-glimpse-row",)
    traits = [k for k in GlimpseRow.__dict__ if k in GlimpseRow.class_own_traits()]
    assert traits[6:] == [
        "name", "dtype", "unique_count", "unique_percent", "missings_count",
        "missings_percent", "loading", "sample_size"]


def test_row_figures_are_formatted():
    row = GlimpseRow(name="a b", dtype="float64", unique_count=1234567, unique_percent=65.3,
                     missings_count=1000, missings_percent=0, loading=True, sample_size=10000)
    assert figures(row) == ("1,234,567", "65.3%", "1,000", "0.0%")
    assert (row.name, row.dtype, row.loading, row.sample_size) == ("a b", "float64", True, "10,000")
    assert row.get_state()["unique_count"] == "1,234,567"


@pytest.mark.parametrize(
    "count,count_text,share,share_text",
    [(999, "999", 10, "10.0%"), (10000, "10,000", 99.96, "100.0%"), (0, "0", 0.04, "0.0%"),
     (5, "5", 0.653, "0.7%"), (7, "7", math.nan, "nan%")],
)
def test_number_formats(count, count_text, share, share_text):
    row = GlimpseRow()
    row.set_unique_and_missings(unique_count=count, unique_percent=share)
    assert figures(row) == (count_text, share_text, "0", "0.0%")


def test_positional_arguments_and_limits():
    row = GlimpseRow("c", "int64", 1, 2, 3, 4, True, 5)
    assert figures(row) == ("1", "2.0%", "3", "4.0%") and row.sample_size == "5"
    with pytest.raises(TypeError):
        GlimpseRow("c", "int64", 1, 2, 3, 4, True, 5, "ninth")
    with pytest.raises(TypeError):
        GlimpseHeader("x")
    with pytest.raises(traitlets.TraitError):
        GlimpseRow(name=3)


def test_update_keeps_loading_until_the_caller_ends_it():
    row = GlimpseRow(loading=True, sample_size=10000, unique_count=10)
    row.set_unique_and_missings(unique_count=20000, unique_percent=1.5,
                                missings_count=3, missings_percent=0.01)
    assert figures(row) == ("20,000", "1.5%", "3", "0.0%")
    assert row.loading and row.sample_size == "10,000"
    row.loading = False
    assert not row.loading


@pytest.mark.parametrize("bad", [None, "12"])
def test_failing_figure_leaves_later_fields_alone(bad):
    row = GlimpseRow(unique_count=1, unique_percent=2, missings_count=3, missings_percent=4)
    with pytest.raises((TypeError, ValueError)):
        row.set_unique_and_missings(5, 6, bad, 8)
    assert figures(row) == ("5", "6.0%", "3", "4.0%")


def test_keywords_reach_the_box():
    layout = ipywidgets.Layout(width="9px")
    assert GlimpseRow(layout=layout).layout is layout
    assert GlimpseHeader(layout=layout).layout is layout
    header = GlimpseHeader()
    assert header.children == () and "tabulon-glimpse-header" in header._dom_classes


def test_row_clicks():
    a, b = Calls(), Calls()
    row = GlimpseRow(name="x")
    row.on_click(a)
    row.on_click(b)
    row._handle_message_from_js(row, {"type": "on_click"})
    for content in ({}, {"type": "on_close"}):
        row._handle_message_from_js(row, content)
    row.on_click(a, remove=True)
    row._handle_message_from_js(row, {"type": "on_click"})
    assert a == [(row,)] and b == [(row,), (row,)]


def test_updates_from_another_thread(synced):
    row = GlimpseRow(loading=True)
    synced.clear()
    t = threading.Thread(target=lambda: (row.set_unique_and_missings(1, 2, 3, 4),
                                         setattr(row, "loading", False)))
    t.start()
    t.join()
    assert figures(row) == ("1", "2.0%", "3", "4.0%") and not row.loading
    assert [list(state) for _, state in synced] == [[f] for f in FIGURES] + [["loading"]]
