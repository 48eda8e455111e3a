// The single-choice options: one choice from a fixed list, written as one plotly
// express keyword (LineAddMarkers: a statement on the figure).
#pragma once

namespace choices_catalogue {

// A choice: the label shown and the value (ready-made code for SingleselectKwarg
// options, a text for SingleselectStringKwarg ones).
using Choices = std::vector<std::pair<std::string, py::object>>;

// The choices as a new list of options: (label, value) pairs, or the values alone.
py::list options_of(const Choices &choices, bool labelled) {
    // The list is new on each call, so a caller that changes it does not alter the stored choices.
    // For the choice "horizontal" with value "h", labelled gives the pair ("horizontal", "h"),
    // otherwise just "h".
    py::list out;
    for (const auto &choice : choices) {
        if (labelled)
            out.append(py::make_tuple(choice.first, choice.second));
        else
            out.append(choice.second);
    }
    // An empty set of choices gives an empty list, but declare_choice does not define get_options
    // in that case.
    return out;
}

// Label and value are the same text here, so callers pass labelled as false and the values serve
// as their own labels.
Choices texts(std::initializer_list<const char *> values) {
    Choices out;
    for (const char *value : values) out.push_back({value, py::str(value)});
    return out;
}

// The values are code, so the text carries its own quotes: 'fraction' reaches the call as a Python
// string, whereas without the inner quotes it would be read as a variable name. None stands for
// the Python value that switches the normalization off.
Choices normalizations() {
    return {{"No normalization", py::none()}, {"Fraction", py::str("'fraction'")}, {"Percentage", py::str("'percent'")}};
}

// The row type of the option tables. Rows are filled by position, so a changed field order must be
// followed in all the tables and declare_choice calls below.
struct ChoiceOption {
    const char *cls;
    // Looked up by name through option_base; it decides whether the values in choices must be code
    // or plain text.
    const char *base;
    const char *name;
    const char *description;
    // May be null for a class that serves as a base; the keyword is then set by its subclasses.
    const char *kwarg;
    // May be empty, in which case get_options is left to the base class.
    Choices choices;
    // Decides whether get_options returns pairs or bare values; without choices it has no effect.
    bool labelled;
};

// Turns one table row into a Python class and returns it, so that the result can be the base of
// further classes. The extra attributes are for settings that the row has no field for, such as a
// placeholder.
py::object declare_choice(py::module_ &m, const ChoiceOption &option, ClassAttrs extra = {}) {
    tbn::Class cls(m, option.cls, {option_base(option.base)});
    cls.attr("name", py::str(option.name)).attr("description", py::str(option.description));
    // A null pointer cannot be turned into a Python text, so the attribute is left out altogether
    // for a shared base.
    if (option.kwarg) cls.attr("kwarg", py::str(option.kwarg));
    for (const auto &attr : extra) cls.attr(attr.first, attr.second);
    if (!option.choices.empty()) {
        // The choices are copied into the lambda because the class outlives the row, which is
        // often a temporary built in the call itself.
        Choices choices = option.choices;
        bool labelled = option.labelled;
        cls.def("get_options", [choices, labelled](py::object) { return options_of(choices, labelled); });
    }
    return cls.finish();
}

// plotly express computes "ols" and "lowess" trendlines with statsmodels, which is not
// a dependency of tabulon.
bool statsmodels_is_installed() {
    // find_spec searches for the package without importing it and returns None when it is not
    // found, so the check does not pay for loading statsmodels.
    return !tbn::import("importlib.util", "find_spec")("statsmodels").is_none();
}

void trendline_render(py::object self) {
    // The check is made at each render and not once when the class is declared, so its answer is
    // not frozen for the session.
    if (statsmodels_is_installed()) {
        self.attr("set_content")(self.attr("singleselect"));
        return;
    }
    // The note is built only when the package was not found, and it is passed to set_content as a
    // second item.
    py::object note = module_global("notification")(
        "The trendlines need the Python package <b>statsmodels</b>. Install it in the notebook's "
        "environment, e.g. with <code>pip install statsmodels</code>, and run the figure again.",
        "type"_a = "warning");
    // The choice stays on screen beside the note, so "No trendline", which does not need the
    // package, can still be selected.
    self.attr("set_content")(self.attr("singleselect"), note);
}

}  // namespace choices_catalogue

// Declares the classes in three ways: from tables, by single calls where extra attributes are
// needed, and by hand where a method differs. Shared bases must be declared before the classes
// derived from them.
void define_choice_options(py::module_ &m) {
    using namespace choices_catalogue;
    // The rows hold Python objects, so the table is local and its references are dropped when the
    // function returns, instead of at process exit when the interpreter may be gone. Values are
    // code: a boolean stands for itself, a text needs inner quotes. CumulativeSumOfValues has no
    // choices and takes them from BooleanKwarg.
    const std::vector<ChoiceOption> options = {
        {"BoxNotchStyle", "SingleselectKwarg", "Box: notch style", "Display box with notches or not", "notched",
         {{"Show straight box", py::bool_(false)}, {"Show notches", py::bool_(true)}}, true},
        {"FigureAddBoxPlotToViolinPlot", "SingleselectKwarg", "Figure: add box plot", "Add box plot to violin", "box",
         {{"Do not show box plot", py::bool_(false)}, {"Show box plot inside violins", py::bool_(true)}}, true},
        {"FigureShowDataPoints", "SingleselectKwarg", "Figure: show data points",
         "Show ouliers, no data points or all data points", "points",
         {{"Only show outliers", py::str("'outliers'")}, {"Show all points", py::str("'all'")},
          {"Show no points", py::bool_(false)}},
         true},
        {"BarNormalizeValues", "SingleselectKwarg", "Bar: normalize values",
         "Display bar heights as fraction (0 to 1) or percent (0 to 100)", "barnorm", normalizations(), true},
        {"FigureNormalizeGroups", "SingleselectKwarg", "Figure: normalize groups",
         "Display groups as fraction (0 to 1) or percent (0 to 100)", "groupnorm", normalizations(), true},
        {"Trendline", "SingleselectKwarg", "Trendline", "Show a trendline (linear or non-linear)", "trendline",
         {{"No trendline", py::none()},
          {"OLS: ordinary least squares", py::str("'ols'")},
          {"LoWeSS: locally weighted scatterplot smoothing line", py::str("'lowess'")}},
         true},
        {"HistogramNormalization", "SingleselectKwarg", "Histogram normalization", "Normalize bar heights", "histnorm",
         {{"No normalization", py::none()},
          {"Percentage", py::str("'percent'")},
          {"Probability", py::str("'probability'")},
          {"Density", py::str("'density'")},
          {"Probability density", py::str("'probability density'")}},
         true},
        {"TreemapSectorSizeDisplayMode", "SingleselectKwarg", "Sector size: display mode",
         "Calculate size of clusters relative to current level or relative to the total sum (branchvalues)",
         "branchvalues",
         {{"Relative to current level (fill)", py::str("'total'")}, {"Relative to total sum", py::str("'remainder'")}},
         true},
        {"CumulativeSumOfValues", "BooleanKwarg", "Cumulative: sum values", "Show cumulative sum of values",
         "cumulative", {}, true},
    };
    for (const ChoiceOption &option : options) {
        // Trendline needs its own render, which declare_choice cannot add. The name is wrapped in
        // std::string because == on two char pointers would compare addresses and not the text.
        if (std::string(option.cls) == "Trendline") {
            // This repeats the steps of declare_choice, so a change there to how the attributes or
            // get_options are set has to be made here as well.
            tbn::Class cls(m, option.cls, {option_base(option.base)});
            Choices choices = option.choices;
            cls.attr("name", py::str(option.name))
                .attr("description", py::str(option.description))
                .attr("kwarg", py::str(option.kwarg))
                .def("get_options", [choices](py::object) { return options_of(choices, true); })
                .def("render", &trendline_render);
            cls.finish();
            // Without this the class would be declared a second time by the call below.
            continue;
        }
        declare_choice(m, option);
    }

    // There is no keyword to write: the option is valid while True is selected, and get_code then
    // adds a statement to the figure. The default of True makes the option take effect as soon as
    // it is added.
    tbn::Class(m, "LineAddMarkers", {option_base("BooleanKwarg")}, "Adds markers to the lines while True.")
        .attr("name", py::str("Line: add markers"))
        .attr("description", py::str("Add markers to data points"))
        .attr("default_value", py::bool_(true))
        .def("is_valid", [](py::object self) { return tbn::truthy(self.attr("singleselect").attr("value")); })
        .def("get_code",
             [](py::object) {
                 // The record carries figure_adjustments instead of kwargs, because the markers
                 // are set on the finished figure through update_traces and not in the plot call.
                 py::kwargs kw;
                 kw["figure_adjustments"] =
                     py::str(module_global("FIGURE")) + py::str(".update_traces(mode='lines+markers')");
                 return make_code(kw);
             })
        .finish();

    // Unlike the first table, the values here are plain text without inner quotes; quotes added
    // here would become part of the value. BarOrientation is labelled because plotly expects "h"
    // and "v", which would tell the user little.
    const std::vector<ChoiceOption> string_options = {
        {"LineShapeInterpolation", "SingleselectStringKwarg", "Line shape: interpolation", "Smoothen line plot",
         "line_shape", texts({"linear", "spline"}), false},
        {"FigureRenderMode", "SingleselectStringKwarg", "Figure: render mode", "Set render mode", "render_mode",
         texts({"auto", "svg", "webgl"}), false},
        {"BarOrientation", "SingleselectStringKwarg", "Bar: orientation", "Display bars vertically or horizontally",
         "orientation", {{"horizontal", py::str("h")}, {"vertical", py::str("v")}}, true},
    };
    // Declared outside the table because it passes a placeholder. The choice "none" is a text, the
    // name of plotly's unstyled template, and not Python's None.
    declare_choice(m,
                   {"FigureTheme", "SingleselectStringKwarg", "Figure: theme", "Set plotly figure theme (template)",
                    "template",
                    texts({"ggplot2", "seaborn", "plotly", "plotly_white", "plotly_dark", "presentation", "xgridoff",
                           "none"}),
                    false},
                   {{"placeholder", py::str("Choose template")}});
    for (const ChoiceOption &option : string_options) declare_choice(m, option);
    // Passes config_family as an extra attribute, for which ChoiceOption has no field.
    declare_choice(m,
                   {"BarDisplayMode", "SingleselectStringKwarg", "Bar: display mode",
                    "Set how bars are displayed e.g. stacked or side-by-side (barmode)", "barmode",
                    texts({"relative", "overlay", "group"}), false},
                   {{"config_family", py::str("barmode")}});

    // The colour group mode: one base with the choices, one class per keyword.
    py::object group_mode = declare_choice(
        m,
        {"AnyPlotColorGroupMode", "SingleselectStringKwarg", "Color: group mode", "", nullptr,
         {{"Separate groups", py::str("group")}, {"Overlay groups", py::str("overlay")}}, true});
    // The subclasses inherit name, choices and get_options and differ in the keyword alone:
    // "Overlay groups" means boxmode "overlay" for the box plot and violinmode "overlay" for the
    // violin plot.
    for (auto cls_kwarg : {std::make_pair("StripPlotColorGroupMode", "stripmode"),
                           std::make_pair("BoxPlotColorGroupMode", "boxmode"),
                           std::make_pair("ViolinPlotColorGroupMode", "violinmode")})
        declare_option(m, cls_kwarg.first, {group_mode}, {{"kwarg", py::str(cls_kwarg.second)}});

    // This class is usable on its own with the keyword marginal and is also the base of the two
    // axis options below, so a change to its choices reaches all three.
    py::object marginal = declare_choice(
        m, {"FigureMarginalDistribution", "SingleselectStringKwarg", "Figure: marginal distribution",
            "Add a marginal distribution to the plot", "marginal",
            {{"Histogram", py::str("histogram")}, {"Box plot", py::str("box")}, {"Violin plot", py::str("violin")},
             {"Rug plot", py::str("rug")}},
            true});
    // Overrides the inherited keyword, so "Rug plot" is written for marginal_x and not for
    // marginal.
    declare_option(m, "XAxisMarginalDistribution", {marginal},
                   {{"name", py::str("xAxis: marginal distribution")},
                    {"description", py::str("Add a marginal distribution of the x values")},
                    {"kwarg", py::str("marginal_x")}});
    declare_option(m, "YAxisMarginalDistribution", {marginal},
                   {{"name", py::str("yAxis: marginal distribution")},
                    {"description", py::str("Add a marginal distribution of the y values")},
                    {"kwarg", py::str("marginal_y")}});
    // The values are unlabelled, so the user sees the same names that plotly receives.
    declare_choice(m, {"HistogramAggregationFunction", "SingleselectStringKwarg", "Histogram: aggregation function",
                       "Apply aggregation function to bins (default: count)", "histfunc",
                       texts({"count", "sum", "avg", "min", "max"}), false});
}
