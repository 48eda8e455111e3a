// `OutputDisplay`: a screen that shows what a notebook would show for an object,
// below an optional notice.
#include "tbn/tbn.hpp"

static tbn::Ref OutputDisplay;

TBN_MODULE(output_display, m) {
    m.attr("widgets") = tbn::import("ipywidgets");
    m.attr("Viewable") = tbn::import("tabulon.helper", "Viewable");
    // One empty notice shared by every screen made without one.
    py::object empty_notice = tbn::ipywidgets("HTML")();
    m.attr("EMPTY_NOTIFICATION") = empty_notice;

    OutputDisplay.set(
        tbn::Class(m, "OutputDisplay", {m.attr("Viewable")}, "A view that shows the display output of an object")
            .def_init(
                [](py::object self, py::object object_, py::object notification, py::kwargs kwargs) {
                    tbn::super(OutputDisplay.handle(), self).attr("__init__")(**kwargs);
                    py::object output = tbn::ipywidgets("Output")();
                    output.attr("append_display_data")(object_);
                    self.attr("output") = output;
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
