// A point in the page that takes the keyboard focus when first shown and at each
// call of `focus`. Messages: see button.cpp.
#include "tbn/tbn.hpp"
#include "frame.hpp"

static tbn::Ref FocusMarker;

TBN_MODULE(focus_marker, m) {
    tbn::Class cls(m, "FocusMarker", {tbn::ipywidgets("Box")},
                   "Takes the keyboard focus when first displayed and at each `focus` call.");
    tbnw::frame(cls, "TbnFocusMarkerView", "TbnFocusMarkerModel");
    FocusMarker.set(cls.def_init([](py::object self, py::args args, py::kwargs kwargs) {
                           tbn::super(FocusMarker.handle(), self).attr("__init__")(*args, **kwargs);
                           self.attr("add_class")("tabulon-focusmarker");
                       })
                        .def("focus", [](py::object self) { self.attr("send")(py::dict()); })
                        .finish());
    tbn::register_widget(FocusMarker.get());
}
