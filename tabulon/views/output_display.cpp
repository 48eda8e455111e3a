// `OutputDisplay`: a screen that shows what a notebook would show for an object,
// below an optional notice.
#include "tbn/tbn.hpp"

static tbn::Ref OutputDisplay;

// An object that displays itself (`_ipython_display_`, as a DataFrame does through the
// package's display hook) gives IPython's formatter no data: it is displayed into the
// output widget instead. Anything else is formatted into it.
static py::object show_in(py::object object_) {
    py::object output = tbn::ipywidgets("Output")();
    py::object own_display = tbn::import("IPython.utils.dir2", "get_real_method")(object_, "_ipython_display_");
    if (own_display.is_none()) {
        output.attr("append_display_data")(object_);
        return output;
    }
    output.attr("__enter__")();
    try {
        tbn::import("tabulon.views.output_display", "display")(object_);
    } catch (py::error_already_set &err) {
        py::object exc = err.value();
        if (!py::bool_(output.attr("__exit__")(py::type::of(exc), exc, err.trace()))) throw;
        return output;
    }
    output.attr("__exit__")(py::none(), py::none(), py::none());
    return output;
}

TBN_MODULE(output_display, m) {
    m.attr("widgets") = tbn::import("ipywidgets");
    m.attr("display") = tbn::import("IPython.display", "display");
    m.attr("Viewable") = tbn::import("tabulon.helper", "Viewable");
    // One empty notice shared by every screen made without one.
    py::object empty_notice = tbn::ipywidgets("HTML")();
    m.attr("EMPTY_NOTIFICATION") = empty_notice;

    OutputDisplay.set(
        tbn::Class(m, "OutputDisplay", {m.attr("Viewable")}, "A view that shows the display output of an object")
            .def_init(
                [](py::object self, py::object object_, py::object notification, py::kwargs kwargs) {
                    tbn::super(OutputDisplay.handle(), self).attr("__init__")(**kwargs);
                    self.attr("output") = show_in(object_);
                    self.attr("notification") = notification;
                },
                py::arg("object_"), py::arg_v("notification", empty_notice, "<empty HTML>"))
            .def("render",
                 [](py::object self) {
                     self.attr("set_title")("Display output");
                     self.attr("set_content")(self.attr("notification"), self.attr("output"));
                 })
            .finish());
}
