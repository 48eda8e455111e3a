"""Shipped plugins inside the main interface: listed, opened anew on the current frame,
executed, and edited as the latest step."""

import pandas as pd

from tabulon.transformation_plugins.mass_retype import MassRetype
from tabulon.transformation_plugins.text_transformations import ToLowercase
from tabulon.wrangler import create_dataframe_ui


def side_view(wrangler):
    return wrangler.side_window_outlet._last_viewable


def texts(widget):
    """The texts of a widget tree, joined."""
    def walk(w):
        if isinstance(getattr(w, "value", None), str):
            yield w.value
        for child in getattr(w, "children", ()):
            yield from walk(child)

    return " ".join(walk(widget))


def test_gates_see_the_frame_of_each_open_and_edit_keeps_the_screen():
    symbols = {}
    df = pd.DataFrame({"n": [1, 22]})
    w = create_dataframe_ui(df, symbols=symbols, df_name="df").tab_windows[0].tab_viewable
    labels = set(w._transformation_list.labels)
    assert {"Convert to lowercase", "Bulk change data types", "Cumulative sum", "Split text column"} <= labels

    w.open_transformation(ToLowercase)
    assert "contains no columns with data type string" in texts(w.side_window_outlet)

    retype = w.open_transformation(MassRetype)
    retype.test_set_column_names(["n"])
    retype.test_set_target_dtype("string")
    retype.execute()
    assert str(symbols["df"]["n"].dtype) == "string"

    lower = w.open_transformation(ToLowercase)  # a new screen, on the current frame
    assert lower.string_columns == ["n"]
    lower.test_set_to_lowercase_input(["n"], "_x")
    lower.execute()
    assert symbols["df"]["n_x"].tolist() == ["1", "22"]

    edit = w._history.children[-1].children[1]
    edit.click()
    assert side_view(w) is lower and lower.get_df()["n"].tolist() == ["1", "22"]
    assert "Convert" in texts(w.side_window_outlet)  # drawn with its inputs, not the notice
    lower.new_column_name_suffix_input.value = "_y"
    lower.execute()
    assert "n_y" in symbols["df"] and "n_x" not in symbols["df"]
    assert len(w.df_manager.get_transformations()) == 2


def test_screens_opened_without_a_column_preview_no_code_until_one_is_chosen():
    from tabulon.transformation_plugins.rolling_calculations import CumulativeSum
    from tabulon.transformation_plugins.text_transformations import SplitString

    df = pd.DataFrame({"n": [1, 22], "t": ["a b", "c d"]})
    w = create_dataframe_ui(df, symbols={}, df_name="df").tab_windows[0].tab_viewable
    for screen, select, column in [(CumulativeSum, "value_column_input", "n"), (SplitString, "column_input", "t")]:
        t = w.open_transformation(screen)
        getattr(t, select).value = None
        assert t.code_preview_outlet.value == "", screen.__name__  # no df[None], no df['']
        getattr(t, select).value = column  # the preview follows the choice
        assert f"df[&#x27;{column}&#x27;]" in t.code_preview_outlet.value, screen.__name__
