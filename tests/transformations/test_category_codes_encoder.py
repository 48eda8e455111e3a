import numpy as np
import pandas as pd
import pytest

from tabulon.df_manager import DfManager
from tabulon.helper import DF_OLD, TabulonError
from tabulon.transformations.category_codes_encoder import CategoryCodesEncoder
from tests.transformations.test_row_filter import run_code


def fixture_df():
    return pd.DataFrame(
        {
            "city": ["Paris", "Rome", "Paris", None, "Berlin"],
            "segment": pd.Categorical(["b", None, "a", "b", "c"], categories=["c", "b", "a"]),
            3: [2.5, np.nan, 2.5, 1.0, 0.5],
            "it's": ["x", "y", "x", "y", "x"],
        }
    )


def make(df, columns, sort_box=True, missing="-1", suffix="_label"):
    screen = CategoryCodesEncoder(df=df)
    screen.columns.value = columns
    screen.sort_label_codes.value = sort_box
    screen.na_sentinel.value = missing
    screen.new_column_suffix.value = suffix
    return screen


def codes_by_hand(series, sort, missing):
    codes = series.factorize(sort=sort)[0]
    return np.where(codes == -1, missing, codes)


@pytest.mark.parametrize("sort_box,missing,suffix", [
    (True, "-1", "_label"), (False, "-1", "_label"), (True, " 99 ", "_code"), (False, "0", ""),
])
def test_codes_equal_factorize_by_hand(sort_box, missing, suffix):
    df = fixture_df()
    columns = ["city", "segment", 3, "it's"]
    screen = make(df, columns, sort_box, missing, suffix)
    assert screen.is_valid_transformation()
    result = run_code(screen.get_code(), df)["df"]
    for column in columns:
        expected = codes_by_hand(df[column], not sort_box, int(missing))
        target = column if suffix == "" else f"{column}{suffix}"  # no suffix: the column itself, 3 stays 3
        assert result[target].tolist() == expected.tolist(), column
    assert len(result.columns) == len(df.columns) + (0 if suffix == "" else len(columns))


def test_two_header_levels_get_the_suffix_on_the_last_level():
    df = pd.DataFrame({("place", "city"): ["Rome", "Oslo", "Rome"]})
    result = run_code(make(df, [("place", "city")]).get_code(), df)["df"]
    assert result.columns.tolist() == [("place", "city"), ("place", "city_label")]
    assert result[("place", "city_label")].tolist() == [0, 1, 0]


def test_worked_example_and_code_lines():
    df = fixture_df()
    checked = run_code(make(df, ["city"]).get_code(), df)["df"]["city_label"].tolist()
    cleared = run_code(make(df, ["city"], sort_box=False).get_code(), df)["df"]["city_label"].tolist()
    assert checked == [0, 1, 0, -1, 2] and cleared == [1, 2, 1, -1, 0]
    assert make(df, [3, "city"]).get_code() == (f"{DF_OLD}['3_label'] = {DF_OLD}[3].factorize(sort=False)[0]\n"
                                                f"{DF_OLD}['city_label'] = {DF_OLD}['city'].factorize(sort=False)[0]")
    assert make(df, ["city"], missing="99", suffix="_code").get_code() == (
        f"{DF_OLD}['city_code'] = {DF_OLD}['city'].factorize(sort=False)[0]\n"
        f"{DF_OLD}['city_code'] = {DF_OLD}['city_code'].replace(-1, 99)")
    assert make(df, []).get_code() == ""
    # An empty suffix replaces the column by its codes.
    assert run_code(make(df, ["city"], suffix="").get_code(), df)["df"]["city"].tolist() == [0, 1, 0, -1, 2]
    assert make(df, ["city"]).get_description() == "CategoryCodesEncoder"


@pytest.mark.parametrize("typed", ["-1.0", "abc", "", "<b>1</b>"])
def test_a_missing_value_code_that_is_no_integer_is_refused(monkeypatch, typed):
    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = fixture_df()
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = CategoryCodesEncoder(df_manager=manager)
    screen.columns.value = ["city"]
    screen.na_sentinel.value = typed
    with pytest.raises(TabulonError) as error:
        screen.execute()
    message = str(error.value)
    assert message.startswith("The code for the missing values needs to be an integer (e.g. 0, 1, -1, etc).<br>")
    assert f"It seems like the current value ({typed.replace('<', '&lt;').replace('>', '&gt;')}) is not an integer" \
        in message and message.endswith("Please adjust the value")
    assert screen.result is None and manager.get_current_df() is df
    screen.na_sentinel.value = " -1"
    screen.execute()
    assert manager.get_current_df()["city_label"].tolist() == [0, 1, 0, -1, 2]
    assert "city_label" not in df.columns


def test_new_screen():
    screen = CategoryCodesEncoder(df=fixture_df())
    assert screen.columns.value == [] and screen.sort_label_codes.value is True
    assert (screen.na_sentinel.value, screen.new_column_suffix.value) == ("-1", "_label")
    assert "tabulon-checkbox" in screen.sort_label_codes._dom_classes


def test_render():
    from tests.transformations.test_date_parts_extractor import render

    screen = CategoryCodesEncoder(df=fixture_df())
    window, shown = render(screen)
    assert window.children[0].children[1].value == "<h4>Encode categories as integer codes</h4>"
    assert {screen.columns, screen.sort_label_codes, screen.na_sentinel, screen.new_column_suffix,
            screen.execute_button} <= set(shown)
    assert screen.new_df_name_input not in shown


def test_a_column_of_lists_and_dicts_is_refused_by_name():
    df = pd.DataFrame({"boxes": [[1, 2], {"k": 1}, None]})
    with pytest.raises(TabulonError, match="<b>boxes</b> holds lists, dicts"):
        make(df, ["boxes"]).get_code()


def test_no_column_is_refused_with_a_message(monkeypatch):
    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = fixture_df()
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = CategoryCodesEncoder(df_manager=manager)
    for name in ["df", "df_codes"]:
        screen.new_df_name_input.value = name
        with pytest.raises(TabulonError, match="You did not select any columns to encode"):
            screen.execute()
        assert screen.result is None and manager.get_current_df() is df
