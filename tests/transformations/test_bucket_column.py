import numpy as np
import pandas as pd
import pytest

from tabulon.df_manager import DfManager
from tabulon.helper import DF_OLD, TabulonError
from tabulon.transformations import bucket_column as bc
from tabulon.transformations.bucket_column import (
    ASCENDING_COUNT_LABELS,
    CUSTOM_INTERVAL_BINS,
    DEFAULT_LABELS,
    DESCENDING_COUNT_LABELS,
    FIXED_INTERVAL_BINS,
    FIXED_NUMBER_OF_BINS,
    LOWER_BOUND_INCLUSIVE,
    QUANTILE_BINS,
    RANGE_LABELS,
    UPPER_BOUND_INCLUSIVE,
    BucketColumn,
)
from tests.transformations.test_row_filter import run_code

ODD = "it's \"odd\""


def fixture_df():
    return pd.DataFrame(
        {
            "age": [3, 18, 25, 47, np.nan, 0, 65, 120],
            "price": [0.5, 1.0, 1.25, np.nan, 1.3, 1.1, 1.2, 1.05],
            "count": pd.array([1, 5, None, 9, 3, 7, 2, 4], dtype="Int64"),
            "text": ["a", "b", None, "d", "e", "f", "g", "h"],
            ODD: [1, 2, 3, 4, 5, 6, 7, 8],
            5: [0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0],
        }
    )


LABEL_INPUT = {RANGE_LABELS: "precision", ASCENDING_COUNT_LABELS: "min_count", DESCENDING_COUNT_LABELS: "min_count"}


def make(df, column, kind, inputs, labels=DEFAULT_LABELS, label_input=None, bound=UPPER_BOUND_INCLUSIVE,
         name="binned"):
    """A bucket screen filled in as a user would."""
    screen = BucketColumn(df=df, column=column)
    screen.binning_type.value = kind
    provider = screen.bin_provider
    if kind == CUSTOM_INTERVAL_BINS:
        for i, (low, high, label) in enumerate(inputs):
            if i:
                provider.add_selector()
            row = provider.get_selectors()[-1]
            row.from_.value, row.to_.value, row.label.value = low, high, label
    else:
        for attribute, value in inputs.items():
            getattr(provider, attribute).value = value
    screen.label_config.labels_type.value = labels
    if label_input is not None:
        getattr(screen.label_config.config_option, LABEL_INPUT[labels]).value = label_input
    screen.cut_limits_config.dropdown.value = bound
    screen.new_column_name_input.value = name
    return screen


AGE_GROUPS = [("0", "18", "young"), ("18", "65", "adult"), ("65", "120", "senior")]
AGE_TUPLES = [(0, 18), (18, 65), (65, 120)]
AGE_LABELS = ["young", "adult", "senior"]

# (column, binning type, inputs, label style, label input, bound, the same binning by hand)
CASES = [
    ("age", FIXED_NUMBER_OF_BINS, {"number_of_bins": "4"}, DEFAULT_LABELS, None, UPPER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=4)),
    ("age", FIXED_NUMBER_OF_BINS, {"number_of_bins": " 5 "}, ASCENDING_COUNT_LABELS, "1", LOWER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=5, right=False, labels=np.arange(1, 6, 1))),
    ("age", FIXED_NUMBER_OF_BINS, {"number_of_bins": "3"}, DESCENDING_COUNT_LABELS, " 10 ", UPPER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=3, labels=[12, 11, 10])),
    ("count", FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"}, RANGE_LABELS, "1", UPPER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=2, precision=1)),
    (ODD, FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"}, DEFAULT_LABELS, None, UPPER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=2)),
    (5, FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"}, DEFAULT_LABELS, None, UPPER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=2)),
    # Empty limits take the column's minimum and maximum (missing values left out).
    ("age", FIXED_INTERVAL_BINS, {"bin_width": "10"}, DESCENDING_COUNT_LABELS, "1", UPPER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=[float(x) for x in range(0, 111, 10)] + [120.0], include_lowest=True,
                      labels=np.arange(12, 0, -1))),
    ("age", FIXED_INTERVAL_BINS, {"bin_width": "25", "min_value": "0", "max_value": "100"}, DEFAULT_LABELS, None,
     LOWER_BOUND_INCLUSIVE, lambda s: pd.cut(s, bins=[0, 25, 50, 75, 100], right=False)),
    # A float width that numpy overshoots the maximum with.
    ("price", FIXED_INTERVAL_BINS, {"bin_width": "0.1", "min_value": "1", "max_value": "1.3"},
     ASCENDING_COUNT_LABELS, "0", UPPER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=[1.0, 1.1, 1.2000000000000002, 1.3], include_lowest=True, labels=[0, 1, 2])),
    ("age", CUSTOM_INTERVAL_BINS, AGE_GROUPS, DEFAULT_LABELS, None, UPPER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=pd.IntervalIndex.from_tuples(AGE_TUPLES, closed="right"))
     .cat.rename_categories(AGE_LABELS)),
    ("age", CUSTOM_INTERVAL_BINS, AGE_GROUPS, DEFAULT_LABELS, None, LOWER_BOUND_INCLUSIVE,
     lambda s: pd.cut(s, bins=pd.IntervalIndex.from_tuples(AGE_TUPLES, closed="left"))
     .cat.rename_categories(AGE_LABELS)),
    ("count", QUANTILE_BINS, {"number_of_quantiles": "4"}, ASCENDING_COUNT_LABELS, "1", UPPER_BOUND_INCLUSIVE,
     lambda s: pd.qcut(s, q=4, labels=[1, 2, 3, 4])),
    ("price", QUANTILE_BINS, {"number_of_quantiles": "2"}, RANGE_LABELS, "2", LOWER_BOUND_INCLUSIVE,
     lambda s: pd.qcut(s, q=2, precision=2)),
]


@pytest.mark.parametrize("column,kind,inputs,labels,label_input,bound,by_hand", CASES,
                         ids=[f"{c[1]}-{c[3]}-{c[5][:5]}-{i}" for i, c in enumerate(CASES)])
def test_binning_equals_pandas_by_hand(column, kind, inputs, labels, label_input, bound, by_hand):
    df = fixture_df()
    screen = make(df, column, kind, inputs, labels, label_input, bound)
    result = run_code(screen.get_code(), df)["df"]
    pd.testing.assert_series_equal(result["binned"], by_hand(df[column]), check_names=False)
    pd.testing.assert_frame_equal(result.drop(columns="binned"), df)


def test_custom_intervals_close_on_the_chosen_side():
    df = pd.DataFrame({"age": [0, 18, 65, 120]})
    upper = run_code(make(df, "age", CUSTOM_INTERVAL_BINS, AGE_GROUPS).get_code(), df)["df"]["binned"]
    lower = run_code(make(df, "age", CUSTOM_INTERVAL_BINS, AGE_GROUPS, bound=LOWER_BOUND_INCLUSIVE).get_code(),
                     df)["df"]["binned"]
    assert upper.tolist()[1:] == ["young", "adult", "senior"] and pd.isna(upper[0])
    assert lower.tolist()[:3] == ["young", "adult", "senior"] and pd.isna(lower[3])


def test_code_lines():
    df = fixture_df()
    code = make(df, ODD, FIXED_NUMBER_OF_BINS, {"number_of_bins": "5"}, ASCENDING_COUNT_LABELS, "1",
                LOWER_BOUND_INCLUSIVE, name="age_group").get_code()
    assert code == (f"{DF_OLD}['age_group'] = pd.cut({DF_OLD}[{ODD!r}], bins=5, right=False, "
                    "labels=np.arange(1, 6, 1))")
    # A fixed number of bins never writes include_lowest; typed numbers are written as numbers.
    code = make(df, 5, FIXED_NUMBER_OF_BINS, {"number_of_bins": " 007 "}).get_code()
    assert code == f"{DF_OLD}['binned'] = pd.cut({DF_OLD}[5], bins=7)"
    code = make(df, "age", CUSTOM_INTERVAL_BINS, [("0", "1e3", "a'b"), ("-2.5", "0", "x")]).get_code()
    assert code == (f"{DF_OLD}['binned'] = pd.cut({DF_OLD}['age'], bins=pd.IntervalIndex.from_tuples("
                    "[(0, 1000.0), (-2.5, 0)], closed='right')).cat.rename_categories([\"a'b\", 'x'])")
    code = make(df, "age", QUANTILE_BINS, {"number_of_quantiles": "4"}, RANGE_LABELS, "0").get_code()
    assert code == f"{DF_OLD}['binned'] = pd.qcut({DF_OLD}['age'], q=4, precision=0)"


# (column values, min, max, width, edges, bin count)
EDGES = [
    ([1, 2], "0", "100", "25", "[0, 25, 50, 75, 100]", "4"),
    ([1, 2], "0", "95", "10", "[0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95]", "10"),
    ([3.0, 47.0, np.nan], "", "", "10", "[3.0, 13.0, 23.0, 33.0, 43.0, 47.0]", "5"),
    ([3, 47], "", "", "10", "[3, 13, 23, 33, 43, 47]", "5"),
    ([3, 47], "0", "", "10", "[0, 10, 20, 30, 40, 47]", "5"),
    ([3, 47], "", "20", "10", "[3, 13, 20]", "2"),
    ([1.0], "1", "1.3", "0.1", "[1.0, 1.1, 1.2000000000000002, 1.3]", "3"),
    ([1.0], " 0 ", "0.3", "0.1", "[0.0, 0.1, 0.2, 0.3]", "3"),
]


@pytest.mark.parametrize("values,low,high,width,edges,count", EDGES)
def test_fixed_interval_edges(values, low, high, width, edges, count):
    screen = make(pd.DataFrame({"v": values}), "v", FIXED_INTERVAL_BINS,
                  {"bin_width": width, "min_value": low, "max_value": high})
    assert screen.bin_provider._get_range_code() == edges
    assert screen.bin_provider.get_bin_count() == count


# (column values, binning type, inputs, label style, label input, start of the message)
ERRORS = [
    ([1], FIXED_INTERVAL_BINS, {"bin_width": "", "min_value": "x"}, DEFAULT_LABELS, None,
     "The bin width is empty.<br>Please specify the bin width"),
    ([1], FIXED_INTERVAL_BINS, {"bin_width": "w", "min_value": "np.pi"}, DEFAULT_LABELS, None,
     "The min value needs to be a number (e.g. 10 or -2.5), not <b>np.pi</b>"),
    ([1], FIXED_INTERVAL_BINS, {"bin_width": "w", "max_value": "nan"}, DEFAULT_LABELS, None,
     "The max value needs to be a number"),
    ([1], FIXED_INTERVAL_BINS, {"bin_width": "<b>", "min_value": "0", "max_value": "1"}, DEFAULT_LABELS, None,
     "The bin width needs to be a number (e.g. 10 or -2.5), not <b>&lt;b&gt;</b>"),
    ([np.nan], FIXED_INTERVAL_BINS, {"bin_width": "1"}, DEFAULT_LABELS, None,
     "The min of the column 'v' is not a number"),
    (["a"], FIXED_INTERVAL_BINS, {"bin_width": "1", "min_value": "0"}, DEFAULT_LABELS, None,
     "The max of the column 'v' is not a number"),
    ([1], FIXED_INTERVAL_BINS, {"bin_width": "1e-9", "min_value": "0", "max_value": "1"}, DEFAULT_LABELS, None,
     "The bin width <b>1e-09</b> gives more than 100000 bins"),
    # No width or no range to divide: every bin would be missing.
    ([1, 2], FIXED_INTERVAL_BINS, {"bin_width": "-10", "min_value": "0", "max_value": "95"}, DEFAULT_LABELS, None,
     "The bin width needs to be greater than 0, not <b>-10</b>.<br>Please type a positive bin width"),
    ([1, 2], FIXED_INTERVAL_BINS, {"bin_width": "0"}, DEFAULT_LABELS, None, "The bin width needs to be greater than 0"),
    ([1, 2], FIXED_INTERVAL_BINS, {"bin_width": "10", "min_value": "100", "max_value": "95"}, DEFAULT_LABELS, None,
     "The min value (<b>100</b>) needs to be smaller than the max value (<b>95</b>).<br>"),
    ([1, 2], FIXED_INTERVAL_BINS, {"bin_width": "1", "max_value": "1"}, DEFAULT_LABELS, None,
     "The min value (<b>1</b>) needs to be smaller than the max value (<b>1</b>)"),
    ([7, 7, np.nan], FIXED_INTERVAL_BINS, {"bin_width": "1"}, DEFAULT_LABELS, None,
     "The column 'v' holds only one value (<b>7.0</b>), so there is no range to divide into bins.<br>"
     "Please type a min and a max value"),
    ([1], FIXED_NUMBER_OF_BINS, {"number_of_bins": ""}, DEFAULT_LABELS, None, "The number of bins is empty"),
    ([1], FIXED_NUMBER_OF_BINS, {"number_of_bins": "4.0"}, ASCENDING_COUNT_LABELS, "x",
     "The number of bins needs to be a whole number"),
    ([1], FIXED_NUMBER_OF_BINS, {"number_of_bins": "4"}, ASCENDING_COUNT_LABELS, "1.5",
     "The start of the count needs to be a whole number"),
    ([1], QUANTILE_BINS, {"number_of_quantiles": "4"}, DESCENDING_COUNT_LABELS, "",
     "The start of the count is empty"),
    ([1], QUANTILE_BINS, {"number_of_quantiles": "four"}, DEFAULT_LABELS, None,
     "The number of quantiles needs to be a whole number"),
    ([1], QUANTILE_BINS, {"number_of_quantiles": "4"}, RANGE_LABELS, "abc",
     "The bin label precision needs to be a whole number"),
    # Limits before labels, empty labels before repeated ones.
    ([1], CUSTOM_INTERVAL_BINS, [("0", "1", ""), ("1", "", "b")], DEFAULT_LABELS, None,
     "There is an empty interval limit.<br>Please specify all interval limits"),
    ([1], CUSTOM_INTERVAL_BINS, [("0", "1", "a"), ("1", " ", "a")], DEFAULT_LABELS, None,
     "The interval limit needs to be a number"),
    ([1], CUSTOM_INTERVAL_BINS, [("0", "1", "a"), ("1", "2", "a"), ("2", "3", "")], DEFAULT_LABELS, None,
     "There is an empty interval label.<br>Please specify all interval labels"),
    # Intervals that end before they start, or overlap (touching is fine).
    ([1], CUSTOM_INTERVAL_BINS, [("0", "18", "a"), ("65", "18", "b")], DEFAULT_LABELS, None,
     "The interval <b>65 to 18</b> does not end after it starts.<br>Please type a From value that is smaller"),
    ([1], CUSTOM_INTERVAL_BINS, [("5", "5", "a")], DEFAULT_LABELS, None,
     "The interval <b>5 to 5</b> does not end after it starts"),
    ([1], CUSTOM_INTERVAL_BINS, [("10", "30", "a"), ("18", "20", "b"), ("0", "10", "c")], DEFAULT_LABELS, None,
     "The intervals <b>10 to 30</b> and <b>18 to 20</b> overlap.<br>Please change the limits"),
    ([1], CUSTOM_INTERVAL_BINS, [("0", "1", "a"), ("1", "2", "a")], DEFAULT_LABELS, None,
     "There are currently duplicate interval labels.<br>Please make sure that all interval labels are unique"),
]


@pytest.mark.parametrize("values,kind,inputs,labels,label_input,message", ERRORS)
def test_bad_input_is_reported_in_order(values, kind, inputs, labels, label_input, message):
    screen = make(pd.DataFrame({"v": values}), "v", kind, inputs, labels, label_input)
    with pytest.raises(TabulonError) as error:
        screen.get_code()
    assert str(error.value).startswith(message)


def test_intervals_in_any_order_that_touch_keep_their_labels():
    df = pd.DataFrame({"v": [1, 10, 20, 40]})
    screen = make(df, "v", CUSTOM_INTERVAL_BINS, [("10", "30", "mid"), ("0", "10", "low")])
    assert run_code(screen.get_code(), df)["df"]["binned"].tolist()[:3] == ["low", "low", "mid"]


def test_labels_differing_in_case_and_blank_labels_are_kept():
    df = pd.DataFrame({"v": [0.5, 1.5, 2.5]})
    screen = make(df, "v", CUSTOM_INTERVAL_BINS, [("0", "1", "a"), ("1", "2", "A"), ("2", "3", " ")])
    assert run_code(screen.get_code(), df)["df"]["binned"].tolist() == ["a", "A", " "]


def test_a_failed_execution_records_and_changes_nothing(monkeypatch):
    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = fixture_df()
    before = df.copy()
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = make(df, "age", CUSTOM_INTERVAL_BINS, [("0", "", "a")])
    with pytest.raises(TabulonError):
        screen.execute()
    # A width that would make every bin missing, with the binned column as the new one.
    screen = BucketColumn(df_manager=manager, column="age")
    screen.binning_type.value = FIXED_INTERVAL_BINS
    screen.bin_provider.bin_width.value = "0"
    assert screen.new_column_name_input.value == "age"
    with pytest.raises(TabulonError, match="greater than 0"):
        screen.execute()
    assert screen.result is None and manager.get_current_df() is df
    pd.testing.assert_frame_equal(df, before)


def test_execution_replaces_the_column_under_its_own_name_by_default(monkeypatch):
    monkeypatch.setattr("tabulon._environment.DEACTIVATE_ASYNC_CALLS", True)
    df = fixture_df()
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    screen = BucketColumn(df_manager=manager, column="age")
    screen.binning_type.value = QUANTILE_BINS
    screen.bin_provider.number_of_quantiles.value = "2"
    screen.execute()
    result = manager.get_current_df()
    assert manager.get_current_df_name() == "df"
    pd.testing.assert_series_equal(result["age"], pd.qcut(df["age"], q=2))
    assert screen.result["description"] == "<b>Bin column</b>"
    assert df["age"].dtype == float  # the user's DataFrame is not touched


def test_screen_parts_follow_the_choices():
    df = fixture_df()
    screen = BucketColumn(df=df)
    assert screen.column_selector.value == "age" and screen.new_column_name_input.value == "age"
    assert screen.binning_type.value == FIXED_NUMBER_OF_BINS
    assert list(screen.column_selector.options) == list(df.columns)
    label_config, cut_limits = screen.label_config, screen.cut_limits_config
    label_config.labels_type.value = ASCENDING_COUNT_LABELS
    label_config.config_option.min_count.value = "7"
    cut_limits.dropdown.value = LOWER_BOUND_INCLUSIVE
    screen.new_column_name_input.value = "typed"
    screen.column_selector.value = "price"
    assert screen.new_column_name_input.value == "price"

    shown = {}
    for kind in bc.BIN_PROVIDERS:
        screen.binning_type.value = kind
        assert type(screen.bin_provider) is bc.BIN_PROVIDERS[kind]
        assert screen.bin_outlet.children == (screen.bin_provider,)
        shown[kind] = (label_config in screen.label_outlet.children, cut_limits in screen.cut_limits_outlet.children)
    assert shown == {FIXED_NUMBER_OF_BINS: (True, True), FIXED_INTERVAL_BINS: (True, True),
                     CUSTOM_INTERVAL_BINS: (False, True), QUANTILE_BINS: (True, False)}
    # The label and bound choices survive every change of binning type; providers start empty.
    screen.binning_type.value = FIXED_NUMBER_OF_BINS
    assert screen.bin_provider.number_of_bins.value == ""
    assert screen.label_config is label_config and label_config.config_option.min_count.value == "7"
    assert cut_limits.dropdown.value == LOWER_BOUND_INCLUSIVE
    # Another label style drops what was typed; coming back starts at "1" again.
    label_config.labels_type.value = DEFAULT_LABELS
    label_config.labels_type.value = ASCENDING_COUNT_LABELS
    assert label_config.config_option.min_count.value == "1"
    assert screen.get_description() == "<b>Bin column</b>"


def test_focus_goes_to_the_first_choice_not_made():
    df = fixture_df()
    without = BucketColumn(df=df)
    given = BucketColumn(df=df, column="price")
    assert without.column_selector.focus_after_init and not without.binning_type.focus_after_init
    assert given.binning_type.focus_after_init and not given.column_selector.focus_after_init
    assert not given.bin_provider.number_of_bins._input.focus_after_init
    given.binning_type.value = FIXED_INTERVAL_BINS
    given.binning_type.value = FIXED_NUMBER_OF_BINS
    assert given.bin_provider.number_of_bins._input.focus_after_init


def test_abstract_operations_raise_without_a_message():
    screen = BucketColumn(df=fixture_df())
    screen.binning_type.value = CUSTOM_INTERVAL_BINS
    calls = [bc.BinProvider(screen).get_code, bc.BinProvider(screen).get_bin_count,
             bc.LabelOption(screen).get_label_kwargs, screen.bin_provider.get_bin_count]
    for call in calls:
        with pytest.raises(NotImplementedError) as error:
            call()
        assert str(error.value) == ""
    assert bc.Empty(screen).get_label_kwargs() == ""
    assert list(bc.LABEL_CONFIGURATIONS.values()) == [bc.Empty, bc.RangePrecision, bc.AscendingCount,
                                                       bc.DescendingCount]


def test_render():
    from tests.transformations.test_date_parts_extractor import render

    screen = BucketColumn(df=fixture_df())
    window, shown = render(screen)
    assert {screen.column_selector, screen.binning_type, screen.bin_provider, screen.label_config,
            screen.cut_limits_config, screen.new_column_name_input, screen.execute_button} <= set(shown)
    assert screen.new_df_name_input not in shown


def test_the_default_name_of_a_number_labelled_column_is_the_column_itself():
    df = fixture_df()
    screen = BucketColumn(df=df, column=5)
    screen.binning_type.value = FIXED_NUMBER_OF_BINS
    screen.bin_provider.number_of_bins.value = "2"
    assert screen.new_column_name_input.value == "5"
    result = run_code(screen.get_code(), df)["df"]
    assert list(result.columns) == list(df.columns)
    pd.testing.assert_series_equal(result[5], pd.cut(df[5], bins=2))


# (values, binning type, inputs, the binned values by hand or the start of the refusal)
AWKWARD_COLUMNS = [
    # infinite values are left out of fixed intervals over the finite values' range
    ([1.0, np.inf, 2.0, 3.0], FIXED_INTERVAL_BINS, {"bin_width": "1"},
     lambda s: pd.cut(s, bins=[1.0, 2.0, 3.0], include_lowest=True)),
    (np.array([1.0, 2.0, 3.5], dtype="float16"), FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"},
     lambda s: pd.cut(s.astype("float32"), bins=2)),
    ([np.nan, np.nan], FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"},
     "The column 'v' holds no values to put into bins (only missing or infinite values)"),
    ([np.inf, np.nan], QUANTILE_BINS, {"number_of_quantiles": "2"},
     "The column 'v' holds no values to put into bins (only missing or infinite values)"),
    (pd.Series([], dtype=float), CUSTOM_INTERVAL_BINS, [("0", "1", "a")],
     "The column 'v' holds no values to put into bins (it has no rows)"),
    ([1 + 2j, 3j], FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"}, "The column 'v' holds complex numbers"),
    ([-1e308, 1e308, 0.0], FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"},
     "The values of the column 'v' span too wide a range"),
    ([5.0, 5.0, 5.0], QUANTILE_BINS, {"number_of_quantiles": "2"},
     "The column 'v' has too few different values for that many quantiles"),
    (["a", "b"], FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"}, "The column 'v' holds no numbers or dates"),
    # refused by their type, before the bins are made
    (pd.Categorical([1, 2]), FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"},
     "The column 'v' holds no numbers or dates to put into bins (its data type is <b>category</b>)"),
    (pd.array(["1", "2"], dtype="string"), QUANTILE_BINS, {"number_of_quantiles": "2"},
     "The column 'v' holds no numbers or dates"),
]


@pytest.mark.parametrize("values,kind,inputs,expected", AWKWARD_COLUMNS)
def test_awkward_columns_are_binned_on_their_finite_values_or_refused(values, kind, inputs, expected, executed):
    df = pd.DataFrame({"v": values, "w": range(len(values))})
    screen = make(df, "v", kind, inputs)
    if isinstance(expected, str):
        # refused before the bins are made, or by pandas while they are: one plain message
        shown = executed(screen)
        assert len(shown) == 1 and 'notification-error' in shown[0] and f'>{expected}' in shown[0]
        assert screen.result is None
        return
    assert screen.is_valid_transformation()
    result = run_code(screen.get_code(), df)["df"]
    pd.testing.assert_series_equal(result["binned"], expected(df["v"]), check_names=False)
    infinite = int(np.isinf(df["v"].to_numpy(dtype=float, na_value=np.nan)).sum())
    said = f"'v': {infinite} infinite value" in screen.get_description()
    assert said == (infinite > 0)


# (values, binning type, inputs, bound, labels, the bins by hand or the start of the refusal):
# a number of bins or quantiles divides the finite values as pandas does and opens the
# outer bins to -inf and inf, so that every value lands in a bin
INFINITE_VALUES = [
    ([1.0, np.inf, -np.inf, np.nan, 2.0, 3.0], FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"}, UPPER_BOUND_INCLUSIVE,
     DEFAULT_LABELS, lambda s: pd.cut(s, bins=[-np.inf, 2.0, np.inf], include_lowest=True)),
    ([1.0, -np.inf, 2.0, 3.0], FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"}, LOWER_BOUND_INCLUSIVE,
     DEFAULT_LABELS, lambda s: pd.cut(s, bins=[-np.inf, 2.0, 3.002], right=False)),
    ([1.0, np.inf, 2.0, 3.0], FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"}, LOWER_BOUND_INCLUSIVE,
     DEFAULT_LABELS, "The column 'x' holds the value inf, which no bin that includes its lower bound can hold"),
    (pd.array([1.0, np.inf, None, 2.0], dtype="Float64"), FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"},
     UPPER_BOUND_INCLUSIVE, ASCENDING_COUNT_LABELS, lambda s: pd.cut(s, bins=[0.999, 1.5, np.inf], labels=[1, 2])),
    ([1.0, np.inf, -np.inf, 2.0, 3.0, 4.0], QUANTILE_BINS, {"number_of_quantiles": "2"}, UPPER_BOUND_INCLUSIVE,
     DEFAULT_LABELS, lambda s: pd.cut(s, bins=[-np.inf, 2.5, np.inf], include_lowest=True)),
    ([5.0, 5.0, 5.0, np.inf], QUANTILE_BINS, {"number_of_quantiles": "2"}, UPPER_BOUND_INCLUSIVE, DEFAULT_LABELS,
     "The column 'x' has too few different values for that many quantiles"),
    ([1.0, np.inf, 2.0], FIXED_NUMBER_OF_BINS, {"number_of_bins": "0"}, UPPER_BOUND_INCLUSIVE, DEFAULT_LABELS,
     "The column 'x' cannot be put into these bins"),
]


@pytest.mark.parametrize("values,kind,inputs,bound,labels,expected", INFINITE_VALUES)
def test_infinite_values_land_in_the_outer_bins(values, kind, inputs, bound, labels, expected, executed):
    df = pd.DataFrame({"x": values})
    screen = make(df, "x", kind, inputs, labels=labels, bound=bound)
    if isinstance(expected, str):
        shown = executed(screen)
        assert len(shown) == 1 and "notification-error" in shown[0] and f">{expected}" in shown[0]
        return
    result = run_code(screen.get_code(), df)["df"]["binned"]
    pd.testing.assert_series_equal(result, expected(df["x"]), check_names=False)
    assert result.isna().sum() == df["x"].isna().sum()  # no value left out
    finite = df["x"].replace([np.inf, -np.inf], np.nan).dropna()
    by_pandas = (pd.cut(finite, bins=2, right=bound == UPPER_BOUND_INCLUSIVE) if kind == FIXED_NUMBER_OF_BINS
                 else pd.qcut(finite, q=2))
    assert result[finite.index].cat.codes.tolist() == by_pandas.cat.codes.tolist()  # the finite values' bins
    assert "'x': " in screen.get_description() and " in the outer bins, which reach to -inf or inf" in screen.get_description()


# pandas finds both columns under each of these labels
SHARED_LABELS = [["a", "a", "b"], pd.Index([np.int64(3), 3, "b"], dtype=object), pd.Index([1, True, "b"], dtype=object)]


@pytest.mark.parametrize("labels", SHARED_LABELS)
def test_a_label_that_names_several_columns_is_refused(labels):
    df = pd.DataFrame([[1, 2, 3], [4, 5, 6]], columns=labels)
    screen = make(df, labels[0], FIXED_NUMBER_OF_BINS, {"number_of_bins": "2"})
    with pytest.raises(TabulonError, match="several columns with the same name"):
        screen.is_valid_transformation()
    with pytest.raises(TabulonError, match="several columns with the same name"):
        screen.get_code()
