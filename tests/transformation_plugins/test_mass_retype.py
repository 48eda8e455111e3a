"""Bulk change of data types: the loop, the target types and their options."""

import ast

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tabulon.helper
import tabulon.helper.utils as utils
from tabulon.helper import DF_OLD, TabulonError, Window
from tabulon.plugins import TransformationPlugin
from tabulon.transformation_plugins import mass_retype as mr
from tabulon.transformation_plugins.mass_retype import (
    ADVANCED_SECTION_SEPARATOR,
    DTYPE_CHOICES,
    DTYPE_TRANSFORMATION,
    DtypeSelector,
    MassRetype,
    get_source_dtype,
    has_na,
)
from tests.transformations.test_row_filter import run_code


def frame():
    return pd.DataFrame(
        {
            "ints": [1, 2, 3],
            "gappy": [1.0, None, 3.0],
            "digits": pd.Series(["1", "2", "3"], dtype="string"),
            "digits_obj": pd.Series(["4", "5", None], dtype=object),
            "when": pd.to_datetime(["2024-01-31", "2024-02-29", None]),
            "dates": ["31.01.2024", "29.02.2024", "01.03.2024"],
            "spans": ["1 days", "2 hours", None],
            "flags": [1, 0, 1],
        }
    )


def by_hand(columns, convert, suffix=""):
    def run(df):
        out = df.copy()
        for c in columns:
            out[c + suffix] = convert(df[c])
        return out

    return run


# (id, columns, target, suffix, format, result by hand)
CASES = [
    ("string", ["ints", "gappy"], "string", "", None, by_hand(["ints", "gappy"], lambda s: s.astype("string"))),
    ("int", ["ints", "flags"], "int64", "", None, by_hand(["ints", "flags"], lambda s: s.astype("int64"))),
    ("int-with-gaps", ["ints", "gappy"], "int64", "", None, by_hand(["ints", "gappy"], lambda s: s.astype("Int64"))),
    ("int8-gaps", ["gappy"], "int8", "_i", None, by_hand(["gappy"], lambda s: s.astype("Int8"), "_i")),
    ("int32-text", ["digits"], "int32", "", None, by_hand(["digits"], lambda s: s.astype("int32"))),
    ("float", ["digits_obj"], "float64", "", None, by_hand(["digits_obj"], lambda s: s.astype("float64"))),
    ("float16", ["ints"], "float16", " ", None, by_hand(["ints"], lambda s: s.astype("float16"), " ")),
    ("bool", ["flags"], "bool", "", None, by_hand(["flags"], lambda s: s.astype(bool))),
    ("category", ["digits", "ints"], "category", "", None, by_hand(["digits", "ints"], lambda s: s.astype("category"))),
    ("datetime-inferred", ["digits_obj"], "datetime64[ns]", "", None, None),
    ("datetime-format", ["dates"], "datetime64[ns]", "_d", "%d.%m.%Y",
     by_hand(["dates"], lambda s: pd.to_datetime(s, format="%d.%m.%Y"), "_d")),
    ("timedelta", ["spans"], "timedelta64[ns]", "", None, by_hand(["spans"], pd.to_timedelta)),
    ("object", ["ints"], "object", "", None, by_hand(["ints"], lambda s: s.astype("object"))),
    ("uint", ["flags"], "uint8", "", None, by_hand(["flags"], lambda s: s.astype("uint8"))),
    ("date-to-text", ["when"], "string", "", "%d.%m.%Y", by_hand(["when"], lambda s: s.dt.strftime("%d.%m.%Y").astype("string"))),
    ("date-to-text-plain", ["when"], "string", "", "", by_hand(["when"], lambda s: s.astype("string"))),
]


@pytest.mark.parametrize("case_id,columns,target,suffix,fmt,expected", CASES, ids=[c[0] for c in CASES])
def test_generated_code_does_what_pandas_by_hand_does(case_id, columns, target, suffix, fmt, expected):
    df = frame()
    if case_id == "datetime-inferred":
        df["digits_obj"] = pd.Series(["2024-01-01", "2024-02-01", None], dtype=object)
        expected = by_hand(["digits_obj"], pd.to_datetime)
    screen = MassRetype(df=df)
    screen.test_set_column_names(columns)
    screen.test_set_target_dtype(target)
    if fmt is not None:
        screen.test_set_string_format(fmt)
    screen.new_column_name_suffix_input.value = suffix
    lines = screen.get_code().splitlines()
    assert lines[0] == f"for column_name in {columns!r}:" and lines[1].startswith(f"    {DF_OLD}[column_name")
    pd.testing.assert_frame_equal(run_code(screen.get_code(), df)["df"], expected(df))


def test_template_forms_and_special_selection():
    screen = MassRetype(df=frame())
    screen.test_set_column_names(["ints"])
    screen.test_set_target_dtype("float32")
    screen.new_column_name_suffix_input.value = "_f"
    assert screen.get_code() == (
        f"for column_name in ['ints']:\n    {DF_OLD}[column_name + '_f'] = {DF_OLD}[column_name].astype('float32')")
    screen.columns_input.value = ["[Numeric columns]"]
    screen.test_set_target_dtype("float32")
    screen.new_column_name_suffix_input.value = ""
    assert screen.get_code().splitlines()[0] == f"for column_name in {DF_OLD}.select_dtypes('number').columns:"
    out = run_code(screen.get_code(), frame())["df"]
    assert all(out[c].dtype == np.float32 for c in ["ints", "gappy", "flags"])


def test_execution_records_description_and_facts(monkeypatch):
    events = []
    monkeypatch.setattr(utils, "log_action", lambda *a, **kw: events.append((a, kw)))
    df = frame()
    screen = MassRetype(df=df)
    screen.test_set_column_names(["ints", "flags"])
    screen.test_set_target_dtype("float64")
    screen.execute()
    assert screen.result["description"] == "<b>Change data type</b> of [&#x27;ints&#x27;, &#x27;flags&#x27;] to Float"
    assert screen.result["type"] == "MassRetype"
    (args, facts), = [e for e in events if e[0][0] == "transformation"]
    assert args == ("transformation", "MassRetype", "execute first time")
    assert facts["dtype_change_from_int64"] is True and facts["dtype_change_to_float64"] is True
    assert facts["dtype_change_pair"] == "int64 to float64"
    assert screen.result["result_df"]["ints"].dtype == np.float64 and df["ints"].dtype == np.int64


def test_nothing_picked_changes_nothing_and_the_history_names_no_column():
    df = frame()
    screen = MassRetype(df=df)
    assert screen.get_code().splitlines()[0] == "for column_name in []:"
    screen.execute()
    pd.testing.assert_frame_equal(screen.result["result_df"], df)
    assert screen.result["description"] == "<b>Change data type</b> of [] to String/Text"


def test_separator_refuses_silently_and_a_frame_without_columns_explains():
    screen = MassRetype(df=frame())
    screen.test_set_target_dtype(ADVANCED_SECTION_SEPARATOR)
    assert "This is a separator" in screen.dtype_selector.option_section.children[0].value
    screen.execute()
    assert screen.result is None
    empty = MassRetype(df=pd.DataFrame(index=[0, 1]))
    with pytest.raises(TabulonError, match="no columns"):
        empty.is_valid_transformation()
    empty.render_in(Window())


def test_selector_rebuilds_for_new_columns_and_resets_the_target():
    screen = MassRetype(df=frame())
    screen.test_set_column_names(["when"])
    screen.test_set_target_dtype("int16")
    first = screen.dtype_selector
    screen.test_set_column_names(["when", "ints"])
    assert screen.dtype_selector is not first
    assert screen.dtype_selector_wrapper.children == (screen.dtype_selector,)
    assert screen.dtype_selector.dropdown.value == "string"  # the soft value, not the earlier choice
    assert str(screen.dtype_selector.old_column_dtype) == "string"  # two types: "string"
    assert type(screen.dtype_selector.option_section).__name__ == "NoOptionsEmbeddable"
    with pytest.raises(AttributeError):
        screen.test_set_string_format("%Y")
    screen.test_set_column_names(["when"])
    assert type(screen.dtype_selector.option_section).__name__ == "DatetimeToStringOptionsEmbeddable"
    screen.test_set_target_dtype("datetime64[ns]")
    section = screen.dtype_selector.option_section
    assert type(section).__name__ == "DatetimeOptionsEmbeddable" and section.string_format_text._input.focus_after_init
    assert section.get_kwargs() == {}
    section.string_format_text.value = "%Y"
    assert section.get_kwargs() == {"format": "%Y"}


def test_table_of_targets():
    assert len(DTYPE_TRANSFORMATION) == 18 and [k for _, k in DTYPE_CHOICES] == list(DTYPE_TRANSFORMATION)
    assert DTYPE_CHOICES[0] == ("String/Text", "string") and DTYPE_CHOICES[7] == (
        "---- advanced options ----", ADVANCED_SECTION_SEPARATOR)
    handler = DTYPE_TRANSFORMATION["int64"]["handler"](columns=["a"], source_dtype=np.dtype("float64"), has_na=False)
    section = mr.NoOptionsEmbeddable()
    assert handler.get_code(section) == f"{DF_OLD}[column_name].astype('int')"
    assert DTYPE_TRANSFORMATION["bool"]["handler"](columns=[], source_dtype=None, has_na=False).get_code(section) == (
        f"{DF_OLD}[column_name].astype(bool)")
    kw = mr.DefaultHandler(columns=[], source_dtype=None, has_na=False).kwargs_to_string
    assert kw({"a": True, "b": 1, "c": None, "d": "it's"}) == "a=True, d=\"it's\"" and kw({}) == ""


def test_missing_values_and_source_type_of_the_picked_columns_only(monkeypatch):
    errors = []
    monkeypatch.setattr(tabulon.helper, "log_error", lambda *a, **kw: errors.append(a))
    df = frame()
    df["tz"] = df["when"].dt.tz_localize("UTC")
    assert has_na(df) and not has_na(df[["ints"]]) and not has_na(pd.DataFrame())
    assert get_source_dtype(df, ["ints", "flags"]) == np.dtype("int64")
    assert get_source_dtype(df, ["ints", "gappy"]) == "string"
    selector = DtypeSelector(transformation=None, df=df, columns=["ints", "flags"])
    assert selector.has_na is False
    assert DtypeSelector(None, df, ["ints", "gappy"]).has_na is True
    assert errors == []
    DtypeSelector(transformation=None, df=df, columns=["tz"])
    assert errors == [("missing feature", errors[0][1], f"unavailable column dtype: {df['tz'].dtype}")]
    # repeated labels: both columns count
    twice = pd.DataFrame([[1, None]], columns=["x", "x"])
    assert DtypeSelector(None, twice, ["x"]).has_na is True


@settings(max_examples=50, deadline=None)
@given(fmt=st.lists(st.sampled_from(["%", "d", "'", '"', "\\", "\n", "Y", " ", "{", ")"]), max_size=10).map("".join))
def test_a_typed_format_only_builds_the_format(fmt):
    screen = MassRetype(df=frame())
    screen.test_set_column_names(["dates"])
    screen.test_set_target_dtype("datetime64[ns]")
    screen.test_set_string_format(fmt)
    tree = ast.parse(screen.get_code())
    (loop,) = tree.body
    (assign,) = loop.body
    call = assign.value
    assert call.func.attr == "to_datetime"
    if fmt:
        assert [(k.arg, ast.literal_eval(k.value)) for k in call.keywords] == [("format", fmt)]
    else:
        assert call.keywords == []


def test_listed_as_plugin():
    assert MassRetype in TransformationPlugin.get_plugins()
    screen = MassRetype(df=frame())
    window = Window()
    screen.render_in(window)
    assert screen.columns_input.value == []



@pytest.mark.parametrize(
    "values",
    [
        [1.5, np.nan, 2.0],
        np.array([1.5, np.nan], dtype="float32"),
        pd.to_datetime(["2020-01-01", None]),
        pd.to_timedelta(["1D", None]),
        pd.Categorical(["a", None, "b"]),
        pd.Categorical([None, "a"], categories=[f"c{i}" for i in range(300)] + ["a"]),  # int16 codes
        pd.to_datetime(["2020-01-01", None]).tz_localize("UTC"),
        ["a", None],
        pd.array([1, None], dtype="Int64"),
        pd.array(["a", None], dtype="string"),
        pd.array([True, None], dtype="boolean"),
    ],
    ids=repr,
)
def test_missing_values_are_found_in_every_kind_of_column(values):
    df = pd.DataFrame({"x": values})
    assert has_na(df) is True
    assert has_na(df.dropna()) is False


def test_missing_values_in_columns_that_are_views_of_one_block():
    # the columns of a frame made from one 2-D array share a block and are not contiguous
    block = np.arange(12.0).reshape(4, 3)
    block[3, 2] = np.nan
    df = pd.DataFrame(block)
    assert has_na(df) is True and has_na(df[[0, 1]]) is False
    assert has_na(pd.DataFrame({"i": [1, 2], "b": [True, False]})) is False


# ---------------------------------------------------------------- numbers that do not convert

IDS = ["12345678901234567890", "00123", "9007199254740993", "42"]
MIXED = [1, "a", 2.5, None, True]


def failed_execution(df, column, target):
    """The plain message that the error modal shows for a failed conversion (the
    screen's own one), after checking that pandas itself fails on it."""
    screen = MassRetype(df=df)
    screen.test_set_column_names([column])
    screen.test_set_target_dtype(target)
    with pytest.raises((ValueError, OverflowError, TypeError)) as failure:
        screen.execute()
    shown = screen.get_exception_message(failure.value)
    assert shown is not None and "notification-error" in shown.value
    return shown.value


@pytest.mark.parametrize("values,target,value,then", [
    (IDS, "int64", "&#x27;12345678901234567890&#x27;", "Choose Unsigned integer (64-bit)"),
    (IDS, "int8", "&#x27;12345678901234567890&#x27;", "Choose Unsigned integer (64-bit)"),
    (["1", "99999999999", None], "int32", "&#x27;99999999999&#x27;", "Choose Integer:"),
    (["-1", "12345678901234567890"], "int64", "&#x27;12345678901234567890&#x27;", "Choose Float"),
    (MIXED, "float64", "&#x27;a&#x27;", "pd.to_numeric(df[&#x27;c&#x27;], errors='coerce')"),
    (MIXED, "int64", "&#x27;a&#x27;", "pd.to_numeric(df[&#x27;c&#x27;], errors='coerce')"),
    ([1.0, 2.5, None], "int64", "2.5", "no whole number"),
])
def test_a_conversion_the_values_do_not_allow_is_refused_plainly(values, target, value, then):
    df = pd.DataFrame({"other": range(len(values)), "c": pd.Series(values, dtype=object)})
    if isinstance(values[1], float):
        df["c"] = df["c"].astype("float64")
    text = failed_execution(df, "c", target)
    assert f"The column <b>c</b> holds the value <b>{value}</b>" in text and then in text
    assert "Traceback" not in text and "C long" not in text and "could not convert" not in text
    if "Choose Unsigned" in then:  # what the message offers works
        assert df["c"].astype("uint64").tolist() == [int(v) for v in values]
    if "to_numeric" in then:
        assert pd.to_numeric(df["c"], errors="coerce").isna().tolist() == [False, True, False, True, False]


def test_whole_numbers_beyond_what_a_float_holds_get_a_note_and_the_result():
    df = pd.DataFrame({"ids": IDS, "big": [2**53 + 1, 1, 2, 3], "small": [1, 2, 3, 2**53]})
    for column, target, note in [
        ("ids", "float64", "12345678901234567890 became 1.2345678901234567e+19"),
        ("big", "float64", "9007199254740993 became 9007199254740992.0"),
        ("big", "float32", "Float (32-bit) holds whole numbers exactly only up to 16777216"),
        ("small", "float64", None),  # 2**53 itself is exact
    ]:
        screen = MassRetype(df=df)
        screen.test_set_column_names([column])
        screen.test_set_target_dtype(target)
        screen.execute()
        assert screen.result["result_df"][column].tolist() == df[column].astype(target).tolist()
        (insight,) = screen._tbn_transformation_insight_outlet.children
        if note is None:
            assert not getattr(insight, "value", "")
        else:
            assert note in insight.value and f"<b>{column}</b>" in insight.value
