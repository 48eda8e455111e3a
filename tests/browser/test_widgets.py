"""tabulon's widgets in a real JupyterLab: they draw, and the user's actions
reach the kernel (values and callbacks)."""

import re

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.browser

SETUP = """
import ipywidgets as ipw
import tabulon.widgets as tw
events = []
def record(name):
    return lambda widget: events.append([name, type(widget).__name__])
"""


@pytest.fixture(scope="module", autouse=True)
def setup(lab_notebook):
    lab_notebook.run(SETUP)


def take_events(nb):
    return nb.eval("[list(events), events.clear()][0]")


# Each widget class, and the element its view draws.
RENDER_CASES = [
    ("tw.Text(description='Name', placeholder='df name', width='md')", ".tabulon-input input"),
    ("tw.TextBaseWidget(value='x')", "input"),
    ("tw.TbnSuggestTextTextV0(column_names=['a'])", ".tabulon-suggest-text textarea"),
    ("tw.TbnSuggestTextTextV1(column_names=['a'], placeholder='Value')", ".tabulon-suggest-text textarea"),
    ("tw.IconButton(svg_size='16', view_box='0 0 10 10', path='M0 0L10 10')", ".tabulon-icon-button svg path"),
    ("tw.CloseButton()", ".tabulon-icon-button svg path"),
    ("tw.BackButton()", ".tabulon-icon-button svg path"),
    ("tw.BaseClipboardButton(copy_string='x', description='Copy')", "button.tabulon-clipboard-button"),
    ("tw.ClipboardButton(copy_string='x')", "button.tabulon-clipboard-button"),
    ("tw.Tab('Sheet 1')", ".tabulon-tab .tabulon-tab-title"),
    ("tw.FocusMarker()", ".tabulon-focusmarker"),
    ("tw.FocusFrame([ipw.VBox([ipw.HTML('inside')])])", ".tabulon-focusframe"),
    ("tw.ClickableWidget([ipw.HTML('click me')])", ".tabulon-clickable"),
    ("tw.GlimpseHeader()", ".tabulon-glimpse-header .tabulon-glimpse-cell"),
    ("tw.GlimpseRow(name='age', dtype='int64', unique_count=12, unique_percent=1.2, missings_count=0, missings_percent=0)",
     ".tabulon-glimpse-row .tabulon-glimpse-name"),
    ("tw.Singleselect(options=[('Inner Join', 'inner'), ('Left Join', 'left')], value='left')", ".tabulon-select .ts-control"),
    ("tw.Multiselect(options=['a', 'b'], value=['b'], placeholder='Pick')", ".tabulon-select .ts-control"),
    ("tw.Button(description='Run', style='primary', icon='search')", "button.tabulon-button"),
    ("tw.BaseButton()", "button.tabulon-button"),
]


@pytest.mark.parametrize("code,selector", RENDER_CASES, ids=[c.split("(")[0][3:] for c, _ in RENDER_CASES])
def test_widget_renders(nb, code, selector):
    element = nb.render(code, selector)
    assert element.count() == 1


def test_rendered_content_follows_the_kernel(nb):
    row = nb.render(
        "row = tw.GlimpseRow(name='<b>price</b>', dtype='float64', unique_count=1234567,\n"
        "    unique_percent=65.3, missings_count=1000, missings_percent=0, loading=True, sample_size=10000)\n"
        "row",
        ".tabulon-glimpse-row",
    )
    texts = row.locator(".tabulon-glimpse-cell").all_inner_texts()
    # Names are shown as text, never as HTML.
    assert texts == ["<b>price</b>", "float64", "1,234,567", "65.3%", "1,000", "0.0%"]
    loader = row.locator(".tabulon-glimpse-loader")
    assert loader.is_visible()
    nb.execute("row.set_unique_and_missings(unique_count=5, unique_percent=50, missings_count=1, missings_percent=10)\n"
               "row.loading = False")
    loader.wait_for(state="hidden")
    assert row.locator(".tabulon-glimpse-cell").all_inner_texts()[2:] == ["5", "50.0%", "1", "10.0%"]

    icon = nb.render("ib = tw.IconButton(path='M0 0L1 1', view_box='0 0 1 1')\nib", ".tabulon-icon-button svg")
    nb.execute("ib.path = 'M1 1L2 2'; ib.view_box = '0 0 2 2'; ib.svg_size = '20'")
    nb.page.wait_for_function(
        "el => el.getAttribute('viewBox') === '0 0 2 2' && el.getAttribute('width') === '20' && "
        "el.querySelector('path').getAttribute('d') === 'M1 1L2 2'",
        arg=icon.element_handle(),
    )

    tab = nb.render("tab = tw.Tab('First', closable=False)\ntab", ".tabulon-tab")
    assert not tab.locator(".tabulon-tab-close").is_visible()
    nb.execute("tab.title = 'Renamed'; tab.closable = True")
    tab.locator(".tabulon-tab-title", has_text="Renamed").wait_for()
    assert tab.locator(".tabulon-tab-close").is_visible()


def test_text_input_updates_value_and_enter_runs_callbacks(nb):
    nb.run(
        "class Target:\n"
        "    def execute(self):\n"
        "        events.append(['execute', text.value])\n"
        "text = tw.Text(description='New name', on_submit=record('submit'), execute=Target(), width='lg')\n"
        "text.on_change(record('change'))\n"
        "text"
    )
    take_events(nb)
    cells = nb.cell_count()
    field = nb.page.locator(".tabulon-input input").last
    field.click()
    # Letters that are notebook shortcuts in command mode (a, b, d d, x) must
    # only go into the field.
    field.press_sequentially("df_abxdd")
    nb.wait_for("text.value", "df_abxdd")
    assert nb.cell_count() == cells
    assert field.get_attribute("placeholder") == "New name"
    field.press("Enter")
    nb.wait_for("[e for e in events if e[0] != 'change']",
                [["submit", "TextBaseWidget"], ["execute", "df_abxdd"]])
    # The kernel's assignment shows in the page.
    nb.execute("text.value = 'from kernel'")
    nb.page.wait_for_function("el => el.value === 'from kernel'", arg=field.element_handle())


def test_text_takes_focus_once_after_init(nb):
    nb.render("ft = tw.Text(focus_after_init=True)\nft", ".tabulon-input input")
    nb.page.wait_for_function(
        "() => document.activeElement && document.activeElement.closest('.tabulon-input') !== null"
    )
    nb.wait_for("ft._input._did_focus_after_init", True)


def test_suggest_text_shows_completions_and_inserts_the_chosen_one(nb):
    nb.run(
        "st = tw.TbnSuggestTextTextV1(column_names=['age', 'agency', 'name', 'my col'], placeholder='Value')\n"
        "st.on_submit(record('submit'))\n"
        "st"
    )
    take_events(nb)
    area = nb.page.locator(".tabulon-suggest-text textarea").last
    area.click()
    area.press_sequentially("price + ag")
    items = nb.page.locator(".tabulon-suggest-text-list:visible .tabulon-suggest-text-item")
    items.first.wait_for()
    assert items.all_inner_texts() == ["age", "agency"]
    area.press("ArrowDown")
    area.press("Enter")
    nb.wait_for("st.value", "price + agency")
    assert nb.page.locator(".tabulon-suggest-text-list:visible").count() == 0
    assert take_events(nb) == []
    # With the list closed, Enter is the submission.
    area.press("Enter")
    nb.wait_for("events", [["submit", "TbnSuggestTextTextV1"]])
    # A label that is no plain name takes the typed prefix's place, in backticks.
    area.press_sequentially(" * my")
    items.first.wait_for()
    assert items.all_inner_texts() == ["my col"]
    area.press("Enter")
    nb.wait_for("st.value", "price + agency * `my col`")


def test_clicks_reach_the_kernel(nb):
    nb.run(
        "tab = tw.Tab('Sales')\n"
        "tab.on_click(record('tab click')); tab.on_close(record('tab close'))\n"
        "close = tw.CloseButton(on_click=record('icon'))\n"
        "box = tw.ClickableWidget([ipw.HTML('<span class=\"inner\">inner text</span>')])\n"
        "box.on_click(record('box'))\n"
        "button = tw.Button(description='Execute', style='primary', on_click=record('button'))\n"
        "off = tw.Button(description='Off', disabled=True, on_click=record('disabled'))\n"
        "glimpse = tw.GlimpseRow(name='age', dtype='int64')\n"
        "glimpse.on_click(record('glimpse'))\n"
        "ipw.VBox([tab, close, box, button, off, glimpse])"
    )
    take_events(nb)
    page = nb.page
    out = page.locator(".jp-Cell").last
    out.locator(".tabulon-tab .tabulon-tab-title").click()
    nb.wait_for("events", [["tab click", "Tab"]])
    take_events(nb)
    out.locator(".tabulon-tab .tabulon-tab-close").click()
    nb.wait_for("events", [["tab close", "Tab"]])
    take_events(nb)
    out.locator(".tabulon-icon-button").click()
    nb.wait_for("events", [["icon", "CloseButton"]])
    take_events(nb)
    out.locator(".tabulon-clickable .inner").click()
    nb.wait_for("events", [["box", "ClickableWidget"]])
    take_events(nb)
    out.locator("button.tabulon-button", has_text="Execute").click()
    nb.wait_for("events", [["button", "Button"]])
    take_events(nb)
    out.locator("button.tabulon-button", has_text="Off").click(force=True)
    out.locator(".tabulon-glimpse-row").click()
    nb.wait_for("events", [["glimpse", "GlimpseRow"]])


def test_button_list_draws_its_shown_labels_as_text_and_reports_positions(nb):
    listed = nb.render(
        "clicked = []\n"
        "bl = tw.ButtonList(labels=['Sort', '<b>Bold</b>', 'Drop'], tooltips=['Sort rows', '', 'x'],\n"
        "                   shown=[0, 1, 2], _dom_classes=['picks'])\n"
        "bl.on_click(lambda widget, index: clicked.append([type(widget).__name__, index]))\n"
        "bl",
        ".tabulon-button-list.picks",
    )
    buttons = listed.locator("button.jupyter-button")
    assert buttons.all_inner_texts() == ["Sort", "<b>Bold</b>", "Drop"]
    assert buttons.first.get_attribute("title") == "Sort rows"
    buttons.nth(1).click()
    nb.wait_for("clicked", [["ButtonList", 1]])
    nb.execute("bl.shown = [2, 0]")
    nb.page.wait_for_function(
        "el => [...el.querySelectorAll('button')].map(b => b.textContent).join('|') === 'Drop|Sort'",
        arg=listed.element_handle())
    listed.locator("button", has_text="Sort").click()
    nb.wait_for("clicked", [["ButtonList", 1], ["ButtonList", 0]])


def test_clipboard_button_copies_its_string(nb):
    nb.run("cb = tw.ClipboardButton(copy_string='df = df.dropna()\\n', style='primary')\ncb")
    button = nb.page.locator("button.tabulon-clipboard-button").last
    assert button.inner_text().strip() == "Copy code"
    nb.execute("cb.copy_string = \"df['a b'] = 1\"")
    nb.page.wait_for_timeout(300)
    button.click()
    # The feedback of the kernel side shows and goes.
    nb.page.wait_for_function("el => el.textContent.includes('Copied!')", arg=button.element_handle())
    nb.page.wait_for_function("el => el.textContent.includes('Copy code')", arg=button.element_handle(),
                              timeout=10_000)
    assert nb.page.evaluate("() => navigator.clipboard.readText()") == "df['a b'] = 1"


def test_singleselect_searches_and_sets_value(nb):
    nb.run(
        "ss = tw.Singleselect(options=[{'label': f'Column {i}', 'value': i, 'description': f'int64, {i} unique'}\n"
        "                              for i in range(500)], placeholder='Choose a column', width='lg')\n"
        "ss.on_change(lambda w: events.append(['change', w.value]))\n"
        "ss"
    )
    take_events(nb)
    page = nb.page
    control = page.locator(".tabulon-select .ts-control").last
    assert "Choose a column" in (control.locator("input").get_attribute("placeholder") or "")
    control.click()
    page.keyboard.type("Column 123")
    dropdown = page.locator(".tabulon-select-dropdown:visible")
    first = dropdown.locator(".option").first
    # Search as you type: the list narrows to the match.
    expect(dropdown.locator(".option")).to_have_count(1)
    expect(first.locator(".tabulon-select-label")).to_have_text("Column 123")
    expect(first.locator(".tabulon-select-description")).to_have_text("int64, 123 unique")
    page.keyboard.press("Enter")
    nb.wait_for("ss.value", 123)
    assert take_events(nb) == [["change", 123]]
    # The kernel's choice shows in the page.
    nb.execute("ss.value = 7")
    control.locator(".tabulon-select-item", has_text="Column 7").wait_for()


def test_new_options_keep_the_select_and_its_open_list(nb):
    """Options that the kernel sends go into the select on show: the open list, or a
    click on the select, is not lost to a select drawn anew."""
    page = nb.page
    nb.run("moving = tw.Singleselect(options=['north', 'south'], value='south')\nmoving")
    control = page.locator(".tabulon-select .ts-control").last
    control.click()
    dropdown = page.locator(".tabulon-select-dropdown:visible")
    expect(dropdown.locator(".option")).to_have_count(2)
    control.evaluate("e => { window.__tbnControl = e; }")
    nb.execute("moving.options = ['east', 'south', 'west']")
    expect(dropdown.locator(".option")).to_have_count(3)
    assert control.evaluate("e => e === window.__tbnControl && e.isConnected")
    expect(control.locator(".tabulon-select-item")).to_have_text("south")
    dropdown.locator(".option", has_text="west").click()
    nb.wait_for("moving.value", "west")
    expect(control.locator(".tabulon-select-item")).to_have_text("west")


def test_multiselect_sets_value(nb):
    nb.run(
        "ms = tw.Multiselect(options=[('Apple', 'a'), ('Banana', 'b'), ('Cherry', 'c')], placeholder='Fruits')\n"
        "ms.on_change(lambda w: events.append(list(w.value)))\n"
        "ms"
    )
    take_events(nb)
    page = nb.page
    control = page.locator(".tabulon-select .ts-control").last
    control.click()
    page.keyboard.type("ban")
    page.locator(".tabulon-select-dropdown:visible .option", has_text="Banana").click()
    nb.wait_for("ms.value", ["b"])
    page.keyboard.type("app")
    expect(page.locator(".tabulon-select-dropdown:visible .option")).to_have_count(1)
    page.keyboard.press("Enter")
    nb.wait_for("ms.value", ["b", "a"])
    assert take_events(nb) == [["b"], ["b", "a"]]
    control.locator(".tabulon-select-item", has_text="Banana").locator(".remove").click()
    nb.wait_for("ms.value", ["a"])


def test_focus_marker_and_focus_frame(nb):
    page = nb.page
    nb.render("fm = tw.FocusMarker()\nfm", ".tabulon-focusmarker")
    page.wait_for_function("() => document.activeElement.classList.contains('tabulon-focusmarker')")
    page.locator(".jp-Cell").first.click()
    nb.execute("fm.focus()")
    page.wait_for_function("() => document.activeElement.classList.contains('tabulon-focusmarker')")

    # Keys pressed inside a frame never reach the notebook's shortcuts; the
    # same key on a marker outside a frame adds a cell ("b": insert below).
    cells = nb.cell_count()
    nb.run("tw.FocusFrame([ipw.VBox([tw.FocusMarker()])])")
    page.wait_for_function(
        "() => document.activeElement.closest('.tabulon-focusframe') !== null")
    page.keyboard.press("b")
    page.wait_for_timeout(300)
    assert nb.cell_count() == cells + 1
    nb.run("tw.FocusMarker()")
    page.wait_for_function(
        "() => document.activeElement.classList.contains('tabulon-focusmarker') && "
        "document.activeElement.closest('.tabulon-focusframe') === null")
    before = nb.cell_count()
    page.keyboard.press("b")
    page.wait_for_function(f"() => window.__tbn.cellCount() === {before + 1}")


def test_updates_from_a_background_thread_reach_the_page(nb):
    row = nb.render("bg = tw.GlimpseRow(name='amount', dtype='float64', loading=True, sample_size=10000)\nbg",
                    ".tabulon-glimpse-row")
    nb.execute(
        "import threading\n"
        "def fill():\n"
        "    bg.set_unique_and_missings(unique_count=4321, unique_percent=43.2, missings_count=7, missings_percent=0.07)\n"
        "    bg.loading = False\n"
        "t = threading.Thread(target=fill); t.start(); t.join()"
    )
    expect(row.locator(".tabulon-glimpse-cell")).to_have_text(
        ["amount", "float64", "4,321", "43.2%", "7", "0.1%"])
    expect(row.locator(".tabulon-glimpse-loader")).to_be_hidden()


def test_disabled_select_keeps_its_value(nb):
    nb.run("locked = tw.Singleselect(options=['x', 'y'], value='x', enabled=False)\nlocked")
    page = nb.page
    control = page.locator(".tabulon-select .ts-control").last
    control.click()
    page.keyboard.type("y")
    page.keyboard.press("Enter")
    page.wait_for_timeout(300)
    assert nb.eval("locked.value") == "x"
    nb.execute("locked.enabled = True")
    page.wait_for_timeout(200)
    control.click()
    page.keyboard.type("y")
    expect(page.locator(".tabulon-select-dropdown:visible .option")).to_have_count(1)
    page.keyboard.press("Enter")
    nb.wait_for("locked.value", "y")


def dropdown_shows(page):
    return page.locator(".tabulon-select-dropdown:visible").count() > 0


def test_a_select_drawn_or_focused_by_the_kernel_does_not_open_its_list(nb):
    page = nb.page
    nb.run("quiet = tw.Singleselect(options=['a', 'b'], focus_after_init=True)\nquiet")
    control = page.locator(".tabulon-select .ts-control").last
    # It takes the focus (the user may type at once), its list stays closed.
    expect(control.locator("input")).to_be_focused()
    page.wait_for_timeout(300)
    assert not dropdown_shows(page)
    # Given new options or focused by the kernel while it has the focus: still closed.
    nb.execute("quiet.options = ['a', 'b', 'c']")
    page.wait_for_function("() => document.querySelectorAll('.tabulon-select-dropdown').length > 0")
    nb.execute("quiet.focus()")
    page.wait_for_timeout(300)
    assert not dropdown_shows(page)
    # The user opens it by a click, or by typing.
    control.locator("input").click()
    expect(page.locator(".tabulon-select-dropdown:visible .option")).to_have_count(3)
    page.keyboard.press("Escape")
    page.keyboard.type("c")
    expect(page.locator(".tabulon-select-dropdown:visible .option")).to_have_count(1)
    page.keyboard.press("Escape")

    # A select drawn while the user types in a text field leaves the focus there.
    nb.run("typing = tw.Text(placeholder='typing here')\nlater = ipw.VBox()\nipw.VBox([typing, later])")
    field = page.locator("input[placeholder='typing here']")
    field.click()
    nb.execute("later.children = [tw.Singleselect(options=['x'], focus_after_init=True)]")
    page.locator(".jp-Cell").last.locator(".tabulon-select").wait_for()
    page.wait_for_timeout(300)
    expect(field).to_be_focused()
    assert not dropdown_shows(page)


def test_a_click_on_a_chosen_value_marks_it_without_opening_the_list(nb):
    page = nb.page
    nb.run("chips = tw.Multiselect(options=['red', 'green', 'blue'], value=['red', 'green'])\nchips")
    control = page.locator(".tabulon-select .ts-control").last
    control.locator("input").click()
    expect(page.locator(".tabulon-select-dropdown:visible")).to_have_count(1)
    page.keyboard.press("Escape")
    expect(page.locator(".tabulon-select-dropdown:visible")).to_have_count(0)
    chip = control.locator(".tabulon-select-item", has_text="green")
    chip.click()
    expect(chip).to_have_class(re.compile(r"\bactive\b"))
    page.wait_for_timeout(300)
    assert not dropdown_shows(page)
    page.keyboard.press("Backspace")  # the marked value goes
    nb.wait_for("chips.value", ["red"])


def test_quick_picks_in_a_multiselect_are_all_kept(nb):
    """The kernel answers each pick late (a slow callback): its echo of an older choice
    must not replace a newer pick, which the next request would then lose."""
    page = nb.page
    nb.run(
        "import time\n"
        "quick = tw.Multiselect(options=['alpha', 'beta', 'gamma', 'delta', 'omega'])\n"
        "quick.on_change(lambda w: time.sleep(0.4))\n"
        "quick"
    )
    control = page.locator(".tabulon-select .ts-control").last
    control.locator("input").click()
    for word, pause in [("alpha", 100), ("beta", 100), ("gamma", 500), ("delta", 100), ("omega", 0)]:
        page.keyboard.type(word)
        page.locator(".tabulon-select-dropdown:visible .option", has_text=word).click()
        page.wait_for_timeout(pause)
    nb.wait_for("quick.value", ["alpha", "beta", "gamma", "delta", "omega"], timeout=20)
    expect(control.locator(".tabulon-select-item")).to_have_text([re.compile(w) for w in ["alpha", "beta", "gamma", "delta", "omega"]])


def test_code_and_titles_keep_their_blanks(nb):
    out = nb.render(
        "from tabulon.explore.base import get_function_hint\n"
        "header = ipw.VBox([ipw.HTML('<h4>\"  padded  \"</h4>')])\n"
        "header.add_class('tabulon-window'); header.add_class('tabulon-active-window')\n"
        "ipw.VBox([get_function_hint(\"tbn.plot(df, '  padded  ')\"), tw.Tab('  two  blanks  '), header])",
        ".tabulon-function-hint code",
    )
    assert out.inner_text() == "tbn.plot(df, '  padded  ')"
    cell = nb.page.locator(".jp-Cell").last
    assert cell.locator(".tabulon-tab-title").inner_text() == "  two  blanks  "
    assert cell.locator(".tabulon-window h4").inner_text() == '"  padded  "'


def test_select_labels_show_their_blanks(nb):
    nb.run(
        "padded = tw.Multiselect(options=[' pad ', 'pad', 'pad ', 'a  b'], value=[' pad ', 'pad'])\n"
        "padded"
    )
    page = nb.page
    control = page.locator(".tabulon-select .ts-control").last
    expect(control.locator(".tabulon-select-item-label")).to_have_text(["\u00b7pad\u00b7", "pad"])
    control.click()
    # The list offers the labels not chosen yet, each as it reads.
    expect(page.locator(".tabulon-select-dropdown:visible .tabulon-select-label")).to_have_text(
        ["pad\u00b7", "a  b"]
    )
    assert page.locator(".tabulon-select-dropdown:visible .tabulon-select-label").last.inner_text() == "a  b"
    page.keyboard.press("Escape")
