"""The notebook runs cells and draws stock and tabulon widgets."""

import pytest

pytestmark = pytest.mark.browser


def test_stock_widget_renders(nb):
    slider = nb.render(
        "import ipywidgets as w\ns = w.IntSlider(value=3, description='n')\ns",
        ".widget-slider",
    )
    assert slider.is_visible()
    assert nb.eval("s.value") == 3


def test_extension_registers_module_at_widgets_version(nb):
    version = nb.eval("__import__('tabulon').__widgets_version__")
    button = nb.render(
        "from tabulon.widgets.button import Button\n"
        "b = Button(description='Go', style='primary')\nb",
        ".tabulon-button",
    )
    assert button.inner_text().strip() == "Go"
    assert nb.eval("b._view_module_version") == version
