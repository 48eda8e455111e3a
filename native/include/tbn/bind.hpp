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

// Text that a widget message cannot carry: jupyter_client packs a message as UTF-8 with
// surrogateescape, which writes the lone surrogates U+DC80..U+DCFF (the bytes that
// surrogateescape reads from a file of another encoding) as those bytes and fails on
// every other lone surrogate (JSON text with a broken pair gives "\ud800"), and with it
// the whole state of the widget.
inline bool is_unsendable_char(Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF && !(c >= 0xDC80 && c <= 0xDCFF); }

inline bool unsendable_text(py::handle text) {
    if (!PyUnicode_Check(text.ptr()) || PyUnicode_KIND(text.ptr()) == PyUnicode_1BYTE_KIND) return false;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
    for (Py_ssize_t i = 0; i < n; ++i)
        if (is_unsendable_char(PyUnicode_READ_CHAR(text.ptr(), i))) return true;
    return false;
}

// The text as the page is sent it: each surrogate it cannot carry as U+FFFD (the
// replacement character), the rest unchanged; the object itself when nothing changes.
inline py::object sendable_text(py::handle text) {
    if (!unsendable_text(text)) return py::reinterpret_borrow<py::object>(text);
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
    std::u32string out(static_cast<size_t>(n), U'\0');
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(text.ptr(), i);
        out[static_cast<size_t>(i)] = is_unsendable_char(c) ? 0xFFFD : c;
    }
    PyObject *made = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(), n);
    if (!made) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
}

// The arrays of a figure's traces that a widget message cannot carry, written as
// plotly writes a figure for the page: a widget's state is packed as JSON, which has no
// NaN (of a text column with missing values), no datetime64 (packed as naive local
// times, with a warning) and no Decimal; and the page makes no array of float16
// values. plotly's own encoder turns such an array into plain values; a value that it
// cannot write either (the figure code changes those kinds first) is told in plain words.
// A value that a widget message carries as it is: text, a bool, an int, a finite float
// or None.
inline bool json_plain(py::handle item) {
    if (item.is_none() || PyUnicode_Check(item.ptr()) || PyBool_Check(item.ptr()) || PyLong_Check(item.ptr()))
        return true;
    if (PyFloat_CheckExact(item.ptr())) {
        double v = PyFloat_AsDouble(item.ptr());
        return v == v && v - v == 0;
    }
    return false;
}

// The values of a list (a heatmap's z as rows of values, an axis of column labels)
// as a widget message carries them, lists within it item by item: a number that is no
// finite float goes as nothing (as plotly writes it), text as `sendable_text`, any other
// object (an Interval, a Period, a date label) as its text. None when every value goes
// as it is.
inline py::object sendable_values(py::handle value) {
    bool plain = true;
    py::list clean;
    for (py::handle item : value) {
        if (unsendable_text(item)) {
            plain = false;
            clean.append(sendable_text(item));
        } else if (json_plain(item) || py::isinstance<py::dict>(item)) {
            clean.append(item);
        } else if (py::isinstance<py::list>(item) || py::isinstance<py::tuple>(item)) {
            py::object inner = sendable_values(item);
            clean.append(inner.is_none() ? py::reinterpret_borrow<py::object>(item) : inner);
            plain = plain && inner.is_none();
        } else {
            plain = false;
            if (PyFloat_Check(item.ptr()) || py::isinstance(item, import("numbers", "Real")))
                clean.append(import("math", "isfinite")(item).cast<bool>() ? py::object(py::float_(py::reinterpret_borrow<py::object>(item))) : py::none());
            else
                clean.append(str(item));
        }
    }
    if (plain) return py::none();
    return std::move(clean);
}

inline void clean_figure_arrays(py::handle owner, py::object path, py::handle value) {
    if (unsendable_text(value)) {  // a trace's name, a title
        owner[path] = sendable_text(value);
        return;
    }
    if (py::isinstance<py::dict>(value)) {
        for (auto item : py::reinterpret_borrow<py::dict>(value))
            clean_figure_arrays(owner, path + py::make_tuple(item.first), item.second);
        return;
    }
    if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        long i = 0;
        for (py::handle item : value) {
            if (py::isinstance<py::dict>(item)) clean_figure_arrays(owner, path + py::make_tuple(i), item);
            ++i;
        }
        py::object clean = sendable_values(value);
        if (clean.is_none()) return;
        owner[path] = py::none();
        owner[path] = clean;
        return;
    }
    if (!py::isinstance(value, import("numpy", "ndarray"))) return;
    py::object dtype = value.attr("dtype");
    std::string kind = str(dtype.attr("kind"));
    py::object clean;
    if (kind == "f" && dtype.attr("itemsize").cast<int>() == 2) {
        clean = value.attr("astype")("float32");
    } else if (kind == "O" || kind == "M" || kind == "m") {
        if (kind == "O") {  // texts, integers or booleans alone (the common case) pack as they are
            std::string inferred = str(import("pandas.api.types", "infer_dtype")(value.attr("ravel")(), "skipna"_a = false));
            if (inferred == "string" || inferred == "integer" || inferred == "boolean") {
                py::object flat = value.attr("ravel")();
                bool sendable = true;
                for (py::handle item : flat)
                    if (unsendable_text(item)) {
                        sendable = false;
                        break;
                    }
                if (sendable) return;
            }
        }
        try {
            clean = import("json", "loads")(import("plotly.io.json", "to_json_plotly")(value));
            py::object texts = sendable_values(clean);
            if (!texts.is_none()) clean = texts;
        } catch (py::error_already_set &err) {
            if (!err.matches(PyExc_TypeError) && !err.matches(PyExc_ValueError)) throw;
            std::string property;
            for (py::handle part : path) property += (property.empty() ? "" : ".") + str(part);
            raise(import("tabulon.helper", "TabulonError"),
                  "The figure's " + html_escape(property) + " values cannot be sent to the page: " +
                      html_escape(str(err.value())) + ".<br>Please convert the column to text first (To String)");
        }
    } else {
        return;
    }
    owner[path] = py::none();  // plotly keeps a value equal to the one it holds (float16 and float32)
    owner[path] = clean;
}

// A validated figure's traces, layout (template included), frames and subplot grid,
// as plotly keeps them, for a figure made of them without a second validation; None
// from a plotly that keeps them elsewhere.
inline py::object figure_parts(py::handle figure) {
    for (const char *name : {"_data", "_layout", "_grid_str", "_grid_ref"})
        if (!py::hasattr(figure, name)) return py::none();
    py::dict parts;
    parts["data"] = figure.attr("_data");
    parts["layout"] = figure.attr("_layout");
    parts["frames"] = figure.attr("frames");
    parts["_grid_str"] = figure.attr("_grid_str");
    parts["_grid_ref"] = figure.attr("_grid_ref");
    return std::move(parts);
}

// plotly.graph_objects.FigureWidget(args...), its arrays made sendable (above) and the
// widget freed from anywidget's watch of its class's asset files, which would keep the
// figure, and what its events call back, alive for the session
// (tabulon.helper.utils.detach_asset_watch).
//
// The widget reaches the browser in one message, traces and layout included. Left to
// itself, ipywidgets opens the widget's comm inside the constructor, before plotly has
// set the traces, which follow in an update: the browser holds that update back until
// the widget's script has started, draws the view from the first message meanwhile (an
// empty figure that no later update redraws), and drops the update altogether when the
// script takes longer than its 2 s start. So the comm opens once the constructor is done.
//
// The widget takes the figure's traces, layout (template included) and subplot grid
// as plotly.graph_objects.Figure validated them, instead of validating them a second
// time, which cost six times the rest of the widget (33 ms of a bar chart's 39 ms).
// Later changes to the widget are validated as usual.
template <typename... Args>
py::object figure_widget(Args &&...args) {
    py::object figure = import("plotly.graph_objects", "Figure")(std::forward<Args>(args)...);
    for (py::handle trace : figure.attr("data"))
        for (auto item : py::dict(trace.attr("to_plotly_json")()))
            clean_figure_arrays(trace, py::make_tuple(item.first), item.second);
    // The layout's texts (titles, legend titles, category orders) go as text the page is
    // sent; its template is plotly's own.
    py::object layout = figure.attr("layout");
    py::object props = py::getattr(layout, "_props", py::none());  // plotly's own dict, not a copy
    if (!py::isinstance<py::dict>(props)) props = layout.attr("to_plotly_json")();
    for (auto item : py::dict(props.attr("copy")()))
        if (str(item.first) != "template") clean_figure_arrays(layout, py::make_tuple(item.first), item.second);
    py::object parts = figure_parts(figure);
    bool validated = !parts.is_none();
    py::object source = validated ? parts : figure;
    py::object cls = import("plotly.graph_objects", "FigureWidget");
    py::object widget = cls.attr("__new__")(cls);
    py::object init = validated ? bind(cls.attr("__init__"), widget, source, "_validate"_a = false)
                                : bind(cls.attr("__init__"), widget, source);
    py::dict own = widget.attr("__dict__");
    own["open"] = py::cpp_function([] {});
    try {
        init();
    } catch (...) {
        own.attr("pop")("open", py::none());
        throw;
    }
    own.attr("pop")("open", py::none());
    if (validated) {
        widget.attr("_validate") = true;
        widget.attr("layout").attr("_validate") = true;
        for (py::handle trace : widget.attr("data")) trace.attr("_validate") = true;
    }
    widget.attr("open")();
    return import("tabulon.helper.utils", "detach_asset_watch")(widget);
}

// A widget part (a layout, a style) that many widgets share, one for the kernel, kept
// as `module.<attr>`: made again by `make()` when it was closed (`Widget.close_all`),
// as a closed model cannot be shown.
inline py::object shared_widget(py::handle module, const char *attr, py::handle make) {
    py::object part = py::getattr(module, attr, py::none());
    if (part.is_none() || py::getattr(part, "comm", py::none()).is_none()) {
        part = py::reinterpret_borrow<py::object>(make)();
        module.attr(attr) = part;
    }
    return part;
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
