"""Browser tests: a real JupyterLab server on 127.0.0.1 and headless Chromium.

One server and one browser serve the whole session; each test module opens
its own notebook (one kernel) and each test adds and runs cells in it; the tests
in Notebook 7 share one page. The kernel imports tabulon from the source tree
(the in-place build), and the server finds the browser side through the venv's
labextensions folder (tools/build-js links it there).
"""

import json
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
import uuid
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
ARTIFACTS = Path(__file__).resolve().parent / "artifacts"
CHROMIUM = "/usr/bin/chromium"
CHROMIUM_ARGS = [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
]
SERVER_START_TIMEOUT = 90
KERNEL_TIMEOUT = 90_000  # ms
RUN_TIMEOUT = 60_000  # ms

# Page-side helpers, installed once per notebook page.
PAGE_HELPERS = r"""
() => {
  if (window.__tbn) { return; }
  const app = window.jupyterapp;
  const panel = () => window.__tbnPanel;
  window.__tbn = {
    async run(code, timeout) {
      const p = panel();
      const nb = p.content;
      const index = nb.widgets.length;
      nb.model.sharedModel.insertCell(index, { cell_type: 'code', source: code });
      nb.activeCellIndex = index;
      const cell = nb.widgets[index];
      const id = 'c' + Math.random().toString(36).slice(2);
      cell.node.setAttribute('data-tbn-cell', id);
      // Not awaited: a command that never settles must not hang the test.
      app.commands.execute('notebook:run-cell').catch(e => console.error(e));
      const deadline = Date.now() + timeout;
      while (cell.model.executionCount === null && Date.now() < deadline) {
        await new Promise(r => setTimeout(r, 50));
      }
      const errors = cell.model.outputs.toJSON()
        .filter(o => o.output_type === 'error')
        .map(o => o.ename + ': ' + o.evalue + '\n' + (o.traceback || []).join('\n'));
      return { id, errors, count: cell.model.executionCount };
    },
    async execute(code) {
      const kernel = panel().sessionContext.session.kernel;
      const future = kernel.requestExecute({ code, silent: false, store_history: false });
      let out = '';
      let err = null;
      future.onIOPub = msg => {
        const t = msg.header.msg_type;
        if (t === 'stream') { out += msg.content.text; }
        if (t === 'error') {
          err = msg.content.ename + ': ' + msg.content.evalue + '\n' +
            (msg.content.traceback || []).join('\n');
        }
      };
      const timedOut = await Promise.race([
        future.done.then(() => false),
        new Promise(r => setTimeout(() => r(true), 60000))
      ]);
      if (timedOut) { err = 'the kernel did not answer within 60 s'; }
      return { out, err };
    },
    cellCount() { return panel().content.widgets.length; }
  };
}
"""

ANSI = re.compile(r"\x1b\[[0-9;]*m")


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class LabServer:
    """A JupyterLab server started for the test session."""

    def __init__(self, base, token, root, proc, log):
        self.base = base
        self.token = token
        self.root = root
        self.proc = proc
        self.log = log

    def api(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(
            f"{self.base}{path}",
            data=data,
            method=method,
            headers={"Authorization": f"token {self.token}", "Content-Type": "application/json"},
        )
        with urllib.request.urlopen(req, timeout=30) as resp:
            raw = resp.read()
            return json.loads(raw) if raw else None

    def create_notebook(self, name, cells=()):
        content = {
            "cells": [
                {"cell_type": "code", "execution_count": None, "id": uuid.uuid4().hex[:8],
                 "metadata": {}, "outputs": [], "source": src}
                for src in cells
            ],
            "metadata": {
                "kernelspec": {"name": "python3", "display_name": "Python 3", "language": "python"},
                "language_info": {"name": "python"},
            },
            "nbformat": 4,
            "nbformat_minor": 5,
        }
        self.api("PUT", f"/api/contents/{name}", {"type": "notebook", "format": "json", "content": content})
        return name

    def url(self, path):
        sep = "&" if "?" in path else "?"
        return f"{self.base}{path}{sep}token={self.token}"


@pytest.fixture(scope="session")
def lab_server(tmp_path_factory):
    if not (ROOT / "tabulon" / "labextension" / "package.json").exists():
        pytest.fail("the browser side is not built: run tools/build-js")
    root = tmp_path_factory.mktemp("lab-root")
    home = tmp_path_factory.mktemp("lab-home")
    labconfig = home / "config" / "labconfig"
    labconfig.mkdir(parents=True)
    # No news pop-ups over the page.
    (labconfig / "page_config.json").write_text(
        json.dumps({"disabledExtensions": {"@jupyterlab/apputils-extension:announcements": True}})
    )
    # Every cell stays drawn (no virtual scrolling), so that what a test
    # measures does not depend on where the notebook is scrolled.
    tracker = home / "lab-settings" / "@jupyterlab" / "notebook-extension"
    tracker.mkdir(parents=True)
    (tracker / "tracker.jupyterlab-settings").write_text(json.dumps({"windowingMode": "none"}))
    token = secrets.token_hex(16)
    port = _free_port()
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [str(ROOT), env.get("PYTHONPATH", "")] if p)
    env["JUPYTER_CONFIG_DIR"] = str(home / "config")
    env["JUPYTER_RUNTIME_DIR"] = str(home / "runtime")
    env["IPYTHONDIR"] = str(home / "ipython")
    env["JUPYTERLAB_SETTINGS_DIR"] = str(home / "lab-settings")
    env["JUPYTERLAB_WORKSPACES_DIR"] = str(home / "lab-workspaces")
    env.pop("JUPYTER_TOKEN", None)
    ARTIFACTS.mkdir(exist_ok=True)
    log_path = home / "server.log"
    log = open(log_path, "w")
    cmd = [
        sys.executable, "-m", "jupyterlab",
        "--no-browser",
        "--ServerApp.ip=127.0.0.1",
        f"--ServerApp.port={port}",
        "--ServerApp.port_retries=0",
        f"--IdentityProvider.token={token}",
        f"--ServerApp.root_dir={root}",
        "--LabApp.expose_app_in_browser=True",
        "--JupyterNotebookApp.expose_app_in_browser=True",
        "--LabApp.check_for_updates_class=jupyterlab.NeverCheckForUpdate",
        "--LabApp.extension_manager=readonly",
    ]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        cmd.append("--allow-root")
    proc = subprocess.Popen(cmd, cwd=root, env=env, stdout=log, stderr=subprocess.STDOUT)
    server = LabServer(f"http://127.0.0.1:{port}", token, root, proc, log_path)
    deadline = time.monotonic() + SERVER_START_TIMEOUT
    while True:
        if proc.poll() is not None:
            pytest.fail(f"JupyterLab did not start:\n{log_path.read_text()[-4000:]}")
        try:
            server.api("GET", "/api/status")
            break
        except (urllib.error.URLError, ConnectionError, OSError):
            if time.monotonic() > deadline:
                proc.kill()
                pytest.fail(f"JupyterLab did not answer:\n{log_path.read_text()[-4000:]}")
            time.sleep(0.3)
    yield server
    proc.terminate()
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    log.close()
    shutil.copy(log_path, ARTIFACTS / "server.log")


def _without_browser(reason):
    """Skips the browser tests, or fails them in CI (CI=true), where a run whose browser
    tests all skip would pass without having shown anything in a browser."""
    if os.environ.get("CI") == "true":
        pytest.fail(f"{reason}: the browser tests cannot run")
    pytest.skip(reason)


@pytest.fixture(scope="session")
def browser():
    try:
        from playwright import sync_api
    except ImportError:
        _without_browser("playwright is not installed (tools/setup --test installs it)")
    if not os.path.exists(CHROMIUM):
        _without_browser(f"{CHROMIUM} is missing (tools/setup --test installs it)")
    with sync_api.sync_playwright() as pw:
        browser = pw.chromium.launch(executable_path=CHROMIUM, headless=True, args=CHROMIUM_ARGS)
        yield browser
        browser.close()


class Notebook:
    """A notebook open in the browser, with its kernel."""

    def __init__(self, page, server, name):
        self.page = page
        self.server = server
        self.name = name
        self.console = []
        page.on("console", lambda msg: self.console.append(f"{msg.type}: {msg.text}"))
        page.on("pageerror", lambda exc: self.console.append(f"pageerror: {exc}\n{getattr(exc, 'stack', '')}"))

    def open(self, path):
        page = self.page
        page.goto(self.server.url(path))
        page.wait_for_function(
            """name => {
                const app = window.jupyterapp;
                if (!app || !app.shell) { return false; }
                const w = app.shell.currentWidget;
                if (!w || !w.sessionContext || !w.content || !w.content.model) { return false; }
                if (!w.context || w.context.path !== name) { return false; }
                const k = w.sessionContext.session && w.sessionContext.session.kernel;
                if (!k || k.status !== 'idle' || k.connectionStatus !== 'connected') { return false; }
                window.__tbnPanel = w;
                return true;
            }""",
            arg=self.name,
            timeout=KERNEL_TIMEOUT,
            polling=200,
        )
        page.evaluate(PAGE_HELPERS)
        return self

    def run(self, code, timeout=RUN_TIMEOUT):
        """Adds a code cell at the end, runs it and returns its output area."""
        result = self.page.evaluate("([code, t]) => window.__tbn.run(code, t)", [code, timeout])
        if result["errors"]:
            raise AssertionError("the cell raised:\n" + ANSI.sub("", "\n".join(result["errors"])))
        if result["count"] is None:
            raise AssertionError(f"the cell did not finish within {timeout} ms: {code!r}\n"
                                 + "\n".join(self.console[-10:]))
        return self.page.locator(f'[data-tbn-cell="{result["id"]}"] .jp-Cell-outputArea')

    def execute(self, code):
        """Runs code in the kernel without a cell; returns what it printed."""
        result = self.page.evaluate("code => window.__tbn.execute(code)", code)
        if result["err"]:
            raise AssertionError("the kernel raised:\n" + ANSI.sub("", result["err"]))
        return result["out"]

    def eval(self, expr):
        """The value of a Python expression in the kernel, through JSON."""
        out = self.execute(f"import json as __j\nprint(__j.dumps({expr}))")
        return json.loads(out.strip().splitlines()[-1])

    def wait_for(self, expr, expected, timeout=15.0):
        """Polls a kernel expression until it equals `expected`."""
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            value = self.eval(expr)
            if value == expected:
                return value
            time.sleep(0.2)
        raise AssertionError(f"{expr} is {value!r}, expected {expected!r}")

    def render(self, code, selector, timeout=RUN_TIMEOUT):
        """Runs a cell whose last line displays a widget; waits for `selector`
        inside its output and returns the locator of that element."""
        out = self.run(code, timeout=timeout)
        target = out.locator(selector).first
        try:
            target.wait_for(state="attached", timeout=timeout)
        except Exception:
            text = out.inner_text()
            raise AssertionError(f"{selector} did not appear; the output shows:\n{text}")
        assert_no_widget_error(out)
        return target

    def cell_count(self):
        return self.page.evaluate("() => window.__tbn.cellCount()")


def assert_no_widget_error(output):
    text = output.inner_text()
    assert "Error displaying widget" not in text, text
    assert "Failed to load model class" not in text, text


def _open_notebook(browser, server, name, path_template):
    context = browser.new_context(
        viewport={"width": 1400, "height": 1000},
        permissions=["clipboard-read", "clipboard-write"],
    )
    page = context.new_page()
    page.set_default_timeout(30_000)
    # The page is drawn by a kernel that may share its cores with other work: an
    # assertion waits as long as any other step of a test may wait.
    from playwright.sync_api import expect

    expect.set_options(timeout=30_000)
    server.create_notebook(name)
    nb = Notebook(page, server, name)
    nb.open(path_template.format(name=name))
    return context, nb


@pytest.fixture(scope="module")
def lab_notebook(browser, lab_server, request):
    """A notebook open in JupyterLab, shared by the tests of one module."""
    name = f"{request.module.__name__.rsplit('.', 1)[-1]}.ipynb"
    context, nb = _open_notebook(browser, lab_server, name, "/lab/workspaces/" + name.replace(".", "-") + "/tree/{name}")
    yield nb
    context.close()


@pytest.fixture
def nb(lab_notebook, request):
    """The module's JupyterLab notebook; saves a screenshot when the test fails."""
    yield lab_notebook
    _screenshot_on_failure(request, lab_notebook.page)


@pytest.fixture(scope="session")
def notebook7(browser, lab_server):
    """A notebook open in Notebook 7 (its own page), shared by the tests of every
    module that uses it."""
    context, nb7 = _open_notebook(browser, lab_server, "notebook7.ipynb", "/notebooks/{name}")
    yield nb7
    context.close()


@pytest.fixture
def notebook7_page(notebook7, request):
    """The session's Notebook 7 notebook; saves a screenshot when the test fails."""
    yield notebook7
    _screenshot_on_failure(request, notebook7.page)


def _screenshot_on_failure(request, page):
    """Saves a screenshot of a failed test (of every test when the variable
    TBN_BROWSER_SCREENSHOTS is set)."""
    report = getattr(request.node, "rep_call", None)
    wanted = report is not None and report.failed
    if wanted or os.environ.get("TBN_BROWSER_SCREENSHOTS"):
        ARTIFACTS.mkdir(exist_ok=True)
        safe = re.sub(r"[^A-Za-z0-9_.-]+", "_", request.node.name)
        try:
            page.screenshot(path=str(ARTIFACTS / f"{safe}.png"), full_page=True)
        except Exception as exc:  # the page may be gone
            print(f"no screenshot: {exc}")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"rep_{report.when}", report)
