import numpy as np
import pandas as pd
import pytest

from tabulon.df_manager import DfManager
from tabulon.helper import DF_OLD
from tabulon.transformations.dummy_encoding_transformation import DummyEncodingTransformation
from tests.transformations.test_row_filter import run_code


def fixture_df():
    return pd.DataFrame(
        {
            "sex": ["f", "m", None, "f"],
            "embarked": pd.Categorical(["S", "C", "S", None]),
            "fare": [7.25, 71.3, np.nan, 8.05],
            "it's": ["a", "b", "a", "b"],
            3: [1, 2, 1, 2],
        }
    )


def make(df, columns, drop_first=False, dummy_na=False):
    screen = DummyEncodingTransformation(df=df)
    screen.column_picker.value = columns
    screen.drop_first_dummy_checkbox.value = drop_first
    screen.create_na_dummy_checkbox.value = dummy_na
    return screen


@pytest.mark.parametrize("columns", [[True], [True, False], [False]])
@pytest.mark.parametrize("drop_first,dummy_na", [(False, False), (True, True)])
def test_columns_labelled_true_and_false_are_encoded_as_columns(columns, drop_first, dummy_na):
    # pandas reads [True] as a row mask, in get_dummies too: the by-hand result is that
    # of the same frame with text labels
    df = pd.DataFrame({True: ["x", None, "y"], False: [1, 2, 1], "n": [0.5, 1.5, 2.5]})
    result = run_code(make(df, columns, drop_first, dummy_na).get_code(), df)["df"]
    texts = df.rename(columns={True: "True", False: "False"})
    expected = pd.get_dummies(texts, columns=[str(c) for c in columns], drop_first=drop_first, dummy_na=dummy_na)
    expected.columns = [{"True": True, "False": False}.get(c, c) for c in expected.columns]
    pd.testing.assert_frame_equal(result, expected, check_column_type=False)


@pytest.mark.parametrize("columns", [["sex", "embarked"], ["it's", 3, "fare"], []])
@pytest.mark.parametrize("drop_first,dummy_na", [(False, False), (True, False), (False, True), (True, True)])
def test_encoding_equals_get_dummies_by_hand(columns, drop_first, dummy_na):
    df = fixture_df()
    screen = make(df, columns, drop_first, dummy_na)
    result = run_code(screen.get_code(), df)["df"]
    pd.testing.assert_frame_equal(result, pd.get_dummies(df, columns=columns, drop_first=drop_first,
                                                         dummy_na=dummy_na))


def test_code_and_description():
    df = fixture_df()
    screen = make(df, ["it's", 3], dummy_na=True)
    assert screen.get_code() == (f"{DF_OLD} = pd.get_dummies({DF_OLD}, columns=[\"it's\", 3], drop_first=False, "
                                 "dummy_na=True)")
    assert screen.get_description() == "<b>OneHotEncode column(s)</b> it&#x27;s, 3"
    assert make(df, []).get_code() == f"{DF_OLD} = pd.get_dummies({DF_OLD}, columns=[], drop_first=False, dummy_na=False)"
    assert screen.column is None and screen.column_picker.options == list(df.columns)


def test_execution_keeps_the_name(monkeypatch):
    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = fixture_df()
    manager = DfManager(df, symbols={"passengers": df}, df_name="passengers")
    screen = DummyEncodingTransformation(df_manager=manager)
    screen.column_picker.value = ["sex"]
    screen.drop_first_dummy_checkbox.value = True
    screen.execute()
    assert manager.get_current_df_name() == "passengers"
    assert list(manager.get_current_df().columns) == ["embarked", "fare", "it's", 3, "sex_m"]
    assert list(df.columns) == ["sex", "embarked", "fare", "it's", 3]


def test_render():
    from tests.transformations.test_date_parts_extractor import render

    screen = DummyEncodingTransformation(df=fixture_df())
    window, shown = render(screen)
    assert {screen.column_picker, screen.drop_first_dummy_checkbox, screen.create_na_dummy_checkbox,
            screen.execute_button} <= set(shown)
    assert screen.new_df_name_input not in shown


def test_an_encoding_over_the_limits_is_asked_once_then_run(monkeypatch, executed):
    from tabulon.transformations import dummy_encoding_transformation as de

    monkeypatch.setattr(de, "ENCODING_CELLS_LIMIT", 20)
    monkeypatch.setattr(de, "ENCODING_GROWTH_LIMIT", 1)
    df = pd.DataFrame({"id": [f"<{i}>" for i in range(12)], "k": ["a", "b"] * 6})
    # few values: at once
    screen = make(df, ["k"])
    assert executed(screen) == []
    pd.testing.assert_frame_equal(screen.df_manager.get_current_df(), pd.get_dummies(df, columns=["k"]))
    # a value per row: 144 new cells, asked first
    screen = make(df, ["id"])
    shown = executed(screen)
    assert len(shown) == 1 and "tabulon-notification-warning" in shown[0] and screen.result is None
    assert ("This encoding would make about 12 columns of 12 rows (144 cells): the column <b>id</b> alone holds "
            "12 different values") in shown[0]
    assert 'click "Execute" again to run it anyway' in shown[0]
    assert executed(screen) == []
    pd.testing.assert_frame_equal(screen.df_manager.get_current_df(), pd.get_dummies(df, columns=["id"]))
    # integers far apart are counted, and unused categories become columns too
    df = pd.DataFrame({"n": [10**12 * i for i in range(12)],
                       "c": pd.Categorical(["c0"] * 12, categories=[f"c{i}" for i in range(12)])})
    assert pd.get_dummies(df, columns=["c"]).shape == (12, 13)
    for column in ["n", "c"]:
        shown = executed(make(df, [column]))
        assert f"the column <b>{column}</b> alone holds 12 different values" in shown[0]
