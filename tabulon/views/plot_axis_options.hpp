// Plot builder options of the axes: title, tick distance, log and linear scale and the
// rotation of the tick labels for the x, y and z axis, and the x axis's type and
// category order. Included by plot_builder_options.cpp, inside its anonymous namespace
// (it uses that file's helpers: option_base, module_global, make_code, host, widget, and
// figure_checkbox of plot_options_common.hpp).
//
// Each per-axis kind is one "AnyAxis..." class holding widgets, validity and code; its
// axis classes only declare `axis_name` and `axis_code`, and the kind's class hook
// derives their shown `name` (and a title's `default_value`) from `axis_name`.
// The x and y lines call FIGURE.update_xaxes / update_yaxes; figures have no
// update_zaxes, so the z classes write the settings to the 3-D scene's z axis:
// FIGURE.update_scenes(zaxis_<setting>=...).
#pragma once

using AxisSettings = std::vector<std::pair<std::string, std::string>>;

// One figure adjustment that applies `settings` to the axis of the option's class.
inline std::string axis_update_line(py::handle self, const AxisSettings &settings) {
    std::string axis_code = tbn::str(self.attr("axis_code"));
    bool scene_axis = axis_code == "zaxes";
    std::string line = tbn::str(module_global("FIGURE")) + (scene_axis ? ".update_scenes(" : ".update_" + axis_code + "(");
    for (size_t i = 0; i < settings.size(); ++i) {
        if (i) line += ", ";
        line += (scene_axis ? "zaxis_" : "") + settings[i].first + "=" + settings[i].second;
    }
    return line + ")";
}

inline py::object figure_adjustment(const std::string &line) {
    py::kwargs kw;
    kw["figure_adjustments"] = py::str(line);
    return make_code(kw);
}

// A typed number that may stand in the figure code as typed: only ASCII digits, signs,
// a decimal point, an exponent and underscores, and a valid Python number literal (so
// no "nan", "inf", comments, non-ASCII digits or leading zeros of whole numbers).
inline bool typed_number(py::handle text, bool whole) {
    std::string stripped = tbn::str(py::str(text).attr("strip")());
    const std::string allowed = whole ? "0123456789_+-" : "0123456789_+-.eE";
    if (stripped.empty() || stripped.find_first_not_of(allowed) != std::string::npos) return false;
    return reads_as_number_literal(text);
}

inline py::object text_field(py::handle self, py::object value, const char *placeholder,
                             const char *width = "xl", bool focus = true) {
    return module_global("Text")("value"_a = value, "placeholder"_a = placeholder, "focus_after_init"_a = focus,
                                 "width"_a = width, "on_submit"_a = self.attr("_request_figure_update"));
}

// The kinds of per-axis option.
enum class AxisKind { Title, Distance, LogScale, LinearScale, Rotation };

struct AxisKindInfo {
    AxisKind kind;
    const char *base;
    const char *description;
    const char *suffix;
    const char *classes[3];  // x, y, z
};

const AxisKindInfo AXIS_KINDS[] = {
    {AxisKind::Title, "AnyAxisTitle", "Set title of axis (title_text)", ": title",
     {"XAxisTitle", "YAxisAxisTitle", "ZAxisAxisTitle"}},
    {AxisKind::Distance, "AnyAxisDistanceBetweenTicks", "Set interval between axis ticks (dtick)",
     ": distance between ticks",
     {"XAxisDistanceBetweenTicks", "YAxisDistanceBetweenTicks", "ZAxisDistanceBetweenTicks"}},
    {AxisKind::LogScale, "AnyAxisLogScale", "Set axis to be in logarithmic scale (type)", ": log scale",
     {"XAxisLogScale", "YAxisLogScale", "ZAxisLogScale"}},
    {AxisKind::LinearScale, "AnyAxisLinearScale", "Set axis to be in linear scale (type)", ": linear scale",
     {"XAxisLinearScale", "YAxisLinearScale", "ZAxisLinearScale"}},
    {AxisKind::Rotation, "AnyAxisRotateAxisLabels", "Rotate text of axis marks (tickangle)",
     ": rotate axis labels",
     {"XAxisRotateAxisLabels", "YAxisRotateAxisLabels", "ZAxisRotateAxisLabels"}},
};

inline void define_any_axis_option(py::module_ &m, const AxisKindInfo &info) {
    tbn::Ref *base_ref = new tbn::Ref();  // the class object, kept for its hook's super() call
    const AxisKind kind = info.kind;
    const std::string suffix = info.suffix;
    tbn::Class cls(m, info.base, {option_base("Configuration")});
    cls.attr("description", py::str(info.description))
        .def_classmethod("__init_subclass__",
                         [base_ref, kind, suffix](py::object subclass, py::kwargs kwargs) {
                             tbn::super(base_ref->handle(), subclass).attr("__init_subclass__")(**kwargs);
                             std::string axis_name = tbn::str(subclass.attr("axis_name"));
                             subclass.attr("name") = py::str(axis_name + suffix);
                             if (kind == AxisKind::Title) subclass.attr("default_value") = py::str(axis_name + " title");
                         })
        .def("init_configuration",
             [kind](py::object self) {
                 switch (kind) {
                 case AxisKind::Title:
                     self.attr("input") = text_field(self, self.attr("default_value"), "Title");
                     self.attr("usage_info") = widget("HTML")("Press ENTER when done.");
                     break;
                 case AxisKind::Distance:
                     self.attr("input") = text_field(self, py::str(""), "Distance value e.g. 100 or 0.1");
                     break;
                 case AxisKind::LogScale: self.attr("input") = figure_checkbox(self, true, "Use log scale"); break;
                 case AxisKind::LinearScale: self.attr("input") = figure_checkbox(self, true, "Use linear scale"); break;
                 case AxisKind::Rotation:
                     self.attr("input") = text_field(self, py::str(""), "Rotation angle e.g. 90 or -90");
                     self.attr("usage_info") =
                         widget("HTML")("Angle can range from -360 to 360. Press ENTER when done");
                     break;
                 }
             })
        .def("render",
             [kind](py::object self) {
                 if (kind == AxisKind::Title || kind == AxisKind::Rotation)
                     self.attr("set_content")(self.attr("input"), self.attr("usage_info"));
                 else
                     self.attr("set_content")(self.attr("input"));
             })
        .def("get_code",
             [kind](py::object self) {
                 py::object value = self.attr("input").attr("value");
                 AxisSettings settings;
                 switch (kind) {
                 case AxisKind::Title:
                     settings = {{"title_text", tbn::str(module_global("string_to_code")(value))}};
                     break;
                 case AxisKind::Distance: settings = {{"dtick", tbn::str(value)}}; break;
                 // plotly's own log ticks (1, 2, 5, 10, ...): a forced exponent format runs the
                 // labels of narrow facets into one band.
                 case AxisKind::LogScale: settings = {{"type", "'log'"}}; break;
                 case AxisKind::LinearScale: settings = {{"type", "'linear'"}}; break;
                 case AxisKind::Rotation: settings = {{"tickangle", tbn::str(value)}}; break;
                 }
                 return figure_adjustment(axis_update_line(self, settings));
             })
        .def("is_valid", [kind](py::object self) -> bool {
            py::object value = self.attr("input").attr("value");
            switch (kind) {
            case AxisKind::Title: return true;
            case AxisKind::LogScale:
            case AxisKind::LinearScale: return tbn::truthy(value);
            case AxisKind::Distance: return typed_number(value, false);
            case AxisKind::Rotation: {
                if (!typed_number(value, true)) return false;
                try {
                    long long angle = tbn::builtin("int")(value).cast<long long>();
                    return -360 <= angle && angle <= 360;
                } catch (std::exception &) {
                    return false;
                }
            }
            }
            return false;
        });
    py::object base = cls.finish();
    base_ref->set(base);

    const char *axis_names[3] = {"xAxis", "yAxis", "zAxis"};
    const char *axis_codes[3] = {"xaxes", "yaxes", "zaxes"};
    for (int axis = 0; axis < 3; ++axis)
        tbn::Class(m, info.classes[axis], {base})
            .attr("axis_name", py::str(axis_names[axis]))
            .attr("axis_code", py::str(axis_codes[axis]))
            .finish();
}

// A single choice of the x axis written as FIGURE.update_xaxes(<setting>=<value literal>).
inline void define_x_axis_choice(py::module_ &m, const char *name, const char *title, const char *description,
                                 const char *setting, std::vector<std::pair<const char *, const char *>> choices) {
    py::list options;
    for (auto &choice : choices) options.append(py::make_tuple(choice.first, choice.second));
    const std::string keyword = setting;
    tbn::Class(m, name, {option_base("Configuration")})
        .attr("name", py::str(title))
        .attr("description", py::str(description))
        .def("init_configuration",
             [options](py::object self) {
                 // A soft value: the select holds its first choice from the start and never
                 // None, so the line always carries one of the listed values.
                 self.attr("choice") = module_global("Singleselect")(
                     "options"_a = options, "focus_after_init"_a = true, "set_soft_value"_a = true,
                     "placeholder"_a = "Choose option", "width"_a = "lg",
                     "on_change"_a = self.attr("_request_figure_update"));
             })
        .def("render", [](py::object self) { self.attr("set_content")(self.attr("choice")); })
        .def("get_code",
             [keyword](py::object self) {
                 std::string literal = tbn::str(module_global("string_to_code")(self.attr("choice").attr("value")));
                 return figure_adjustment(tbn::str(module_global("FIGURE")) + ".update_xaxes(" + keyword + "=" +
                                          literal + ")");
             })
        .def("is_valid", [](py::object) { return true; })
        .finish();
}

inline void define_axis_options(py::module_ &m) {
    for (const AxisKindInfo &info : AXIS_KINDS) define_any_axis_option(m, info);
    define_x_axis_choice(m, "XAxisType", "xAxis: type", "Set type to linear, logarithmic, categorical, or date", "type",
                         {{"Linear", "linear"}, {"Logarithmic", "log"}, {"Date", "date"}, {"Categorical", "category"}});
    define_x_axis_choice(m, "XAxisCategoryOrder", "xAxis: category order",
                         "Sort values on xAxis alphabetically or by bar height - ascending or descending",
                         "categoryorder",
                         {{"Ascending alphabetically", "category ascending"},
                          {"Descending alphabetically", "category descending"},
                          {"Ascending by bar height", "total ascending"},
                          {"Descending by bar height", "total descending"}});
}
