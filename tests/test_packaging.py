"""Packaging: a wheel built from a clean clone carries the browser side, a source
archive carries it built, and a build that cannot make it stops with a clear error.

The wheels here are built with TBN_WITHOUT_MODULES=ON, which skips compiling the
extension modules (minutes at -O2) and runs everything else of the wheel build:
the configure step that builds the browser side and the install rules that place
it. Builds run without build isolation, with the build tools of this interpreter.
"""
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
LABEXTENSION = "share/jupyter/labextensions/tabulon/"
NO_MODULES = "-Ccmake.define.TBN_WITHOUT_MODULES=ON"

pytestmark = [
    pytest.mark.skipif(not (ROOT / ".git").exists(), reason="needs the git checkout"),
    pytest.mark.skipif(shutil.which("npm") is None, reason="needs Node.js and npm (tools/setup installs them)"),
    # The packaging does not depend on the pandas or plotly version: one run is enough.
    pytest.mark.skipif(bool(os.environ.get("TBN_SKIP_PACKAGING_TESTS")), reason="packaging tested once"),
]


def clean_clone(dest):
    """The files that a fresh clone of this tree holds (with uncommitted changes, without
    anything built or ignored)."""
    listed = subprocess.run(
        ["git", "ls-files", "--cached", "--others", "--exclude-standard", "-z"],
        cwd=ROOT, check=True, capture_output=True, text=True,
    ).stdout.split("\0")
    for name in filter(None, listed):
        source = ROOT / name
        if source.is_file():
            target = dest / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)
    assert not (dest / "tabulon" / "labextension").exists()
    return dest


def pip_wheel(source, out, *options):
    return subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "-q", "-w", str(out),
         NO_MODULES, *options, str(source)],
        capture_output=True, text=True, timeout=900,
    )


def labextension_files(names):
    return {name.split(LABEXTENSION, 1)[1] for name in names if LABEXTENSION in name}


def assert_carries_the_browser_side(files):
    assert "package.json" in files and "install.json" in files, sorted(files)[:20]
    assert any(f.startswith("static/remoteEntry.") and f.endswith(".js") for f in files), sorted(files)


def test_wheel_from_a_clean_clone_builds_the_browser_side_and_the_source_archive_carries_it(tmp_path):
    src = clean_clone(tmp_path / "clone")
    done = pip_wheel(src, tmp_path / "wheels")
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-6000:]
    (wheel,) = (tmp_path / "wheels").glob("tabulon-*.whl")
    names = zipfile.ZipFile(wheel).namelist()
    assert "tabulon/__init__.py" in names
    assert_carries_the_browser_side(labextension_files(names))

    # The source archive, made in that tree, carries the built browser side ...
    made = subprocess.run(
        [sys.executable, "-c",
         "import sys; from scikit_build_core.build import build_sdist; print(build_sdist(sys.argv[1]))",
         str(tmp_path / "sdist")],
        cwd=src, capture_output=True, text=True, timeout=600,
    )
    assert made.returncode == 0, made.stdout[-3000:] + made.stderr[-3000:]
    archive = tmp_path / "sdist" / made.stdout.strip().splitlines()[-1]
    with tarfile.open(archive) as tar:
        members = tar.getnames()
        top = members[0].split("/")[0]
        assert_carries_the_browser_side(
            {m.split("/tabulon/labextension/", 1)[1] for m in members if "/tabulon/labextension/" in m})
        assert not any("node_modules" in m for m in members)
        tar.extractall(tmp_path / "unpacked", filter="data")

    # ... so that a wheel built from it needs no Node.js.
    done = pip_wheel(tmp_path / "unpacked" / top, tmp_path / "from-sdist", "-Ccmake.define.TBN_NPM=/nonexistent/npm")
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-6000:]
    (wheel,) = (tmp_path / "from-sdist").glob("tabulon-*.whl")
    assert_carries_the_browser_side(labextension_files(zipfile.ZipFile(wheel).namelist()))


def test_without_npm_the_wheel_build_stops_with_a_clear_error(tmp_path):
    src = clean_clone(tmp_path / "clone")
    done = pip_wheel(src, tmp_path / "wheels", "-Ccmake.define.TBN_NPM=/nonexistent/npm")
    assert done.returncode != 0
    output = " ".join((done.stdout + done.stderr).split())
    assert "tabulon's browser side (tabulon/labextension) is not built" in output, output[-3000:]
    assert "Install Node.js and npm" in output
    assert not list((tmp_path / "wheels").glob("*.whl"))
