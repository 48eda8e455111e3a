"""The loaders and export screens as a new user meets them: a CSV file read from the
start screen, then the exports and the exploration tab of the main interface."""

import pytest

pytestmark = pytest.mark.browser

WRITE_FILE = """
import pandas as pd
pd.DataFrame({"product": ["tea", "coffee", "cocoa"], "price": [2.5, 3.0, 4.25]}).to_csv(
    "sales it's.csv", index=False)
"""


def test_read_a_csv_file_then_export_and_explore(nb):
    nb.run(WRITE_FILE)
    out = nb.run("import tabulon as tbn\ntbn")
    out.locator(".tabulon-button", has_text="Read CSV file").click()
    out.get_by_text("Please click on a file to select it.").wait_for()
    out.locator("select").last.select_option(label="sales it's.csv")
    out.get_by_placeholder("df_new or similar").fill("sales")
    out.get_by_role("button", name="Open CSV file").click()
    nb.wait_for("sales.shape if 'sales' in globals() else None", [3, 2], timeout=60)
    ui = out.locator(".tabulon-wrangler").first
    ui.wait_for(state="attached", timeout=60_000)

    def open_window(label):
        ui.get_by_role("button", name=label, exact=True).click()
        side = ui.locator(".tabulon-side-window.tabulon-active-side-window")
        side.wait_for()
        return side

    side = open_window("Export to CSV")
    side.locator("input").first.fill("exported.csv")
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("open('exported.csv').read() if __import__('os').path.exists('exported.csv') else None",
                "product,price\ntea,2.5\ncoffee,3.0\ncocoa,4.25\n", timeout=30)
    # the window stays open and says where the file went
    side.get_by_text("The DataFrame was written to").wait_for(timeout=30_000)
    assert side.locator("code").last.inner_text().endswith("/exported.csv")

    side = open_window("Export to variable")
    side.get_by_placeholder("Variable name").fill("sales_copy")
    side.get_by_role("button", name="Execute").click()
    nb.wait_for("sales_copy.equals(sales) if 'sales_copy' in globals() else None", True, timeout=30)

    ui.get_by_role("button", name="Explore", exact=True).click()
    out.get_by_text("Glimpse").first.wait_for(timeout=60_000)
    out.get_by_text("3 rows and 2 columns").first.wait_for(timeout=60_000)
