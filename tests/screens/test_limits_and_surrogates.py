"""The screens over text that a widget message cannot carry, numbers near the largest
float, complex numbers with gaps and very wide frames, with the invariants of the
screens table (check_screen): a result or the one plain message, no warning, every
state sendable, and the by-hand pandas result where a case gives one."""
import warnings

import numpy as np
import pandas as pd
import pytest

from tests.screens.test_screens import (
    DRIVER,
    PANDAS_3,
    Driver,
    assign_values,
    check_screen,
    choose_column,
    collectors,  # noqa: F401 - the fixture
    count_another,
    fill_missing,
    filter_rows,
    set_value,
    transformation,
)

# ---------------------------------------------------------------- frames

BROKEN = "a\ud800b"  # a JSON text with a broken pair: no surrogateescape byte


def broken_pairs():
    """Text with lone surrogates outside U+DC80..U+DCFF (which jupyter_client cannot
    write at all), with a gap."""
    return pd.DataFrame(
        {
            "t": pd.Series(["a", BROKEN, None, "a", BROKEN + "!", "b"], dtype=object),
            "k": pd.Series(list("xyxyzz"), dtype=object),
            "n": [1.0, 2.0, None, 4.0, 5.0, 6.0],
        }
    )


LARGEST = np.finfo(float).max


def both_limits():
    """The largest floats of both signs, and a gap."""
    return pd.DataFrame({"n": [LARGEST, -LARGEST, 1.0, np.nan, 3.0, 4.0], "k": list("xyxyzz"), "m": [1.0, 2, 3, 4, 5, 6]})


def near_the_top():
    """Finite floats whose sums pass the largest float; a gap."""
    return pd.DataFrame({"n": [1e308, 1.5e308, np.nan, 1.7e308, 1.2e308, 1e308], "k": list("xyxyzz"), "m": [1.0, 2, 3, 4, 5, 6]})


def near_the_top_of_float32():
    """float32 numbers whose sums pass float32's largest value (numpy sums them in
    float32, also behind pandas' Float32); gaps."""
    n = [1e38, 1.5e38, None, 1.7e38, 1.2e38, 1e38]
    return pd.DataFrame({"n": pd.array(n, dtype="float32"), "f": pd.array(n, dtype="Float32"), "k": list("xyxyzz")})


def one_at_the_bottom():
    return pd.DataFrame({"n": [-1e308, 1.0, 2.0, 3.0, 4.0, 5.0], "k": list("xyxyzz"), "m": [1e308, 2, 3, 4, 5, 6]})


def complex_with_gaps():
    return pd.DataFrame({"c": [1 + 2j, np.nan, 3 - 1j, 2 + 0j, complex(np.nan, 1), 0j], "k": list("xyxyzz")})


def many_identifiers():
    """A long frame identified by 110 columns: widening puts them back as columns."""
    ids = {f"id{i}": [i, i, i + 1, i + 1] for i in range(110)}
    return pd.DataFrame(ids | {"var": ["a", "b", "a", "b"], "val": [1.5, 2.5, 3.5, 4.5]})


def variable_naming_an_identifier():
    return pd.DataFrame({"id": [1, 1, 2, 2], "var": ["id", "b", "id", "b"], "val": [1.5, 2.5, 3.5, 4.5]})


# ---------------------------------------------------------------- by hand


def quiet(work):
    with np.errstate(all="ignore"), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return work()


def rolling_by_hand(operation):
    def expected(df, columns):
        label = columns[0]
        if operation == "pct_change":
            values = quiet(lambda: df[label].pct_change(fill_method=None))
        else:
            values = quiet(lambda: getattr(df[label], operation)())
        return df.assign(**{f"{label}_{operation}": values})

    return expected


def rolling(name, operation):
    return Driver(
        name,
        DRIVER[name].cls,
        # a ratio is missing where it is undefined (the first row, inf / inf): compared by hand
        transformation(lambda t, c, r: set_value(t.value_column_input, c[0]), expected=rolling_by_hand(operation),
                       sparse=operation == "pct_change"),
    )


def filter_by_hand(df, columns):
    return quiet(lambda: df.loc[df[columns[0]] > 2])


def assign_by_hand(df, columns):
    out = df.copy()
    quiet(lambda: out.loc[out[columns[0]] > 2].index)
    mask = quiet(lambda: out[columns[0]] > 2)
    out.loc[mask, columns[0]] = 0
    return out


def widen_by_hand(df, columns):
    ids = [c for c in df.columns if c not in ("var", "val")]
    wide = quiet(lambda: df.set_index([*ids, "var"])["val"].unstack(-1).reset_index())
    wide.columns.name = ""
    return wide


def mean_fill_by_hand(df, columns):
    return quiet(lambda: df.fillna(df.mean(numeric_only=True)))


def group_count(t, columns, run):
    t.test_select_groupby_columns([columns[0]])
    count_another(t, columns, run)


STEPS = {
    "CumulativeSum": rolling("CumulativeSum", "cumsum"),
    "CumulativeProduct": rolling("CumulativeProduct", "cumprod"),
    "PercentageChange": rolling("PercentageChange", "pct_change"),
    "RowFilter by hand": Driver(
        "RowFilter", DRIVER["RowFilter"].cls, transformation(filter_rows, expected=filter_by_hand, keeps_rows=False)
    ),
    "AssignValues by hand": Driver(
        "AssignValues", DRIVER["AssignValues"].cls, transformation(assign_values, expected=assign_by_hand)
    ),
    **{
        name: Driver(
            "Widen", DRIVER["Widen"].cls,
            transformation(
                lambda t, c, r: (choose_column(t.variable_dropdown, "var"), choose_column(t.value_dropdown, "val")),
                expected=expected, keeps_columns=False, keeps_rows=False, sparse=True,
            ),
            kinds=(),
        )
        for name, expected in (("Widen var and val", None), ("Widen var and val by hand", widen_by_hand))
    },
    "FillMissingMean": Driver(
        "FillMissingMean", DRIVER["FillMissingMean"].cls,
        transformation(
            lambda t, c, r: set_value(t.type_dropdown, dict(t.type_dropdown.options)["Mean of column"]),
            expected=mean_fill_by_hand,
        ),
        kinds=(),
    ),
}


def driver(screen):
    return STEPS.get(screen) or DRIVER[screen]


# ---------------------------------------------------------------- cases

# Where pandas 3 makes pyarrow-backed text of the column, which cannot hold the text:
# the step names the column. pandas 2.2 gives a result.
NAMES_THE_COLUMN = ("pyarrow-backed text cannot hold the text", "the column <b>&#x27;t&#x27;</b> holds text with characters")
ON_PANDAS_3 = lambda message: message if PANDAS_3 else None  # noqa: E731


MEAN_PASSES_THE_TOP = ("the mean passes the largest float", "passes the largest number a float can hold")


# (screen, frame, chosen columns or None for the driver's pick, expected message or None)
CASES = [
    # text the page cannot be sent as it is: the page gets U+FFFD, the steps name the column
    *[(screen, broken_pairs, ["t"], None) for screen in (
        "ColumnSummary", "plot", "RowFilter", "MenuFilterRows", "AssignValues", "Plot scatter", "Plot bar", "Plot box",
        "Plot histogram", "Plot pie", "Plot line", "DropMissing", "Rename",
    )],
    *[(screen, broken_pairs, ["t", "n"], None) for screen in ("plot two", "bivariate_plot", "RelateColumns")],
    # the pivot table of such text is made by pandas' pyarrow-backed text, which cannot hold it
    *[(screen, broken_pairs, columns, ON_PANDAS_3(("pyarrow-backed text cannot hold lone surrogates",
                                                    "pandas cannot make this pivot table")))
      for screen, columns in (("Pivot", ["t"]), ("PivotCounts", ["t", "n"])) if PANDAS_3],
    # without 'Values' the rows alone aggregate every other column, the text among them
    *([] if PANDAS_3 else [("Pivot", broken_pairs, ["t"], ("without 'Values' every other column is aggregated",
                                                            "Without the property 'Values'"))]),
    *([] if PANDAS_3 else [("PivotCounts", broken_pairs, ["t", "n"], None)]),
    *[(screen, broken_pairs, ["t", "k"], None) for screen in ("RelateDrilldown",)],
    *[(screen, broken_pairs, ["t"], ON_PANDAS_3(NAMES_THE_COLUMN)) for screen in (
        "GroupBy", "GroupByNewColumns", "FillMissing", "ToString", "MenuToString", "OneHot", "Lengthen",
    )],
    *[(screen, broken_pairs, None, ON_PANDAS_3(NAMES_THE_COLUMN)) for screen in ("Merge", "Widen", "MassRetype")],
    # numbers near the largest float: no inf goes to the page, no warning into the cell
    *[(screen, frame, columns, None) for frame in (both_limits, near_the_top, one_at_the_bottom) for screen, columns in (
        ("ColumnSummary", ["n"]), ("plot", ["n"]), ("plot two", ["n", "m"]), ("plot two", ["n", "k"]),
        ("bivariate_plot", ["n", "k"]), ("RelateColumns", ["m", "n"]), ("RelateNumberDrilldown", ["k", "n"]),
        ("Plot histogram", ["n"]), ("Plot density_heatmap", ["n"]),
        ("CumulativeSum", ["n"]), ("CumulativeProduct", ["n"]), ("PercentageChange", ["n"]),
    )],
    ("FillMissingMean", both_limits, None, None),
    ("FillMissingMean", one_at_the_bottom, None, None),  # the mean overflows where nothing is missing
    ("FillMissingMean", near_the_top, None, MEAN_PASSES_THE_TOP),
    *[("FillMissingMean", near_the_top_of_float32, [c], MEAN_PASSES_THE_TOP) for c in ("n", "f")],
    # comparisons of complex numbers with gaps
    *[(screen, complex_with_gaps, ["c"], None) for screen in (
        "RowFilter by hand", "MenuFilterRows", "AssignValues by hand", "ColumnMenu",
    )],
    # a wide table from 110 identifying columns, and a variable value that names one
    ("Widen var and val by hand", many_identifiers, ["var"], None),
    ("Widen var and val", variable_naming_an_identifier, ["var"],
     ("a value names an identifying column", "already names a column")),
]


@pytest.mark.parametrize(
    "screen, make, columns, message",
    [pytest.param(*case, id=f"{case[0]}-{case[1].__name__}-{case[2]!r}") for case in CASES],
)
def test_screen_at_the_limits(screen, make, columns, message, collectors):  # noqa: F811
    check_screen(driver(screen), make(), columns, collectors, message)


# ---------------------------------------------------------------- what reaches the page


def test_the_page_gets_replacement_characters_and_the_kernel_keeps_the_text():
    from tabulon.helper import return_styled_df_as_widget
    from tabulon.widgets import Multiselect
    from tests.support import unsendable_states

    escaped = "caf\udce9"  # surrogateescape's: jupyter_client writes it back as its byte
    select = Multiselect(options=[BROKEN, escaped, "plain"])
    assert [o["label"] for o in select._options] == ["a\ufffdb", escaped, "plain"]
    select.value = [BROKEN]
    assert select.value == [BROKEN]  # the chosen value is the kernel's own text
    table = return_styled_df_as_widget(pd.DataFrame({"t": pd.Series([BROKEN, escaped], dtype=object)}).style)
    assert "a\ufffdb" in table.value and escaped in table.value and "\ud800" not in table.value
    assert not unsendable_states([select, table])


def test_a_figure_sends_replacement_characters_and_its_code_the_text(collectors):  # noqa: F811
    from tests.screens.test_screens import Run
    from tests.support import open_widgets_since, unsendable_states, widget_ids

    before = widget_ids()
    try:
        run = Run(broken_pairs())
        run.driver = DRIVER["Plot bar"]
        run.driver.drive(run, run.driver.cls_object(), ["t"])
        renderer = run.plot_creator.result_renderer
        (figure,) = [w for w in renderer.result_outlet.children if type(w).__name__ == "FigureWidget"]
        assert "a\ufffdb" in list(figure.data[0].x) and BROKEN not in list(figure.data[0].x)
        assert "px.bar(df, x='t')" in renderer.final_code
        assert not unsendable_states([figure])
    finally:
        for widget in open_widgets_since(before):
            widget.close()
