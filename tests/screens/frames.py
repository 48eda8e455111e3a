"""Small hostile DataFrames that every screen is run over.

Each entry of FRAMES makes a fresh frame (at most 20 rows). The labels and values
that a user's real frames hold and that break screens: labels that are no text
(0 next to "0", True, None, NaN, tuples, intervals, periods, dates), labels holding
markup, code or the code placeholders' text, duplicated labels, a named column
index; values that are no `str` (categories, bytes, lists and dicts), non-finite
numbers, nullable dtypes, tz-aware datetimes with NaT; and the empty and one-row
frames. MARKUP is planted in labels and values: it must never reach the page raw.
"""
import datetime

import numpy as np
import pandas as pd

MARKUP = "<script>alert('tbn')</script>"
IMG = "<img src=x onerror=alert(1)>"
# What must never be seen unescaped in a widget that draws HTML.
RAW_MARKUP = ("<script>alert(", "<img src=x")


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
    # The columns are given as arrays: Series would be aligned on the index and come out all missing.
    return pd.DataFrame(
        {
            "object": pd.array(values, dtype=object),
            "string": pd.array(values, dtype="string"),
            "category": pd.Categorical(values, categories=[MARKUP, IMG, "plain", "<b>unused</b>"]),
            "bytes": [v.encode() if v else None for v in values],
            "n": _numbers(),
        },
        index=pd.CategoricalIndex([MARKUP, IMG, "r3", "r4", "r5", "r6"]),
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
    ]
}
