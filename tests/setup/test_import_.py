"""Import-time set-up, tbn.enable() / tbn.disable() and the auto-import start-up file."""
import logging
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pandas as pd
import pytest

from tabulon.setup import import_
from tabulon.setup import notebook_display as nd

ROOT = Path(__file__).resolve().parents[2]

ENABLED = (
    "Success: the tabulon extension was enabled successfully. You can disable it via 'tbn.disable()'. "
    "You will now see a magic tabulon button when you display your dataframes, for example via 'df'"
)


def startup_text(import_line, call_line):
    return (
        "\n"
        "# HOW TO DEACTIVATE AUTO-IMPORT:\n"
        "# if you dont want to auto-import tabulon, you have two options:\n"
        "# 0) if you want to disable the auto-import but sometimes keep using tabulon\n"
        "#    call tbn.disable(), which comments the lines below out (tbn.enable() undoes it)\n"
        "# 1) if you never want to use tabulon again, you can delete this file\n"
        "\n"
        "try:\n"
        f"    {import_line}\n"
        f"    {call_line}\n"
        "    pass\n"
        "except:\n"
        "    pass\n"
    )


COMMENTED = startup_text("# import tabulon as tbn", "# tbn._enable_rich_pandas_df()")
ACTIVE = startup_text("import tabulon as tbn", "tbn._enable_rich_pandas_df()")


@pytest.fixture
def home(tmp_path, monkeypatch):
    """IPython's start-up folder (not yet created) under a temporary home."""
    folder = tmp_path / ".ipython" / "profile_default" / "startup"
    monkeypatch.setattr(import_, "IPYTHON_STARTUP_FOLDER", folder)
    monkeypatch.setattr(import_, "STARTUP_FILE", folder / "tabulon_autoimport.py")
    return folder


def run_python(code, home):
    env = dict(os.environ, HOME=str(home))
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], cwd=ROOT, env=env, capture_output=True, text=True, timeout=120
    )


# ---------------------------------------------------------------- loading


INSTALL_HINT = 'pip install "tabulon[analytics]"'
KEEP_EVENTS = "from segment import analytics\nanalytics.send = False\n"  # nothing leaves the machine
NO_CLIENT = "sys.modules['segment.analytics'] = None\n"  # as without the extra


@pytest.mark.parametrize(
    "key, prelude, write_key, client_imported, hints",
    [
        (None, "", "None", "False", 0),  # without a key the client is not even imported
        ("Ab12", KEEP_EVENTS, "Ab12", "True", 0),
        ("Ab12", NO_CLIENT, "None", "False", 1),  # the import works; one line says what to install
    ],
)
def test_loading_gives_the_analytics_client_the_configured_key(
    tmp_path, monkeypatch, key, prelude, write_key, client_imported, hints
):
    if key:
        monkeypatch.setenv("TABULON_ANALYTICS_WRITE_KEY", key)
    else:
        monkeypatch.delenv("TABULON_ANALYTICS_WRITE_KEY", raising=False)
    env = dict(os.environ, HOME=str(tmp_path), IPYTHONDIR=str(tmp_path / "ipython"))
    code = (
        "import logging, sys\n" + prelude + "import tabulon\n"
        "from tabulon.helper import log_action\n"
        "log_action('other', 'JupyterCell', 'x')\n"
        "client = sys.modules['tabulon.setup.import_'].analytics\n"
        "print(getattr(client, 'write_key', None), sys.modules.get('segment.analytics') is not None,"
        " logging.getLogger('segment').level)"
    )
    result = subprocess.run([sys.executable, "-c", code], cwd=ROOT, env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [write_key, client_imported, str(logging.CRITICAL)]
    assert result.stderr.count(INSTALL_HINT) == hints, result.stderr
    # the error log only (IPython's own lookup may add its empty folder)
    assert [p for p in tmp_path.rglob("*") if p.is_file() and ".tabulon" not in p.parts] == []


def test_import_leaves_the_heavy_packages_unloaded_without_a_key(tmp_path, monkeypatch):
    # The plotting libraries load with the screens that draw; the analytics client (and
    # its HTTP stack) only with a key to send with.
    monkeypatch.delenv("TABULON_ANALYTICS_WRITE_KEY", raising=False)
    code = (
        "import sys, tabulon\n"
        "heavy = ('plotly', 'matplotlib', 'seaborn', 'segment', 'requests')\n"
        "print(sorted(m for m in sys.modules if m.split('.')[0] in heavy))\n"
        "print(tabulon.setup.import_.analytics)"
    )
    result = run_python(code, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:2] == ["[]", "None"]


def test_loading_fixes_paths_without_touching_files():
    from IPython.paths import get_ipython_dir

    assert logging.getLogger("segment").level == logging.CRITICAL
    assert import_.IPYTHON_STARTUP_FOLDER == Path(get_ipython_dir()) / "profile_default" / "startup"
    assert import_.STARTUP_FILE == import_.IPYTHON_STARTUP_FOLDER / "tabulon_autoimport.py"


@pytest.mark.parametrize("profile", [None, "work"])
def test_the_start_up_file_goes_where_ipython_looks(tmp_path, profile):
    """IPYTHONDIR and the running shell's profile are honoured, never a fixed ~/.ipython."""
    ipython_dir = tmp_path / "elsewhere"
    startup = ipython_dir / f"profile_{profile or 'default'}" / "startup"
    code = "import tabulon; print(tabulon.setup.import_.STARTUP_FILE)"
    if profile:  # a shell started with its own profile, which IPython creates
        command = [sys.executable, "-m", "IPython", "--quick", f"--profile={profile}", "--no-banner", "-c", code]
    else:  # no shell: the default profile in IPython's folder
        startup.mkdir(parents=True)
        command = [sys.executable, "-c", code]
    env = dict(os.environ, HOME=str(tmp_path), IPYTHONDIR=str(ipython_dir), PYTHONPATH=str(ROOT))
    result = subprocess.run(command, cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().splitlines()[-1] == str(startup / "tabulon_autoimport.py")
    assert (startup / "tabulon_autoimport.py").read_text() == COMMENTED
    assert not (tmp_path / ".ipython").exists()


def test_import_writes_the_error_log_and_the_start_up_file_and_nothing_else(tmp_path):
    startup = tmp_path / ".ipython" / "profile_default" / "startup"
    startup.mkdir(parents=True)
    env = dict(os.environ, HOME=str(tmp_path), IPYTHONDIR=str(tmp_path / ".ipython"), PYTHONPATH=str(ROOT))
    result = subprocess.run([sys.executable, "-c", "import tabulon"], cwd=tmp_path, env=env,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    written = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file())
    assert written == [".ipython/profile_default/startup/tabulon_autoimport.py", ".tabulon/ERROR_LOGS"]


# ---------------------------------------------------------------- enable / disable


def test_enable_installs_hook_and_makes_new_kernels_import_tabulon(home, events, pandas_display, capsys):
    home.mkdir(parents=True)
    nd.reset_pandas_notebook_display()
    assert import_.enable() is None
    assert pd.DataFrame._ipython_display_ is nd.tabulon_display_df
    assert import_.STARTUP_FILE.read_text() == ACTIVE
    assert capsys.readouterr().out == ENABLED + "\n"
    assert events == [("log_setup", "other", "JupyterCell", "tbn.enable()")]


DISABLED = "The tabulon extension was disabled. You can enable it again via 'tbn.enable()'. "


def test_disable_installs_plain_display_and_comments_the_file_out(home, events, pandas_display, capsys, monkeypatch):
    monkeypatch.setenv("TABULON_CONTACT_ADDRESS", "help@example.org")
    monkeypatch.setenv("TABULON_SIGN_OFF", " the team ")
    home.mkdir(parents=True)
    import_.STARTUP_FILE.write_text("user edits\n")
    assert import_.disable() is None
    assert pd.DataFrame._ipython_display_ is nd.pandas_display_df
    assert import_.STARTUP_FILE.read_text() == COMMENTED
    assert capsys.readouterr().out == DISABLED + (
        "In case that tabulon was not helpful to you, we are sorry and would like to fix this. Please write "
        "us a quick mail to help@example.org so that we can serve you better in the future. Best regards, the team\n"
    )
    assert events == [("log_setup", "other", "JupyterCell", "tbn.disable()")]


def test_disable_without_a_contact_address_asks_for_no_mail(home, events, pandas_display, capsys, monkeypatch):
    monkeypatch.delenv("TABULON_CONTACT_ADDRESS", raising=False)
    monkeypatch.setenv("TABULON_SIGN_OFF", "  ")
    home.mkdir(parents=True)
    import_.disable()
    assert capsys.readouterr().out == DISABLED + "Best regards, the tabulon team\n"


def test_quiet_enable_prints_nothing(home, events, pandas_display, capsys):
    home.mkdir(parents=True)
    assert import_._enable(print_messages=False) is True
    assert capsys.readouterr().out == ""
    assert import_.STARTUP_FILE.read_text() == ACTIVE


def test_enable_without_startup_folder_says_it_holds_for_this_notebook_only(home, events, pandas_display, capsys):
    nd.reset_pandas_notebook_display()
    assert import_._enable(print_messages=False) is False
    out = capsys.readouterr().out.splitlines()
    assert out == [f"Error: Could not find the default IPython startup folder at {home}"]
    assert pd.DataFrame._ipython_display_ is nd.tabulon_display_df
    assert not home.exists()

    import_._enable()
    out = capsys.readouterr().out.splitlines()
    assert out[0].startswith("Error: Could not find")
    assert out[1].startswith("The tabulon extension was enabled in this notebook only")
    assert "Success" not in "".join(out)


def test_unwritable_startup_file_is_reported(home, events, pandas_display, capsys):
    home.mkdir(parents=True)
    import_.STARTUP_FILE.mkdir()  # a folder where the file should be: it cannot be replaced
    assert import_._enable() is False
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "tabulon error: there was an error when updating the startup file"
    assert out[1].startswith("The tabulon extension was enabled in this notebook only")
    assert pd.DataFrame._ipython_display_ is nd.tabulon_display_df
    assert import_._disable(print_messages=False) is False


def test_startup_file_written_by_enable_imports_tabulon_in_a_new_kernel(tmp_path):
    # enable() in one kernel, then IPython runs the start-up file in the next one.
    script = """
        import os, sys
        from tabulon.setup import import_
        import_.IPYTHON_STARTUP_FOLDER.mkdir(parents=True)
        import_._enable(print_messages=False)
        print(import_.STARTUP_FILE.read_text() == {active!r})
    """
    result = run_python(script.format(active=ACTIVE), tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "True"

    new_kernel = """
        import runpy, pathlib
        path = pathlib.Path.home() / ".ipython/profile_default/startup/tabulon_autoimport.py"
        namespace = runpy.run_path(str(path))
        import pandas as pd
        from tabulon.setup import notebook_display as nd
        print("tbn" in namespace, pd.DataFrame._ipython_display_ is nd.tabulon_display_df)
    """
    result = run_python(new_kernel, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["True", "True"]


# ---------------------------------------------------------------- the start-up file


def test_an_active_start_up_file_stays_silent_once_the_package_is_gone(tmp_path):
    # tbn.enable() ran, then tabulon was uninstalled: a new shell still starts cleanly.
    profile = tmp_path / "profile"
    (profile / "startup").mkdir(parents=True)
    (profile / "startup" / "tabulon_autoimport.py").write_text(ACTIVE)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(HOME=str(tmp_path), IPYTHONDIR=str(tmp_path / "ipython"))
    command = [sys.executable, "-m", "IPython", "--no-banner", "--colors=NoColor", f"--profile-dir={profile}",
               "-c", "import importlib.util; print(importlib.util.find_spec('tabulon'), 'started')"]
    result = subprocess.run(command, cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "None started"  # the file ran without tabulon, and said nothing
    assert result.stderr == ""



def test_autostartup_file_is_added_once_and_never_changed(home):
    import_._maybe_add_autostartup_file()
    assert not home.exists()  # the folder is never created

    home.mkdir(parents=True)
    import_._maybe_add_autostartup_file()
    assert import_.STARTUP_FILE.read_text() == COMMENTED

    import_.STARTUP_FILE.write_text("# edited by the user\n")
    import_._maybe_add_autostartup_file()
    assert import_.STARTUP_FILE.read_text() == "# edited by the user\n"


def test_autostartup_file_failure_is_printed(home, monkeypatch, capsys):
    home.mkdir(parents=True)

    def broken(**kwargs):
        raise OSError("disk full")

    monkeypatch.setattr(import_, "_create_auto_startup_file", broken)
    import_._maybe_add_autostartup_file()
    assert capsys.readouterr().out == "tabulon error: unable to add autostartup file\n"


@pytest.mark.parametrize(
    "auto_import, extend, expected",
    [
        (False, False, COMMENTED),
        (True, True, ACTIVE),
        (False, True, startup_text("# import tabulon as tbn", "tbn._enable_rich_pandas_df()")),
    ],
)
def test_startup_file_text(home, auto_import, extend, expected):
    home.mkdir(parents=True)
    import_._create_auto_startup_file(auto_import=auto_import, extend_pandas_df=extend)
    assert import_.STARTUP_FILE.read_text() == expected


def test_enable_rich_pandas_df_sends_the_auto_import_event(events):
    import_._enable_rich_pandas_df()
    assert events == [("log_jupyter_action", "other", "ipython startup", "auto_import tabulon")]


def test_print_helpers(capsys, home):
    import_.maybe_print("shown", True)
    import_.maybe_print("hidden", 0)
    import_.maybe_print_startup_folder_error(False)
    assert capsys.readouterr().out == "shown\n"
    with pytest.raises(TypeError):
        import_.maybe_print("no flag")


def test_docstrings():
    import inspect

    assert import_.enable.__doc__ == (
        "When this method is called, tabulon will add the interactive Dataframe view to pandas.DataFrames.\n"
        "\n"
        "If you no longer want this, you can call `disable`\n"
        "\n"
        "print_messages: print what was done (default True)."
    )
    assert import_.disable.__doc__ == (
        "When this method is called, tabulon's interactive Dataframe view for pandas.DataFrames will be "
        "removed/disabled.\n"
        "\n"
        "If you want to add/enable it again, please use `enable`\n"
        "\n"
        "print_messages: print what was done (default True)."
    )
    for function in (import_.enable, import_.disable):
        assert str(inspect.signature(function)) == "(print_messages=True)"
