"""The data grid: escaped display, selection by position, the user's order."""

import pandas as pd
import pytest

from tabulon.grid import Grid, show_grid

NASTY = "<img src=x onerror=alert(1)>"


def test_grid_shows_escaped_text_and_maps_selections_back_to_the_data():
    df = pd.DataFrame({NASTY: [NASTY, "b", None], 0: [3.0, 1.0, 2.0], "dup": [1, 2, 3]}, index=["<i>", "y", "z"])
    options = {"editable": True, "minVisibleRows": 5}
    grid = show_grid(df, show_toolbar=False, grid_options=options)
    assert isinstance(grid, Grid) and grid.df is df
    assert options == {"editable": True, "minVisibleRows": 5}  # the caller's options stay as they were
    shown = grid.grid._df_json
    assert NASTY not in shown and "<i>" not in shown and "&lt;img src=x onerror=alert(1)&gt;" in shown
    assert grid.grid.grid_options["editable"] is False
    events = []
    grid.on("selection_changed", lambda event, widget: events.append((event["new"], widget)))
    grid.grid._handle_qgrid_msg_helper({"type": "change_sort", "sort_field": "0", "sort_ascending": True})
    grid.grid._handle_qgrid_msg_helper({"type": "change_selection", "rows": [0]})
    assert events == [([0], grid)]
    changed = grid.get_changed_df()
    assert changed.iloc[0].tolist() == ["b", 1.0, 2] and changed.index[0] == "y"
    assert list(changed.columns) == [NASTY, 0, "dup"]


def test_empty_frame():
    assert len(show_grid(pd.DataFrame({"a": []})).get_changed_df()) == 0


SCRIPT = "<script>alert(2)</script>"


def test_every_value_that_is_not_a_number_or_a_date_reaches_the_grid_escaped():
    df = pd.DataFrame(
        {
            "index": [1, 2],  # as after reset_index(): the grid's own index column is named so too
            "cat": pd.Categorical([SCRIPT, "b"], categories=[SCRIPT, "b", "unused"]),
            "bytes": [SCRIPT.encode(), b"x"],
            "boxes": [[SCRIPT], {"k": SCRIPT}],
            "interval": pd.arrays.IntervalArray.from_breaks([0, 1, 2]),
            "number": [1.5, float("inf")],
            "nullable": pd.array([1, None], dtype="Int64"),
        },
        index=pd.CategoricalIndex([SCRIPT, "q"], name=SCRIPT),
    )
    grid = show_grid(df)
    shown = grid.grid._df_json
    assert "<script>" not in shown and "&lt;script&gt;alert(2)&lt;/script&gt;" in shown.replace("\\/", "/")
    pd.testing.assert_frame_equal(grid.get_changed_df(), df)
    two_levels = pd.DataFrame({("a", SCRIPT): [1, 2]}, index=pd.MultiIndex.from_tuples([(SCRIPT, 1), ("x", 2)]))
    assert "<script>" not in show_grid(two_levels).grid._df_json


def test_a_column_named_index_is_shown_beside_the_unnamed_index():
    df = pd.DataFrame({"a": [5, 6]}).reset_index()
    grid = show_grid(df)
    grid.grid._handle_qgrid_msg_helper({"type": "change_sort", "sort_field": "a", "sort_ascending": False})
    assert grid.get_changed_df()["index"].tolist() == [1, 0]
    assert len(show_grid(pd.DataFrame(index=[1, 2, 3])).get_changed_df()) == 3


def _cells(grid):
    """The cells the page receives, column by column, as the grid's JSON holds them."""
    import json

    rows = json.loads(grid.grid._df_json)["data"]
    return {key: [row[key] for row in rows] for key in rows[0]}


def test_values_the_page_cannot_hold_as_numbers_reach_it_as_pandas_writes_them():
    import decimal

    import numpy as np

    df = pd.DataFrame(
        {
            "complex": [1 + 2j, -0.5j, 3],
            "uint": np.array([2**63, 1, 2**64 - 1], dtype="uint64"),
            "int": np.array([-(2**62) - 1, 2, 2**53 + 1], dtype="int64"),
            "nullable": pd.array([2**63, None, 5], dtype="UInt64"),
            "small": np.array([2**53, -(2**53), 0], dtype="int64"),  # every one exact as a double
            "decimal": [decimal.Decimal("1.10"), decimal.Decimal("-0"), decimal.Decimal("1E+2")],
            "interval": pd.arrays.IntervalArray.from_breaks([0, 1.5, 2, 3], closed="left"),
            "period": pd.period_range("2024-01", periods=3, freq="M"),
        },
        index=pd.Index(np.array([2**63 + 1, 0, 7], dtype="uint64")),
    )
    cells = _cells(show_grid(df))
    for column in ["complex", "uint", "int", "decimal", "interval", "period"]:
        assert cells[column] == [str(v) for v in df[column]], column
    assert cells["nullable"] == ["9223372036854775808", "<NA>", "5"]
    assert cells["small"] == [2**53, -(2**53), 0]  # numbers the page reads exactly stay numbers
    assert cells["index"] == ["9223372036854775809", "0", "7"]


def test_large_integers_shown_as_text_still_sort_as_numbers():
    import numpy as np

    df = pd.DataFrame({"n": np.array([2**63, 10, 9, 2**60], dtype="uint64")})
    grid = show_grid(df)
    grid.grid._handle_qgrid_msg_helper({"type": "change_sort", "sort_field": "n", "sort_ascending": True})
    assert grid.get_changed_df()["n"].tolist() == [9, 10, 2**60, 2**63]
    assert _cells(grid)["n"] == ["9", "10", str(2**60), str(2**63)]


def test_a_complex_nan_is_shown_as_the_main_table_shows_it():
    import numpy as np

    df = pd.DataFrame({"c": [1 + 2j, complex("nan"), np.nan, complex(1, float("nan"))], "n": [1.0, None, 2.0, 3.0]})
    cells = _cells(show_grid(df))
    # pandas' own text of the column, as the main interface's table writes it
    by_pandas = [line.strip() for line in df["c"].to_string(index=False, header=False).splitlines()]
    assert cells["c"][1:] == by_pandas[1:] == ["NaN+0.0j", "NaN+0.0j", "NaN+NaNj"]
    assert cells["n"][1] is None  # a float NaN stays missing


@pytest.mark.parametrize(
    "df",
    [
        pd.DataFrame({"a": [1, 2]}),
        pd.DataFrame({"a": [1, 2]}, index=pd.Index(["x", "y"], name="key")),
        pd.DataFrame({"a": [5, 6]}).reset_index(),  # a column named "index" beside an unnamed index
        pd.DataFrame({"index": [5, 6]}, index=pd.Index(["x", "y"], name="")),  # an index named ""
        pd.DataFrame({"a": [1, 2]}, index=pd.MultiIndex.from_tuples([("p", 1), ("q", 2)], names=["k", None])),
    ],
    ids=["unnamed", "named", "column index", "named blank", "two levels"],
)
def test_the_page_finds_the_heading_of_the_index_column_alone(df):
    # The browser view keeps the index column in view by the mark on its heading.
    grid = show_grid(df)
    assert (grid._view_module, grid._view_name, grid._model_name) == ("tabulon", "TbnGridView", "TbnGridModel")
    marked = [name for name, column in grid.grid._columns.items() if column.get("headerCssClass") == "tabulon-grid-index"]
    index = [name for name, column in grid.grid._columns.items() if column.get("is_index")]
    assert marked == index and len(index) == 1
    # every column of the frame is still shown, with its own values
    cells = _cells(grid)
    for position, label in enumerate(df.columns):
        shown = [name for name in cells if name not in index and name != "qgrid_unfiltered_index"][position]
        assert cells[shown] == df.iloc[:, position].tolist()
