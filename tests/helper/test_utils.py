import ast
import logging
import math
import threading

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tabulon._environment as env
import tabulon.helper as helper
import tabulon.helper.utils as utils
from tabulon.helper import (
    DF_NEW,
    DF_OLD,
    TabulonError,
    VSpace,
    collapsible_notification,
    exec_code,
    execute_asynchronously,
    list_to_string,
    log_action,
    log_error,
    log_jupyter_action,
    log_setup,
    log_view,
    notification,
    replace_code_placeholder,
    return_styled_df_as_widget,
    safe_cast,
    string_to_code,
)

# ------------------------------------------------------------------ string_to_code

INJECTIONS = [
    "a'); import os #",
    'a"); __import__("os").system("echo x") #',
    "'''",
    '"""',
    "\\",
    "\\'",
    "x\\",
    "line\nbreak\r\n",
    "\x00nul",
    "tab\there",
    "{DF_OLD}",
    "%s %d",
    "ünïcødé ✓ 😀",
    "\ud800",  # lone surrogate
    "f'{__import__(\"os\")}'",
    DF_OLD,
    "",
    " ",
]


def _ast_only_builds_values(code):
    """True when the expression consists of literals, containers, unary minus and
    float('nan') / float('inf'): nothing that can run anything else."""
    tree = ast.parse(code, mode="eval")
    for node in ast.walk(tree):
        if isinstance(node, ast.Call):
            if not (
                isinstance(node.func, ast.Name)
                and node.func.id == "float"
                and len(node.args) == 1
                and not node.keywords
                and isinstance(node.args[0], ast.Constant)
                and node.args[0].value in ("nan", "inf")
            ):
                return False
        elif isinstance(node, ast.Name):
            if node.id != "float":
                return False
        elif not isinstance(
            node,
            (ast.Expression, ast.Constant, ast.List, ast.Tuple, ast.Dict, ast.UnaryOp,
             ast.USub, ast.Load),
        ):
            return False
    return True


def _plain(value):
    """The Python value that string_to_code is expected to write for `value`."""
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, list):
        return [_plain(v) for v in value]
    return value


def _same(a, b):
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(_same(x, y) for x, y in zip(a, b))
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        if math.isnan(a):
            return math.isnan(b)
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    return a == b


def _eval(code):
    return eval(code, {"np": np, "pd": pd})


scalars = st.one_of(
    st.text(),
    st.sampled_from(INJECTIONS),
    st.integers(),
    st.floats(allow_nan=True, allow_infinity=True),
    st.booleans(),
    st.none(),
    st.integers(-(2**63), 2**63 - 1).map(np.int64),
    st.integers(0, 255).map(np.uint8),
    st.floats(allow_nan=True, allow_infinity=True).map(np.float64),
    st.floats(width=32, allow_nan=False).map(np.float32),
    st.booleans().map(np.bool_),
    st.text().map(np.str_),
)
values = st.recursive(scalars, lambda inner: st.lists(inner, max_size=5), max_leaves=20)


@settings(max_examples=400, deadline=None)
@given(values)
def test_string_to_code_reads_back_as_the_same_value_and_only_builds_it(value):
    code = string_to_code(value)
    assert isinstance(code, str)
    assert _ast_only_builds_values(code), code
    assert _same(_eval(code), _plain(value)), code
    # Nothing else needs to be bound: only the builtin float.
    assert _same(eval(code, {"__builtins__": {"float": float}}), _plain(value))


@pytest.mark.parametrize(
    "value, code",
    [
        ("age", "'age'"),
        ("it's", '"it\'s"'),
        (3, "3"),
        (-2.5, "-2.5"),
        (float("nan"), "float('nan')"),
        (float("inf"), "float('inf')"),
        (-float("inf"), "-float('inf')"),
        (np.nan, "float('nan')"),
        (np.int64(3), "3"),
        (np.float64(0.5), "0.5"),
        (np.bool_(True), "True"),
        (True, "True"),
        (None, "None"),
        (["a", 1, None], "['a', 1, None]"),
        ((1,), "(1,)"),
        ({"a": 1}, "{'a': 1}"),
    ],
)
def test_string_to_code_forms(value, code):
    assert string_to_code(value) == code


def test_string_to_code_ignores_a_subclass_repr():
    class Evil(str):
        def __repr__(self):
            return "__import__('os').system('echo pwned')"

    class EvilInt(int):
        def __repr__(self):
            return "__import__('os')"

    assert string_to_code(Evil("name")) == "'name'"
    assert string_to_code(EvilInt(7)) == "7"


def test_string_to_code_huge_integer_reads_back():
    value = 10**5000 + 7
    assert _eval(string_to_code(value)) == value


@pytest.mark.parametrize(
    "value",
    [
        pd.Timestamp("2020-01-02 03:04:05.000000006"),
        pd.Timestamp("2020-03-29 02:30", tz="UTC"),
        pd.Timestamp("2021-06-01 12:00", tz="Europe/Berlin"),
        pd.Timedelta("1 days 00:00:01.5"),
        np.datetime64("2020-01-01T10:00"),
    ],
)
def test_string_to_code_time_labels_read_back_with_pd_bound(value):
    back = _eval(string_to_code(value))
    assert back == value
    if isinstance(value, pd.Timestamp):
        assert str(back.tz) == str(value.tz)


@pytest.mark.parametrize("value, expected", [(pd.NaT, pd.NaT), (np.datetime64("NaT"), pd.NaT), (pd.NA, pd.NA)])
def test_string_to_code_missing_markers(value, expected):
    assert _eval(string_to_code(value)) is expected


@pytest.mark.parametrize("value", [object(), {1, 2}, lambda: 1])
def test_string_to_code_refuses_values_it_cannot_write(value):
    with pytest.raises(TypeError):
        string_to_code(value)


def test_string_to_code_refuses_a_list_that_contains_itself():
    value = [1]
    value.append(value)
    with pytest.raises(ValueError):
        string_to_code(value)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(name=st.one_of(st.text(min_size=1), st.sampled_from(INJECTIONS[:-1]), st.integers()))
def test_adversarial_column_names_in_a_template_run_on_pandas(name):
    # As the transformations use it: the column literal inside a template, the
    # placeholders replaced, the code run on a copy of the user's frame.
    # Labels of object dtype: a pyarrow-backed text index cannot hold a lone surrogate,
    # which object labels (as a CSV read with surrogateescape makes them) can.
    df = pd.DataFrame({0: [1, 2, 3], 1: [4, 5, 6]})
    df.columns = pd.Index([name, "other"], dtype=object)
    col = string_to_code(name)
    template = f"{DF_NEW} = {DF_OLD}.copy()\n{DF_NEW}[{col}] = {DF_OLD}[{col}] * 2"
    code = replace_code_placeholder(template, old_df_name="df", new_df_name="df2")
    symbols = {"df": df}
    result = exec_code(code, symbols=symbols, result_name="df2", manipulate_symbols=False)
    assert result[name].tolist() == [2, 4, 6]
    assert df[name].tolist() == [1, 2, 3]
    assert "df2" not in symbols


# ------------------------------------------------------------------ placeholders


def test_placeholders_are_identifiers_without_percent_signs():
    for placeholder in (DF_OLD, DF_NEW):
        assert placeholder.isidentifier()
        assert "%" not in placeholder
    assert DF_OLD != DF_NEW
    # Templates are also filled by %-substitution before the names go in.
    template = f"{DF_OLD}[%s] = %s" % ("'a'", "1")
    assert replace_code_placeholder(template, old_df_name="df") == "df['a'] = 1"


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({"old_df_name": "df", "new_df_name": "out"}, "out = df.dropna()"),
        ({"old_df_name": "df"}, f"{DF_NEW} = df.dropna()"),
        ({"new_df_name": "out"}, f"out = {DF_OLD}.dropna()"),
        ({}, f"{DF_NEW} = {DF_OLD}.dropna()"),
    ],
)
def test_replace_code_placeholder_replaces_only_the_names_given(kwargs, expected):
    assert replace_code_placeholder(f"{DF_NEW} = {DF_OLD}.dropna()", **kwargs) == expected


def test_replace_code_placeholder_keeps_layout_and_every_occurrence():
    template = f"\n  {DF_NEW} = {DF_OLD}.copy()\n{DF_NEW}['x'] = {DF_OLD}['a'] + {DF_OLD}['b']\n\n"
    assert replace_code_placeholder(template, old_df_name="df", new_df_name="r") == (
        "\n  r = df.copy()\nr['x'] = df['a'] + df['b']\n\n"
    )
    # Positional code and names that are not text are accepted as eval_code and loaders use them.
    assert replace_code_placeholder(f"{DF_OLD}", old_df_name="d") == "d"


@pytest.mark.parametrize(
    "literal",
    [
        f"'{DF_OLD}'",
        f'"{DF_OLD}"',
        f"'''a\n{DF_OLD}'''",
        f'"""{DF_NEW}"""',
        f"r'\\{DF_OLD}'",
        f"'it\\'s {DF_OLD}'",
        f"b'{DF_OLD}'",
    ],
)
def test_replace_code_placeholder_leaves_string_literals_alone(literal):
    # A column whose name holds the placeholder text keeps its name.
    code = f"{DF_NEW} = {DF_OLD}[{literal}]"
    assert replace_code_placeholder(code, old_df_name="df", new_df_name="out") == f"out = df[{literal}]"


def test_replace_code_placeholder_in_fstrings_and_after_comments():
    code = f"# don't forget\n{DF_NEW} = f'{{len({DF_OLD})}}'  # from {DF_OLD}"
    assert replace_code_placeholder(code, old_df_name="df", new_df_name="n") == (
        "# don't forget\nn = f'{len(df)}'  # from df"
    )


def test_replace_code_placeholder_matches_whole_identifiers_only():
    # A column named like the placeholder, summed: the keyword made from its name is
    # another identifier and keeps the name.
    template = (
        f"{DF_NEW} = {DF_OLD}.groupby('g').agg({DF_OLD}_sum=({string_to_code(DF_OLD)}, 'sum'), "
        f"x{DF_OLD}=('g', 'size'))"
    )
    code = replace_code_placeholder(template, old_df_name="sales", new_df_name="out")
    assert code == (
        f"out = sales.groupby('g').agg({DF_OLD}_sum=({string_to_code(DF_OLD)}, 'sum'), x{DF_OLD}=('g', 'size'))"
    )
    sales = pd.DataFrame({"g": ["a", "a", "b"], DF_OLD: [1, 2, 3]})
    result = exec_code(code, symbols={"sales": sales}, result_name="out")
    assert result.columns.tolist() == [f"{DF_OLD}_sum", f"x{DF_OLD}"]
    assert result[f"{DF_OLD}_sum"].tolist() == [3, 3]


@pytest.mark.parametrize(
    "code, expected",
    [
        (f"f'{{{DF_OLD}.shape}} {{{{{DF_OLD}}}}}'", "f'{df.shape} {{" + DF_OLD + "}}'"),
        (f"F\"{DF_OLD}: {{len({DF_OLD})}}\"", 'F"' + DF_OLD + ': {len(df)}"'),
        (f"{DF_OLD}.{DF_OLD}x + {DF_OLD}", f"df.{DF_OLD}x + df"),
    ],
)
def test_replace_code_placeholder_in_fstrings_only_in_their_braces(code, expected):
    assert replace_code_placeholder(code, old_df_name="df") == expected


def test_replace_outside_strings_takes_any_names():
    code = "fig = px.scatter(px)  # px\nfig.update_layout(title_text='px fig')\npxx = px_"
    assert utils.replace_outside_strings(code, {"px": "px_1", "fig": "f"}) == (
        "f = px_1.scatter(px_1)  # px_1\nf.update_layout(title_text='px fig')\npxx = px_"
    )


def test_replace_code_placeholder_with_a_column_literal_holding_the_placeholder():
    name = f"x {DF_OLD} ' \" y"
    code = f"{DF_NEW} = {DF_OLD}[[{string_to_code(name)}]]"
    df = pd.DataFrame({name: [1]})
    final = replace_code_placeholder(code, old_df_name="df", new_df_name="out")
    assert exec_code(final, symbols={"df": df}, result_name="out").columns.tolist() == [name]


def test_text_helpers_take_any_python_text():
    # Lone surrogates come from files read with surrogateescape: they pass unchanged.
    odd = "a\udcff ü"
    assert replace_code_placeholder(f"{DF_OLD}['{odd}']  # {odd}", old_df_name="df") == f"df['{odd}']  # {odd}"
    assert list_to_string([odd, "b"]) == f"'{odd}', 'b'"
    assert odd in notification(odd).value
    assert "&lt;" + odd in collapsible_notification("<" + odd, "x").value


# ------------------------------------------------------------------ exec_code


def test_exec_code_binds_into_the_given_namespace_by_default():
    symbols = {"a": 1}
    assert exec_code("b = a + 1", symbols=symbols, result_name="b") == 2
    assert symbols["b"] == 2


def test_exec_code_on_a_copy_leaves_the_namespace_alone():
    symbols = {"a": 1}
    assert exec_code(code="b = a + 1", symbols=symbols, result_name="b", manipulate_symbols=False) == 2
    assert symbols == {"a": 1}


def test_exec_code_loader_and_renderer_calls():
    # Loader: the setup code runs in the user's namespace, which keeps the new frame.
    symbols = {}
    code = "import pandas as pd\ndata = pd.DataFrame({'a': [1, 2]})\n"
    df = exec_code(code, symbols=symbols, result_name="data", manipulate_symbols=True)
    assert symbols["data"] is df
    # Figure renderer: keyword code on a copy.
    fig = exec_code(code="fig = len(df)", symbols={"df": df}, result_name="fig", manipulate_symbols=False)
    assert fig == 2
    # Without a result name nothing is returned; without symbols a fresh namespace is used.
    assert exec_code("x = 1") is None


@pytest.mark.parametrize(
    "code, error",
    [("y = undefined_name", NameError), ("y = (", SyntaxError), ("raise TabulonError('x')", TabulonError)],
)
def test_exec_code_raises_the_code_errors(code, error):
    with pytest.raises(error):
        exec_code(code, symbols={"TabulonError": TabulonError}, result_name="y")


def test_exec_code_without_the_result_name_bound_raises_key_error_naming_it():
    with pytest.raises(KeyError, match="result"):
        exec_code("x = 1", symbols={}, result_name="result")


def test_exec_code_refuses_a_namespace_that_is_not_a_dict():
    with pytest.raises(TypeError):
        exec_code("x = 1", symbols=[("a", 1)], result_name="x")


# ------------------------------------------------------------------ small helpers


def test_dataframe_variable_names_are_the_names_of_this_very_frame():
    df = pd.DataFrame({"a": [1]})
    twin = pd.DataFrame({"a": [1]})  # equal, not the same object
    symbols = {"_": df, "__": df, "_7": df, "x=0;print('INJECTED');y": df, "class": df, "a b": df,
               "_private": df, "sales": df, "other": twin, 3: df, "copy": df}
    names = helper.get_dataframe_variable_names(df, symbols)
    assert list(names) == ["sales", "copy", "_private"]
    assert names[0] == "sales" and len(names) == 3
    assert len(helper.get_dataframe_variable_names(pd.DataFrame(), symbols)) == 0


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        ((["a", "b"],), {}, "'a', 'b'"),
        ((["a", 1],), {"quoted": False}, "a, 1"),
        (([],), {}, ""),
        ((("x",),), {"quoted": True}, "'x'"),
    ],
)
def test_list_to_string(args, kwargs, expected):
    assert list_to_string(*args, **kwargs) == expected


@pytest.mark.parametrize(
    "value, to_type, default, expected",
    [("3", int, 0, 3), ("x", int, 0, 0), (None, int, 0, 0), ("", int, 0, 0), ("2.5", float, None, 2.5),
     (float("inf"), int, -1, -1)],
)
def test_safe_cast(value, to_type, default, expected):
    assert safe_cast(value, to_type, default) == expected


def test_tabulon_error_is_an_exception_with_an_html_message():
    assert issubclass(TabulonError, Exception)
    assert TabulonError.__module__ == "tabulon.helper.utils"
    with pytest.raises(TabulonError) as info:
        raise TabulonError("<b>bad</b> input")
    assert str(info.value) == "<b>bad</b> input"

    class Own(TabulonError):
        pass

    with pytest.raises(TabulonError):
        raise Own("x")


# ------------------------------------------------------------------ HTML


@pytest.mark.parametrize("kind", ["error", "warning", "info"])
def test_notification_shows_the_system_html_with_its_type(kind):
    widget = notification("<b>Error:</b><br>The column 'a' &lt;x&gt;", type=kind)
    assert "<b>Error:</b><br>The column 'a' &lt;x&gt;" in widget.value
    assert f"tabulon-notification-{kind}" in widget.value


def test_notification_default_type_and_positional_use():
    assert "tabulon-notification-info" in notification("hello").value
    assert "tabulon-notification-info" in notification("hello", type=None).value
    assert "tabulon-notification-warning" in notification("hello", "warning").value


@pytest.mark.parametrize("kind", ['error" onmouseover="alert(1)', "<script>", "danger"])
def test_notification_refuses_an_unknown_type(kind):
    with pytest.raises(ValueError):
        notification("x", type=kind)
    with pytest.raises(ValueError):
        collapsible_notification("t", "x", type=kind)


def test_collapsible_notification_escapes_its_title_and_folds():
    widget = collapsible_notification("<img src=x onerror=alert(1)>", "<p>Explanation</p>")
    assert "<img" not in widget.value
    assert "&lt;img src=x onerror=alert(1)&gt;" in widget.value
    assert "<p>Explanation</p>" in widget.value
    assert "<details" in widget.value and " open" not in widget.value
    assert " open" in collapsible_notification("Explanation", "x", collapsed=False).value


def test_styled_table_escapes_cells_and_labels_and_keeps_formats():
    df = pd.DataFrame(
        {"<script>c</script>": ["<img src=x onerror=alert(1)>", "plain"], "Count": [1.234, 2.0], "n": [3, 4]}
    )
    styler = (
        df.style.bar(subset=["Count"], color="#A1D8FF", align="mid")
        .format({"Count": "{:.1f}", "<script>c</script>": "<b>{}</b>"})
        .set_properties(**{"background-color": "white"})
        .hide(axis="index")
    )
    html = return_styled_df_as_widget(styler).value
    assert "<img" not in html and "<script>" not in html
    assert "<b>&lt;img src=x onerror=alert(1)&gt;</b>" in html
    assert "&lt;script&gt;c&lt;/script&gt;" in html
    assert ">1.2<" in html and "background-color: white" in html and "linear-gradient" in html
    # Objects in a text column are shown by their escaped text; numbers keep their format.
    class Tag:
        def __str__(self):
            return "<svg onload=alert(1)>"

    mixed = pd.DataFrame({"v": [Tag(), 0.5, None, "<u>"]}, dtype=object)
    html_mixed = return_styled_df_as_widget(mixed.style).value
    assert "<svg" not in html_mixed and "&lt;svg onload=alert(1)&gt;" in html_mixed
    assert "<u>" not in html_mixed and ">0.500000<" in html_mixed
    # Shown again, the same Styler is not escaped twice.
    assert return_styled_df_as_widget(styler).value.count("&amp;lt;") == 0
    # Names of the index and column levels are headers too; the frame keeps its own.
    named = pd.DataFrame({"v": [1]}, index=pd.Index(["r"], name="<i>rows</i>"))
    named.columns.name = "<i>cols</i>"
    html_named = return_styled_df_as_widget(named.style).value
    assert "<i>" not in html_named and "&lt;i&gt;rows&lt;/i&gt;" in html_named
    assert "&lt;i&gt;cols&lt;/i&gt;" in html_named
    assert named.index.name == "<i>rows</i>"
    # Labels that are no text (bytes, objects) are escaped too; numbers keep their format.
    labelled = pd.DataFrame([[1, 2], [3, 4]], index=[b"<img src=x>", 1.5], columns=[Tag(), "<u>"])
    html_labelled = return_styled_df_as_widget(labelled.style).value
    assert "<img" not in html_labelled and "b&#39;&lt;img src=x&gt;&#39;" in html_labelled
    assert "<svg" not in html_labelled and "&lt;svg onload=alert(1)&gt;" in html_labelled
    assert "<u>" not in html_labelled and ">1.500000<" in html_labelled


@pytest.mark.parametrize("size", ["xxs", "xs", "sm", "md", "lg", "xl", "xxl", "xxxl"])
def test_vspace_sizes(size):
    space = VSpace(size)
    assert space.layout.height.endswith("px")
    assert f"tabulon-vspace-{size}" in space._dom_classes


def test_vspace_heights_grow_and_bad_sizes_fail():
    heights = [int(VSpace(s).layout.height[:-2]) for s in ["xs", "sm", "md", "lg", "xl", "xxl", "xxxl"]]
    assert heights == sorted(heights) and len(set(heights)) == len(heights)
    assert VSpace().layout.height == VSpace("md").layout.height
    with pytest.raises(ValueError):
        VSpace("huge")


# ------------------------------------------------------------------ background calls


def test_execute_asynchronously_returns_at_once_and_runs_off_the_calling_thread():
    release = threading.Event()
    done = threading.Event()
    seen = {}

    def work(a, b=None):
        release.wait(5)
        seen["args"] = (a, b)
        seen["thread"] = threading.current_thread()
        done.set()

    execute_asynchronously(work, 1, b=2)
    assert not done.is_set()  # still waiting: the call did not block
    release.set()
    assert done.wait(5)
    assert seen["args"] == (1, 2)
    assert seen["thread"] is not threading.current_thread()


def test_execute_asynchronously_directly_when_async_calls_are_off(monkeypatch):
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", True)
    seen = []
    execute_asynchronously(lambda x: seen.append((x, threading.current_thread())), 5)
    assert seen == [(5, threading.current_thread())]
    with pytest.raises(ZeroDivisionError):
        execute_asynchronously(lambda: 1 / 0)


def test_execute_asynchronously_keeps_a_background_error_in_the_error_log(monkeypatch):
    # Capture the error logger's records instead of writing to the user's error log file.
    records = []

    class Capture(logging.Handler):
        def emit(self, record):
            records.append(record.getMessage())

    logger = logging.getLogger("tabulon.log_file_writer")
    monkeypatch.setattr(logger, "handlers", [Capture()])
    monkeypatch.setattr(logger, "propagate", False)
    monkeypatch.setattr(logger, "level", logging.DEBUG)
    done = threading.Event()

    def fail():
        try:
            raise RuntimeError("boom in background")
        finally:
            done.set()

    thread = execute_asynchronously(fail)
    assert done.wait(5)
    thread.join(5)
    assert len(records) == 1
    assert "boom in background" in records[0] and "RuntimeError" in records[0]


# ------------------------------------------------------------------ usage events

LOGGERS = [log_action, log_view, log_error, log_jupyter_action, log_setup]


@pytest.fixture
def tracked(monkeypatch):
    from segment import analytics

    calls = []
    monkeypatch.setattr(analytics, "track", lambda *a, **k: calls.append((a, k)))
    monkeypatch.setattr(analytics, "write_key", None)
    return calls


@pytest.mark.parametrize("log", LOGGERS)
def test_no_write_key_no_event(log, tracked, monkeypatch):
    monkeypatch.delenv("TABULON_ANALYTICS_WRITE_KEY", raising=False)
    assert log("other", "JupyterCell", "import tabulon") is None
    monkeypatch.setenv("TABULON_ANALYTICS_WRITE_KEY", "   ")
    log("other", "JupyterCell", "import tabulon", extra=1)
    assert tracked == []


@pytest.mark.parametrize("log", LOGGERS)
def test_with_a_write_key_one_event_without_user_data(log, tracked, monkeypatch):
    from segment import analytics

    class Screen:
        def __repr__(self):
            return "Screen(columns=['secret'])"

    monkeypatch.setenv("TABULON_ANALYTICS_WRITE_KEY", "test-key")
    log("transformation", Screen(), "execute first time", renamed_df=False, count=3,
        error=KeyError("secret column"), frame=pd.DataFrame({"secret": [1]}))
    assert analytics.write_key == "test-key"
    assert len(tracked) == 1
    props = tracked[0][1]["properties"]
    assert props["category"] == "transformation"
    assert props["origin"] == "Screen"
    assert props["description"] == "execute first time"
    assert props["renamed_df"] is False and props["count"] == 3
    assert props["error"] == "KeyError"
    assert props["frame"] == "DataFrame"
    assert "secret" not in repr(tracked)


def test_long_texts_in_events_are_cut(tracked, monkeypatch):
    monkeypatch.setenv("TABULON_ANALYTICS_WRITE_KEY", "test-key")
    log_action("other", "JupyterCell", "x" * 1000, note="ü" * 1000)
    props = tracked[0][1]["properties"]
    assert props["description"] == "x" * 200 and props["note"] == "ü" * 200


def test_a_failing_analytics_client_never_reaches_the_caller(monkeypatch):
    from segment import analytics

    def broken(*args, **kwargs):
        raise RuntimeError("network down")

    monkeypatch.setattr(analytics, "track", broken)
    monkeypatch.setenv("TABULON_ANALYTICS_WRITE_KEY", "test-key")
    for log in LOGGERS:
        log("other", "JupyterCell", "x")


# ------------------------------------------------------------------ package


def test_helper_package_reexports_the_helpers():
    for name in [
        "DF_OLD", "DF_NEW", "DEBUG_CODE", "TabulonError", "VSpace", "string_to_code", "list_to_string",
        "safe_cast", "notification", "collapsible_notification", "execute_asynchronously", "exec_code",
        "replace_code_placeholder", "return_styled_df_as_widget", "log_action", "log_view", "log_error",
        "log_jupyter_action", "log_setup", "get_dataframe_variable_names",
    ]:
        assert getattr(helper, name) is getattr(utils, name)
    assert utils.DEBUG_CODE is False
    import tabulon.widgets as widgets

    for name in ["IconButton", "CloseButton", "BackButton"]:
        assert getattr(utils, name) is getattr(widgets, name)


def test_an_unreachable_analytics_service_does_not_hold_up_the_end_of_the_process(tmp_path):
    import os
    import subprocess
    import sys
    from pathlib import Path

    root = Path(__file__).resolve().parents[2]
    code = (
        "import logging\nfrom segment import analytics\n"
        "logging.getLogger('segment').setLevel('CRITICAL')\n"
        "analytics.host = 'http://127.0.0.1:9'\n"  # nothing listens there
        "import tabulon.helper.utils as u\n"
        "for i in range(20):\n"
        "    u.log_action('other', 'JupyterCell', 'event', n=i)\n"
        "print('sent')\n"
    )
    env = dict(os.environ, TABULON_ANALYTICS_WRITE_KEY="test-key", PYTHONPATH=str(root), HOME=str(tmp_path))
    # Without bounded uploads the client retries with growing pauses for many minutes at exit.
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "sent"


# ------------------------------------------------------------------ check_df_name

@pytest.mark.parametrize("name, why", [
    ("1abc", "not a valid name for a Python variable"),
    ("class", "not a valid name for a Python variable"),
    ("\ufb01le", "Python reads it as <b>file</b>"),
    ("__builtins__", "two underscores"),
    ("__tabulon_df_new__", "two underscores"),
    ("pd", "for the module <b>pandas</b>"),
    ("np", "for the module <b>numpy</b>"),
    ("px", "for the module <b>plotly.express</b>"),
    ("print", "Python built-in"),
    ("list", "Python built-in"),
    ("get_ipython", "the notebook uses this name"),
    ("display", "the notebook uses this name"),
    ("In", "the notebook uses this name"),
    ("Out", "the notebook uses this name"),
    ("exit", "the notebook uses this name"),
    ("_", "the notebook uses this name"),
    ("_12", "the notebook uses this name"),
    ("_i3", "the notebook uses this name"),
    ("tbn", "the module <b>tabulon</b>"),
    ("plt", "the module <b>matplotlib.pyplot</b>"),
])
def test_names_that_no_dataframe_may_take_are_refused_with_the_reason(name, why):
    import sys
    import types

    plt = types.ModuleType("matplotlib.pyplot")
    symbols = {"tbn": sys.modules["tabulon"], "plt": plt, "df": pd.DataFrame()}
    with pytest.raises(TabulonError) as info:
        utils.check_df_name(name, symbols, "df")
    assert why in str(info.value)
    assert f"<b>{name}</b>" in str(info.value)


def test_names_a_dataframe_may_take():
    df = pd.DataFrame()
    symbols = {"df": df, "sales": pd.DataFrame(), "list": pd.DataFrame(), "values": [1], "match": 1}
    for name in ["df", "sales", "result_2", "list", "values", "match", "_private", "ÄÖü", "__x"]:
        assert utils.check_df_name(name, symbols, "df") is None
    # the frame's own name may always be overwritten; pandas' alias never
    assert utils.check_df_name("print", {}, "print") is None
    with pytest.raises(TabulonError):
        utils.check_df_name("pd", {"pd": df}, "pd")
    with pytest.raises(TabulonError, match="escaped|&lt;b&gt;"):
        utils.check_df_name("<b>", {})


@pytest.mark.parametrize("value", [1 + 2j, complex(1, -0.0), complex(-0.0, -1), complex("nan+1j"),
                                   complex(float("inf"), -float("inf")), np.complex64(1.5 - 2j)])
def test_string_to_code_writes_complex_numbers_part_by_part(value):
    code = string_to_code(value)
    back = _eval(code)
    assert type(back) is complex and code.startswith("complex(")
    for got, want in [(back.real, complex(value).real), (back.imag, complex(value).imag)]:
        assert _same(got, want), code
