import pandas as pd
import pytest

from tabulon.helper import DF_NEW, DF_OLD, TabulonError
from tabulon.transformations.lengthen_transformation import LengthenTransformation
from tabulon.transformations.widen_transformation import WidenTransformation
from tests.transformations.reshape_support import rendered, run_with, shown_html


def long_frame():
    return pd.DataFrame({
        "date": pd.to_datetime(["2024-01-01", "2024-01-01", "2024-01-02", "2024-01-02"]),
        "city": ["Oslo", "Rome", "Oslo", "Rome"],
        "metric": ["rain", "rain", "sun", "sun"],
        "amount": [1.0, 2.0, 3.0, 4.0],
    })


# (columns kept, variable, value, code after DF_NEW = DF_OLD, pandas by hand)
WIDEN_CASES = [
    (["city", "metric", "amount"], "metric", "amount",
     ".pivot(index='city', columns='metric', values='amount').reset_index()",
     lambda d: d.pivot(index="city", columns="metric", values="amount").reset_index()),
    (["date", "city", "metric", "amount"], "metric", "amount",
     ".set_index(['date', 'city', 'metric'])['amount'].unstack(-1).reset_index()",
     lambda d: d.set_index(["date", "city", "metric"])["amount"].unstack(-1).reset_index()),
    # Widening on dates gives Timestamp column labels.
    (["city", "date", "amount"], "date", "amount",
     ".pivot(index='city', columns='date', values='amount').reset_index()",
     lambda d: d.pivot(index="city", columns="date", values="amount").reset_index()),
]


@pytest.mark.parametrize("columns,variable,value,code,by_hand", WIDEN_CASES, ids=["pivot", "set_index", "dates"])
def test_widen_matches_pandas_by_hand(columns, variable, value, code, by_hand):
    df = long_frame()[columns]
    screen = WidenTransformation(df=df)
    screen.variable_dropdown.value = variable
    screen.value_dropdown.value = value
    assert screen.get_code() == f"{DF_NEW} = {DF_OLD}{code}\n{DF_NEW}.columns.name = ''"
    expected = by_hand(df)
    expected.columns.name = ""
    result = run_with(screen.get_code(), df)
    pd.testing.assert_frame_equal(result, expected)
    if variable == "date":
        # The new Timestamp labels are written as literals that read back.
        lengthen = LengthenTransformation(df=result, column="city")
        # The empty name of the column index names no column.
        assert lengthen.get_code() == f"{DF_NEW} = {DF_OLD}.melt(id_vars=['city'], var_name='variable')"
        pd.testing.assert_frame_equal(run_with(lengthen.get_code(), result),
                                      result.melt(id_vars=["city"], var_name="variable"))


def test_widen_defaults_labels_and_messages():
    df = pd.DataFrame({1: ["a", "a"], "it's": ["x", "y"], 2.5: [1, 2]})
    screen = WidenTransformation(df=df)
    assert (screen.variable_dropdown.value, screen.value_dropdown.value) == ("it's", 2.5)
    assert screen.get_code().startswith(f"{DF_NEW} = {DF_OLD}.pivot(index=1, columns=\"it's\", values=2.5)")
    assert screen.get_description() == ("<b>Pivot dataframe</b> from long to wide format using the variable column "
                                        "'it&#x27;s' and the value column '2.5'")
    screen.value_dropdown.value = "it's"
    with pytest.raises(TabulonError, match="The variable column and the value column are the same column"):
        screen.get_code()
    texts = shown_html(rendered(screen))
    assert "Pivot the variable and value columns." in texts
    assert "tabulon-hint-img" in screen.explanation_image._dom_classes
    assert screen.explanation_image.value[:8] == b"\x89PNG\r\n\x1a\n"


def _pyarrow_lists():
    pa = pytest.importorskip("pyarrow", exc_type=ImportError)  # left out of the oldest environment
    return pd.Series([[1], [2], [1]], dtype=pd.ArrowDtype(pa.list_(pa.int64())))


@pytest.mark.parametrize("keys, named", [
    # pandas makes no index of float16 ("float16 indexes are not supported")
    (lambda: pd.Series([1, 2, 1], dtype="float16"), "pivot by columns of 16-bit floats \\(float16\\): <b>id</b>"),
    # pyarrow encodes no lists as keys ("dictionary_encode" has no kernel for them)
    (_pyarrow_lists, "The column 'id' holds values such as lists or dicts that cannot identify rows"),
])
def test_widen_refuses_row_keys_pandas_cannot_index(keys, named):
    df = pd.DataFrame({"id": keys(), "metric": ["a", "a", "b"], "amount": [1.0, 2.0, 3.0]})
    screen = WidenTransformation(df=df)
    screen.variable_dropdown.value = "metric"
    screen.value_dropdown.value = "amount"
    with pytest.raises(TabulonError, match=named):
        screen.is_valid_transformation()
    # once the keys are float32 the pivot runs, as pandas by hand
    df["id"] = df["id"].astype("float32") if df["id"].dtype == "float16" else df["id"].astype(str)
    screen = WidenTransformation(df=df)
    screen.variable_dropdown.value = "metric"
    screen.value_dropdown.value = "amount"
    assert screen.is_valid_transformation()
    expected = df.pivot(index="id", columns="metric", values="amount").reset_index()
    expected.columns.name = ""
    pd.testing.assert_frame_equal(run_with(screen.get_code(), df), expected)


def test_widen_with_too_few_columns_shows_a_warning_without_execute():
    narrow = WidenTransformation(df=pd.DataFrame({"a": [1]}))
    assert not hasattr(narrow, "variable_dropdown")
    texts = " ".join(shown_html(rendered(narrow)))
    assert ("Pivoting is only possible if the dataframe has <b>at least 3 columns</b>. Currently, the dataframe has "
            "only 1 columns.") in texts
    with pytest.raises(ValueError, match="WidenTransformation only accepts keyword arguments"):
        WidenTransformation(long_frame())


def test_widen_refuses_a_result_too_large_to_hold_and_allows_a_wide_one_of_few_rows(monkeypatch):
    """A variable of distinct dates over rows that differ anyway would make rows x dates
    cells (8,000 x 8,000 here, 512 MB, over a memory of 100 MB): refused before pandas
    starts, however often asked. The same dates over a few groups make a wide table of
    few rows, which is made."""
    import tabulon.transformations.widen_transformation as module

    monkeypatch.setattr(module, "RESULT_BYTES_LIMIT", 100e6)
    rows = 8_000
    df = pd.DataFrame({
        "when": pd.date_range("2024-01-01", periods=rows, freq="h"),
        "reading": range(rows),
        "station": [f"s{i % 3}" for i in range(rows)],
        "value": [float(i) for i in range(rows)],
    })
    screen = WidenTransformation(df=df)
    screen.variable_dropdown.value = "when"
    screen.value_dropdown.value = "value"
    with pytest.raises(TabulonError, match=r"Widening by the variable column 'when' would make about 8,000 rows and "
                                            r"8,000 columns \(64,016,000 cells, about 0.5 GB\), more than the memory of this "
                                            r"computer can hold"):
        screen.is_valid_transformation()
    few = WidenTransformation(df=df.drop(columns="reading"))
    few.variable_dropdown.value = "when"
    few.value_dropdown.value = "value"
    assert few.is_valid_transformation()
    assert run_with(few.get_code(), df.drop(columns="reading")).shape == (3, rows + 1)


def wide_frame():
    return pd.DataFrame({"country": ["NO", "IT"], "q1": [1, 2], 3: [5, 6], "it's": ["a", "b"]})


# (id columns, the printed list, the pandas result by hand)
LENGTHEN_CASES = [
    (["country"], "['country']", lambda d: d.melt(id_vars=["country"])),
    ([], "[]", lambda d: d.melt(id_vars=[])),
    (["country", 3], "['country', 3]", lambda d: d.melt(id_vars=["country", 3])),
    (["it's"], """["it's"]""", lambda d: d.melt(id_vars=["it's"])),
]


@pytest.mark.parametrize("ids,printed,by_hand", LENGTHEN_CASES, ids=["one", "none", "two", "quote"])
def test_lengthen_matches_pandas_by_hand(ids, printed, by_hand):
    df = wide_frame()
    screen = LengthenTransformation(df=df)
    assert screen.column_picker.value == []
    screen.column_picker.value = ids
    assert screen.get_code() == f"{DF_NEW} = {DF_OLD}.melt(id_vars={printed})"
    pd.testing.assert_frame_equal(run_with(screen.get_code(), df), by_hand(df))


def test_lengthen_with_columns_named_like_its_new_columns():
    df = pd.DataFrame({"variable": ["a", "b"], "value": [1, 2], "value_1": [3, 4], "x": [5, 6]})
    screen = LengthenTransformation(df=df, column="variable")
    assert screen.column_picker.value == ["variable"]
    code = screen.get_code()
    assert code == f"{DF_NEW} = {DF_OLD}.melt(id_vars=['variable'], var_name='variable_1', value_name='value_2')"
    result = run_with(code, df)
    pd.testing.assert_frame_equal(
        result, df.melt(id_vars=["variable"], var_name="variable_1", value_name="value_2"))
    assert result["variable"].tolist() == ["a", "b"] * 3  # the id column keeps its values


@pytest.mark.parametrize("index_name, ids, columns", [
    ("value", ["id"], ["id", "value", "value_1"]),  # pandas 3 refuses, pandas 2.2 made two "value" columns
    ("month", ["month"], ["month", "month_1", "value"]),  # an id column named like the column index
    ("", ["id"], ["id", "variable", "value"]),  # what widening leaves: an empty name
])
def test_lengthen_names_the_variable_column_after_a_named_column_index(index_name, ids, columns):
    df = pd.DataFrame({"id": [1, 2], "month": [3, 4], "x": [5, 6]})
    df.columns.name = index_name
    screen = LengthenTransformation(df=df)
    screen.column_picker.value = ids
    result = run_with(screen.get_code(), df)
    assert result.columns.tolist() == columns and len(result) == 4
    assert result[columns[-1]].tolist() == df.drop(columns=ids).T.values.ravel().tolist()


def test_widen_on_two_header_levels_and_back():
    df = long_frame()[["city", "metric", "amount"]]
    df.columns = pd.MultiIndex.from_tuples([("where", "city"), ("what", "metric"), ("what", "amount")])
    screen = WidenTransformation(df=df)
    wide = run_with(screen.get_code(), df)
    assert wide.columns.tolist() == [("where", "city"), "rain", "sun"] and wide["sun"].tolist() == [3.0, 4.0]
    back = LengthenTransformation(df=wide, column=("where", "city"))
    assert run_with(back.get_code(), wide).columns.tolist() == [("where", "city"), "variable", "value"]


def test_lengthen_description_and_render():
    df = wide_frame().rename(columns={"q1": "<q1>"})
    screen = LengthenTransformation(df=df, column="<q1>")
    screen.column_picker.value = ["<q1>", 3]
    assert screen.get_description() == "<b>Melt columns</b> based on the id columns &lt;q1&gt;, 3"
    texts = shown_html(rendered(screen))
    assert "Melts all columns except the id column(s)." in texts and "<h4>Select id column(s):</h4>" in texts
    assert "tabulon-hint-img" in screen.explanation_image._dom_classes
    with pytest.raises(ValueError, match="LengthenTransformation only accepts keyword arguments"):
        LengthenTransformation(df)


ROWS = pd.MultiIndex.from_tuples([("NO", 2024), ("IT", 2025)], names=["land", None])


@pytest.mark.parametrize("index, ids, by_hand, notice", [
    # the levels of a row MultiIndex become id columns instead of being dropped
    (ROWS, ["country"], lambda d: d.reset_index().melt(id_vars=["land", "level_1", "country"]), False),
    (ROWS.set_names(["land", "value"]), [], lambda d: d.reset_index().melt(id_vars=["land", "value"],
                                                                          value_name="value_1"), False),
    # a level named like a column cannot: the screen says the levels are not kept
    (ROWS.set_names(["country", "y"]), ["country"], lambda d: d.reset_index(drop=True).melt(id_vars=["country"]),
     True),
])
def test_lengthen_keeps_the_levels_of_a_row_multiindex(index, ids, by_hand, notice):
    df = wide_frame().set_axis(index)
    screen = LengthenTransformation(df=df)
    screen.column_picker.value = ids
    pd.testing.assert_frame_equal(run_with(screen.get_code(), df), by_hand(df))
    texts = " ".join(shown_html(rendered(screen)))
    assert ("The melt does not keep the levels of the row index" in texts) is notice


@pytest.mark.parametrize("ids", [["id"], ["id", "group"]])
def test_a_pivot_over_the_limits_is_asked_once_then_run(monkeypatch, executed, ids):
    from tabulon.transformations import widen_transformation as wt

    monkeypatch.setattr(wt, "WIDEN_CELLS_LIMIT", 20)
    monkeypatch.setattr(wt, "WIDEN_GROWTH_LIMIT", 1)
    # every row its own identity and its own variable: 12 rows of 12 columns, nearly all empty
    df = pd.DataFrame({"id": range(12), "group": ["a"] * 12, "<v>": [f"m{i}" for i in range(12)],
                       "amount": range(12)})[ids + ["<v>", "amount"]]
    screen = WidenTransformation(df=df)
    screen.variable_dropdown.value = "<v>"
    screen.value_dropdown.value = "amount"
    shown = executed(screen)
    assert len(shown) == 1 and "tabulon-notification-warning" in shown[0] and screen.result is None
    assert ("This pivot would make about 12 rows and 12 columns (144 cells), most of them empty: the variable "
            "column <b>&lt;v&gt;</b> holds 12 different values") in shown[0]
    assert executed(screen) == []
    expected = df.set_index(ids + ["<v>"])["amount"].unstack(-1).reset_index()
    expected.columns.name = ""
    pd.testing.assert_frame_equal(screen.df_manager.get_current_df(), expected)
    # a dense long frame widens at once: 2 rows of 2 variables
    dense = long_frame()[["city", "metric", "amount"]]
    screen = WidenTransformation(df=dense)
    assert executed(screen) == [] and screen.result is not None


def _many_ids_naming_one():
    ids = {f"id{i}": [0, 1] for i in range(100)}
    return pd.DataFrame({**ids, "v": ["id7", "b"], "x": [1.0, 2.0]})


# (frame, its variable and value columns, the one message): pandas refuses these inside
# the pivot itself (or, with 100 identifying columns joined at once, would not), and the
# screen names the columns
@pytest.mark.parametrize("make, message", [
    (lambda: pd.DataFrame({"id": [1, 1, 2], "v": ["a", "a", "a"], "x": [1.0, 2.0, 3.0]}),
     "Several rows have the same values in the columns 'id', 'v', so their values cannot be put into one cell"),
    (lambda: pd.DataFrame({"id": [None, None], "k": ["p", "p"], "v": ["a", "a"], "x": [1.0, 2.0]}),
     "Several rows have the same values in the columns 'id', 'k', 'v'"),
    (lambda: pd.DataFrame({"id": [[1], [2]], "k": [1, 2], "v": ["a", "b"], "x": [1.0, 2.0]}),
     "The column 'id' holds values such as lists or dicts that cannot identify rows"),
    (lambda: pd.DataFrame({"id": [1, 2], "v": ["id", "b"], "x": [1.0, 2.0]}),
     "The variable column 'v' holds the value 'id', which already names a column that identifies the rows"),
    (_many_ids_naming_one,
     "The variable column 'v' holds the value 'id7', which already names a column that identifies the rows"),
], ids=["duplicated rows", "duplicated missing keys", "lists as keys", "a value names the key", "100 keys, one named"])
def test_widen_failures_inside_pandas_give_one_plain_message(make, message, executed):
    df = make()
    before = df.copy()
    screen = WidenTransformation(df=df)
    screen.variable_dropdown.value = "v"
    screen.value_dropdown.value = "x"
    shown = executed(screen)
    assert len(shown) == 1 and message in shown[0] and "tabulon-notification-error" in shown[0]
    assert screen.result is None
    assert "Index contains" not in shown[0] and "cannot insert" not in shown[0] and "unhashable" not in shown[0]
    pd.testing.assert_frame_equal(df, before)


def test_widen_passes_on_a_failure_the_input_does_not_explain(monkeypatch):
    df = long_frame()[["city", "metric", "amount"]]
    screen = WidenTransformation(df=df)
    monkeypatch.setattr(pd.DataFrame, "pivot", lambda *a, **k: (_ for _ in ()).throw(MemoryError("pivot")))
    with pytest.raises(MemoryError, match="pivot"):
        screen.get_result_df()
