"""The demo notebook that `tools/start` opens: every cell runs top to bottom in a real
kernel, without an error or a warning, each exploration view is built, and its plugin
works."""

import json
import os
from pathlib import Path

import nbformat
import pytest
from nbclient import NotebookClient

ROOT = Path(__file__).resolve().parents[1]

# Run before the notebook: the views build within their cells, so that the check
# below sees them built (or failed) rather than loading.
PRELUDE = "import tabulon._environment\ntabulon._environment.DEACTIVATE_ASYNC_CALLS = True"

CHECK = """
import ipywidgets, json
from tabulon.plugins import TransformationPlugin

def html_texts(widget):
    if isinstance(widget, ipywidgets.HTML):
        yield widget.value
    for child in getattr(widget, "children", ()):
        yield from html_texts(child)

tabs = [out for out in Out.values() if type(out).__name__ == "ExplorationTab"]
built = {tab.title: "\\n".join(html_texts(tab.parent_tabs)) for tab in tabs}
plugin = next(p for p in TransformationPlugin.get_plugins() if p.__name__ == "DropMissing")(df=df)
plugin.column.value = "Note"
plugin.execute()
print(json.dumps({
    "tabs": {title: ("could not be built" in text or "notification-error" in text) for title, text in built.items()},
    "plugin_rows": [len(plugin.result["result_df"]), int(df["Note"].notna().sum())],
    "df_rows": len(df),
    "glimpse_drawn": f"{len(df)} rows and {df.shape[1]} columns" in built.get("Glimpse", ""),
}))
"""


def test_the_demo_notebook_runs_top_to_bottom(tmp_path, monkeypatch):
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(filter(None, [str(ROOT), os.environ.get("PYTHONPATH")])))
    monkeypatch.setenv("IPYTHONDIR", str(tmp_path / "ipython"))
    notebook = nbformat.read(ROOT / "demo" / "demo.ipynb", as_version=4)
    own = [cell for cell in notebook.cells if cell.cell_type == "code"]
    assert len(own) >= 8
    notebook.cells.insert(0, nbformat.v4.new_code_cell(PRELUDE))
    notebook.cells.append(nbformat.v4.new_code_cell(CHECK))
    NotebookClient(notebook, timeout=300, kernel_name="python3",
                   resources={"metadata": {"path": str(tmp_path)}}).execute()

    for cell in own:
        for output in cell.outputs:
            assert output.output_type != "error", (cell.source, output.get("traceback"))
            assert output.get("name") != "stderr", (cell.source, output.text)  # no warning either
    shown = [cell for cell in own if any("application/vnd.jupyter.widget-view+json" in o.get("data", {})
                                         for o in cell.outputs)]
    sources = [cell.source for cell in shown]
    for call in ["df", "tbn.glimpse(df)", 'tbn.plot(df, "Revenue")', 'tbn.predictors(df, "Revenue")']:
        assert any(source.endswith(call) for source in sources), (call, sources)

    (check,) = notebook.cells[-1].outputs
    result = json.loads(check.text.strip().splitlines()[-1])
    assert result["tabs"] == {"Glimpse": False, "Revenue": False, "Region and Revenue": False,
                              "Predictors of Revenue": False}
    assert result["glimpse_drawn"]
    assert result["plugin_rows"][0] == result["plugin_rows"][1] < result["df_rows"]
