"""The demo notebook that `tools/start` opens: every cell runs top to bottom in a real
kernel, without an error or a warning, each exploration view is built, and its plugin
works. The two steps its section 2 asks for by clicks are made in the interface of the
displayed `df`, as the page's messages make them, with the names the notebook gives:
`df` stays the sales data that the tour goes on with."""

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

# The clicks of section 2, in the interface of the first displayed `df`, with the names
# that the notebook tells to type.
CLICKS = """
import threading, time, ipywidgets
from tabulon.transformations.row_filter import RowFilter
from tabulon.transformations.aggregate_transformation import GroupbyWithMultiselect
row = next(w for w in list(ipywidgets.Widget.widgets.values()) if type(w).__name__ == "ToggleRow")
row._handle_message_from_js(row, {"type": "show_tabulon_ui"}, None)
for _ in range(600):
    if not row.loading:
        break
    time.sleep(0.05)
wrangler = row.children[0].tab_windows[0].tab_viewable
sales = df
names_offered = []
steps = [(RowFilter, "north"), (GroupbyWithMultiselect, "north_by_product")]
for cls, name in steps:
    t = wrangler.open_transformation(cls)
    names_offered.append(t.new_df_name_input.value)
    if cls is RowFilter:
        condition_row = t.condition_section.get_selectors()[-1]
        condition_row.test_select_column("Region")
        condition_row.condition_dropdown.value = "has value(s)"
        condition_row.condition.selector_group.value = ["North"]
    else:
        t.test_select_groupby_columns(["Product"])
        t.test_select_aggregation_functions(["sum"])
        t.test_choose_columns_to_aggregate(["Revenue"])
    t.new_df_name_input.value = name
    t._execute_asynchronously_and_with_error_catching()  # the Execute button's road
    for thread in threading.enumerate():  # the step's work runs on a timer thread
        if isinstance(thread, threading.Timer):
            thread.join(60)
"""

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
    "names_offered": names_offered,
    "df_is_the_sales_data": df is sales and df.equals(pd.read_csv(tbn.sales_csv, parse_dates=["Month"], index_col="RecordId")),
    "north": north.equals(df[df["Region"] == "North"]),
    "north_by_product": north_by_product.set_index("Product")["Revenue_sum"].equals(
        df[df["Region"] == "North"].groupby("Product")["Revenue"].sum().rename("Revenue_sum")),
}))
"""


def test_the_demo_notebook_runs_top_to_bottom(tmp_path, monkeypatch):
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(filter(None, [str(ROOT), os.environ.get("PYTHONPATH")])))
    monkeypatch.setenv("IPYTHONDIR", str(tmp_path / "ipython"))
    notebook = nbformat.read(ROOT / "demo" / "demo.ipynb", as_version=4)
    own = [cell for cell in notebook.cells if cell.cell_type == "code"]
    assert len(own) >= 8
    notebook.cells.insert(0, nbformat.v4.new_code_cell(PRELUDE))
    section_2 = next(i for i, cell in enumerate(notebook.cells) if cell.source.startswith("## 2."))
    assert "`north`" in notebook.cells[section_2].source and "`north_by_product`" in notebook.cells[section_2].source
    notebook.cells.insert(section_2 + 1, nbformat.v4.new_code_cell(CLICKS))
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
    # the steps were offered the displayed frame's name, wrote to the names typed instead,
    # and left the displayed frame as it was
    assert result["names_offered"] == ["df", "north"]
    assert result["df_is_the_sales_data"] and result["north"] and result["north_by_product"]
    assert result["df_rows"] == 576
