"""Frames of every dtype pandas knows, read from pandas' own test catalogue.

pandas keeps in `pandas._testing` the lists of dtypes its own extension-array tests
run every behaviour against (ALL_NUMPY_DTYPES, ALL_REAL_EXTENSION_DTYPES,
ALL_PYARROW_DTYPES where pyarrow imports, STRING_DTYPES, COMPLEX_DTYPES, ...). The
lists are read when the table is collected: a dtype that a new pandas adds comes into
the table by itself, or, when `column_values` cannot make values of it, is named by
the test of the catalogue (test_the_catalogue_builds_every_dtype_pandas_lists).

Beside the catalogue: categoricals of several kinds, sparse, pyarrow's nested and
dictionary types, object columns that mix kinds, and Period, Interval and Timedelta
row indexes. Each frame has six rows with missing values where the dtype holds them;
its first odd column comes first, the others after the ordinary columns "k" (text)
and "n" (numbers). ODD_COLUMNS names the odd columns of each frame: the table runs each
screen on each column kind of them that it offers.
"""
import datetime
from decimal import Decimal

import numpy as np
import pandas as pd
import pandas._testing as tm

ROWS = 6
K = ["a", "b", None, "a", "c", "b"]
N = [1.5, 2.0, np.nan, 4.0, 2.0, 7.25]
# times with a repeated one (events), and a missing one
TIMES = [datetime.datetime(2024, 1, 1, 8), datetime.datetime(2024, 1, 1, 8), None,
         datetime.datetime(2024, 1, 3, 12, 30), datetime.datetime(2024, 1, 20), datetime.datetime(2024, 2, 1)]


def _has_pyarrow():
    try:
        import pyarrow  # noqa: F401
    except ImportError:
        return False
    return True


def catalogue_entries():
    """(list name, entry) of every list of dtypes in pandas._testing, in its order."""
    entries = []
    for name in sorted(n for n in dir(tm) if n.endswith("_DTYPES") and n.isupper()):
        value = getattr(tm, name)
        if isinstance(value, (list, tuple)):
            entries.extend((name, entry) for entry in value)
    return entries


def _is_arrow(entry):
    return type(entry).__module__.startswith("pyarrow")


def dtype_of(name, entry):
    """The pandas dtype a column of the entry has, and the kind of values it holds:
    "bytes" for numpy's fixed-width bytes, "text" for numpy's fixed-width text and the
    entries of STRING_DTYPES, else None."""
    if _is_arrow(entry):
        return pd.ArrowDtype(entry), None
    dtype = pd.api.types.pandas_dtype(entry)
    kind = getattr(dtype, "kind", None)
    if name == "BYTES_DTYPES" or kind == "S":
        return pd.Series([b"a"], dtype=entry).dtype, "bytes"
    if name == "STRING_DTYPES" or kind == "U":
        return pd.Series(["a", None], dtype=entry).dtype, "text"
    return dtype, None


def column_values(dtype, values=None):
    """Six values of the dtype, with missing ones where it holds them; LookupError for a
    dtype it cannot make values of."""
    if values == "bytes":
        return pd.Series([b"a", b"bc", b"", b"a", b"\xff", b"bc"], dtype=dtype)
    if values == "text":
        return pd.Series(K, dtype=dtype)
    if isinstance(dtype, pd.ArrowDtype):
        return _arrow_values(dtype)
    kind = getattr(dtype, "kind", None)
    if isinstance(dtype, pd.api.extensions.ExtensionDtype) and not isinstance(dtype, pd.ArrowDtype):
        if kind in "iu":
            return pd.Series([1, None, 3, 1, 2, 5], dtype=dtype)
        if kind == "f":
            return pd.Series([1.5, None, -0.5, 4.0, 1.5, 7.25], dtype=dtype)
        if kind == "b":
            return pd.Series([True, None, False, True, False, True], dtype=dtype)
        if kind in ("O", "U"):
            return pd.Series(K, dtype=dtype)
        raise LookupError(dtype)
    if kind == "b":
        return pd.Series([True, False, True, True, False, True], dtype=dtype)
    if kind in "iu":
        return pd.Series([1, 2, 3, 1, 2, 5], dtype=dtype)
    if kind == "f":
        return pd.Series(N, dtype=dtype)
    if kind == "c":
        return pd.Series([1 + 2j, 0j, complex("nan"), -1j, 1 + 2j, 3 + 0j], dtype=dtype)
    if kind == "M":
        return pd.Series(pd.to_datetime(TIMES), dtype=dtype)
    if kind == "m":
        return pd.Series(pd.to_timedelta(["1 days", None, "2 hours", "1 days", "3 min", "0 s"]), dtype=dtype)
    if kind == "O":
        return pd.Series(["a", "b", None, "a", "c", "b"], dtype=dtype)
    if kind == "S":
        return pd.Series([b"a", b"bc", b"", b"a", b"\xff", b"bc"], dtype=dtype)
    raise LookupError(dtype)


def _arrow_values(dtype):
    import pyarrow as pa

    t = dtype.pyarrow_dtype
    if pa.types.is_boolean(t):
        values = [True, None, False, True, False, True]
    elif pa.types.is_unsigned_integer(t) or pa.types.is_signed_integer(t):
        values = [1, None, 3, 1, 2, 5]
    elif pa.types.is_floating(t):
        values = [1.5, None, -0.5, 4.0, 1.5, 7.25]
    elif pa.types.is_decimal(t):
        values = [Decimal("1.5"), None, Decimal("-0.25"), Decimal("2"), Decimal("1.5"), Decimal("7")]
    elif pa.types.is_string(t) or pa.types.is_large_string(t):
        values = K
    elif pa.types.is_binary(t) or pa.types.is_large_binary(t):
        values = [b"a", b"bc", None, b"a", b"\xff", b"bc"]
    elif pa.types.is_time(t):
        values = [datetime.time(8), datetime.time(8), None, datetime.time(12, 30), datetime.time(23, 59), datetime.time(0)]
    elif pa.types.is_date(t):
        values = [datetime.date(2024, 1, 1), datetime.date(2024, 1, 1), None, datetime.date(2024, 1, 3),
                  datetime.date(2024, 1, 20), datetime.date(2024, 2, 1)]
    elif pa.types.is_timestamp(t):
        values = pd.Series(pd.to_datetime(TIMES))
        if t.tz is not None:
            values = values.dt.tz_localize(t.tz)
        return values.astype(dtype)
    elif pa.types.is_duration(t):
        return pd.Series(pd.to_timedelta(["1 days", None, "2 hours", "1 days", "3 min", "0 s"])).astype(dtype)
    else:
        raise LookupError(dtype)
    return pd.Series(values, dtype=dtype)


def catalogue_columns():
    """{label: (dtype, values kind)} for every dtype of the catalogue, once each; and the
    entries it cannot make values of."""
    columns, unknown = {}, []
    for name, entry in catalogue_entries():
        try:
            dtype, values = dtype_of(name, entry)
            column_values(dtype, values)
        except (LookupError, TypeError, ValueError) as error:
            unknown.append((name, entry, f"{type(error).__name__}: {error}"))
            continue
        label = f"object of {values or 'text'}" if str(dtype) == "object" else str(dtype)
        columns.setdefault(label, (dtype, values))
    return columns, unknown


def family(label, dtype):
    """The frame a catalogue dtype goes to."""
    if isinstance(dtype, pd.ArrowDtype):
        import pyarrow as pa

        t = dtype.pyarrow_dtype
        if pa.types.is_timestamp(t):
            return "cat_arrow_timestamps"
        if pa.types.is_time(t) or pa.types.is_date(t) or pa.types.is_duration(t):
            return "cat_arrow_times"
        if pa.types.is_string(t) or pa.types.is_binary(t):
            return "cat_arrow_text"
        return "cat_arrow_numbers"
    if isinstance(dtype, pd.api.extensions.ExtensionDtype):
        return "cat_masked"
    if dtype.kind in "iufc":
        return "cat_numpy_numbers"
    return "cat_numpy_other"


def _frame(odd):
    """The odd columns, the first of them first, the others after "k" and "n"."""
    items = list(odd.items())
    data = {}
    for label, values in items[:1]:
        data[label] = values
    data["k"] = pd.Series(K, dtype=object)
    data["n"] = pd.Series(N)
    for label, values in items[1:]:
        data[label] = values
    df = pd.DataFrame(data)
    for label, values in odd.items():  # pd.DataFrame keeps the dtypes (numpy's bytes become objects)
        assert df[label].dtype == values.dtype or values.dtype.kind == "S", (label, df[label].dtype, values.dtype)
    return df


def _catalogue_frame(name):
    def make():
        columns, _ = catalogue_columns()
        return _frame({label: column_values(d, v) for label, (d, v) in columns.items() if family(label, d) == name})

    make.__name__ = name
    return make


def cat_categories():
    """Categoricals: of text, of numbers, of Timestamps, the Intervals of pd.cut, and
    ordered text with unused categories."""
    return _frame(
        {
            "category of text": pd.Series(pd.Categorical(K)),
            "category of numbers": pd.Series(pd.Categorical([3, 1, None, 3, 2, 1])),
            "category of Timestamps": pd.Series(pd.Categorical(pd.to_datetime(TIMES))),
            "category of pd.cut": pd.Series(pd.cut(pd.Series([1.0, 2.5, np.nan, 4.0, 1.5, 3.25]), 4)),
            "ordered category": pd.Series(
                pd.Categorical(["low", "high", None, "low", "mid", "high"],
                               categories=["low", "mid", "high", "unused"], ordered=True)
            ),
        }
    )


def cat_mixed_objects():
    """Sparse numbers, object columns that mix kinds, bytes that are no UTF-8."""
    return _frame(
        {
            "sparse": pd.Series(pd.arrays.SparseArray([0.0, 1.5, np.nan, 0.0, 2.0, 0.0])),
            "timestamps and text": pd.Series(
                [pd.Timestamp("2024-01-01"), "2024-02-01", None, "not a date", pd.Timestamp("2024-03-01"), "x"],
                dtype=object),
            "text and NaT": pd.Series(["a", np.datetime64("NaT"), "b", None, "a", "c"], dtype=object),
            "mixed scalars": pd.Series([1, "a", 2.5, None, True, "a"], dtype=object),
            "bytes not UTF-8": pd.Series([b"a", b"\xff\xfe", None, b"a", b"\xc3", b"b"], dtype=object),
        }
    )


def cat_arrow_nested():
    """pyarrow's nested and dictionary-encoded types."""
    import pyarrow as pa

    return _frame(
        {
            "dictionary[pyarrow]": pd.Series(K, dtype=pd.ArrowDtype(pa.dictionary(pa.int32(), pa.string()))),
            "list[pyarrow]": pd.Series([[1, 2], [3], None, [1, 2], [], [4]], dtype=pd.ArrowDtype(pa.list_(pa.int64()))),
            "struct[pyarrow]": pd.Series(
                [{"x": 1, "y": "a"}, {"x": 2, "y": "b"}, None, {"x": 1, "y": "a"}, {"x": 3, "y": None}, {"x": 2, "y": "b"}],
                dtype=pd.ArrowDtype(pa.struct([("x", pa.int64()), ("y", pa.string())])),
            ),
        }
    )


def _indexed(index):
    def make():
        return pd.DataFrame(
            {"n": N, "k": pd.Series(K, dtype=object, index=index), "when": pd.to_datetime(TIMES)}, index=index
        )

    return make


def cat_period_index():
    return _indexed(pd.period_range("2024-01", periods=ROWS, freq="M"))()


def cat_interval_index():
    return _indexed(pd.interval_range(0, ROWS))()


def cat_timedelta_index():
    return _indexed(pd.timedelta_range("1 day", periods=ROWS))()


_FAMILIES = ["cat_numpy_numbers", "cat_numpy_other", "cat_masked"]
if _has_pyarrow():
    _FAMILIES += ["cat_arrow_numbers", "cat_arrow_text", "cat_arrow_times", "cat_arrow_timestamps"]

CATALOGUE = {
    f.__name__: f
    for f in [
        *[_catalogue_frame(name) for name in _FAMILIES],
        cat_categories,
        cat_mixed_objects,
        *([cat_arrow_nested] if _has_pyarrow() else []),
        cat_period_index,
        cat_interval_index,
        cat_timedelta_index,
    ]
}

# The ordinary columns of the catalogue's frames: every other column is an odd one.
ORDINARY = ("k", "n", "when")


def odd_columns(name, df):
    """The labels of the frame's odd columns (those of the row-index frames: none, the
    index is what is odd)."""
    if name.endswith("_index"):
        return []
    return [label for label in df.columns if label not in ORDINARY]
