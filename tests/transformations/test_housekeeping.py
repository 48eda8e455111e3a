"""Column and value housekeeping: rename, copy, choose, move, fill, replace, drop and tidy.

Every template is run on a messy frame with warnings as errors and compared with
the pandas a user would write by hand.
"""

import warnings

import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
from tabulon.helper import TabulonError, replace_code_placeholder
import tabulon.transformations.column_picker as cp
from tabulon.transformations import (
    choose_columns,
    column_mover,
    column_renamer,
    drop_missing_transformation,
    duplicate_column,
    duplicate_dataframe,
    fill_missing_values,
    substitute_value_transformation,
    tidy_column_names,
)
from tests.helper.conftest import click
from tests.transformations.test_bucket_column import SHARED_LABELS
from tests.transformations.test_row_filter import run_code

INJECTION = "a'); import os #"
QUOTE = "say \"hi\" it's"


@pytest.fixture
def messy():
    return pd.DataFrame(
        {
            " Unit Price ": [1.5, np.nan, 3.0, 4.0],
            "sepalLength (cm)": [1.0, 2.0, np.nan, 4.0],
            0: pd.Series(["a", None, "c", "a"], dtype=object),
            "text": pd.Series(["x", None, "z", "x"], dtype="string"),
            "mixed": pd.Series([1, "x", None, 1], dtype=object),
            INJECTION: [1, 2, 3, 4],
            QUOTE: pd.array([1, None, 3, 2], dtype="Int64"),
            "<b>when</b>": pd.to_datetime(["2024-01-01", None, "2024-01-03", "2024-01-04"]),
        }
    )


@pytest.fixture
def sync(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


def screen(cls, df, **kwargs):
    return cls(df=df, symbols={"df": df}, **kwargs)


def readable(code):
    """The template with its placeholders written as DF_OLD and DF_NEW."""
    return replace_code_placeholder(code, old_df_name="DF_OLD", new_df_name="DF_NEW")


def result(code, df):
    namespace = run_code(code, df)
    return namespace["result"] if "result" in namespace else namespace["df"]


# ---------------------------------------------------------------- rename


@pytest.mark.parametrize("label", [" Unit Price ", 0, INJECTION, QUOTE, "<b>when</b>"])
def test_rename_one_column_with_awkward_labels(messy, label):
    s = screen(column_renamer.ColumnRenamerTransformation, messy, column=label)
    assert s.new_name_input.value == str(label)
    s.new_name_input.value = "renamed 'x'"
    expected = messy.rename(columns={label: "renamed 'x'"})
    pd.testing.assert_frame_equal(result(s.get_code(), messy), expected)
    assert "<b>when</b>" not in s.get_description().replace("<b>Rename column</b>", "")


def test_rename_code_for_a_plain_name():
    df = pd.DataFrame({"age": [1]})
    s = screen(column_renamer.ColumnRenamerTransformation, df, column="age", new_name="years")
    assert replace_code_placeholder(s.get_code(), old_df_name="df", new_df_name="df") == (
        "df = df.rename(columns={'age': 'years'})"
    )
    assert s.get_description() == "<b>Rename column</b> 'age' to 'years'"


def test_quick_access_renames_at_once_and_only_on_a_change(messy, sync, monkeypatch):
    from tabulon.df_manager import DfManager

    manager = DfManager(messy, symbols={"df": messy}, df_name="df")

    class Menu:
        outlet = None

    made = []
    for label in (0, "text"):
        quick = column_renamer.ColumnRenamerQuickAccess(manager, label, Menu())
        assert quick.new_name_input.value == str(label)
        before = manager.get_current_df()
        quick.new_name_input._input._submission_callbacks(quick.new_name_input._input)
        assert manager.get_current_df() is before  # unchanged name: nothing runs
        quick.new_name_input.value = f"new {label}"
        click(quick.children[1])
        assert f"new {label}" in manager.get_current_df().columns
        assert label not in manager.get_current_df().columns
        made.append(manager.get_current_df_name())
    assert made == ["df", "df"]


def test_quick_access_renames_a_column_labelled_none(sync):
    from tabulon.df_manager import DfManager

    df = frame_with_labels([None, "y"])
    manager = DfManager(df, symbols={"df": df}, df_name="df")

    class Menu:
        outlet = None

    quick = column_renamer.ColumnRenamerQuickAccess(manager, None, Menu())
    quick.new_name_input.value = "x"
    click(quick.children[1])
    assert list(manager.get_current_df().columns) == ["x", "y"]


def test_rename_several_columns_keeps_the_first_place_of_a_repeat(messy):
    s = screen(column_renamer.RenameMultipleColumnsTransformation, messy)
    s.test_set_rename(0, "zero")
    click(s.rename_section.add_selector_button)
    s.test_set_rename(INJECTION, "safe")
    click(s.rename_section.add_selector_button)
    s.test_set_rename(0, "nil")
    assert s.rename_section.get_rename_dict() == {0: "nil", INJECTION: "safe"}
    assert s.get_description() == "<b>Rename multiple columns</b>"
    expected = messy.rename(columns={0: "nil", INJECTION: "safe"})
    pd.testing.assert_frame_equal(result(s.get_code(), messy), expected)
    # Choosing another column in a row writes that column's name into its box.
    row = s.rename_section.get_selectors()[-1]
    row.column_dropdown.value = "text"
    assert row.new_name.value == "text"


def frame_with_labels(labels):
    df = pd.DataFrame([[1, 2]])
    df.columns = labels if isinstance(labels, pd.Index) else pd.Index(labels, dtype=object)
    return df


# (the frame's labels, the label renamed to "x", what the name box shows, the labels after)
LABELS_THAT_ARE_NOT_TEXT = [
    (pd.MultiIndex.from_tuples([("a", "b"), ("a", "c")]), ("a", "b"), "b", [("a", "x"), ("a", "c")]),
    (pd.Index([np.nan, 1.5]), np.nan, "nan", ["x", 1.5]),
    ([None, "y"], None, "", ["x", "y"]),
    ([0, "0"], 0, "0", ["x", "0"]),
]


@pytest.mark.parametrize("labels, label, shown, after", LABELS_THAT_ARE_NOT_TEXT)
def test_rename_labels_that_are_not_text(labels, label, shown, after):
    df = frame_with_labels(labels)
    one = screen(column_renamer.ColumnRenamerTransformation, df, column=label)
    several = screen(column_renamer.RenameMultipleColumnsTransformation, df)
    for dropdown, box in ((one.column_dropdown, one.new_name_input), (several.rename_section.get_selectors()[0].column_dropdown,
                                                                      several.rename_section.get_selectors()[0].new_name)):
        dropdown._select.index = 0  # the first column, as a click picks it
        assert box.value == shown
        box.value = "x"
    for s in (one, several):
        assert list(result(s.get_code(), df).columns) == after


# (the frame's labels, the renames, the labels after or None when refused)
RENAMES_ONTO_TAKEN_NAMES = [
    (["a", "b", 0], {"a": "b"}, None),
    (["a", "b", 0], {0: "b"}, None),
    (["a", "b", 0], {"a": "x", "b": "x"}, None),
    (pd.MultiIndex.from_tuples([("g", "a"), ("g", "b")]), {("g", "a"): "b"}, None),
    (["a", "b", 0], {"a": "b", "b": "a"}, ["b", "a", 0]),  # a swap takes no name another column keeps
    (["a", "b", 0], {"a": "0"}, ["0", "b", 0]),  # the text 0 is no number
    (["a", "d", "d"], {"d": "e"}, ["a", "e", "e"]),  # a shared label stays shared
]


@pytest.mark.parametrize("labels, renames, after", RENAMES_ONTO_TAKEN_NAMES)
def test_rename_onto_a_name_another_column_has_is_refused(labels, renames, after):
    df = pd.DataFrame([[1, 2, 3][: len(labels)]], columns=labels)
    s = screen(column_renamer.RenameMultipleColumnsTransformation, df)
    for i, (label, name) in enumerate(renames.items()):
        if i:
            click(s.rename_section.add_selector_button)
        s.test_set_rename(label, name)
    if after is None:
        with pytest.raises(TabulonError, match="is already the name of another column"):
            s.get_code()
        return
    assert list(result(s.get_code(), df).columns) == after


def test_quick_access_refuses_a_taken_name_and_changes_nothing(messy, sync):
    from tabulon.df_manager import DfManager

    manager = DfManager(messy, symbols={"df": messy}, df_name="df")

    class Menu:
        outlet = None

    quick = column_renamer.ColumnRenamerQuickAccess(manager, "text", Menu())
    quick.new_name_input.value = "mixed"
    click(quick.children[1])
    assert manager.get_current_df() is messy


def test_rename_several_keeps_the_labels_of_untouched_rows(messy):
    s = screen(column_renamer.RenameMultipleColumnsTransformation, messy)
    s.test_set_rename(0, "0")  # the box shows the label's text: nothing to rename
    click(s.rename_section.add_selector_button)
    s.test_set_rename(INJECTION, "safe")
    pd.testing.assert_frame_equal(result(s.get_code(), messy), messy.rename(columns={INJECTION: "safe"}))


def test_copy_column_on_two_header_levels():
    df = pd.DataFrame({("a", "b"): [1, 2]})
    s = screen(duplicate_column.DuplicateColumn, df)
    s.column_to_copy.value = ("a", "b")
    s.new_column_name_input.value = "copy"
    assert result(s.get_code(), df).columns.tolist() == [("a", "b"), ("copy", "")]


def test_copy_of_the_dataframe_shares_no_data(messy):
    s = screen(duplicate_dataframe.DuplicateDataframe, messy)
    assert readable(s.get_code()) == "DF_NEW = DF_OLD.copy()" and s.get_description() == "Copy Dataframe"
    copy = result(s.get_code(), messy)
    copy.iloc[0, 0] = 99.0
    assert messy.iloc[0, 0] == 1.5


# ---------------------------------------------------------------- choose and move


@pytest.mark.parametrize(
    "kind, names, expected",
    [
        ("keep", ["text", 0], lambda df: df[["text", 0]]),
        ("drop", [INJECTION, QUOTE], lambda df: df.drop(columns=[INJECTION, QUOTE])),
        ("drop", [], lambda df: df),
    ],
)
def test_choose_columns(messy, kind, names, expected):
    s = screen(choose_columns.ChooseColumns, messy)
    (s.test_choose_columns if kind == "keep" else s.test_drop_columns)(names)
    pd.testing.assert_frame_equal(result(s.get_code(), messy), expected(messy))
    assert s.get_metainfos() == {"choose_columns_count": len(names), "choose_columns_type": kind}
    assert s.reset_preview_columns_selection() is (kind == "keep")
    assert s.get_description() == choose_columns.TRANSFORMATIONS[kind]["description"]


def test_choose_columns_refuses_to_keep_nothing(messy):
    s = screen(choose_columns.ChooseColumns, messy)
    s.test_choose_columns([])
    with pytest.raises(TabulonError, match="No columns are selected"):
        s.get_code()


@pytest.mark.parametrize("labels", SHARED_LABELS[1:])  # labels pandas takes as one: np.int64(3) and 3, 1 and True
def test_keep_drop_and_rename_refuse_labels_pandas_takes_as_one(labels):
    df = pd.DataFrame([[1, 2, 3]], columns=labels)
    keep, drop = screen(choose_columns.ChooseColumns, df), screen(choose_columns.ChooseColumns, df)
    keep.test_choose_columns([labels[0]])
    drop.test_drop_columns([labels[1]])
    one = screen(column_renamer.ColumnRenamerTransformation, df, column=labels[0], new_name="x")
    several = screen(column_renamer.RenameMultipleColumnsTransformation, df)
    several.test_set_rename(labels[1], "x")
    for s in (keep, drop, one, several):
        with pytest.raises(TabulonError, match="several columns with the same name"):
            s.get_code()


@pytest.mark.parametrize("frame", [{True: [1, None], "b": [3, 4]}, {True: [1, None], False: ["x", "y"]}])
def test_columns_labelled_true_or_false_are_picked_as_columns_not_as_a_row_mask(frame):
    df = pd.DataFrame(frame)
    last = df.columns[-1]
    keep = screen(choose_columns.ChooseColumns, df)
    keep.test_choose_columns([True])
    mover = screen(column_mover.ColumnMover, df)
    mover.column_picker.value = [last]
    moved = df.iloc[:, ::-1]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        pd.testing.assert_frame_equal(result(keep.get_code(), df), df.iloc[:, :1], check_column_type=False)
        for code in (mover.get_discrete_code(), mover.get_abstract_code()):
            pd.testing.assert_frame_equal(result(code, df), moved)


MOVER = pd.DataFrame({name: [i] for i, name in enumerate("abcde")})


@pytest.mark.parametrize(
    "position, reference, explicit",
    [
        (column_mover.START_OF_DATAFRAME, None, "DF_NEW = DF_OLD[['d', 'b'] + ['a', 'c', 'e']]"),
        (column_mover.END_OF_DATAFRAME, None, "DF_NEW = DF_OLD[['a', 'c', 'e'] + ['d', 'b']]"),
        (column_mover.AFTER_SELECTED_COLUMN, "a", "DF_NEW = DF_OLD[['a'] + ['d', 'b'] + ['c', 'e']]"),
        (column_mover.BEFORE_SELECTED_COLUMN, "a", "DF_NEW = DF_OLD[[] + ['d', 'b'] + ['a', 'c', 'e']]"),
    ],
)
def test_mover_forms_agree(position, reference, explicit):
    s = screen(column_mover.ColumnMover, MOVER)
    s.column_picker.value = ["d", "b"]
    s.position_selector.type_dropdown.value = position
    if reference is not None:
        s.position_selector.column_dropdown.value = reference
    assert readable(s.get_discrete_code()) == explicit
    by_explicit = result(s.get_discrete_code(), MOVER)
    by_abstract = result(s.get_abstract_code(), MOVER)
    assert list(by_explicit.columns) == list(by_abstract.columns)
    assert sorted(by_explicit.columns) == list("abcde")


def test_mover_abstract_code_and_offer_order():
    s = screen(column_mover.ColumnMover, MOVER, column="d")
    assert s.column_picker.value == ["d"]
    assert s.code_type.value == column_mover.CODE_TYPE_DISCRETE
    s.column_picker.value = ["d", "b"]
    s.position_selector.type_dropdown.value = column_mover.AFTER_SELECTED_COLUMN
    s.position_selector.column_dropdown.value = "a"
    assert readable(s.get_abstract_code()) == (
        "old_columns = [x for x in DF_OLD.columns if x not in ['d', 'b']]\n"
        "insert_index = old_columns.index('a') + 1\n"
        "DF_NEW = DF_OLD[old_columns[:insert_index] + ['d', 'b'] + old_columns[insert_index:]]"
    )
    for count, first in ((29, column_mover.CODE_TYPE_DISCRETE), (30, column_mover.CODE_TYPE_ABSTRACT)):
        wide = pd.DataFrame({f"c{i}": [i] for i in range(count)})
        assert screen(column_mover.ColumnMover, wide).code_type.value == first
    # A reference among the moved columns gets a message, in both forms.
    s.position_selector.column_dropdown.value = "d"
    for form in (s.get_discrete_code, s.get_abstract_code, s.is_valid_transformation):
        with pytest.raises(TabulonError, match="one of the columns that you move"):
            form()


# ---------------------------------------------------------------- fill, replace, drop


def fill_screen(df, option_label, columns=None, custom=None):
    s = screen(fill_missing_values.FillMissingValues, df)
    if columns is not None:
        s.column.value = columns
    s.type_dropdown.value = dict(fill_missing_values.OPTIONS)[option_label]
    if custom is not None:
        s.type_option.value.value_input.value = custom
    return s


NUMERIC = [" Unit Price ", "sepalLength (cm)", QUOTE, INJECTION]


@pytest.mark.parametrize(
    "option, columns, by_hand",
    [
        ("Mean of column", None, lambda df: df.fillna(df.mean(numeric_only=True))),
        ("Median of column", NUMERIC, lambda df: filled(df, {c: df[c].median() for c in NUMERIC})),
        # a text column among the picked ones keeps its missing values
        ("Median of column", [" Unit Price ", "text"], lambda df: filled(df, {" Unit Price ": 3.0})),
        ("Mode (most frequent value) of column", [0, "text", QUOTE],
         lambda df: filled(df, {0: "a", "text": "x", QUOTE: 1})),
        ("Last valid value (forward fill)", None, lambda df: df.infer_objects().ffill()),
        ("Next valid value (backward fill)", ["sepalLength (cm)"], lambda df: filled(df, {"sepalLength (cm)": 4.0})),
        ("Custom value", ["<b>when</b>"], None),
    ],
)
def test_fill_missing_values(messy, option, columns, by_hand):
    s = fill_screen(messy, option, columns)
    if by_hand is None:
        s.type_option.value.value_input.value = "2024-02-02"
        by_hand = lambda df: filled(df, {"<b>when</b>": pd.Timestamp("2024-02-02")})  # noqa: E731
    got = result(s.get_code(), messy)
    expected = by_hand(messy)
    pd.testing.assert_frame_equal(got, expected, check_dtype=False)
    assert s.get_description() == "<b>Replace missing values</b>"


def filled(df, values):
    df = df.copy()
    for label, value in values.items():
        df[label] = df[label].fillna(value)
    return df


def test_fill_code_forms_and_an_assignable_dtype_selection(messy):
    s = fill_screen(messy, "Mean of column")
    # the nullable integer column with missing values takes a mean that is no whole number
    assert readable(s.get_code()) == ("DF_OLD = DF_OLD.infer_objects().astype({'say \"hi\" it\\'s': 'Float64'})"
                                      ".fillna(DF_OLD.select_dtypes('number').mean())")
    s = fill_screen(messy, "Next valid value (backward fill)", [" Unit Price "])
    assert readable(s.get_code()) == "DF_OLD[[' Unit Price ']] = DF_OLD[[' Unit Price ']].bfill()"
    # A selection by data type is assigned through its columns.
    s = fill_screen(messy, "Median of column", [cp.NUMERIC_COLUMNS])
    code = s.get_code()
    assert readable(code).startswith("DF_OLD[DF_OLD.select_dtypes('number').columns] = DF_OLD.select_dtypes(")

    got = result(code, messy)
    pd.testing.assert_frame_equal(got, messy.fillna(messy.median(numeric_only=True)), check_dtype=False)


# (the chosen columns, the kind chosen by the user or None, what is typed, the filled values or the refusal)
CUSTOM_VALUES = [
    (["f"], None, "0", {"f": 0.0}),
    (["f", "i"], None, "3", {"f": 3.0, "i": 3}),
    (["b"], None, None, {"b": True}),
    (["d"], None, "2024-02-02", {"d": pd.Timestamp("2024-02-02")}),
    (["f"], "text", "0", "The value <b>'0'</b> does not fit the column <b>f</b>, whose data type is <b>float64"),
    (["i"], None, "2.5", "The value <b>2.5</b> does not fit the column <b>i</b>, whose data type is <b>Int64"),
    (["n8"], None, "300", "The value <b>300</b> does not fit the column <b>n8</b>"),
    (["f", "b"], None, "2", "The value <b>2</b> does not fit the column <b>b</b>, whose data type is <b>boolean"),
    (["b", "f"], None, None, "The value <b>True</b> does not fit the column <b>f</b>"),
    (["d"], "text", "soon", "does not fit the column <b>d</b>"),
]


@pytest.mark.parametrize("columns, kind, typed, expected", CUSTOM_VALUES)
def test_fill_custom_value_takes_the_type_of_the_chosen_columns(columns, kind, typed, expected):
    df = pd.DataFrame({"f": [1.0, np.nan], "i": pd.array([1, None], dtype="Int64"),
                       "n8": pd.array([1, None], dtype="Int8"), "b": pd.array([True, None], dtype="boolean"),
                       "d": pd.to_datetime(["2024-01-01", None]), "full": [1.0, 2.0]})
    s = fill_screen(df, "Custom value", columns)
    if kind is not None:
        s.type_option.value.kind_select.value = kind
    if typed is not None:
        s.type_option.value.value_input.value = typed
    if isinstance(expected, str):
        with pytest.raises(TabulonError) as error:
            s.is_valid_transformation()
        assert expected in str(error.value)
        return
    assert s.is_valid_transformation()
    got = result(s.get_code(), df)
    assert got.dtypes.equals(df.dtypes)
    for label, value in expected.items():
        assert got[label].iloc[1] == value


@pytest.mark.parametrize("columns", [["d"], ["e", "d"], ["d", "u"], ["n", "e", "d"]])
def test_fill_custom_date_takes_each_column_s_time_zone(columns):
    df = pd.DataFrame({"n": [1.0, None], "d": pd.to_datetime(["2024-01-02", None]).tz_localize("Europe/Berlin"),
                       "e": pd.to_datetime(["2024-01-02", None]),
                       "u": pd.to_datetime(["2024-01-02", None]).tz_localize("UTC")})
    s = fill_screen(df, "Custom value", columns)
    s.type_option.value.kind_select.value = "datetime"
    s.type_option.value.value_input.value = "2024-01-01"
    if "n" in columns:  # a number column takes no date
        with pytest.raises(TabulonError, match="does not fit the column <b>n</b>"):
            s.is_valid_transformation()
        return
    assert s.is_valid_transformation()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = result(s.get_code(), df)
    assert got.dtypes.equals(df.dtypes)
    for label in columns:  # midnight of that day in the column's own zone
        assert got[label].iloc[1] == pd.Timestamp("2024-01-01", tz=df[label].dt.tz)


def test_fill_custom_value_kind_follows_the_columns_until_the_user_chooses_one():
    df = pd.DataFrame({"f": [1.0, np.nan], "t": ["a", None], "d": pd.to_datetime(["2024-01-01", None])})
    s = fill_screen(df, "Custom value", ["t"])
    kind = s.type_option.value.kind_select
    assert kind.value == "text"
    s.column.value = ["d", "t"]
    kind = s.type_option.value.kind_select
    assert kind.value == "datetime"
    kind.value = "text"
    s.column.value = ["f"]
    assert s.type_option.value.kind_select.value == "text"  # the user's choice stays


def test_fill_with_averages_keeps_every_column_type_beside_complex_numbers():
    df = pd.DataFrame({"f": [1.0, np.nan, 3.0], "c": [1 + 1j, np.nan, 3 + 0j], "i": pd.array([1, None, 2], dtype="Int64")})
    mean = result(fill_screen(df, "Mean of column").get_code(), df)
    assert mean.dtypes.tolist() == [np.dtype("float64"), np.dtype("complex128"), pd.Float64Dtype()]
    assert mean.iloc[1].tolist() == [2.0, 2 + 0.5j, 1.5]
    median = result(fill_screen(df, "Median of column").get_code(), df)
    assert median["f"][1] == 2.0 and np.isnan(median["c"][1])  # complex numbers have no median
    with pytest.raises(TabulonError, match="only complex numbers"):
        fill_screen(df, "Median of column", ["c"]).is_valid_transformation()


def test_fill_with_averages_beside_complex64_numbers_keeps_the_real_columns_real():
    df = pd.DataFrame({"f": [1.0, np.nan, 3.0], "c": np.array([1 + 1j, np.nan, 3 + 0j], dtype="complex64")})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        mean = result(fill_screen(df, "Mean of column").get_code(), df)
        median = result(fill_screen(df, "Median of column").get_code(), df)
    expected = df.copy()
    expected["f"] = df["f"].fillna(df["f"].mean())
    expected["c"] = df["c"].fillna(df["c"].mean())
    pd.testing.assert_frame_equal(mean, expected)
    assert mean.dtypes.tolist() == [np.dtype("float64"), np.dtype("complex64")]
    assert median["f"][1] == 2.0 and np.isnan(median["c"][1]) and median["f"].dtype == np.dtype("float64")


@pytest.mark.parametrize("option", ["Custom value", "Mean of column", "Last valid value (forward fill)"])
def test_fill_a_column_labelled_true(option):
    df = pd.DataFrame({True: [1.0, np.nan, 3.0], "n": [1.0, np.nan, 2.0]})
    s = fill_screen(df, option, [True], custom="0" if option == "Custom value" else None)
    assert s.is_valid_transformation()
    got = result(s.get_code(), df)
    assert got[True][1] in (0.0, 2.0, 1.0) and got["n"].isna().sum() == 1 and list(got.columns) == [True, "n"]


def test_fill_with_a_statistic_of_only_missing_values_is_refused(messy):
    messy["empty"] = np.nan
    s = fill_screen(messy, "Mode (most frequent value) of column", ["empty"])
    with pytest.raises(TabulonError, match="only missing values"):
        s.is_valid_transformation()
    custom = fill_screen(messy, "Custom value", ["empty"])
    custom.type_option.value.kind_select.value = "number"
    custom.type_option.value.value_input.value = "0"
    assert custom.is_valid_transformation()


def test_fill_refuses_what_would_turn_numbers_into_text_or_change_nothing(messy):
    fresh = screen(fill_missing_values.FillMissingValues, messy)  # custom value, all columns
    assert fresh.type_option.value.kind_select.value == "number"  # the first column with missing values
    with pytest.raises(TabulonError, match="Please enter a number"):
        fresh.is_valid_transformation()
    fresh.type_option.value.kind_select.value = "text"
    with pytest.raises(TabulonError, match="The custom value is empty"):
        fresh.is_valid_transformation()
    assert fill_screen(messy, "Custom value", [0, "text"], custom="").is_valid_transformation()  # text only
    with pytest.raises(TabulonError, match="none of the chosen columns holds numbers"):
        fill_screen(messy, "Mean of column", [0, "text", "mixed"]).is_valid_transformation()


@pytest.mark.parametrize("option, statistic", [("Mean of column", "mean"), ("Median of column", "median")])
def test_fill_with_an_average_on_all_columns_of_nullable_types(option, statistic):
    from tabulon.datasets.example_datasets import get_sales_df

    df = get_sales_df().convert_dtypes()
    df["flag"] = pd.array(([True, None] * len(df))[: len(df)], dtype="boolean")
    s = fill_screen(df, option)
    assert s.is_valid_transformation()
    got = result(s.get_code(), df)
    for label in df.select_dtypes("number"):
        by_hand = df[label].astype("Float64").fillna(getattr(df[label], statistic)())
        pd.testing.assert_series_equal(got[label], by_hand, check_dtype=False)
    # boolean and text columns have no average: they keep their missing values
    for label in df.columns.difference(df.select_dtypes("number").columns):
        assert got[label].isna().sum() == df[label].isna().sum()


def test_switching_the_fill_method_builds_a_new_option(messy):
    s = screen(fill_missing_values.FillMissingValues, messy)
    first = s.type_option
    assert isinstance(first, fill_missing_values.CustomValue) and s.type_outlet.children == (first,)
    s.type_dropdown.value = fill_missing_values.Mean
    assert s.type_outlet.children[0].children == ()
    s.type_dropdown.value = fill_missing_values.CustomValue
    assert s.type_option is not first
    with pytest.raises(NotImplementedError):
        fill_missing_values.Option().get_code()


@pytest.mark.parametrize(
    "column, find, replacement, by_hand, description_end",
    [
        (None, "x", "y", lambda df: df.replace("x", "y"), " in all columns"),
        (INJECTION, "2", "20", lambda df: df.assign(**{INJECTION: df[INJECTION].replace(2, 20)}),
         " in 'a&#x27;); import os #'"),
        ("<b>when</b>", "2024-01-03", "2025-01-01",
         lambda df: df.assign(**{"<b>when</b>": df["<b>when</b>"].replace(pd.Timestamp("2024-01-03"),
                                                                          pd.Timestamp("2025-01-01"))}),
         " in '&lt;b&gt;when&lt;/b&gt;'"),
    ],
)
def test_substitute_value(messy, column, find, replacement, by_hand, description_end):
    s = screen(substitute_value_transformation.SubstituteValueTransformation, messy)
    if column is not None:
        s.column_dropdown.value = column
    s.find_value.value_input.value = find
    s.replace_value.value_input.value = replacement
    pd.testing.assert_frame_equal(result(s.get_code(), messy), by_hand(messy))
    assert s.get_description().endswith(description_end)


@pytest.mark.parametrize("dtype", ["complex128", "complex64"])
def test_replace_a_complex_number_in_a_complex_column(dtype):
    df = pd.DataFrame({"z": np.array([1 + 2j, 3 + 0j, np.nan], dtype=dtype), "f": [1.0, 2.0, 3.0]})
    s = screen(substitute_value_transformation.SubstituteValueTransformation, df)
    s.column_dropdown.value = "z"
    s.find_value.value_input.value = "(1+2j)"
    s.replace_value.value_input.value = "-1.5-0.5j"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = result(s.get_code(), df)
    pd.testing.assert_frame_equal(got, df.assign(z=df["z"].replace(1 + 2j, -1.5 - 0.5j)))
    assert got["z"].dtype == np.dtype(dtype) and got["z"][0] == -1.5 - 0.5j
    s.column_dropdown.value = "f"  # a real column takes no complex number
    s.find_value.value_input.value = "(1+2j)"
    with pytest.raises(TabulonError, match="is not a number"):
        s.get_code()


@pytest.mark.parametrize("column", ["c", None])  # None: all columns
@pytest.mark.parametrize("find, replacement, values, categories", [
    ("a", "new", ["new", "b", "new", None], ["a", "b", "new"]),  # pandas 3 refuses a replace into a new category
    ("a", "b", ["b", "b", "b", None], ["a", "b"]),  # pandas 2.2 warns on any replace in a category column
    (None, "b", ["a", "b", "a", "b"], ["a", "b"]),  # pandas 2.2 left missing cells alone
])
def test_replace_in_a_category_column(column, find, replacement, values, categories):
    df = pd.DataFrame({"c": pd.Categorical(["a", "b", "a", None]), "t": ["a", "x", None, "x"], "n": [1, 2, 3, 4]})
    s = screen(substitute_value_transformation.SubstituteValueTransformation, df)
    if column is not None:
        s.column_dropdown.value = column
    if find is None:
        s.find_value.kind_select.value = "missing"
    else:
        s.find_value.value_input.value = find
    s.replace_value.value_input.value = replacement
    got = result(s.get_code(), df)
    assert got["c"].tolist()[:3] == values[:3] and got["c"].cat.categories.tolist() == categories
    assert pd.isna(got["c"][3]) if values[3] is None else got["c"][3] == values[3]
    assert got["n"].tolist() == [1, 2, 3, 4]
    text = df["t"] if column else df["t"].replace(np.nan if find is None else find, replacement)
    assert got["t"].tolist() == text.tolist()


def test_replace_hint_names_screens_as_the_main_interface_lists_them(messy):
    import re

    import tabulon.transformation_plugins.text_transformations  # noqa: F401  (registers the text screens)
    from tabulon.helper import Window
    from tabulon.wrangler import available_transformations
    from tests.transformation_plugins.test_in_main_interface import texts

    window = Window()
    screen(substitute_value_transformation.SubstituteValueTransformation, messy).render_in(window)
    assert "Cannot do what you want?" in texts(window)
    named = re.findall(r"please use '([^']+)'", texts(window))
    assert len(named) == 2 and set(named) <= {entry["label"] for entry in available_transformations()}


def test_a_column_named_like_all_columns_counts_as_all_columns():
    name = substitute_value_transformation.REPLACE_IN_ALL_COLUMNS_STRING
    df = pd.DataFrame({name: ["x"], "b": ["x"]})
    s = screen(substitute_value_transformation.SubstituteValueTransformation, df)
    s.column_dropdown.value = name
    assert s._replacing_in_all_columns()
    df2 = pd.DataFrame({"[All columns]": [1.0, None], "b": [None, 2.0]})
    d = screen(drop_missing_transformation.DropMissingTransformation, df2)
    d.column_selectize.value = ["[All columns]"]
    assert readable(d.get_code()) == "DF_NEW = DF_OLD.dropna()"


@pytest.mark.parametrize(
    "chosen, code, description, count, in_all",
    [
        (["[All columns]"], "DF_NEW = DF_OLD.dropna()", "<b>Drop missing values</b> in [All columns]", 1, True),
        ([], "DF_NEW = DF_OLD.dropna()", "<b>Drop missing values</b> in []", 0, True),
        (["[All columns]", "text"], "DF_NEW = DF_OLD.dropna()", "<b>Drop missing values</b> in [All columns]", 2,
         True),
        ([0, "<b>when</b>"], "DF_NEW = DF_OLD.dropna(subset=[0, '<b>when</b>'])",
         "<b>Drop missing values</b> in [0, &#x27;&lt;b&gt;when&lt;/b&gt;&#x27;]", 2, False),
    ],
)
def test_drop_rows_with_missing_values(messy, chosen, code, description, count, in_all):
    s = screen(drop_missing_transformation.DropMissingTransformation, messy)
    s.column_selectize.value = chosen
    assert readable(s.get_code()) == code
    assert s.get_description() == description
    assert s.get_metainfos() == {"drop_na_columns_count": count, "drop_na_in_all_columns": in_all}
    subset = [c for c in chosen if c != "[All columns]"]
    expected = messy.dropna() if in_all else messy.dropna(subset=subset)
    pd.testing.assert_frame_equal(result(s.get_code(), messy), expected)


# ---------------------------------------------------------------- copy column, tidy names


def test_duplicate_column(messy):
    s = screen(duplicate_column.DuplicateColumn, messy)
    s.column_to_copy.value = INJECTION
    with pytest.raises(TabulonError, match="New column name cannot be blank"):
        s.is_valid_transformation()
    s.new_column_name_input.value = "  "
    assert s.is_valid_transformation()
    s.column_to_copy.value = 0
    s.new_column_name_input.value = QUOTE + "2"
    expected = messy.copy()
    expected[QUOTE + "2"] = messy[0]
    pd.testing.assert_frame_equal(result(s.get_code(), messy), expected)
    assert s.get_description() == "Copy a dataframe column"


@pytest.mark.parametrize("labels", SHARED_LABELS)
def test_copy_of_a_label_that_names_several_columns_is_refused(labels):
    df = pd.DataFrame([[1, 2, 3]], columns=labels)
    s = screen(duplicate_column.DuplicateColumn, df)
    s.column_to_copy.value = labels[1]
    s.new_column_name_input.value = "copy"
    with pytest.raises(TabulonError, match="several columns with the same name"):
        s.is_valid_transformation()


@pytest.mark.parametrize(
    "name, cleaned",
    [
        (" First Name ", "first_name"),
        ("sepalLength (cm)", "sepal_length_cm"),
        ("Price-USD", "price_usd"),
        ("IDNumber", "id_number"),
        ("CamelCase", "camel_case"),
        ("col1A", "col1_a"),
        ("Total  Sales - net", "total_sales_net"),
        ("a.b", "ab"),
        ("what?!", "what"),
        ("already_snake", "already_snake"),
        ("back\\slash", "backslash"),
        (3, "3"),
    ],
)
def test_tidy_column_names(name, cleaned):
    df = pd.DataFrame({name: [1], "other": [2]})
    s = screen(tidy_column_names.TidyColumnNames, df)
    assert list(result(s.get_code(), df).columns) == [cleaned, "other"]
    assert s.get_description() == "<b>Clean column names</b>"


def test_tidy_removes_exactly_the_characters_its_text_names():
    import html
    import re

    shown = []
    s = screen(tidy_column_names.TidyColumnNames, pd.DataFrame({"a": [1]}))
    s.set_content, s.set_title = (lambda *widgets: shown.append(widgets)), (lambda title: None)
    s.render()
    text = shown[-1][0].value
    assert "punctuation" not in text
    named = html.unescape(re.findall(r"<code>(.*?)</code>", text)[-1]).split()
    kept = ["'", '"', "=", "#", "/", "\n", "%"]
    names = [f"a{c}b" for c in named + kept]
    df = pd.DataFrame([range(len(names))], columns=names)
    cleaned = list(result(screen(tidy_column_names.TidyColumnNames, df).get_code(), df).columns)
    # the names that clean to "ab" are numbered, as pandas numbers repeated names
    assert cleaned == ["ab"] + [f"ab_{i}" for i in range(1, len(named))] + [f"a{c}b" for c in kept]


@pytest.mark.parametrize(
    "names, cleaned",
    [
        (["a.b", "ab", "A B", "a_b"], ["ab", "ab_1", "a_b", "a_b_1"]),
        (["ab", "a.b", "ab_1"], ["ab", "ab_1", "ab_1_1"]),  # a number already taken is not given twice
        (["", "x\ty", "?!", " "], ["unnamed", "x_y", "unnamed_1", "unnamed_2"]),
        (["a", "a", "b"], ["a", "a_1", "b"]),  # labels that were shared before
        (["A", 0, "a"], ["a", "0", "a_1"]),
    ],
)
def test_tidy_gives_every_column_a_name_of_its_own(names, cleaned):
    df = pd.DataFrame([range(len(names))], columns=names)
    s = screen(tidy_column_names.TidyColumnNames, df)
    got = result(s.get_code(), df)
    assert list(got.columns) == cleaned
    expected = df.copy()
    expected.columns = cleaned
    pd.testing.assert_frame_equal(got, expected, check_column_type=False)


def test_tidy_code_without_clashes_keeps_to_the_chain():
    df = pd.DataFrame({"A B": [1], "c": [2]})
    code = screen(tidy_column_names.TidyColumnNames, df).get_code()
    assert "unnamed" not in code and "unique_column_names" not in code


def test_tidy_cleans_every_header_level():
    df = pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples([("Unit Price", "Max (USD)"), ("Unit Price", 3)]))
    s = screen(tidy_column_names.TidyColumnNames, df)
    got = result(s.get_code(), df)
    assert got.columns.tolist() == [("unit_price", "max_usd"), ("unit_price", "3")]


def test_tidy_refuses_positional_arguments_with_a_type_error(messy):
    with pytest.raises(TypeError):
        tidy_column_names.TidyColumnNames(messy)
    with pytest.raises(ValueError, match="only accepts keyword arguments"):
        duplicate_column.DuplicateColumn(messy)


def test_tidy_feature_note_links_to_the_configured_address(messy, monkeypatch):
    s = screen(tidy_column_names.TidyColumnNames, messy)
    shown = []
    s.set_content = lambda *widgets: shown.append(widgets)
    s.set_title = lambda title: None
    monkeypatch.delenv("TABULON_CONTACT_ADDRESS", raising=False)
    s.render()
    assert len(shown[-1]) == 2
    monkeypatch.setenv("TABULON_CONTACT_ADDRESS", "help@example.org")
    s.render()
    assert 'href="mailto:help@example.org"' in shown[-1][2].value


@pytest.mark.parametrize("option", ["Last valid value (forward fill)", "Custom value"])
def test_fill_object_column_of_numbers_is_silent_and_alike_on_every_pandas(option):
    df = pd.DataFrame({"n": pd.Series([1.0, None, 2.0], dtype=object)})
    s = fill_screen(df, option, ["n"], custom="0" if option == "Custom value" else None)
    if option == "Custom value":
        s.type_option.value.kind_select.value = "number"
        s.type_option.value.value_input.value = "0"
    got = result(s.get_code(), df)  # warnings are errors here
    assert got["n"].tolist() == ([1.0, 1.0, 2.0] if option.startswith("Last") else [1.0, 0.0, 2.0])
    assert got["n"].dtype == "float64"
