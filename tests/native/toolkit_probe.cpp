// A small module that exercises the class toolkit from C++, for the toolkit tests.
#include "tbn/tbn.hpp"

// These live at file scope because the method lambdas capture nothing. LoudGreeter's own method
// refers to its class, which is stored only once finish() has returned.
static tbn::Ref Greeter, LoudGreeter;

TBN_MODULE(toolkit_probe, m) {
    m.attr("SETTING") = "initial";

    Greeter.set(
        tbn::Class(m, "Greeter", {}, "Greets someone.")
            .attr("punctuation", py::str("."))
            .def_init([](py::object self, py::object name) { self.attr("name") = name; },
                      py::arg("name"))
            .def("salutation", [](py::object) { return py::str("Hello"); })
            .def("greet",
                 [](py::object self) {
                     // Through attribute lookup, so Python subclasses take effect.
                     return py::str("{} {}{}").format(self.attr("salutation")(),
                                                       self.attr("name"),
                                                       self.attr("punctuation"));
                 })
            .def_doc("documented", "Exactly this text.", [](py::object) { return 1; })
            .def("with_defaults",
                 [](py::object, py::object callback, bool remove) {
                     // Hands back what arrived after conversion, so with_defaults(f) yields (f,
                     // False).
                     return py::make_tuple(callback, remove);
                 },
                 py::arg("callback"), py::arg("remove") = false)
            .def("varargs",
                 [](py::object, py::args args, py::kwargs kwargs) {
                     // With no extra arguments this is an empty tuple and an empty dict.
                     return py::make_tuple(args, kwargs);
                 })
            .property("shout", [](py::object self) {
                // Builds on greet, so an overridden salutation shows here too. For a LoudGreeter
                // named "Ann", greet gives "HELLO Ann." and shout gives "HELLO ANN.".
                return self.attr("greet")().attr("upper")();
            })
            .finish());

    // Greeter must already be set, since Greeter.get() is read here as the base class.
    LoudGreeter.set(tbn::Class(m, "LoudGreeter", {Greeter.get()})
                        .def("salutation",
                             [](py::object self) {
                                 // Names the class explicitly instead of using the type of self.
                                 // For an instance of a further subclass, starting from its own
                                 // type would find this method again and recurse.
                                 return tbn::super(LoudGreeter.handle(), self)
                                            .attr("salutation")()
                                            .attr("upper")();
                             })
                        .finish());

    // A browser-backed widget with synchronised traits.
    py::object counter = tbn::Class(m, "Counter", {tbn::ipywidgets("DOMWidget")})
        .attr("_view_name", tbn::sync_trait("Unicode", py::str("ProbeCounterView")))
        .attr("_model_name", tbn::sync_trait("Unicode", py::str("ProbeCounterModel")))
        .attr("_view_module", tbn::sync_trait("Unicode", py::str("tabulon")))
        .attr("_model_module", tbn::sync_trait("Unicode", py::str("tabulon")))
        .attr("value", tbn::sync_trait("Integer", py::int_(0), "How often it was bumped"))
        .attr("label", tbn::sync_trait("Unicode", py::str("")))
        .def("bump", [](py::object self) {
            // Reads and writes through Python attributes, so the assignment reaches the
            // synchronised trait. From the default 0, two bumps give 2.
            self.attr("value") = self.attr("value").cast<long>() + 1;
        })
        .finish();
    tbn::register_widget(counter);

    // The lookup runs on each call, not while the module is being initialised.
    m.def("read_setting", []() { return tbn_global("SETTING"); });
    // None selects the raise without a message, while an empty string still counts as one. The
    // first raise must not return, or None would reach the string cast.
    m.def("fail_with", [](py::object type, py::object message) {
        if (message.is_none()) tbn::raise(type);
        tbn::raise(type, message.cast<std::string>());
    });
    // Discards the result of fn and returns an empty string when nothing was raised. A Python
    // exception is turned into text here and does not reach the caller.
    m.def("traceback_of", [](py::object fn) {
        try {
            fn();
        } catch (py::error_already_set &err) {
            return tbn::format_exception(err);
        }
        return std::string();
    });
    m.def("nap", [](double seconds) { tbn::sleep(seconds); });
    // The caller receives whatever start_timer returns.
    m.def("later", [](double delay, py::object fn) { return tbn::start_timer(delay, fn); });
    m.def("dedent", [](std::string text) { return tbn::dedent(text); });
}
