import numpy as np
import pandas as pd
import pytest

from tabulon.helper import DF_NEW, DF_OLD, TabulonError
from tabulon.transformations import merge_transformation as mt
from tabulon.transformations.merge_transformation import MergeTransformation
from tests.transformations.reshape_support import rendered, run_with, shown_html
from tests.transformations.test_row_filter import click


def orders():
    return pd.DataFrame({
        "order_id": [1, 2, 3, 4, 5],
        "cust_id": [10, 20, 10, 30, 40],
        "region": ["north", "south", "north", "east", None],
        "amount": [5.0, 6.0, 7.0, 8.0, 9.0],
        "note": ["a", "b", "c", "d", "e"],
    })


def customers():
    """Duplicate keys (20 twice), a key that no order has, an overlapping column."""
    return pd.DataFrame({
        "customer_id": [10, 20, 20, 50],
        "name": ["Ann", "Bob", "Bo", "Eve"],
        "city": ["north", "south", "south", "west"],
        "note": ["x", "y", "z", "w"],
    })


def screen_for(pairs, how="inner", kind=mt.KEEP_ALL_COLUMNS, picked=(), df=None, right="customers", symbols=None):
    df = orders() if df is None else df
    symbols = {"orders": df, "customers": customers()} if symbols is None else symbols
    screen = MergeTransformation(df=df, symbols=symbols)
    screen.table_selector.right_df_dropdown.value = right
    screen.join_type_dropdown.value = how
    for i, (left_key, right_key) in enumerate(pairs):
        if i:
            click(screen.key_selector.add_selector_button)
        row = screen.key_selector.get_selectors()[-1]
        row.dropdowns["left"].value = left_key
        row.dropdowns["right"].value = right_key
    screen.column_picker.type.value = kind
    screen.column_picker.columns.value = list(picked)
    return screen


# (pairs, how, column choice, picked, code after the right name, pd.merge by hand)
CASES = [
    ([("cust_id", "customer_id")], "inner", mt.KEEP_ALL_COLUMNS, [],
     "customers, how='inner', left_on=['cust_id'], right_on=['customer_id'])",
     lambda l, r: pd.merge(l, r, how="inner", left_on=["cust_id"], right_on=["customer_id"])),
    ([("cust_id", "customer_id")], "left", mt.SELECT_SOME_COLUMNS, ["name", "city"],
     "customers[['customer_id', 'name', 'city']], how='left', left_on=['cust_id'], right_on=['customer_id'])",
     lambda l, r: pd.merge(l, r[["customer_id", "name", "city"]], how="left", left_on=["cust_id"],
                           right_on=["customer_id"])),
    ([("cust_id", "customer_id"), ("region", "city")], "outer", mt.DROP_SOME_COLUMNS, ["customer_id", "note"],
     "customers.drop(columns=['note']), how='outer', left_on=['cust_id', 'region'], right_on=['customer_id', 'city'])",
     lambda l, r: pd.merge(l, r.drop(columns=["note"]), how="outer", left_on=["cust_id", "region"],
                           right_on=["customer_id", "city"])),
    ([("note", "note")], "right", mt.SELECT_SOME_COLUMNS, [],
     "customers[['note']], how='right', on=['note'])",
     lambda l, r: pd.merge(l, r[["note"]], how="right", on=["note"])),
    # A repeated pair counts once; a shared left key with another right key counts.
    ([("cust_id", "customer_id"), ("cust_id", "customer_id")], "inner", mt.KEEP_ALL_COLUMNS, [],
     "customers, how='inner', left_on=['cust_id'], right_on=['customer_id'])",
     lambda l, r: pd.merge(l, r, how="inner", left_on=["cust_id"], right_on=["customer_id"])),
    ([("region", "city"), ("region", "note")], "left", mt.KEEP_ALL_COLUMNS, [],
     "customers, how='left', left_on=['region', 'region'], right_on=['city', 'note'])",
     lambda l, r: pd.merge(l, r, how="left", left_on=["region", "region"], right_on=["city", "note"])),
    ([("region", "city"), ("note", "note")], "inner", mt.SELECT_SOME_COLUMNS, ["note", "name"],
     "customers[['city', 'note', 'name']], how='inner', left_on=['region', 'note'], right_on=['city', 'note'])",
     lambda l, r: pd.merge(l, r[["city", "note", "name"]], how="inner", left_on=["region", "note"],
                           right_on=["city", "note"])),
]


@pytest.mark.parametrize("pairs,how,kind,picked,code,by_hand", CASES, ids=[str(i) for i in range(len(CASES))])
def test_joins_match_pd_merge_by_hand(pairs, how, kind, picked, code, by_hand):
    screen = screen_for(pairs, how, kind, picked)
    assert screen.get_code() == f"{DF_NEW} = pd.merge({DF_OLD}, {code}"
    result = run_with(screen.get_code(), orders(), customers=customers())
    pd.testing.assert_frame_equal(result, by_hand(orders(), customers()))


def test_on_only_for_equal_key_lists_and_the_description():
    left = pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})
    symbols = {"left": left, "right": left.copy()}
    screen = screen_for([("a", "a"), ("b", "b")], df=left, right="right", symbols=symbols)
    assert screen._get_key_code() == "on=['a', 'b']"
    screen = screen_for([("a", "b"), ("b", "a")], df=left, right="right", symbols=symbols)
    assert screen._get_key_code() == "left_on=['a', 'b'], right_on=['b', 'a']"
    assert screen.get_description() == "<b>Inner Join</b> with right where a=b, b=a"
    assert screen.reset_preview_columns_selection() is True


def test_categorical_string_and_integer_keys():
    left = pd.DataFrame({0: pd.Categorical(["a", "b", "a"]), "v": [1, 2, 3]})
    right = pd.DataFrame({0: pd.Categorical(["a", "b"]), 1: pd.array(["A", "B"], dtype="string")})
    screen = screen_for([(0, 0)], how="left", kind=mt.SELECT_SOME_COLUMNS, picked=[1], df=left, right="right",
                        symbols={"right": right})
    assert screen.get_code().endswith("right[[0, 1]], how='left', on=[0])")
    result = run_with(screen.get_code(), left, right=right)
    pd.testing.assert_frame_equal(result, pd.merge(left, right[[0, 1]], how="left", on=[0]))


def test_right_columns_labelled_true_and_false_are_kept_as_columns():
    left = pd.DataFrame({True: [1, 2], "v": [3, 4]})
    right = pd.DataFrame({True: [1, 2], False: ["a", "b"]})
    screen = screen_for([(True, True)], how="left", kind=mt.SELECT_SOME_COLUMNS, picked=[False], df=left,
                        right="right", symbols={"right": right})
    result = run_with(screen.get_code(), left, right=right)  # right[[True, False]] would pick rows
    pd.testing.assert_frame_equal(result, pd.merge(left, right, how="left", on=[True]))


def test_the_other_dataframes_and_a_change_of_the_right_one():
    df = orders()
    symbols = {"df": df, "n": 3, "_tmp": df, "orders two": df, "class": df, "customers": customers()}
    screen = MergeTransformation(df=df, symbols=symbols, column="amount")
    selector = screen.table_selector
    assert selector.right_df_dropdown.options == ["df", "customers"]  # named in code: identifiers only
    assert selector.right_df_dropdown.value == "df"
    assert selector.left_df_dropdown.value == "Current dataframe"
    row = screen.key_selector.get_selectors()[0]
    assert (row.dropdowns["left"].value, row.dropdowns["right"].value) == ("order_id", "order_id")
    # Picking a left key picks the same label on the right when it is there.
    row.dropdowns["left"].value = "note"
    assert row.dropdowns["right"].value == "note"
    screen.column_picker.type.value = mt.DROP_SOME_COLUMNS
    screen.column_picker.columns.value = ["amount"]
    assert list(screen.column_picker.columns_outlet.children) == [screen.column_picker.columns]
    selector.right_df_dropdown.value = "customers"
    assert row.dropdowns["left"].value == "note" and row.dropdowns["right"].value == "note"
    assert screen.column_picker.type.value == mt.KEEP_ALL_COLUMNS and screen.column_picker.columns.value == []
    assert screen.column_picker_outlet.children[0].value == "and, from customers"
    assert screen.get_code() == f"{DF_NEW} = pd.merge({DF_OLD}, customers, how='inner', on=['note'])"


def test_subset_pieces():
    picker = screen_for([("cust_id", "customer_id")]).column_picker
    for kind, picked, piece in [
        (mt.KEEP_ALL_COLUMNS, ["name"], ""),
        (mt.SELECT_SOME_COLUMNS, ["name", "note"], "[['customer_id', 'name', 'note']]"),
        (mt.SELECT_SOME_COLUMNS, ["note", "customer_id"], "[['note', 'customer_id']]"),
        (mt.SELECT_SOME_COLUMNS, [], "[['customer_id']]"),
        (mt.DROP_SOME_COLUMNS, ["note", "customer_id"], ".drop(columns=['note'])"),
        (mt.DROP_SOME_COLUMNS, [], ".drop(columns=[])"),
    ]:
        picker.type.value = kind
        picker.columns.value = picked
        assert picker.get_subset_code(needed_columns=["customer_id"]) == piece


def test_html_in_names_is_escaped():
    bad = "<b onclick=x>"
    left = pd.DataFrame({bad: [1]})
    screen = screen_for([(bad, bad)], df=left, right="right", symbols={"right": left.copy()})
    assert "<b onclick" not in screen.get_description()
    assert screen.get_description() == "<b>Inner Join</b> with right where &lt;b onclick=x&gt;=&lt;b onclick=x&gt;"
    assert screen.get_code().endswith("on=['<b onclick=x>'])")


def test_exception_messages_for_errors_pandas_raises():
    screen = screen_for([("cust_id", "customer_id")])
    with pytest.raises(ValueError) as types:
        pd.merge(pd.DataFrame({"k": [1]}), pd.DataFrame({"k": ["1"]}), on=["k"])
    assert "do not have the same data types" in screen.get_exception_message(types.value).value
    with pytest.raises(KeyError) as missing:
        pd.merge(pd.DataFrame({"k": [1]}), pd.DataFrame({"j": [1]}), on=["k"])
    assert "does not exist any more" in screen.get_exception_message(missing.value).value
    with pytest.raises(pd.errors.MergeError) as clash:
        pd.merge(pd.DataFrame({"k": [1], "v": [1], "v_x": [1]}), pd.DataFrame({"k": [1], "v": [2]}), on=["k"])
    assert screen.get_exception_message(clash.value) is None  # pandas says what clashes
    assert screen.get_exception_message(TypeError("x")) is None


def test_nothing_to_join_with_shows_a_notice():
    screen = MergeTransformation(df=orders(), symbols={"_hidden": orders(), "n": 1})
    assert screen.key_selector is None
    with pytest.raises(TabulonError, match="There is no dataframe in the notebook to join with"):
        screen.get_code()
    with pytest.raises(TabulonError):
        screen.is_valid_transformation()
    with pytest.raises(ValueError, match="MergeTransformation only accepts keyword arguments"):
        MergeTransformation(orders())


def test_render_shows_the_inputs_or_the_notice():
    screen = screen_for([("cust_id", "customer_id")])
    texts = shown_html(rendered(screen))
    assert "Perform" in texts and "Between the dataframes" in texts and "Based on the Keys" in texts
    assert "and, from customers" in texts
    empty = MergeTransformation(df=orders(), symbols={})
    texts = " ".join(shown_html(rendered(empty)))
    assert "There is no dataframe in the notebook to join with" in texts and "Perform" not in texts


@pytest.mark.parametrize("left, right, pair, message", [
    (pd.DataFrame(index=[0, 1]), customers(), (None, "customer_id"), "Please choose the key columns of both"),
    (orders(), pd.DataFrame(index=[0]), ("cust_id", None), "Please choose the key columns of both"),
    (orders().astype({"cust_id": "float16"}), customers(), ("cust_id", "customer_id"), "float16\\): <b>cust_id</b>"),
    (orders(), customers().astype({"customer_id": "float16"}), ("cust_id", "customer_id"), "<b>customer_id</b>"),
])
def test_keys_pandas_cannot_join_on_are_refused_plainly(left, right, pair, message):
    screen = screen_for([pair], df=left, symbols={"orders": left, "customers": right})
    with pytest.raises(TabulonError, match=message):
        screen.is_valid_transformation()


def twice(df, label):
    """`df` with a copy of the column `label` under the same label."""
    return pd.concat([df, df[[label]]], axis=1)


@pytest.mark.parametrize("left, right, pair, kind, picked", [
    (twice(orders(), "cust_id"), customers(), ("cust_id", "customer_id"), mt.KEEP_ALL_COLUMNS, []),
    (orders(), twice(customers(), "customer_id"), ("cust_id", "customer_id"), mt.KEEP_ALL_COLUMNS, []),
    # np.int64(3) and 3 are one label to pandas
    (orders(), customers().set_axis([np.int64(3), 3, "city", "note"], axis=1), ("cust_id", 3), mt.KEEP_ALL_COLUMNS, []),
    # a picked column of the other dataframe, kept or dropped
    (orders(), twice(customers(), "name"), ("cust_id", "customer_id"), mt.SELECT_SOME_COLUMNS, ["name"]),
    (orders(), twice(customers(), "name"), ("cust_id", "customer_id"), mt.DROP_SOME_COLUMNS, ["name"]),
])
def test_a_label_several_columns_share_is_refused_by_name(left, right, pair, kind, picked):
    screen = screen_for([pair], kind=kind, picked=picked, df=left, symbols={"orders": left, "customers": right})
    with pytest.raises(TabulonError, match="several columns with the same name"):
        screen.is_valid_transformation()


def test_a_shared_label_the_join_neither_keys_on_nor_picks_is_kept():
    right = twice(customers(), "name")
    screen = screen_for([("cust_id", "customer_id")], symbols={"orders": orders(), "customers": right})
    assert screen.is_valid_transformation()
    by_hand = pd.merge(orders(), right, how="inner", left_on=["cust_id"], right_on=["customer_id"])
    pd.testing.assert_frame_equal(run_with(screen.get_code(), orders(), customers=right), by_hand)


ROWS = pd.MultiIndex.from_tuples([("a", 1), ("a", 2), ("b", 1), ("b", 2), ("c", 1)], names=["shop", None])


@pytest.mark.parametrize("left, right, by_hand", [
    # a row MultiIndex becomes columns before the join instead of being dropped
    (orders().set_axis(ROWS), customers(),
     lambda l, r: pd.merge(l.reset_index(), r, how="inner", left_on=["cust_id"], right_on=["customer_id"])),
    # an index named like a key is no ambiguity, on either side
    (orders().set_axis(pd.Index(range(5), name="cust_id")), customers().rename_axis("customer_id"),
     lambda l, r: pd.merge(l.reset_index(drop=True), r.reset_index(drop=True), how="inner", left_on=["cust_id"],
                           right_on=["customer_id"])),
])
def test_the_row_index_of_the_current_dataframe(left, right, by_hand):
    screen = screen_for([("cust_id", "customer_id")], df=left, symbols={"orders": left, "customers": right})
    assert screen.is_valid_transformation()
    pd.testing.assert_frame_equal(run_with(screen.get_code(), left, customers=right), by_hand(left, right))
    assert "does not keep the levels" not in " ".join(shown_html(rendered(screen)))


def test_index_levels_named_like_columns_are_dropped_with_a_word():
    left = orders().set_axis(ROWS.set_names(["note", "order_id"]))
    screen = screen_for([("cust_id", "customer_id")], df=left, symbols={"orders": left, "customers": customers()})
    result = run_with(screen.get_code(), left, customers=customers())
    by_hand = pd.merge(orders(), customers(), how="inner", left_on=["cust_id"], right_on=["customer_id"])
    pd.testing.assert_frame_equal(result, by_hand)
    assert "The join does not keep the levels of the row index" in " ".join(shown_html(rendered(screen)))


# ---------------------------------------------------------------- a join that makes too many rows

def keyed(n, **columns):
    return pd.DataFrame({name: (list(values) * n)[:n] for name, values in columns.items()})


KEY_FRAMES = {
    # missing keys of several kinds, which pd.merge matches with each other
    "text": (keyed(9, k=["a", None, np.nan, "b"], j=[1.0, np.nan, 2.0]),
             keyed(7, k=[None, "a", "c"], j=[np.nan, 1.0, 3.0])),
    "nullable": (keyed(8, k=pd.array([1, None, 2], dtype="Int64"), j=pd.array(["x", None], dtype="string")),
                 keyed(6, k=pd.array([None, 2, 5], dtype="Int64"), j=pd.array([None, "x", "y"], dtype="string"))),
    "category and numbers": (keyed(8, k=pd.Categorical(["a", "b", None]), j=[1, 2, 2, 3]),
                             keyed(5, k=pd.Categorical(["b", None, "d"]), j=[2.0, 1.0, np.nan])),
    # integers counted by value, and integers too far apart for that
    "integers": (keyed(9, k=[3, -2, 3, 7], j=np.array([True, False])), keyed(6, k=[3, 7, 9], j=np.array([True]))),
    "wide integers": (keyed(5, k=[10**15, -3], j=np.array([1, 2], dtype="uint8")),
                      keyed(4, k=[-3, 4], j=np.array([2, 3], dtype="int16"))),
    "one side empty": (keyed(4, k=["a", "b"], j=[1, 2]), keyed(0, k=["a"], j=[1])),
}


@pytest.mark.parametrize("frames", KEY_FRAMES, ids=list(KEY_FRAMES))
@pytest.mark.parametrize("keys", [["k"], ["j"], ["k", "j"]])
def test_the_count_of_rows_is_the_length_of_pd_merge(frames, keys):
    left, right = KEY_FRAMES[frames]
    for how in ["inner", "left", "right", "outer"]:
        assert mt.estimate_join_rows(left, right, keys, keys, how) == len(pd.merge(left, right, how=how, on=keys))
        assert mt.estimate_join_rows(right, left, keys, keys, how) == len(pd.merge(right, left, how=how, on=keys))
    # keys of other names on the right
    renamed = right.rename(columns={"k": "k2", "j": "j2"})
    right_on = [key + "2" for key in keys]
    assert mt.estimate_join_rows(left, renamed, keys, right_on, "outer") == len(
        pd.merge(left, renamed, how="outer", left_on=keys, right_on=right_on))


def test_a_join_over_the_limits_is_asked_once_then_run(monkeypatch, executed):
    monkeypatch.setattr(mt, "JOIN_ROWS_LIMIT", 10)
    monkeypatch.setattr(mt, "JOIN_GROWTH_LIMIT", 2)
    df = keyed(12, k=["a", "b", None], x=range(12))
    # the screen's defaults: the frame with itself on its first column
    screen = MergeTransformation(df=df, symbols={"df": df})
    manager = screen.df_manager
    assert screen.get_code() == f"{DF_NEW} = pd.merge({DF_OLD}, df, how='inner', on=['k'])"
    shown = executed(screen)
    assert len(shown) == 1 and screen.result is None
    assert "tabulon-notification-warning" in shown[0]
    assert "This join would make about 48 rows out of 12 and 12 rows: the keys <b>k</b> repeat" in shown[0]
    assert 'click "Execute" again to run it anyway' in shown[0]
    # other inputs ask anew, the same inputs run
    screen.join_type_dropdown.value = "outer"
    assert "about 48 rows" in executed(screen)[0] and screen.result is None
    assert executed(screen) == []
    pd.testing.assert_frame_equal(manager.get_current_df(), pd.merge(df, df, how="outer", on=["k"]))


def test_a_join_beyond_the_memory_is_refused_however_often_asked(monkeypatch, executed):
    monkeypatch.setattr(mt, "JOIN_ROWS_LIMIT", 10)
    monkeypatch.setattr(mt, "JOIN_GROWTH_LIMIT", 2)
    monkeypatch.setattr(mt, "RESULT_BYTES_LIMIT", 1000)  # 48 rows of 2 x (8 + 8) bytes do not fit
    df = keyed(12, k=["a", "b", None], x=range(12))
    screen = MergeTransformation(df=df, symbols={"df": df})
    for _ in range(2):
        shown = executed(screen)
        assert len(shown) == 1 and screen.result is None
        assert "This join would make about 48 rows out of 12 and 12 rows" in shown[0]
        assert "more than the memory of this computer can hold" in shown[0]
        assert "again to run it anyway" not in shown[0]
    assert screen.df_manager.get_current_df() is df


def test_joins_within_the_limits_run_at_once(monkeypatch, executed):
    monkeypatch.setattr(mt, "JOIN_ROWS_LIMIT", 10)
    monkeypatch.setattr(mt, "JOIN_GROWTH_LIMIT", 2)
    left = keyed(12, k=["a", "b", None], x=range(12))
    # unique keys on the smaller side, and repeating keys that stay within the limits (16 rows)
    for right in [keyed(3, k=["a", None, "c"]), keyed(4, k=["a", "b"], y=[1, 2])]:
        screen = screen_for([("k", "k")], df=left, symbols={"left": left, "right": right}, right="right")
        assert executed(screen) == []
        pd.testing.assert_frame_equal(screen.df_manager.get_current_df(), pd.merge(left, right, on=["k"]))
    # the names of different keys, escaped
    right = keyed(12, **{"<i>": ["a", "b"]})
    screen = screen_for([("k", "<i>")], df=left, symbols={"left": left, "right": right}, right="right", how="outer")
    assert "the keys <b>k</b> with <b>&lt;i&gt;</b> repeat" in executed(screen)[0]
