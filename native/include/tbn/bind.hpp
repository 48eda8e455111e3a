// Callbacks that hold Python objects where the garbage collector sees them, and the
// makers and helpers of widgets that go with them.
//
// Objects captured by a C++ lambda inside a py::cpp_function are hidden from the
// collector: a lambda that captures a screen whose widgets hold the lambda makes a
// cycle that is never freed, and with it the screen's DataFrames. `tbn::bind` gives
// the objects to the callback as leading arguments through functools.partial: they
// stay alive as long as the callback does (a screen on show or running is never
// dropped), and a cycle through them is freed once nothing else holds it.
#pragma once

#include "tbn/tbn.hpp"

namespace tbn {

// functools.partial(fn, *args)
template <typename... Args>
py::object bind(py::object fn, Args &&...args) {
    return import("functools", "partial")(std::move(fn), std::forward<Args>(args)...);
}

// plotly.graph_objects.FigureWidget(args...), freed from anywidget's watch of its class's
// asset files, which would keep the figure, and what its events call back, alive for
// the session (tabulon.helper.utils.detach_asset_watch).
//
// The widget reaches the browser in one message, traces and layout included. Left to
// itself, ipywidgets opens the widget's comm inside the constructor, before plotly has
// set the traces, which follow in an update: the browser holds that update back until
// the widget's script has started, draws the view from the first message meanwhile (an
// empty figure that no later update redraws), and drops the update altogether when the
// script takes longer than its 2 s start. So the comm opens once the constructor is done.
template <typename... Args>
py::object figure_widget(Args &&...args) {
    py::object cls = import("plotly.graph_objects", "FigureWidget");
    py::object widget = cls.attr("__new__")(cls);
    py::object init = bind(cls.attr("__init__"), widget, std::forward<Args>(args)...);
    py::dict own = widget.attr("__dict__");
    own["open"] = py::cpp_function([] {});
    try {
        init();
    } catch (...) {
        own.attr("pop")("open", py::none());
        throw;
    }
    own.attr("pop")("open", py::none());
    widget.attr("open")();
    return import("tabulon.helper.utils", "detach_asset_watch")(widget);
}

// Runs `body` inside `with widget.hold_sync():`, so that the browser gets one update
// for every trait the body changes.
template <typename Body>
void with_hold_sync(py::handle widget, Body &&body) {
    py::object cm = widget.attr("hold_sync")();
    cm.attr("__enter__")();
    try {
        body();
    } catch (...) {
        cm.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    cm.attr("__exit__")(py::none(), py::none(), py::none());
}

}  // namespace tbn
