// Buttons that show one SVG drawing: `IconButton`, and its fixed forms
// `BackButton` (a chevron) and `CloseButton` (a cross). Clicks arrive as for every
// button (contract at the top of button.cpp).
#include "tbn/tbn.hpp"
#include "frame.hpp"

// Draws a button from three synchronised texts, an SVG path, its view box and its size, instead of
// a caption. Click handling and the on_click and css_classes keywords come from BaseButton, whose
// constructor is reached through the super calls. The two fixed forms supply their drawing through
// init_with_drawing and pass the caller's other keywords on.
static tbn::Ref IconButton, CloseButton, BackButton;

// IconButton.__init__(self, svg_size=..., view_box=..., path=..., **kwargs), where a
// drawing keyword given by the caller as well is refused as Python refuses it.
static void init_with_drawing(py::handle cls, py::object self, const char *class_name,
                              const char *svg_size, const char *view_box, const char *path,
                              py::kwargs kwargs) {
    // Must run before the assignments below, which would silently replace the caller's value:
    // CloseButton(path="x") raises a TypeError naming 'path'.
    for (const char *key : {"svg_size", "path", "view_box"})
        if (kwargs.contains(key))
            tbn::raise_type_error(std::string(class_name) +
                                  ".__init__() got multiple values for keyword argument '" + key + "'");
    kwargs["svg_size"] = svg_size;
    kwargs["path"] = path;
    kwargs["view_box"] = view_box;
    // cls has to be the class whose constructor is running, so that the lookup continues at
    // IconButton; passing IconButton itself would skip its constructor and the CSS class added
    // there.
    tbn::super(cls, self).attr("__init__")(**kwargs);
}

TBN_MODULE(icon_button, m) {
    tbn::Class icon(m, "IconButton", {tbn::import("tabulon.widgets.button", "BaseButton")},
                    "A button that shows one SVG path instead of text.");
    tbnw::frame(icon, "IconButtonView", "IconButtonModel");
    IconButton.set(
        icon.attr("svg_size", tbn::sync_trait("Unicode", py::str("12"),
                                              "Size of the SVG in pixels. e.g. '12'"))
            .attr("view_box", tbn::sync_trait("Unicode", py::str("")))
            .attr("path", tbn::sync_trait("Unicode", py::str("")))
            .def_init([](py::object self, py::kwargs kwargs) {
                tbn::super(IconButton.handle(), self).attr("__init__")(**kwargs);
                self.attr("add_class")("tabulon-icon-button");
            })
            .finish());
    tbn::register_widget(IconButton.get());

    // Without a frame call of its own, the class inherits IconButton's view and model names, so
    // the same browser view draws it.
    CloseButton.set(
        tbn::Class(m, "CloseButton", {IconButton.get()}, "An icon button that shows a cross.")
            .def_init([](py::object self, py::kwargs kwargs) {
                // The view box spans x from -255 to -155 and y from 340 to 440, which is where the
                // path's coordinates lie; change the two together.
                init_with_drawing(CloseButton.handle(), self, "CloseButton", "12", "-255 340 100 100",
                                  "M-160.4 434.2l-37.2-37.2 37.1-37.1-7-7-37.1 37.1-37.1-37.1-7 "
                                  "7 37.1 37.1-37.2 37.2 7.1 7 37.1-37.2 37.2 37.2",
                                  kwargs);
            })
            .finish());

    BackButton.set(
        tbn::Class(m, "BackButton", {IconButton.get()},
                   "An icon button that shows a left-pointing chevron.")
            .def_init([](py::object self, py::kwargs kwargs) {
                // The view box starts at y = -8, which moves the chevron down by 8 of the 48
                // units.
                init_with_drawing(BackButton.handle(), self, "BackButton", "20", "0 -8 48 48",
                                  "M30.83 32.67l-9.17-9.17 9.17-9.17L28 11.5l-12 12 12 12z", kwargs);
            })
            .finish());
}
