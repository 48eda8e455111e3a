"""What every browser-backed widget of the package shares: names, versions, registration."""
import json

import ipywidgets
from ipywidgets.widgets.widget import _registry
import pytest

import tabulon
from tabulon import widgets as w

FRAME = [
    (w.TextBaseWidget, "TbnTextView", "TbnTextModel", True),
    (w.TbnSuggestTextTextV0, "TbnSuggestTextTextView", "TbnSuggestTextTextModel", True),
    (w.TbnSuggestTextTextV1, "TbnSuggestTextTextView", "TbnSuggestTextTextModel", None),
    (w.IconButton, "IconButtonView", "IconButtonModel", True),
    (w.BackButton, "IconButtonView", "IconButtonModel", False),
    (w.CloseButton, "IconButtonView", "IconButtonModel", False),
    (w.BaseClipboardButton, "TbnClipboardButtonView", "TbnClipboardButtonModel", True),
    (w.ClipboardButton, "TbnClipboardButtonView", "TbnClipboardButtonModel", False),
    (w.Tab, "TbnTabView", "TbnTabModel", True),
    (w.FocusMarker, "TbnFocusMarkerView", "TbnFocusMarkerModel", True),
    (w.FocusFrame, "TbnFocusFrameView", "TbnFocusFrameModel", True),
    (w.ClickableWidget, "TbnClickableView", "TbnClickableModel", True),
    (w.GlimpseRow, "TbnGlimpseRowView", "TbnGlimpseRowModel", True),
    (w.GlimpseHeader, "TbnGlimpseHeaderView", "TbnGlimpseHeaderModel", True),
    (w.BaseButton, "TbnBaseButtonView", "TbnBaseButtonModel", True),
    (w.Button, "TbnButtonView", "TbnButtonModel", True),
    (w.Singleselect, "TbnSingleselectView", "TbnSingleselectModel", True),
    (w.Multiselect, "TbnMultiselectView", "TbnMultiselectModel", True),
]


@pytest.mark.parametrize("cls,view,model,own", FRAME, ids=[c[0].__name__ for c in FRAME])
def test_frame_traits_and_registration(cls, view, model, own):
    state = cls().get_state()
    version = tabulon.__widgets_version__
    assert (state["_view_name"], state["_model_name"]) == (view, model)
    assert state["_view_module"] == state["_model_module"] == "tabulon"
    assert state["_view_module_version"] == state["_model_module_version"] == version
    for name in ("_view_name", "_model_name", "_view_module", "_model_module",
                 "_view_module_version", "_model_module_version"):
        assert cls.class_traits()[name].metadata.get("sync") is True
    # own: declares and registers its names; False: inherits them unregistered;
    # None: inherits them and is registered under them as well (V1 wins the table).
    assert ("_view_name" in cls.__dict__) == bool(own)
    registered = _registry.get("tabulon", version, model, "tabulon", version, view)
    if own is None:
        assert registered is cls
    elif own:
        assert registered is cls or cls is w.TbnSuggestTextTextV0
    else:
        assert registered is not cls


@pytest.mark.parametrize("cls", [c[0] for c in FRAME], ids=[c[0].__name__ for c in FRAME])
def test_state_is_plain_json(cls):
    # Everything synchronised must travel as JSON; kernel-side objects stay behind.
    json.dumps(cls().get_state())


def test_selects_keep_python_values_out_of_the_state():
    s = w.Singleselect(options=[(1, ("a", 1)), {"label": "n", "value": object(), "description": "d"}],
                       value=("a", 1))
    m = w.Multiselect(options=[3.5, None], value=[None])
    json.dumps(s.get_state())
    json.dumps(m.get_state())
    assert (s.get_state()["index"], m.get_state()["indices"]) == (0, [1])


def test_text_is_a_box_without_view():
    assert issubclass(w.Text, ipywidgets.VBox)
    assert "_view_name" not in w.Text.__dict__
