// Shared pieces of the browser-backed widgets of this package: the six frame
// traits that name the browser counterpart, callback registries and the methods
// that fill them, and the reading of a message's type.
#pragma once

#include "tbn/tbn.hpp"

namespace tbnw {

// The version of the browser-side widget bundle, read from the package root.
inline py::object widgets_version() { return tbn::import("tabulon", "__widgets_version__"); }

// Places the six synchronised traits that pair a class with its browser view and model.
inline tbn::Class &frame(tbn::Class &cls, const char *view, const char *model) {
    py::object version = widgets_version();
    return cls.attr("_view_name", tbn::sync_trait("Unicode", py::str(view)))
        .attr("_model_name", tbn::sync_trait("Unicode", py::str(model)))
        .attr("_view_module", tbn::sync_trait("Unicode", py::str("tabulon")))
        .attr("_model_module", tbn::sync_trait("Unicode", py::str("tabulon")))
        .attr("_view_module_version", tbn::sync_trait("Unicode", version))
        .attr("_model_module_version", tbn::sync_trait("Unicode", version));
}

// A synchronised text trait that also takes None.
inline py::object sync_optional_text(py::object default_value) {
    return tbn::traitlets("Unicode")(default_value, "allow_none"_a = true).attr("tag")("sync"_a = true);
}

// A synchronised list trait whose items are of one traitlets kind ("Int", "Unicode").
inline py::object sync_list(const char *kind) {
    return tbn::traitlets("List")(tbn::traitlets(kind)()).attr("tag")("sync"_a = true);
}

// An int that is not a bool: what a message may give as a position.
inline bool is_plain_int(py::handle h) { return PyLong_Check(h.ptr()) && !PyBool_Check(h.ptr()); }

inline py::object dispatcher() { return tbn::ipywidgets("CallbackDispatcher")(); }

// content.get("type", ""), where anything but a text matches no known type.
inline std::string message_type(py::handle content) {
    if (!PyDict_Check(content.ptr())) return std::string();
    PyObject *type = PyDict_GetItemString(content.ptr(), "type");
    if (!type || !PyUnicode_Check(type)) return std::string();
    return py::reinterpret_borrow<py::str>(type).cast<std::string>();
}

// The text an Enter message carries: the input's value when the key was pressed. The
// page holds back a trait update while its previous message is not answered yet (a
// busy kernel), but sends a message at once, so the Enter can arrive before the text
// typed just before it. Taken as if the page had sent it as the value (no echo back)
// before the submission callbacks run.
inline void take_submitted_value(py::handle self, py::handle content) {
    if (!PyDict_Check(content.ptr())) return;
    PyObject *value = PyDict_GetItemString(content.ptr(), "value");
    if (!value || !PyUnicode_Check(value)) return;
    py::dict state;
    state["value"] = py::reinterpret_borrow<py::str>(value);
    py::reinterpret_borrow<py::object>(self).attr("set_state")(state);
}

// self.<registry>.register_callback(callback, remove=remove)
inline void register_callback(py::handle self, const char *registry, py::object callback, bool remove) {
    self.attr(registry).attr("register_callback")(callback, "remove"_a = remove);
}

// Defines the method `name`(callback, remove=False), which registers the callback
// with the dispatcher self.<registry> (see register_callback).
inline tbn::Class &callback_method(tbn::Class &cls, const char *name, const char *registry) {
    return cls.def(
        name,
        [registry](py::object self, py::object callback, bool remove) {
            register_callback(self, registry, callback, remove);
        },
        py::arg("callback"), py::arg("remove") = false);
}

// Defines `_handle_message_from_js`, which runs the click callbacks
// (self._click_callbacks) on each "on_click" message and ignores every other message.
inline tbn::Class &click_message_handler(tbn::Class &cls) {
    return cls.def(
        "_handle_message_from_js",
        [](py::object self, py::object widget, py::object content, py::object buffers) {
            if (message_type(content) == "on_click") self.attr("_click_callbacks")(self);
        },
        py::arg("widget"), py::arg("content"), py::arg("buffers") = py::none());
}

// Adds each class of an iterable of CSS class names, in order; None adds none.
inline void add_classes(py::handle widget, py::handle css_classes) {
    if (css_classes.is_none()) return;
    for (py::handle name : css_classes) widget.attr("add_class")(name);
}

}  // namespace tbnw
