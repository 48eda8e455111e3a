"""Shared fixtures of the exploration tests."""

import ipywidgets as widgets
import pytest

import tabulon._environment as environment
from tabulon.explore.base import AsyncEmbeddable


class ChartStandIn(AsyncEmbeddable):
    """Records how a chart of the exploration charts was made."""

    made = []

    def init_embeddable(self, *args, **kwargs):
        ChartStandIn.made.append((type(self).__name__, args, kwargs))
        self.set_content(widgets.HTML(f"{type(self).__name__}"))


@pytest.fixture
def inline(monkeypatch):
    """Background work runs on the calling thread, so views are complete when made."""
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


@pytest.fixture
def charts(monkeypatch):
    """The charts of the column summaries replaced by recorders."""
    import tabulon.explore.__modules__ as mod

    ChartStandIn.made.clear()
    for name in ["LiveHistogram", "UnivariateTimeSeriesChart", "BivariateTimeSeriesChart"]:
        monkeypatch.setattr(mod, name, type(name, (ChartStandIn,), {}))
    return ChartStandIn.made


def walk(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from walk(child)


def texts(widget):
    """Every text below a widget (HTML values, descriptions, the HTML that Output
    widgets hold), joined by newlines."""
    out = []
    for w in walk(widget):
        for attr in ("value", "description"):
            v = getattr(w, attr, None)
            if isinstance(v, str):
                out.append(v)
        for o in getattr(w, "outputs", ()):
            out.append(str(o.get("data", {}).get("text/html", "")))
    return "\n".join(out)
