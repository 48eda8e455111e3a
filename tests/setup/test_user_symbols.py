import IPython

from tabulon.setup.user_symbols import get_user_symbols


def test_outside_ipython_an_empty_dict():
    assert IPython.get_ipython() is None
    assert get_user_symbols() == {}
    assert get_user_symbols() is not get_user_symbols()  # nothing shared to write into


def test_the_running_shells_namespace_itself(monkeypatch):
    class Shell:
        user_ns = {"df": 1}

    shell = Shell()
    monkeypatch.setattr(IPython, "get_ipython", lambda: shell)
    assert get_user_symbols() is shell.user_ns


def test_a_real_interactive_shell(tmp_path, monkeypatch):
    from IPython.core.interactiveshell import InteractiveShell

    monkeypatch.setenv("IPYTHONDIR", str(tmp_path))  # leave the user's IPython profile alone

    shell = InteractiveShell.instance()
    try:
        shell.run_cell("zz_value = 41 + 1")
        assert get_user_symbols()["zz_value"] == 42
    finally:
        InteractiveShell.clear_instance()
