import builtins

import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
from tabulon.df_manager import DfManager
from tabulon.helper import DF_NEW, DF_OLD, TabulonError
from tabulon.transformations import aggregate_transformation as agg
from tabulon.transformations.aggregate_transformation import (
    AGGREGATION_OPTIONS,
    GroupbyWithMultiselect,
)
from tests.transformations.test_row_filter import click, run_code

NUMERIC = "[Numeric columns]"


def sales():
    """Sales with a missing group key and labels that need care in code."""
    return pd.DataFrame({
        "region": ["north", "south", None, "north", "south", "east"],
        "price": [10.0, 20.0, 30.0, np.nan, 50.0, 60.0],
        "quantity": [1, 2, 3, 4, 5, 6],
        "unit price": [1.5, 2.5, 3.5, 4.5, 5.5, 6.5],
        "id": [101, 102, 103, 104, 105, 106],
        "it's": [1, 1, 2, 2, 3, 3],
        "a=b": [1, 2, 3, 4, 5, 6],
        "a=__import__('builtins').setattr(__import__('builtins'),'tbn_probe_ran',1),b": [1, 2, 3, 4, 5, 6],
        3: [7, 8, 9, 10, 11, 12],
        "größe": [1, 2, 3, 4, 5, 6],
        " ": [1, 2, 3, 4, 5, 6],
    })


INJECTION = "a=__import__('builtins').setattr(__import__('builtins'),'tbn_probe_ran',1),b"


def screen_with(rows, df=None, keys=("region",)):
    """A group-by screen with one calculation row per (functions, columns) entry."""
    screen = GroupbyWithMultiselect(df=sales() if df is None else df)
    screen.test_select_groupby_columns(list(keys))
    for i, (functions, columns) in enumerate(rows):
        if i:
            click(screen.aggregation_section.add_selector_button)
        screen.test_select_aggregation_functions(functions)
        screen.test_choose_columns_to_aggregate(columns)
    return screen


def grouped(df):
    return df.groupby(["region"])


def flat(result):
    result.columns = ["_".join(map(str, c)) for c in result.columns]
    return result.reset_index()


# (rows, argument text, flattening, the pandas result by hand)
EXAMPLES = [
    ([(["sum"], ["price"])], "price_sum=('price', 'sum')", False,
     lambda d: grouped(d).agg(price_sum=("price", "sum")).reset_index()),
    ([(["sum"], ["unit price"])], "**{'unit price_sum': ('unit price', 'sum')}", False,
     lambda d: grouped(d).agg(**{"unit price_sum": ("unit price", "sum")}).reset_index()),
    ([(["sum"], ["it's"])], """**{"it's_sum": ("it's", 'sum')}""", False,
     lambda d: grouped(d).agg(**{"it's_sum": ("it's", "sum")}).reset_index()),
    ([(["sum", "mean"], ["price"])], "{'price': ['sum', 'mean']}", True,
     lambda d: flat(grouped(d).agg({"price": ["sum", "mean"]}))),
    ([(["sum"], ["price", "quantity"])], "{col: ['sum'] for col in ['price', 'quantity']}", True,
     lambda d: flat(grouped(d).agg({"price": ["sum"], "quantity": ["sum"]}))),
    ([(["mean"], [NUMERIC])], f"{{col: ['mean'] for col in {DF_OLD}.select_dtypes('number').columns}}", True,
     lambda d: flat(grouped(d).agg({c: ["mean"] for c in d.select_dtypes("number").columns}))),
    ([(["count"], ["price"]), (["mean"], ["quantity"])],
     "price_count=('price', 'count'), quantity_mean=('quantity', 'mean')", False,
     lambda d: grouped(d).agg(price_count=("price", "count"), quantity_mean=("quantity", "mean")).reset_index()),
    ([(["sum"], ["unit price"]), (["count"], ["id"])],
     "**{'unit price_sum': ('unit price', 'sum'), 'id_count': ('id', 'count')}", False,
     lambda d: grouped(d).agg(**{"unit price_sum": ("unit price", "sum"), "id_count": ("id", "count")}).reset_index()),
    ([(["sum"], ["price"]), (["sum", "mean"], ["quantity"])],
     "{**{'price': ['sum']}, **{'quantity': ['sum', 'mean']}}", True,
     lambda d: flat(grouped(d).agg({"price": ["sum"], "quantity": ["sum", "mean"]}))),
    ([(["sum"], ["price", "quantity"]), (["mean"], ["price"])], "{'price': ['sum', 'mean'], 'quantity': ['sum']}", True,
     lambda d: flat(grouped(d).agg({"price": ["sum", "mean"], "quantity": ["sum"]}))),
    ([(["sum"], ["price"]), ([], [])], "{**{'price': ['sum']}}", True,
     lambda d: flat(grouped(d).agg({"price": ["sum"]}))),
    ([([], []), ([], [])], "{}", True, None),
    # Repeats and overlaps.
    ([(["sum"], ["price"]), (["sum"], ["price"])], "price_sum=('price', 'sum')", False,
     lambda d: grouped(d).agg(price_sum=("price", "sum")).reset_index()),
    ([(["sum"], ["price"]), (["mean"], ["price"])], "price_sum=('price', 'sum'), price_mean=('price', 'mean')", False,
     lambda d: grouped(d).agg(price_sum=("price", "sum"), price_mean=("price", "mean")).reset_index()),
    ([(["sum", "count"], ["price"]), (["mean", "sum"], ["price"])], "{'price': ['sum', 'count', 'mean']}", True,
     lambda d: flat(grouped(d).agg({"price": ["sum", "count", "mean"]}))),
    ([(["sum"], ["price"]), (["sum"], ["unit price"]), (["sum"], ["unit price"])],
     "**{'price_sum': ('price', 'sum'), 'unit price_sum': ('unit price', 'sum')}", False,
     lambda d: grouped(d).agg(price_sum=("price", "sum"), **{"unit price_sum": ("unit price", "sum")}).reset_index()),
    # Labels that must not become keywords, and one that may.
    ([(["sum"], [" "])], "**{' _sum': (' ', 'sum')}", False,
     lambda d: grouped(d).agg(**{" _sum": (" ", "sum")}).reset_index()),
    ([(["sum"], ["a=b"])], "**{'a=b_sum': ('a=b', 'sum')}", False,
     lambda d: grouped(d).agg(**{"a=b_sum": ("a=b", "sum")}).reset_index()),
    ([(["sum"], [INJECTION])], "**{" + repr(INJECTION + "_sum") + ": (" + repr(INJECTION) + ", 'sum')}", False,
     lambda d: grouped(d).agg(**{INJECTION + "_sum": (INJECTION, "sum")}).reset_index()),
    ([(["sum"], [3])], "**{'3_sum': (3, 'sum')}", False,
     lambda d: grouped(d).agg(**{"3_sum": (3, "sum")}).reset_index()),
    ([(["sum", "max"], [3])], "{3: ['sum', 'max']}", True,
     lambda d: flat(grouped(d).agg({3: ["sum", "max"]}))),
    ([(["sum"], ["größe"])], "größe_sum=('größe', 'sum')", False,
     lambda d: grouped(d).agg(größe_sum=("größe", "sum")).reset_index()),
]


@pytest.mark.parametrize("rows,argument,flattening,by_hand", EXAMPLES, ids=[str(i) for i in range(len(EXAMPLES))])
def test_worked_examples_write_the_argument_and_match_pandas_by_hand(rows, argument, flattening, by_hand):
    screen = screen_with(rows)
    section = screen.aggregation_section
    assert section.get_code() == argument
    assert section.columns_need_flattening() == flattening
    assert not hasattr(builtins, "tbn_probe_ran")  # writing code never runs a label
    if by_hand is None:
        with pytest.raises(TabulonError, match="You did not provide an aggregation"):
            screen.is_valid_transformation()
        return
    assert screen.is_valid_transformation()
    code = screen.get_code()
    assert code.startswith(f"{DF_NEW} = {DF_OLD}.groupby(['region']).agg({argument})")
    assert len(code.splitlines()) == (3 if flattening else 1)
    df = sales()
    result = run_code(code, df)["result"]
    pd.testing.assert_frame_equal(result, by_hand(df))
    assert not hasattr(builtins, "tbn_probe_ran")


def test_new_columns_keep_every_row_and_its_order():
    df = sales()
    screen = screen_with([(["sum", "mean"], ["price"])])
    screen.test_select_merge_result(True)
    code = screen.get_code()
    lines = code.splitlines()
    assert len(lines) == 4 and lines[0].startswith("tmp_groupby_df = ")
    assert lines[-1] == (f"{DF_NEW} = {DF_OLD}.merge(tmp_groupby_df, on=['region'], how='left')"
                         f".set_axis({DF_OLD}.index)")
    result = run_code(code, df)["result"]
    by_hand = df.merge(flat(grouped(df).agg({"price": ["sum", "mean"]})), on=["region"], how="left")
    pd.testing.assert_frame_equal(result, by_hand)
    assert len(result) == len(df) and result["price_sum"].isna().tolist() == [False, False, True, False, False, False]
    assert screen.get_description() == "<b>Add new column(s)</b> based on <b>Group by and aggregate</b>"
    assert screen.reset_preview_columns_selection() is False
    screen.test_select_merge_result(False)
    assert screen.get_description() == "<b>Group by and aggregate</b>"
    assert screen.reset_preview_columns_selection() is True


def wide_sales(columns=150):
    return pd.DataFrame({"region": ["north", "south", "north", None],
                         **{f"v{i}": [float(i), 2.0, 3.0, 4.0] for i in range(columns)}})


# (functions, columns, new columns): about 150 aggregated columns, which pandas 3 keeps in
# a block each, so that putting the keys back on them warned that the frame is fragmented.
@pytest.mark.parametrize("functions,columns,new_columns", [
    (["sum"], [f"v{i}" for i in range(150)], False),
    (["sum", "mean"], [f"v{i}" for i in range(75)], True),
    (["max"], [NUMERIC], False),
])
def test_many_aggregated_columns_run_without_warnings_and_give_the_same_frame(functions, columns, new_columns):
    import warnings

    df = wide_sales()
    screen = screen_with([(functions, columns)], df=df)
    screen.test_select_merge_result(new_columns)
    result = run_code(screen.get_code(), df)["result"]  # every warning an error
    picked = df.select_dtypes("number").columns if columns == [NUMERIC] else columns
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the former code, as it ran
        by_hand = flat(grouped(df).agg({c: functions for c in picked}))
        if new_columns:
            by_hand = df.merge(by_hand, on=["region"], how="left")
    pd.testing.assert_frame_equal(result, by_hand)
    assert result._mgr.nblocks < 10  # consolidated, so that a later step's insert does not warn either


def test_two_keys_keep_their_order_and_categorical_keys_name_observed():
    df = sales()
    df["kind"] = pd.Categorical(["x", "y", "x", "y", "x", "x"], categories=["y", "x", "unused"])
    screen = screen_with([(["count"], ["price"])], df=df, keys=("kind", "region"))
    screen.test_select_merge_result(True)
    code = screen.get_code()
    assert ".groupby(['kind', 'region'], observed=True)" in code
    assert code.endswith(f".merge(tmp_groupby_df, on=['kind', 'region'], how='left').set_axis({DF_OLD}.index)")
    result = run_code(code, df)["result"]  # no warning on pandas 2.2 either
    by_hand = df.merge(df.groupby(["kind", "region"], observed=True).agg(price_count=("price", "count")).reset_index(),
                       on=["kind", "region"], how="left")
    pd.testing.assert_frame_equal(result, by_hand)


def new_columns_screen(df, name="df", symbols=None, new_name=None):
    manager = DfManager(df, symbols={name: df, **(symbols or {})}, df_name=name)
    screen = GroupbyWithMultiselect(df_manager=manager)
    screen.test_select_groupby_columns(["region"])
    screen.test_select_aggregation_functions(["sum", "mean"])
    screen.test_choose_columns_to_aggregate(["price"])
    screen.test_select_merge_result(True)
    if new_name:
        screen.new_df_name_input.value = new_name
    return screen


@pytest.mark.parametrize("name, symbols, new_name, temporary", [
    ("tmp_groupby_df", None, None, "tmp_groupby_df_1"),
    ("df", None, "tmp_groupby_df", "tmp_groupby_df_1"),
    ("df", {"tmp_groupby_df": 1, "tmp_groupby_df_1": 2}, None, "tmp_groupby_df_2"),
])
def test_new_columns_hold_the_grouped_table_under_a_free_name(monkeypatch, name, symbols, new_name, temporary):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    df = sales().set_axis([10, 11, 12, 13, 14, 15])
    screen = new_columns_screen(df, name, symbols, new_name)
    screen.execute()
    result = screen.df_manager.get_current_df()
    assert f"{temporary} = {name}.groupby(" in screen.get_final_code()
    by_hand = df.merge(flat(grouped(df).agg({"price": ["sum", "mean"]})), on=["region"], how="left")
    # every row and column, and the rows keep their labels
    pd.testing.assert_frame_equal(result, by_hand.set_axis(df.index))


def test_new_columns_on_two_header_levels():
    df = pd.DataFrame({("k", "region"): ["n", "s", "n", None], ("v", "price"): [1.0, 2.0, 4.0, 8.0]})
    screen = GroupbyWithMultiselect(df=df)
    screen.test_select_groupby_columns([("k", "region")])
    screen.test_select_aggregation_functions(["sum"])
    screen.test_choose_columns_to_aggregate([("v", "price")])
    screen.test_select_merge_result(True)
    result = run_code(screen.get_code(), df)["result"]
    assert result.columns.nlevels == 2 and result.columns[:2].tolist() == df.columns.tolist()
    assert result.iloc[:, 2].tolist()[:3] == [5.0, 2.0, 5.0] and pd.isna(result.iloc[3, 2])


def test_integer_and_tuple_labels_flatten_through_their_text():
    df = pd.DataFrame({0: ["a", "a", "b"], 1: [1, 2, 3], 2: [1.0, 2.0, 3.0]})
    screen = screen_with([(["sum", "max"], [1]), (["min"], [2])], df=df, keys=[0])
    code = screen.get_code()
    assert ".agg({**{1: ['sum', 'max']}, **{2: ['min']}})" in code
    assert "['_'.join(map(str, multi_index)) for multi_index in" in code
    result = run_code(code, df)["result"]
    assert list(result.columns) == [0, "1_sum", "1_max", "2_min"] and result["1_sum"].tolist() == [3, 3]
    columns = pd.MultiIndex.from_tuples([("k", "a"), ("v", "x"), ("v", "y")])
    df = pd.DataFrame([["a", 1, 2.0], ["a", 2, 3.0], ["b", 3, 4.0]], columns=columns)
    screen = screen_with([(["sum"], [("v", "x")]), (["sum", "max"], [("v", "y")])], df=df, keys=[("k", "a")])
    code = screen.get_code()
    assert ".groupby([('k', 'a')]).agg({**{('v', 'x'): ['sum']}, **{('v', 'y'): ['sum', 'max']}})" in code
    result = run_code(code, df)["result"]
    assert list(result.columns)[1:] == ["v_x_sum", "v_y_sum", "v_y_max"] and result["v_y_max"].tolist() == [3.0, 4.0]


def test_pandas_string_dtype_and_a_numeric_aggregation_of_text_give_the_message():
    df = sales()
    df["region"] = df["region"].astype("string")
    screen = screen_with([(["mean"], ["region"])], df=df, keys=("id",))
    for functions in (["mean"], ["sum", "median"], ["std"]):
        screen.test_select_aggregation_functions(functions)
        with pytest.raises(Exception) as info:
            run_code(screen.get_code(), df)
        message = screen.get_exception_message(info.value)
        assert message is not None and "You tried to apply a numeric aggregation" in message.value
    assert screen.get_exception_message(KeyError("price")) is None
    both = ValueError("No numeric types to aggregate; No objects to concatenate")
    assert "numeric aggregation" in screen.get_exception_message(both).value
    assert "did not provide an aggregation" in screen.get_exception_message(ValueError("No objects to concatenate")).value


def test_validation_and_usage_facts():
    screen = GroupbyWithMultiselect(df=sales())
    assert screen.get_code().startswith(f"{DF_NEW} = {DF_OLD}.groupby([]).agg(")
    with pytest.raises(TabulonError) as info:
        screen.is_valid_transformation()
    assert str(info.value) == "You did not select any columns to group by.<br>Please select some groupby column(s)"
    section = screen.aggregation_section
    assert len(section.get_selectors()) == 1 and section._only_has_single_calculation()
    assert section._valid_selectors() == [] and section.get_metainfos() == {"aggregation_section_count": 1}
    screen = screen_with([(["sum", "mean"], ["price"]), (["sum"], [NUMERIC]), (["count"], [])])
    first, second, third = screen.aggregation_section.get_selectors()
    assert first.has_valid_value() and not first.is_simple_calculation()
    assert second.has_valid_value() and not second.is_simple_calculation()
    assert not third.has_valid_value()
    with pytest.raises(Exception, match="Cannot call get_column when the calculation is not a simple calculation"):
        first.get_column()
    with pytest.raises(Exception, match="Cannot call get_aggregation when"):
        third.get_aggregation()
    assert screen.get_metainfos() == {
        "groupby_type": "New Table", "groupby_columns_count": 1, "aggregation_section_count": 3,
        "aggregation_type_sum": True, "aggregation_type_mean": True, "multiple_aggregations_per_column": True,
        "aggregation_type_count": True,
    }
    # The setters change the last row only and take lists only.
    assert third.get_all_aggregations() == ["count"] and first.get_all_aggregations() == ["sum", "mean"]
    with pytest.raises(TypeError, match="aggregation_functions must be a list"):
        screen.test_select_aggregation_functions("sum")
    with pytest.raises(TypeError, match="columns_to_aggregate must be a list"):
        screen.aggregation_section.test_choose_columns_to_aggregate(("price",))
    with pytest.raises(TypeError, match="groupby_columns must be a list"):
        screen.test_select_groupby_columns("region")
    with pytest.raises(ValueError, match="GroupbyWithMultiselect only accepts keyword arguments"):
        GroupbyWithMultiselect(sales())


def test_function_table():
    assert AGGREGATION_OPTIONS[0] == ("Count (size)", "size")
    assert AGGREGATION_OPTIONS[1] == ("Count (excl. missings)", "count")
    assert AGGREGATION_OPTIONS[-1] == ("Product of all values", "prod")
    values = [value for _, value in AGGREGATION_OPTIONS]
    assert "mad" not in values and "ngroup" not in values and len(values) == len(set(values)) == 19
    row = GroupbyWithMultiselect(df=sales()).aggregation_section.get_selectors()[0]
    assert list(row.aggregation_dropdown.options) == list(AGGREGATION_OPTIONS)
    # Every function runs on a numeric column of every group, alone and with the others.
    df = sales()
    screen = screen_with([(values, ["quantity"])], df=df)
    result = run_code(screen.get_code(), df)["result"]
    assert list(result.columns) == ["region"] + [f"quantity_{v}" for v in values]


def test_execution_records_the_step_and_a_failure_records_nothing(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    df = sales()
    symbols = {"sales": df}
    screen = GroupbyWithMultiselect(df=df, symbols=symbols)
    screen.test_select_groupby_columns(["region"])
    screen.test_select_aggregation_functions(["mean"])
    screen.test_choose_columns_to_aggregate(["region"])
    screen.new_df_name_input.value = "by_region"
    with pytest.raises(Exception):
        screen._execute_internal()
    assert screen.result is None and list(symbols) == ["sales"]
    pd.testing.assert_frame_equal(df, sales())
    screen.test_choose_columns_to_aggregate(["price"])
    screen._execute_internal()
    assert screen.result["type"] == "GroupbyWithMultiselect"
    pd.testing.assert_frame_equal(screen.result["result_df"], grouped(df).agg(price_mean=("price", "mean")).reset_index())


def test_the_preview_shows_code_only_once_the_inputs_make_a_step():
    from tests.transformations.test_date_parts_extractor import render

    screen = GroupbyWithMultiselect(df=sales())
    render(screen)
    preview = screen.code_preview_outlet
    assert preview.value == ""
    screen.test_select_groupby_columns(["region"])  # no calculation yet
    assert preview.value == ""
    screen.test_select_aggregation_functions(["sum"])
    screen.test_choose_columns_to_aggregate(["price"])
    assert "groupby([&#x27;region&#x27;])" in preview.value and "sum" in preview.value
    screen.test_select_groupby_columns([])
    assert preview.value == ""
    click(screen.code_preview_update_button)
    assert preview.value == ""


@pytest.mark.parametrize("df, keys, rows, named", [
    (pd.DataFrame([[1, 2, 3]], columns=["a", "a", "k"]), ["a"], [(["count"], ["k"])], "several columns"),
    (pd.DataFrame([[1, 2, 3]], columns=["a", "a", "k"]), ["k"], [(["count"], ["a"])], "several columns"),
    (pd.DataFrame({"boxes": [[1], [1], {"a": 1}], "n": [1, 2, 3]}), ["boxes"], [(["sum"], ["n"])], "boxes"),
    (pd.DataFrame({"h": np.array([1, 2, 1], dtype="float16"), "n": [1, 2, 3]}), ["h"], [(["sum"], ["n"])],
     "float16\\): <b>h</b>"),
    # pandas counts no sparse column per group ('SparseArray' object has no attribute 'reshape')
    (pd.DataFrame({"k": ["a", "b", "a"], "s": pd.arrays.SparseArray([0.0, np.nan, 1.0])}), ["k"],
     [(["sum"], ["s"]), (["count"], ["s"])], "<b>count</b> per group of the sparse column <b>s</b>"),
])
@pytest.mark.parametrize("new_columns", [False, True])
def test_keys_pandas_cannot_group_by_are_named_before_the_step_runs(df, keys, rows, named, new_columns):
    screen = screen_with(rows, df=df, keys=keys)
    screen.test_select_merge_result(new_columns)
    with pytest.raises(TabulonError, match=named):
        screen.is_valid_transformation()


def test_new_columns_refuse_keys_missing_in_every_row():
    df = pd.DataFrame({"k": [None, "a", None], "j": ["x", None, np.nan], "n": [1, 2, 3]})
    screen = screen_with([(["sum"], ["n"])], df=df, keys=["k", "j"])
    screen.test_select_merge_result(True)
    with pytest.raises(TabulonError, match="missing value in the group column"):
        screen.is_valid_transformation()
    screen.test_select_groupby_columns(["k"])  # one row has a key: it gets its group's sum
    assert screen.is_valid_transformation()
    assert run_code(screen.get_code(), df)["result"]["n_sum"].tolist()[1] == 2
    assert screen_with([(["sum"], ["n"])], df=df.head(0), keys=["k"]).is_valid_transformation()
    labelled_true = pd.DataFrame({True: [None, None], "n": [1, 2]})  # found by position, not as a mask
    screen = screen_with([(["sum"], ["n"])], df=labelled_true, keys=[True])
    screen.test_select_merge_result(True)
    with pytest.raises(TabulonError, match="missing value in the group column"):
        screen.is_valid_transformation()


@pytest.mark.parametrize("index", [
    pd.Index(["r1", "r2", "r3"], name="region"),
    pd.MultiIndex.from_tuples([("a", 1), ("b", 2), ("c", 3)], names=["other", "region"]),
])
@pytest.mark.parametrize("new_columns", [False, True])
def test_a_row_index_named_like_a_key_is_no_ambiguity(index, new_columns):
    df = pd.DataFrame({"region": ["n", "s", "n"], "price": [1.0, 2.0, 3.0]}, index=index)
    screen = screen_with([(["sum"], ["price"])], df=df)
    screen.test_select_merge_result(new_columns)
    result = run_code(screen.get_code(), df)["result"]
    plain = df.reset_index(drop=True)
    by_hand = plain.groupby(["region"]).agg(price_sum=("price", "sum")).reset_index()
    if new_columns:
        by_hand = plain.merge(by_hand, on=["region"], how="left").set_axis(df.index)
    pd.testing.assert_frame_equal(result, by_hand)


def test_a_sparse_column_is_still_summed_per_group():
    df = pd.DataFrame({"k": ["a", "b", "a"], "s": pd.arrays.SparseArray([0.0, np.nan, 1.0])})
    screen = screen_with([(["sum"], ["s"])], df=df, keys=["k"])
    assert screen.is_valid_transformation()
    pd.testing.assert_frame_equal(run_code(screen.get_code(), df)["result"],
                                  df.groupby(["k"]).agg(s_sum=("s", "sum")).reset_index())


def test_a_column_of_lists_can_still_be_counted_per_group():
    df = pd.DataFrame({"k": ["x", "y", "x"], "boxes": [[1], [2], [3]]})
    assert screen_with([(["count"], ["boxes"])], df=df, keys=["k"]).is_valid_transformation()
