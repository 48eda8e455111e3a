import os

import ipywidgets
import pandas as pd
import pytest

from tabulon.df_manager import DfManager
from tabulon.helper import WindowWithLoaderAndErrorModal
from tabulon.views import code_export, save_as_csv, save_to_variable
from tests.helper.conftest import click, error_text, wait_for
from tests.helper.test_screen_outlets import shown_error


@pytest.fixture
def events(monkeypatch):
    log = []
    for module in (save_to_variable, save_as_csv, code_export):
        monkeypatch.setattr(module, "log_action", lambda *a, **kw: log.append(("log_action", a, kw)))
    return log


@pytest.fixture
def df():
    return pd.DataFrame({"name": ["a", "b,c", 'q"'], "value": [1.5, None, 3.0]}, index=[7, 8, 9])


def shown(view_class, df, symbols=None):
    view = view_class(df_manager=DfManager(df, {} if symbols is None else symbols, df_name="df"))
    window = WindowWithLoaderAndErrorModal()
    view.render_in(window)
    return view, window


def closes(window):
    return wait_for(lambda: not window.is_visible())


def warning_text(view):
    assert wait_for(lambda: len(view.warning.children) == 1)
    return view.warning.children[0].value


def test_variable_is_a_deep_copy_and_replaced_on_reexport(df, events):
    symbols = {}
    view, window = shown(save_to_variable.SaveToVariableView, df, symbols)
    view.variable_input.value = " result "
    view.execute()  # what Enter does
    assert closes(window)
    first = symbols["result"]
    pd.testing.assert_frame_equal(first, df)
    df.loc[7, "value"] = 99.0
    assert first.loc[7, "value"] == 1.5
    view.render_in(window)
    view.variable_input.value = "result"
    click(view.execute_button)
    assert closes(window) and wait_for(lambda: symbols["result"] is not first)
    assert ("log_action", ("export", view, "export to variable"), {}) in events


@pytest.mark.parametrize("name, message", [
    ("", "The variable name cannot be empty"),
    ("   ", "The variable name cannot be empty"),
    ("a b", "not a valid name"),
    ("class", "not a valid name"),
    ("pd", "cannot be used"),
    ("__builtins__", "cannot be used"),
    ("print", "Python built-in"),
    ("\ufb01le", "Python reads it as <b>file</b>"),
    ("<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"),
])
def test_bad_variable_names_keep_the_window_open(df, name, message):
    symbols = {}
    view, window = shown(save_to_variable.SaveToVariableView, df, symbols)
    view.variable_input.value = name
    view.execute()
    assert message in warning_text(view)
    assert symbols == {} and window.is_visible()


def test_positional_argument_is_refused(df):
    with pytest.raises(TypeError):
        save_to_variable.SaveToVariableView(df)


def test_csv_export_writes_to_csv_without_index(df, tmp_path, monkeypatch, events):
    monkeypatch.chdir(tmp_path)
    view, window = shown(save_as_csv.SaveAsCSVView, df)
    assert view.file_name_input.value == "df.csv"
    assert str(tmp_path / "df.csv") in view.target_path.value
    click(view.execute_button)
    # the window stays and says where the file went
    assert f"The DataFrame was written to <code>{tmp_path / 'df.csv'}</code>." in warning_text(view)
    assert window.is_visible() and (tmp_path / "df.csv").read_text() == df.to_csv(index=False)
    assert ("log_action", ("export", view, "export to csv"), {}) in events
    # writing again still asks before replacing the file just written
    df.loc[7, "value"] = 99.0
    view.execute()
    assert wait_for(lambda: "already exists" in view.warning.children[0].value)
    assert (tmp_path / "df.csv").read_text() != df.to_csv(index=False)


def test_csv_export_asks_before_replacing_a_file(df, tmp_path):
    target = tmp_path / "it's <b>.csv"
    target.write_text("keep me")
    view, window = shown(save_as_csv.SaveAsCSVView, df)
    view.file_name_input.value = str(target)
    view.execute()
    assert "already exists" in warning_text(view) and "&lt;b&gt;" in view.warning.children[0].value
    assert target.read_text() == "keep me" and window.is_visible()
    view.execute()
    assert wait_for(lambda: "was written to" in view.warning.children[0].value)
    assert target.read_text() == df.to_csv(index=False) and "&lt;b&gt;" in view.warning.children[0].value


def test_csv_export_to_the_home_folder_asks_and_shows_where_pandas_writes(df, tmp_path, monkeypatch):
    home, work = tmp_path / "home", tmp_path / "work"
    home.mkdir(), work.mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.chdir(work)
    (home / "x.csv").write_text("keep me")
    view, window = shown(save_as_csv.SaveAsCSVView, df)
    view.file_name_input.value = "~/x.csv"
    assert str(home / "x.csv") in view.target_path.value
    view.execute()
    assert "already exists" in warning_text(view) and (home / "x.csv").read_text() == "keep me"
    view.execute()
    assert wait_for(lambda: f"written to <code>{home / 'x.csv'}</code>" in view.warning.children[0].value)
    assert (home / "x.csv").read_text() == df.to_csv(index=False) and not (work / "~").exists()


@pytest.mark.parametrize("name", ["file:///tmp/x.csv", "s3://bucket/x.csv", "https://example.org/x.csv"])
def test_csv_export_refuses_addresses(df, name):
    view, window = shown(save_as_csv.SaveAsCSVView, df)
    view.file_name_input.value = name
    view.execute()
    assert "looks like an internet address" in warning_text(view) and window.is_visible()
    assert "Writes to" not in view.target_path.value


def test_csv_export_errors(df, tmp_path):
    view, window = shown(save_as_csv.SaveAsCSVView, df)
    view.file_name_input.value = ""
    view.execute()
    assert "The file/path name cannot be empty" in warning_text(view)
    view.file_name_input.value = str(tmp_path / "missing" / "x.csv")
    view.execute()
    assert "OSError" in error_text(shown_error(view)) or "FileNotFoundError" in error_text(shown_error(view))
    assert not (tmp_path / "missing").exists()


class Manager:
    def __init__(self, code):
        self.code = code

    def get_transformations_code(self):
        return self.code


def test_code_export(events):
    view = code_export.CodeExportView(df_manager=Manager(""))
    window = WindowWithLoaderAndErrorModal()
    view.render_in(window)
    assert view.code == "" and isinstance(view.textarea, ipywidgets.Textarea)
    texts = [w.value for w in walk(window) if isinstance(w, ipywidgets.HTML)]
    assert "Currently, there is no code to export. Please add some transformations" in texts
    view.df_manager.code = "df = df.dropna()\n"
    view.render_in(window)
    assert view.textarea.value == view.clipboard_button.copy_string == "df = df.dropna()\n"
    assert "tabulon-code-export" in view.textarea._dom_classes
    assert any(w is view.textarea for w in walk(window))
    view.textarea.value = "edited"
    click(view.clipboard_button)  # shows "Copied!" for a second
    assert view.clipboard_button.copy_string == "df = df.dropna()\n"
    assert ("log_action", ("export", view, "click copy code"), {}) in events


def walk(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from walk(child)
