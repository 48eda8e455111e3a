// A box that reports every click within its area, on its children included.
// Messages: see button.cpp.
#include "tbn/tbn.hpp"
#include "frame.hpp"

// Turns a box into a click target: an "on_click" message from the view runs the callbacks
// registered through on_click, with the box itself as their argument.
static tbn::Ref ClickableWidget;

TBN_MODULE(clickable, m) {
    tbn::Class cls(m, "ClickableWidget", {tbn::ipywidgets("Box")},
                   "A box whose whole area, children included, is one click target.");
    tbnw::frame(cls, "TbnClickableView", "TbnClickableModel");
    tbnw::click_message_handler(cls);
    tbnw::callback_method(cls, "on_click", "_click_callbacks");
    ClickableWidget.set(
        cls.def_init([](py::object self, py::args args, py::kwargs kwargs) {
               tbn::super(ClickableWidget.handle(), self).attr("__init__")(*args, **kwargs);
               self.attr("add_class")("tabulon-clickable");
               // Both on_click and the message handler look the registry up under this name, so it
               // has to exist before on_msg connects the handler.
               self.attr("_click_callbacks") = tbnw::dispatcher();
               self.attr("on_msg")(self.attr("_handle_message_from_js"));
           })
            .finish());
    tbn::register_widget(ClickableWidget.get());
}
