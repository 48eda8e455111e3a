"""The plugin registry, the plugin bases and the widget adapters."""

import inspect

import ipywidgets
import pandas as pd
import pytest

import tabulon._environment as environment
import tabulon.widgets as tw
from tabulon.helper import DF_NEW, DF_OLD, Window
from tabulon.plugins import (
    Button,
    CloseButton,
    LoaderPlugin,
    Multiselect,
    Singleselect,
    Text,
    TransformationPlugin,
    ViewPlugin,
    create_plugin_base_class,
)


@pytest.fixture(autouse=True)
def direct_execution(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


class AddOne(TransformationPlugin):
    name = "Add one"
    description = "Adds one to the column a"

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.assign(a={DF_OLD}['a'] + 1)"


class Unnamed(TransformationPlugin):
    def get_code(self):
        return ""


class Constant(LoaderPlugin):
    name = "Constant"
    new_df_name_placeholder = "df"

    def get_code(self):
        return f"import pandas as pd\n{DF_NEW} = pd.DataFrame({{'x': [1, 2]}})"


class Shows(ViewPlugin):
    name = "Shows"


def texts(widget):
    """Every HTML text of a widget tree."""
    out = []
    if isinstance(widget, ipywidgets.HTML):
        out.append(widget.value)
    for child in getattr(widget, "children", ()):
        out.extend(texts(child))
    return out


def walk(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from walk(child)


# ---------------------------------------------------------------- registry


def test_registry_lists_subclasses_defined_anywhere_in_definition_order():
    listed = TransformationPlugin.get_plugins()
    assert listed.index(AddOne) < listed.index(Unnamed)
    assert TransformationPlugin not in listed
    # the gates of the shipped plugins are bases, not plugins
    names = {c.__name__ for c in listed}
    assert "StringTransformation" not in names and "NumericTransformation" not in names
    assert Constant in LoaderPlugin.get_plugins() and Constant not in listed
    assert ViewPlugin.get_plugins() == [c for c in ViewPlugin.get_plugins() if issubclass(c, ViewPlugin)]

    # a class defined later (as in a notebook cell) is listed at once; defined again
    # under the same name, it replaces the earlier one in its place
    def define():
        class LaterPlugin(TransformationPlugin):
            name = "Later"

        return LaterPlugin

    first, second = define(), define()
    listed = TransformationPlugin.get_plugins()
    assert second in listed and first not in listed
    assert listed == TransformationPlugin.get_plugins()  # stable


def test_create_plugin_base_class_returns_the_class_with_get_plugins():
    class Base:
        pass

    assert create_plugin_base_class(Base) is Base

    class Child(Base):
        pass

    class GrandChild(Child):
        pass

    class Diamond(Child, Base):
        pass

    assert Base.get_plugins() == [Child, GrandChild, Diamond]


# ---------------------------------------------------------------- bases


def test_transformation_plugin_with_name_and_code_renders_and_runs():
    df = pd.DataFrame({"a": [1, 2]})
    plugin = AddOne(df=df)
    window = Window()
    plugin.render_in(window)
    assert "<h4>Add one</h4>" in texts(window)
    # the content: nothing but the spacer and the Execute button
    buttons = [w for w in walk(window) if isinstance(w, tw.Button)]
    assert [b.description for b in buttons] == ["Execute"]
    assert plugin.get_description() == "<b>Add one</b>"
    assert plugin.get_description(1, x=2) == "<b>Add one</b>"
    plugin.execute()
    pd.testing.assert_frame_equal(plugin.result["result_df"], pd.DataFrame({"a": [2, 3]}))
    pd.testing.assert_frame_equal(df, pd.DataFrame({"a": [1, 2]}))


def test_base_defaults_and_errors():
    assert Unnamed(df=pd.DataFrame()).get_description() == "<b>None</b>"
    with pytest.raises(NotImplementedError) as info:
        TransformationPlugin(df=pd.DataFrame()).get_code()
    assert str(info.value) == ""
    with pytest.raises(ValueError, match=r"AddOne only accepts keyword arguments, e.g. AddOne\(df=df\)"):
        AddOne(pd.DataFrame())
    for base in (TransformationPlugin, LoaderPlugin, ViewPlugin):
        assert base.name is None and base.description == ""


def test_loader_plugin_renders_its_name_input_and_loads():
    symbols = {}
    loader = Constant(symbols=symbols, parent_outlet=ipywidgets.VBox())
    window = Window()
    loader.render_in(window)
    assert "<h4>Constant</h4>" in texts(window)
    assert loader.new_df_name_input.value == "df"
    loader.new_df_name_input.value = "  loaded "
    loader.execute()
    pd.testing.assert_frame_equal(symbols["loaded"], pd.DataFrame({"x": [1, 2]}))
    with pytest.raises(NotImplementedError):
        LoaderPlugin().get_code()


def test_plugins_whose_get_code_returns_no_text_are_refused_by_name():
    from tabulon.df_manager import DfManager
    from tabulon.helper import TabulonError

    class Forgetful(TransformationPlugin):
        name = "Forgetful <step>"

        def get_code(self):
            f"{DF_NEW} = {DF_OLD}"  # no return

    class ForgetfulLoader(Constant):
        name = "Forgetful loader"

        def get_code(self):
            return None

    manager = DfManager(pd.DataFrame({"a": [1]}), {}, df_name="df")
    plugin = Forgetful(df_manager=manager)
    with pytest.raises(TabulonError) as info:
        plugin.execute()
    assert "Forgetful &lt;step&gt;" in str(info.value) and "returned None" in str(info.value)
    assert plugin.result is None and manager.get_transformations_code() == ""

    symbols = {}
    loader = ForgetfulLoader(symbols=symbols, parent_outlet=ipywidgets.VBox())
    with pytest.raises(TabulonError, match="Forgetful loader"):
        loader.execute()
    assert symbols == {}


def test_view_plugin_shows_its_name_and_an_empty_body():
    view = Shows(df=pd.DataFrame({"a": [1]}))
    window = Window()
    view.render_in(window)
    assert "<h4>Shows</h4>" in texts(window)


# ---------------------------------------------------------------- adapters


def test_adapters_pass_their_defaults_on():
    single, multi = Singleselect(), Multiselect()
    for select in (single, multi):
        assert select.options == [] and select.placeholder == ""
        assert not any(c.startswith("tabulon-width-") for c in select._dom_classes)
    assert single.value is None and multi.value == []
    text = Text()
    assert text.value == "" and text.children[0].value == ""  # an empty label is still shown
    assert Text("Name")._input.placeholder == "Name"  # the description by position, also the placeholder
    assert Multiselect(max_items=1).max_items == 1
    assert isinstance(Singleselect(), tw.Singleselect) and isinstance(CloseButton(), tw.CloseButton)


def test_shared_default_lists_are_one_object_per_default():
    params = {cls: inspect.signature(cls).parameters for cls in (Singleselect, Multiselect, Text, Button)}
    assert list(params[Multiselect]) == ["options", "value", "placeholder", "max_items", "width", "kwargs"]
    assert list(params[Text]) == ["description", "value", "placeholder", "width", "kwargs"]
    assert params[Button]["style"].default == "secondary"
    m_options, m_value = params[Multiselect]["options"].default, params[Multiselect]["value"].default
    assert m_options == [] and m_value == [] and m_options is not m_value
    assert params[Singleselect]["options"].default is not m_options
    assert Multiselect().options is m_options and Multiselect().options is m_options
    assert Singleselect().options is params[Singleselect]["options"].default

    class Mine(Text):
        def __init__(self, label, **kwargs):
            super().__init__(label, **kwargs)

    assert list(inspect.signature(Mine).parameters) == ["label", "kwargs"]


@pytest.mark.parametrize(
    "args,kwargs,message",
    [
        ((), {"style": 1}, "'style' must be of type str or None, not int"),
        (("primary", "x"), {}, "takes from 1 to 2 positional arguments but 3 were given"),
        (("primary",), {"style": "secondary"}, "multiple values for argument 'style'"),
    ],
)
def test_button_refuses_bad_arguments_before_the_base_is_called(args, kwargs, message, monkeypatch):
    called = []
    monkeypatch.setattr(tw.Button, "__init__", lambda self, **kw: called.append(kw) or ipywidgets.DOMWidget.__init__(self))
    with pytest.raises(TypeError, match=message):
        Button(*args, **kwargs)
    assert called == []


def test_button_styles_reach_the_base():
    assert Button().style == "secondary"
    assert Button("primary", description="Go").style == "primary"
    assert Button(style=None).style is None
    clicks = []
    button = Button(description="Go", on_click=clicks.append)
    button._handle_message_from_js(button, {"type": "on_click"})
    assert clicks == [button]
    with pytest.raises(ValueError):
        Button(style="loud")
    with pytest.raises(TypeError, match="takes from 1 to 6 positional arguments but 7 were given"):
        Multiselect([], [], "", None, None, "extra")
