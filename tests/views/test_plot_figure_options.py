"""Options of the figure's axes, layout, labels, export and shapes: their state, their
code, and that code run on real plotly figures."""

import warnings

import pandas as pd
import plotly.express as px
import plotly.graph_objects as go
import pytest

import tabulon.views.plot_builder_options as pbo
from tabulon.helper import string_to_code

from .conftest import FakeHost, choose, enter

F = pbo.FIGURE


def make(cls, host, **state):
    """An option with its widgets set: `state` maps an attribute path ("input.value") to a value."""
    option = cls(plot_creator=host)
    for path, value in state.items():
        *owners, leaf = path.split(".")
        target = option
        for owner in owners:
            target = getattr(target, owner)
        setattr(target, leaf, value)
    return option


def run(figure, *options):
    """Runs the options' code on `figure` as the host would, warnings as errors."""
    namespace = {"px": px, "go": go, "fig": figure}
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        for option in options:
            code = option.get_code()
            assert not code.kwargs and not code.df_adjustments and not code.imports
            for statement in code.figure_adjustments:
                exec(statement.replace(F, "fig"), namespace)
    return namespace["fig"]


@pytest.fixture
def frame():
    return pd.DataFrame(
        {
            "x": [1.0, 10.0, 100.0, 1000.0],
            "y": [2.0, 20.0, 200.0, 2000.0],
            "z": [3.0, 30.0, 300.0, 3000.0],
            "it's": ["a", "b", "a", "b"],
            "day": pd.to_datetime(["2024-01-01", "2024-02-01", "2024-03-01", "2024-04-01"]),
        }
    )


# ------------------------------------------------------------------ axes

AXIS_NAMES = [
    (pbo.XAxisTitle, "xAxis: title"),
    (pbo.YAxisAxisTitle, "yAxis: title"),
    (pbo.ZAxisAxisTitle, "zAxis: title"),
    (pbo.XAxisDistanceBetweenTicks, "xAxis: distance between ticks"),
    (pbo.ZAxisDistanceBetweenTicks, "zAxis: distance between ticks"),
    (pbo.YAxisLogScale, "yAxis: log scale"),
    (pbo.XAxisLinearScale, "xAxis: linear scale"),
    (pbo.YAxisRotateAxisLabels, "yAxis: rotate axis labels"),
    (pbo.AnyAxisTitle, "AnyAxisTitle"),
    (pbo.AnyAxisRotateAxisLabels, "AnyAxisRotateAxisLabels"),
]


@pytest.mark.parametrize("cls, name", AXIS_NAMES)
def test_axis_class_names(cls, name):
    assert cls.name == name
    assert cls.__module__ == "tabulon.views.plot_builder_options"


def test_title_defaults_and_python_subclasses():
    assert [c.default_value for c in (pbo.XAxisTitle, pbo.YAxisAxisTitle, pbo.ZAxisAxisTitle)] == [
        "xAxis title",
        "yAxis title",
        "zAxis title",
    ]
    assert not hasattr(pbo.AnyAxisTitle, "default_value")
    assert pbo.XAxisLogScale.description == "Set axis to be in logarithmic scale (type)"

    class WAxisTitle(pbo.AnyAxisTitle):
        axis_name = "wAxis"
        axis_code = "yaxes"

    assert (WAxisTitle.name, WAxisTitle.default_value) == ("wAxis: title", "wAxis title")
    assert pbo.XAxisTitle.name == "xAxis: title"


# (class, widget state, valid, figure adjustment or None when not asked)
AXIS_CASES = [
    (pbo.XAxisTitle, {}, True, F + ".update_xaxes(title_text='xAxis title')"),
    (pbo.YAxisAxisTitle, {"input.value": ""}, True, F + ".update_yaxes(title_text='')"),
    (pbo.XAxisTitle, {"input.value": "it's \"x\"\n"}, True,
     F + ".update_xaxes(title_text=" + string_to_code("it's \"x\"\n") + ")"),
    (pbo.ZAxisAxisTitle, {}, True, F + ".update_scenes(zaxis_title_text='zAxis title')"),
    (pbo.XAxisDistanceBetweenTicks, {"input.value": "100"}, True, F + ".update_xaxes(dtick=100)"),
    (pbo.XAxisDistanceBetweenTicks, {"input.value": "0.1"}, True, F + ".update_xaxes(dtick=0.1)"),
    (pbo.YAxisDistanceBetweenTicks, {"input.value": " 1e3 "}, True, F + ".update_yaxes(dtick= 1e3 )"),
    (pbo.ZAxisDistanceBetweenTicks, {"input.value": "-2.5"}, True, F + ".update_scenes(zaxis_dtick=-2.5)"),
    (pbo.XAxisDistanceBetweenTicks, {"input.value": "1_000"}, True, F + ".update_xaxes(dtick=1_000)"),
    *[
        (pbo.XAxisDistanceBetweenTicks, {"input.value": text}, False, None)
        for text in ["", "abc", "1,5", "nan", "inf", "-Infinity", "١٢", "1 # comment", "1e", "08", "1__0", "(1)"]
    ],
    (pbo.XAxisLogScale, {}, True, F + ".update_xaxes(type='log')"),
    (pbo.XAxisLogScale, {"input.value": False}, False, F + ".update_xaxes(type='log')"),
    (pbo.ZAxisLogScale, {}, True, F + ".update_scenes(zaxis_type='log')"),
    (pbo.YAxisLinearScale, {}, True, F + ".update_yaxes(type='linear')"),
    (pbo.YAxisLinearScale, {"input.value": False}, False, None),
    *[
        (pbo.XAxisRotateAxisLabels, {"input.value": text}, True, F + f".update_xaxes(tickangle={text})")
        for text in ["90", "-90", "360", "-360", "+45"]
    ],
    (pbo.ZAxisRotateAxisLabels, {"input.value": "30"}, True, F + ".update_scenes(zaxis_tickangle=30)"),
    *[
        (pbo.XAxisRotateAxisLabels, {"input.value": text}, False, None)
        for text in ["", "361", "-361", "45.5", "9e1", "abc", "nan", "٩٠", "1 # x", "099"]
    ],
    (pbo.XAxisType, {}, True, F + ".update_xaxes(type='linear')"),
    (pbo.XAxisCategoryOrder, {}, True, F + ".update_xaxes(categoryorder='category ascending')"),
]


@pytest.mark.parametrize("cls, state, valid, line", AXIS_CASES)
def test_axis_option_validity_and_code(host, cls, state, valid, line):
    option = make(cls, host, **state)
    assert option.is_valid() is valid
    if line is not None:
        assert option.get_code().figure_adjustments == [line]


def test_axis_widgets_and_updates(host):
    title = pbo.XAxisTitle(plot_creator=host)
    title.input.value = "typed"
    assert host.calls == []
    enter(title.input)
    assert host.calls == [("request_figure_update",)]
    title.render()
    assert title.usage_info.value == "Press ENTER when done."

    log = pbo.YAxisLogScale(plot_creator=host)
    assert "tabulon-checkbox" in log.input._dom_classes and log.input.description == "Use log scale"
    log.input.value = False
    log.input.value = True
    assert host.calls.count(("request_figure_update",)) == 3

    rotation = pbo.XAxisRotateAxisLabels(plot_creator=host)
    assert rotation.usage_info.value == "Angle can range from -360 to 360. Press ENTER when done"


@pytest.mark.parametrize(
    "cls, labels, chosen, line",
    [
        (pbo.XAxisType, ["Linear", "Logarithmic", "Date", "Categorical"], 3, "type='category'"),
        (
            pbo.XAxisCategoryOrder,
            ["Ascending alphabetically", "Descending alphabetically", "Ascending by bar height",
             "Descending by bar height"],
            2,
            "categoryorder='total ascending'",
        ),
    ],
)
def test_x_axis_choices(host, cls, labels, chosen, line):
    option = cls(plot_creator=host)
    assert [label for label, _ in option.choice.options] == labels
    assert option.choice.placeholder == "Choose option"
    assert option.choice.value is not None
    choose(option.choice, chosen)
    assert host.calls == [("request_figure_update",)]
    assert option.get_code().figure_adjustments == [F + ".update_xaxes(" + line + ")"]


def test_axis_code_changes_real_figures(host, frame):
    scatter = px.scatter(frame, x="x", y="y", facet_col="it's")
    options = [
        make(pbo.XAxisTitle, host, **{"input.value": "it's x"}),
        make(pbo.YAxisLogScale, host),
        make(pbo.XAxisDistanceBetweenTicks, host, **{"input.value": "250"}),
        make(pbo.XAxisRotateAxisLabels, host, **{"input.value": "-45"}),
        make(pbo.XAxisCategoryOrder, host),
    ]
    fig = run(scatter, *options)
    for axis in ("xaxis", "xaxis2"):
        assert fig.layout[axis].title.text == "it's x"
        assert fig.layout[axis].dtick == 250 and fig.layout[axis].tickangle == -45
        assert fig.layout[axis].categoryorder == "category ascending"
    assert fig.layout.yaxis.type == "log" and fig.layout.yaxis.tickformat is None  # plotly's own log ticks

    fig = run(px.scatter_3d(frame, x="x", y="y", z="z"),
              make(pbo.ZAxisAxisTitle, host), make(pbo.ZAxisLogScale, host),
              make(pbo.ZAxisDistanceBetweenTicks, host, **{"input.value": "2"}),
              make(pbo.ZAxisRotateAxisLabels, host, **{"input.value": "10"}))
    z = fig.layout.scene.zaxis
    assert (z.title.text, z.type, z.tickformat, z.dtick, z.tickangle) == ("zAxis title", "log", None, 2, 10)

    type_option = make(pbo.XAxisType, host)
    choose(type_option.choice, 2)
    fig = run(px.line(frame, x="day", y="y"), type_option, make(pbo.YAxisLinearScale, host))
    assert fig.layout.xaxis.type == "date" and fig.layout.yaxis.type == "linear"


# ------------------------------------------------------------------ layout

SELECTORS = "\n".join(
    [
        F + ".update_layout(xaxis_rangeselector_buttons=list([",
        " " * 16 + 'dict(label="1m", count=1, step="month", stepmode="backward"),',
        " " * 16 + 'dict(label="6m", count=6, step="month", stepmode="backward"),',
        " " * 16 + 'dict(label="YTD", count=1, step="year", stepmode="todate"),',
        " " * 16 + 'dict(label="1y", count=1, step="year", stepmode="backward"),',
        " " * 16 + 'dict(step="all")',
        " " * 12 + "]))",
    ]
)

LAYOUT_CASES = [
    (pbo.FigureAutoSize, {}, True, F + ".update_layout(autosize=False)"),
    (pbo.FigureAutoSize, {"input.value": True}, True, F + ".update_layout(autosize=True)"),
    (pbo.XAxisRangeSlider, {}, True, F + ".update_layout(xaxis_rangeslider_visible=True)"),
    (pbo.XAxisRangeSlider, {"input.value": False}, True, F + ".update_layout(xaxis_rangeslider_visible=False)"),
    (pbo.LegendTitle, {}, True, F + ".update_layout(legend_title_text='Legend title')"),
    (pbo.LegendTitle, {"input.value": ""}, True, F + ".update_layout(legend_title_text='')"),
    (pbo.LegendTitle, {"input.value": "it's"}, True, F + '.update_layout(legend_title_text="it\'s")'),
    (pbo.XAxisDefaultDateRangeSelectors, {}, True, SELECTORS),
    (pbo.XAxisDefaultDateRangeSelectors, {"input.value": False}, False, SELECTORS),
]


@pytest.mark.parametrize("cls, state, valid, line", LAYOUT_CASES)
def test_layout_option_validity_and_code(host, cls, state, valid, line):
    option = make(cls, host, **state)
    assert option.is_valid() is valid
    assert option.get_code().figure_adjustments == [line]


def test_layout_widgets_ask_for_figures(host):
    plain = FakeHost()
    option = pbo.LegendTitle(plot_creator=plain, focus_after_init=False)
    assert option.input._input.focus_after_init is True
    option.input.value = "typed"
    assert plain.calls == []
    enter(option.input)
    selectors = pbo.XAxisDefaultDateRangeSelectors(plot_creator=plain)
    selectors.input.value = False
    assert plain.calls == [("request_figure_update",)] * 2
    assert pbo.XAxisRangeSlider.name == "xAxis: range slider"
    assert pbo.FigureAutoSize(plot_creator=plain).input.description == "Use auto-size"


def test_layout_code_changes_real_figures(host, frame):
    fig = run(
        px.line(frame, x="day", y="y", color="it's"),
        make(pbo.FigureAutoSize, host),
        make(pbo.LegendTitle, host, **{"input.value": "Kind"}),
        make(pbo.XAxisRangeSlider, host),
        make(pbo.XAxisDefaultDateRangeSelectors, host),
    )
    assert fig.layout.autosize is False and fig.layout.legend.title.text == "Kind"
    assert fig.layout.xaxis.rangeslider.visible is True
    buttons = fig.layout.xaxis.rangeselector.buttons
    assert [(b.label, b.count, b.step, b.stepmode) for b in buttons] == [
        ("1m", 1, "month", "backward"),
        ("6m", 6, "month", "backward"),
        ("YTD", 1, "year", "todate"),
        ("1y", 1, "year", "backward"),
        (None, None, "all", None),
    ]


# ------------------------------------------------------------------ labels and category orders


def fill_rows(mapping, rows):
    """Types `rows` [(key, value or [items])] into a mapping input, adding rows as needed."""
    for index, (key, value) in enumerate(rows):
        if index:
            mapping.add_selector()
        row = mapping.get_selectors()[-1]
        row.key_item.value = key
        if isinstance(value, list):
            sequence = row.value_item
            for position, item in enumerate(value):
                if position:
                    sequence.add_selector()
                sequence.get_selectors()[-1].item_input.value = item
        else:
            row.value_item.value = value


@pytest.mark.parametrize(
    "cls, rows, code",
    [
        (pbo.FigureColumnLabels, [], "labels={}"),
        (pbo.FigureColumnLabels, [("sex", "Sex"), ("tip", "Tip amount")], "labels={'sex': 'Sex', 'tip': 'Tip amount'}"),
        (pbo.FigureColumnLabels, [("old", ""), ("", "new"), ("3", "it's")], "labels={'3': \"it's\"}"),
        (pbo.FigureColumnLabels, [("a", "A"), ("b", "B"), ("a", "C")], "labels={'a': 'C', 'b': 'B'}"),
        (pbo.FigureCategoryOrders, [], "category_orders={}"),
        (pbo.FigureCategoryOrders, [("day", ["Thur", "", "Fri", "Sat"])], "category_orders={'day': ['Thur', 'Fri', 'Sat']}"),
        (pbo.FigureCategoryOrders, [("day", []), ("", ["x"])], "category_orders={'day': []}"),
    ],
)
def test_label_and_order_code(host, cls, rows, code):
    option = cls(plot_creator=host)
    fill_rows(option.labels if cls is pbo.FigureColumnLabels else option.category_orders, rows)
    assert option.is_valid() is True
    record = option.get_code()
    assert record.kwargs == [code] and not record.figure_adjustments


def test_labels_and_orders_reach_a_real_figure(host, frame):
    labels = pbo.FigureColumnLabels(plot_creator=host)
    fill_rows(labels.labels, [("x", "it's x"), ("y", "Wert ü")])
    orders = pbo.FigureCategoryOrders(plot_creator=host)
    fill_rows(orders.category_orders, [("it's", ["b", "a"])])
    enter(orders.category_orders.get_selectors()[0].key_item)
    assert host.calls == [("request_figure_update",)]
    arguments = ", ".join(labels.get_code().kwargs + orders.get_code().kwargs)
    fig = eval(f"px.bar(df, x='it\\'s', y='y', color='x', {arguments})", {"px": px, "df": frame})
    assert fig.layout.xaxis.categoryarray == ("b", "a")
    assert fig.layout.yaxis.title.text == "Wert ü" and fig.layout.coloraxis.colorbar.title.text == "it's x"


# ------------------------------------------------------------------ export

JSON_LINES = "import plotly.io as pio\npio.write_json(" + F + ", {})"

EXPORT_CASES = [
    (pbo.FigureExportAsStaticImage, "", False, None),
    (pbo.FigureExportAsStaticImage, "out.svg", True, F + ".write_image('out.svg')"),
    (pbo.FigureExportAsStaticImage, "it's.PNG", True, F + ".write_image(\"it's.PNG\")"),
    (pbo.FigureExportAsStaticImage, "fig.eps", False, None),
    (pbo.FigureExportAsStaticImage, "data.csv", False, None),
    (pbo.FigureExportAsStaticImage, "   ", False, None),
    (pbo.FigureExportAsJSON, "fig.json", True, JSON_LINES.format("'fig.json'")),
    (pbo.FigureExportAsJSON, "data.csv", False, None),
    (pbo.FigureExportAsJSON, ".json", False, None),
    (pbo.FigureExportAsPlotlyFile, "chart.plotly", True, JSON_LINES.format("'chart.plotly'")),
    (pbo.FigureExportAsPlotlyFile, "chart.json", False, None),
]


@pytest.mark.parametrize("cls, name, valid, code", EXPORT_CASES)
def test_export_validity_and_code(host, cls, name, valid, code):
    option = make(cls, host, **{"file_name.value": name})
    assert option.is_valid() is valid
    if code is not None:
        assert option.get_code().figure_adjustments == [code]


def test_export_widgets(host):
    assert pbo.FigureExportAsStaticImage.can_be_added_multiple_times is True
    assert pbo.FigureExportAsPlotlyFile.can_be_added_multiple_times is False
    json_option = pbo.FigureExportAsPlotlyFile(plot_creator=host)
    assert json_option.info.value == "The file should end with .plotly"
    assert json_option.file_name._input.placeholder == "File name e.g. fig.plotly"
    enter(json_option.file_name)
    assert host.calls == [("request_figure_update",)]
    image = pbo.FigureExportAsStaticImage(plot_creator=host)
    assert "eps" not in image.info.value and "eps" not in image.description


def missing_image_back_end(error):
    """Whether `error` says that kaleido or the browser it drives is missing."""
    text = f"{type(error).__name__}: {error}"
    return any(word in text for word in ("Kaleido", "kaleido", "Chrome", "chrome", "Chromium"))


def test_export_writes_files_that_read_back(host, frame, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    figure = px.scatter(frame, x="x", y="y", title="it's")
    run(
        figure,
        make(pbo.FigureExportAsJSON, host, **{"file_name.value": "fig ü.json"}),
        make(pbo.FigureExportAsPlotlyFile, host, **{"file_name.value": "chart.plotly"}),
    )
    for name in ("fig ü.json", "chart.plotly"):
        assert pio_read(tmp_path / name) == figure

    try:
        run(
            figure,
            make(pbo.FigureExportAsStaticImage, host, **{"file_name.value": "one.png"}),
            make(pbo.FigureExportAsStaticImage, host, **{"file_name.value": "two.svg"}),
        )
    except Exception as error:
        if not missing_image_back_end(error):
            raise
        print("static image export skipped:", type(error).__name__, error)
        pytest.skip(f"static image export unavailable: {type(error).__name__}: {error}")
    assert (tmp_path / "one.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert b"<svg" in (tmp_path / "two.svg").read_bytes()[:400]


def pio_read(path):
    import plotly.io as pio

    return pio.read_json(path)


# ------------------------------------------------------------------ shapes


class FacetRow(pbo.Configuration):
    pass


class FacetColumn(pbo.Configuration):
    pass


class FacetHost(FakeHost):
    """A host whose figure holds valid options of the classes in `facets`."""

    def __init__(self, facets=()):
        super().__init__()
        self.facets = set(facets)
        self.asked = []

    def has_similar_and_valid_config(self, cls):
        self.asked.append(cls.__name__)
        return cls.__name__ in self.facets


@pytest.fixture
def facet_classes(monkeypatch):
    monkeypatch.setattr(pbo, "FacetRow", FacetRow, raising=False)
    monkeypatch.setattr(pbo, "FacetColumn", FacetColumn, raising=False)


RECT = (
    F + ".add_shape(type='rect', x0=0, x1=1, y0=0, y1=1, fillcolor='green',\n"
    + " " * 19 + "opacity=0.8, xref='x', yref='y', layer='below'{})"
)
LINE = (
    F + ".add_shape(type='line', x0=0, x1=1, y0=0, y1=1, opacity=0.8,\n"
    + " " * 20 + "line=dict(color='green', width=1, dash='solid'),\n"
    + " " * 20 + "xref='x', yref='y', layer='above'{})"
)
GRID = ", row='all', col='all'"


@pytest.mark.parametrize(
    "facets, asked, grid",
    [
        ((), ["FacetRow", "FacetColumn"], False),
        (("FacetRow",), ["FacetRow"], True),
        (("FacetColumn",), ["FacetRow", "FacetColumn"], True),
        (("FacetRow", "FacetColumn"), ["FacetRow"], True),
    ],
)
def test_shape_code_plain_and_on_every_subplot(facet_classes, facets, asked, grid):
    host = FacetHost(facets)
    rect, line = pbo.ShapeDrawRectangle(plot_creator=host), pbo.ShapeDrawLine(plot_creator=host)
    assert rect.is_valid() and line.is_valid()
    assert rect.get_code().figure_adjustments == [RECT.format(GRID if grid else "")]
    assert host.asked == asked
    assert line.get_code().figure_adjustments == [LINE.format(GRID if grid else "")]


def test_shape_widgets_and_redraw(host):
    line = pbo.ShapeDrawLine(plot_creator=host)
    assert line.linestyle.value == "solid" and line.x_from._input.focus_after_init is True
    choose(line.linestyle, 2)
    line.x_to.value = "'2024-02-01'"
    enter(line.opacity)
    assert host.calls == [("request_figure_update",)] * 2
    line.render()
    assert "dash='dash'" in line.get_code().figure_adjustments[0]
    assert "x1='2024-02-01'" in line.get_code().figure_adjustments[0]

    class Faint(pbo.ShapeDrawRectangle):
        default_opacity = 0.25

    assert Faint(plot_creator=host).opacity.value == "0.25"
    assert pbo.ShapeDrawRectangle.can_be_added_multiple_times is True


def test_shapes_land_in_every_cell_of_a_faceted_figure(facet_classes, frame):
    facet_host = FacetHost(("FacetColumn",))
    rect = make(pbo.ShapeDrawRectangle, facet_host, **{"fillcolor.value": "rgba(0,0,255,0.2)", "x_to.value": "50"})
    line = make(pbo.ShapeDrawLine, facet_host, **{"y_to.value": "1e3", "linewidth.value": "3"})
    fig = run(px.scatter(frame, x="x", y="y", facet_col="it's", facet_row="it's"), rect, line)
    cells = {(shape.xref, shape.yref) for shape in fig.layout.shapes if shape.type == "rect"}
    assert len(fig.layout.shapes) == 8 and len(cells) == 4
    assert {s.line.width for s in fig.layout.shapes if s.type == "line"} == {3}

    plain = run(px.line(frame, x="day", y="y"),
                make(pbo.ShapeDrawRectangle, FacetHost(), **{"x_from.value": "'2024-01-15'",
                                                            "x_to.value": "'2024-02-15'"}))
    (shape,) = plain.layout.shapes
    assert (shape.x0, shape.x1, shape.layer, shape.opacity) == ("2024-01-15", "2024-02-15", "below", 0.8)
