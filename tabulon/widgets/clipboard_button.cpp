// Buttons whose browser view copies `copy_string` to the clipboard at a click.
// `ClipboardButton` also shows "Copied!" for one second after each click. Clicks
// arrive as for every button (contract at the top of button.cpp).
#include "tbn/tbn.hpp"
#include "frame.hpp"

static tbn::Ref BaseClipboardButton, ClipboardButton;

TBN_MODULE(clipboard_button, m) {
    tbn::Class base(m, "BaseClipboardButton", {tbn::import("tabulon.widgets.button", "Button")},
                    "A button that copies `copy_string` to the user's clipboard.");
    tbnw::frame(base, "TbnClipboardButtonView", "TbnClipboardButtonModel");
    BaseClipboardButton.set(base.attr("copy_string", tbn::sync_trait("Unicode", py::str("")))
                                .def_init([](py::object self, py::kwargs kwargs) {
                                    tbn::super(BaseClipboardButton.handle(), self)
                                        .attr("__init__")(**kwargs);
                                    self.attr("add_class")("tabulon-clipboard-button");
                                })
                                .finish());
    tbn::register_widget(BaseClipboardButton.get());

    ClipboardButton.set(
        tbn::Class(m, "ClipboardButton", {BaseClipboardButton.get()},
                   "A clipboard button that reads \"Copy code\" and shows \"Copied!\" for one "
                   "second after each click.")
            .def_init(
                [](py::object self, py::object description, py::kwargs kwargs) {
                    tbn::super(ClipboardButton.handle(), self)
                        .attr("__init__")("description"_a = description, **kwargs);
                    self.attr("on_click")(py::cpp_function(
                        [](py::object button) { button.attr("_on_click")(); }));
                },
                py::arg("description") = "Copy code")
            .def("_on_click",
                 [](py::object self) {
                     py::object description = self.attr("description");
                     self.attr("description") = "Copied!";
                     tbn::sleep(1.0);  // releases the GIL while it waits
                     self.attr("description") = description;
                 })
            .finish());
}
