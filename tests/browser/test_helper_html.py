"""The helpers' notices, spacers and styled tables in a real JupyterLab: user text
shows as text and never runs as markup."""

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.browser

PAYLOAD = "<img src=x onerror=\"window.__tbnXss=1\">"

SETUP = f"""
import html
import ipywidgets as ipw
import pandas as pd
from tabulon.helper import VSpace, collapsible_notification, notification, return_styled_df_as_widget
payload = {PAYLOAD!r}
"""


@pytest.fixture(scope="module", autouse=True)
def setup(lab_notebook):
    lab_notebook.run(SETUP)


def no_script_ran(nb):
    nb.page.wait_for_timeout(300)  # give an injected onerror handler the chance to run
    assert nb.page.evaluate("() => window.__tbnXss === undefined")


def test_notices_show_markup_of_the_system_and_user_text_as_text(nb):
    out = nb.run(
        "ipw.VBox([\n"
        "    notification('<b>Error:</b><br>The column ' + html.escape(payload) + ' is missing', type='error'),\n"
        "    VSpace('xl'),\n"
        "    collapsible_notification(payload, '<i>Explanation</i>', collapsed=False),\n"
        "])"
    )
    notice = out.locator(".tabulon-notification-error").first
    expect(notice).to_be_visible()
    expect(notice.locator("b")).to_have_text("Error:")
    expect(notice).to_contain_text(PAYLOAD)
    folded = out.locator("details.tabulon-notification").first
    expect(folded.locator("summary")).to_have_text(PAYLOAD)
    expect(folded.locator("i")).to_have_text("Explanation")
    assert out.locator("img").count() == 0
    space = out.locator(".tabulon-vspace-xl").first
    box = space.bounding_box()
    assert box is not None and 30 <= box["height"] <= 34
    no_script_ran(nb)


def test_styled_table_shows_cells_and_labels_as_text(nb):
    out = nb.run(
        "df = pd.DataFrame({payload: [payload, 'plain'], 'Count': [3, 1]})\n"
        "return_styled_df_as_widget(df.style.bar(subset=['Count'], align='mid').hide(axis='index'))"
    )
    table = out.locator(".tabulon-styled-table table").first
    expect(table).to_be_visible()
    expect(table.locator("th").first).to_have_text(PAYLOAD)
    expect(table.locator("td").first).to_have_text(PAYLOAD)
    assert out.locator("img").count() == 0
    no_script_ran(nb)


def test_the_payload_would_run_if_it_reached_markup_unescaped(nb):
    # Control: the check above can see an injection.
    out = nb.run("ipw.HTML(payload)")
    out.locator("img").first.wait_for(state="attached")
    nb.page.wait_for_function("() => window.__tbnXss === 1", timeout=5000)
    nb.page.evaluate("() => { delete window.__tbnXss; }")
