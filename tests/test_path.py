import os
import pathlib
import subprocess
import sys

import tabulon._path as paths

ROOT = pathlib.Path(__file__).resolve().parents[1]


def test_root_is_the_package_folder():
    root = paths.TABULON_LIBRARY_ROOT_PATH
    assert isinstance(root, pathlib.Path)
    assert (root / "__init__.py").is_file()
    assert root == (ROOT / "tabulon").resolve()


def _run(code, home):
    env = dict(os.environ, HOME=str(home), PYTHONPATH=str(ROOT))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, cwd=ROOT)


def test_config_folder_is_in_the_home_and_made_when_asked(tmp_path):
    code = (
        "import shutil, tabulon._path as p\n"
        "print(p.TABULON_LIBRARY_CONFIG_PATH)\n"
        "shutil.rmtree(p.TABULON_LIBRARY_CONFIG_PATH, ignore_errors=True)\n"
        "assert p.ensure_config_folder() is True\n"
        "assert p.TABULON_LIBRARY_CONFIG_PATH.is_dir()\n"
    )
    result = _run(code, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(tmp_path / ".tabulon")


def test_an_unwritable_home_fails_nothing_at_import(tmp_path):
    home = tmp_path / "file-not-folder"
    home.write_text("")
    code = (
        "import tabulon._path as p\n"
        "assert p.ensure_config_folder() is False\n"
        "print('ok')\n"
    )
    result = _run(code, home)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
