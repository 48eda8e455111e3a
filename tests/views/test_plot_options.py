"""The plot builder's option catalogue: every option's validity and code record, the
records joined into figure code that runs on real plotly express, the family switch,
the colour and marker tables, and the option table of the host."""
import inspect
import warnings

import pandas as pd
import plotly.express as px
import plotly.graph_objects as go
import pytest

import tabulon._environment as environment
import tabulon.views.plot_builder_options as pbo
import tabulon.views.plot_creator as plot_creator_module
from tabulon.df_manager import DfManager
from tabulon.views.plot_creator import PlotCreator
from tabulon.views.plotly_color_palettes import CONTINUOUS_SCALES, QUALITATIVE_SEQUENCES
from tabulon.views.plotly_marker_styles import MARKERS
from tests.support import plain_figure

from .conftest import FakeHost, choose, click, content_of, enter


QUOTED = "it's \"q\""
UMLAUT = "größe"


def frame():
    """Labels that code must quote with care: quotes, a number, unicode."""
    return pd.DataFrame(
        {
            QUOTED: [1.0, 2.0, 3.0, 4.0],
            2020: [10, 20, 15, 30],
            UMLAUT: ["a", "b", "a", "b"],
            "Date": pd.date_range("2024-01-01", periods=4),
            "Open": [1.0, 2.0, 3.0, 4.0],
            "High": [2.0, 3.0, 4.0, 5.0],
            "Low": [0.5, 1.5, 2.5, 3.5],
            "Close": [1.5, 2.5, 3.5, 4.5],
        }
    )


class Host(FakeHost):
    """The fake host with the options of the figure, as the colour options ask."""

    def __init__(self, df=None, symbols=None):
        super().__init__(df=frame() if df is None else df)
        if symbols is not None:
            self.df_manager.symbols = symbols
        self.configs = []

    def maybe_get_similar_config(self, cls):
        return next((c for c in self.configs if cls.is_similar_to(c)), None)

    def has_similar_and_valid_config(self, cls):
        return any(cls.is_similar_to(c) and c.is_valid() for c in self.configs)

    def add(self, cls, **kwargs):
        config = cls(plot_creator=self, **kwargs)
        config.render()
        self.configs.append(config)
        return config


@pytest.fixture
def host():
    return Host()


def updates(host):
    return sum(1 for call in host.calls if call[0] == "request_figure_update")


def fields(record):
    return {f: getattr(record, f) for f in ("kwargs", "df_adjustments", "figure_adjustments", "imports") if getattr(record, f)}


# ---------------------------------------------------------------- every option: validity and record


def select(value):
    return lambda o: setattr(o.singleselect, "value", value)


def columns(*values):
    return lambda o: setattr(o.columns, "value", list(values))


def text(value):
    return lambda o: setattr(o.textfield, "value", value)


def range_of(low, high):
    def setup(o):
        o.min_number.value, o.max_number.value = low, high

    return setup


def nothing(o):
    pass


def widget_value(attribute, value):
    return lambda o: setattr(getattr(o, attribute), "value", value)


def then(*steps):
    def setup(o):
        for step in steps:
            step(o)

    return setup


def sort_off(o):
    o.sort_column.value = False


def rows(attribute, *pairs):
    """Fills the rows of a mapping or sequence input (one row per pair or value)."""

    def setup(o):
        inp = getattr(o, attribute)
        for i, pair in enumerate(pairs):
            if i:
                click(inp.add_selector_button)
            row = inp.get_selectors()[-1]
            if isinstance(inp, pbo.MappingInput) and isinstance(pair[1], list):
                row.key_item.value = pair[0]
                rows("value_item", *pair[1])(row)
            elif isinstance(inp, pbo.MappingInput):
                row.key_item.value, row.value_item.value = pair
            else:
                row.item_input.value = pair

    return setup


Q = repr(QUOTED)
CASES = [
    # column options
    ("XAxis", nothing, None),
    ("XAxis", select(QUOTED), {"kwargs": [f"x={Q}"]}),
    ("XAxisWithMaybeSortColumn", select(2020), {"kwargs": ["x=2020"], "df_adjustments": [".sort_values(by=[2020], ascending=[True])"]}),
    ("XAxisWithMaybeSortColumn", then(select(QUOTED), sort_off), {"kwargs": [f"x={Q}"]}),
    ("YAxisWithSingleColumn", select(UMLAUT), {"kwargs": ["y='größe'"]}),
    ("YAxisWithMultipleColumns", nothing, None),
    ("YAxisWithMultipleColumns", columns(QUOTED), {"kwargs": [f"y={Q}"]}),
    ("YAxisWithMultipleColumns", columns(2020, QUOTED), {"kwargs": [f"y=[2020, {Q}]"]}),
    ("Color", select("Date"), {"kwargs": ["color='Date'"]}),
    ("LineType", select(UMLAUT), {"kwargs": ["line_dash='größe'"]}),
    ("ZAxisNegativeErrorBar", select(2020), {"kwargs": ["error_z_minus=2020"]}),
    ("TreemapSectorSize", select(2020), {"kwargs": ["values=2020"]}),
    ("HoverInfoColumns", nothing, None),
    ("HoverInfoColumns", columns(UMLAUT, 2020), {"kwargs": ["hover_data=['größe', 2020]"]}),
    ("HoverInfoColumns", columns(2020, pbo.ALL_COLUMNS), {"kwargs": [f"hover_data=[{Q}, 2020, 'größe', 'Date', 'Open', 'High', 'Low', 'Close']"]}),
    ("TreemapHierarchy", columns(UMLAUT, QUOTED), {"kwargs": [f"path=['größe', {Q}]"]}),
    # single choices
    ("BoxNotchStyle", nothing, None),
    ("BoxNotchStyle", select(True), {"kwargs": ["notched=True"]}),
    ("FigureAddBoxPlotToViolinPlot", select(False), {"kwargs": ["box=False"]}),
    ("FigureShowDataPoints", select(False), {"kwargs": ["points=False"]}),
    ("FigureShowDataPoints", select("'all'"), {"kwargs": ["points='all'"]}),
    ("BarNormalizeValues", select(None), None),
    ("HistogramNormalization", select("'percent'"), {"kwargs": ["histnorm='percent'"]}),
    ("Trendline", select("'ols'"), {"kwargs": ["trendline='ols'"]}),
    ("TreemapSectorSizeDisplayMode", select("'total'"), {"kwargs": ["branchvalues='total'"]}),
    ("CumulativeSumOfValues", select(True), {"kwargs": ["cumulative=True"]}),
    ("LineAddMarkers", nothing, {"figure_adjustments": [pbo.FIGURE + ".update_traces(mode='lines+markers')"]}),
    ("LineAddMarkers", select(False), None),
    ("FigureTheme", select("plotly_dark"), {"kwargs": ["template='plotly_dark'"]}),
    ("BarOrientation", select("h"), {"kwargs": ["orientation='h'"]}),
    ("StripPlotColorGroupMode", select("overlay"), {"kwargs": ["stripmode='overlay'"]}),
    ("ViolinPlotColorGroupMode", select("group"), {"kwargs": ["violinmode='group'"]}),
    ("YAxisMarginalDistribution", select("rug"), {"kwargs": ["marginal_y='rug'"]}),
    ("HistogramAggregationFunction", select("avg"), {"kwargs": ["histfunc='avg'"]}),
    # text fields and ranges
    ("FigureWidth", nothing, None),
    ("FigureWidth", text("400"), {"kwargs": ["width=400"]}),
    ("FigureWidth", text("400.5"), None),
    ("FigureWidth", text("0"), None),
    ("FigureWidth", text("١٢"), None),  # int() reads these digits, Python code does not
    ("FigureHeight", nothing, {"kwargs": ["height=600"]}),
    ("FacetRowSpacing", nothing, {"kwargs": ["facet_row_spacing=0.02"]}),
    ("ColorOpacity", text("1"), {"kwargs": ["opacity=1"]}),
    ("ColorOpacity", text("1.01"), None),
    ("ColorOpacity", text("nan"), None),
    ("ColorContinuousThemeMidpoint", text("-2.5"), {"kwargs": ["color_continuous_midpoint=-2.5"]}),
    ("ColorContinuousThemeMidpoint", text("0"), {"kwargs": ["color_continuous_midpoint=0"]}),
    ("ColorContinuousThemeMidpoint", text("mid"), None),
    ("ColorContinuousThemeMidpoint", text("inf"), None),
    ("ColorContinuousThemeMidpoint", text("1_000"), {"kwargs": ["color_continuous_midpoint=1_000"]}),  # Python reads it
    ("FigureTitle", nothing, None),
    ("FigureTitle", text(QUOTED), {"kwargs": [f"title={Q}"]}),
    ("TrendlineColor", text("green"), {"kwargs": ["trendline_color_override='green'"]}),
    ("XAxisMinMaxRange", range_of("5", ""), None),
    ("XAxisMinMaxRange", range_of("5", "1"), {"kwargs": ["range_x=(5, 1)"]}),
    ("ColorContinuousThemeRange", range_of("0", "nan"), None),
    ("TreemapHint", nothing, {}),
    ("Animation_DemandTest", nothing, {}),
    # colours and styles
    ("ColorContinuousTheme", nothing, None),
    ("ColorContinuousTheme", select("viridis"), {"kwargs": ["color_continuous_scale='viridis'"]}),
    ("ColorContinuousTheme", then(select("viridis"), lambda o: setattr(o.reverse_scale, "value", True)), {"kwargs": ["color_continuous_scale='viridis_r'"]}),
    ("ColorDiscreteTheme", nothing, {"kwargs": ["color_discrete_sequence=px.colors.qualitative.Alphabet"]}),
    ("ColorDiscreteTheme", then(lambda o: setattr(o.theme, "value", "px.colors.qualitative.Plotly"), lambda o: setattr(o.reverse_scale, "value", True)), {"kwargs": ["color_discrete_sequence=px.colors.qualitative.Plotly[::-1]"]}),
    ("ColorDiscreteTheme", lambda o: setattr(o.mode, "value", pbo.COLOR_SEQUENCE_CUSTOM_LIST), None),
    ("ColorDiscreteTheme", then(lambda o: setattr(o.mode, "value", pbo.COLOR_SEQUENCE_CUSTOM_LIST), rows("color_list", "#228b22", "", "green"), lambda o: setattr(o.reverse_scale, "value", True)), {"kwargs": ["color_discrete_sequence=['#228b22', 'green'][::-1]"]}),
    ("ColorStyleForDiscreteValue", nothing, {"kwargs": ["color_discrete_map={}"]}),
    ("ColorStyleForDiscreteValue", rows("color_map", ("male", "red"), ("x", ""), ("it's", "#228b22"), ("male", "blue")), {"kwargs": ["color_discrete_map={'male': 'blue', \"it's\": '#228b22'}"]}),
    ("ColorStyleForDiscreteValue", lambda o: setattr(o.mode, "value", pbo.COLOR_MAP_BY_VARIABLE), None),
    ("ColorStyleForDiscreteValue", then(lambda o: setattr(o.mode, "value", pbo.COLOR_MAP_BY_VARIABLE), lambda o: setattr(o.variable, "value", "colors")), {"kwargs": ["color_discrete_map=colors"]}),
    ("LineTypeStyleForValue", nothing, {"kwargs": ["line_dash_map={}"]}),
    ("LineTypeStyleForValue", rows("line_dash_map", ("A", "dash"), ("1", "dot")), {"kwargs": ["line_dash_map={'A': 'dash', '1': 'dot'}"]}),
    ("MarkStyleForValue", rows("symbol_map", ("A", "diamond-open")), {"kwargs": ["symbol_map={'A': 'diamond-open'}"]}),
    ("LineTypeTheme", rows("line_dash_sequence", "dash", "dot"), {"kwargs": ["line_dash_sequence=['dash', 'dot']"]}),
    ("MarkTheme", nothing, {"kwargs": ["symbol_sequence=['circle']"]}),  # a soft value from the start
    ("MarkTheme", rows("symbol_sequence", "circle", "circle"), {"kwargs": ["symbol_sequence=['circle', 'circle']"]}),
]


@pytest.mark.parametrize("name, setup, expected", CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(CASES)])
def test_option_validity_and_record(name, setup, expected):
    df = frame()
    host = Host(df, symbols={"df": df, "colors": {"a": "red"}, "not an identifier": {}, "class": {}})
    option = host.add(getattr(pbo, name))
    setup(option)
    assert option.is_valid() is (expected is not None)
    if expected is not None:
        assert fields(option.get_code()) == expected


def test_timestamp_labels_bring_their_import(host):
    df = pd.DataFrame({pd.Timestamp("2024-01-01"): [1, 2], "b": [3, 4]})
    host = Host(df)
    for cls, set_value in [
        (pbo.XAxisWithMaybeSortColumn, select(pd.Timestamp("2024-01-01"))),
        (pbo.HoverInfoColumns, columns(pbo.ALL_COLUMNS)),
    ]:
        option = host.add(cls)
        set_value(option)
        record = option.get_code()
        assert record.imports == ["import pandas as pd"]
        assert "pd.Timestamp('2024-01-01T00:00:00')" in record.kwargs[0]


# ---------------------------------------------------------------- widgets, callbacks and states


def test_choice_lists_placeholders_and_defaults(host):
    boolean = host.add(pbo.CumulativeSumOfValues)
    assert boolean.singleselect.placeholder == "Choose state"
    assert host.add(pbo.FigureTheme).singleselect.placeholder == "Choose template"
    assert host.add(pbo.BarOrientation).singleselect.placeholder == "Choose option"
    assert host.add(pbo.LineAddMarkers).singleselect.value is True
    modes = [o.get_options() for o in (pbo.StripPlotColorGroupMode, pbo.BoxPlotColorGroupMode)
             for o in [host.add(o)]]
    assert modes[0] == modes[1] == [("Separate groups", "group"), ("Overlay groups", "overlay")]
    scale_type = host.add(pbo.ColorScaleType)
    assert scale_type.get_options() == ["discrete", "continuous"]
    theme = host.add(pbo.ColorContinuousTheme)
    assert theme.get_options() is CONTINUOUS_SCALES
    # the tables are handed over as they are
    assert host.add(pbo.MarkTheme).symbol_sequence.get_selectors()[0].item_input.options is MARKERS
    assert host.add(pbo.LineTypeTheme).line_dash_sequence.get_selectors()[0].item_input.options is pbo.PLOTLY_LINESTYLE_OPTIONS
    assert host.add(pbo.ColorDiscreteTheme).theme.options is QUALITATIVE_SEQUENCES


def test_hover_offers_all_columns_first_also_after_a_new_frame(host):
    hover = host.add(pbo.HoverInfoColumns)
    assert hover.columns.options[0] == ("[All columns in dataframe]", pbo.ALL_COLUMNS)
    host.df_manager.get_current_df = lambda: pd.DataFrame({"n": [1]})
    hover.adjust_to_new_df()
    assert hover.columns.options == [("[All columns in dataframe]", pbo.ALL_COLUMNS), "n"]


def test_changes_ask_for_a_new_figure_and_typing_alone_does_not(host):
    x = host.add(pbo.XAxisWithMaybeSortColumn)
    before = updates(host)
    x.sort_column.value = False
    choose(x.singleselect, 1)
    assert updates(host) == before + 2
    width = host.add(pbo.FigureWidth)
    width.textfield.value = "400"
    assert updates(host) == before + 2
    enter(width.textfield)
    assert updates(host) == before + 3
    theme = host.add(pbo.ColorContinuousTheme)
    theme.reverse_scale.value = True
    assert updates(host) == before + 4
    assert "tabulon-checkbox" in theme.reverse_scale._dom_classes


def test_y_axis_family_switch_keeps_the_columns(host):
    multiple = host.add(pbo.YAxisWithMultipleColumns)
    multiple.columns.value = [2020, QUOTED]
    single = pbo.YAxisWithSingleColumn(plot_creator=host)
    single.apply_family_state(multiple)
    assert single.singleselect.value == 2020
    back = pbo.YAxisWithMultipleColumns(plot_creator=host)
    back.apply_family_state(single)
    assert back.columns.value == [2020]
    empty = pbo.YAxisWithSingleColumn(plot_creator=host)
    empty.apply_family_state(pbo.YAxisWithMultipleColumns(plot_creator=host))
    assert empty.singleselect.value is None and empty.get_columns() == [None]


def test_figure_type_change_replaces_the_y_axis_in_the_host():
    df = frame()
    creator = PlotCreator(df_manager=DfManager(df, symbols={"df": df}, df_name="df"))
    creator.render = lambda: None
    creator.config_got_selected(pbo.YAxisWithMultipleColumns)
    creator.configs[-1].columns.value = [QUOTED, 2020]
    creator.figure_type_select.value = "density_heatmap"
    (y,) = [c for c in creator.configs if isinstance(c, pbo.YAxisConfigFamily)]
    assert type(y) is pbo.YAxisWithSingleColumn and y.singleselect.value == QUOTED
    creator.figure_type_select.value = "bar"
    (y,) = [c for c in creator.configs if isinstance(c, pbo.YAxisConfigFamily)]
    assert type(y) is pbo.YAxisWithMultipleColumns and y.columns.value == [QUOTED]
    # the x axis of a line figure sorts by its column
    creator.config_got_selected(pbo.XAxis)
    creator.configs[-1].singleselect.value = 2020
    creator.figure_type_select.value = "line"
    (x,) = [c for c in creator.configs if isinstance(c, pbo.XAxis)]
    assert type(x) is pbo.XAxisWithMaybeSortColumn and x.singleselect.value == 2020 and x.sort_column.value


def test_color_scale_type_needs_a_valid_color_option(host):
    scale = host.add(pbo.ColorScaleType)
    scale.singleselect.value = "discrete"
    assert not scale.is_valid()
    color = host.add(pbo.Color)
    assert not scale.is_valid()
    color.singleselect.value = 2020
    assert scale.is_valid()
    assert scale.get_code().df_adjustments == [".astype({2020: 'category'})"]
    scale.singleselect.value = "continuous"
    color.singleselect.value = QUOTED
    assert scale.get_code().df_adjustments == [f".astype({{{Q}: 'float'}})"]
    assert scale.get_color_scale_type() == "continuous"
    scale.singleselect.value = None
    assert not scale.is_valid()


def test_discrete_theme_modes_keep_their_state(host):
    theme = host.add(pbo.ColorDiscreteTheme)
    assert theme.mode_outlet.children == (theme.theme,)
    theme.theme.value = None  # the soft value keeps a theme
    assert theme.theme.value == QUALITATIVE_SEQUENCES[0]
    theme.theme.value = "px.colors.qualitative.Safe"
    before = updates(host)
    theme.mode.value = pbo.COLOR_SEQUENCE_CUSTOM_LIST
    assert theme.mode_outlet.children == (theme.color_list,) and updates(host) == before + 1
    rows("color_list", "green")(theme)
    theme.mode.value = pbo.COLOR_SEQUENCE_DEFAULT_THEME
    assert theme.theme.value == "px.colors.qualitative.Safe"
    theme.mode.value = pbo.COLOR_SEQUENCE_CUSTOM_LIST
    assert theme.color_list.value == ["green"]


def test_color_map_modes_and_variables():
    df = frame()
    host = Host(df, symbols={"df": df, "colors": {}, "not an identifier": {}, "class": {}, 3: {}})
    option = host.add(pbo.ColorStyleForDiscreteValue)
    assert option.variable.options == ["df", "colors"]  # only names the code can read
    assert content_of(option)[:2] == [option.usage_info, option.mode]
    assert option.mode_outlet.children == (option.color_map,)
    rows("color_map", ("male", "red"))(option)
    option.mode.value = pbo.COLOR_MAP_BY_VARIABLE
    assert option.mode_outlet.children == (option.variable_info, option.variable)
    option.mode.value = pbo.COLOR_MAP_BY_CUSTOM_DICT
    assert option.color_map.value == {"male": "red"}


def test_candlestick_is_valid_only_with_its_columns(host):
    candles = host.add(pbo.CandlestickProperties)
    assert candles.is_valid() and candles.get_columns() == []
    (code,) = candles.get_code().figure_adjustments
    df = pbo.DF_OLD
    assert code == (
        f"{pbo.FIGURE}.add_trace(go.Candlestick(\n"
        f"                x={df}['Date'], open={df}['Open'], high={df}['High'],\n"
        f"                low={df}['Low'], close={df}['Close']))"
    )
    other = Host(pd.DataFrame({"Date": [1], "o": [1.0]}))
    partial = other.add(pbo.CandlestickProperties)
    assert partial.date_column.value == "Date" and partial.open_column.value is None
    assert not partial.is_valid()
    assert partial.open_column.placeholder == "Open column, required"
    other.df_manager.get_current_df = lambda: frame()
    partial.adjust_to_new_df()
    assert partial.open_column.options == list(frame().columns) and partial.date_column.value == "Date"


def test_trendline_tells_when_statsmodels_is_missing(host, monkeypatch):
    import importlib.util

    real = importlib.util.find_spec
    monkeypatch.setattr(importlib.util, "find_spec", lambda name, *a: None if name == "statsmodels" else real(name, *a))
    trend = host.add(pbo.Trendline)
    assert "pip install statsmodels" in content_of(trend)[-1].value


# ---------------------------------------------------------------- figure code on real plotly express


def state(name, setup):
    return (name, setup)


# Figure type, options with their states: the code the host joins must run and draw.
FIGURES = [
    ("scatter", [state("XAxis", select(QUOTED)), state("YAxisWithMultipleColumns", columns(2020)),
                 state("Color", select(UMLAUT)), state("ColorDiscreteTheme", lambda o: setattr(o.reverse_scale, "value", True)),
                 state("MarkShape", select(UMLAUT)), state("MarkStyleForValue", rows("symbol_map", ("a", "diamond"))),
                 state("HoverInfoColumns", columns(pbo.ALL_COLUMNS)), state("FigureTitle", text(QUOTED)),
                 state("XAxisMarginalDistribution", select("box")), state("ColorOpacity", text("0.5")),
                 state("XAxisMinMaxRange", range_of("0", "5")), state("FigureTheme", select("plotly_white"))]),
    ("scatter", [state("XAxis", select("Open")), state("YAxisWithMultipleColumns", columns("High", "Low")),
                 state("FigureWidth", text("400")), state("FigureHeight", nothing)]),
    ("scatter", [state("XAxis", select(QUOTED)), state("YAxisWithMultipleColumns", columns(2020)),
                 state("Color", select(2020)), state("ColorScaleType", select("continuous")),
                 state("ColorContinuousTheme", then(select("viridis"), lambda o: setattr(o.reverse_scale, "value", True))),
                 state("ColorContinuousThemeMidpoint", text("20")), state("ColorContinuousThemeRange", range_of("0", "40")),
                 state("MarkSize", select("Open")), state("MarkMaxSize", nothing)]),
    ("scatter", [state("XAxis", select(QUOTED)), state("YAxisWithMultipleColumns", columns(2020)),
                 state("Color", select(2020)), state("ColorScaleType", select("discrete")),
                 state("ColorStyleForDiscreteValue", rows("color_map", ("10", "red"))),
                 state("FacetColumn", select(UMLAUT)), state("FacetColumnWrap", nothing), state("FacetColumnSpacing", nothing),
                 state("XAxisErrorBar", select("Open")), state("YAxisNegativeErrorBar", select("Low"))]),
    ("line", [state("XAxisWithMaybeSortColumn", select("Date")), state("YAxisWithMultipleColumns", columns(QUOTED)),
              state("LineType", select(UMLAUT)), state("LineTypeTheme", rows("line_dash_sequence", "dash", "dot")),
              state("LineTypeStyleForValue", rows("line_dash_map", ("a", "longdash"))), state("LineAddMarkers", nothing),
              state("LineShapeInterpolation", select("spline")), state("CandlestickProperties", nothing),
              state("FigureRenderMode", select("svg")), state("MarkTextLabel", select(2020))]),
    ("area", [state("XAxisWithMaybeSortColumn", select(QUOTED)), state("YAxisWithMultipleColumns", columns(2020)),
              state("Color", select(UMLAUT)), state("FigureNormalizeGroups", select("'percent'")), state("LineGroup", select(UMLAUT))]),
    ("bar", [state("XAxis", select(UMLAUT)), state("YAxisWithMultipleColumns", columns(2020, QUOTED)),
             state("BarOrientation", select("v")), state("BarDisplayMode", select("group")), state("MarkTextLabel", select(2020))]),
    ("histogram", [state("XAxis", select(2020)), state("Color", select(UMLAUT)), state("HistogramNormalization", select("'probability density'")),
                   state("BarNormalizeValues", select(None)), state("FigureNumberOfBins", text("3")), state("CumulativeSumOfValues", select(True)),
                   state("FigureMarginalDistribution", select("rug")), state("HistogramAggregationFunction", select("sum"))]),
    ("box", [state("XAxis", select(UMLAUT)), state("YAxisWithMultipleColumns", columns(2020)), state("Color", select(UMLAUT)),
             state("BoxNotchStyle", select(True)), state("FigureShowDataPoints", select("'all'")), state("BoxPlotColorGroupMode", select("overlay"))]),
    ("violin", [state("YAxisWithMultipleColumns", columns(QUOTED)), state("FigureAddBoxPlotToViolinPlot", select(True)),
                state("ViolinPlotColorGroupMode", select("group")), state("FigureShowDataPoints", select(False))]),
    ("strip", [state("YAxisWithMultipleColumns", columns(QUOTED)), state("Color", select(UMLAUT)), state("StripPlotColorGroupMode", select("overlay"))]),
    ("ecdf", [state("XAxis", select(2020)), state("LineAddMarkers", nothing), state("MarkTheme", rows("symbol_sequence", "x", "square"))]),
    ("pie", [state("PiechartSectorValue", select(2020)), state("PiechartSectorLabel", select(UMLAUT)), state("HoverTitle", select(QUOTED))]),
    ("density_heatmap", [state("XAxis", select(QUOTED)), state("YAxisWithSingleColumn", select(2020)), state("ZAxis", select("Open")),
                         state("XAxisNumberOfBins", text("2")), state("YAxisNumberOfBins", text("2")), state("YAxisMarginalDistribution", select("histogram"))]),
    ("scatter_matrix", [state("FigureChooseColumns", columns(QUOTED, 2020)), state("Color", select(UMLAUT))]),
    ("parallel_coordinates", [state("FigureChooseColumns", columns(QUOTED, 2020)), state("Color", select("Open"))]),
    ("treemap", [state("TreemapHierarchy", columns(UMLAUT, QUOTED)), state("TreemapSectorSize", select(2020)),
                 state("TreemapSectorSizeDisplayMode", select("'total'")), state("TreemapMaxDepth", nothing), state("TreemapHint", nothing)]),
    ("scatter_3d", [state("XAxis", select(QUOTED)), state("YAxisWithSingleColumn", select(2020)), state("ZAxis", select("Open")),
                    state("ZAxisErrorBar", select("Low")), state("ZAxisMinMaxRange", range_of("0", "10"))]),
    ("line_3d", [state("XAxis", select(QUOTED)), state("YAxisWithSingleColumn", select(2020)), state("ZAxis", select("Open")),
                 state("LineAddMarkers", nothing)]),
    # axis, layout, label and shape options (figure adjustments run on the finished figure)
    ("scatter", [state("XAxis", select(QUOTED)), state("YAxisWithMultipleColumns", columns(2020)),
                 state("Color", select(UMLAUT)), state("FacetColumn", select(UMLAUT)),
                 state("XAxisTitle", widget_value("input", QUOTED)), state("YAxisLogScale", nothing),
                 state("XAxisDistanceBetweenTicks", widget_value("input", "0.5")),
                 state("YAxisRotateAxisLabels", widget_value("input", "-45")), state("XAxisLinearScale", nothing),
                 state("FigureAutoSize", nothing), state("LegendTitle", widget_value("input", UMLAUT)),
                 state("XAxisRangeSlider", nothing), state("FigureColumnLabels", rows("labels", (QUOTED, UMLAUT))),
                 state("FigureCategoryOrders", rows("category_orders", (UMLAUT, ["b", "a"]))),
                 state("ShapeDrawRectangle", nothing), state("ShapeDrawLine", nothing)]),
    ("bar", [state("XAxis", select(UMLAUT)), state("YAxisWithMultipleColumns", columns(2020)),
             state("XAxisType", nothing), state("XAxisCategoryOrder", nothing)]),
    ("line", [state("XAxisWithMaybeSortColumn", select("Date")), state("YAxisWithMultipleColumns", columns(QUOTED)),
              state("XAxisDefaultDateRangeSelectors", nothing), state("XAxisRotateAxisLabels", widget_value("input", "90"))]),
    ("scatter_3d", [state("XAxis", select(QUOTED)), state("YAxisWithSingleColumn", select(2020)), state("ZAxis", select("Open")),
                    state("ZAxisAxisTitle", nothing), state("ZAxisLogScale", nothing),
                    state("ZAxisDistanceBetweenTicks", widget_value("input", "1")),
                    state("ZAxisRotateAxisLabels", widget_value("input", "15")), state("ZAxisLinearScale", nothing)]),
]


def build(figure_type, states):
    df = frame()
    colors = {"10": "red"}
    creator = PlotCreator(df_manager=DfManager(df, symbols={"df": df, "colors": colors}, df_name="df"))
    creator.render = lambda: None
    creator.request_figure_update = lambda: None  # drawn once, by the test
    creator.figure_type_select.value = figure_type
    for name, setup in states:
        creator.config_got_selected(getattr(pbo, name))
        setup(creator.configs[-1])
    del creator.request_figure_update
    return creator, df


@pytest.mark.parametrize("figure_type, states", FIGURES, ids=[f"{f[0]}-{i}" for i, f in enumerate(FIGURES)])
def test_joined_records_run_on_plotly_express(figure_type, states, monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    creator, df = build(figure_type, states)
    code = creator.get_figure_code()
    for name, _ in states:
        config = next(c for c in creator.configs if type(c).__name__ == name)
        assert config.is_valid() or name == "BarNormalizeValues", name
    namespace = {"df": df}
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        exec(code, namespace)
    assert isinstance(namespace["fig"], go.Figure)
    assert df.equals(frame())  # the user's frame is left as it was
    creator.request_figure_update()
    (shown,) = creator.result_renderer.result_outlet.children
    assert type(shown).__name__ == "FigureWidget", code


def shown_error(creator):
    (shown,) = creator.result_renderer.result_outlet.children
    assert type(shown).__name__ != "FigureWidget"
    return "".join(output["text"] for output in shown.outputs)


def test_text_typed_wrong_ends_in_the_renderer_error(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    custom = pbo.COLOR_SEQUENCE_CUSTOM_LIST
    creator, _ = build("scatter", [state("XAxis", select(QUOTED)), state("YAxisWithMultipleColumns", columns(2020)),
                                   state("Color", select(UMLAUT)),
                                   state("ColorDiscreteTheme", then(lambda o: setattr(o.mode, "value", custom),
                                                                    rows("color_list", "not a colour"))),
                                   state("ColorContinuousThemeMidpoint", text("oops"))])
    code = creator.get_figure_code()
    assert "oops" not in code and "['not a colour']" in code  # the invalid option is left out
    creator.request_figure_update()
    error = shown_error(creator)
    assert "ValueError" in error and "Code that produced the error" in error and "NameError" not in error


def test_trendline_without_statsmodels_ends_in_the_renderer_error(monkeypatch):
    try:
        import statsmodels  # noqa: F401

        pytest.skip("statsmodels is installed")
    except ImportError:
        pass
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    creator, _ = build("scatter", [state("XAxis", select("Open")), state("YAxisWithMultipleColumns", columns("High")),
                                   state("Trendline", select("'ols'"))])
    creator.request_figure_update()
    assert "statsmodels" in shown_error(creator)


# ---------------------------------------------------------------- column labels of every kind


def choose_columns(select, *indices):
    """Columns chosen in the browser, by position."""
    select._handle_message_from_js(select, {"type": "on_change", "indices": list(indices)})


def same_figure(widget, expected):
    assert plain_figure(widget) == plain_figure(expected)


def creator_of(df, figure_type="scatter"):
    creator = PlotCreator(df_manager=DfManager(df, symbols={"df": df}, df_name="df"))
    creator.render = lambda: None
    creator.figure_type_select.value = figure_type
    return creator


def add(creator, name):
    creator.config_got_selected(getattr(pbo, name))
    return creator.configs[-1]


@pytest.mark.parametrize("position", [0, 1, 2])
def test_column_selects_keep_the_kind_of_a_label(position, monkeypatch):
    # True, 0 beside "0": chosen by position, each select writes the very label.
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    df = pd.DataFrame({True: [1, 2, 3], 0: [3, 1, 2], "0": [5.0, 4.0, 6.0], "g": ["a", "b", "a"]})
    label = df.columns[position]
    creator = creator_of(df)
    choose(add(creator, "XAxis").singleselect, position)
    choose_columns(add(creator, "YAxisWithMultipleColumns").columns, 3 - position % 2, position)
    choose(add(creator, "Color").singleselect, position)
    choose_columns(add(creator, "HoverInfoColumns").columns, 1 + position)  # after "all columns"
    y = [df.columns[3 - position % 2], label]
    same_figure(figure(creator), px.scatter(df, x=label, y=y, color=label, hover_data=[label]))
    creator.figure_type_select.value = "line"
    assert f"sort_values(by=[{label!r}]" in creator.get_figure_code()  # the x axis with its sort column
    candle = add(creator, "CandlestickProperties")
    for price in ("date", "open", "high", "low", "close"):
        choose(getattr(candle, price + "_column"), position)
    assert f"x=df[{label!r}], open=df[{label!r}]" in creator.get_figure_code()


def figure(creator):
    (shown,) = creator.result_renderer.result_outlet.children
    assert type(shown).__name__ == "FigureWidget", shown
    return shown


@pytest.mark.parametrize(
    "label, reason",
    [
        (pd.Interval(0, 1), "(of type Interval) cannot be written into code"),
        (pd.Period("2024-01", "M"), "(of type Period) cannot be written into code"),
        (__import__("datetime").date(2024, 1, 2), "(of type date) cannot be written into code"),
        (None, "plotly express reads None as no column"),
        (("p", "q"), "plotly express reads a tuple as values"),
    ],
    ids=["interval", "period", "date", "none", "tuple"],
)
def test_a_label_that_the_figure_code_cannot_name_is_refused_and_later_changes_draw(label, reason, monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    df = pd.DataFrame([[1, 4], [2, 5], [3, 6]], columns=pd.Index([label, "q"], dtype=object, tupleize_cols=False))
    creator = creator_of(df)
    x = add(creator, "XAxis")
    assert x.singleselect.options[0] == ({"label": str(label), "value": label} if isinstance(label, tuple) else label)
    choose(x.singleselect, 0)  # no error escapes the select's callback
    (shown,) = creator.result_renderer.result_outlet.children
    assert reason in shown.value and "Please rename the column first" in shown.value
    choose(x.singleselect, 1)
    same_figure(figure(creator), px.scatter(df, x="q"))


def test_two_header_levels_are_one_option_each(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    df = pd.DataFrame([[1, 2, 3.0]], columns=pd.MultiIndex.from_tuples([("a", "x"), ("a", "y"), ("b", "x")]))
    creator = creator_of(df, "line")
    candle = add(creator, "CandlestickProperties")
    for select, position in zip([candle.date_column, candle.open_column, candle.high_column,
                                 candle.low_column, candle.close_column], [0, 1, 2, 2, 1]):
        choose(select, position)
    assert [candle.date_column.value, candle.close_column.value] == [("a", "x"), ("a", "y")]
    assert "x=df[('a', 'x')], open=df[('a', 'y')]" in creator.get_figure_code()


@pytest.mark.parametrize("values", [[1.0, None, 2.0], ["a", None, "b"], pd.array([1, None, 2], dtype="Int64")],
                         ids=["float", "text", "Int64"])
def test_discrete_color_scale_of_a_column_with_missing_values(values, monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    df = pd.DataFrame({"x": [1, 2, 3], "c": values})
    creator = creator_of(df)
    choose(add(creator, "XAxis").singleselect, 0)
    choose(add(creator, "Color").singleselect, 1)
    add(creator, "ColorScaleType").singleselect.value = pbo.DISCRETE_COLOR_SCALE
    code = creator.get_figure_code()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exec(code, {"df": df})
    same_figure(figure(creator), px.scatter(df.astype({"c": "category"}), x="x", color="c"))
    assert [trace.name for trace in figure(creator).data] == [str(v) for v in pd.Series(values).dropna()]


def test_options_that_the_new_figure_type_does_not_support_write_nothing(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    creator, df = build("scatter", [state("XAxis", select(UMLAUT)), state("Color", select(UMLAUT)),
                                    state("XAxisTitle", widget_value("input", "x"))])
    creator.figure_type_select.value = "pie"
    assert any(isinstance(c, pbo.XAxis) for c in creator.configs)  # kept, marked as not supported
    add(creator, "PiechartSectorValue").singleselect.value = 2020
    assert "x=" not in creator.get_figure_code() and "update_xaxes" not in creator.get_figure_code()
    same_figure(figure(creator), px.pie(df, color=UMLAUT, values=2020))


# ---------------------------------------------------------------- tables and the host's option table


def test_marker_table():
    assert len(MARKERS) == len(set(MARKERS)) == 158
    assert (MARKERS[0], MARKERS[99], MARKERS[-1]) == ("circle", "diamond-wide-open-dot", "arrow-bar-right-open")
    assert {"hash-dot", "hash-open-dot", "cross-thin", "x-thin"} <= set(MARKERS)
    assert not {"hourglass-dot", "asterisk-dot", "y-up-dot", "line-ew-dot", "arrow-up-dot"} & set(MARKERS)


def test_palette_tables():
    assert len(QUALITATIVE_SEQUENCES) == 19 and len(CONTINUOUS_SCALES) == 92
    assert QUALITATIVE_SEQUENCES[11] == "px.colors.qualitative.Plotly" == QUALITATIVE_SEQUENCES[QUALITATIVE_SEQUENCES.index("px.colors.qualitative.Pastel") + 3]
    assert CONTINUOUS_SCALES == sorted(CONTINUOUS_SCALES) and all(s.islower() and not s.endswith("_r") for s in CONTINUOUS_SCALES)


def test_every_table_name_is_accepted_by_plotly():
    for marker in MARKERS:
        go.scatter.Marker(symbol=marker)
    for dash in pbo.PLOTLY_LINESTYLE_OPTIONS:
        go.scatter.Line(dash=dash)
    for expression in QUALITATIVE_SEQUENCES:
        colors = eval(expression, {"px": px})
        assert colors and all(isinstance(c, str) for c in colors)
    for scale in CONTINUOUS_SCALES:
        go.scatter.Marker(colorscale=scale)
        go.scatter.Marker(colorscale=scale + "_r")


def test_every_option_is_offered_by_a_figure_type_whose_function_takes_its_keyword():
    table = plot_creator_module.OPTION_TABLE
    offered = {row["option"] for row in table}
    catalogue = [v for v in vars(pbo).values() if isinstance(v, type) and issubclass(v, pbo.Configuration)
                 and v.__module__ == pbo.__name__]
    abstract = {pbo.Configuration, pbo.Sampling, pbo.GenericColorTheme, pbo.AnyPlotColorGroupMode, pbo.TextfieldKwarg,
                pbo.PositiveIntegerKwarg, pbo.FloatBetween0And1Kwarg, pbo.StringTextfieldKwarg, pbo.SingleselectKwarg,
                pbo.SingleselectStringKwarg, pbo.BooleanKwarg, pbo.SingleDataframeColumnKwarg,
                pbo.MultipleDataframeColumnsKwarg, pbo.AnyDimensionMinMaxRangeKwarg, pbo.HTMLHint, pbo.FakeDoorDemandTest,
                pbo.AnyAxisTitle, pbo.AnyAxisDistanceBetweenTicks, pbo.AnyAxisLogScale, pbo.AnyAxisLinearScale,
                pbo.AnyAxisRotateAxisLabels}
    assert set(catalogue) - abstract == offered
    all_types = [function for _, function in plot_creator_module.FIGURE_TYPES]
    for row in table:
        kwarg = getattr(row["option"], "kwarg", "TO BE OVERRIDEN")
        for function in row["figure_types"] or all_types:
            assert function in all_types
            if kwarg != "TO BE OVERRIDEN":
                assert kwarg in inspect.signature(getattr(px, function)).parameters, (row["option"], function)
