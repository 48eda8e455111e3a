// The header of one tab: a title, an optional close control, and two events (a
// click on the tab, a click on the close control). Messages: see button.cpp.
#include "tbn/tbn.hpp"
#include "frame.hpp"

// Shows a title as a tab header and passes browser events on to Python. Both events arrive in one
// message handler, which runs the matching dispatcher with the tab itself as argument. Nothing is
// removed or switched here: what a click or a close does is up to the registered callbacks.
static tbn::Ref Tab;

TBN_MODULE(tabs, m) {
    tbn::Class tab(m, "Tab", {tbn::ipywidgets("Box")}, "The header of one tab.");
    tbnw::frame(tab, "TbnTabView", "TbnTabModel");
    tbnw::callback_method(tab, "on_click", "_click_callbacks");
    tbnw::callback_method(tab, "on_close", "_close_callbacks");
    Tab.set(tab.attr("title", tbn::sync_trait("Unicode", py::str("")))
                .attr("closable", tbn::sync_trait("Bool", py::bool_(true)))
                .def_init(
                    [](py::object self, py::object title, py::object closable, py::kwargs kwargs) {
                        tbn::super(Tab.handle(), self).attr("__init__")(**kwargs);
                        self.attr("add_class")("tabulon-tab");
                        self.attr("title") = title;
                        self.attr("closable") = closable;
                        // Each tab gets its own dispatchers, created before the message handler is
                        // connected, so that no event can arrive without them.
                        self.attr("_click_callbacks") = tbnw::dispatcher();
                        self.attr("_close_callbacks") = tbnw::dispatcher();
                        self.attr("on_msg")(self.attr("_handle_message_from_js"));
                    },
                    py::arg("title") = "", py::arg("closable") = true)
                .def("_handle_message_from_js",
                     [](py::object self, py::object widget, py::object content, py::object buffers) {
                         // The type alone decides; a message of another type is ignored.
                         std::string type = tbnw::message_type(content);
                         if (type == "on_click") self.attr("_click_callbacks")(self);
                         if (type == "on_close") self.attr("_close_callbacks")(self);
                     },
                     py::arg("widget"), py::arg("content"), py::arg("buffers") = py::none())
                .finish());
    tbn::register_widget(Tab.get());
}
