"""The error log file. Its set-up runs when the module is loaded, so each case loads
the package in a fresh interpreter with its own home folder."""
import logging
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from tabulon.setup import log_file_writer

ROOT = Path(__file__).resolve().parents[2]
RECORD = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} "


def load_in(home, before="", after=""):
    """Imports tabulon in a new interpreter whose home is `home`; returns the result."""
    code = textwrap.dedent(before) + "\nimport tabulon\nfrom tabulon.setup import log_file_writer as lfw\n"
    code += textwrap.dedent(after)
    env = dict(os.environ, HOME=str(home))
    return subprocess.run([sys.executable, "-c", code], cwd=ROOT, env=env, capture_output=True, text=True, timeout=120)


def test_records_are_appended_to_the_log_file(tmp_path):
    config = tmp_path / ".tabulon"
    config.mkdir()
    (config / "ERROR_LOGS").write_text("an earlier kernel\n")
    result = load_in(
        tmp_path,
        after="""
            lfw.log_file_writer.debug("debug detail")
            try:
                1 / 0
            except ZeroDivisionError:
                lfw.log_file_writer.exception("it failed")
            lfw.handler.flush()
            print(lfw.ERROR_LOG_FILE)
        """,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(config / "ERROR_LOGS")
    lines = (config / "ERROR_LOGS").read_text().splitlines()
    assert lines[0] == "an earlier kernel"
    import re

    assert re.fullmatch(RECORD + "DEBUG debug detail", lines[1])
    assert re.fullmatch(RECORD + "ERROR it failed", lines[2])
    assert lines[3] == "Traceback (most recent call last):" and lines[-1] == "ZeroDivisionError: division by zero"


def test_missing_configuration_folder_is_created_with_its_parents(tmp_path):
    home = tmp_path / "not" / "yet"
    result = load_in(home, after="print(lfw.handler.baseFilename)")
    assert result.returncode == 0, result.stderr
    assert (home / ".tabulon" / "ERROR_LOGS").is_file()


@pytest.mark.parametrize("log_errors", [False, True])
def test_permission_denied_still_imports(tmp_path, log_errors):
    # Root may write anywhere, so the refusal is simulated.
    before = """
        import pathlib, sys
        def refuse(self, *args, **kwargs):
            sys.modules["tabulon.config"].OPTIONS["global.log_errors"] = %r
            raise PermissionError(13, "Permission denied", str(self))
        pathlib.Path.mkdir = refuse
    """ % log_errors
    after = """
        print(hasattr(lfw, "handler"), hasattr(lfw, "formatter"), lfw.ERROR_LOG_FILE.name)
    """
    result = load_in(tmp_path, before, after)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["False", "False", "ERROR_LOGS"]
    reported = "PermissionError when trying to set the FileHandler for the log_file_writer" in result.stderr
    assert reported is log_errors
    assert not (tmp_path / ".tabulon").exists()


@pytest.mark.parametrize("blocker", ["file", "read-only"])
def test_other_file_system_errors_still_import(tmp_path, blocker):
    if blocker == "file":
        (tmp_path / ".tabulon").write_text("a file where the folder should be")
        before = ""
    else:
        before = """
            import errno, logging
            class ReadOnly(logging.FileHandler):
                def __init__(self, *args, **kwargs):
                    raise OSError(errno.EROFS, "Read-only file system")
            logging.FileHandler = ReadOnly
        """
    result = load_in(tmp_path, before, "print(hasattr(lfw, 'handler'), tabulon.enable is not None)")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["False", "True"]


def test_logger_is_the_named_debug_logger():
    logger = logging.getLogger("tabulon.log_file_writer")
    assert log_file_writer.log_file_writer is logger
    assert logger.level == logging.DEBUG and logger.propagate


@pytest.mark.parametrize("content, printed", [("", "\n"), ("line one\nline two\n", "line one\nline two\n\n")])
def test_print_log_contents(tmp_path, monkeypatch, capsys, content, printed):
    path = tmp_path / "ERROR_LOGS"
    path.write_text(content)
    monkeypatch.setattr(log_file_writer, "ERROR_LOG_FILE", path)
    assert log_file_writer.print_log_contents() is None
    assert capsys.readouterr().out == printed


def test_print_log_contents_without_file_raises(tmp_path, monkeypatch):
    monkeypatch.setattr(log_file_writer, "ERROR_LOG_FILE", tmp_path / "missing")
    with pytest.raises(FileNotFoundError):
        log_file_writer.print_log_contents()
    assert "tbn.setup.log_file_writer.print_log_contents()" in log_file_writer.print_log_contents.__doc__
