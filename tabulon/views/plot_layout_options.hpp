// Plot builder options of the figure's layout (auto-size, legend title, x range slider,
// date range buttons) and of the plotly express keywords `labels` and `category_orders`.
// Included by plot_builder_options.cpp after plot_axis_options.hpp, whose helpers
// (figure_adjustment, text_field) and figure_checkbox of plot_options_common.hpp it uses.
#pragma once

// A check box option whose line is FIGURE.update_layout(<keyword>=True|False).
inline void define_layout_switch(py::module_ &m, const char *cls, const char *name, const char *description,
                                 bool initial, const char *box_text, const char *keyword, bool valid_when_ticked) {
    // The keyword is copied into a string that the get_code lambda owns. box_text is captured as a
    // bare pointer and read again whenever init_configuration runs, so callers must pass text that
    // lives as long as the class, such as a literal.
    const std::string key = keyword;
    tbn::Class(m, cls, {option_base("Configuration")})
        .attr("name", py::str(name))
        .attr("description", py::str(description))
        .def("init_configuration",
             [initial, box_text](py::object self) { self.attr("input") = figure_checkbox(self, initial, box_text); })
        .def("render", [](py::object self) { self.attr("set_content")(self.attr("input")); })
        .def("get_code",
             [key](py::object self) {
                 // The tick becomes Python source text, hence the capital letters. With the key
                 // "autosize" and a ticked box, the text added to the figure's name is
                 // .update_layout(autosize=True); an unticked box writes False explicitly rather
                 // than leaving the keyword out.
                 const char *value = tbn::truthy(self.attr("input").attr("value")) ? "True" : "False";
                 return figure_adjustment(tbn::str(module_global("FIGURE")) + ".update_layout(" + key + "=" + value +
                                          ")");
             })
        .def("is_valid",
             [valid_when_ticked](py::object self) {
                 // With valid_when_ticked false the option is valid in both states, so that an
                 // unticked box can still write its False. With true, an unticked box makes the
                 // option invalid.
                 return !valid_when_ticked || tbn::truthy(self.attr("input").attr("value"));
             })
        .finish();
}

// The text starts with a dot because get_code puts the figure's name directly in front of it. Line
// breaks inside the raw string are part of the generated code, which Python accepts because the
// brackets are still open there. "YTD" uses stepmode "todate", which starts at the beginning of
// the year, while "1y" with "backward" goes back a full year from the end of the range.
const char *const DATE_RANGE_SELECTORS =
    R"(.update_layout(xaxis_rangeselector_buttons=list([
                dict(label="1m", count=1, step="month", stepmode="backward"),
                dict(label="6m", count=6, step="month", stepmode="backward"),
                dict(label="YTD", count=1, step="year", stepmode="todate"),
                dict(label="1y", count=1, step="year", stepmode="backward"),
                dict(step="all")
            ])))";

// A validity test of a mapping or list row: the text is not the empty text.
inline py::object not_empty_text() {
    // The type check comes first, so len is not called on a value without a length, such as None,
    // and a value that is not text passes. Text is not stripped: "" fails, but a single blank
    // passes.
    return py::cpp_function([](py::object text) { return !(PyUnicode_Check(text.ptr()) && py::len(text) == 0); });
}

// Builds a new dict on each call, so inputs do not share one. The option's _request_figure_update
// is looked up here and becomes the submit handler, which is how a field nested deep in a mapping
// still reaches the option that owns it.
inline py::dict field_kwargs(py::handle self, const char *placeholder) {
    return py::dict("value"_a = "", "placeholder"_a = placeholder, "width"_a = "lg",
                    "on_submit"_a = self.attr("_request_figure_update"));
}

// An option holding one MappingInput in `attribute`, written as <keyword>=<its value>.
inline void define_mapping_option(py::module_ &m, const char *cls, const char *name, const char *description,
                                  const char *attribute, const char *keyword,
                                  std::function<py::object(py::object)> make_input) {
    // Both texts are copied because the lambdas below outlive this call. The same attribute name
    // must serve init_configuration, render and get_code: the first stores the input under it and
    // the others read it back.
    const std::string attr = attribute, key = keyword;
    tbn::Class(m, cls, {option_base("Configuration")})
        .attr("name", py::str(name))
        .attr("description", py::str(description))
        .def("init_configuration", [attr, make_input](py::object self) { self.attr(attr.c_str()) = make_input(self); })
        .def("render", [attr](py::object self) { self.attr("set_content")(self.attr(attr.c_str())); })
        .def("get_code",
             [attr, key](py::object self) {
                 // Keys and values are typed texts: string_to_code writes them as text literals.
                 py::object value = py::dict(self.attr(attr.c_str()).attr("value"));
                 // The result goes into the record as a keyword of the plot call, not as a
                 // statement on the figure as figure_adjustment would do. An empty mapping is
                 // written too, because is_valid accepts any state.
                 py::kwargs kw;
                 kw["kwargs"] = py::str(key + "=" + tbn::str(module_global("string_to_code")(value)));
                 return make_code(kw);
             })
        .def("is_valid", [](py::object) { return true; })
        .finish();
}

// Registers the classes on the module. The base class is fetched through option_base while each
// class is declared, so Configuration must exist before this runs.
inline void define_layout_options(py::module_ &m) {
    // The box starts unticked and the option is valid in that state, so a newly added option
    // yields autosize=False until the user ticks it.
    define_layout_switch(m, "FigureAutoSize", "Figure: auto-size",
                         "Toggle plotly autoscaling of figure size when resizing the browser window (autosize)", false,
                         "Use auto-size", "autosize", false);

    // This option needs no content to be valid: an empty title is written as an empty text
    // literal.
    tbn::Class(m, "LegendTitle", {option_base("Configuration")})
        .attr("name", py::str("Legend: title"))
        .attr("description", py::str("Set title text for legend"))
        .def("init_configuration",
             [](py::object self) {
                 // The field starts with a real value and not just a placeholder, so the option
                 // already produces a title before anything is typed.
                 self.attr("input") = text_field(self, py::str("Legend title"), "Title");
                 self.attr("usage_info") = widget("HTML")("Press ENTER when done.");
             })
        .def("render", [](py::object self) { self.attr("set_content")(self.attr("input"), self.attr("usage_info")); })
        .def("get_code",
             [](py::object self) {
                 // The typed title goes through string_to_code, so it enters the statement as a
                 // text literal and not as bare code that Python would try to evaluate.
                 return figure_adjustment(tbn::str(module_global("FIGURE")) + ".update_layout(legend_title_text=" +
                                          tbn::str(module_global("string_to_code")(self.attr("input").attr("value"))) +
                                          ")");
             })
        .def("is_valid", [](py::object) { return true; })
        .finish();

    // The keyword uses plotly's underscore notation for nested properties:
    // xaxis_rangeslider_visible reaches layout.xaxis.rangeslider.visible. The box starts ticked,
    // so adding the option shows the slider at once.
    define_layout_switch(m, "XAxisRangeSlider", "xAxis: range slider", "Show a range slider", true,
                         "Show range slider", "xaxis_rangeslider_visible", false);

    // Declared by hand because define_layout_switch can only write one keyword with True or False,
    // while this option writes a fixed block of buttons.
    tbn::Class(m, "XAxisDefaultDateRangeSelectors", {option_base("Configuration")})
        .attr("name", py::str("xAxis: date range selectors"))
        .attr("description", py::str("Show range selectors e.g. 1 month, 6 months, 1 year, YTD, all"))
        .def("init_configuration",
             [](py::object self) { self.attr("input") = figure_checkbox(self, true, "Show date range selectors"); })
        .def("render", [](py::object self) { self.attr("set_content")(self.attr("input")); })
        .def("get_code",
             [](py::object) {
                 // The box is not read here, so the same code comes back whether it is ticked or
                 // not. An unticked box is reported through is_valid alone, which must therefore
                 // be asked before this code is used.
                 return figure_adjustment(tbn::str(module_global("FIGURE")) + DATE_RANGE_SELECTORS);
             })
        .def("is_valid", [](py::object self) { return tbn::truthy(self.attr("input").attr("value")); })
        .finish();

    // The attribute name and the plotly keyword are separate arguments that happen to be equal
    // here; renaming the second changes the generated code, renaming the first only the place
    // where the input is stored.
    define_mapping_option(
        m, "FigureColumnLabels", "Figure: column labels", "Rename column labels", "labels", "labels",
        [](py::object self) {
            // Both sides of a row are text fields that must not be empty. A row with "qty" and
            // "Quantity" stands for the mapping entry that makes plotly show Quantity wherever it
            // would print the column name qty.
            return module_global("MappingInput")(
                "header"_a = widget("HTML")("Add new column names - press ENTER when done"),
                "item_class"_a = module_global("SideBySideDictItem"),
                "focus_after_init"_a = py::bool_(tbn::truthy(self.attr("focus_after_init"))),
                "key_class"_a = module_global("Text"), "key_kwargs"_a = field_kwargs(self, "Old column value"),
                "key_is_valid"_a = not_empty_text(), "value_class"_a = module_global("Text"),
                "value_kwargs"_a = field_kwargs(self, "New column name"), "value_is_valid"_a = not_empty_text());
        });

    // The value of this mapping is nested: a column name leads to a list of its values in the
    // wanted order, for example the column "size" to "S", "M", "L".
    define_mapping_option(
        m, "FigureCategoryOrders", "Figure: category orders",
        "Set *exact* order for column values e.g. in axis or legend", "category_orders", "category_orders",
        [](py::object self) {
            // These are the arguments for the inner list of a row, passed on below as
            // value_kwargs. The test for empty text belongs to the single list entries here, not
            // to the list as a whole.
            py::dict values("add_button_text"_a = "add column value", "item_class"_a = module_global("Text"),
                            "item_kwargs"_a = field_kwargs(self, "Column value"), "item_is_valid"_a = not_empty_text());
            // Unlike the labels, value_is_valid accepts anything, so a column whose list has no
            // entries yet is not rejected by this test; the column name itself must still not be
            // empty.
            return module_global("MappingInput")(
                "header"_a = widget("HTML")("Order for each column - press ENTER when done"),
                "item_class"_a = module_global("IndentationDictItem"), "add_button_text"_a = "add column",
                "focus_after_init"_a = py::bool_(tbn::truthy(self.attr("focus_after_init"))),
                "key_class"_a = module_global("Text"), "key_kwargs"_a = field_kwargs(self, "Column name"),
                "key_is_valid"_a = not_empty_text(), "value_class"_a = module_global("SequenceInput"),
                "value_kwargs"_a = values, "value_is_valid"_a = py::cpp_function([](py::object) { return true; }));
        });
}
