"""Every screen of the main interface over every hostile frame of frames.py.

One driver per screen opens it as the main interface does, fills its inputs for the
column(s) it picks from the frame, runs it, and hands back what it made. For every
(screen, frame) pair the same invariants are checked:

1. the screen ends in a result or in a plain message: no exception escapes a widget
   callback or the background work, no raw traceback or exception text is shown, and
   no warning is printed;
2. on success, the recorded code run in a fresh namespace holding only the input
   frame, with warnings as errors, gives exactly the screen's result;
3. the input frame and the user's variables stay as they were; only the chosen name
   is bound;
4. no markup planted in labels or values reaches the page unescaped (HTML values,
   HTML descriptions and outputs, the texts of the data grid's JSON; the toggle row's
   HTML has a test of its own); option texts, tooltips and plain descriptions are
   drawn as text by the page;
5. a step that reports success does what it says: no column with more missing values
   than the column it comes from (a new column is measured against the chosen one), no
   label turned into its text, no column dropped that was not asked for, and the values
   of the by-hand pandas result each transformation driver gives; the pivot view draws a
   table or shows the one message its case declares, as the plot creator draws a figure;
   a drill-down's subset of bins holds the rows of the bins clicked in its table;
6. every widget the screen shows has a state that a kernel can send to the page.

The frames are frames.py's hand-made ones, where a driver picks the first columns of
its kinds, and catalogue.py's frames of every dtype pandas lists, where a driver runs
once on each column kind it takes (a case named "frame:label").

Faults that are fixed in other parts of the package are listed in KNOWN_FAULTS with
the fault they show; those cases run as non-strict xfails.
"""
import contextlib
import copy
import re
import threading
import warnings

import ipywidgets
import numpy as np
import pandas as pd
import pytest

import tabulon
import tabulon._environment as environment
from tests.screens.catalogue import CATALOGUE, ORDINARY, catalogue_columns, odd_columns
from tests.screens.catalogue import _has_pyarrow as catalogue_has_pyarrow
from tests.screens.frames import FRAMES, RAW_MARKUP
from tests.support import TimerNow, click, open_widgets_since, plain_figure, run_code, widget_ids, set_condition, unsendable_states

# ---------------------------------------------------------------- known faults

# Figure types of the plot creator whose faults over a frame are the same (those that
# draw a column of any kind on their axis)
_FIGURES = [f"Plot {f}" for f in "area bar box histogram line pie scatter strip violin".split()]
# Exploration calls that show the views of ColumnSummary and RelateColumns
_TWINS = ["plot", "plot two", "bivariate_plot"]
# (screen, frame) -> the fault the case shows, fixed elsewhere; "*" matches any.
KNOWN_FAULTS = {}
PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3


def fault(text, *keys, when=True):
    """`when`: whether the fault shows on this pandas (a fault of one pandas only is
    expected there alone: on the other its cases must pass)."""
    if when:
        for key in keys:
            KNOWN_FAULTS[key] = text


# (screen, frame) -> (why the step cannot run, the text of the one message it shows);
# every other case of a transformation must give a result.
MESSAGES = {}


def refused(reason, text, screens, frames):
    for screen in screens:
        for frame in frames:
            MESSAGES[screen, frame] = (reason, text)


refused(
    "labels pandas takes as one (np.int64(3) beside 3)",
    "several columns with the same name",
    ["DropColumns", "Rename", "RenameMultiple"],
    ["equal_labels_of_other_types"],
)

# pandas 3 makes pyarrow-backed text of every new list of labels or texts, which cannot
# hold lone surrogates: the steps' pandas code fails inside pandas, and the screen says why,
# naming the column (here the first column, whose label holds one).
if PANDAS_3:
    refused(
        "pandas' pyarrow-backed text cannot hold lone surrogates",
        "the column <b>&#x27;caf\\udce9&#x27;</b> has a name with characters that are no valid UTF-8",
        ["CleanNames", "ColumnOrder", "DropColumns", "DropMissing", "FillMissing", "FillMissingMean", "GroupBy",
         "GroupByNewColumns", "Lengthen", "MassRetype", "MenuColumnOrder", "MenuLengthen", "MenuSplitString",
         "MenuToString", "Merge", "OneHot", "Rename", "RenameMultiple", "SplitString", "ToString"],
        ["lone_surrogates"],
    )


_TEXT_STEPS = [
    "Capitalize", "CategoryCodes", "ExtractText", "FindAndReplaceText", "LengthOfString", "MenuFindAndReplace",
    "MenuSplitString", "OneHot", "RemoveLeadingAndTrailingWhitespaces", "SplitString", "ToLowercase", "ToTitle",
    "ToUppercase",
]
_FILTERS = ["RowFilter", "MenuFilterRows", "AssignValues"]
_ROLLING = ["CumulativeProduct", "CumulativeSum", "PercentageChange"]
refused(
    "the chosen label (an Interval, a Period, a date) has no literal to write into code",
    "cannot be written into code",
    [
        "Bin", "ColumnOrder", "CopyColumn", "DropColumns", "DropMissing", "FillMissing", "Lengthen", "MassRetype",
        "MenuBin", "MenuColumnOrder", "MenuLengthen", "MenuToString", "Merge", "Rename", "RenameMultiple",
        "ReplaceValues", "ToString", "Widen", "GroupBy", "GroupByNewColumns", *_TEXT_STEPS, *_FILTERS,
    ],
    ["object_labels"],
)
refused(
    "the chosen label names two columns",
    "several columns with the same name",
    [
        "AssignValues", "Capitalize", "CategoryCodes", "ExtractText", "FindAndReplaceText", "GroupBy",
        "GroupByNewColumns", "LengthOfString", "Lengthen", "MenuFilterRows", "MenuLengthen", "MenuToString",
        "RemoveLeadingAndTrailingWhitespaces", "ReplaceValues", "RowFilter", "SplitString", "ToLowercase", "ToString",
        "ToTitle", "ToUppercase", "Widen", "Bin", "CopyColumn", "Merge",
    ],
    ["duplicated_labels"],
)
refused(
    "the column select takes back a label that has no literal",
    "You haven't specified the column",
    _ROLLING,
    ["object_labels"],
)
refused(
    "the chosen label names two columns (np.int64(3) beside 3)",
    "several columns with the same name",
    _ROLLING,
    ["duplicated_labels", "equal_labels_of_other_types"],
)
refused(
    "the column select offers no column labelled None",
    "You haven't specified the column",
    ["ExtractText", "FindAndReplaceText", "MenuFindAndReplace"],
    ["boolean_and_missing_labels"],
)
refused(
    "a column labelled None is refused",
    "A column labelled None cannot be chosen here",
    ["SplitString", "MenuSplitString"],
    ["boolean_and_missing_labels"],
)
refused("a column of lists and dicts cannot be filtered", "cannot be filtered", _FILTERS, ["containers"])
refused("a column of lists and dicts has no categories", "holds lists, dicts or other containers", ["CategoryCodes"], ["containers"])
refused(
    "lists and dicts cannot be compared",
    "holds values such as lists or dicts",
    ["GroupBy", "GroupByNewColumns", "Merge", "OneHot"],
    ["containers"],
)
refused("a frame with two header levels cannot be stacked", "multi-index", ["Concat"], ["two_header_levels"])
refused(
    "every column holds a missing value: none can be the variable",
    "cannot become column names",
    ["Widen"],
    ["containers", "markup_values", "nullable_dtypes", "tz_datetimes", "zero_and_text_zero"],
)
refused(
    "fewer than three columns cannot be widened",
    "at least 3 columns",
    ["Widen"],
    ["empty", "duplicated_row_labels", "index_named_like_a_column", "no_columns", "half_floats"],
)
refused(
    "every column holds a missing value: none can be the variable",
    "cannot become column names",
    ["Widen"],
    ["odd_value_types", "arrow_columns", "lone_surrogates"],
)
refused(
    "the column holds only missing values", "no value to fill in", ["FillMissingMean"], ["empty", "zero_rows_typed"]
)
refused(
    "a column without rows has no values to put into bins",
    "holds no values to put into bins",
    ["Bin", "MenuBin"],
    ["empty", "zero_rows_typed"],
)
refused("complex numbers have no order to bin by", "holds complex numbers", ["Bin", "MenuBin"], ["odd_value_types"])
refused(
    "a frame without rows has no periods to fill in between",
    "no periods to fill in between",
    ["MenuResample"],
    ["zero_rows_typed"],
)
refused(
    "pandas cannot group or join by float16 columns",
    "columns of 16-bit floats (float16)",
    ["GroupBy", "GroupByNewColumns", "Merge"],
    ["half_floats"],
)
refused("a frame without columns has no keys to join on", "Please choose the key columns", ["Merge"], ["no_columns"])
refused("a column of Decimal objects cannot be filtered", "cannot be filtered", _FILTERS, ["odd_value_types"])
refused(
    "pandas takes np.int64(3) and 3 (and -0.0 and 0.0) as one label",
    "several columns with the same name",
    [
        "GroupBy", "GroupByNewColumns", "Lengthen", "MenuLengthen", "Widen", "Bin", "Merge", "ReplaceValues",
        "CopyColumn", "ToString", "MenuToString", *_FILTERS,
    ],
    ["equal_labels_of_other_types"],
)


# Figures: a figure of the chosen columns is drawn, or the plot creator says why not.
_ALL_FIGURES = [f"Plot {f}" for f in (
    "area bar box density_contour density_heatmap ecdf funnel histogram line line_3d parallel_coordinates pie "
    "scatter scatter_3d scatter_matrix strip sunburst treemap violin"
).split()]
_HIERARCHIES = ["Plot sunburst", "Plot treemap"]
refused("plotly express finds a column by its label, which several columns share", "several columns with the same name",
        _ALL_FIGURES, ["duplicated_labels", "equal_labels_of_other_types"])
refused("plotly express reads a tuple label as values", "plotly express reads a tuple as values",
        [f for f in _ALL_FIGURES if f not in _HIERARCHIES], ["tuple_label_in_flat_columns"])
refused("plotly express reads a tuple label as values", "plotly express reads a tuple as values",
        _ALL_FIGURES, ["two_header_levels"])
refused("an Interval, Period or date label has no literal in code", "cannot be written into code",
        _ALL_FIGURES, ["object_labels"])
refused("plotly cannot compare lists and dicts", "which plotly cannot compare",
        ["Plot area", "Plot line", *_HIERARCHIES], ["containers"])
refused("plotly's hierarchies cannot place a missing value", "which the hierarchy of a", _HIERARCHIES, [
    "arrow_columns", "code_and_markup_labels", "duplicated_row_labels", "half_floats", "index_named_like_a_column",
    "markup_values", "nullable_dtypes", "row_multiindex", "tz_datetimes", "zero_and_text_zero",
    # on pandas 2.2 the hierarchy of this frame is drawn
    *(["odd_value_types"] if PANDAS_3 else []),
])
refused("plotly express finds no column under a NaN label", "finds no column under NaN",
        ["Plot parallel_coordinates", "Plot scatter_matrix"], ["boolean_and_missing_labels"])
refused("plotly express reads a None label as no column", "reads None as no column", _HIERARCHIES,
        ["boolean_and_missing_labels"])
refused("parallel coordinates draw real numbers only", "cannot be a dimension of parallel coordinates",
        ["Plot parallel_coordinates"], ["odd_value_types"])
if PANDAS_3:
    refused("pandas' pyarrow-backed text cannot hold lone surrogates", "pyarrow-backed text cannot hold",
            [*_FIGURES, *_HIERARCHIES], ["lone_surrogates"])
else:
    refused("plotly's hierarchies cannot place a missing value", "which the hierarchy of a", _HIERARCHIES,
            ["lone_surrogates"])


# ---- the catalogue's frames (catalogue.py): a case of a column is named "frame:label",
# a key of the frame alone names all its columns.
# The plain refusals they meet, each the right answer for its column:
if PANDAS_3:
    refused(
        "pandas' pyarrow-backed text cannot hold lone surrogates",
        'pyarrow-backed text cannot hold',
        ['Pivot', 'PivotCounts', 'PivotSums'],
        ['lone_surrogates'],
    )
refused(
    "plotly's hierarchies cannot place a missing value",
    'which the hierarchy of a',
    ['Plot sunburst', 'Plot treemap'],
    ['cat_arrow_text:string[pyarrow]', 'cat_categories:category of Timestamps', 'cat_categories:category of numbers', 'cat_categories:category of text', 'cat_categories:ordered category', 'cat_interval_index', 'cat_mixed_objects', 'cat_numpy_other:object of text', 'cat_period_index', 'cat_timedelta_index'],
)
if PANDAS_3:
    refused(
        "plotly's hierarchies cannot place a missing value",
        'which the hierarchy of a',
        ['Plot sunburst', 'Plot treemap'],
        ['cat_categories:category of pd.cut'],
    )
refused(
    "without 'Values' the pivot aggregates every other column, and some of them hold no numbers",
    "Without the property 'Values'",
    ['Pivot'],
    ['boolean_and_missing_labels', 'cat_arrow_nested:dictionary[pyarrow]', 'cat_arrow_nested:list[pyarrow]', 'cat_arrow_nested:struct[pyarrow]', 'cat_arrow_numbers:bool[pyarrow]', 'cat_arrow_numbers:decimal128(7, 3)[pyarrow]', 'cat_arrow_numbers:float[pyarrow]', 'cat_arrow_numbers:int8[pyarrow]', 'cat_arrow_numbers:uint8[pyarrow]', 'cat_arrow_text:binary[pyarrow]', 'cat_arrow_text:string[pyarrow]', 'cat_arrow_times:date32[day][pyarrow]', 'cat_arrow_times:duration[s][pyarrow]', 'cat_arrow_times:time32[s][pyarrow]', 'cat_arrow_timestamps:timestamp[s, tz=UTC][pyarrow]', 'cat_arrow_timestamps:timestamp[s][pyarrow]', 'cat_categories', 'cat_masked', 'cat_mixed_objects:bytes not UTF-8', 'cat_mixed_objects:sparse', 'cat_mixed_objects:timestamps and text', 'cat_numpy_numbers', 'cat_numpy_other', 'code_and_markup_labels', 'duplicated_row_labels', 'half_floats', 'index_named_like_a_column', 'markup_values', 'non_finite_numbers', 'nullable_dtypes', 'odd_value_types', 'one_row', 'row_multiindex', 'two_header_levels', 'tz_datetimes', 'zero_and_text_zero', 'zero_rows_typed'],
)
if PANDAS_3:
    refused(
        "without 'Values' the pivot aggregates every other column, and some of them hold no numbers",
        "Without the property 'Values'",
        ['Pivot'],
        ['cat_mixed_objects:mixed scalars', 'cat_mixed_objects:text and NaT'],
    )
if not PANDAS_3:
    refused(
        "without 'Values' the pivot aggregates every other column, and some of them hold no numbers",
        "Without the property 'Values'",
        ['Pivot'],
        ['lone_surrogates'],
    )
refused(
    'a sum of values that are no numbers',
    "non-numeric column for the 'Values' property",
    ['PivotSums'],
    ['index_and_count_columns', 'markup_values', 'odd_value_types', 'one_row'],
)
refused(
    'a text typed into a column of another kind does not fit it',
    'does not fit the column',
    ['FillMissing'],
    ['cat_arrow_nested:list[pyarrow]', 'cat_arrow_nested:struct[pyarrow]', 'cat_arrow_times:duration[s][pyarrow]', 'cat_arrow_times:time32[s][pyarrow]', 'cat_categories', 'cat_numpy_other:timedelta64[ns]'],
)
refused(
    'an Interval or Period label has no literal in code',
    'cannot be written into code',
    ['Pivot', 'PivotCounts', 'PivotSums'],
    ['object_labels'],
)
refused(
    'bytes are drawn once they are text (To String)',
    'Object of type bytes',
    ['Plot area', 'Plot bar', 'Plot box', 'Plot histogram', 'Plot line', 'Plot pie', 'Plot scatter', 'Plot strip', 'Plot violin'],
    ['cat_arrow_text:binary[pyarrow]', 'cat_mixed_objects:bytes not UTF-8', 'cat_numpy_other:|S1'],
)
refused(
    'complex numbers have no order to bin by',
    'holds complex numbers',
    ['Bin'],
    ['cat_numpy_numbers:complex128'],
)
refused(
    'complex numbers have no order to bin by',
    'holds complex numbers',
    ['MenuBin'],
    ['cat_numpy_numbers:complex64'],
)
refused(
    'every column a variable could be holds a missing value',
    'cannot become column names',
    ['Widen'],
    ['cat_arrow_numbers', 'cat_arrow_text', 'cat_arrow_times', 'cat_arrow_timestamps', 'cat_categories', 'cat_interval_index', 'cat_masked', 'cat_mixed_objects', 'cat_period_index', 'cat_timedelta_index'],
)
refused(
    'lists and dicts cannot be compared',
    'holds values such as lists or dicts',
    ['Pivot', 'PivotCounts', 'PivotSums'],
    ['containers'],
)
refused(
    'pandas cannot add the margins to this pivot table',
    'cannot add the margins',
    ['PivotCounts'],
    ['boolean_and_missing_labels', 'two_header_levels'],
)
refused(
    'pandas cannot group or join by float16 columns',
    '16-bit floats (float16)',
    ['GroupBy', 'GroupByNewColumns', 'PivotSums'],
    ['cat_numpy_numbers:float16'],
)
refused(
    'pandas cannot group or join by float16 columns',
    '16-bit floats (float16)',
    ['PivotCounts'],
    ['cat_numpy_numbers:float16', 'half_floats'],
)
refused(
    'parallel coordinates draw real numbers only',
    'cannot be a dimension of parallel coordinates',
    ['Plot parallel_coordinates'],
    ['cat_arrow_numbers:decimal128(7, 3)[pyarrow]', 'cat_numpy_numbers:complex64'],
)
refused(
    'plotly cannot group nullable missing values (<NA>)',
    'which plotly cannot always group',
    ['Plot area', 'Plot line'],
    ['cat_arrow_nested:dictionary[pyarrow]', 'cat_arrow_nested:list[pyarrow]', 'cat_arrow_nested:struct[pyarrow]'],
)
refused(
    'the chosen labels name one column twice (labels that several columns share)',
    'multiple dimensions',
    ['Pivot', 'PivotCounts'],
    ['duplicated_labels', 'equal_labels_of_other_types'],
)
refused(
    'the chosen labels name one column twice (labels that several columns share)',
    'multiple dimensions',
    ['PivotSums'],
    ['equal_labels_of_other_types'],
)
refused(
    'values of this kind have no filter to choose',
    'cannot be filtered',
    ['AssignValues', 'MenuFilterRows', 'RowFilter'],
    ['cat_arrow_nested:list[pyarrow]', 'cat_arrow_nested:struct[pyarrow]', 'cat_arrow_text:binary[pyarrow]', 'cat_mixed_objects:bytes not UTF-8', 'cat_mixed_objects:mixed scalars', 'cat_mixed_objects:text and NaT', 'cat_mixed_objects:timestamps and text', 'cat_numpy_other:|S1'],
)
refused(
    'numbers and dates beside the text of an object column have no characters to count',
    'holds values that are not text',
    ['LengthOfString'],
    ['cat_mixed_objects:mixed scalars', 'cat_mixed_objects:timestamps and text'],
)
# pivots of a chosen label that cannot be one (test_screen_on_a_chosen_hostile_column)
refused("the pivot sorts the other columns by labels that do not sort", "which cannot be sorted", ["Pivot"],
        ["boolean_and_missing_labels:None"])
refused("a Period label has no literal in code", "cannot be written into code", ["Pivot"],
        ["object_labels:Period('2024-01', 'M')"])
refused("a pivot cannot group by a column labelled None or NaN", "a column labelled None or NaN", ["PivotCounts"],
        ["boolean_and_missing_labels:nan"] if PANDAS_3 else [])
if PANDAS_3:
    refused("a pivot cannot group by a column labelled None or NaN", "a column labelled None or NaN", ["PivotCounts"],
            ["boolean_and_missing_labels:None"])
else:
    refused("pandas cannot add the margins to this pivot table", "cannot add the margins", ["PivotCounts"],
            ["boolean_and_missing_labels:nan"])


def _keys(screen, frame):
    """The keys that name a case, the most particular first: a case of a catalogue
    frame's column is named "frame:label", and its frame alone names all of them."""
    keys = [(screen, frame)]
    if ":" in frame:
        keys.append((screen, frame.split(":")[0]))
    keys += [(screen, "*"), ("*", frame)]
    if ":" in frame:
        keys.append(("*", frame.split(":")[0]))
    return keys


# Plain messages of the product for the catalogue's columns, each the right answer:
refused(
    "plotly cannot compare pyarrow's lists and structs",
    "holds lists, dicts or other containers",
    [f"Plot {f}" for f in "area bar box histogram line pie scatter strip violin".split()],
    ["cat_arrow_nested:list[pyarrow]", "cat_arrow_nested:struct[pyarrow]"],
)
refused(
    "values of different kinds cannot be sorted into a hierarchy",
    "which cannot be sorted together",
    _HIERARCHIES,
    ["cat_mixed_objects:mixed scalars", "cat_mixed_objects:timestamps and text"],
)
refused(
    "pyarrow's lists and structs cannot be compared",
    "holds values such as lists or dicts",
    ["ReplaceValues", "GroupBy", "GroupByNewColumns", "PivotCounts", "PivotSums"],
    ["cat_arrow_nested:list[pyarrow]", "cat_arrow_nested:struct[pyarrow]"],
)
refused(
    "pandas makes no index of float16 numbers",
    "pandas cannot pivot by columns of 16-bit floats (float16): <b>float16</b>",
    ["Widen"],
    ["cat_numpy_numbers"],
)
refused(
    "pyarrow's lists and structs cannot identify rows",
    "holds values such as lists or dicts that cannot identify rows",
    ["Widen"],
    ["cat_arrow_nested"],
)
refused(
    "pandas cannot count a sparse column per group ('SparseArray' object has no attribute 'reshape')",
    "per group of the sparse column <b>sparse</b>",
    ["GroupBy", "GroupByNewColumns"],
    [f"cat_mixed_objects:{c}" for c in ("bytes not UTF-8", "mixed scalars", "text and NaT", "timestamps and text")],
)

refused(
    "a FILL calculation (the default, asfreq) cannot place a time that repeats",
    "more than once",
    ["MenuResample"],
    ["cat_arrow_times:date64[ms][pyarrow]", "cat_arrow_timestamps:timestamp[ms][pyarrow]",
     "cat_arrow_timestamps:timestamp[ns, tz=UTC][pyarrow]", "cat_numpy_other:datetime64[ns]"],
)
refused(
    "line and area figures sort x, and values of different kinds cannot be sorted together",
    "which cannot be sorted together",
    ["Plot area", "Plot line"],
    ["cat_mixed_objects:mixed scalars", "cat_mixed_objects:timestamps and text"],
)
refused(
    "durations and times of day have no filter yet",
    "cannot be filtered",
    ["AssignValues", "MenuFilterRows", "RowFilter"],
    ["cat_arrow_times:duration[s][pyarrow]", "cat_arrow_times:duration[ms][pyarrow]",
     "cat_arrow_times:duration[us][pyarrow]", "cat_arrow_times:time32[s][pyarrow]",
     "cat_arrow_times:time32[ms][pyarrow]", "cat_arrow_times:time64[us][pyarrow]", "cat_numpy_other:timedelta64[ns]"],
)
refused(
    "plotly turns a hierarchy's labels into text, which bytes that are no UTF-8 cannot become",
    "holds bytes that are no UTF-8 text",
    _HIERARCHIES,
    ["cat_numpy_other:|S1"],
)
refused(
    "without 'Values' the pivot aggregates every other column, and some of them hold no numbers",
    "Without the property 'Values'",
    ["Pivot"],
    ["cat_mixed_objects:mixed scalars", "cat_mixed_objects:text and NaT"],
)


def expected_message(screen, frame):
    for key in _keys(screen, frame):
        if key in MESSAGES:
            return MESSAGES[key]
    return None


def known_fault(screen, frame):
    for key in _keys(screen, frame):
        if key in KNOWN_FAULTS:
            return KNOWN_FAULTS[key]
    return None


# ---------------------------------------------------------------- columns of a frame


def kind(series):
    """The kind of a column. "text" as the text screens and the column menu take it: a
    string dtype, or an object column with a str among its values or with no value at
    all; "object" for an object column of other values (Decimals, bytes, lists)."""
    dtype = series.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        return "category"
    if pd.api.types.is_bool_dtype(dtype):
        return "bool"
    if pd.api.types.is_numeric_dtype(dtype):
        return "number"
    if pd.api.types.is_datetime64_any_dtype(dtype):
        return "datetime"
    if pd.api.types.is_object_dtype(dtype):
        values = series.dropna()
        return "text" if values.empty or any(isinstance(v, str) for v in values) else "object"
    if pd.api.types.is_string_dtype(dtype):
        return "text"
    return "other"


# The kinds whose values a screen takes as categories (grouping, encoding, drill-down).
CATEGORIES = ("text", "category", "object")


def pick(df, kinds, count=1):
    """The first `count` column labels (in frame order) of one of `kinds` ("any" for
    every kind); None when the frame has fewer."""
    chosen = []
    for i, label in enumerate(df.columns):
        if label in chosen:
            continue
        if "any" in kinds or kind(df.iloc[:, i]) in kinds:
            chosen.append(label)
        if len(chosen) == count:
            return chosen
    return None


# ---------------------------------------------------------------- the screen's world


class Run:
    """One run of a screen: the interface it opens from, what went wrong, what it made."""

    def __init__(self, df, partner=False):
        from tabulon.wrangler import create_dataframe_ui

        self.df = df
        self.symbols = {"df": df}
        if partner:  # a second frame of the user's, to join or stack
            self.symbols["other"] = df.copy()
        self.section = create_dataframe_ui(df, symbols=self.symbols, df_name="df")
        self.wrangler = self.section.tab_windows[0].tab_viewable
        self.failures = []  # invariant 1: (what, detail)
        self.roots = [self.section]  # widgets checked for markup and raw errors
        self.transformation = None  # an executed transformation screen
        self.expected = None  # the by-hand result, when the driver gives one
        self.bound = set()  # names the user chose to bind
        self.keeps_columns = True  # no input column may vanish
        self.keeps_rows = True
        self.keeps_labels = True
        self.sparse = False  # new columns may be all missing (values spread over cells)
        self.renamed = None  # the label a rename step must have replaced
        self.pivot = None  # a pivot view whose table was evaluated
        self.tables = []  # (widget, frame) of every styled table the pivot view drew
        self.plot_creator = None  # the plot creator whose figure is checked against its code
        self.columns = None  # the columns the driver runs on
        self.clicked = []  # (grid, first values of the rows clicked)
        self.condition = None  # (label, condition, value) of a filled condition row
        self.typed = None  # the kind of value typed into a value input
        self.widened = None  # (variable, value) of a widened frame

    @contextlib.contextmanager
    def step(self, what):
        try:
            yield
        except Exception as error:  # noqa: BLE001 - an exception out of a screen is the finding
            self.failures.append((what, f"{type(error).__name__}: {error}"))


class Found(list):
    """What went wrong, as (where, detail); `messages`: the text of every failure the
    error modal showed (a validation message, or the error behind a traceback)."""

    def __init__(self):
        super().__init__()
        self.messages = []


@pytest.fixture
def collectors(monkeypatch):
    """Exceptions out of widget callbacks, background threads and the error modal's
    raw traceback, as a list of (where, detail); background work runs at once."""
    import ipywidgets.widgets.widget as widget_module

    import tabulon.helper.screen_outlets as outlets

    import tabulon.helper.utils as utils

    found = Found()
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    log_error = utils.log_error

    def logged(category, origin, description, **kwargs):
        if description == "show error modal" and "error" in kwargs:
            found.messages.append(str(kwargs["error"]))
        return log_error(category, origin, description, **kwargs)

    monkeypatch.setattr(utils, "log_error", logged)

    def dispatch(self, *args, **kwargs):
        value = None
        for callback in self.callbacks:
            try:
                local = callback(*args, **kwargs)
            except Exception as error:  # noqa: BLE001
                found.append(("callback", f"{type(error).__name__}: {error}"))
            else:
                value = local if local is not None else value
        return value

    monkeypatch.setattr(widget_module.CallbackDispatcher, "__call__", dispatch)

    original_stacktrace = outlets.create_stacktrace

    def stacktrace(obj, exception):
        found.append(("raw traceback", f"{type(exception).__name__}: {exception}"))
        return original_stacktrace(obj, exception)

    monkeypatch.setattr(outlets, "create_stacktrace", stacktrace)

    monkeypatch.setattr(threading, "Timer", TimerNow)
    monkeypatch.setattr(threading, "excepthook", lambda a: found.append(("thread", repr(a.exc_value))))
    return found


def execute(run, transformation):
    """The Execute button's road: the loading and error modals, the work at once."""
    run.transformation = transformation
    with run.step("execute"):
        transformation._execute_asynchronously_and_with_error_catching()


def side_view(run):
    return run.wrangler.side_window_outlet._last_viewable


def open_transformation(run, cls, **kwargs):
    t = None
    with run.step("open"):
        t = run.wrangler.open_transformation(cls, **kwargs)
    return t


def set_value(widget, value):
    widget.value = value


def position(select, label):
    return next((i for i, value in enumerate(select._option_values) if same_label(value, label)), None)


def choose_column(selector, label):
    """Chooses `label` in a single column select as the browser does: by the position of
    its option (a NaN label equals no other NaN object, so its value cannot name it)."""
    select = getattr(selector, "_select", selector)
    index = position(select, label)
    if index is not None:
        select._handle_message_from_js(select, {"type": "on_change", "index": index}, None)


def choose_columns(select, labels):
    """Chooses `labels` in a select of several columns as the browser does."""
    indices = [i for i in (position(select, label) for label in labels) if i is not None]
    select._handle_message_from_js(select, {"type": "on_change", "indices": indices}, None)


def choose(t, attribute, value, run):
    with run.step(f"choose {attribute}"):
        set_value(getattr(t, attribute), value)


# ---------------------------------------------------------------- filling inputs

# A value of each kind a value input takes, typed as a user would.
TYPED = {"number": "0", "text": "filled", "datetime": "2024-01-15"}


def fill_value(selector, series=None, text=None):
    """Types a value into a value input: of the series' kind (text for a kind the
    input has not), or of the kind it opened with; a boolean input holds True."""
    if series is not None:
        wanted = {"bool": "boolean", "category": "text", "object": "text"}.get(kind(series), kind(series))
        if wanted in dict((v, k) for k, v in selector.kind_select.options):
            selector.kind_select.value = wanted
    chosen = selector.kind_select.value
    if chosen in TYPED:
        selector.value_input.value = TYPED[chosen] if text is None else text
    return chosen


def first_value(df, label):
    values = column_by_label(df, label).dropna()
    return values.iloc[0] if len(values) else None


def fill_condition(row, label, run):
    """A condition with its value for the row's column: a comparison for numbers and
    dates, the first value's start for text, a chosen value for categories; a column
    of other values (lists, bytes) keeps its values that are not missing."""
    dropdown = getattr(row, "condition_dropdown", None)
    if not any(w is dropdown for w in walk(row)):
        return  # the row shows why the column cannot be filtered
    labels = list(dropdown.options)
    column = column_by_label(run.df, label)
    value = first_value(run.df, label)
    if pd.api.types.is_bool_dtype(column.dtype) and "is True" in labels:
        choice = ("is True", None)
    elif kind(column) in ("number", "datetime") and ">" in labels:
        choice = (">", TYPED[kind(column)] if kind(column) == "datetime" else "2")
    elif isinstance(value, str) and value and "starts with" in labels:
        choice = ("starts with", value[0])
    elif value is not None and "has value(s)" in labels:
        choice = ("has value(s)", [value])
    else:
        choice = ("is not missing", None)
    set_condition(row, *choice)
    run.condition = (label, *choice)


def filter_rows(t, columns, run):
    row = t.condition_section.get_selectors()[-1]
    if columns is not None and not same_label(row.column, columns[0]):
        row.test_select_column(columns[0])
    fill_condition(row, row.column, run)


def assign_values(t, columns, run):
    """Values of the column's own kind where a condition on it holds."""
    filter_rows(t, columns, run)
    choose_column(t.target_column_dropdown, columns[0])
    run.typed = fill_value(t.positive_value_selector, column_by_label(run.df, columns[0]))


def bin_column(t, columns, run):
    choose_column(t.column_selector, columns[0])
    t.bin_provider.number_of_bins.value = "2"
    t.new_column_name_input.value = "binned"


def group_and_count(t, columns, run):
    t.test_select_groupby_columns([columns[0]])
    count_another(t, columns, run)


def concat_other(t, columns, run):
    t.test_set_dfs_to_concat(["other"])


def copy_column(t, columns, run):
    choose_column(t.column_to_copy, columns[0])
    t.new_column_name_input.value = "copied"


def fill_missing(t, columns, run):
    """The column's missing values filled with a value of its own kind."""
    set_value(t.column, [columns[0]])
    run.typed = fill_value(t.type_option.value, column_by_label(run.df, columns[0]))


def date_parts(t, columns, run):
    if hasattr(t, "column_selector"):
        choose_column(t.column_selector, columns[0])
    t.selected_attributes.value = [t.selected_attributes.options[0]["value"]]


def replace_values(t, columns, run):
    """The column's first value replaced by a value of its own kind."""
    choose_column(t.column_dropdown, columns[0])
    value = first_value(run.df, columns[0])
    series = column_by_label(run.df, columns[0])
    fill_value(t.find_value, series, None if value is None else str(value))
    run.typed = fill_value(t.replace_value, series)


def widen(t, columns, run):
    """The first pair of a variable and a value column that pandas can widen: the
    variable without missing values, the rest and the variable naming each row once."""
    df = run.df
    for variable in range(df.shape[1]):
        for value in range(df.shape[1]):
            others = [i for i in range(df.shape[1]) if i not in (variable, value)]
            if variable == value or not others or df.iloc[:, variable].isna().any():
                continue
            try:
                if df.iloc[:, [*others, variable]].duplicated().any():
                    continue
            except TypeError:
                continue  # lists or dicts cannot name rows
            choose_column(t.variable_dropdown, df.columns[variable])
            choose_column(t.value_dropdown, df.columns[value])
            run.widened = (df.columns[variable], df.columns[value])
            return


# ---------------------------------------------------------------- walking widgets


def children(widget):
    for name in widget.keys:
        if name in ("layout", "style"):
            continue
        value = getattr(widget, name, None)
        if isinstance(value, ipywidgets.Widget) and not isinstance(value, (ipywidgets.Layout, ipywidgets.Style)):
            yield value
        elif isinstance(value, (tuple, list)):
            for item in value:
                if isinstance(item, ipywidgets.Widget):
                    yield item


def walk(root):
    seen, stack = set(), [root]
    while stack:
        widget = stack.pop()
        if id(widget) in seen:
            continue
        seen.add(id(widget))
        yield widget
        stack.extend(children(widget))


def shown_html(widget):
    """What a widget draws as HTML."""
    if isinstance(widget, (ipywidgets.HTML, ipywidgets.HTMLMath)) and isinstance(widget.value, str):
        yield widget.value
    if getattr(widget, "description_allow_html", False) and isinstance(getattr(widget, "description", None), str):
        yield widget.description
    for output in getattr(widget, "outputs", ()) or ():
        data = output.get("data", {})
        if "text/html" in data:
            yield str(data["text/html"])
    json = getattr(getattr(widget, "grid", None), "_df_json", None)
    if isinstance(json, str):
        yield from json_texts(json)


def json_texts(text):
    """Every key and text in a JSON document: what the grid draws from it."""
    import json

    stack = [json.loads(text)]
    while stack:
        item = stack.pop()
        if isinstance(item, str):
            yield item
        elif isinstance(item, dict):
            stack.extend(item)
            stack.extend(item.values())
        elif isinstance(item, list):
            stack.extend(item)


def shown_text(widget):
    yield from shown_html(widget)
    for output in getattr(widget, "outputs", ()) or ():
        if output.get("output_type") == "stream":
            yield output.get("text", "")
        if output.get("output_type") == "error":
            yield "Traceback (most recent call last)"


RAW_ERROR = re.compile(r"Traceback \(most recent call last\)|\b[A-Z]\w*(Error|Exception|Warning): ")


def click_rows(run, grid, rows):
    """Selects rows of a data grid as a click does; the rows' first values (a drill-down
    table's groups or bins) are kept as what was clicked."""
    with run.step("click a grid row"):
        visible = grid.grid.get_changed_df() if hasattr(grid.grid, "get_changed_df") else grid.df
        run.clicked.append((grid, list(visible.iloc[rows, 0])))
        grid.grid._handle_qgrid_msg_helper({"type": "change_selection", "rows": rows})


def as_bin(value):
    """A bin of the drill-down table: an Interval, or its text ("[1.5, 3.0)")."""
    if isinstance(value, pd.Interval):
        return value
    match = re.fullmatch(r"\s*([\[(])\s*([^,]+?)\s*,\s*([^\])]+?)\s*([\])])\s*", str(value))
    if match is None:
        raise AssertionError(f"the drill-down table shows {value!r}, which is no bin")
    left, right = float(match.group(2)), float(match.group(3))
    closed = {("[", "]"): "both", ("[", ")"): "left", ("(", "]"): "right", ("(", ")"): "neither"}
    return pd.Interval(left, right, closed=closed[match.group(1), match.group(4)])


def clicked_for(run, outlet):
    """The groups or bins last clicked in the drill-down table beside a subset's outlet."""
    for grid, values in reversed(run.clicked):
        for box in walk(run.section):
            kids = getattr(box, "children", ())
            if any(k is grid for k in kids) and any(w is outlet for k in kids if k is not grid for w in walk(k)):
                return values
    return None


def open_everything(run, root):
    """Selects every tab of every tab set below root (their content loads on
    selection) and clicks the first row of every data grid (drill-down tables), until
    nothing new turns up."""
    from tabulon.grid import Grid

    done = set()
    for _ in range(4):
        acted = False
        for widget in list(walk(root)):
            if isinstance(widget, (ipywidgets.Tab, ipywidgets.Accordion)):
                for i in range(len(widget.children)):
                    if (id(widget), i) not in done:
                        done.add((id(widget), i))
                        acted = True
                        with run.step("select tab"):
                            widget.selected_index = i
            elif isinstance(widget, Grid) and id(widget) not in done:
                done.add(id(widget))
                if len(widget.df):
                    acted = True
                    click_rows(run, widget, [0])
        if not acted:
            break


# ---------------------------------------------------------------- drivers


class Driver:
    """A screen: `cls` is the class the main interface opens ("module:Class"), `drive`
    runs it on a Run for the picked columns, `kinds` the kinds of column it wants
    (empty: none) and `count` how many."""

    def __init__(self, name, cls, drive, kinds=("any",), count=1, partner=False):
        self.name, self.cls, self.drive, self.kinds, self.count = name, cls, drive, kinds, count
        self.partner = partner

    def cls_object(self):
        module, name = self.cls.split(":")
        return getattr(__import__(module, fromlist=[name]), name)


def transformation(
    setup=None, expected=None, keeps_columns=True, keeps_rows=True, via_menu=None, renames=False, keeps_labels=True,
    sparse=False,
):
    """A driver body for a transformation: open it (from the list, or from the column
    menu's button `via_menu`), fill it with `setup(t, columns, run)`, execute it."""

    def drive(run, cls, columns):  # noqa: F811
        run.keeps_columns, run.keeps_rows, run.keeps_labels = keeps_columns, keeps_rows, keeps_labels
        run.sparse = sparse
        if via_menu and columns is None:
            return  # no column of the kind the menu entry is for
        if via_menu:
            offered = []
            with run.step("open column menu"):
                menu = run.wrangler.open_column_menu(columns[0])
                buttons = [w for w in walk(menu.outlet) if isinstance(w, ipywidgets.Button)]
                offered = [b for b in buttons if b.description == via_menu]
            if not offered:
                if len(found_at(run.df.columns, columns[0])) < 2:  # a shared label has no column menu entries
                    run.failures.append(("column menu", f"{via_menu!r} is not offered for {columns[0]!r}"))
                return
            with run.step("open from the column menu"):
                click(offered[0])
            t = side_view(run)
            if not isinstance(t, cls):
                run.failures.append(("open", f"the column menu showed {type(t).__name__}"))
                return
        else:
            t = open_transformation(run, cls)
        if t is None or columns is None and wants_columns(run):
            return  # the screen says that the frame has no column for it
        if setup is not None and (columns is not None or not run.driver.kinds):
            with run.step("fill"):
                setup(t, columns, run)
        if expected is not None and (columns is not None or not run.driver.kinds):
            # made once the step gave a result: a step that refuses a result too large to
            # hold is not to be made by hand either
            run.expected_later = lambda: by_hand(expected, run, columns)
        if renames and columns is not None:
            run.renamed = columns[0]
        execute(run, t)

    drive.opens_without_columns = not via_menu
    drive.runs_step = True
    return drive


def count_another(t, columns, run):
    """Counts the first other column per group, so that the step has an aggregation."""
    others = [i for i, label in enumerate(run.df.columns) if not same_label(label, columns[0])]
    if others:
        t.test_select_aggregation_functions(["count"])
        t.test_choose_columns_to_aggregate([run.df.columns[others[0]]])


def wants_columns(run):
    return bool(run.driver.kinds)


def positions(df, label):
    return [i for i, c in enumerate(df.columns) if c is label or (type(c) is type(label) and c == label)]


def drop_by_hand(df, columns, run=None):
    keep = [i for i in range(df.shape[1]) if i not in positions(df, columns[0])]
    return df.iloc[:, keep]


def rename_by_hand(df, columns, run=None):
    label = columns[0]
    if isinstance(df.columns, pd.MultiIndex) or isinstance(label, tuple):
        return None  # a tuple's last level is renamed; the label must still be gone
    return df.rename(columns=lambda c: "renamed" if same_label(c, label) else c)


def by_hand(expected, run, columns):
    """The result a step must give, written in pandas by hand for the inputs the driver
    filled; None where the by-hand pandas does not apply (labels several columns share,
    two header levels) or fails (the step must then say why it cannot run)."""
    df = run.df.copy()
    if isinstance(df.columns, pd.MultiIndex) or not df.columns.is_unique or isinstance(df.index, pd.MultiIndex):
        return None
    if columns is not None and any(len(found_at(df.columns, c)) != 1 for c in columns):
        return None
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return expected(df, columns, run)
    except Exception:  # noqa: BLE001 - no by-hand result: the step's message is checked
        return None


def named_after(label):
    """A by-hand step that names a new column after `label` works on text labels."""
    if not isinstance(label, str):
        raise LookupError(label)
    return label


def condition_mask(df, run):
    """The rows the filled condition row keeps, by hand."""
    label, condition, value = run.condition
    column = column_by_label(df, label)
    if condition == ">":
        if kind(column) == "datetime":
            bound = pd.Timestamp(value)
            tz = getattr(column.dt, "tz", None)
            mask = column > (bound.tz_localize(tz) if tz is not None else bound)
        else:
            mask = column > float(value)
    elif condition == "starts with":
        mask = column.map(lambda x: isinstance(x, str) and x.startswith(value))
    elif condition == "has value(s)":
        mask = column.isin(value)
    elif condition == "is True":
        mask = column.eq(True)
    else:
        mask = column.notna()
    return np.asarray(mask.fillna(False), dtype=bool)


def typed_value(run, column):
    """The value that the driver typed into a value input, as pandas holds it."""
    if run.typed == "number":
        return 0
    if run.typed == "datetime":
        tz = getattr(column.dt, "tz", None)
        bound = pd.Timestamp(TYPED["datetime"])
        return bound.tz_localize(tz) if tz is not None else bound
    if run.typed == "boolean":
        return True
    return TYPED["text"]


def with_column(df, label, values):
    out = df.copy()
    out[label] = values
    return out


def filter_by_hand(df, c, run):
    return df[condition_mask(df, run)]


def assign_by_hand(df, c, run):
    column = column_by_label(df, c[0])
    df.iloc[np.flatnonzero(condition_mask(df, run)), positions(df, c[0])[0]] = typed_value(run, column)
    return df


def group_by_hand(df, c, run, merged=False):
    other = next(label for label in df.columns if not same_label(label, c[0]))
    grouped = df.groupby([c[0]], observed=True).agg(**{f"{named_after(other)}_count": (other, "count")}).reset_index()
    return df.merge(grouped, on=[c[0]], how="left").set_axis(df.index) if merged else grouped


def widen_by_hand(df, c, run):
    variable, value = run.widened
    others = [label for label in df.columns if label not in (variable, value)]
    out = df.set_index([*others, variable])[value].unstack(-1).reset_index()
    out.columns.name = ""
    return out


def fill_by_hand(df, c, run):
    column = column_by_label(df, c[0])
    df[[c[0]]] = df[[c[0]]].fillna(typed_value(run, column))
    return df


def replace_by_hand(df, c, run):
    """The first value typed as text finds the values of the column's kind it reads as:
    numbers, dates and booleans by value, other values by their text."""
    column = column_by_label(df, c[0])
    first = first_value(df, c[0])
    if kind(column) == "object":
        raise LookupError("a value typed as text finds no value that is no text")
    find = first if kind(column) in ("number", "datetime", "bool") else str(first)
    if isinstance(column.dtype, pd.ArrowDtype) and pa_types().is_dictionary(column.dtype.pyarrow_dtype):
        column = column.astype("string")  # pandas' replace() fills a dictionary column's nulls with a value
    return with_column(df, c[0], column.replace(find, typed_value(run, column)))


def pa_types():
    import pyarrow.types

    return pyarrow.types


def split_by_hand(df, c, run):
    split = column_by_label(df, c[0]).str.split("a", expand=True)
    split.columns = [f"{named_after(c[0])}_{i}" for i in range(len(split.columns))]
    return pd.concat([df.drop(columns=split.columns, errors="ignore"), split], axis=1)


def order_by_hand(df, c, run):
    first = positions(df, c[0])
    return df.iloc[:, first + [i for i in range(df.shape[1]) if i not in first]]


def clean_by_hand(df, c, run):
    """Clean names: surrounding blanks gone, words split at capitals, lower case, one
    underscore between words, no punctuation; only where the names stay unique."""
    import re as regex

    def clean(label):
        text = regex.sub(r"((?<=[a-z0-9])[A-Z]|(?!^)[A-Z](?=[a-z]))", r"_\1", str(label).strip()).lower()
        return regex.sub(r"[}{)(><.!?\\:;,-]", "", regex.sub(r"[ _-]+", "_", text))

    cleaned = df.columns.astype(str).map(clean)
    if not cleaned.is_unique:
        raise LookupError("cleaned names that two columns share")
    return df.set_axis(cleaned, axis=1)


def derived(suffix, make):
    """A new column named after the chosen one with `suffix`, made by `make(column)`."""
    return lambda df, c, run: with_column(df, f"{named_after(c[0])}{suffix}", make(column_by_label(df, c[0])))


def in_place(make):
    """The chosen column replaced by `make(column)`."""
    return lambda df, c, run: with_column(df, c[0], make(column_by_label(df, c[0])))


def same_label(a, b):
    nan = isinstance(a, float) and isinstance(b, float) and a != a and b != b
    return nan or label_equal(a, b)


def view(where="tab", then=None):
    def drive(run, cls, columns):
        v = None
        with run.step("open"):
            v = run.wrangler.open_view(cls, where)
        if v is None:
            return
        if then is not None:
            with run.step("use"):
                then(v, columns, run)
        open_everything(run, run.section)

    return drive


class HeldFigures:
    """The plot creator's figure builds held until `flush()`, as a quick user's changes
    pile up: every change asks for a figure, and the renderer skips a request that a
    newer one replaced before it ran. Each state the driver flushes is still drawn and
    checked, once, rather than once per change on the way to it (a figure costs most of
    a case)."""

    def __init__(self, run):
        import tabulon.views.plot_builder_options as options

        self.run, self.options, self.pending = run, options, []
        self.call = options.execute_asynchronously

    def __enter__(self):
        self.options.execute_asynchronously = lambda fn, *args, **kwargs: self.pending.append((fn, args, kwargs))
        return self

    def flush(self):
        pending, self.pending = self.pending, []
        for fn, args, kwargs in pending:
            self.call(fn, *args, **kwargs)

    def __exit__(self, *exc):
        try:
            with self.run.step("draw"):
                self.flush()
        finally:
            self.options.execute_asynchronously = self.call


def plot_figure(figure_type, option):
    def then(v, columns, run):
        run.plot_creator = v
        v.figure_type_select.value = figure_type
        run.held_figures.flush()  # the figure type's figure without properties
        if columns is None:
            return
        import tabulon.views.plot_builder_options as pbo

        v.config_got_selected(getattr(pbo, option))
        block = v.configs[-1]
        selects = [w for w in walk(block) if type(w).__name__ in ("Singleselect", "Multiselect")]
        if selects:
            multiple = type(selects[0]).__name__ == "Multiselect"
            selects[0].value = list(columns) if multiple else columns[0]
        v.force_figure_update() if hasattr(v, "force_figure_update") else v.request_figure_update()
        run.held_figures.flush()

    shown = view("tab", then)

    def drive(run, cls, columns):
        with HeldFigures(run) as run.held_figures:
            shown(run, cls, columns)

    return drive


def pivot_rows(v, columns, run, then=None):
    import tabulon.helper as helper
    import tabulon.views.pivot_view as pv

    draw = helper.return_styled_df_as_widget

    def drawn(styler):
        data = styler.data  # the drawing gives the Styler a copy with escaped level names
        widget = draw(styler)
        run.tables.append((widget, data))
        return widget

    run.pivot = v
    helper.return_styled_df_as_widget = drawn
    try:
        v.config_search.value = pv.Rows
        choose_columns(v.config_items[-1].columns_list, [columns[0]] if then else list(columns))
        if then is not None:
            then(v, columns)
    finally:
        helper.return_styled_df_as_widget = draw


def pivot_counts(v, columns, run):
    """Rows of the first column, the count of the second column's values per row, and the
    margins: a table on every frame, whatever the kinds of the columns."""
    import tabulon.views.pivot_view as pv

    def then(v, columns):
        for cls, value in ((pv.Values, columns[1]), (pv.AggFunc_AggregationFunction, "count"), (pv.Margins, True)):
            v.config_search.value = cls
            choose_column(v.config_items[-1].dropdown, value)

    pivot_rows(v, columns, run, then)


def pivot_sums(v, columns, run):
    """Rows of the first column, columns of the second, the sums of the third."""
    import tabulon.views.pivot_view as pv

    def then(v, columns):
        v.config_search.value = pv.Columns
        choose_columns(v.config_items[-1].columns_list, [columns[1]])
        for cls, value in ((pv.Values, columns[2]), (pv.AggFunc_AggregationFunction, "sum")):
            v.config_search.value = cls
            choose_column(v.config_items[-1].dropdown, value)

    pivot_rows(v, columns, run, then)


def save_to_variable(v, columns, run):
    v.variable_input.value = "saved"
    run.bound.add("saved")
    v.execute()
    if run.symbols.get("saved") is not run.df and not run.symbols.get("saved", pd.DataFrame()).equals(run.df):
        run.failures.append(("export", "the variable does not hold the DataFrame"))


def save_as_csv(v, columns, run):
    import os
    import tempfile

    path = os.path.join(tempfile.mkdtemp(prefix="tbn-screens-"), "out.csv")
    v.file_name_input.value = path
    v.execute()


def exploration(call, arguments):
    """A notebook cell's exploration call, shown beside the main interface."""

    def drive(run, cls, columns):
        tab = None
        with run.step("call"):
            tab = call(run.df, *arguments(columns))
        if tab is None:
            return
        with run.step("show"):
            if isinstance(tab, ipywidgets.Widget) and not hasattr(tab, "render_in"):
                run.roots.append(tab)  # a notice instead of a view
            else:
                tab.df_manager = run.wrangler.df_manager
                tab.parent_tabs = run.section
                tab.render_in(run.section)
        open_everything(run, run.section)

    return drive


def summary_tab(run, cls, columns):
    with run.step("open"):
        if cls.__name__ == "ColumnSummary":
            cls(column=columns[0], df_manager=run.wrangler.df_manager, parent_tabs=run.section).render_in(run.section)
        else:
            cls(x=columns[0], y=columns[1], df_manager=run.wrangler.df_manager, parent_tabs=run.section).render_in(
                run.section
            )
    open_everything(run, run.section)


def relation_drilldowns(partner_kinds):
    """The relation view of the picked column and the first other column of
    `partner_kinds` (or the two chosen columns), opened with every chart tab selected,
    then a row clicked in each drill-down table and the numeric drill-down's bins
    moved. The frames are tiny: the view takes a column of three values for one of
    many values, so that its drill-down tables show (a case fails when none shows).
    The code of every subset shown must give the subset's rows, and a subset of bins
    must hold exactly the rows whose numbers lie in its bins."""

    def drive(run, cls, columns):
        import tabulon.explore.__modules__ as explore
        from tabulon.grid import Grid

        if columns is None:
            columns = drilldown_pair(run.df, partner_kinds)
        breakpoint_before = explore.CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT
        explore.CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT = 2
        try:
            with run.step("open"):
                cls(x=columns[0], y=columns[1], df_manager=run.wrangler.df_manager, parent_tabs=run.section).render_in(
                    run.section
                )
            # Only the two directions' tabs: the tabs of each column's summary are the
            # other drivers' part.
            charts = []
            for tab in [w for w in walk(run.section) if isinstance(w, ipywidgets.Tab)]:
                for i, title in enumerate(tab.titles):
                    if title in ("A predicts B", "B predicts A"):
                        with run.step("select tab"):
                            tab.selected_index = i
                        charts.append(tab.children[i])
            for chart in charts:
                open_everything(run, chart)
            with run.step("the subset's code"):
                check_drilldown_code(run)
            with run.step("the bin's rows"):
                check_bin_subsets(run)
            with run.step("move the bins"):
                for slider in [w for chart in charts for w in walk(chart) if isinstance(w, ipywidgets.IntSlider)]:
                    if slider.description == "bins":
                        slider.value = 2
            for chart in charts:
                open_everything(run, chart)
            with run.step("select every row"):  # the subset of several values
                for grid in [w for chart in charts for w in walk(chart) if isinstance(w, Grid)]:
                    if "Subset row count" in grid.df.columns and len(grid.df) > 1:
                        click_rows(run, grid, list(range(len(grid.df))))
        finally:
            explore.CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT = breakpoint_before
        with run.step("the subset's code"):
            check_drilldown_code(run)
        with run.step("the bin's rows"):
            check_bin_subsets(run)
        if not any("Subset row count" in g.df.columns for g in walk(run.section) if isinstance(g, Grid)):
            run.failures.append(("drill-down", f"no drill-down table is shown for {columns!r}"))

    drive.pair = lambda df, label=None: drilldown_pair(df, partner_kinds, label)
    return drive


def drilldown_pair(df, partner_kinds, label=None):
    """The first column of categories of at least three values (many, with the breakpoint
    lowered) and the first other column of `partner_kinds`: a pair whose relation view
    shows drill-down tables; None when the frame has none. With `label`: a pair that
    holds that column, as the categories or as the partner."""

    def categories(i):
        column = df.iloc[:, i]
        if kind(column) not in CATEGORIES or len(found_at(df.columns, df.columns[i])) > 1:
            return False
        try:
            return column.nunique() >= 3
        except TypeError:  # lists and dicts
            return False

    def partner(j):
        if kind(df.iloc[:, j]) not in partner_kinds or len(found_at(df.columns, df.columns[j])) != 1:
            return False
        try:
            df.iloc[:, j].nunique()
        except TypeError:  # lists and dicts
            return False
        return True

    at = None if label is None else positions(df, label)[0]
    for i in range(df.shape[1]):
        if at is not None and i != at or not categories(i):
            continue
        for j in range(df.shape[1]):
            if j != i and partner(j):
                return [df.columns[i], df.columns[j]]
    if at is not None and partner(at):
        for i in range(df.shape[1]):
            if i != at and categories(i):
                return [df.columns[i], label]
    return None


def subset_outlets(run):
    """(header, tabs) of every drill-down subset shown."""
    for outlet in walk(run.section):
        if not isinstance(outlet, ipywidgets.VBox) or len(outlet.children) != 2:
            continue
        header, tabs = outlet.children
        if isinstance(header, ipywidgets.HTML) and "Selected subset:" in header.value:
            yield header, tabs


def raw_view(tabs):
    from tabulon.grid import Grid

    tabs.selected_index = 1  # the raw data view is built when first shown
    return next((g for g in walk(tabs.children[1]) if isinstance(g, Grid)), None)


def check_bin_subsets(run):
    """A subset of bins (shown without code) holds exactly the input rows whose number
    lies in one of the bins clicked in the table beside it, each beside its own bin."""
    for outlet in walk(run.section):
        if not isinstance(outlet, ipywidgets.VBox) or len(outlet.children) != 2:
            continue
        header, tabs = outlet.children
        if not (isinstance(header, ipywidgets.HTML) and "Selected subset:" in header.value):
            continue
        if "<code>" in header.value:
            continue
        grid = raw_view(tabs)
        if grid is None:
            run.failures.append(("drill-down", "the raw data view of the bin is not shown"))
            continue
        shown = grid.df
        binned = shown.columns[0]
        first = binned[0] if isinstance(binned, tuple) else binned  # the first level of two header levels
        name = first[len("binned "):] if isinstance(first, str) and first.startswith("binned ") else None
        numbers = [i for i, c in enumerate(run.df.columns) if str(c) == name and kind(run.df.iloc[:, i]) == "number"]
        if len(numbers) != 1:
            run.failures.append(("drill-down", f"a subset without code is no bin of one number column: {binned!r}"))
            continue
        values = run.df.iloc[:, numbers[0]]
        bins = clicked_for(run, outlet)
        if bins is None:
            run.failures.append(("drill-down", "the subset of bins sits beside no table that was clicked"))
            continue
        bins = [as_bin(b) for b in bins]
        inside = [bool(pd.notna(v)) and any(v in b for b in bins) for v in values]
        expected = sorted(map(str, run.df.index[inside]))
        if sorted(map(str, shown.index)) != expected:
            run.failures.append(("drill-down", f"the bins {bins} show the rows {list(shown.index)}, not {expected}"))
        for label, b in zip(shown.index, shown[binned]):
            value = values.loc[label] if run.df.index.is_unique else None
            if value is not None and not (pd.notna(value) and value in b):
                run.failures.append(("drill-down", f"row {label!r}: {value!r} is not in its bin {b!r}"))


def column_by_label(df, label):
    return df.iloc[:, positions(df, label)[0]]


def check_drilldown_code(run):
    """The code above each drill-down subset, run on the input frame, gives the rows
    of the subset's raw data view (whose first columns are the two compared)."""
    import html

    from tabulon.grid import Grid

    for header, tabs in subset_outlets(run):
        if "<code>" not in header.value:
            continue  # a subset of bins shows no code: check_bin_subsets
        lines = [html.unescape(line) for line in header.value.split("<code>")[1].split("</code>")[0].split("<br>")]
        namespace = {"df": run.df.copy()}
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            exec("\n".join(lines[:-1]), namespace)
            selected = eval(lines[-1], namespace)
        raw = raw_view(tabs)
        if raw is None:
            run.failures.append(("drill-down", "the raw data view of the subset is not shown"))
            continue
        shown = raw.df
        # the views draw a sparse column as its values (dense), which the code keeps sparse
        for i in range(selected.shape[1]):
            if isinstance(selected.dtypes.iloc[i], pd.SparseDtype):
                selected.isetitem(i, selected.iloc[:, i].sparse.to_dense())
        first = [i for label in list(shown.columns[:2]) for i in positions(selected, label)]
        order = first + [i for i in range(selected.shape[1]) if i not in first]
        pd.testing.assert_frame_equal(selected.iloc[:, order], shown)


def column_menu(run, cls, columns):
    with run.step("open"):
        menu = run.wrangler.open_column_menu(columns[0])
    open_everything(run, run.section)


def text_suggestions(run, cls, columns):
    with run.step("suggest"):
        menu = run.wrangler.open_column_menu(columns[0])
        text = next(w for w in walk(menu.outlet) if isinstance(w, ipywidgets.Text) and w.placeholder == "Text from this column")
        value = run.df[columns[0]].dropna()
        text.value = str(value.iloc[0]) if len(value) and isinstance(value, pd.Series) else "a"
        suggest = next(w for w in walk(menu.outlet) if isinstance(w, ipywidgets.Button) and w.description == "Suggest")
        click(suggest)


def t(module, name):
    return f"tabulon.transformations.{module}:{name}"


def p(module, name):
    return f"tabulon.transformation_plugins.{module}:{name}"


def v(module, name):
    return f"tabulon.views.{module}:{name}"


NUMBER, TEXT, DATETIME, ANY = ("number",), ("text",), ("datetime",), ("any",)
def mean_by_hand(df, c, run):
    """The missing values of each column pandas takes as numbers filled with its mean;
    whole-number columns become floats where the mean is no whole number."""
    out = df.copy()
    numbers = set(df.select_dtypes("number").columns)
    for i, label in enumerate(df.columns):
        column = df.iloc[:, i]
        if label not in numbers or not column.isna().any():
            continue
        mean = column.mean()
        if pd.api.types.is_integer_dtype(column.dtype) and mean != int(mean):
            column = column.astype("float64")
        out.isetitem(i, column.fillna(mean))
    return out


MEAN_BY_HAND = mean_by_hand


def two_bins(s):
    """Two bins of the finite values; when the column holds inf or -inf the outer bins
    reach to them."""
    infinite = pd.api.types.is_float_dtype(s.dtype) and bool(np.isinf(s.to_numpy(dtype=float, na_value=np.nan)).any())
    if not infinite:
        return pd.cut(s, bins=2)
    edges = pd.cut(s.replace([np.inf, -np.inf], np.nan), bins=2, retbins=True)[1]
    below = bool((s == -np.inf).any())
    edges[0] = -np.inf if below else edges[0]
    edges[-1] = np.inf if (s == np.inf).any() else edges[-1]
    return pd.cut(s, bins=edges, include_lowest=below)


BIN_BY_HAND = lambda df, c, r: with_column(df, "binned", two_bins(column_by_label(df, c[0])))  # noqa: E731
DATE_PARTS_BY_HAND = derived("_year", lambda s: s.dt.year)
# The text steps that change a column in place leave its values that are no text as they are.
def each_text(change):
    """A column whose text values are changed by `change`, its other values and dtype kept."""
    return in_place(lambda s: pd.Series([change(x) if isinstance(x, str) else x for x in s], index=s.index, dtype=s.dtype))


REPLACE_TEXT_BY_HAND = each_text(lambda x: x.replace("a", "z"))


def each_text_of(method):
    """The column through the `.str` method `method`; in an object column the values
    that are no text are kept as they are (a column holding them has no length)."""
    def make(s):
        if s.dtype != object or method == "len":
            return getattr(s.str, method)()
        return pd.Series([getattr(x, method)() if isinstance(x, str) else x for x in s], index=s.index, dtype=object)
    return make


def wide_floats(s):
    """float16 is computed as float64 (in float16 sums pass 65504 and turn into inf);
    so are pyarrow's decimals, whose running calculations pyarrow does not make."""
    decimal = isinstance(s.dtype, pd.ArrowDtype) and pa_types().is_decimal(s.dtype.pyarrow_dtype)
    return s.astype("float64") if s.dtype == "float16" or decimal else s


def resample(t, columns, run):
    """Counts the values of every column per day (events at a repeated time are counted
    together)."""
    choose_column(t.datetime_column, columns[0])
    t.frequency_amount.value = "1"
    t.frequency_type.value = "D"
    t.calculation_dropdown.value = "count()"


DRIVERS = [
    # the transformation list
    Driver("RowFilter", t("row_filter", "RowFilter"), transformation(filter_rows, filter_by_hand, keeps_rows=False)),
    Driver(
        "AssignValues",
        t("assign_values_transformation", "AssignValuesTransformation"),
        transformation(assign_values, assign_by_hand),
    ),
    Driver(
        "GroupBy",
        t("aggregate_transformation", "GroupbyWithMultiselect"),
        transformation(group_and_count, group_by_hand, keeps_columns=False, keeps_rows=False),
    ),
    Driver(
        "GroupByNewColumns",
        t("aggregate_transformation", "GroupbyWithMultiselect"),
        transformation(
            lambda t, c, r: (t.test_select_groupby_columns([c[0]]), count_another(t, c, r), t.test_select_merge_result(True)),
            lambda df, c, r: group_by_hand(df, c, r, merged=True),
            keeps_columns=True,
        ),
    ),
    Driver(
        "Merge",
        t("merge_transformation", "MergeTransformation"),
        transformation(
            expected=lambda df, c, r: pd.merge(df, df.copy(), how="inner", on=[df.columns[0]]),
            keeps_columns=False, keeps_rows=False,
        ),
        kinds=(),
    ),
    Driver(
        "Concat", t("concat", "Concat"),
        transformation(concat_other, lambda df, c, r: pd.concat([df, df.copy()], axis=0, ignore_index=True), keeps_rows=False),
        kinds=(), partner=True,
    ),
    Driver(
        "Widen", t("widen_transformation", "WidenTransformation"),
        transformation(widen, widen_by_hand, keeps_columns=False, keeps_rows=False, sparse=True), kinds=(),
    ),
    Driver(
        "Lengthen",
        t("lengthen_transformation", "LengthenTransformation"),
        transformation(
            lambda t, c, r: set_value(t.column_picker, [c[0]]), lambda df, c, r: df.melt(id_vars=[c[0]]),
            keeps_columns=False, keeps_rows=False,
        ),
    ),
    Driver("Bin", t("bucket_column", "BucketColumn"), transformation(bin_column, BIN_BY_HAND), NUMBER),
    Driver("DateParts", t("date_parts_extractor", "DatePartsExtractor"), transformation(date_parts, DATE_PARTS_BY_HAND), DATETIME),
    Driver(
        "Resample", t("resample_datetime", "ResampleDatetime"),
        transformation(resample, lambda df, c, r: df.set_index(c[0]).resample("1D").count().reset_index(),
                       keeps_columns=False, keeps_rows=False),
        DATETIME,
    ),
    Driver(
        "CategoryCodes",
        t("category_codes_encoder", "CategoryCodesEncoder"),
        transformation(lambda t, c, r: set_value(t.columns, [c[0]]), derived("_label", lambda s: s.factorize(sort=False)[0])),
        CATEGORIES,
    ),
    Driver(
        "OneHot",
        t("dummy_encoding_transformation", "DummyEncodingTransformation"),
        transformation(
            lambda t, c, r: set_value(t.column_picker, [c[0]]),
            lambda df, c, r: pd.get_dummies(df, columns=[c[0]], drop_first=False, dummy_na=False),
            keeps_columns=False,
        ),
        CATEGORIES,
    ),
    Driver(
        "Rename",
        t("column_renamer", "ColumnRenamerTransformation"),
        transformation(
            lambda t, c, r: (choose_column(t.column_dropdown, c[0]), set_value(t.new_name_input, "renamed")),
            expected=rename_by_hand,
            keeps_columns=False,
            renames=True,
        ),
    ),
    Driver(
        "RenameMultiple",
        t("column_renamer", "RenameMultipleColumnsTransformation"),
        transformation(
            lambda t, c, r: t.test_set_rename(c[0], "renamed"), expected=rename_by_hand, keeps_columns=False, renames=True
        ),
    ),
    Driver("ColumnOrder", t("column_mover", "ColumnMover"), transformation(lambda t, c, r: set_value(t.column_picker, [c[0]]), order_by_hand)),
    Driver("FillMissing", t("fill_missing_values", "FillMissingValues"), transformation(fill_missing, fill_by_hand)),
    Driver(
        "FillMissingMean",
        t("fill_missing_values", "FillMissingValues"),
        transformation(lambda t, c, r: set_value(t.type_dropdown, dict(t.type_dropdown.options)["Mean of column"]), MEAN_BY_HAND),
        kinds=ANY,
    ),
    Driver(
        "ReplaceValues",
        t("substitute_value_transformation", "SubstituteValueTransformation"),
        transformation(replace_values, replace_by_hand),
    ),
    Driver(
        "DropColumns",
        t("choose_columns", "ChooseColumns"),
        transformation(
            lambda t, c, r: (set_value(t.select_type, "drop"), set_value(t.columns, [c[0]])),
            expected=drop_by_hand,
            keeps_columns=False,
        ),
    ),
    Driver(
        "DropMissing",
        t("drop_missing_transformation", "DropMissingTransformation"),
        transformation(lambda t, c, r: set_value(t.column_selectize, [c[0]]), lambda df, c, r: df.dropna(subset=[c[0]]), keeps_rows=False),
    ),
    Driver("CopyColumn", t("duplicate_column", "DuplicateColumn"), transformation(copy_column, lambda df, c, r: with_column(df, "copied", column_by_label(df, c[0])))),
    Driver(
        "CleanNames",
        t("tidy_column_names", "TidyColumnNames"),
        transformation(expected=clean_by_hand, keeps_columns=False, keeps_labels=False),  # every label becomes clean text
        kinds=(),
    ),
    Driver(
        "CopyDataframe",
        t("duplicate_dataframe", "DuplicateDataframe"),
        transformation(expected=lambda df, c, r: df),
        kinds=(),
    ),
    Driver(
        "ToString",
        t("to_string_transformer", "ToStringTransformer"),
        transformation(lambda t, c, r: set_value(t.column_dropdown, c[0]), in_place(lambda s: s.astype(str))),
    ),
    # the plugins of the transformation list
    *[
        Driver(
            name,
            p("text_transformations", name),
            transformation(lambda t, c, r: set_value(t.columns_input, [c[0]]), derived(suffix, each_text_of(method))),
            TEXT,
        )
        for name, suffix, method in [
            ("ToLowercase", "_lower", "lower"), ("ToUppercase", "_upper", "upper"), ("ToTitle", "_title", "title"),
            ("Capitalize", "_capitalize", "capitalize"), ("RemoveLeadingAndTrailingWhitespaces", "_stripped", "strip"),
            ("LengthOfString", "_length", "len"),
        ]
    ],
    Driver(
        "SplitString",
        p("text_transformations", "SplitString"),
        transformation(lambda t, c, r: (set_value(t.column_input, c[0]), set_value(t.pattern_input, "a")), split_by_hand, sparse=True),
        TEXT,
    ),
    Driver(
        "FindAndReplaceText",
        p("text_transformations", "FindAndReplaceText"),
        transformation(
            lambda t, c, r: (set_value(t.column_input, c[0]), set_value(t.find_input, "a"), set_value(t.replace_input, "z")),
            REPLACE_TEXT_BY_HAND,
        ),
        TEXT,
    ),
    Driver(
        "ExtractText",
        p("text_transformations", "ExtractText"),
        transformation(
            lambda t, c, r: (set_value(t.column_input, c[0]), set_value(t.start_position, "0"), set_value(t.stop_position, "1")),
            each_text(lambda x: x[0:1]),
        ),
        TEXT,
    ),
    Driver(
        "MassRetype",
        p("mass_retype", "MassRetype"),
        transformation(
            lambda t, c, r: (t.test_set_column_names([c[0]]), t.test_set_target_dtype("string")),
            in_place(lambda s: s.astype("string")),
        ),
    ),
    *[
        Driver(
            name,
            p("rolling_calculations", name),
            # missing where a value has no neighbour or the sum no number: the by-hand result tells
            transformation(lambda t, c, r: set_value(t.value_column_input, c[0]), derived(suffix, make), sparse=True),
            NUMBER,
        )
        for name, suffix, make in [
            ("PercentageChange", "_pct_change", lambda s: wide_floats(s).pct_change(fill_method=None)),
            ("CumulativeProduct", "_cumprod", lambda s: wide_floats(s).cumprod()),
            ("CumulativeSum", "_cumsum", lambda s: wide_floats(s).cumsum()),
        ]
    ],
    Driver("DropSparse", p("drop_sparse_columns", "DropSparseColumns"), transformation(expected=lambda df, c, r: df.dropna(how="all", axis=1), keeps_columns=False), kinds=()),
    # the column menu
    Driver("ColumnMenu", "tabulon.wrangler:ColumnMenu", column_menu),
    Driver("QuickRename", t("column_renamer", "ColumnRenamerQuickAccess"), column_menu),
    Driver("TextSuggestions", v("text_edit_suggestions", "TextEditSuggestions"), text_suggestions, TEXT),
    Driver("MenuFilterRows", t("row_filter", "RowFilter"), transformation(filter_rows, filter_by_hand, via_menu="Filter rows", keeps_rows=False)),
    Driver("MenuBin", t("bucket_column", "BucketColumn"), transformation(bin_column, BIN_BY_HAND, via_menu="Bin column"), NUMBER),
    Driver("MenuDateParts", t("date_parts_extractor", "DatePartsExtractor"), transformation(date_parts, DATE_PARTS_BY_HAND, via_menu="Datetime attributes"), DATETIME),
    Driver(
        "MenuResample",
        t("resample_datetime", "ResampleDatetime"),
        transformation(
            expected=lambda df, c, r: df.set_index(c[0]).resample("1D").asfreq().reset_index(),
            via_menu="Change datetime frequency", keeps_columns=False, keeps_rows=False,
        ),
        DATETIME,
    ),
    Driver("MenuColumnOrder", t("column_mover", "ColumnMover"), transformation(expected=order_by_hand, via_menu="Change column order")),
    Driver(
        "MenuLengthen",
        t("lengthen_transformation", "LengthenTransformation"),
        transformation(
            expected=lambda df, c, r: df.melt(id_vars=[c[0]]),
            via_menu="Unpivot / Melt wide to long format", keeps_columns=False, keeps_rows=False,
        ),
    ),
    Driver("MenuToString", t("to_string_transformer", "ToStringTransformer"), transformation(expected=in_place(lambda s: s.astype(str)), via_menu="Convert column to string")),
    Driver(
        "MenuSplitString",
        p("text_transformations", "SplitString"),
        transformation(lambda t, c, r: set_value(t.pattern_input, "a"), split_by_hand, via_menu="Split string", sparse=True),
        TEXT,
    ),
    Driver(
        "MenuFindAndReplace",
        p("text_transformations", "FindAndReplaceText"),
        transformation(
            lambda t, c, r: (set_value(t.find_input, "a"), set_value(t.replace_input, "z")), REPLACE_TEXT_BY_HAND,
            via_menu="Find and replace text",
        ),
        TEXT,
    ),
    Driver("ColumnSummary", "tabulon.viz:ColumnSummary", summary_tab),
    # the views
    Driver("Explore", v("frame_visualization", "FrameVisualization"), view(), kinds=()),
    *[
        Driver(f"Plot {figure}", v("plot_creator", "PlotCreator"), plot_figure(figure, option), kinds, count)
        for figure, option, kinds, count in [
            ("scatter", "XAxis", ANY, 1),
            ("line", "XAxisWithMaybeSortColumn", ANY, 1),
            ("bar", "XAxis", ANY, 1),
            ("area", "XAxisWithMaybeSortColumn", ANY, 1),
            ("histogram", "XAxis", ANY, 1),
            ("box", "XAxis", ANY, 1),
            ("violin", "XAxis", ANY, 1),
            ("strip", "XAxis", ANY, 1),
            ("ecdf", "XAxis", NUMBER, 1),
            ("pie", "PiechartSectorLabel", ANY, 1),
            ("funnel", "XAxis", NUMBER, 1),
            ("density_heatmap", "XAxis", NUMBER, 1),
            ("density_contour", "XAxis", NUMBER, 1),
            ("scatter_matrix", "FigureChooseColumns", NUMBER, 2),
            ("parallel_coordinates", "FigureChooseColumns", NUMBER, 2),
            ("treemap", "TreemapHierarchy", CATEGORIES, 1),
            ("sunburst", "TreemapHierarchy", CATEGORIES, 1),
            ("scatter_3d", "XAxis", NUMBER, 1),
            ("line_3d", "XAxis", NUMBER, 1),
        ]
    ],
    Driver("Pivot", v("pivot_view", "PivotView"), view("tab", pivot_rows)),
    Driver("PivotCounts", v("pivot_view", "PivotView"), view("tab", pivot_counts), count=2),
    Driver("PivotSums", v("pivot_view", "PivotView"), view("tab", pivot_sums), count=3),
    Driver("SaveToVariable", v("save_to_variable", "SaveToVariableView"), view("window", save_to_variable), kinds=()),
    Driver("SaveAsCSV", v("save_as_csv", "SaveAsCSVView"), view("window", save_as_csv), kinds=()),
    Driver("CodeExport", v("code_export", "CodeExportView"), view("window"), kinds=()),
    Driver("FeatureRequest", v("feature_request_form", "FeatureRequestForm"), view("tab"), kinds=()),
    # the exploration calls of a notebook cell
    Driver("glimpse", "tabulon.viz:ExplorationTab", exploration(tabulon.glimpse, lambda c: ()), kinds=()),
    Driver("columns", "tabulon.viz:ExplorationTab", exploration(tabulon.columns, lambda c: ()), kinds=()),
    Driver("plot", "tabulon.viz:ExplorationTab", exploration(tabulon.plot, lambda c: (c[0],))),
    Driver("plot two", "tabulon.viz:ExplorationTab", exploration(tabulon.plot, lambda c: (c[0], c[1])), count=2),
    Driver("over_time", "tabulon.viz:ExplorationTab", exploration(tabulon.over_time, lambda c: (c[0],))),
    Driver("predictors", "tabulon.viz:ExplorationTab", exploration(tabulon.predictors, lambda c: (c[0],))),
    Driver("patterns", "tabulon.viz:ExplorationTab", exploration(tabulon.patterns, lambda c: ()), kinds=()),
    Driver("correlations", "tabulon.viz:ExplorationTab", exploration(tabulon.correlations, lambda c: ()), kinds=()),
    Driver("bivariate_plot", "tabulon.viz:ExplorationTab", exploration(tabulon.bivariate_plot, lambda c: (c[0], c[1])), count=2),
    Driver("RelateColumns", "tabulon.viz:RelateColumns", summary_tab, count=2),
    Driver("RelateDrilldown", "tabulon.viz:RelateColumns", relation_drilldowns((*CATEGORIES, "bool")), CATEGORIES),
    Driver("RelateNumberDrilldown", "tabulon.viz:RelateColumns", relation_drilldowns(("number",)), CATEGORIES),
]


# ---------------------------------------------------------------- the invariants


def label_equal(a, b):
    """One label to the drivers' picks: the same type and equal (NaN is NaN)."""
    if a is b:
        return True
    try:
        return type(a) is type(b) and bool(a == b)
    except Exception:  # noqa: BLE001
        return False


def found_at(columns, label):
    """The positions of `label` in `columns` by pandas' rules: equal labels are one
    label whatever their types (np.int64(3) is 3), and NaN is NaN."""
    columns = columns if isinstance(columns, pd.Index) else pd.Index(list(columns), tupleize_cols=False)
    try:
        return [int(i) for i in columns.get_indexer_for([label]) if i >= 0]
    except (TypeError, ValueError, KeyError):
        nan = isinstance(label, float) and label != label
        return [i for i, c in enumerate(columns) if (nan and isinstance(c, float) and c != c) or _equal(c, label)]


def _equal(a, b):
    try:
        return bool(a == b)
    except Exception:  # noqa: BLE001
        return False


def has_label(labels, label):
    return bool(found_at(labels, label))


def check_success(run, input_df):
    """Invariants 2 and 5 for an executed transformation."""
    t = run.transformation
    record = getattr(t, "result", None)
    if record is None:
        return
    result = record["result_df"]
    namespace = {k: v for k, v in run.symbols.items() if k != "df"}
    replayed = run_code(record["code"], input_df, new_df_name=record["new_df_name"], namespace=namespace)
    assert_same(replayed[record["new_df_name"]], result)
    run.bound.add(record["new_df_name"])
    if run.expected is None and getattr(run, "expected_later", None) is not None:
        run.expected = run.expected_later()
    if run.expected is not None:  # the values by hand (the replay checks the dtypes)
        if isinstance(result, pd.DataFrame) and isinstance(run.expected, pd.DataFrame):
            pd.testing.assert_frame_equal(
                values_only(result), values_only(run.expected), check_dtype=False, check_column_type=False,
                check_index_type=False, check_exact=False, rtol=1e-3,  # float16 keeps three digits
            )
        else:
            assert_same(result, run.expected)
    if not isinstance(result, pd.DataFrame):
        return
    if run.renamed is not None:
        assert not has_label(result.columns, run.renamed), f"{run.renamed!r} was not renamed"
        assert any(c == "renamed" or isinstance(c, tuple) and c[-1] == "renamed" for c in result.columns)
    if run.keeps_rows:
        assert len(result) == len(input_df), "rows were dropped or added"
    for i, label in enumerate(input_df.columns):
        if run.keeps_columns:
            assert has_label(result.columns, label), f"column {label!r} is gone"
        if run.keeps_labels and not isinstance(label, str) and not has_label(result.columns, label):
            assert not has_label(result.columns, str(label)) or has_label(input_df.columns, str(label)), (
                f"label {label!r} was turned into its text"
            )
    if len(result) > 1:  # a computed column of one row may well be missing
        chosen = None
        if run.columns and len(found_at(input_df.columns, run.columns[0])) == 1:
            chosen = input_df.iloc[:, found_at(input_df.columns, run.columns[0])[0]]
        for i, label in enumerate(result.columns):
            column = result.iloc[:, i]
            sources = found_at(input_df.columns, label)
            source = input_df.iloc[:, sources[0]] if len(sources) == 1 else None
            new = not sources
            if new and run.sparse:
                continue  # values spread over new cells: missing where a cell has none
            if new and not run.keeps_labels and result.shape[1] == input_df.shape[1]:
                source = input_df.iloc[:, i]  # the column renamed in place
            elif new:
                source = chosen  # a new column is made from the chosen one
            missing = int(column.isna().sum())
            if source is None:
                if new and column.isna().all():
                    raise AssertionError(f"the new column {label!r} is all missing")
                continue
            had = int(source.isna().sum())
            if len(result) == len(input_df) and run.keeps_rows:
                if missing > had:
                    raise AssertionError(
                        f"column {label!r} has {missing} missing values, its source {had}: the step lost values"
                    )
            elif column.isna().all() and source.notna().any():
                raise AssertionError(f"column {label!r} lost its values")


def check_pivot(run, input_df):
    """Invariant 2 for the pivot view: its code, evaluated on the input frame alone, gives
    the table it shows."""
    v = run.pivot
    code = v._evaluated_code
    if code is None or not v.pivot_outlet.children:
        return
    shown = v.pivot_outlet.children[0]
    inside = [shown, *getattr(shown, "children", ())]  # a cut table sits below its note
    tables = [data for widget, data in run.tables if any(widget is w for w in inside)]
    if not tables:
        return  # a message instead of a table
    namespace = {"pd": pd, "df": input_df.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        replayed = eval(code, namespace)
    table = replayed.data
    if len(inside) > 1:  # cut: the first rows and columns, and the Styler's trim marks
        table = table.iloc[: len(tables[-1]), : tables[-1].shape[1]]
    pd.testing.assert_frame_equal(table, tables[-1])
def check_figure(run, input_df):
    """Invariant 2 for the plot creator: its recorded code gives the figure it shows."""
    renderer = run.plot_creator.result_renderer
    shown = [w for w in renderer.result_outlet.children if type(w).__name__ == "FigureWidget"]
    if not shown:
        return
    replayed = run_code(renderer.final_code, input_df)[renderer.result_name]
    assert plain_figure(replayed) == plain_figure(shown[0]), renderer.final_code


def assert_same(got, want):
    if isinstance(want, pd.DataFrame):
        pd.testing.assert_frame_equal(got, want)
    elif isinstance(want, pd.Series):
        pd.testing.assert_series_equal(got, want)
    else:
        assert got == want


# Warnings that do not come from the package's work or its generated code, each with
# why it is harmless; every other warning is a finding.
HARMLESS = [
    ("traitlets 4.1", "ipywidgets' own widgets pass traits metadata the old way when they are made"),
]


def harmless(caught):
    return any(text in str(caught.message) for text, _ in HARMLESS)


def step_problems(run, messages, message):
    """A transformation's step ends in a result, or, for a case that says why it cannot
    run, in exactly the one plain message it names."""
    t = run.transformation
    if t is None:
        return []
    made = getattr(t, "result", None) is not None
    if message is None:
        return [] if made else [("no result", messages or "nothing was shown")]
    reason, text = message
    if made:
        return [("a result", f"expected the message for {reason}")]
    if len(messages) != 1 or text not in messages[0]:
        return [("message", f"expected one message with {text!r} ({reason}), shown: {messages}")]
    return []


def figure_problems(run, message):
    """A figure of chosen columns is drawn, or, for a case that says why it cannot be,
    the plot creator shows the one plain message it names in the figure's place."""
    v = run.plot_creator
    if v is None:
        return []
    outlet = v.result_renderer.result_outlet.children
    drawn = any(type(w).__name__ == "FigureWidget" for w in outlet)
    return drawn_or_message("figure", drawn, list(outlet), message)


def drawn_or_message(what, drawn, roots, message):
    """`what` (a figure, a table) is drawn, or the one plain message the case names is
    shown under `roots` in its place."""
    texts = re.sub(r"<[^>]+>", "", " ".join(text for root in roots for w in walk(root) for text in shown_text(w)))
    if message is None:
        return [] if drawn else [(f"no {what}", texts[:300] or "nothing was shown")]
    reason, text = message
    if drawn:
        return [(f"a {what}", f"expected the message for {reason}")]
    if text not in texts:
        return [("message", f"expected {text!r} ({reason}), shown: {texts[:300]}")]
    return []


def values_only(df):
    """The frame's values as objects, every missing value None: the by-hand result says
    which values a step gives, the replay which dtypes."""
    out = df.copy()
    for i in range(df.shape[1]):
        column = df.iloc[:, i]
        values = [None if v is None or (not isinstance(v, (list, dict, np.ndarray)) and pd.isna(v)) else v
                  for v in column.astype(object)]
        out.isetitem(i, pd.Series(values, index=column.index, dtype=object))
    return out


def pivot_tables(run):
    """The tables the pivot view shows (a cut table sits below its note)."""
    v = run.pivot
    if not v.pivot_outlet.children:
        return []
    shown = v.pivot_outlet.children[0]
    inside = [shown, *getattr(shown, "children", ())]
    return [data for widget, data in run.tables if any(widget is w for w in inside)]


def pivot_problems(run, message):
    """The pivot view draws a table of the chosen columns, or, for a case that says why it
    cannot, shows the one plain message it names in the table's place."""
    v = run.pivot
    if v is None:
        return []
    return drawn_or_message("table", bool(pivot_tables(run)), [v.pivot_outlet], message)


def frame_copy(df):
    """A copy that shares nothing with df: pandas' deep copy keeps the lists and dicts
    inside cells, whose change in place it could not show."""
    copied = df.copy(deep=True)
    for i in range(copied.shape[1]):
        column = copied.iloc[:, i]
        if column.dtype == object:
            copied.isetitem(i, pd.Series([copy.deepcopy(v) for v in column], index=column.index, dtype=object))
    return copied


_BUILT = {}


def built(frame):
    """The frame, made once for the collection of the cases (each case makes its own)."""
    if frame not in _BUILT:
        _BUILT[frame] = FRAMES[frame]()
    return _BUILT[frame]


def applies(driver, frame):
    """A screen that works on columns of a kind runs on frames that have such columns;
    a transformation is still opened on the others (it must say why it cannot run)."""
    if frame == "sales_convert_dtypes":  # the example after convert_dtypes(): for the fills
        return driver.name in ("FillMissing", "FillMissingMean")
    if driver.name in _SHOWN_BY:
        return False  # another screen shows it whole, on every frame
    if hasattr(driver.drive, "pair"):  # a drill-down runs where its tables show
        return driver.drive.pair(built(frame)) is not None
    if not driver.kinds or getattr(driver.drive, "opens_without_columns", False):
        return True
    return pick(built(frame), driver.kinds, driver.count) is not None


# Screens that another screen shows whole on every frame, with the screen that does:
# their cases would run that screen's again.
_SHOWN_BY = {"QuickRename": "ColumnMenu"}  # the column menu's rename box
# Exploration calls that show the very views of another driver: over the catalogue's
# frames, the views run once, from the other driver.
_SAME_VIEWS = {"plot": "ColumnSummary", "plot two": "RelateColumns", "bivariate_plot": "RelateColumns"}


def column_kind(label, series):
    """The kind of a catalogue column as the screens may tell it apart: pyarrow's type
    families (with and without a time zone), the dtype without its width for numbers
    (float16 apart), every object and categorical column a kind of its own."""
    dtype = series.dtype
    if isinstance(dtype, pd.ArrowDtype):
        import pyarrow as pa

        t = dtype.pyarrow_dtype
        if pa.types.is_timestamp(t):
            return "arrow timestamp" + (" with a time zone" if t.tz else "")
        for family in ("unsigned_integer", "signed_integer", "floating", "decimal", "time", "date", "duration",
                       "boolean", "string", "binary"):
            if getattr(pa.types, "is_" + family)(t):
                return "arrow " + family
        return str(label)
    if dtype == object or isinstance(dtype, (pd.CategoricalDtype, pd.SparseDtype)) or str(dtype) == "float16":
        return str(label)
    return re.sub(r"\d+", "", str(dtype))


def catalogue_picks(driver, frame):
    """The columns a driver runs on in a catalogue frame: one column of each kind of the
    frame's odd columns that the screen takes (of a kind of several columns, the driver's
    turn of them, so that the drivers between them meet every dtype); the others that a
    screen of several columns takes come from the ordinary columns first. For a drill-down,
    the pair of each odd column that makes one."""
    df = built(frame)
    turn = DRIVERS.index(driver)
    kinds = {}
    for i, label in enumerate(df.columns):
        if label in odd_columns(frame, df):
            kinds.setdefault(column_kind(label, df.iloc[:, i]), []).append(label)
    picks = []
    for members in kinds.values():
        label = members[turn % len(members)]
        if hasattr(driver.drive, "pair"):
            pair = driver.drive.pair(df, label)
            if pair is not None:
                picks.append(pair)
            continue
        if "any" not in driver.kinds and kind(column_by_label(df, label)) not in driver.kinds:
            continue
        if driver.count == 1:
            picks.append([label])
            continue
        others = [c for c in [*ORDINARY, *df.columns] if c in df.columns and c != label]
        chosen = pick(df[list(dict.fromkeys(others))], driver.kinds, driver.count - 1)
        if chosen is not None:
            picks.append([label, *chosen])
    return picks


def case(driver, frame, columns=None):
    name = frame if columns is None else f"{frame}:{columns[0]}"
    reason = known_fault(driver.name, name)
    marks = [pytest.mark.xfail(strict=False, reason=reason)] if reason else []
    return pytest.param(driver, name, columns, id=f"{driver.name}-{name}", marks=marks)


def cases(driver, frame):
    """The cases of a driver over a frame: one over a frame of the hand-made ones (the
    driver picks its columns); one per column kind over a catalogue frame, and one case
    over it for a screen of the whole frame."""
    if frame in CATALOGUE and driver.name in _SAME_VIEWS:
        return []
    if frame.endswith("_index") and not (driver.name.startswith("Plot ") or not driver.kinds):
        return []  # a row index is what figures draw, and what a screen of the whole frame keeps
    if frame in CATALOGUE and odd_columns(frame, built(frame)):
        if driver.name in _SHOWN_BY:
            return []
        if not driver.kinds and not hasattr(driver.drive, "pair"):
            return [case(driver, frame)]
        return [case(driver, frame, columns) for columns in catalogue_picks(driver, frame)]
    return [case(driver, frame)] if applies(driver, frame) else []


CASES = [c for d in DRIVERS for f in FRAMES for c in cases(d, f)]


@pytest.mark.parametrize("driver, frame, columns", CASES)
def test_screen_over_hostile_frame(driver, frame, columns, collectors):
    check_screen(driver, FRAMES[frame.split(":")[0]](), columns, collectors, expected_message(driver.name, frame))


def check_screen(driver, df, columns, collectors, message=None):
    """Runs the driver's screen on df for `columns` (None: the driver picks) and checks
    the invariants. `message`: (reason, text) when the step must end in that one plain
    message instead of a result. The widgets the case made are closed afterwards, as
    closing the output does: a process that runs many cases keeps no screen, figure or
    copied frame of the cases before."""
    made_before = widget_ids()
    try:
        check_screen_invariants(driver, df, columns, collectors, message)
    finally:
        for widget in open_widgets_since(made_before):
            widget.close()


def check_screen_invariants(driver, df, columns, collectors, message):
    made_before = widget_ids()
    before = frame_copy(df)
    caught = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        run = Run(df, partner=driver.partner)
        run.driver = driver
        symbols_before = dict(run.symbols)
        if columns is None and hasattr(driver.drive, "pair"):
            columns = driver.drive.pair(df)
        elif columns is None and driver.kinds:
            columns = pick(df, driver.kinds, driver.count)  # None: the screen is only opened
        run.columns = columns
        driver.drive(run, driver.cls_object(), columns)
    # 1: a result or a plain message
    problems = run.failures + collectors
    shown = [text for root in run.roots for w in walk(root) for text in shown_text(w)]
    problems += [("shown", m.group(0)) for text in shown for m in [RAW_ERROR.search(text)] if m]
    problems += [("warning", f"{w.category.__name__}: {w.message}") for w in caught if not harmless(w)]
    problems += step_problems(run, collectors.messages, message)
    if columns is not None:
        problems += figure_problems(run, message)
        problems += pivot_problems(run, message)
    # 6: every widget's state reaches the page: the widgets shown, and every widget the
    # case opened and left open, shown or not (a kernel sends the whole state on opening;
    # a widget drawn inside an Output is named by its id only)
    reached = {id(w): w for root in run.roots for w in walk(root)}
    reached.update((id(w), w) for w in open_widgets_since(made_before))
    problems += [("unsendable", error) for _, error in unsendable_states(reached.values())]
    assert not problems, problems
    # 4: no markup unescaped
    for text in shown:
        for raw in RAW_MARKUP:
            assert raw not in text, text[:400]
    # 2 and 5: the code gives the result, and the result does what it says
    if run.transformation is not None:
        check_success(run, before)
    if run.pivot is not None:
        check_pivot(run, before)
    if run.plot_creator is not None:
        check_figure(run, before)
    # 3: the input and the user's variables
    pd.testing.assert_frame_equal(df, before)
    for name, value in run.symbols.items():
        if name in run.bound:
            continue
        assert name in symbols_before and value is symbols_before[name], f"{name} was bound"


@pytest.mark.parametrize(
    "frame",
    [
        pytest.param(f, marks=[pytest.mark.xfail(strict=False, reason=known_fault("ToggleRow", f))])
        if known_fault("ToggleRow", f) else f
        for f in FRAMES
    ],
)
def test_the_toggle_row_shows_the_frame_escaped_and_sendable(frame, monkeypatch):
    """The row a display opens holds pandas' HTML of the frame, which the page draws as
    HTML."""
    import tabulon.setup.notebook_display as nd

    rows = []
    monkeypatch.setattr(nd, "display_rich_df", lambda df, row, **kwargs: rows.append(row))
    monkeypatch.setattr(nd, "lazy_load_tabulon_ui", lambda *args, **kwargs: None)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        nd.tabulon_display_df(FRAMES[frame]())
    (row,) = rows
    for raw in RAW_MARKUP:
        assert raw not in row.static_html
    assert not unsendable_states([row])


def test_every_step_has_frames_where_it_must_give_a_result():
    """A driver whose every case expects a message or is a known fault could never show
    that it reaches its step."""
    for driver in DRIVERS:
        if getattr(driver.drive, "runs_step", False):
            frames = [f for f in FRAMES if applies(driver, f) and not expected_message(driver.name, f)]
            assert [f for f in frames if not known_fault(driver.name, f)], driver.name


def test_every_kind_specific_step_must_give_a_result_on_several_frames():
    """A screen for columns of one kind (numbers, dates, text) that finds none only opens:
    it must meet several frames with a column of its kind where it has to give a result."""
    for driver in DRIVERS:
        if not getattr(driver.drive, "runs_step", False) or not driver.kinds or "any" in driver.kinds:
            continue
        frames = {
            c.values[1].split(":")[0] for c in CASES
            if c.values[0] is driver and (c.values[2] is not None or pick(built(c.values[1]), driver.kinds))
            and not expected_message(driver.name, c.values[1]) and not known_fault(driver.name, c.values[1])
        }
        assert len(frames) >= 3, (driver.name, frames)


def test_the_catalogue_builds_every_dtype_pandas_lists():
    """Every dtype of pandas' own test catalogue (pandas._testing) has a column in the
    catalogue's frames: a dtype a new pandas adds that the frames cannot make is named."""
    columns, unknown = catalogue_columns()
    assert not unknown, f"dtypes of pandas._testing the catalogue cannot make: {unknown}"
    held = {str(d.dtype) for name in CATALOGUE for _, d in built(name).items()}
    assert {str(dtype) if values is None else str(dtype) for dtype, values in columns.values()} - {"|S1"} <= held
    assert len(columns) >= (20 if PANDAS_3 and catalogue_has_pyarrow() else 15)


def test_the_table_names_every_screen_the_main_interface_opens():
    from tabulon.plugins import TransformationPlugin, ViewPlugin
    from tabulon.wrangler import available_column_transformations, available_transformations, available_views

    opened = {e["class"] for e in available_transformations() + available_views() + available_column_transformations()}
    opened |= set(TransformationPlugin.get_plugins()) | set(ViewPlugin.get_plugins())
    import tabulon.transformations.column_renamer as renamer
    import tabulon.views.text_edit_suggestions as suggestions
    from tabulon.viz import ColumnSummary, RelateColumns
    from tabulon.wrangler import ColumnMenu

    opened |= {renamer.ColumnRenamerQuickAccess, suggestions.TextEditSuggestions, ColumnSummary, RelateColumns, ColumnMenu}
    named = {d.cls_object() for d in DRIVERS}
    missing = sorted(c.__name__ for c in opened - named if c.__module__.startswith("tabulon"))
    assert not missing, f"screens without a driver: {missing}"
    assert len({d.name for d in DRIVERS}) == len(DRIVERS)


# ---------------------------------------------------------------- chosen labels

DRIVER = {d.name: d for d in DRIVERS}


def lone(label, values=("A b", "c D", None)):
    return lambda: pd.DataFrame({label: list(values)})


def odd_values():
    import datetime
    from decimal import Decimal

    return pd.DataFrame(
        {
            "date": [datetime.date(2024, 1, i) for i in (1, 2, 1, 3)],
            "decimal": [Decimal("1.5"), Decimal("2"), Decimal("1.5"), None],
            "interval": pd.arrays.IntervalArray.from_breaks([0, 1, 2, 3, 4]),
            "period": pd.period_range("2024-01", periods=4, freq="M"),
        }
    )


_TEXTS = ["a", "b", None, "a", "c", "b", "c"]


def zero_and_text_zero_texts():
    return pd.DataFrame({0: _TEXTS, "0": _TEXTS[::-1]})


def two_text_levels():
    columns = pd.MultiIndex.from_tuples([("g", "a"), ("g", "b")])
    return pd.DataFrame(list(zip(_TEXTS, _TEXTS[::-1])), columns=columns)


def tuple_and_flat_labels():
    df = pd.DataFrame({"x": _TEXTS, "q": _TEXTS[::-1]})
    df.columns = pd.Index([("p", "q"), "q"], tupleize_cols=False)
    return df


def shared_label_beside():
    """Two text columns beside a label that two other columns share."""
    return pd.DataFrame([[1, 2.5, x, y] for x, y in zip(_TEXTS, _TEXTS[::-1])], columns=["a", "a", "k", "m"])


def tuple_values():
    return pd.DataFrame({"t": [(1, 2), (3,), None, (1, 2), (), (3,), (1, 2)], "n": [1.0, 2, 3, 4, 5, 6, 7]})


def named(frame):
    return FRAMES[frame]


def binned_numbers():
    """A binned column whose rows hold its bins out of their order."""
    return pd.DataFrame({"b": pd.cut(pd.Series([30, 5, 25, 1, 3]), [0, 2, 10, 100]), "n": [1, 2, 3, 4, 5]})


def arrow_containers():
    """pyarrow lists and structs, which plotly takes without an error and the page
    draws as an empty figure."""
    pa = pytest.importorskip("pyarrow", exc_type=ImportError)  # left out of the oldest environment
    return pd.DataFrame({
        "l": pd.array([[1], [2, 3], None], dtype=pd.ArrowDtype(pa.list_(pa.int64()))),
        "s": pd.array([{"a": 1}, None, {"a": 2}], dtype=pd.ArrowDtype(pa.struct([("a", pa.int64())]))),
        "n": [1, 2, 3],
    })


refused(
    "pyarrow lists and structs, which the page would draw as an empty figure",
    "holds lists, dicts or other containers",
    [f"Plot {f}" for f in ("histogram", "bar", "scatter")],
    ["arrow_containers"],
)



# (screen, frame, chosen columns, fault fixed elsewhere or None): the hostile label
# itself chosen, where the table's own pick would choose another column.
CHOSEN = [
    ("ColumnSummary", named("markup_values"), ["category"], None),
    ("ColumnSummary", named("markup_values"), ["bytes"], None),
    ("ColumnSummary", named("non_finite_numbers"), ["x"], None),
    ("ColumnSummary", named("containers"), ["boxes"], None),
    ("ColumnSummary", named("boolean_and_missing_labels"), [True], None),
    ("ColumnSummary", named("boolean_and_missing_labels"), [float("nan")], None),
    ("ColumnSummary", named("object_labels"), [__import__("datetime").date(2024, 1, 2)], None),
    ("ColumnSummary", named("two_header_levels"), [("g", "text")], None),
    ("ColumnSummary", named("index_and_count_columns"), ["count"], None),
    ("RelateColumns", named("two_header_levels"), [("g", "num"), ("g", "text")], None),
    # Drill-down tables grouped by labels and values that the frames hold no pair for
    # (each view groups by either column in turn).
    ("RelateDrilldown", zero_and_text_zero_texts, [0, "0"], None),
    ("RelateDrilldown", two_text_levels, [("g", "a"), ("g", "b")], None),
    ("RelateDrilldown", tuple_and_flat_labels, [("p", "q"), "q"], None),
    ("RelateDrilldown", named("markup_values"), ["bytes", "category"], None),
    ("RelateDrilldown", odd_values, ["date", "decimal"], None),
    ("RelateDrilldown", shared_label_beside, ["k", "m"], None),
    ("RelateNumberDrilldown", tuple_values, ["t", "n"], None),
    *[("RelateColumns", odd_values, [c, "decimal"], None) for c in ("date", "interval", "period")],
    ("RelateColumns", named("boolean_and_missing_labels"), [float("nan"), True], None),
    ("RelateColumns", named("object_labels"), [pd.Period("2024-01", freq="M"), __import__("datetime").date(2024, 1, 2)], None),
    ("Plot scatter", named("object_labels"), [pd.Period("2024-01", freq="M")], None),
    ("Plot scatter", named("object_labels"), [__import__("datetime").date(2024, 1, 2)], None),
    ("Rename", named("boolean_and_missing_labels"), [float("nan")], None),
    ("Rename", named("boolean_and_missing_labels"), [None], None),
    ("RenameMultiple", named("zero_and_text_zero"), ["n"], None),
    ("RenameMultiple", lone(0, (1, 2, 3)), [0], None),
    ("ToLowercase", lone(0), [0], None),
    ("Pivot", named("object_labels"), [pd.Period("2024-01", freq="M")], None),
    ("Pivot", named("boolean_and_missing_labels"), [None], None),
    ("PivotCounts", named("boolean_and_missing_labels"), [None, "n"], None),
    ("PivotCounts", named("boolean_and_missing_labels"), [float("nan"), True], None),
    ("PivotCounts", named("markup_values"), ["bytes", "string"], None),
    ("PivotCounts", named("markup_values"), ["category", "n"], None),
    ("FillMissingMean", named("nullable_dtypes"), ["i"], None),
    ("GroupByNewColumns", named("two_header_levels"), [("g", "text")], None),
    *[(f"Plot {f}", binned_numbers, ["b"], None) for f in ("bar", "box", "histogram")],
    *[(f"Plot {f}", arrow_containers, [c], None) for f in ("histogram", "bar", "scatter") for c in ("l", "s")],
]


@pytest.mark.parametrize(
    "screen, make, columns",
    [
        pytest.param(
            screen, make, columns, id=f"{screen}-{make.__name__}-{columns!r}",
            marks=[pytest.mark.xfail(strict=False, reason=reason)] if reason else [],
        )
        for screen, make, columns, reason in CHOSEN
    ],
)
def test_screen_on_a_chosen_hostile_column(screen, make, columns, collectors):
    # a figure's message comes from the kind of label the frame holds, whichever is chosen
    message = expected_message(screen, make.__name__) if screen.startswith("Plot ") else None
    # a pivot of a chosen label that cannot be one says so (declared for that label)
    message = MESSAGES.get((screen, f"{make.__name__}:{columns[0]!r}"), message)
    check_screen(DRIVER[screen], make(), columns, collectors, message)
