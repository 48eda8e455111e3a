"""Small hostile DataFrames that every screen is run over.

Each entry of FRAMES makes a fresh frame (at most 20 rows). The labels and values
that a user's real frames hold and that break screens: labels that are no text
(0 next to "0", True, None, NaN, tuples, intervals, periods, dates, np.int64(3)
beside 3, -0.0 beside 0.0), labels holding markup, code or the code placeholders'
text, duplicated labels, a named column index; values that are no `str`
(categories, bytes, lists and dicts, decimals, durations, intervals, periods,
complex numbers), non-finite numbers and numbers at the edges of their types,
nullable dtypes, tz-aware datetimes with NaT, lone surrogates, pyarrow columns
(where pyarrow imports); rows under two keys, under duplicated labels or an index
named like a column; the empty frames (typed, without rows, without columns) and
the one-row frame. TOKEN is planted in labels and values: it must never reach the
page raw.
"""
import datetime

import numpy as np
import pandas as pd

# The one markup token of the frames: it closes an attribute of either quote, a
# textarea and opens an element. Every planted label and value holds it.
TOKEN = "\"'></textarea><tbn-mark>"
MARKUP = TOKEN + "<script>alert('tbn')</script>"
IMG = TOKEN + "<img src=x onerror=alert(1)>"
# What must never be seen unescaped in a widget that draws HTML: the token's parts,
# each of which escaping changes.
RAW_MARKUP = ("<tbn-mark", "</textarea>", "\"'>")


def _numbers(n=6):
    return [1.5, 2.0, np.nan, 4.0, 2.0, 7.25][:n]


def _texts(n=6):
    return ["a", "b", None, "a", "c", "b"][:n]


def zero_and_text_zero():
    return pd.DataFrame({0: [1, 2, 3, 1, 2, 2], "0": _texts(), "n": _numbers()})


def boolean_and_missing_labels():
    return pd.DataFrame({True: [1, 2, 3, 1, 2, 2], None: _texts(), float("nan"): _numbers(), "n": _numbers()})


def two_header_levels():
    columns = pd.MultiIndex.from_tuples([("g", "num"), ("g", "text"), ("h", "num")])
    return pd.DataFrame(list(zip(_numbers(), _texts(), [1, 2, 3, 4, 5, 6])), columns=columns)


def object_labels():
    return pd.DataFrame(
        {
            pd.Interval(0, 1): _numbers(),
            pd.Period("2024-01", freq="M"): [1, 2, 3, 1, 2, 2],
            datetime.date(2024, 1, 2): _texts(),
            pd.Timestamp("2024-01-02 03:04"): _numbers(),
            "n": _numbers(),
        }
    )


def tuple_label_in_flat_columns():
    df = pd.DataFrame({"p": [9, 9, 9, 9, 9, 9], "q": [0, 0, 0, 0, 0, 0], "n": _numbers()})
    df.columns = pd.Index([("p", "q"), "q", "n"], tupleize_cols=False)
    df[("p", "q")] = [1, 2, 3, 4, 5, 6]
    return df


def code_and_markup_labels():
    return pd.DataFrame(
        {
            "__tabulon_df_old__": _numbers(),
            "it's \"q\" \\ back\nslash": _texts(),
            MARKUP: ["x", "y", "x", "z", "y", "x"],
            IMG: [1, 2, 3, 4, 5, 6],
        }
    )


def duplicated_labels():
    df = pd.DataFrame([[1, "a", 2.0], [2, "b", 3.0], [3, "a", np.nan]], columns=["a", "a", "b"])
    return df


def named_column_index():
    df = pd.DataFrame({"k": ["x", "y", "x", "y"], "m": [1, 2, 3, 4], "v": [0.5, 1.5, 2.5, 3.5]})
    df.columns.name = "value"
    return df


def markup_values():
    values = [MARKUP, IMG, None, MARKUP, "plain", IMG]
    # Series built on their own default index would be aligned to the frame's index
    # (and come out all missing): they take the frame's index themselves.
    index = pd.CategoricalIndex([MARKUP, IMG, "r3", "r4", "r5", "r6"])
    return pd.DataFrame(
        {
            "object": pd.Series(values, dtype=object, index=index),
            "string": pd.Series(values, dtype="string", index=index),
            "category": pd.Categorical(values, categories=[MARKUP, IMG, "plain", "<b>unused</b>"]),
            "bytes": [v.encode() if v else None for v in values],
            "n": _numbers(),
        },
        index=index,
    )


def non_finite_numbers():
    return pd.DataFrame(
        {"x": [1.0, np.inf, -np.inf, np.nan, 2.0, 3.0], "k": ["a", "b", "a", "b", "a", "b"], "y": [1, 2, 3, 4, 5, 6]}
    )


def nullable_dtypes():
    return pd.DataFrame(
        {
            "i": pd.array([1, None, 3, 4, 1, 2], dtype="Int64"),
            "f": pd.array([1.5, None, 3.0, 4.0, 2.5, 0.5], dtype="Float64"),
            "b": pd.array([True, None, False, True, False, True], dtype="boolean"),
            "s": pd.array(["a", None, "b", "a", "c", "b"], dtype="string"),
        }
    )


def tz_datetimes():
    when = pd.to_datetime(
        ["2024-01-01", None, "2024-02-01", "2024-03-01", "2024-03-05", "2024-04-01"], format="ISO8601"
    ).tz_localize("Europe/Berlin")
    return pd.DataFrame({"when": when, "n": _numbers(), "k": _texts()})


def containers():
    return pd.DataFrame(
        {"boxes": [[1, 2], {"k": MARKUP}, None, [1, 2], [], {"k": 1}], "n": _numbers(), "k": _texts()}
    )


def index_and_count_columns():
    return pd.DataFrame(
        {"a": [1, 2, 3, 4], "count": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04"])}
    ).reset_index()


def empty():
    return pd.DataFrame({"n": pd.Series([], dtype="float64"), "k": pd.Series([], dtype=object)})


def one_row():
    return pd.DataFrame({"n": [1.5], "k": ["a"], "d": pd.to_datetime(["2024-01-01"])})


def sales_convert_dtypes():
    """The project's own example after convert_dtypes(): nullable columns throughout."""
    import tabulon

    return pd.read_csv(tabulon.sales_csv, nrows=20).convert_dtypes()


def odd_value_types():
    """Values of types a user's data holds beside the usual ones: decimals, durations
    with NaT, intervals (what binning makes), monthly periods, complex numbers."""
    from decimal import Decimal

    return pd.DataFrame(
        {
            "decimal": [Decimal("1.5"), Decimal("2"), None, Decimal("-0.25"), Decimal("2"), Decimal("7")],
            "duration": pd.to_timedelta(["1 days", None, "2 hours", "1 days", "3 min", "0 s"]),
            "interval": pd.cut([1, 5, 9, 1, 5, np.nan], bins=[0, 3, 6, 10]),
            "period": pd.PeriodIndex(["2024-01", "2024-02", None, "2024-01", "2024-03", "2024-02"], freq="M"),
            "complex": [1 + 2j, 0j, complex("nan"), -1j, 1 + 2j, 3 + 0j],
            "n": _numbers(),
        }
    )


def number_edges():
    """Numbers at the edges of their types: uint64 above 2**63, finite floats near the
    largest, subnormals, nullable booleans and Int8 with NA."""
    return pd.DataFrame(
        {
            "big": np.array([2**63 + 1, 2**64 - 1, 0, 2**63 + 1, 5, 2**63], dtype="uint64"),
            "extreme": [1.7e308, -1.7e308, np.nan, 5e-324, -5e-324, 2.2250738585072014e-308],
            "flag": pd.array([True, None, False, True, False, None], dtype="boolean"),
            "small": pd.array([1, None, -128, 127, 1, 0], dtype="Int8"),
        }
    )


def half_floats():
    return pd.DataFrame(
        {"half": np.array([1.5, 2.0, np.nan, 65504, -0.5, 2.0], dtype="float16"), "k": _texts()}
    )


def lone_surrogates():
    """Text with lone surrogates, as pd.read_csv(..., encoding_errors="surrogateescape")
    reads bytes that are no UTF-8 (with pandas 2.2: pandas 3's pyarrow text cannot hold
    them), in values and a label."""
    bad = b"caf\xe9".decode("utf-8", "surrogateescape")
    values = pd.Series(["a", bad, None, "a", bad + "!", "b"], dtype=object)
    return pd.DataFrame(
        {0: values, 1: pd.Series(_texts(), dtype=object), 2: _numbers()}
    ).set_axis(pd.Index([bad, "k", "n"], dtype=object), axis=1)


def row_multiindex():
    """Rows labelled by two keys, as a group-by of two columns gives them."""
    index = pd.MultiIndex.from_tuples([("a", 1), ("a", 2), ("b", 1), ("b", 2), ("c", 1), ("c", 3)], names=["k", "j"])
    return pd.DataFrame({"n": _numbers(), "t": _texts(), "i": [1, 2, 3, 4, 5, 6]}, index=index)


def index_named_like_a_column():
    df = pd.DataFrame({"n": _numbers(), "k": _texts()}, index=pd.Index([10, 11, 12, 13, 14, 15], name="n"))
    return df


def duplicated_row_labels():
    return pd.DataFrame({"n": _numbers(), "k": _texts()}, index=["r", "r", "s", "s", "r", "t"])


def zero_rows_typed():
    return pd.DataFrame(
        {
            "i": pd.Series([], dtype="int64"),
            "when": pd.Series([], dtype="datetime64[ns]"),
            "b": pd.Series([], dtype="bool"),
            "s": pd.Series([], dtype="string"),
            "c": pd.Categorical([], categories=["x", "y"]),
        }
    )


def no_columns():
    return pd.DataFrame(index=range(3))


def equal_labels_of_other_types():
    """Labels pandas takes as equal though their types differ: np.int64(3) beside 3,
    -0.0 beside 0.0; and a label that is the frame's own variable name."""
    return pd.DataFrame(
        [[1, 2, 1.5, 2.5, "a"], [3, 4, np.nan, 0.5, "b"], [5, 6, 7.25, 1.0, None], [1, 2, 2.0, 4.0, "a"]],
        columns=pd.Index([np.int64(3), 3, -0.0, 0.0, "df"], dtype=object),
    )


def arrow_columns():
    """pyarrow-backed text and integers with nulls (pandas 3's text is pyarrow-backed)."""
    import pyarrow as pa

    return pd.DataFrame(
        {
            "text": pd.Series(["a", None, MARKUP, "a", "b", None], dtype=pd.ArrowDtype(pa.string())),
            "int": pd.Series([1, None, 3, 1, 2, 5], dtype=pd.ArrowDtype(pa.int64())),
            "n": _numbers(),
        }
    )


def _has_pyarrow():
    try:
        import pyarrow  # noqa: F401
    except ImportError:
        return False
    return True


FRAMES = {
    f.__name__: f
    for f in [
        zero_and_text_zero,
        boolean_and_missing_labels,
        two_header_levels,
        object_labels,
        tuple_label_in_flat_columns,
        code_and_markup_labels,
        duplicated_labels,
        named_column_index,
        markup_values,
        non_finite_numbers,
        nullable_dtypes,
        tz_datetimes,
        containers,
        index_and_count_columns,
        empty,
        one_row,
        sales_convert_dtypes,
        odd_value_types,
        number_edges,
        half_floats,
        lone_surrogates,
        row_multiindex,
        index_named_like_a_column,
        duplicated_row_labels,
        zero_rows_typed,
        no_columns,
        equal_labels_of_other_types,
        *([arrow_columns] if _has_pyarrow() else []),
    ]
}

# The frames of every dtype pandas lists in its own test catalogue, and the kinds beside it.
from tests.screens.catalogue import CATALOGUE  # noqa: E402

FRAMES.update(CATALOGUE)
