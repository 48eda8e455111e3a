import html
import os
import sys
import warnings

import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from tabulon.views import source_loader as sl
from tests.helper.conftest import click

ICON = "\U0001F4C1 "


def touch(path, text="a,b\n1,2.5\n3,4.5\n"):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


@pytest.fixture
def work(tmp_path):
    for name in ["data", "Archive", ".cache", "-dash"]:
        (tmp_path / name).mkdir()
    for name in ["b.csv", "a.CSV", "notes.txt", ".hidden.csv", "datacsv", "it's.csv"]:
        touch(tmp_path / name)
    os.symlink(tmp_path / "data", tmp_path / "link_to_data")
    os.symlink(tmp_path / "gone", tmp_path / "broken.csv")
    return tmp_path


def chooser(path, formats, calls):
    return sl.FileChooser(on_update_selected_path=lambda path: calls.append(path), path=str(path),
                          file_formats_to_show=formats)


@pytest.mark.parametrize("formats, expected", [
    (["csv"], ["..", "-dash", "Archive", "data", "link_to_data", "b.csv", "broken.csv", "datacsv", "it's.csv"]),
    ([".csv"], ["..", "-dash", "Archive", "data", "link_to_data", "b.csv", "broken.csv", "it's.csv"]),
    ([], ["..", "-dash", "Archive", "data", "link_to_data"]),
])
def test_listing_of_a_folder(work, formats, expected):
    assert sl.get_dir_contents(str(work), formats) == expected
    shown = sl.get_dir_contents(str(work), formats, prepend_icons=True)
    folders = 5  # the parent entry and four folders
    assert shown[:folders] == [ICON + name for name in expected[:folders]]
    assert shown[folders:] == expected[folders:]


def test_missing_folder_lists_nothing_and_root_has_no_parent(work):
    assert sl.get_dir_contents(str(work / "nope"), ["csv"]) == []
    assert sl.get_dir_contents("/", [])[0] != ".."
    assert not sl.has_parent("/") and sl.has_parent("/tmp") and not sl.has_parent("/tmp/")


def test_subpaths_and_drive_probe(monkeypatch, work):
    assert sl.get_subpaths("/home/u/work") == ["/home/u/work", "/home/u", "/home", "/"]
    assert sl.get_subpaths(str(work / "b.csv"))[0] == str(work)
    assert sl.get_drive_letters() == []
    monkeypatch.setattr(sys, "platform", "win32")
    monkeypatch.setattr(os.path, "exists", lambda p: p in ("C:", "D:", "E:"))
    assert sl.get_drive_letters() == ["C:\\", "D:\\", "E:\\"]
    # a POSIX root is not a drive root: nothing is added
    assert sl.get_subpaths("/home") == ["/home", "/"]
    # Windows paths, with the drives C, D and E present
    import ntpath
    import types
    fake_path = types.SimpleNamespace(split=ntpath.split, exists=lambda p: p in ("C:", "D:", "E:"))
    monkeypatch.setattr(sl, "os", types.SimpleNamespace(path=fake_path, sep="\\"))
    assert sl.get_subpaths("C:\\Users\\u") == ["C:\\Users\\u", "C:\\Users", "C:\\", "D:\\", "E:\\"]
    assert sl.get_subpaths("D:\\") == ["D:\\", "C:\\", "E:\\"]
    assert sl.get_subpaths("\\\\server\\share\\x") == ["\\\\server\\share\\x", "\\\\server\\share\\"]


def test_chooser_reports_and_navigates(work):
    calls = []
    fc = chooser(str(work) + "///", ["csv"], calls)
    assert calls == [str(work) + os.sep]  # once, at construction
    assert fc._path_dropdown.value == str(work)
    assert fc._folder_item_selector.options[:2] == ((ICON + "..", ".." + os.sep), (ICON + "-dash", "-dash" + os.sep))
    fc._folder_item_selector.value = "it's.csv"
    assert calls[-1] == str(work / "it's.csv") and fc._folder_item_selector.value == "it's.csv"
    fc._folder_item_selector.value = "link_to_data" + os.sep  # a link moves to its target
    assert calls[-1] == str(work / "data") + os.sep and fc._folder_item_selector.value is None
    fc._folder_item_selector.value = ".." + os.sep
    assert fc._path_dropdown.value == str(work)
    fc._folder_item_selector.value = "broken.csv"  # neither folder nor file: nothing happens
    assert calls[-1] == str(work) + os.sep and len(calls) == 4
    fc._path_dropdown.value = os.path.dirname(str(work))
    assert calls[-1] == os.path.dirname(str(work)) + os.sep
    # the handlers are attached exactly once after every update
    assert fc._folder_item_selector._trait_notifiers["value"]["change"].count(fc._list_handler) == 1


def test_chooser_at_the_root_starts_at_the_root():
    calls = []
    fc = chooser("/", [], calls)
    assert fc._path_dropdown.options == ("/",) and fc._path_dropdown.value == "/"
    assert calls == ["/"] and not fc._folder_item_selector.options[0][0].endswith("..")


def test_unlistable_folder_shows_the_error_and_stays_usable(work, monkeypatch):
    calls = []
    fc = chooser(work, ["csv"], calls)
    real = os.scandir

    def refuse(path):
        if str(path).endswith("data"):
            raise PermissionError(13, "Permission denied", str(path))
        return real(path)

    monkeypatch.setattr(sl.os, "scandir", refuse)
    fc._folder_item_selector.value = "data" + os.sep
    assert "Permission denied" in fc._error_outlet.children[0].value
    assert fc._folder_item_selector.options == ((ICON + "..", ".." + os.sep),)
    fc._folder_item_selector.value = ".." + os.sep  # still answers
    assert fc._path_dropdown.value == str(work) and fc._error_outlet.children == ()


def test_an_entry_that_cannot_be_checked_does_not_hide_the_folder(work):
    os.symlink(work / "loop_a.csv", work / "loop_b.csv")
    os.symlink(work / "loop_b.csv", work / "loop_a.csv")  # a link loop
    (work / "locked").mkdir()
    (work / "locked" / "inner").mkdir()
    os.symlink(work / "locked" / "inner", work / "into_locked")
    os.chmod(work / "locked", 0)
    try:
        calls = []
        fc = chooser(work, ["csv"], calls)
        values = [value for _, value in fc._folder_item_selector.options]
        assert fc._error_outlet.children == ()
        assert "b.csv" in values and "loop_a.csv" in values and "data" + os.sep in values
        if not os.access(work / "locked", os.X_OK):  # root enters every folder
            assert "into_locked" not in values  # not a folder, and no csv file either
        fc._folder_item_selector.value = "loop_a.csv"  # neither folder nor file: nothing happens
        assert len(calls) == 1
    finally:
        os.chmod(work / "locked", 0o755)


def test_a_folder_and_a_file_that_show_the_same_text_stay_two_entries(tmp_path):
    (tmp_path / "data.csv").mkdir()
    touch(tmp_path / (ICON + "data.csv"))
    calls = []
    fc = chooser(tmp_path, ["csv"], calls)
    options = fc._folder_item_selector.options
    assert [label for label, _ in options[1:]] == [ICON + "data.csv", ICON + "data.csv"]
    fc._folder_item_selector.value = options[2][1]  # the file
    assert calls[-1] == str(tmp_path / (ICON + "data.csv"))
    fc._folder_item_selector.value = options[1][1]  # the folder
    assert calls[-1] == str(tmp_path / "data.csv") + os.sep


# ---------------------------------------------------------------- loaders

class Owner:
    def __init__(self):
        self.calls = []

    def __call__(self, **kwargs):
        self.calls.append(kwargs)


def form_for(loader, path):
    loader.options_section.path_changed(path=str(path))
    return loader.options_section.children[0]


def test_sections_show_notices_and_fresh_forms(work):
    owner = Owner()
    loader = sl.CSVLoader(sl.CSVOptions, owner)
    assert "Please click on a file" in loader.options_section.children[0].value
    assert loader.file_chooser.file_formats_to_show == ["csv", "CSV", "tsv", "TSV", "txt", "TXT"]
    form = form_for(loader, work / "b.csv")
    assert [form.df_name_input.value, form.column_separator_input.value,
            form.decimal_separator_input.value] == ["df", ",", "."]
    form.df_name_input.value = "other"
    assert form_for(loader, work / "b.csv").df_name_input.value == "df"
    assert "neither a folder nor a file" in form_for(loader, work / "gone.csv").value
    os.chmod(work / "b.csv", 0)
    if not os.access(work / "b.csv", os.R_OK):  # root reads everything
        assert "Access Denied" in form_for(loader, work / "b.csv").value
    excel = sl.ExcelLoader(excel_options_embeddable=sl.ExcelOptions, on_open_file=owner)
    assert "xml" not in excel.file_chooser.file_formats_to_show
    assert excel.options_section.layout.width == "50%"


def test_enter_and_click_hand_over_the_same_code(work):
    owner = Owner()
    form = form_for(sl.CSVLoader(sl.CSVOptions, owner), work / "b.csv")
    click(form.open_csv_button)
    for text in (form.df_name_input, form.column_separator_input, form.decimal_separator_input):
        text._input._submission_callbacks(text._input)
    assert len(owner.calls) == 4 and all(call == owner.calls[0] for call in owner.calls)
    assert owner.calls[0] == {"df_name": "df", "code": f"pd.read_csv(r'{work}/b.csv', sep=',', decimal='.')"}


def test_excel_code_reads_the_workbook(work, monkeypatch):
    monkeypatch.delenv("TABULON_CONTACT_ADDRESS", raising=False)
    df = pd.DataFrame({"a": [1, 2], "b": ["x", "ü"]})
    df.to_excel(work / "book €.xlsx", index=False)
    owner = Owner()
    form = form_for(sl.ExcelLoader(sl.ExcelOptions, owner), work / "book €.xlsx")
    assert "mailto" not in form.user_notification.value
    click(form.open_excel_button)
    pd.testing.assert_frame_equal(eval(owner.calls[0]["code"], {"pd": pd}), df)
    monkeypatch.setenv("TABULON_CONTACT_ADDRESS", "help@example.org")
    assert 'href="mailto:help@example.org?subject=tabulon%20-%20Read%20Excel%20feature"' in \
        sl.ExcelOptions(str(work / "book €.xlsx"), owner).user_notification.value


@pytest.mark.parametrize("sep, decimal, text, engine", [
    (";", ",", "a;b\n1;2,5\n", {}),
    ("\\t", ".", "a\tb\n1\t2.5\n", {}),
    ("'", ".", "a'b\n1'2.5\n", {}),
    ("::", ".", "a::b\n1::2.5\n", {"engine": "python"}),
])
def test_csv_code_reads_what_pandas_reads(work, sep, decimal, text, engine):
    touch(work / "x.csv", text)
    owner = Owner()
    form = form_for(sl.CSVLoader(sl.CSVOptions, owner), work / "x.csv")
    form.column_separator_input.value, form.decimal_separator_input.value = sep, decimal
    click(form.open_csv_button)
    real_sep = sep.replace("\\t", "\t")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = eval(owner.calls[0]["code"], {"pd": pd})
    pd.testing.assert_frame_equal(got, pd.read_csv(work / "x.csv", sep=real_sep, decimal=decimal, **engine))


@pytest.mark.parametrize("typed, value", [
    ("\\t", "\t"), ("\\\\", "\\"), ("\\", "\\"), ("\\'", "'"), ("\\x41\\u00e9\\101", "Aé" + "A"),
    ("\\q", "\\q"), ("\\ud800", "\\ud800"), ("a'); import os; ('", "a'); import os; ('"),
])
def test_typed_text_becomes_its_value(typed, value):
    assert sl._typed_value(typed) == value


names = st.text(st.characters(blacklist_characters="/\x00", blacklist_categories=("Cs",)), min_size=1,
                max_size=12).filter(lambda n: n not in (".", ".."))


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(name=names, sep=st.text(max_size=4), decimal=st.text(max_size=3))
def test_code_names_the_file_and_does_nothing_else(tmp_path, name, sep, decimal):
    owner = Owner()
    path = str(tmp_path / name)
    form = sl.CSVOptions(path, owner)
    form.column_separator_input.value, form.decimal_separator_input.value = sep, decimal
    click(form.open_csv_button)
    code = owner.calls[0]["code"]
    seen = {}

    def read_csv(*args, **kwargs):
        seen["args"], seen["kwargs"] = args, kwargs
        return "frame"

    class Pd:
        pass

    fake = Pd()
    fake.read_csv = read_csv
    assert eval(compile(code, "<loader>", "eval"), {"pd": fake, "__builtins__": {}}) == "frame"
    assert seen["args"] == (path,)
    assert seen["kwargs"]["sep"] == sl._typed_value(sep)
    assert seen["kwargs"]["decimal"] == sl._typed_value(decimal)


@pytest.mark.parametrize("name", ["it's.csv", "line\nbreak.csv", "cr\r.csv", "trailing\\", "é ü €.csv",
                                  "bad\udcff.csv", 'dq".csv'])
def test_path_literal_holds_every_name(tmp_path, name):
    literal = sl._path_literal(name)
    assert eval(literal, {"__builtins__": {}}) == name
    literal.encode("utf-8")  # the code can be handed on as text
    path = os.path.join(str(tmp_path), name)
    touch(path)
    owner = Owner()
    click(sl.CSVOptions(path, owner).open_csv_button)
    pd.testing.assert_frame_equal(eval(owner.calls[0]["code"], {"pd": pd}), pd.read_csv(path))


# ---------------------------------------------------------------- start screen

@pytest.mark.parametrize("reader, write, button", [
    ("ReadCSV", lambda df, path: df.to_csv(path, index=False), "open_csv_button"),
    ("ReadExcel", lambda df, path: df.to_excel(path, index=False), "open_excel_button"),
])
def test_start_screen_reads_the_file_into_the_namespace(tmp_path, reader, write, button):
    import ipywidgets

    from tabulon.helper import WindowWithLoaderAndErrorModal
    from tabulon.setup import start_screen as ss
    from tests.helper.conftest import wait_for

    df = pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})
    path = tmp_path / ("it's a \"file\"" + (".csv" if reader == "ReadCSV" else ".xlsx"))
    write(df, path)
    symbols, parent = {}, ipywidgets.VBox()
    screen = getattr(ss, reader)(symbols, parent)
    screen.render_in(WindowWithLoaderAndErrorModal())
    loader = screen.csv_loader if reader == "ReadCSV" else screen.excel_loader
    form = form_for(loader, path)
    form.df_name_input.value = "sales"
    click(getattr(form, button))
    assert wait_for(lambda: "sales" in symbols and len(parent.children) == 1)
    pd.testing.assert_frame_equal(symbols["sales"], df)


@pytest.mark.parametrize("encoding, named", [("latin-1", "encoding='latin-1'"), ("utf-16", "encoding='utf-16'")])
def test_a_file_that_is_not_utf8_says_how_to_read_it(tmp_path, encoding, named, monkeypatch):
    import ipywidgets

    from tabulon.helper import WindowWithLoaderAndErrorModal
    from tabulon.setup import start_screen as ss
    from tests.helper.conftest import wait_for

    df = pd.DataFrame({"city": ["Zürich", "Malmö"], "n": [1, 2]})
    path = tmp_path / "cities.csv"
    df.to_csv(path, index=False, encoding=encoding)
    shown = []
    monkeypatch.setattr(ss.WindowWithLoaderAndErrorModal, "show_error_modal", lambda self, w: shown.append(w))
    symbols = {}
    screen = ss.ReadCSV(symbols, ipywidgets.VBox())
    screen.render_in(WindowWithLoaderAndErrorModal())
    click(form_for(screen.csv_loader, path).open_csv_button)
    assert wait_for(lambda: shown)
    message = shown[0].value
    assert "not encoded as UTF-8" in message and named in html.unescape(message)
    # the code the message gives reads the file
    code = html.unescape(message.split("<code>")[-1].split("</code>")[0])
    namespace = {"pd": pd}
    exec(code, namespace)
    pd.testing.assert_frame_equal(namespace["df"], df)
