"""The display hook in JupyterLab: a DataFrame cell shows the toggle row above the
static table, the button swaps in the interface and back, and `tbn` shows the start
screen."""
import json

import pytest

from tests.browser.conftest import assert_no_widget_error

pytestmark = pytest.mark.browser

WIDGET_VIEW = "application/vnd.jupyter.widget-view+json"


def test_dataframe_cell_toggles_between_table_and_interface(nb):
    nb.run(
        "import tabulon as tbn\n"
        "import pandas as pd\n"
        "sales = pd.DataFrame({'city': ['Lima', 'Osaka', '<b>Accra</b>'], 'units': [3, 4, 5]})"
    )
    assert nb.eval("tbn._ipython_display_ is not None and type(tbn).__name__") == "TabulonModuleWrapper"
    out = nb.run("sales")
    show_ui = out.locator(".tabulon-show-ui-button")
    show_ui.wait_for(state="visible", timeout=60_000)  # the interface has loaded off the kernel thread
    assert_no_widget_error(out)
    assert show_ui.inner_text().strip() == "Show tabulon UI"

    table = out.locator("table.dataframe")
    assert table.is_visible()
    assert "Osaka" in table.inner_text()
    assert "<b>Accra</b>" in table.inner_text()  # the cell value shown as text, not markup
    interface = out.locator(".tabulon-wrangler").first
    assert not interface.is_visible()

    show_ui.click()
    interface.wait_for(state="visible")
    assert not table.is_visible()
    assert nb.eval("__import__('tabulon.config').config.SHOW_TABULON_UI") is True

    back = out.locator(".tabulon-button-secondary-outline")
    assert back.inner_text().strip() == "Show static HTML"
    assert back.bounding_box()["y"] < interface.bounding_box()["y"]  # the switch stays on top
    back.click()
    table.wait_for(state="visible")
    assert not interface.is_visible()
    assert nb.eval("__import__('tabulon.config').config.SHOW_TABULON_UI") is False


def test_saved_output_keeps_text_and_html_for_front_ends_without_widgets(nb):
    nb.run("import pandas as pd\nsmall = pd.DataFrame({'a': [1, 2]})")
    out = nb.run("small")
    out.locator(".tabulon-show-ui-button").wait_for(state="visible", timeout=60_000)
    nb.page.evaluate("() => window.jupyterapp.commands.execute('docmanager:save')")
    nb.page.wait_for_function("() => !window.__tbnPanel.context.model.dirty", timeout=30_000)

    import nbformat

    content = nb.server.api("GET", f"/api/contents/{nb.name}")["content"]
    notebook = nbformat.from_dict(content)
    nbformat.validate(notebook)
    outputs = [o for cell in notebook.cells if cell.get("source") == "small" for o in cell.outputs]
    (output,) = [o for o in outputs if WIDGET_VIEW in o.get("data", {})]
    data = output["data"]
    assert set(data) == {"text/plain", "text/html", WIDGET_VIEW}
    assert data["text/plain"] == nb.eval("repr(small)")
    assert "<table" in data["text/html"] and "dataframe" in data["text/html"]
    model_id = data[WIDGET_VIEW]["model_id"]
    assert isinstance(model_id, str) and model_id and json.dumps(data[WIDGET_VIEW]) == json.dumps({"model_id": model_id})


def test_package_object_shows_the_start_screen(nb):
    out = nb.run("import tabulon as tbn\ntbn")
    version_line = out.locator("text=tabulon version").first
    version_line.wait_for(state="visible")
    assert_no_widget_error(out)
    version = nb.eval("tbn.__version__")
    assert version_line.inner_text().strip() == f"tabulon version {version}"
    assert out.locator(".tabulon-ui").first.is_visible()
    assert "&lt;module" not in out.inner_text() and "<module 'tabulon'" in out.inner_text()
    if nb.eval("__import__('tabulon.setup.start_screen').setup.start_screen.CSVLoader is not None"):
        assert out.locator(".tabulon-button", has_text="Read CSV file").is_visible()
        assert out.locator(".tabulon-button", has_text="Read Excel file").is_visible()


def test_disable_and_enable_switch_the_row_off_and_on(nb):
    nb.run("import tabulon as tbn\nimport pandas as pd\nplain = pd.DataFrame({'x': [7]})")
    try:
        printed = nb.execute("tbn.disable()")
        assert "The tabulon extension was disabled." in printed
        out = nb.run("plain")
        out.locator("table.dataframe").wait_for(state="visible")
        assert out.locator(".tabulon-show-ui-button").count() == 0 and "tabulon is loading" not in out.inner_text()

        printed = nb.execute("tbn.enable()")
        assert "You can disable it via 'tbn.disable()'" in printed
        out = nb.run("plain")
        out.locator(".tabulon-show-ui-button").wait_for(state="visible", timeout=60_000)
    finally:  # the next tests need the hook
        nb.execute("import tabulon.setup.notebook_display as _nd\n_nd.extend_pandas_notebook_display()")


def test_interface_that_fails_to_load_shows_its_error(nb):
    nb.execute(
        "import tabulon.wrangler as _w\n"
        "_create = _w.create_dataframe_ui\n"
        "def _broken(*args, **kwargs):\n"
        "    raise RuntimeError('interface unavailable')\n"
        "_w.create_dataframe_ui = _broken"
    )
    try:
        out = nb.run("import pandas as pd\npd.DataFrame({'y': [1]})")
        button = out.locator(".tabulon-show-ui-button")
        button.wait_for(state="visible", timeout=60_000)
        button.click()
        error = out.locator("text=tabulon could not be loaded").first
        error.wait_for(state="visible")
        assert "interface unavailable" in out.inner_text()
    finally:
        nb.execute("_w.create_dataframe_ui = _create")


def test_dataframe_display_in_notebook7(notebook7_page):
    nb = notebook7_page
    out = nb.run("import tabulon as tbn\nimport pandas as pd\npd.DataFrame({'n': [1, 2, 3]})")
    button = out.locator(".tabulon-show-ui-button")
    button.wait_for(state="visible", timeout=60_000)
    assert out.locator("table.dataframe").is_visible()
    button.click()
    out.locator(".tabulon-wrangler").first.wait_for(state="visible")
    assert not out.locator("table.dataframe").is_visible()
