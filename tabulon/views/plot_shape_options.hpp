// Plot builder options that draw a line or a filled rectangle over the figure, in the
// data units of its x and y axes. Coordinates, opacity and width are the user's own
// code (a date coordinate carries its own quotes); the colours and the line style are
// written as literals. When the figure is faceted the shape goes into every subplot:
// add_shape(..., row="all", col="all") walks the figure's grid of subplots.
// Included by plot_builder_options.cpp after plot_axis_options.hpp.
#pragma once

// Draws lines and rectangles by writing an add_shape call that is applied to the figure after the
// plot call. One function, define_shape_option, builds both Python classes, and their methods
// capture the kind to pick what differs. init_configuration stores the input widgets as
// attributes, render arranges them and shape_code reads them back by the same names, so a renamed
// field has to change in all three. A rectangle has fillcolor, while a line has color, linestyle
// and linewidth; reading a field of the other kind fails.
enum class ShapeKind { Line, Rectangle };

// A facet counts only if its option is valid; one that was added but not completed leaves the
// figure with a single plot. Either direction is enough.
inline bool figure_is_faceted(py::handle self) {
    py::object creator = host(self);
    for (const char *facet : {"FacetRow", "FacetColumn"}) {
        // Without this test option_base would be asked for a class that does not exist; a missing
        // class simply means no such facet.
        if (!py::hasattr(tbn_this_module(), facet)) continue;  // the column options declare them
        if (tbn::truthy(creator.attr("has_similar_and_valid_config")(option_base(facet)))) return true;
    }
    return false;
}

// With the starting values a rectangle gives add_shape(type='rect', x0=0, x1=1, y0=0, y1=1,
// fillcolor='green', opacity=0.8, ...), and a line ends its style part with width=1.
inline std::string shape_code(py::object self, ShapeKind kind) {
    // Pasted without quotes, so an expression such as 2 * 5 works as a coordinate.
    auto text = [&](const char *field) { return tbn::str(self.attr(field).attr("value")); };
    // Adds the quotes: green becomes 'green'.
    auto literal = [](py::object value) { return tbn::str(module_global("string_to_code")(value)); };
    const std::string figure = tbn::str(module_global("FIGURE"));
    const bool grid = figure_is_faceted(self);
    const std::string coordinates = "x0=" + text("x_from") + ", x1=" + text("x_to") + ", y0=" + text("y_from") +
                                    ", y1=" + text("y_to");
    // Both variants close the call, so the text put in front of them must leave its last
    // parenthesis open.
    const std::string cells = grid ? ", row='all', col='all')" : ")";
    // The rectangle lies below the traces to keep the data visible, whereas the line further down
    // is drawn above them.
    if (kind == ShapeKind::Rectangle)
        return figure + ".add_shape(type='rect', " + coordinates +
               ", fillcolor=" + literal(self.attr("fillcolor").attr("value")) + ",\n" + std::string(19, ' ') +
               "opacity=" + text("opacity") + ", xref='x', yref='y', layer='below'" + cells;
    // Colour, width and dash belong to the nested line dict, but opacity is a setting of the whole
    // shape and stays outside.
    return figure + ".add_shape(type='line', " + coordinates + ", opacity=" + text("opacity") + ",\n" +
           std::string(20, ' ') + "line=dict(color=" + literal(self.attr("color").attr("value")) +
           ", width=" + text("linewidth") + ", dash=" + literal(self.attr("linestyle").attr("value")) + "),\n" +
           std::string(20, ' ') + "xref='x', yref='y', layer='above'" + cells;
}

// The kind is captured by value, as the methods outlive this call. default_opacity is read through
// self, so a subclass can set another one.
inline void define_shape_option(py::module_ &m, const char *cls, const char *name, const char *description,
                                ShapeKind kind) {
    tbn::Class(m, cls, {option_base("Configuration")})
        .attr("name", py::str(name))
        .attr("description", py::str(description))
        .attr("can_be_added_multiple_times", py::bool_(true))
        .attr("default_opacity", py::float_(0.8))
        .def("init_configuration",
             [kind](py::object self) {
                 // The four starting values span 0 to 1 on both axes, so a new line runs from (0,
                 // 0) to (1, 1) and the option is complete without any input.
                 self.attr("x_from") = text_field(self, py::str("0"), "from", "xxs", true);
                 self.attr("x_to") = text_field(self, py::str("1"), "to", "xxs", false);
                 self.attr("y_from") = text_field(self, py::str("0"), "from", "xxs", false);
                 self.attr("y_to") = text_field(self, py::str("1"), "to", "xxs", false);
                 // The colour is kept under a different attribute for each kind; render and
                 // shape_code make the same distinction.
                 if (kind == ShapeKind::Rectangle)
                     self.attr("fillcolor") = text_field(self, py::str("green"), "fillcolor", "sm", false);
                 else
                     self.attr("color") = text_field(self, py::str("green"), "color", "sm", false);
                 // repr of a float is its shortest text that reads back: 0.8, not 0.800000
                 self.attr("opacity") =
                     text_field(self, py::str(tbn::repr(self.attr("default_opacity"))), "opacity", "xxs", false);
                 // Rectangles get neither of these two fields, so code that reads them must test
                 // the kind first.
                 if (kind == ShapeKind::Line) {
                     // A soft value: the select holds a style from the start, never None.
                     self.attr("linestyle") = module_global("Singleselect")(
                         "options"_a = module_global("PLOTLY_LINESTYLE_OPTIONS"), "placeholder"_a = "Choose style",
                         "set_soft_value"_a = true, "width"_a = "xxs",
                         "on_change"_a = self.attr("_request_figure_update"));
                     self.attr("linewidth") = text_field(self, py::str("1"), "line width", "xxs", false);
                 }
             })
        .def("render",
             [kind](py::object self) {
                 py::object HBox = widget("HBox"), HTML = widget("HTML");
                 // Takes a vector of py::object so that stored fields and fresh labels can be
                 // mixed in one braced list.
                 auto row = [&](std::vector<py::object> children) {
                     py::list items;
                     for (auto &child : children) items.append(child);
                     return HBox(items);
                 };
                 py::object x_line = row({HTML("x from"), self.attr("x_from"), HTML("to"), self.attr("x_to")});
                 py::object y_line = row({HTML("y from"), self.attr("y_from"), HTML("to"), self.attr("y_to")});
                 // Has to pick the same attribute that init_configuration created for this kind.
                 py::object color_line = row({self.attr(kind == ShapeKind::Rectangle ? "fillcolor" : "color"),
                                              HTML("with opacity"), self.attr("opacity")});
                 // Returns early because the line style and width below do not exist on a
                 // rectangle.
                 if (kind == ShapeKind::Rectangle) {
                     self.attr("set_content")(x_line, y_line, color_line);
                     return;
                 }
                 py::object linestyle_line =
                     row({self.attr("linestyle"), HTML("with width"), self.attr("linewidth")});
                 // Only this row gets the class; it is the one that holds a select.
                 linestyle_line.attr("add_class")("tabulon-overflow-visible");
                 self.attr("set_content")(x_line, y_line, color_line, linestyle_line);
             })
        .def("get_code", [kind](py::object self) { return figure_adjustment(shape_code(self, kind)); })
        .def("is_valid", [](py::object) { return true; })
        .finish();
}

// Configuration must be declared before this runs, since both classes derive from it.
inline void define_shape_options(py::module_ &m) {
    define_shape_option(m, "ShapeDrawLine", "Shape: draw line", "Add line as geometric overlay on top of the figure",
                        ShapeKind::Line);
    define_shape_option(m, "ShapeDrawRectangle", "Shape: draw rectangle",
                        "Add rectangle as geometric overlay on top of the figure", ShapeKind::Rectangle);
}
