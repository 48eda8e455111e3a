// A box whose keyboard events stay inside it, so that typing in the package's own
// inputs never reaches the notebook's keyboard commands. No messages.
#include "tbn/tbn.hpp"
#include "frame.hpp"

static tbn::Ref FocusFrame;

TBN_MODULE(focus_frame, m) {
    tbn::Class cls(m, "FocusFrame", {tbn::ipywidgets("Box")},
                   "A box that keeps the keyboard events raised inside it.");
    tbnw::frame(cls, "TbnFocusFrameView", "TbnFocusFrameModel");
    FocusFrame.set(cls.def_init([](py::object self, py::args args, py::kwargs kwargs) {
                          tbn::super(FocusFrame.handle(), self).attr("__init__")(*args, **kwargs);
                          self.attr("add_class")("tabulon-focusframe");
                      })
                       .finish());
    tbn::register_widget(FocusFrame.get());
}
