"""The plot builder's framework: code record, families, configuration base, option
bases, sampling, selector, hints, outdated note and the figure renderer."""
import json
import time

import pandas as pd
import pytest

import tabulon.views.plot_builder_options as pbo
from tabulon import _environment as env

from .conftest import FakeFigureType, FakeHost, YMultiple, YSingle, choose, click, content_of, enter, row_of

# ---------------------------------------------------------------- code record


class StrList(list):
    pass


@pytest.mark.parametrize(
    "given, stored, message",
    [
        ("x=1", ["x=1"], None),
        ("", [""], None),
        (["a", "b"], ["a", "b"], None),
        (StrList(["a"]), ["a"], None),
        (("a",), None, "Did expect a str or a list but got <class 'tuple'> instead."),
        (3, None, "Did expect a str or a list but got <class 'int'> instead."),
        (["a", 1], None, "All items have to be str but got <class 'int'> instead"),
    ],
)
def test_code_record_fields(given, stored, message):
    for field in ("kwargs", "df_adjustments", "figure_adjustments", "imports"):
        if message:
            with pytest.raises(ValueError) as err:
                pbo.Code(**{field: given})
            assert str(err.value) == message
        else:
            record = pbo.Code(**{field: given})
            assert getattr(record, field) == stored
            if isinstance(given, list):
                assert getattr(record, field) is given  # by reference, not copied


def test_code_record_converts_all_fields_before_validating_and_gets_fresh_lists():
    with pytest.raises(ValueError, match="Did expect a str or a list but got <class 'int'>"):
        pbo.Code(kwargs=["a", 1], imports=3)
    first, second = pbo.Code(), pbo.Code()
    assert first == second == pbo.Code(kwargs=[], df_adjustments=[], figure_adjustments=[], imports=[])
    first.kwargs.append("x=1")
    assert second.kwargs == [] and first != second
    with pytest.raises(TypeError):
        pbo.Code(["x=1"])
    assert pbo.Code is pbo.PlotlyFigureCode


# ---------------------------------------------------------------- families


class DeclaredFamily(pbo.BooleanKwarg):
    config_family = "trend"


class DerivedFromDeclared(DeclaredFamily):
    pass


class EmptyId(pbo.BooleanKwarg):
    config_family = ""


class IdWithoutOperation:
    config_family = "x"


class MyFamily(pbo.ConfigFamily):
    pass


class MyMember(MyFamily):
    pass


@pytest.mark.parametrize(
    "cls, belongs",
    [
        (pbo.BooleanKwarg, False),  # apply_family_state, but no id
        (IdWithoutOperation, False),
        (DeclaredFamily, True),
        (EmptyId, True),
        (pbo.ConfigFamily, False),
        (pbo.ConfigFamilyInterface, False),
        (pbo.YAxisConfigFamily, True),
        (YSingle, True),
    ],
)
def test_family_membership(cls, belongs):
    assert pbo.config_class_belongs_to_any_family(cls) is belongs
    assert pbo.config_classes_belong_to_same_family(cls, cls) is belongs


def test_family_ids_and_same_family():
    assert pbo.YAxisConfigFamily.config_family == "tabulon.views.plot_builder_options.YAxisConfigFamily"
    assert YSingle.config_family == YMultiple.config_family == pbo.YAxisConfigFamily.config_family
    assert MyFamily.config_family == f"{MyFamily.__module__}.MyFamily" == MyMember.config_family
    same = pbo.config_classes_belong_to_same_family
    assert same(YSingle, YMultiple) and same(YSingle, pbo.YAxisConfigFamily)
    assert same(DeclaredFamily, DerivedFromDeclared)
    assert not same(pbo.TextfieldKwarg, pbo.TextfieldKwarg)
    assert not same(YSingle, DeclaredFamily) and not same(pbo.BooleanKwarg, YSingle)
    with pytest.raises(NotImplementedError) as err:
        pbo.ConfigFamilyInterface().apply_family_state(None)
    assert str(err.value) == ""


# ---------------------------------------------------------------- configuration base


class Plain(pbo.Configuration):
    def render(self):
        self.set_content()


class Named(Plain):
    name = "Named"
    description = "described"


class FromNamed(Named):
    pass


class FromPlain(Plain):
    pass


class ColumnOption(pbo.SingleDataframeColumnKwarg):
    name = "Color"
    kwarg = "color"


def test_names_descriptions_and_tags(host):
    assert (Plain.name, Plain.description) == ("Plain", "")
    assert (FromPlain.name, FromNamed.name, FromNamed.description) == ("Plain", "Named", "described")
    assert pbo.Configuration.name is None and pbo.PlotCreatorBlock.name == "TO BE OVERRIDEN"
    config = FromPlain(plot_creator=host)
    assert config.tags == ["FromPlain", "Configuration"]
    assert "tabulon-overflow-visible" in config._dom_classes
    assert config.name_label.value == "Plain" and config.name_label.layout.width == "180px"
    for abstract in (config.get_code, config.is_valid):
        with pytest.raises(NotImplementedError):
            abstract()


def test_class_definition_hooks_run_cooperatively():
    class Counting(pbo.Configuration):
        def __init_subclass__(cls, **kwargs):
            super().__init_subclass__(**kwargs)
            cls.seen = True

    class Both(pbo.ConfigFamily, Counting):
        name = None  # the configuration hook must still run to name it

    assert (Both.name, Both.description, Both.seen) == ("Both", "", True)
    assert Both.config_family == f"{Both.__module__}.Both"


def test_init_configuration_runs_once_after_the_block_is_set_up(host):
    seen = []

    class Hooked(Plain):
        def init_configuration(self):
            seen.append((self.plot_creator, self.tags[:]))

    Hooked(plot_creator=host)
    assert seen == [(host, ["Hooked", "Configuration"])]


@pytest.mark.parametrize(
    "supported, required, flags, shown",
    [
        (None, (), {}, ["name", "content", "delete"]),
        ((), (Plain,), {}, ["name", "content", "not supported by Scatter"]),
        (None, (Plain,), {"show_delete_button": True, "show_name_label": False}, ["content", "delete"]),
    ],
)
def test_set_content_decorations(supported, required, flags, shown):
    host = FakeHost(figure_type=FakeFigureType(supported=(Plain,) if supported is None else supported,
                                               required=required))
    config = Plain(plot_creator=host)
    config.set_content(**flags)
    names = []
    for widget in row_of(config):
        if widget is config.name_label:
            names.append("name")
        elif widget is config.delete_button:
            names.append("delete")
        elif hasattr(widget, "children"):
            names.append("content")
        else:
            names.append(widget.value)
    assert names == shown


def test_block_set_content_order_width_and_unknown_keywords(host):
    config = Plain(plot_creator=host)
    config.show_needs_to_be_refreshed_label = True
    config.set_content(show_name_label=True, show_delete_button=True, show_not_supported_label=True,
                       width="100%")
    row = row_of(config)
    assert row[0] is config.name_label and row[2] is config.delete_button
    assert row[1].layout.width == "100%" and row[1].children == ()
    assert row[3] is config.needs_to_be_refreshed_label and row[4].value == "not supported by Scatter"
    with pytest.raises(TypeError):
        config.set_content(colour="red")
    click(config.delete_button)
    assert host.calls == [("remove_config", config)]


def test_a_block_drawn_again_keeps_its_boxes_and_the_views_in_them(host, synced):
    """Drawn again, a block sends nothing the page would redraw: new boxes would draw
    its select anew under the user's pointer."""
    config = ColumnOption(plot_creator=host)
    config.render()
    (row,) = config.children
    column = next(w for w in row_of(config) if w is not config.name_label and hasattr(w, "children"))
    select = content_of(config)[0]
    synced.clear()
    config.render()
    config.figure_type_did_change()
    assert config.children == (row,) and column in row_of(config) and content_of(config)[0] is select
    assert [s for w, s in synced if "children" in s] == []
    # What does change reaches the page in the same boxes.
    config.df_did_change()
    assert config.children == (row,) and row_of(config)[-1] is config.needs_to_be_refreshed_label
    assert [w for w, s in synced if "children" in s] == [row]
    config.set_content(width="50%")
    assert config.children == (row,) and column.children == () and column.layout.width == "50%"
    config.set_content()
    assert column.layout.width is None


def test_figure_type_change_exchanges_only_unsupported_family_members():
    figure_type = FakeFigureType(supported=(YMultiple,), family_class=YMultiple)
    host = FakeHost(figure_type=figure_type)
    single = YSingle(plot_creator=host)
    single.singleselect.value = "b"
    host.calls.clear()
    single.figure_type_did_change()
    (call,) = [c for c in host.calls if c[0] != "request_figure_update"]
    assert call[:2] == ("replace_config", single)
    replacement = call[2]
    assert type(replacement) is YMultiple and replacement.columns.value == ["b"] and replacement.children
    # supported: redrawn, not exchanged, though the figure type names a class
    host.calls.clear()
    replacement.figure_type_did_change()
    assert [c for c in host.calls if c[0] != "request_figure_update"] == []
    assert figure_type.family_questions == 2
    # outside any family: redrawn with the not-supported label
    plain = Plain(plot_creator=host)
    plain.figure_type_did_change()
    assert [c for c in host.calls if c[0] != "request_figure_update"] == [] and row_of(plain)[-1].value == "not supported by Scatter"


def test_an_empty_single_column_swapped_into_several_columns_stays_invalid():
    host = FakeHost(figure_type=FakeFigureType(supported=(YMultiple,), family_class=YMultiple))
    single = YSingle(plot_creator=host)
    assert single.get_columns() == [None]
    single.figure_type_did_change()
    replacement = host.calls[0][2]
    assert replacement.columns.value == [] and not replacement.is_valid()


def test_dataframe_change_marks_then_adjusts_only_dataframe_options(host):
    column, plain = ColumnOption(plot_creator=host), Plain(plot_creator=host)
    column.singleselect.value = "a"
    for config in (column, plain):
        config.render()
        config.df_did_change()
    assert column.show_needs_to_be_refreshed_label is True
    assert column.needs_to_be_refreshed_label in row_of(column)
    assert plain.show_needs_to_be_refreshed_label is False
    new = pd.DataFrame({"z": [1], "a": [2]})
    host.df_manager._initial_df = new
    assert column.singleselect.options == ["a", "b"]  # old options until the refresh
    column.adjust_to_new_df()
    plain.adjust_to_new_df()
    assert column.singleselect.options == ["z", "a"] and column.singleselect.value == "a"
    assert column.show_needs_to_be_refreshed_label is False
    assert column.needs_to_be_refreshed_label not in row_of(column)


def test_is_similar_to(host):
    assert ColumnOption.is_similar_to(ColumnOption) and ColumnOption.is_similar_to(ColumnOption(plot_creator=host))

    class Derived(ColumnOption):
        pass

    assert not ColumnOption.is_similar_to(Derived)
    assert YSingle.is_similar_to(YMultiple) and YSingle.is_similar_to(YMultiple(plot_creator=host))


# ---------------------------------------------------------------- option bases


def declare(base, **attributes):
    attributes.setdefault("name", "Option")
    attributes.setdefault("kwarg", "k")
    return type("Declared" + base.__name__, (base,), attributes)


def select_options(*options):
    return lambda self: list(options)


@pytest.mark.parametrize(
    "base, attributes, typed, code, valid",
    [
        (pbo.TextfieldKwarg, {}, "", "k=", False),
        (pbo.TextfieldKwarg, {"value": "12"}, None, "k=12", True),
        (pbo.TextfieldKwarg, {}, "  ", "k=  ", True),
        (pbo.StringTextfieldKwarg, {}, "it's", "k=\"it's\"", True),
        (pbo.PositiveIntegerKwarg, {}, " +5 ", "k= +5 ", True),
        (pbo.PositiveIntegerKwarg, {}, "1_000", "k=1_000", True),
        (pbo.PositiveIntegerKwarg, {}, "0", "k=0", False),
        (pbo.PositiveIntegerKwarg, {}, "-3", "k=-3", False),
        (pbo.PositiveIntegerKwarg, {}, "2.5", "k=2.5", False),
        (pbo.PositiveIntegerKwarg, {}, "007", "k=007", False),  # int() reads it, Python code cannot
        (pbo.PositiveIntegerKwarg, {}, "\u0663", "k=\u0663", False),  # an Arabic-Indic 3
        (pbo.PositiveIntegerKwarg, {}, "1 # c", "k=1 # c", False),  # the comment would end the line
        (pbo.FloatBetween0And1Kwarg, {}, "0", "k=0", True),
        (pbo.FloatBetween0And1Kwarg, {}, "1", "k=1", True),
        (pbo.FloatBetween0And1Kwarg, {}, "5e-1", "k=5e-1", True),
        (pbo.FloatBetween0And1Kwarg, {}, "1.01", "k=1.01", False),
        (pbo.FloatBetween0And1Kwarg, {}, "-0.1", "k=-0.1", False),
        (pbo.FloatBetween0And1Kwarg, {}, "nan", "k=nan", False),
        (pbo.FloatBetween0And1Kwarg, {}, "abc", "k=abc", False),
        (pbo.BooleanKwarg, {"default_value": True}, None, "k=True", True),
        (pbo.BooleanKwarg, {}, None, "k=None", False),
        (pbo.SingleselectKwarg, {"get_options": select_options("'ols'", "'lowess'")}, "'ols'", "k='ols'", True),
        (pbo.SingleselectKwarg, {"get_options": select_options(("none", None), ("x", 1))}, None, "k=None", False),
        (pbo.SingleselectStringKwarg, {"get_options": select_options("a'b")}, "a'b", "k=\"a'b\"", True),
        (pbo.SingleDataframeColumnKwarg, {}, "b", "k='b'", True),
        (pbo.SingleDataframeColumnKwarg, {"default_value": "a"}, None, "k='a'", True),
        (pbo.MultipleDataframeColumnsKwarg, {}, ["b", "a"], "k=['b', 'a']", True),
        (pbo.MultipleDataframeColumnsKwarg, {}, None, "k=[]", False),
        (pbo.MultipleDataframeColumnsKwarg, {"default_value": ["a"]}, None, "k=['a']", True),
        (pbo.AnyDimensionMinMaxRangeKwarg, {}, ("0", "5.5"), "k=(0, 5.5)", True),
        (pbo.AnyDimensionMinMaxRangeKwarg, {}, ("10", " 1 "), "k=(10,  1 )", True),
        (pbo.AnyDimensionMinMaxRangeKwarg, {}, ("1e3", "1_000"), "k=(1e3, 1_000)", True),
        (pbo.AnyDimensionMinMaxRangeKwarg, {}, ("", "5"), "k=(, 5)", False),
        (pbo.AnyDimensionMinMaxRangeKwarg, {}, ("inf", "5"), "k=(inf, 5)", False),  # a name in code
        (pbo.AnyDimensionMinMaxRangeKwarg, {}, ("1,5", "5"), "k=(1,5, 5)", False),
        (pbo.AnyDimensionMinMaxRangeKwarg, {}, ("0x10", "5"), "k=(0x10, 5)", False),
        (pbo.AnyDimensionMinMaxRangeKwarg, {}, ("1 # c", "5"), "k=(1 # c, 5)", False),
    ],
)
def test_option_bases(host, base, attributes, typed, code, valid):
    option = declare(base, **attributes)(plot_creator=host)
    if typed is not None:
        if hasattr(option, "textfield"):
            option.textfield.value = typed
        elif hasattr(option, "singleselect"):
            option.singleselect.value = typed
        elif hasattr(option, "columns"):
            option.columns.value = typed
        else:
            option.min_number.value, option.max_number.value = typed
    assert option.is_valid() is valid
    record = option.get_code()
    assert (record.kwargs, record.df_adjustments, record.figure_adjustments) == ([code], [], [])
    option.render()
    assert content_of(option)  # drawn through the configuration base


# Every typed number of the plot builder: where it is typed, and the code it ends in.
NUMBER_INPUTS = [
    (pbo.FigureNumberOfBins, "textfield", "5"),
    (pbo.ColorOpacity, "textfield", "0.5"),
    (pbo.ColorContinuousThemeMidpoint, "textfield", "3.5"),
    (pbo.XAxisMinMaxRange, "min_number", "1"),
    (pbo.XAxisMinMaxRange, "max_number", "1"),
    (pbo.XAxisDistanceBetweenTicks, "input", "0.1"),
    (pbo.YAxisRotateAxisLabels, "input", "-45"),
]


@pytest.mark.parametrize("cls, field, number", NUMBER_INPUTS)
def test_typed_numbers_with_blanks_that_code_does_not_take_are_invalid(host, cls, field, number):
    option = cls(plot_creator=host)
    for other in ("min_number", "max_number"):
        if hasattr(option, other):
            getattr(option, other).value = "0"
    for blank in (" ", "\t"):  # blanks that code takes stay valid, and the code compiles
        getattr(option, field).value = blank + number + blank
        assert option.is_valid()
        record = option.get_code()
        code = "f(" + ", ".join(record.kwargs) + ")\n" + "\n".join(record.figure_adjustments)
        compile(code.replace(pbo.FIGURE, "fig"), "<figure>", "exec")
    for blank in ("\xa0", "\u2003", "\u3000", "\u2028", "\x1c"):
        for typed in (number + blank, blank + number):
            getattr(option, field).value = typed
            assert not option.is_valid(), repr(typed)


@pytest.mark.parametrize(
    "label, imports",
    [("pd.x", []), ("a 'pd.' b", []), (pd.Timestamp("2024-01-02"), ["import pandas as pd"]),
     (pd.Timedelta("1D"), ["import pandas as pd"])],
)
def test_pandas_is_imported_only_when_the_code_names_it(label, imports):
    host = FakeHost(pd.DataFrame({label: [1], "b": [2]}))
    column = declare(pbo.MultipleDataframeColumnsKwarg)(plot_creator=host)
    column.columns.value = [label]
    assert column.get_code().imports == imports
    candle = pbo.CandlestickProperties(plot_creator=host)
    for price in ("date", "open", "high", "low", "close"):
        getattr(candle, price + "_column").value = label
    assert candle.get_code().imports == imports


def test_text_and_range_inputs_ask_for_a_figure_on_enter_only(host):
    text = declare(pbo.TextfieldKwarg, placeholder="e.g. 3")(plot_creator=host, focus_after_init=False)
    assert text.textfield._input.focus_after_init is True
    assert text.textfield._input.placeholder == "e.g. 3" and "tabulon-width-xl" in text.textfield._input._dom_classes
    text.textfield.value = "3"
    assert host.calls == []
    enter(text.textfield)
    enter(text.textfield)
    span = declare(pbo.AnyDimensionMinMaxRangeKwarg)(plot_creator=host)
    enter(span.max_number)
    assert host.calls == [("request_figure_update",)] * 3
    assert span.min_number._input.focus_after_init and not span.max_number._input.focus_after_init


def test_select_options_read_once_and_change_requests_a_figure(host):
    asked = []

    class Trendline(pbo.SingleselectKwarg):
        kwarg = "trendline"

        def get_options(self):
            asked.append(1)
            return ["'ols'", "'lowess'"]

    option = Trendline(plot_creator=host, focus_after_init=True)
    select = option.singleselect
    assert (select.placeholder, select.set_soft_value, select.focus_after_init) == ("Choose option", False, True)
    option.render()
    first = content_of(option)[0]
    option.render()
    option.get_code()
    assert asked == [1] and content_of(option)[0] is first is select
    choose(select, 1)
    assert host.calls == [("request_figure_update",)] and option.get_code().kwargs == ["trendline='lowess'"]
    assert declare(pbo.BooleanKwarg)(plot_creator=host).singleselect.placeholder == "Choose state"


def test_select_family_state_wins_over_the_default(host):
    source = declare(pbo.BooleanKwarg)(plot_creator=host)
    target = declare(pbo.BooleanKwarg, default_value=True)(plot_creator=host)
    target.apply_family_state(source)
    assert target.singleselect.value is None


def test_column_labels_are_written_as_literals_that_run():
    stamp = pd.Timestamp("2024-01-02")
    df = pd.DataFrame([[1, 2, 3, 4]], columns=pd.Index([7, "it's", 'say "hi"', stamp], dtype=object))
    host = FakeHost(df=df)
    several = declare(pbo.MultipleDataframeColumnsKwarg, kwarg="dimensions")(plot_creator=host)
    several.columns.value = [7, "it's", 'say "hi"', stamp]
    record = several.get_code()
    assert record.imports == ["import pandas as pd"]
    namespace = {}
    exec("import pandas as pd\nvalue = " + record.kwargs[0].split("=", 1)[1], namespace)
    assert namespace["value"] == [7, "it's", 'say "hi"', stamp]
    single = declare(pbo.SingleDataframeColumnKwarg)(plot_creator=FakeHost(df=pd.DataFrame({1: [1]})))
    single.singleselect.value = 1
    assert single.get_code().kwargs == ["k=1"] and type(single.singleselect.options[0]) is int


# ---------------------------------------------------------------- sampling


@pytest.fixture
def limit(monkeypatch):
    import tabulon.config as config

    monkeypatch.setitem(config.OPTIONS, "plotly.row_limit", 3)
    monkeypatch.setitem(config.OPTIONS, "global.random_seed", 7)
    return 3


def frame(rows):
    return pd.DataFrame({"a": range(rows)})


def test_sampling_follows_the_row_limit(limit):
    at_limit = pbo.Sampling(plot_creator=FakeHost(df=frame(3)))
    at_limit.render()
    assert content_of(at_limit)[0].children == () and at_limit.get_code() == pbo.Code()
    host = FakeHost(df=frame(4))
    sampling = pbo.Sampling(plot_creator=host)
    sampling.render()
    warning, button, spacer = content_of(sampling)[0].children
    assert "more than 3 rows" in warning.value and "we randomly sampled 3 rows" in warning.value
    assert row_of(sampling)[0] is not sampling.name_label and len(row_of(sampling)) == 1
    code = sampling.get_code()
    assert code.df_adjustments == [".sample(n=3, replace=False, random_state=7).sort_index()"]
    assert code.kwargs == code.figure_adjustments == code.imports == []
    assert sampling.is_valid() and pbo.Sampling.show_in_config_selector is False
    result = eval("df" + code.df_adjustments[0], {"df": frame(4)})
    pd.testing.assert_frame_equal(result, frame(4).sample(n=3, random_state=7).sort_index())
    click(button)
    assert host.calls == [("force_figure_update",)]
    assert content_of(sampling)[0].children == () and sampling.get_code().df_adjustments == []
    sampling.render()
    assert content_of(sampling)[0].children == ()


def test_sampling_never_asks_for_more_rows_than_the_dataframe_has(limit):
    host = FakeHost(df=frame(10))
    sampling = pbo.Sampling(plot_creator=host)
    sampling.render()
    host.df_manager._initial_df = frame(2)  # shrank since the last render
    assert sampling.get_code().df_adjustments == []
    host.df_manager._initial_df = frame(10)
    assert sampling.get_code().df_adjustments  # the last render still decides


# ---------------------------------------------------------------- selector, hints, note


def test_selector_offers_what_the_host_allows_and_hands_over_one_class():
    first, second, refused = declare(pbo.HTMLHint, name="Same"), declare(pbo.HTMLHint, name="Same"), Plain
    host = FakeHost(figure_type=FakeFigureType(supported=(second, refused, first)), refused=[refused])
    selector = pbo.ConfigurationSelector(plot_creator=host)
    selector.render()
    assert [o["value"] for o in selector.config_type.options] == [second, first]
    assert [o["label"] for o in selector.config_type.options] == ["Same", "Same"]
    assert row_of(selector)[0] is selector.name_label and selector.name_label.value == "Add property"
    selector.config_type.value = [first, second]
    assert host.calls == [("config_got_selected", first)] and selector.config_type.value == []
    host.refused.add(first)
    selector.render()
    assert [o["value"] for o in selector.config_type.options] == [second]


def test_hints(host, monkeypatch):
    hint = declare(pbo.HTMLHint, html="<i>slow</i>")(plot_creator=host)
    hint.render()
    shown = content_of(hint)[0]
    hint.render()
    assert content_of(hint)[0] is not shown and content_of(hint)[0].value == "<i>slow</i>"
    assert hint.is_valid() and hint.get_code() == pbo.Code() and declare(pbo.HTMLHint).html == "TO BE OVERRIDEN"

    monkeypatch.delenv("TABULON_CONTACT_ADDRESS", raising=False)
    door = declare(pbo.FakeDoorDemandTest, name="Figure: add <animation> & more")(plot_creator=host)
    assert door.html == "Currently, '<b>Figure: add &lt;animation&gt; &amp; more</b>' is not yet supported.<br>"
    monkeypatch.setenv("TABULON_CONTACT_ADDRESS", "plots@example.org")
    door = declare(pbo.FakeDoorDemandTest, name="Figure: add animation")(plot_creator=host)
    assert door.html.startswith("Currently, '<b>Figure: add animation</b>' is not yet supported.<br>\n"
                                "        If you need this feature, please contact us via<br>\n        <a href=")
    assert ("mailto:plots@example.org?subject=Feature%20request%20%27Figure%3A%20add%20animation%27&amp;body=Hi"
            in door.html)
    assert door.html.endswith('target="_blank">plots@example.org</a>')


def test_outdated_note(host):
    note = pbo.DfOutdatedNote(plot_creator=host)
    note.render()
    assert content_of(note) == []
    host.df_is_outdated = True
    note.render()
    warning, button = content_of(note)
    assert "The DataFrame did change" in warning.value and button.description == "Refresh UI"
    click(button)
    click(button)
    assert host.calls == [("refresh_ui",), ("refresh_ui",)]


# ---------------------------------------------------------------- renderer


@pytest.fixture
def queued(monkeypatch):
    """Background work queued instead of run, to be run in any order."""
    work = []
    monkeypatch.setattr(pbo, "execute_asynchronously", lambda fn, *args: work.append((fn, args)))
    return work


def run(work):
    fn, args = work
    fn(*args)


FIGURE = "import plotly.express as px\nfig = px.scatter(df, x='a', y='b')"
OTHER_FIGURE = "import plotly.express as px\nfig = px.scatter(df, x='b', y='a')"


def figure_data(widget):
    return list(widget.data[0].x)


def test_only_the_newest_request_is_shown(host, queued):
    renderer = pbo.ResultRenderer(plot_creator=host)
    renderer.render()
    renderer.show_code_result(FIGURE, "fig")
    loading = renderer.result_outlet.children
    assert loading[0].value == "Loading ..." and len(loading[1].children) == 20
    renderer.show_code_result(OTHER_FIGURE, "fig")
    run(queued[1])
    run(queued[0])  # the first request ends last: dropped
    (figure,) = renderer.result_outlet.children
    assert figure_data(figure) == [4.0, 5.0, 6.0]


def test_a_result_computed_for_an_older_request_never_lands_last(host, monkeypatch, queued):
    renderer = pbo.ResultRenderer(plot_creator=host)
    real_exec = pbo.exec_code

    def exec_then_new_request(**kwargs):
        figure = real_exec(**kwargs)
        if len(queued) == 1:  # a newer request arrives while the first one computes
            renderer.show_code_result(OTHER_FIGURE, "fig")
            run(queued[1])
        return figure

    monkeypatch.setattr(pbo, "exec_code", exec_then_new_request)
    renderer.show_code_result(FIGURE, "fig")
    run(queued[0])
    assert figure_data(renderer.result_outlet.children[0]) == [4.0, 5.0, 6.0]


def page_state(widget):
    """What the page draws a figure widget from, trace uids aside."""
    from plotly.io.json import to_json_plotly

    data = [{k: v for k, v in trace.items() if k != "uid"} for trace in widget._widget_data]
    return json.loads(to_json_plotly([data, widget._widget_layout]))


def test_later_figures_reuse_the_widget_and_send_it_the_figure_whole(host, queued, synced):
    renderer = pbo.ResultRenderer(plot_creator=host)
    renderer.show_code_result("import plotly.express as px\nfig = px.bar(df, x='a', y='b', color='b', title='t')", "fig")
    run(queued[0])
    (first,) = renderer.result_outlet.children
    assert type(first).__name__ == "FigureWidget"
    synced.clear()
    renderer.show_code_result(OTHER_FIGURE, "fig")
    run(queued[1])
    (second,) = renderer.result_outlet.children
    assert second is first and figure_data(second) == [4.0, 5.0, 6.0]
    # the same figure a new widget would be, in the kernel and in the page: nothing of
    # the bar chart is left (its colour axis, its title)
    other = pbo.ResultRenderer(plot_creator=host)
    other.show_code_result(OTHER_FIGURE, "fig")
    run(queued[2])
    (fresh,) = other.result_outlet.children
    del queued[2]
    assert page_state(second) == page_state(fresh)
    assert second.to_dict()["layout"] == fresh.to_dict()["layout"] and "coloraxis" not in second._widget_layout
    assert [{k: v for k, v in t.items() if k != "uid"} for t in second.to_dict()["data"]] == [
        {k: v for k, v in t.items() if k != "uid"} for t in fresh.to_dict()["data"]]
    # one update of the kept widget, without plotly's script or piecewise trace messages
    mine = [state for widget, state in synced if widget is second]
    assert [sorted(state) for state in mine] == [["_widget_data", "_widget_layout"]]
    # a failing figure leaves the widget for the next one
    renderer.show_code_result("import plotly.express as px\nfig = px.scatter(df, x='missing')", "fig")
    run(queued[2])
    assert type(renderer.result_outlet.children[0]).__name__ == "Output"
    renderer.show_code_result(FIGURE, "fig")
    run(queued[3])
    assert renderer.result_outlet.children[0] is first and figure_data(first) == [1, 2, 3]


def test_a_stale_request_leaves_the_kept_widget_alone(host, monkeypatch, queued):
    renderer = pbo.ResultRenderer(plot_creator=host)
    renderer.show_code_result(FIGURE, "fig")
    run(queued[0])
    (widget,) = renderer.result_outlet.children
    real_exec = pbo.exec_code

    def exec_then_new_request(**kwargs):
        figure = real_exec(**kwargs)
        if len(queued) == 2:  # a newer request arrives and ends while this one computes
            renderer.show_code_result("import plotly.express as px\nfig = px.scatter(df, x='a', y='a')", "fig")
            run(queued[2])
        return figure

    monkeypatch.setattr(pbo, "exec_code", exec_then_new_request)
    renderer.show_code_result(OTHER_FIGURE, "fig")
    run(queued[1])
    assert renderer.result_outlet.children == (widget,)
    assert list(widget.data[0].x) == [1, 2, 3] and list(widget.data[0].y) == [1, 2, 3]


def error_text(output):
    return "".join(o["text"] for o in output.outputs)


@pytest.mark.parametrize("raw", [False, True])
def test_failing_code_shows_the_error_view_or_the_callbacks_widget(host, queued, monkeypatch, raw):
    monkeypatch.setattr(env, "SHOW_RAW_EXCEPTIONS", raw)
    renderer = pbo.ResultRenderer(plot_creator=host)
    code = "import plotly.express as px\nfig = px.scatter(df, x='missing')"
    renderer.show_code_result("\n    " + code.replace("\n", "\n    ") + "\n", "fig")
    run(queued[0])
    (view,) = renderer.result_outlet.children
    text = error_text(view)
    assert "tabulon-output-wrap-text" in view._dom_classes
    assert text.startswith("ValueError: ")
    assert ("\n\n\n\nCode that produced the error:\n-----------------------------\n" + code + "\n\n\n\n"
            "Full stack trace:\n-----------------------------\nTraceback") in text
    assert text.rstrip().splitlines()[-1].startswith("ValueError: ")

    mine = pbo.widgets.HTML("my view")
    renderer.show_code_result(code, "fig", on_exception=lambda exc: mine)
    run(queued[1])
    shown = renderer.result_outlet.children[0]
    assert (shown is mine) is (not raw)

    def broken_callback(exc):
        raise RuntimeError("callback broke")

    renderer.show_code_result(code, "fig", on_exception=broken_callback)
    run(queued[2])
    text = error_text(renderer.result_outlet.children[0])
    assert text.startswith("ValueError: ")
    if not raw:  # raw: the view is built again for the figure's error alone
        assert "During handling of the above exception, another exception occurred" in text
        assert text.rstrip().endswith("RuntimeError: callback broke")


def test_figure_code_runs_on_a_copy_of_the_users_namespace(host, queued):
    symbols = host.df_manager.symbols
    symbols["df"] = "not the frame"
    symbols["keep"] = 1
    renderer = pbo.ResultRenderer(plot_creator=host)
    renderer.show_code_result("keep = 2\nnew_name = 3\n" + FIGURE, "fig")
    run(queued[0])
    assert figure_data(renderer.result_outlet.children[0]) == [1, 2, 3]
    assert symbols == {"df": "not the frame", "keep": 1}


def test_code_outlet_buttons_and_the_shared_show_code_flag(host, queued, monkeypatch):
    monkeypatch.setattr(pbo, "SHOW_CODE", False)
    first, second = pbo.ResultRenderer(plot_creator=host), pbo.ResultRenderer(plot_creator=host)
    first.show_code_result("  " + FIGURE.replace("\n", "\n  ") + "\n", "fig")
    second.show_code_result(FIGURE, "fig")
    (buttons,) = first.code_outlet.children
    copy, toggle = buttons.children
    assert copy.copy_string == FIGURE == first.final_code and copy.description == "Copy code"
    assert toggle.description == "Show code"
    click(toggle)
    assert pbo.SHOW_CODE is True
    buttons, code_view = first.code_outlet.children
    assert buttons.children[1].description == "Hide code"
    assert code_view.outputs[0]["data"]["text/markdown"] == "```python\n" + FIGURE + "\n```"
    assert len(second.code_outlet.children) == 1  # until its next request
    second.show_code_result(FIGURE, "fig")
    assert len(second.code_outlet.children) == 2


def test_code_view_fence_is_longer_than_backquotes_in_the_code(host):
    renderer = pbo.ResultRenderer(plot_creator=host)
    view = renderer._get_code_widget("fig = px.bar(df, x='a```b')")
    assert view.outputs[0]["data"]["text/markdown"] == "````python\nfig = px.bar(df, x='a```b')\n````"


def test_show_embeddable_and_real_background_work(host):
    renderer = pbo.ResultRenderer(plot_creator=host)
    mine = pbo.widgets.HTML("x")
    renderer.show_embeddable(mine)
    assert renderer.result_outlet.children == (mine,) and renderer._current_render_id == 0
    renderer.show_code_result(FIGURE, "fig")
    deadline = time.monotonic() + 30
    while type(renderer.result_outlet.children[0]).__name__ != "FigureWidget" and time.monotonic() < deadline:
        time.sleep(0.02)
    assert type(renderer.result_outlet.children[0]).__name__ == "FigureWidget"
