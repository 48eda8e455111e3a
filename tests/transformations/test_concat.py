import pandas as pd
import pytest

from tabulon.helper import DF_NEW, DF_OLD, TabulonError
from tabulon.transformations.concat import CONCAT_DIRECTIONS, Concat
from tests.transformations.reshape_support import rendered, run_with, shown_html


def frames():
    df = pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}, index=[10, 11])
    sales_2020 = pd.DataFrame({"a": [3], "b": pd.array(["z"], dtype="string")}, index=[10])
    sales_2021 = pd.DataFrame({"b": ["w"], "c": [1.5]})
    multi_rows = pd.DataFrame({"d": [1, 2]}, index=pd.MultiIndex.from_tuples([(1, "a"), (2, "b")]))
    multi_columns = pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples([("e", 1), ("e", 2)]))
    return {"df": df, "sales_2020": sales_2020, "_scratch": df, "n": 3, "sales_2021": sales_2021,
            "multi_rows": multi_rows, "multi_columns": multi_columns, "same_as_df": df, "not valid": df}


def screen_for(names, direction, symbols=None):
    symbols = frames() if symbols is None else symbols
    screen = Concat(df=symbols["df"], symbols=symbols)
    screen.test_set_dfs_to_concat(names)
    screen.test_set_concat_direction(direction)
    return screen


def test_offers_the_other_dataframes_by_identifier_names():
    screen = Concat(df=frames()["df"], symbols=frames())
    assert screen.dfs_to_concat.options == ["sales_2020", "sales_2021", "multi_rows", "multi_columns", "same_as_df"]
    assert screen.concat_direction.value == "vertical"
    assert [value for _, value in CONCAT_DIRECTIONS] == ["vertical", "horizontal"]


@pytest.mark.parametrize("direction,code,by_hand", [
    ("vertical", f"{DF_NEW} = pd.concat([{DF_OLD}, sales_2020, sales_2021], axis=0, ignore_index=True)",
     lambda f: pd.concat([f["df"], f["sales_2020"], f["sales_2021"]], axis=0, ignore_index=True)),
    ("horizontal", f"{DF_NEW} = pd.concat([{DF_OLD}.reset_index(drop=True), sales_2020.reset_index(drop=True), "
                   "sales_2021.reset_index(drop=True)], axis=1)",
     lambda f: pd.concat([f["df"].reset_index(drop=True), f["sales_2020"].reset_index(drop=True),
                          f["sales_2021"].reset_index(drop=True)], axis=1)),
])
def test_both_directions_match_pandas_by_hand(direction, code, by_hand):
    screen = screen_for(["sales_2020", "sales_2021"], direction)
    assert screen.get_code() == code
    assert screen.get_description() == "Concatenate dataframes " + direction + "ly"
    assert screen.is_valid_transformation()
    f = frames()
    pd.testing.assert_frame_equal(run_with(code, f["df"], sales_2020=f["sales_2020"], sales_2021=f["sales_2021"]),
                                  by_hand(f))


def test_validation(monkeypatch):
    monkeypatch.delenv("TABULON_SUPPORT_ADDRESS", raising=False)
    screen = screen_for([], "vertical")
    assert screen.get_code() == f"{DF_NEW} = pd.concat([{DF_OLD}], axis=0, ignore_index=True)"
    with pytest.raises(TabulonError) as info:
        screen.is_valid_transformation()
    assert str(info.value) == "You did not select any dataframes for the concatenation.<br>Please select at least 1 dataframe."
    # Row multi-indexes only matter side by side; column multi-indexes always.
    assert screen_for(["multi_rows"], "vertical").is_valid_transformation()
    with pytest.raises(TabulonError) as info:
        screen_for(["sales_2020", "multi_rows"], "horizontal").is_valid_transformation()
    assert str(info.value) == ("<b>multi_rows</b>'s row index is a multi-index which is why we cannot combine\n"
                               + " " * 20 + "it with the other dataframes.<br>Please reset the row index first.")
    with pytest.raises(TabulonError) as info:
        screen_for(["multi_columns", "multi_rows"], "horizontal").is_valid_transformation()
    assert str(info.value).startswith("<b>multi_columns</b>'s column index is a multi-index")
    assert "mailto" not in str(info.value)
    monkeypatch.setenv("TABULON_SUPPORT_ADDRESS", "help@example.org")
    with pytest.raises(TabulonError) as info:
        screen_for(["multi_columns"], "vertical").is_valid_transformation()
    assert str(info.value).endswith("Please flatten <b>multi_columns</b>'s columns.\n" + " " * 20 +
                                    "Contact our <a href='mailto:help@example.org'>support team</a> for help.")
    with pytest.raises(TabulonError) as info:
        screen_for(["multi_rows"], "horizontal").is_valid_transformation()
    assert str(info.value).endswith("Please reset the row index first. Contact our\n" + " " * 20 +
                                    "<a href='mailto:help@example.org'>support team</a> for help.")
    with pytest.raises(ValueError) as info:
        screen.test_set_concat_direction("diagonal")
    assert str(info.value) == "direction must be one of ['vertical', 'horizontal']"
    with pytest.raises(ValueError, match="Concat only accepts keyword arguments"):
        Concat(frames()["df"])


def test_render():
    texts = shown_html(rendered(screen_for(["sales_2020"], "vertical")))
    assert "Concatenate the dataframe(s)" in texts and "to the current dataframe" in texts
