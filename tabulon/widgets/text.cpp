// One-line text input: `TextBaseWidget`, the input drawn by the browser, and
// `Text`, a box of an optional label above such an input. Messages: see the
// contract at the top of button.cpp.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"
#include "frame.hpp"

// Builds a text input in two layers: a browser-drawn widget that holds the synced value, and a
// vertical box that puts an optional label above it. Typed text changes the input's value trait,
// which the box observes and passes to its own change callbacks. Pressing Enter arrives as a
// custom message instead, and runs the submission callbacks kept on the input. The box stores no
// text or submit callbacks itself: its value and on_submit properties forward to the inner input.
// The static references let the Python-callable lambdas reach the finished classes when they run.
static tbn::Ref TextBaseWidget, Text, DefaultCssClasses;

TBN_MODULE(text, m) {
    tbn::Class base(m, "TextBaseWidget", {tbn::ipywidgets("DOMWidget")},
                    "A text input without description that can take the keyboard focus "
                    "when it is first drawn.");
    tbnw::frame(base, "TbnTextView", "TbnTextModel");
    // The attribute named here is the one that the constructor fills with a dispatcher, so both
    // places must use the same name.
    tbnw::callback_method(base, "on_submit", "_submission_callbacks");
    TextBaseWidget.set(
        base.attr("value", tbn::sync_trait("Unicode", py::str("")))
            .attr("placeholder", tbn::sync_trait("Unicode", py::str("")))
            .attr("focus_after_init", tbn::sync_trait("Bool", py::bool_(false)))
            .attr("_did_focus_after_init", tbn::sync_trait("Bool", py::bool_(false)))
            .def_init(
                [](py::object self, py::object value, py::object placeholder,
                   py::object focus_after_init, py::kwargs kwargs) {
                    tbn::super(TextBaseWidget.handle(), self).attr("__init__")(**kwargs);
                    // The dispatcher must exist before the first on_submit call or Enter message,
                    // since both use this attribute.
                    self.attr("_submission_callbacks") = tbnw::dispatcher();
                    self.attr("on_msg")(self.attr("_handle_message_from_js"));
                    self.attr("value") = value;
                    self.attr("placeholder") = placeholder;
                    self.attr("focus_after_init") = focus_after_init;
                    self.attr("_did_focus_after_init") = false;
                    for (const char *cls : {"jupyter-widgets", "widget-inline-hbox", "widget-text"})
                        self.attr("add_class")(cls);
                },
                py::arg("value") = "", py::arg("placeholder") = "",
                py::arg("focus_after_init") = false)
            .def("_handle_message_from_js",
                 [](py::object self, py::object widget, py::object content, py::object buffers) {
                     if (tbnw::message_type(content) == "on_press_enter") {
                         // This comes before the callbacks because they receive only the widget
                         // and must read the text from it.
                         tbnw::take_submitted_value(self, content);
                         self.attr("_submission_callbacks")(self);
                     }
                 },
                 py::arg("widget"), py::arg("content"), py::arg("buffers") = py::none())
            .finish());
    tbn::register_widget(TextBaseWidget.get());

    // One list shared by every call that does not pass css_classes; only read.
    DefaultCssClasses.set(py::list());

    // DefaultCssClasses must be set before this class is defined: the default of css_classes is
    // read while def_init is being called, whereas the class references are read only when a box
    // is created.
    tbn::Class text(m, "Text", {tbn::ipywidgets("VBox")},
                    "A text input with an optional description label above it.");
    tbnw::callback_method(text, "on_change", "_on_change_callbacks");
    Text.set(
        text.def_init(
                [](py::object self, py::object description, py::object placeholder,
                   py::object execute, py::object on_change, py::object on_submit,
                   py::object width, py::object css_classes, py::kwargs kwargs) {
                    // The extra keywords are not passed here; they go to the inner input, so
                    // value="a" sets the input's text.
                    tbn::super(Text.handle(), self).attr("__init__")();
                    self.attr("_on_change_callbacks") = tbnw::dispatcher();
                    if (!on_change.is_none()) self.attr("on_change")(on_change);

                    // Only None triggers the fallback: description "Name" without a placeholder
                    // shows "Name" as the hint, while an explicit empty string keeps the hint
                    // empty.
                    if (placeholder.is_none())
                        placeholder = description.is_none() ? py::str("") : description;
                    py::object input = TextBaseWidget.get()("placeholder"_a = placeholder, **kwargs);
                    self.attr("_input") = input;

                    // The observer holds the box weakly: the input lives inside it.
                    py::object box = tbn::import("weakref", "ref")(self);
                    // Observing starts after the input is constructed, so an initial value does
                    // not run the change callbacks. They receive the box, not the change record.
                    input.attr("observe")(
                        py::cpp_function([box](py::object change) {
                            // The weak reference gives None once the box is gone, and the change
                            // is then ignored.
                            py::object owner = box();
                            if (!owner.is_none()) owner.attr("_on_change_callbacks")(owner);
                        }),
                        "names"_a = "value");

                    input.attr("add_class")("tabulon-input");
                    // The width only selects a style class: 3 gives "tabulon-width-3".
                    if (!width.is_none())
                        input.attr("add_class")(py::str("tabulon-width-") + py::str(width));
                    if (!on_submit.is_none()) input.attr("on_submit")(on_submit);
                    // Needs _input, which is why it is called after the input is stored.
                    self.attr("_maybe_add_execute_on_submit_callback")(execute);

                    py::list children;
                    // An empty string still creates a label; only None leaves it out.
                    if (!description.is_none()) {
                        py::object label = tbn::ipywidgets("HTML")("value"_a = description);
                        label.attr("add_class")("tabulon-text-label");
                        self.attr("_description") = label;
                        children.append(label);
                    }
                    children.append(input);
                    tbnw::add_classes(input, css_classes);
                    self.attr("children") = children;
                },
                py::arg("description") = py::none(), py::arg("placeholder") = py::none(),
                py::arg("execute") = py::none(), py::arg("on_change") = py::none(),
                py::arg("on_submit") = py::none(), py::arg("width") = py::none(),
                py::arg_v("css_classes", DefaultCssClasses.get(), "[]"))
            .def("_maybe_add_execute_on_submit_callback",
                 [](py::object self, py::object execute_target) {
                     // Python truthiness decides, so None, the default, registers nothing.
                     if (!py::bool_(execute_target)) return;
                     // The target usually holds this box: bound where the collector sees it.
                     self.attr("_input").attr("on_submit")(tbn::bind(
                         py::cpp_function([](py::object target, py::object) { target.attr("execute")(); }),
                         execute_target));
                 },
                 py::arg("execute_target"))
            .property("on_submit",
                      [](py::object self) { return self.attr("_input").attr("on_submit"); })
            .property(
                "value", [](py::object self) { return self.attr("_input").attr("value"); },
                [](py::object self, py::object value) { self.attr("_input").attr("value") = value; })
            .property(
                "description",
                [](py::object self) { return self.attr("_description").attr("value"); },
                [](py::object self, py::object value) {
                    self.attr("_description").attr("value") = value;
                })
            .finish());
}
