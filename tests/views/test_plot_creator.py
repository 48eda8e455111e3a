"""The plot builder's host: figure types, the option table, the assembled figure code
run on real pandas and plotly, and the change hooks."""
import pandas as pd
import plotly.express as px
import pytest

import tabulon._environment as environment
import tabulon.config as config
import tabulon.views.plot_builder_options as pbo
import tabulon.views.plot_creator as plot_creator_module
from tabulon.df_manager import DfManager
from tabulon.views.plot_creator import PlotCreator, register_option
from tabulon.wrangler import create_dataframe_ui
from tests.support import plain_figure

from .conftest import YMultiple as Ys
from .conftest import YSingle as Y
from .conftest import click, content_of, row_of

LABEL = "it's \"quoted\""


class X(pbo.SingleDataframeColumnKwarg):
    name = "X axis"
    kwarg = "x"


class Bins(pbo.PositiveIntegerKwarg):
    name = "Bins"
    kwarg = "nbins"
    placeholder = "e.g. 10"


class Title(pbo.Configuration):
    """Writes figure statements that name the figure and the DataFrame."""

    name = "Title"
    can_be_added_multiple_times = True

    def render(self):
        self.set_content()

    def is_valid(self):
        return True

    def get_code(self):
        return pbo.Code(figure_adjustments=[pbo.FIGURE + ".update_layout(title_text=str(len(" + pbo.DF_OLD + ")))"])


@pytest.fixture(autouse=True)
def direct_execution(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    monkeypatch.setattr(plot_creator_module, "OPTION_TABLE", [])
    register_option(X)
    register_option(Y, figure_types=["scatter", "line"], required_by=["line"])
    register_option(Ys, figure_types=["bar"])
    register_option(Bins, figure_types=["histogram"])
    register_option(Title)


@pytest.fixture
def df():
    return pd.DataFrame({"a": [3, 1, 2], LABEL: [4.0, 6.0, 5.0], "c": [1, 1, 2]})


@pytest.fixture
def creator(df):
    manager = DfManager(df, symbols={"df": df}, df_name="df")
    creator = PlotCreator(df_manager=manager)
    creator.render = lambda: None  # drawn in tests only through its blocks
    return creator


def add(creator, cls):
    creator.config_got_selected(cls)
    return creator.configs[-1]


def figure(creator):
    (widget,) = creator.result_renderer.result_outlet.children
    assert type(widget).__name__ == "FigureWidget", widget
    return widget


def same_figure(widget, expected):
    assert plain_figure(widget) == plain_figure(expected)


def test_assembled_code_runs_without_tabulon_and_equals_the_express_call(creator, df):
    add(creator, X).singleselect.value = "a"
    add(creator, Y).singleselect.value = LABEL
    add(creator, Title)
    add(creator, Title)
    code = creator.get_figure_code()
    assert code == (
        "import plotly.express as px\nimport plotly.graph_objects as go\n\n"
        "fig = px.scatter(df, x='a', y='it\\'s \"quoted\"')\n"
        "fig.update_layout(title_text=str(len(df)))\nfig.update_layout(title_text=str(len(df)))"
    )
    namespace = {"df": df}
    exec(code, namespace)
    expected = px.scatter(df, x="a", y=LABEL)
    expected.update_layout(title_text="3")
    same_figure(namespace["fig"], expected)
    same_figure(figure(creator), expected)
    assert creator.result_renderer.final_code == code


def test_invalid_options_are_never_asked_for_code(creator):
    asked = []

    class Fussy(X):
        def get_code(self):
            asked.append(self)
            return super().get_code()

    register_option(Fussy)
    add(creator, Fussy)
    assert asked == [] and "x=" not in creator.get_figure_code()


def test_sampling_of_a_big_frame(monkeypatch, df):
    monkeypatch.setitem(config.OPTIONS, "plotly.row_limit", 2)
    manager = DfManager(df, symbols={}, df_name="df")
    creator = PlotCreator(df_manager=manager)
    add(creator, X).singleselect.value = "a"
    assert "fig = px.scatter(df.sample(n=2, replace=False, random_state=42).sort_index(), x='a')" in (
        creator.get_figure_code())
    same_figure(figure(creator), px.scatter(df.sample(n=2, random_state=42).sort_index(), x="a"))
    assert "Remove sampling" in [w.description for w in content_of(creator.sampling)[0].children
                                 if hasattr(w, "description")]
    creator.remove_config(creator.sampling)
    assert creator.configs[0] is creator.sampling


def test_selector_offers_the_figure_types_options_once(creator):
    offered = lambda: [o["value"] for o in creator.config_selector.config_type.options]  # noqa: E731
    assert offered() == [X, Y, Title]
    x = add(creator, X)
    add(creator, Title)
    assert offered() == [Y, Title]
    creator.remove_config(x)
    assert offered() == [X, Y, Title] and x not in creator.configs


def test_figure_type_change_swaps_families_and_adds_required_options(creator):
    y = add(creator, Y)
    y.singleselect.value = LABEL
    bins = add(creator, Bins)
    assert row_of(bins)[-1].value == "not supported by Scatter"
    creator.figure_type_select.value = "bar"
    ys = next(c for c in creator.configs if isinstance(c, Ys))
    assert y not in creator.configs and ys.columns.value == [LABEL]
    assert creator.configs.index(ys) == 1  # in the place of the option it replaced
    assert "fig = px.bar(df, y=['it\\'s \"quoted\"'])" in creator.get_figure_code()
    assert row_of(bins)[-1].value == "not supported by Bar"
    creator.figure_type_select.value = "line"
    required = [c for c in creator.configs if Y.is_similar_to(c)]
    assert len(required) == 1 and type(required[0]) is Y  # swapped back, nothing added twice
    assert required[0].delete_button not in row_of(required[0])
    creator.figure_type_select.value = None
    assert creator.get_figure_type().function == "line"


def test_dataframe_change_then_refresh(creator, df):
    x = add(creator, X)
    x.singleselect.value = "a"
    creator.render()
    new = df.rename(columns={"c": "d"})
    creator.df_manager._initial_df = new
    creator.df_did_change()
    assert creator.df_is_outdated and x.show_needs_to_be_refreshed_label
    warning, refresh = content_of(creator.df_outdated_note)
    assert x.singleselect.options == ["a", LABEL, "c"]
    click(refresh)
    assert not creator.df_is_outdated and content_of(creator.df_outdated_note) == []
    assert x.singleselect.options == ["a", LABEL, "d"] and not x.show_needs_to_be_refreshed_label


def test_register_option_checks_and_replaces():
    with pytest.raises(TypeError, match="register_option takes an option class"):
        register_option(object)
    register_option(X, figure_types=["bar"])
    rows = [r for r in plot_creator_module.OPTION_TABLE if r["option"] is X]
    assert rows == [{"option": X, "figure_types": ["bar"], "required_by": []}]


def test_the_main_interface_opens_the_plot_creator(df, monkeypatch):
    df = df.assign(region=["n", "s", "e"])
    section = create_dataframe_ui(df, symbols={"sales": df}, origin="notebook_display", df_name="sales")
    wrangler = section.tab_windows[0].tab_viewable
    (button,) = [b for b in wrangler._views_row.children if b.description == "Plot creator"]
    button.click()
    creator = section.tab_windows[-1].tab_viewable
    assert isinstance(creator, PlotCreator)
    assert "fig = px.scatter(sales)" in creator.result_renderer.final_code
    # plotly cannot draw this frame without properties: the user is shown where to start
    (hint,) = creator.result_renderer.result_outlet.children
    assert "Add property" in hint.value


def test_figure_placeholder_in_a_literal_stays_text(creator, df):
    text = f"{pbo.FIGURE} and {pbo.DF_OLD}"

    class Titled(Title):
        def get_code(self):
            return pbo.Code(figure_adjustments=[f"{pbo.FIGURE}.update_layout(title_text={text!r})"])

    register_option(Titled)
    add(creator, X).singleselect.value = "a"
    add(creator, Titled)
    assert figure(creator).layout.title.text == text


@pytest.mark.parametrize("name", ["px", "go", "pd", "pio", "fig"])
def test_a_frame_named_like_a_name_of_the_figure_code(name, tmp_path, monkeypatch):
    # The copied code runs where the frame is bound and leaves the frame as it was.
    monkeypatch.chdir(tmp_path)
    df = pd.DataFrame({"a": [3, 1, 2], pd.Timestamp("2024-01-02"): [4.0, 6.0, 5.0]})
    register_option(pbo.FigureExportAsJSON)
    creator = PlotCreator(df_manager=DfManager(df, symbols={name: df}, df_name=name))
    add(creator, X).singleselect.value = "a"
    add(creator, Y).singleselect.value = pd.Timestamp("2024-01-02")  # needs pandas in the code
    add(creator, Title)
    add(creator, pbo.FigureExportAsJSON).file_name.value = "fig.json"
    code = creator.get_figure_code()
    assert "import pandas as pd" in code and "import plotly.io as pio" in code
    namespace = {name: df}
    exec(code, namespace)
    assert namespace[name] is df
    expected = px.scatter(df, x="a", y=pd.Timestamp("2024-01-02"))
    expected.update_layout(title_text="3")
    figure_name = "fig_1" if name == "fig" else "fig"
    same_figure(namespace[figure_name], expected)
    same_figure(figure(creator), expected)
    assert creator.result_renderer.result_name == figure_name


def test_a_frame_shown_from_an_expression_is_bound_at_the_first_figure(df):
    symbols = {"other": 1}
    creator = PlotCreator(df_manager=DfManager(df, symbols=symbols, df_name="df"))
    add(creator, X).singleselect.value = "a"
    assert symbols["df"] is df
    exec(creator.get_figure_code(), dict(symbols))  # the copied code runs in the notebook
    taken = {"df": "the user's"}
    PlotCreator(df_manager=DfManager(df, symbols=taken, df_name="df"))
    assert taken == {"df": "the user's"}


def test_a_failure_to_write_the_code_is_not_replaced_by_an_older_figure(creator, df, monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", False)
    started = []
    monkeypatch.setattr(pbo, "execute_asynchronously", lambda *args: started.append(args))
    x = add(creator, X)
    x.singleselect.value = "a"

    class Broken(Title):
        def get_code(self):
            raise RuntimeError("<no code>")

    register_option(Broken)
    add(creator, Broken)
    (shown,) = creator.result_renderer.result_outlet.children
    assert "RuntimeError: &lt;no code&gt;" in shown.value
    for work in started:  # the older requests' work ends now
        work[0](*work[1:])
    assert creator.result_renderer.result_outlet.children == (shown,)


def creator_of(frame, figure_type):
    manager = DfManager(frame, symbols={"df": frame}, df_name="df")
    creator = PlotCreator(df_manager=manager)
    creator.render = lambda: None
    creator.figure_type_select.value = figure_type
    creator.request_figure_update()
    return creator


def shown(creator):
    (widget,) = creator.result_renderer.result_outlet.children
    return widget


def test_a_label_shared_by_two_columns_is_named_instead_of_plotlys_error():
    frame = pd.DataFrame([[1, "<b>x</b>", 2.0], [2, "y", 3.0]], columns=["a<i>", "a<i>", "b"])
    creator = creator_of(frame, "scatter")
    assert "several columns with the same name (<b>&#x27;a&lt;i&gt;&#x27;</b>)" in shown(creator).value
    add(creator, X).singleselect.value = "b"  # plotly refuses the frame whichever column is drawn
    assert "several columns with the same name" in shown(creator).value
    assert "Traceback" not in shown(creator).value


NAN_LABEL = pd.DataFrame({float("nan"): [1.0, 2.0], "n": [1, 2]})
CONTAINERS = pd.DataFrame({"k": [[1], {"a": 1}, [2]]})
# Text read with encoding_errors="surrogateescape": pandas 3's pyarrow text cannot hold it
SURROGATE = b"caf\xe9".decode("utf-8", "surrogateescape")
SURROGATE_LABEL = pd.DataFrame({"x": [1, 2]}).set_axis(pd.Index([SURROGATE], dtype=object), axis=1)
SURROGATE_VALUES = pd.DataFrame({"x": [1, 2, 3], "k": pd.Series(["a", SURROGATE, "b"], dtype=object)})
PANDAS_3 = int(pd.__version__.split(".")[0]) >= 3


@pytest.mark.parametrize(
    "figure_type, frame, choices, message",
    [
        ("treemap", pd.DataFrame({"k": ["a", None, "b"]}), [(pbo.TreemapHierarchy, ["k"])],
         "<b>&#x27;k&#x27;</b> holds missing values, which the hierarchy of a treemap cannot place"),
        ("sunburst", pd.DataFrame({"k": pd.array(["a", None, "b"], dtype="string")}), [(pbo.TreemapHierarchy, ["k"])],
         "<b>&#x27;k&#x27;</b> holds missing values, which the hierarchy of a sunburst cannot place"),
        ("treemap", CONTAINERS, [(pbo.TreemapHierarchy, ["k"])],
         "<b>&#x27;k&#x27;</b> holds lists, dicts or other containers, which plotly cannot compare.<br>Please convert"),
        ("line", CONTAINERS, [(pbo.XAxisWithMaybeSortColumn, "k")], "<br>Please untick \"Sort column\""),
        ("scatter", pd.DataFrame({"x": [1, 2], "k": ["a", "b"]}), [(pbo.XAxis, "x"), (pbo.MarkSize, "k")],
         "<b>&#x27;k&#x27;</b> holds no numbers, which plotly needs for \"Mark: size\""),
        ("histogram", pd.DataFrame({"x": [1, 2, 3], "f": pd.array([1.5, None, 1.0], dtype="Float64")}),
         [(pbo.XAxis, "x"), (pbo.Color, "f")], "<b>&#x27;f&#x27;</b> holds missing values of a nullable type (&lt;NA&gt;)"),
        ("scatter_matrix", NAN_LABEL, [(pbo.FigureChooseColumns, list(NAN_LABEL.columns))],
         "The column name nan cannot be used in a figure: plotly express finds no column"),
        ("parallel_coordinates", pd.DataFrame({True: [1, 2], "n": [1, 2]}), [(pbo.FigureChooseColumns, [True, "n"])],
         None),
        # plotly leaves out a dimension that holds no real numbers, without a word
        ("parallel_coordinates", pd.DataFrame({"c": [1 + 2j, -1j], "n": [1, 2]}), [(pbo.FigureChooseColumns, ["c", "n"])],
         "<b>&#x27;c&#x27;</b> (of type complex128) cannot be a dimension of parallel coordinates"),
        ("parallel_coordinates", pd.DataFrame({"<b>": pd.array([True, None], dtype="boolean"), "n": [1, 2]}),
         [(pbo.FigureChooseColumns, ["<b>", "n"])], "<b>&#x27;&lt;b&gt;&#x27;</b> (of type boolean) cannot be a dimension"),
        ("parallel_coordinates", pd.DataFrame({"h": pd.array([1.5, 2], dtype="float16"), "d": pd.to_timedelta(["1s", "2s"]),
         "i": pd.array([1, None], dtype="Int64")}), [(pbo.FigureChooseColumns, ["h", "d", "i"])], None),
        # a missing value below a leaf is one of plotly's ragged hierarchies: drawn
        ("treemap", pd.DataFrame({"r": ["e", "f"], "c": ["p", None]}), [(pbo.TreemapHierarchy, ["r", "c"])], None),
        ("bar", SURROGATE_LABEL, [(pbo.XAxis, SURROGATE)],
         "<b>&#x27;caf\\udce9&#x27;</b> has a name with characters that are no valid UTF-8" if PANDAS_3 else None),
        ("bar", SURROGATE_VALUES, [(pbo.XAxis, "x"), (pbo.Color, "k")],
         "<b>&#x27;k&#x27;</b> holds text with characters that are no valid UTF-8" if PANDAS_3 else None),
    ],
    ids=["missing-treemap", "missing-sunburst", "containers", "containers-sorted", "text-size", "nullable-colour",
         "nan-label", "true-label", "complex-dimension", "boolean-dimension", "changed-dimensions", "ragged",
         "surrogate-label", "surrogate-colour"],
)
def test_a_figure_that_cannot_take_a_columns_values_says_so(figure_type, frame, choices, message):
    for option, _ in choices:
        register_option(option, figure_types=[figure_type])
    creator = creator_of(frame, figure_type)
    for option, chosen in choices:
        config = add(creator, option)
        if isinstance(chosen, list):
            config.columns.value = chosen
        else:
            config.singleselect.value = chosen
    widget = shown(creator)
    if message is None:
        assert type(widget).__name__ == "FigureWidget", widget
        if figure_type == "parallel_coordinates":  # every chosen column is an axis
            assert [d.label for d in widget.data[0].dimensions] == [str(c) for c in choices[0][1]]
    else:
        assert message in widget.value
        assert "Traceback" not in widget.value


def test_any_other_failure_of_the_figure_still_shows_its_error_and_code(creator):
    class Failing(Title):
        def get_code(self):
            return pbo.Code(figure_adjustments=["1 / 0"])

    register_option(Failing)
    add(creator, X).singleselect.value = "a"
    add(creator, Failing)
    (output,) = creator.result_renderer.result_outlet.children
    text = "".join(o.get("text", "") for o in output.outputs)
    assert "ZeroDivisionError" in text and "1 / 0" in text
