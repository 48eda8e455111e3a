// The candlestick, colour and style options: CandlestickProperties, the colour scale
// type and themes, the value style maps and the line type and mark themes.
#pragma once

namespace styles_catalogue {

// Turns the user's picks of price columns, colour scales, colour maps and line or marker styles
// into pieces of figure code. define_style_options registers the Python classes; their init hooks
// build the widgets, render lays them out, is_valid tells whether a choice is complete, and
// get_code reads the widget values back into a record through make_code or keyword_code. Widget
// changes go to _request_figure_update or to a mode handler. The reference below is the one piece
// of shared state: registration fills it with the finished GenericColorTheme class, which
// generic_theme_init needs before any instance of it is made.
tbn::Ref GenericColorTheme_;

// The name is resolved in Python at run time, so a misspelt one compiles and fails only once the
// option that uses it is opened.
py::object palettes(const char *name) { return tbn::import("tabulon.views.plotly_color_palettes", name); }
py::object markers() { return tbn::import("tabulon.views.plotly_marker_styles", "MARKERS"); }

// The input widgets take a Python callable as their validity check, hence the wrapped lambda. It
// goes with selects, where the value can only come from the offered options.
py::object accept_all() {
    return py::cpp_function([](py::object) { return true; });
}
// The value passes through str first, so that an argument of another type can be compared as well.
// Only the empty text is refused; a text of blanks counts as filled.
py::object accept_nonempty_text() {
    return py::cpp_function([](py::object text) { return !py::str(text).equal(py::str("")); });
}

// ------------------------------------------------------------------ candlestick

const char *const PRICE_COLUMNS[][2] = {
    {"date_column", "Date"}, {"open_column", "Open"}, {"high_column", "High"},
    {"low_column", "Low"},   {"close_column", "Close"}};

// Makes one select per price column: the first entry of each pair is the attribute that render,
// is_valid and candlestick_get_code read later, the second the label chosen at the start. A
// DataFrame that has all five default labels needs no further click.
void candlestick_init(py::object self) {
    py::object options = self.attr("get_options")();
    for (auto &column : PRICE_COLUMNS) {
        // A default that is not a column of the DataFrame is not chosen.
        self.attr(column[0]) = plot_widgets("Singleselect")(
            "options"_a = options, "value"_a = column[1], "placeholder"_a = std::string(column[1]) + " column, required",
            "set_soft_value"_a = false, "width"_a = "xl", "focus_after_init"_a = false,
            "on_change"_a = self.attr("_request_figure_update"));
    }
}

// The trace is added to a figure that already exists, so the code goes into the record as a figure
// adjustment and not as a keyword of the plot call.
py::object candlestick_get_code(py::object self) {
    std::string df = tbn::str(module_global("DF_OLD"));
    // Filled in the order of PRICE_COLUMNS and read below by position, 0 for the date up to 4 for
    // the close. Reordering that table without the indices would swap price columns without an
    // error.
    std::vector<Literal> literals;
    py::list imports;
    for (auto &column : PRICE_COLUMNS) {
        // The label ends up inside a pandas lookup, df[...], so the pandas form is asked for and
        // not the keyword form. A label that cannot be written as code stops the method here.
        literals.push_back(column_literal(self.attr(column[0]).attr("value"), false));
        // Two labels may need the same import line; it is kept once, in the order of first use.
        for (py::handle line : literals.back().imports)
            if (!imports.contains(line)) imports.append(line);
    }
    std::string indent28(28, ' ');
    std::string text = "\n            " + tbn::str(module_global("FIGURE")) + ".add_trace(go.Candlestick(\n" + indent28 +
                       "x=" + df + "[" + literals[0].text + "], open=" + df + "[" + literals[1].text + "], high=" +
                       df + "[" + literals[2].text + "],\n" + indent28 + "low=" + df + "[" + literals[3].text +
                       "], close=" + df + "[" + literals[4].text + "]))\n" + std::string(48, ' ');
    py::kwargs kw;
    // Dedent has to come before strip. Stripping first would take the 12 blanks off the first
    // line, leave no shared margin and keep the other lines at 28. Strip then drops the leading
    // newline and the trailing blanks.
    kw["figure_adjustments"] = py::str(tbn::dedent(text)).attr("strip")();
    if (!imports.empty()) kw["imports"] = imports;
    return make_code(kw);
}

// ------------------------------------------------------------------ colour scale type and themes

py::object color_option_class() { return option_base("Color"); }

// Plotly express chooses between discrete and continuous colours by the type of the column, so
// this option converts the DataFrame and leaves the plot call alone. For a column 'age' on a
// continuous scale the step is .astype({'age': 'float'}).
py::object scale_type_get_code(py::object self) {
    // The column belongs to the Color option of the same plot, not to this one. That is why
    // is_valid also asks for a valid Color option: without it there is no column to convert.
    py::object color = host(self).attr("maybe_get_similar_config")(color_option_class());
    py::object column = py::list(color.attr("get_columns")())[0];
    // Anything other than the discrete constant is treated as continuous.
    bool discrete = py::object(self.attr("singleselect").attr("value")).equal(module_global("DISCRETE_COLOR_SCALE"));
    // Categories keep missing values missing: plotly cannot group the pd.NA of the
    // 'string' type ("boolean value of NA is ambiguous").
    Literal literal = column_literal(column, false);
    // The imports were worked out from the bare label and stay right after the wrapping, which
    // adds only braces and a quoted type name.
    literal.text = "{" + literal.text + ": " + (discrete ? "'category'" : "'float'") + "}";
    py::kwargs kw;
    kw["df_adjustments"] = py::str(".astype(" + literal.text + ")");
    if (!literal.imports.empty()) kw["imports"] = literal.imports;
    return make_code(kw);
}

// Hooks into __init__ itself and passes the arguments on untouched. The base must run first, as it
// prepares the instance and its select; the check box is added to that.
void generic_theme_init(py::object self, py::args args, py::kwargs kwargs) {
    // The class is named explicitly because a C++ function has no class cell for a bare super().
    // It must be GenericColorTheme and not the type of self: for a ColorContinuousTheme instance
    // the latter would find this same function again and recurse without end.
    tbn::super(GenericColorTheme_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("reverse_scale") = figure_checkbox(self, false, "Reverse scale");
}

// Plotly names the reversed form of a scale with the suffix _r. Viridis with the box ticked gives
// color_continuous_scale='Viridis_r'.
py::object continuous_theme_get_code(py::object self) {
    std::string suffix = tbn::truthy(self.attr("reverse_scale").attr("value")) ? "_r" : "";
    // The suffix is joined on before the literal is made, so that it falls inside the quotes.
    py::str scale(tbn::str(self.attr("singleselect").attr("value")) + suffix);
    return keyword_code(self, "color_continuous_scale", literal_of(scale));
}

// The outlet, is_valid and get_code all go by this one test, so the input on show is also the one
// that is checked and written. Any value but the default-theme constant means the typed list.
bool default_theme_is_selected(py::object self) {
    return py::object(self.attr("mode").attr("value")).equal(module_global("COLOR_SEQUENCE_DEFAULT_THEME"));
}

// Builds the inputs of both modes at once. Changing the mode only swaps what the outlet shows, so
// a typed list is still there after a detour to the themes.
void discrete_theme_init(py::object self) {
    py::list modes;
    modes.append(module_global("COLOR_SEQUENCE_DEFAULT_THEME"));
    modes.append(module_global("COLOR_SEQUENCE_CUSTOM_LIST"));
    // A mode change goes to its own handler and not straight to the figure request, because the
    // outlet has to be refilled too.
    self.attr("mode") = plot_widgets("Singleselect")(
        "options"_a = modes, "value"_a = module_global("COLOR_SEQUENCE_DEFAULT_THEME"), "placeholder"_a = "Select mode",
        "width"_a = "xl", "on_change"_a = self.attr("_mode_select_changed"));
    // Starts empty; _update_mode_outlet puts in the theme select or the colour list when the
    // option is rendered.
    self.attr("mode_outlet") = widget("VBox")();
    self.attr("mode_outlet").attr("add_class")("tabulon-overflow-visible");
    // The soft value holds a theme from the start and never lets it go, so the code
    // always names one.
    self.attr("theme") = plot_widgets("Singleselect")(
        "options"_a = palettes("QUALITATIVE_SEQUENCES"), "placeholder"_a = "Choose theme", "set_soft_value"_a = true,
        "focus_after_init"_a = py::bool_(tbn::truthy(self.attr("focus_after_init"))), "width"_a = "xl",
        "on_change"_a = self.attr("_request_figure_update"));
    // Colours are free text, so each item is checked for being filled but not for being a real
    // colour. The figure is requested on submit, which spares a redraw for every key pressed.
    self.attr("color_list") = combinations("SequenceInput")(
        "header"_a = widget("HTML")("Create color theme - press ENTER when done"), "item_class"_a = plot_widgets("Text"),
        "item_is_valid"_a = accept_nonempty_text(),
        "item_kwargs"_a = py::dict("value"_a = "", "placeholder"_a = "Color e.g. #228b22 or green", "width"_a = "lg",
                                   "on_submit"_a = self.attr("_request_figure_update")));
    self.attr("reverse_scale") = figure_checkbox(self, false, "Reverse scale");
}

// A theme value is already an expression that names a sequence and goes in without quotes, while
// typed colours are written as a list literal.
py::object discrete_theme_get_code(py::object self) {
    Literal sequence;
    if (default_theme_is_selected(self))
        sequence.text = tbn::str(self.attr("theme").attr("value"));
    else
        sequence = literal_of(py::list(self.attr("color_list").attr("value")));
    // A slice reverses both forms alike, a named sequence as well as ['red', 'blue'][::-1]. The _r
    // suffix of the continuous scales would not work on a list.
    if (tbn::truthy(self.attr("reverse_scale").attr("value"))) sequence.text += "[::-1]";
    return keyword_code(self, "color_discrete_sequence", sequence);
}

// ------------------------------------------------------------------ value style maps

py::dict key_kwargs(py::object self) {
    // The figure is requested on submit only, so a half-typed column value does not trigger one.
    return py::dict("value"_a = "", "placeholder"_a = "Column value", "width"_a = "lg",
                    "on_submit"_a = self.attr("_request_figure_update"));
}

// The soft value gives every new item a style from the start, which is why accept_all is enough of
// a check for these selects.
py::dict style_select_kwargs(py::object self, py::object options) {
    return py::dict("options"_a = options, "placeholder"_a = "Select style", "set_soft_value"_a = true,
                    "width"_a = "lg", "on_change"_a = self.attr("_request_figure_update"));
}

// Shared by the colour map and the style maps. Keys are always non-empty text; the caller decides
// the value side, and value_kwargs must suit the constructor of value_class: options and on_change
// for a select, on_submit for a text field.
py::object style_map(py::object self, py::object value_kwargs, py::object value_class, py::object value_is_valid,
                     py::object header) {
    py::kwargs kw;
    // Left out when None, so that MappingInput keeps its own default for the header.
    if (!header.is_none()) kw["header"] = header;
    kw["item_class"] = combinations("SideBySideDictItem");
    kw["focus_after_init"] = py::bool_(tbn::truthy(self.attr("focus_after_init")));
    kw["key_class"] = plot_widgets("Text");
    kw["key_is_valid"] = accept_nonempty_text();
    kw["key_kwargs"] = key_kwargs(self);
    kw["value_class"] = value_class;
    kw["value_is_valid"] = value_is_valid;
    kw["value_kwargs"] = value_kwargs;
    return combinations("MappingInput")(**kw);
}

// Notebook variables that the figure code can name: identifiers only (a key of the
// namespace may be any text).
py::list variable_names(py::object self) {
    // Python's own list of reserved words is used, so it matches the interpreter that is running.
    py::object iskeyword = tbn::import("keyword", "iskeyword");
    py::list names;
    for (py::handle name : host(self).attr("df_manager").attr("symbols")) {
        // A namespace key need not be text, and isidentifier exists on str only, so other keys
        // have to be skipped before it is called.
        if (!PyUnicode_Check(name.ptr())) continue;
        // The identifier test alone is not enough, since it also accepts reserved words: 'my
        // colors' fails the first test, 'class' only the second, and 'my_colors' passes both.
        if (!tbn::truthy(name.attr("isidentifier")()) || tbn::truthy(iskeyword(name))) continue;
        names.append(name);
    }
    return names;
}

// Decides for the outlet, is_valid and get_code together; any other mode value leads to the
// notebook variable.
bool custom_color_map_is_selected(py::object self) {
    return py::object(self.attr("mode").attr("value")).equal(module_global("COLOR_MAP_BY_CUSTOM_DICT"));
}

// As in the discrete theme, the inputs of both modes exist from the start and only the outlet's
// content changes, so neither loses its state on a switch.
void color_map_init(py::object self) {
    self.attr("usage_info") = module_global("notification")(
        "\n        E.g. set the color <i>red</i> to value <i>male</i> in column <i>Gender</i><br>"
        "\n        This requires that you added the <b>Color</b> property and selected a column\n        ");
    py::list modes;
    modes.append(module_global("COLOR_MAP_BY_CUSTOM_DICT"));
    modes.append(module_global("COLOR_MAP_BY_VARIABLE"));
    self.attr("mode") = plot_widgets("Singleselect")(
        "options"_a = modes, "value"_a = module_global("COLOR_MAP_BY_CUSTOM_DICT"), "placeholder"_a = "Select mode",
        "width"_a = "xl", "on_change"_a = self.attr("_mode_select_changed"));
    self.attr("mode_outlet") = widget("VBox")();
    self.attr("mode_outlet").attr("add_class")("tabulon-overflow-visible");
    self.attr("variable_info") = widget("HTML")("Choose a variable that contains a dictionary");
    // Without a soft value nothing is chosen until the user picks a name, which is why is_valid
    // tests for None in this mode. The names are collected once, when the option is created.
    self.attr("variable") = plot_widgets("Singleselect")(
        "options"_a = variable_names(self), "placeholder"_a = "Choose variable", "set_soft_value"_a = false,
        "width"_a = "xl", "on_change"_a = self.attr("_request_figure_update"));
    // Both sides are text fields, so any CSS colour can be typed, and an empty key or colour is
    // refused.
    self.attr("color_map") = style_map(
        self,
        py::dict("value"_a = "", "placeholder"_a = "Color e.g. #228b22 or green", "width"_a = "lg",
                 "on_submit"_a = self.attr("_request_figure_update")),
        plot_widgets("Text"), accept_nonempty_text(), widget("HTML")("Create color dictionary - press ENTER when done"));
}

// Assigns a whole new tuple of children, since a widget updates its view on assignment. The
// variable mode needs two of them, the explanation and the select.
void color_map_update_outlet(py::object self) {
    py::tuple children = custom_color_map_is_selected(self)
                             ? py::tuple(py::make_tuple(self.attr("color_map")))
                             : py::tuple(py::make_tuple(self.attr("variable_info"), self.attr("variable")));
    self.attr("mode_outlet").attr("children") = children;
}

// Typed pairs are written out as a dict literal, such as {'male': 'red'}.
py::object color_map_get_code(py::object self) {
    if (custom_color_map_is_selected(self))
        return keyword_code(self, "color_discrete_map", literal_of(py::dict(self.attr("color_map").attr("value"))));
    // The variable goes in as a bare name, as in color_discrete_map=my_colors. This relies on
    // variable_names offering identifiers only, and a name needs no import.
    return keyword_code(self, "color_discrete_map", Literal{tbn::str(self.attr("variable").attr("value")), py::list()});
}

// A style map or theme: its input attribute (named as its keyword), whether it offers
// markers or line dashes, whether it maps values or lists styles.
struct StyleInput {
    const char *cls, *name, *description, *attribute;
    // is_map selects the widget at creation and later the literal, a dict or a list; both uses
    // must agree.
    bool markers, is_map;
};

// Read when an option is created and not at registration.
py::object style_choices(bool use_markers) {
    return use_markers ? markers() : module_global("PLOTLY_LINESTYLE_OPTIONS");
}

}  // namespace styles_catalogue

// Order counts here: the bases fetched through option_base must already be declared, and
// GenericColorTheme has to be finished before ColorContinuousTheme can derive from it.
void define_style_options(py::module_ &m) {
    using namespace styles_catalogue;
    py::object configuration = option_base("Configuration");

    tbn::Class(m, "CandlestickProperties", {option_base("DataframeConfig"), configuration},
               "A candlestick trace of the date, open, high, low and close columns.")
        .attr("name", py::str("Candlestick properties"))
        .attr("description", py::str(""))
        .def("init_configuration", &candlestick_init)
        .def("render",
             [](py::object self) {
                 self.attr("set_content")(self.attr("date_column"), self.attr("open_column"), self.attr("high_column"),
                                          self.attr("low_column"), self.attr("close_column"));
             })
        .def("get_code", &candlestick_get_code)
        .def("is_valid",
             [](py::object self) {
                 // The code writes all five columns into the trace, so a single select without a
                 // choice makes the option invalid.
                 for (auto &column : PRICE_COLUMNS)
                     if (!has_choice(self.attr(column[0]))) return false;
                 return true;
             })
        .def("get_options", &dataframe_columns)
        .def("update_state_based_on_new_df",
             [](py::object self) {
                 // Only the options are exchanged. The select objects stay, and with them their
                 // change handlers and their place in the layout.
                 py::object options = self.attr("get_options")();
                 for (auto &column : PRICE_COLUMNS) self.attr(column[0]).attr("options") = options;
             })
        .def("get_columns", [](py::object) { return py::list(); })
        .finish();

    py::object select = option_base("SingleselectKwarg");
    tbn::Class(m, "ColorScaleType", {select},
               "Colours the colour column as categories (discrete) or along a scale (continuous) by its type.")
        .attr("name", py::str("Color: scale type"))
        .attr("description", py::str("Discrete or continuous color scale"))
        .def("get_options",
             [](py::object) {
                 py::list out;
                 out.append(module_global("DISCRETE_COLOR_SCALE"));
                 out.append(module_global("CONTINUOUS_COLOR_SCALE"));
                 return out;
             })
        .def("get_code", &scale_type_get_code)
        .def("is_valid",
             [](py::object self) {
                 bool chosen = !self.attr("singleselect").attr("value").is_none();
                 // The Color class is looked up when the check runs, so it may be declared after
                 // this one.
                 bool has_color = tbn::truthy(host(self).attr("has_similar_and_valid_config")(color_option_class()));
                 return has_color && chosen;
             })
        .def("get_color_scale_type", [](py::object self) -> py::object { return self.attr("singleselect").attr("value"); })
        .finish();
    // Stored as soon as it is finished, both for the super call in generic_theme_init and as the
    // base of the next class.
    GenericColorTheme_.set(
        tbn::Class(m, "GenericColorTheme", {select}, "A named colour theme with \"Reverse scale\".")
            .def_init(&generic_theme_init)
            .def("render",
                 [](py::object self) { self.attr("set_content")(self.attr("singleselect"), self.attr("reverse_scale")); })
            .finish());
    // Select, check box and layout are inherited; only the offered scales and the code differ.
    tbn::Class(m, "ColorContinuousTheme", {GenericColorTheme_.get()}, "One of plotly's continuous colour scales.")
        .attr("name", py::str("Color: *continuous* theme"))
        .attr("description", py::str("Set theme of scale (palette)"))
        .def("get_options", [](py::object) { return palettes("CONTINUOUS_SCALES"); })
        .def("get_code", &continuous_theme_get_code)
        .finish();

    // The methods call each other through self in Python and not as C++ functions, except for the
    // mode test. _mode_select_changed takes any arguments the select hands over and drops them.
    tbn::Class(m, "ColorDiscreteTheme", {configuration},
               "The colours of the colour column's values: a plotly sequence or a typed one.")
        .attr("name", py::str("Color: *discrete* theme"))
        .attr("description", py::str("Choose or create theme (palette, sequence)"))
        .def("init_configuration", &discrete_theme_init)
        .def("render",
             [](py::object self) {
                 self.attr("set_content")(self.attr("mode"), self.attr("mode_outlet"), self.attr("reverse_scale"));
                 // Needed because the outlet was created empty: without this call no input would
                 // show until the mode is changed.
                 self.attr("_update_mode_outlet")();
             })
        .def("_default_theme_is_selected", &default_theme_is_selected)
        .def("_update_mode_outlet",
             [](py::object self) {
                 self.attr("mode_outlet").attr("children") = py::make_tuple(
                     default_theme_is_selected(self) ? self.attr("theme") : self.attr("color_list"));
             })
        .def("_mode_select_changed", [](py::object self, py::args) { self.attr("_user_changed_the_mode")(); })
        .def("_user_changed_the_mode",
             [](py::object self) {
                 // The outlet is switched before the figure is requested, so the visible input
                 // already matches the mode the new code is made from.
                 self.attr("_update_mode_outlet")();
                 host(self).attr("request_figure_update")();
             })
        .def("is_valid",
             [](py::object self) {
                 // A theme is always held by the soft value, whereas the typed list starts empty
                 // and would give a sequence without colours.
                 return default_theme_is_selected(self) || py::len(self.attr("color_list").attr("value")) > 0;
             })
        .def("get_code", &discrete_theme_get_code)
        .finish();

    tbn::Class(m, "ColorStyleForDiscreteValue", {configuration},
               "Colours for single values of the colour column: typed pairs or a notebook variable.")
        .attr("name", py::str("Color: style for *discrete* value"))
        .attr("description", py::str("Set hex or CSS color for individual values (map)"))
        .def("init_configuration", &color_map_init)
        .def("_custom_color_map_is_selected", &custom_color_map_is_selected)
        .def("_mode_select_changed", [](py::object self, py::args) { self.attr("_user_changed_the_mode")(); })
        .def("_user_changed_the_mode",
             [](py::object self) {
                 // Same order as in the discrete theme: first the visible input, then the figure.
                 self.attr("_update_mode_outlet")();
                 host(self).attr("request_figure_update")();
             })
        .def("_update_mode_outlet", &color_map_update_outlet)
        .def("render",
             [](py::object self) {
                 self.attr("set_content")(self.attr("usage_info"), self.attr("mode"), self.attr("mode_outlet"));
                 self.attr("_update_mode_outlet")();
             })
        .def("get_code", &color_map_get_code)
        .def("is_valid",
             [](py::object self) {
                 // An empty typed map is accepted and simply assigns no colour. A missing variable
                 // is not, as its None would be written into the code as if it were a name.
                 return custom_color_map_is_selected(self) || !self.attr("variable").attr("value").is_none();
             })
        .finish();

    // The style maps (value -> style, a MappingInput) and themes (sequence of styles, a
    // SequenceInput): the input attribute is also the keyword.
    const StyleInput styles[] = {
        {"LineTypeStyleForValue", "Line type: style for value", "Set style for individual values (line_dash_map)",
         "line_dash_map", false, true},
        {"MarkStyleForValue", "Mark: style for value", "Set style for individual values (symbol_map)", "symbol_map",
         true, true},
        {"LineTypeTheme", "Line type: theme", "Set theme of styles (line dash sequence)", "line_dash_sequence", false,
         false},
        {"MarkTheme", "Mark: theme", "Set theme of styles (symbol sequence)", "symbol_sequence", true, false},
    };
    // The four classes share all their methods and differ only in their table row, so another
    // style option takes just one more row.
    for (const StyleInput &style : styles) {
        // The methods run long after this function has returned. They capture copies of the row's
        // fields and not `style`, which refers to a local array.
        std::string attribute = style.attribute;
        bool use_markers = style.markers, is_map = style.is_map;
        tbn::Class(m, style.cls, {configuration})
            .attr("name", py::str(style.name))
            .attr("description", py::str(style.description))
            .def("init_configuration",
                 [attribute, use_markers, is_map](py::object self) {
                     // The same select settings serve as the value side of a map or as the items
                     // of a sequence.
                     py::dict select_kwargs = style_select_kwargs(self, style_choices(use_markers));
                     self.attr(attribute.c_str()) =
                         is_map ? style_map(self, select_kwargs, plot_widgets("Singleselect"), accept_all(), py::none())
                                : combinations("SequenceInput")(
                                      "focus_after_init"_a = py::bool_(tbn::truthy(self.attr("focus_after_init"))),
                                      "item_class"_a = plot_widgets("Singleselect"), "item_is_valid"_a = accept_all(),
                                      "item_kwargs"_a = select_kwargs);
                 })
            .def("render", [attribute](py::object self) { self.attr("set_content")(self.attr(attribute.c_str())); })
            .def("get_code",
                 [attribute, is_map](py::object self) {
                     // Read under the name used at creation, which get_code then prints as the
                     // keyword: a map gives line_dash_map={'a': 'dash'}, a sequence
                     // line_dash_sequence=['dash', 'dot'].
                     py::object value = self.attr(attribute.c_str()).attr("value");
                     return keyword_code(self, attribute,
                                         literal_of(is_map ? py::object(py::dict(value)) : py::object(py::list(value))));
                 })
            .def("is_valid", [](py::object) { return true; })
            .finish();
    }
}
