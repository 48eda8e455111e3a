"""Packaging: the real wheel, built from a clean clone, installs into a fresh virtual
environment and works there; a wheel built from a clean clone carries the browser
side, a source archive carries it built, and a build that cannot make it stops with a
clear error.

The real wheel is built the way the in-place build compiles (same flags, same
compiler, paths relative to the tree), so that it takes its objects from ccache and
costs little more than linking. The quick checks of the browser side build wheels
with TBN_WITHOUT_MODULES=ON, which skips compiling the modules and runs everything
else of the wheel build. Builds run without build isolation, with the build tools of
this interpreter.
"""
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tarfile
import textwrap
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
    assert any(name.endswith(".dist-info/licenses/LICENSE") for name in names), names[-10:]
    # every bundled package of the browser side with its licence text, also one that
    # ships no licence file (its README states it)
    (report_name,) = [n for n in names if n.endswith(LABEXTENSION + "static/third-party-licenses.json")]
    report = json.loads(zipfile.ZipFile(wheel).read(report_name))
    texts = {p["name"]: p["extractedText"] for p in report["packages"]}
    assert {"tom-select", "@orchidjs/sifter"} <= set(texts), sorted(texts)
    assert all(text.strip() for text in texts.values()), [name for name, text in texts.items() if not text.strip()]
    assert "Apache License, Version 2.0" in texts["@orchidjs/sifter"]
    # the metadata an index shows
    (metadata,) = [n for n in names if n.endswith(".dist-info/METADATA")]
    classifiers = re.findall(r"^Classifier: (.+)$", zipfile.ZipFile(wheel).read(metadata).decode(), re.M)
    for classifier in ["Framework :: Jupyter :: JupyterLab :: 4",
                       "Framework :: Jupyter :: JupyterLab :: Extensions :: Prebuilt",
                       "Programming Language :: Python :: 3.11"]:
        assert classifier in classifiers, classifiers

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
        assert f"{top}/LICENSE" in members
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


def test_two_modules_with_one_output_stop_the_configure_step(tmp_path):
    """helper/utils and explore/utils link into their own package folders; a second
    source that would produce the same file is named with the first one."""
    src = clean_clone(tmp_path / "clone")
    shutil.copy(src / "tabulon/helper/utils.cpp", src / "tabulon/helper/utils.old.cpp")
    cmake = shutil.which("cmake", path=str(Path(sys.executable).parent)) or shutil.which("cmake")
    done = subprocess.run(
        [cmake, "-S", str(src), "-B", str(tmp_path / "build"), "-G", "Ninja",
         f"-DPython_EXECUTABLE={sys.executable}", f"-Dpybind11_DIR={pybind11_cmake_dir()}"],
        capture_output=True, text=True, timeout=300,
    )
    assert done.returncode != 0
    output = " ".join((done.stdout + done.stderr).split())
    assert "Two modules would be written to the same file" in output, output[-3000:]
    assert "tabulon/helper/utils.cpp and " in output and "tabulon/helper/utils.old.cpp" in output


# Dependencies that no module imports by name: what needs them instead.
NEEDED_WITHOUT_AN_IMPORT = {
    "ipykernel": "the kernel that runs the generated code",
    "anywidget": "plotly's FigureWidget",
    "openpyxl": "pd.read_excel of xlsx, xlsm, xltx and xltm workbooks",
    "xlrd": "pd.read_excel of xls and xlt workbooks",
    "pyxlsb": "pd.read_excel of xlsb workbooks",
    "jinja2": "the pandas Styler of the pivot table view",
}
IMPORT_NAMES = {"ipython": "IPython", "attrs": "attr"}


def test_every_dependency_is_imported_or_needed_for_a_stated_reason():
    import tomllib

    from packaging.requirements import Requirement

    dependencies = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["dependencies"]
    sources = "\n".join(p.read_text() for folder in ("tabulon", "native") for p in (ROOT / folder).rglob("*.[ch]pp"))
    for dependency in dependencies:
        name = Requirement(dependency).name.lower()
        module = IMPORT_NAMES.get(name, name)
        imported = re.search(rf'import(?:_module)?\("{re.escape(module)}[".]', sources)
        assert imported or name in NEEDED_WITHOUT_AN_IMPORT, f"{name}: nothing imports it"
        assert not (imported and name in NEEDED_WITHOUT_AN_IMPORT), f"{name} is imported: drop it from the list"


def pybind11_cmake_dir():
    import pybind11

    return pybind11.get_cmake_dir()


# ---------------------------------------------------------------- the real wheel

# Run in the fresh environment, from a folder outside the tree: every module of the
# installed package imports, and none comes from the tree.
WALK = """
import importlib, json, pkgutil, sys
import tabulon, sigrank
names, failed = [], {}
for info in pkgutil.walk_packages(tabulon.__path__, "tabulon.", onerror=lambda name: failed.setdefault(name, "walk")):
    names.append(info.name)
    try:
        importlib.import_module(info.name)
    except Exception as error:
        failed[info.name] = repr(error)
print(json.dumps({"files": [tabulon.__file__, sigrank.__file__], "names": names, "failed": failed}))
"""

# A kernel of the fresh environment displays a DataFrame: the display bundle carries
# the widget view whose first row is the toggle row.
KERNEL = """
import json
from jupyter_client.manager import start_new_kernel

km, kc = start_new_kernel(kernel_name="python3", startup_timeout=120)
try:
    bundles, printed = [], []

    def keep(msg):
        if msg["msg_type"] in ("display_data", "execute_result"):
            bundles.append(msg["content"]["data"])
        elif msg["msg_type"] == "stream":
            printed.append(msg["content"]["text"])
        elif msg["msg_type"] == "error":
            printed.append("\\n".join(msg["content"]["traceback"]))

    kc.execute_interactive("import pandas as pd, tabulon as tbn\\npd.DataFrame({'a': [1, 2]})",
                           output_hook=keep, timeout=120)
    views = [b["application/vnd.jupyter.widget-view+json"]["model_id"] for b in bundles
             if "application/vnd.jupyter.widget-view+json" in b]
    if views:
        kc.execute_interactive(
            "from ipywidgets.widgets.widget import _instances\\n"
            f"row = _instances[{views[0]!r}]\\n"
            "print(type(row).__module__, type(row).__name__)",
            output_hook=keep, timeout=120)
    print(json.dumps({"bundles": [sorted(b) for b in bundles], "printed": printed}))
finally:
    kc.stop_channels()
    km.shutdown_kernel(now=True)
"""


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    assert done.returncode == 0, f"{command}\n{done.stdout[-3000:]}\n{done.stderr[-6000:]}"
    return done


def test_the_real_wheel_installs_into_a_fresh_environment_and_works_there(tmp_path):
    src = clean_clone(tmp_path / "clone")
    build_python = sys.executable
    if sys.prefix != sys.base_prefix and Path(sys.prefix) == ROOT / ".venv":
        # The build's tools by the same path relative to the tree as in the in-place
        # build: ccache then sees the same command lines.
        (src / ".venv").symlink_to(ROOT / ".venv")
        build_python = str(src / ".venv" / "bin" / Path(sys.executable).name)
    if (ROOT / "tabulon" / "labextension" / "package.json").exists():
        # The browser side as tools/build-js made it (building it from a clean clone is
        # checked above).
        shutil.copytree(ROOT / "tabulon" / "labextension", src / "tabulon" / "labextension")
    # The in-place build's compiler (CMake's default c++): the compiler's name is part
    # of ccache's key, and scikit-build-core would pick Python's recommended g++.
    build_env = dict(os.environ, CXX=os.environ.get("CXX", "c++"))
    ccache = shutil.which("ccache")
    if ccache and "CCACHE_DIR" not in build_env:
        # The user's cache, which the tests' temporary HOME would hide.
        owner_home = dict(os.environ, HOME=pwd.getpwuid(os.getuid()).pw_dir)
        build_env["CCACHE_DIR"] = subprocess.run(
            [ccache, "--get-config", "cache_dir"], env=owner_home, capture_output=True, text=True).stdout.strip()
    run([build_python, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "-q", "-w",
         str(tmp_path / "wheels"), str(src)], env=build_env, timeout=3600)
    (wheel,) = (tmp_path / "wheels").glob("tabulon-*.whl")

    fresh = tmp_path / "fresh"
    run([sys.executable, "-m", "venv", str(fresh)], timeout=300)
    python = fresh / "bin" / "python"
    run([str(python), "-m", "pip", "install", "-q", "--disable-pip-version-check", "--no-compile",
                      str(wheel), "jupyterlab"],
        timeout=1800)

    outside, home = tmp_path / "outside", tmp_path / "home"
    outside.mkdir()
    home.mkdir()
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "VIRTUAL_ENV", "IPYTHONDIR") and not k.startswith("JUPYTER")}
    env.update(HOME=str(home), PATH=f"{fresh / 'bin'}{os.pathsep}{env.get('PATH', '')}")

    walked = json.loads(run([str(python), "-c", WALK], cwd=outside, env=env, timeout=600).stdout.splitlines()[-1])
    assert walked["failed"] == {}
    site = Path(run([str(python), "-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])"],
                    env=env, timeout=60).stdout.strip())
    assert all(Path(f).is_relative_to(site) for f in walked["files"]), walked["files"]
    expected = {
        ".".join(p.relative_to(ROOT).with_suffix("").parts)
        for p in (ROOT / "tabulon").rglob("*.cpp")
    } | {".".join(p.parent.relative_to(ROOT).parts) for p in (ROOT / "tabulon").rglob("__init__.py")}
    expected.discard("tabulon")
    assert set(walked["names"]) == expected

    listed = run([str(fresh / "bin" / "jupyter"), "labextension", "list"], cwd=outside, env=env, timeout=300)
    plain = re.sub(r"\x1b\[[0-9;]*m", "", listed.stdout + listed.stderr)
    assert re.search(r"tabulon v\S+\s+enabled\s+OK", plain), plain

    shown = json.loads(run([str(python), "-c", KERNEL], cwd=outside, env=env, timeout=600).stdout.splitlines()[-1])
    assert ["application/vnd.jupyter.widget-view+json", "text/html", "text/plain"] in shown["bundles"], shown
    assert "".join(shown["printed"]).split() == ["tabulon.setup.notebook_display", "ToggleRow"], shown
    # The documented write of the import: the commented-out start-up file of IPython's profile.
    startup = home / ".ipython" / "profile_default" / "startup" / "tabulon_autoimport.py"
    assert "# import tabulon as tbn" in startup.read_text()
