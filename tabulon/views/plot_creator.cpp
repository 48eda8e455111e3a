// The plot builder: a tab in which the user picks a plotly express figure type, adds
// options ("Add property") and sees the figure and its code.
//
// PlotCreator(*, df_manager=, parent_tabs=, ...)  a TabViewable; the main interface opens
//     it as PlotCreator(df_manager=, parent_tabs=).render_in(parent_tabs).
//     It is the host of the blocks of tabulon.views.plot_builder_options and keeps their
//     contract (the list at the top of that module): it makes every block with itself as
//     `plot_creator`, renders it, asks only valid options for their code, and calls
//     figure_type_did_change on every option after the figure type changed,
//     df_did_change after the DataFrame changed and adjust_to_new_df on "Refresh UI".
//     It makes the Sampling option itself (never removable) and, for a figure type,
//     adds the options that the type requires.
//     get_figure_code() assembles the code from the options that the figure type
//     supports: the imports (px, go and the records'), the DataFrame with the records'
//     suffixes, the keyword arguments, the figure adjustments, and binds the figure to
//     FIGURE_NAME. FIGURE and DF_OLD are replaced where they stand as names outside
//     string literals; a name of the code that is also the DataFrame's (a frame named
//     px or fig) is renamed with a suffix. Columns whose values the page cannot
//     receive are changed in the code before the figure call (tabulon/helper/
//     figure_frame.hpp); durations become seconds in a frame of its own,
//     FIGURE_FRAME_NAME. A failure to write the code (a column label
//     that code cannot name) shows in the result area (ResultRenderer.show_failure).
//
// The option table: which options the figure types offer and require. OPTION_TABLE is
// a list of dicts {"option": class, "figure_types": list of px function names or None
// (every type), "required_by": list}, read at every call. register_option(option,
// figure_types=None, required_by=()) adds or replaces an option's row; options declared
// in a notebook cell are registered the same way. The option catalogue's rows are
// DEFAULT_OPTION_TABLE below (option class names of plot_builder_options).
//
// FigureType(label, function): one plotly express function, with the four operations
// the options call (supports_config, requires_config, get_all_supported_configs,
// maybe_get_supported_config_class_from_same_family).
#include "tbn/tbn.hpp"

#include "../transformations/column_code.hpp"
#include "../helper/figure_frame.hpp"
#include "../helper/lone_surrogates.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

static py::module_ tbn_this_module();
static py::object tbn_global(const char *attr);

namespace {

tbn::Ref PlotCreator_, FigureType_;

// Plotly express functions offered as figure types: (label, function).
const char *const FIGURE_TYPES[][2] = {
    {"Scatter", "scatter"},
    {"Line", "line"},
    {"Bar", "bar"},
    {"Area", "area"},
    {"Histogram", "histogram"},
    {"Box", "box"},
    {"Violin", "violin"},
    {"Strip", "strip"},
    {"ECDF", "ecdf"},
    {"Pie", "pie"},
    {"Funnel", "funnel"},
    {"Density heatmap", "density_heatmap"},
    {"Density contour", "density_contour"},
    {"Scatter matrix", "scatter_matrix"},
    {"Parallel coordinates", "parallel_coordinates"},
    {"Treemap", "treemap"},
    {"Sunburst", "sunburst"},
    {"Scatter 3D", "scatter_3d"},
    {"Line 3D", "line_3d"},
};

// The option catalogue's rows: an option class of plot_builder_options, the figure
// types that offer it (space-separated px function names; nullptr: every type) and
// those that require it. Rows whose class does not exist are skipped.
struct OptionRow {
    const char *option;
    const char *figure_types;
    const char *required_by;
};
#define ALL_TYPES nullptr
#define XY_TYPES "scatter line bar area histogram box violin strip ecdf funnel density_heatmap density_contour"
#define FACET_TYPES XY_TYPES " pie"
#define HOVER_TYPES XY_TYPES " pie scatter_matrix treemap sunburst scatter_3d line_3d"
#define DISCRETE_COLOR_TYPES \
    "scatter line bar area histogram box violin strip ecdf pie funnel density_contour scatter_matrix treemap " \
    "sunburst scatter_3d line_3d"
#define CONTINUOUS_COLOR_TYPES "scatter bar density_heatmap scatter_matrix parallel_coordinates treemap sunburst scatter_3d"
#define RANGE_TYPES XY_TYPES " scatter_3d line_3d"
#define ERROR_BAR_TYPES "scatter line bar scatter_3d line_3d"
#define SYMBOL_TYPES "scatter line area ecdf scatter_matrix scatter_3d line_3d"
#define DASH_TYPES "line ecdf line_3d"
#define CARTESIAN "scatter line bar area histogram box violin strip ecdf funnel density_heatmap density_contour"
#define DATE_X "scatter line bar area"
#define THREE_D "scatter_3d line_3d"
const std::vector<OptionRow> DEFAULT_OPTION_TABLE = {
    // columns
    {"XAxis", "bar histogram box violin strip ecdf funnel density_heatmap density_contour scatter scatter_3d line_3d", ""},
    {"XAxisWithMaybeSortColumn", "line area", ""},
    {"YAxisWithMultipleColumns", "scatter line bar area histogram box violin strip ecdf", ""},
    {"YAxisWithSingleColumn", "funnel density_heatmap density_contour scatter_3d line_3d", ""},
    {"ZAxis", "density_heatmap density_contour scatter_3d line_3d", ""},
    {"Color", DISCRETE_COLOR_TYPES " parallel_coordinates", ""},
    {"LineGroup", "line area line_3d", ""},
    {"MarkShape", SYMBOL_TYPES, ""},
    {"MarkSize", "scatter scatter_matrix scatter_3d", ""},
    {"LineType", DASH_TYPES, ""},
    {"HoverTitle", HOVER_TYPES, ""},
    {"HoverInfoColumns", HOVER_TYPES, ""},
    {"MarkTextLabel", "scatter line bar area ecdf funnel scatter_3d line_3d", ""},
    {"FacetRow", FACET_TYPES, ""},
    {"FacetColumn", FACET_TYPES, ""},
    {"XAxisErrorBar", ERROR_BAR_TYPES, ""},
    {"XAxisNegativeErrorBar", ERROR_BAR_TYPES, ""},
    {"YAxisErrorBar", ERROR_BAR_TYPES, ""},
    {"YAxisNegativeErrorBar", ERROR_BAR_TYPES, ""},
    {"ZAxisErrorBar", "scatter_3d line_3d", ""},
    {"ZAxisNegativeErrorBar", "scatter_3d line_3d", ""},
    {"PiechartSectorValue", "pie", ""},
    {"PiechartSectorLabel", "pie", ""},
    {"TreemapHierarchy", "treemap sunburst", ""},
    {"TreemapSectorSize", "treemap sunburst", ""},
    {"FigureChooseColumns", "scatter_matrix parallel_coordinates", ""},
    // single choices
    {"BoxNotchStyle", "box", ""},
    {"FigureAddBoxPlotToViolinPlot", "violin", ""},
    {"FigureShowDataPoints", "box violin", ""},
    {"BarNormalizeValues", "histogram", ""},
    {"FigureNormalizeGroups", "area", ""},
    {"Trendline", "scatter density_contour", ""},
    {"HistogramNormalization", "histogram density_heatmap density_contour", ""},
    {"TreemapSectorSizeDisplayMode", "treemap sunburst", ""},
    {"CumulativeSumOfValues", "histogram", ""},
    {"LineAddMarkers", "line ecdf line_3d", ""},  // traces of lines only
    {"FigureTheme", ALL_TYPES, ""},
    {"LineShapeInterpolation", "line area", ""},
    {"FigureRenderMode", "scatter line ecdf", ""},
    {"BarOrientation", "bar histogram box violin strip funnel", ""},
    {"BarDisplayMode", "bar histogram", ""},
    {"StripPlotColorGroupMode", "strip", ""},
    {"BoxPlotColorGroupMode", "box", ""},
    {"ViolinPlotColorGroupMode", "violin", ""},
    {"FigureMarginalDistribution", "histogram ecdf", ""},
    {"XAxisMarginalDistribution", "scatter density_heatmap density_contour", ""},
    {"YAxisMarginalDistribution", "scatter density_heatmap density_contour", ""},
    {"HistogramAggregationFunction", "histogram density_heatmap density_contour", ""},
    // text fields, ranges, hints
    {"FigureTitle", ALL_TYPES, ""},
    {"FigureWidth", ALL_TYPES, ""},
    {"FigureHeight", ALL_TYPES, ""},
    {"FigureNumberOfBins", "histogram", ""},
    {"XAxisNumberOfBins", "density_heatmap density_contour", ""},
    {"YAxisNumberOfBins", "density_heatmap density_contour", ""},
    {"MarkMaxSize", "scatter scatter_matrix scatter_3d", ""},
    {"FacetColumnWrap", FACET_TYPES, ""},
    {"FacetRowSpacing", FACET_TYPES, ""},
    {"FacetColumnSpacing", FACET_TYPES, ""},
    {"TreemapMaxDepth", "treemap sunburst", ""},
    {"ColorContinuousThemeMidpoint", CONTINUOUS_COLOR_TYPES, ""},
    {"ColorOpacity", "scatter bar histogram ecdf funnel density_heatmap scatter_matrix pie scatter_3d", ""},
    {"TrendlineColor", "scatter density_contour", ""},
    {"XAxisMinMaxRange", RANGE_TYPES, ""},
    {"YAxisMinMaxRange", RANGE_TYPES, ""},
    {"ZAxisMinMaxRange", "scatter_3d line_3d", ""},
    {"ColorContinuousThemeRange", CONTINUOUS_COLOR_TYPES, ""},
    {"TreemapHint", "treemap", ""},
    {"TreemapAggregationFunctionHint", "treemap", ""},
    {"Animation_DemandTest", ALL_TYPES, ""},
    // colours, candlesticks, styles
    {"ColorScaleType", "scatter bar scatter_matrix scatter_3d treemap sunburst", ""},
    {"ColorContinuousTheme", CONTINUOUS_COLOR_TYPES, ""},
    {"ColorDiscreteTheme", DISCRETE_COLOR_TYPES, ""},
    {"ColorStyleForDiscreteValue", DISCRETE_COLOR_TYPES, ""},
    {"LineTypeStyleForValue", DASH_TYPES, ""},
    {"LineTypeTheme", DASH_TYPES, ""},
    {"MarkStyleForValue", SYMBOL_TYPES, ""},
    {"MarkTheme", SYMBOL_TYPES, ""},
    {"CandlestickProperties", "line scatter", ""},

    // Axes: x and y on the 2-D axes, z only on the scene of the 3-D figures.
    {"XAxisTitle", CARTESIAN, nullptr},
    {"YAxisAxisTitle", CARTESIAN, nullptr},
    {"ZAxisAxisTitle", THREE_D, nullptr},
    {"XAxisDistanceBetweenTicks", CARTESIAN, nullptr},
    {"YAxisDistanceBetweenTicks", CARTESIAN, nullptr},
    {"ZAxisDistanceBetweenTicks", THREE_D, nullptr},
    {"XAxisLogScale", CARTESIAN, nullptr},
    {"YAxisLogScale", CARTESIAN, nullptr},
    {"ZAxisLogScale", THREE_D, nullptr},
    {"XAxisLinearScale", CARTESIAN, nullptr},
    {"YAxisLinearScale", CARTESIAN, nullptr},
    {"ZAxisLinearScale", THREE_D, nullptr},
    {"XAxisRotateAxisLabels", CARTESIAN, nullptr},
    {"YAxisRotateAxisLabels", CARTESIAN, nullptr},
    {"ZAxisRotateAxisLabels", THREE_D, nullptr},
    {"XAxisType", CARTESIAN, nullptr},
    {"XAxisCategoryOrder", CARTESIAN, nullptr},

    // Layout, labels and category orders (parallel coordinates, treemap and sunburst
    // take no category_orders).
    {"FigureAutoSize", nullptr, nullptr},
    {"LegendTitle", nullptr, nullptr},
    {"XAxisRangeSlider", CARTESIAN, nullptr},
    {"XAxisDefaultDateRangeSelectors", DATE_X, nullptr},
    {"FigureColumnLabels", nullptr, nullptr},
    {"FigureCategoryOrders", CARTESIAN " pie scatter_matrix " THREE_D, nullptr},

    // Export, on every figure type.
    {"FigureExportAsStaticImage", nullptr, nullptr},
    {"FigureExportAsJSON", nullptr, nullptr},
    {"FigureExportAsPlotlyFile", nullptr, nullptr},

    // Shapes, in the data units of the 2-D axes.
    {"ShapeDrawLine", CARTESIAN, nullptr},
    {"ShapeDrawRectangle", CARTESIAN, nullptr},
};
#undef CARTESIAN
#undef DATE_X
#undef THREE_D

py::object options_module(const char *name) { return tbn::import("tabulon.views.plot_builder_options", name); }
py::object widget(const char *name) { return tbn::ipywidgets(name); }

py::list split_names(const char *text) {
    py::list out;
    if (!text) return out;
    for (py::handle part : py::str(text).attr("split")()) out.append(part);
    return out;
}

py::object class_of(py::handle config) {
    return PyType_Check(config.ptr()) ? py::reinterpret_borrow<py::object>(config)
                                      : py::reinterpret_borrow<py::object>(py::type::handle_of(config));
}

// The table row of an option class, or None.
py::object row_of(py::handle cls) {
    for (py::handle row : tbn_global("OPTION_TABLE"))
        if (py::object(row["option"]).is(cls)) return py::reinterpret_borrow<py::object>(row);
    return py::none();
}

py::dict make_row(py::object option, py::object figure_types, py::object required_by) {
    py::object configuration = options_module("Configuration");
    if (!PyType_Check(option.ptr()) || !tbn::truthy(tbn::builtin("issubclass")(option, configuration)))
        tbn::raise_type_error("register_option takes an option class (a Configuration subclass), not " +
                              tbn::repr(option));
    py::object types = figure_types.is_none() ? py::object(py::none()) : py::object(py::list(figure_types));
    return py::dict("option"_a = option, "figure_types"_a = types, "required_by"_a = py::list(required_by));
}

void register_option(py::object option, py::object figure_types, py::object required_by) {
    py::dict row = make_row(option, figure_types, required_by);
    py::list table = tbn_global("OPTION_TABLE");
    for (size_t i = 0; i < table.size(); ++i) {
        if (py::object(table[i]["option"]).is(option)) {
            table[i] = row;
            return;
        }
    }
    table.append(row);
}

// ------------------------------------------------------------------ FigureType

bool figure_type_supports_class(py::object self, py::object cls) {
    if (tbn::truthy(tbn::builtin("issubclass")(cls, options_module("Sampling")))) return true;
    py::object row = row_of(cls);
    if (row.is_none()) return false;
    py::object types = row["figure_types"];
    return types.is_none() || py::list(types).contains(self.attr("function"));
}

bool figure_type_requires_class(py::object self, py::object cls) {
    py::object row = row_of(cls);
    return !row.is_none() && py::list(row["required_by"]).contains(self.attr("function"));
}

py::list figure_type_supported(py::object self) {
    py::list out;
    for (py::handle row : tbn_global("OPTION_TABLE")) {
        py::object cls = row["option"];
        if (figure_type_supports_class(self, cls)) out.append(cls);
    }
    return out;
}

py::object figure_type_family_class(py::object self, py::object config) {
    py::object same_family = options_module("config_classes_belong_to_same_family");
    py::object cls = class_of(config);
    for (py::handle candidate : figure_type_supported(self))
        if (tbn::truthy(same_family(cls, candidate))) return py::reinterpret_borrow<py::object>(candidate);
    return py::none();
}

// ------------------------------------------------------------------ PlotCreator

py::list configs_of(py::handle self) { return self.attr("configs"); }

void render_configs(py::object self) {
    py::list children;
    for (py::handle config : configs_of(self)) children.append(config);
    self.attr("configs_box").attr("children") = py::tuple(children);
}

// Adds an option of every class that the figure type requires and the panel lacks.
void add_required_configs(py::object self) {
    py::object figure_type = self.attr("get_figure_type")();
    for (py::handle row : py::list(tbn_global("OPTION_TABLE"))) {
        py::object cls = row["option"];
        if (!figure_type_requires_class(figure_type, cls)) continue;
        bool present = false;
        for (py::handle config : configs_of(self))
            if (tbn::truthy(cls.attr("is_similar_to")(config))) present = true;
        if (present) continue;
        py::object config = cls("plot_creator"_a = self);
        config.attr("render")();
        configs_of(self).append(config);
    }
}

void plot_creator_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(PlotCreator_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("df_is_outdated") = false;
    self.attr("configs") = py::list();
    self.attr("_figure_function") = tbn_global("DEFAULT_FIGURE_TYPE");
    self.attr("_has_drawn_a_figure") = false;

    py::list choices;
    for (py::handle entry : tbn_global("FIGURE_TYPES")) choices.append(entry);
    self.attr("figure_type_select") = tbn::import("tabulon.widgets", "Singleselect")(
        "options"_a = choices, "value"_a = self.attr("_figure_function"), "placeholder"_a = "Choose figure type",
        "width"_a = "lg", "on_change"_a = self.attr("_figure_type_changed"));

    self.attr("df_outdated_note") = options_module("DfOutdatedNote")("plot_creator"_a = self);
    self.attr("config_selector") = options_module("ConfigurationSelector")("plot_creator"_a = self);
    self.attr("result_renderer") = options_module("ResultRenderer")("plot_creator"_a = self);
    self.attr("sampling") = options_module("Sampling")("plot_creator"_a = self);
    configs_of(self).append(self.attr("sampling"));
    self.attr("configs_box") = widget("VBox")();
    self.attr("configs_box").attr("add_class")("tabulon-overflow-visible");
    self.attr("index_note") = widget("HTML")("");

    self.attr("sampling").attr("render")();
    add_required_configs(self);
    self.attr("df_outdated_note").attr("render")();
    self.attr("config_selector").attr("render")();
    self.attr("result_renderer").attr("render")();
    render_configs(self);
}

void plot_creator_render(py::object self) {
    self.attr("set_title")("Plot creator");
    py::object label = widget("HTML")("Figure type", "layout"_a = widget("Layout")("width"_a = options_module("LABEL_WIDTH")));
    py::object type_row = widget("HBox")(py::make_tuple(label, self.attr("figure_type_select")));
    type_row.attr("add_class")("tabulon-overflow-visible");
    py::object panel = widget("VBox")(py::make_tuple(self.attr("df_outdated_note"), type_row, self.attr("configs_box"),
                                                     self.attr("config_selector"), self.attr("index_note"),
                                                     self.attr("result_renderer")));
    panel.attr("add_class")("tabulon-plot-creator");
    panel.attr("add_class")("tabulon-overflow-visible");
    self.attr("set_content")(panel);
    if (!tbn::truthy(self.attr("_has_drawn_a_figure"))) {
        self.attr("_has_drawn_a_figure") = true;
        self.attr("request_figure_update")();
    }
}

std::string join(const std::vector<std::string> &parts, const std::string &sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

// The figure code, the name it binds the figure to, and whether any option gave the
// call a keyword argument.
struct FigureCode {
    py::str code;
    py::str figure_name;
    bool has_arguments;
};

// The names that the code binds at its top level (imports and assignments); an empty
// set when it is no valid Python (it then fails as it runs, with the error shown).
py::set names_bound_by(const std::string &code) {
    py::set names;
    py::object ast = tbn::import("ast");
    py::object tree;
    try {
        tree = ast.attr("parse")(code);
    } catch (py::error_already_set &) {
        return names;
    }
    for (py::handle node : ast.attr("walk")(tree)) {
        if (py::isinstance(node, ast.attr("Import")) || py::isinstance(node, ast.attr("ImportFrom"))) {
            for (py::handle alias : node.attr("names")) {
                py::object as = alias.attr("asname");
                names.add(as.is_none() ? py::object(py::str(alias.attr("name")).attr("split")(".")[py::int_(0)]) : as);
            }
        } else if (py::isinstance(node, ast.attr("Name")) && py::isinstance(node.attr("ctx"), ast.attr("Store"))) {
            names.add(node.attr("id"));
        }
    }
    return names;
}

// `name` with the first suffix _1, _2, ... that neither the code nor the user's
// namespace uses.
std::string free_variant(const std::string &name, const py::set &taken, py::handle symbols) {
    for (int i = 1;; ++i) {
        py::str candidate(name + "_" + std::to_string(i));
        if (taken.contains(candidate)) continue;
        if (py::isinstance<py::dict>(symbols) && py::reinterpret_borrow<py::dict>(symbols).contains(candidate)) continue;
        return tbn::str(candidate);
    }
}

// The placeholder of the figure's own frame, named at the end like the figure.
const char *const FRAME = "TBN_FIGURE_FRAME_PLACEHOLDER";

FigureCode assemble_figure_code(py::object self) {
    std::string figure_name = tbn::str(tbn_global("FIGURE_NAME"));
    std::string figure = tbn::str(options_module("FIGURE"));
    std::string df_placeholder = tbn::str(tbn::import("tabulon.helper", "DF_OLD"));
    py::object manager = self.attr("df_manager");
    std::string df_name = tbn::str(manager.attr("get_current_df_name")());
    py::object figure_type = self.attr("get_figure_type")();

    std::vector<std::string> imports = {"import plotly.express as px", "import plotly.graph_objects as go"};
    py::object df = manager.attr("get_current_df")();
    std::string df_expression = df_placeholder + tbnfig::index_suffix(df);
    {
        // pyarrow's dictionary-encoded columns cannot be sorted or grouped by pyarrow, as
        // the options and plotly do: they are drawn as the categories they stand for
        // (pandas cannot make categories of such a column with missing values, which
        // stays as it is)
        std::string categories;
        py::list labels(df.attr("columns")), dtypes(df.attr("dtypes"));
        py::object missing = py::none();
        for (size_t i = 0; i < labels.size(); ++i) {
            if (!tbncols::arrow_type_is(dtypes[i], "dictionary")) continue;
            if (missing.is_none()) missing = df.attr("isna")().attr("any")().attr("tolist")();
            if (tbn::truthy(py::list(missing)[i])) continue;
            try {
                std::string label = tbn::str(tbn::import("tabulon.helper", "string_to_code")(labels[i]));
                categories += (categories.empty() ? "" : ", ") + label + ": 'category'";
            } catch (py::error_already_set &err) {
                if (!err.matches(PyExc_TypeError) && !err.matches(PyExc_ValueError)) throw;
            }
        }
        if (!categories.empty()) df_expression += ".astype({" + categories + "})";
    }
    if (df_expression.find("pd.") != std::string::npos) imports.push_back("import pandas as pd");
    std::vector<std::string> arguments, adjustments;
    for (py::handle config : py::list(configs_of(self))) {
        // An option that the figure type does not support stays in the panel, marked
        // as such, and writes nothing (plotly would refuse its keyword).
        if (!tbn::truthy(figure_type.attr("supports_config")(config))) continue;
        if (!tbn::truthy(config.attr("is_valid")())) continue;
        py::object record = config.attr("get_code")();
        for (py::handle line : record.attr("imports")) {
            std::string text = tbn::str(line);
            if (std::find(imports.begin(), imports.end(), text) == imports.end()) imports.push_back(text);
        }
        for (py::handle suffix : record.attr("df_adjustments")) df_expression += tbn::str(suffix);
        for (py::handle kwarg : record.attr("kwargs")) arguments.push_back(tbn::str(kwarg));
        for (py::handle statement : record.attr("figure_adjustments")) adjustments.push_back(tbn::str(statement));
    }
    // The columns whose values the page cannot receive are changed last, after the
    // options' sorts and samples have seen the values themselves.
    std::string types, seconds, orders;
    py::object categorical = tbn::import("pandas", "CategoricalDtype");
    for (const tbnfig::Adjustment &change : tbnfig::figure_adjustments(df)) {
        std::string label;
        try {
            label = tbn::str(tbn::import("tabulon.helper", "string_to_code")(change.label));
        } catch (py::error_already_set &err) {
            if (!err.matches(PyExc_TypeError) && !err.matches(PyExc_ValueError)) throw;
            continue;  // a label without a literal, which no option can name either
        }
        // Categories that become text (the bins of a binned column) keep their order on
        // the axes and in the legend: plotly express orders texts as they appear.
        if (change.change == tbnfig::Change::Text &&
            py::isinstance(df.attr("__getitem__")(change.label).attr("dtype"), categorical))
            orders += (orders.empty() ? "" : ", ") + label + ": [str(c) for c in " + df_placeholder + "[" + label +
                      "].cat.categories]";
        if (change.change == tbnfig::Change::Seconds)
            seconds += std::string(FRAME) + "[" + label + "] = " + FRAME + "[" + label + "].dt.total_seconds()\n";
        else
            types += (types.empty() ? "" : ", ") + label + ": " +
                     (change.change == tbnfig::Change::Text ? "str" : "'float32'");
    }
    if (!types.empty()) df_expression += ".astype({" + types + "})";
    bool has_arguments = !arguments.empty();  // the options' own, before the category orders
    bool ordered = std::any_of(arguments.begin(), arguments.end(),
                               [](const std::string &a) { return a.rfind("category_orders=", 0) == 0; });
    if (!orders.empty() && !ordered &&
        figure_type_supports_class(figure_type, options_module("FigureCategoryOrders")))
        arguments.push_back("category_orders={" + orders + "}");
    std::string preparation;
    if (!seconds.empty()) {
        // Durations as seconds need statements of their own.
        preparation = std::string(FRAME) + " = " + df_expression + (types.empty() ? ".copy()" : "") + "\n" + seconds;
        df_expression = FRAME;
    }
    arguments.insert(arguments.begin(), df_expression);
    std::string code = join(imports, "\n") + "\n\n" + preparation + figure + " = px." +
                       tbn::str(self.attr("_figure_function")) + "(" + join(arguments, ", ") + ")";
    if (!adjustments.empty()) code += "\n" + join(adjustments, "\n");

    // The code's own names (the modules, the figure) must not take the DataFrame's
    // name, which the code reads after binding them: such a name of the code is renamed.
    py::set bound = names_bound_by(code);
    bound.add(py::str(figure_name));
    py::dict replacements;
    py::object symbols = py::getattr(manager, "symbols", py::none());
    if (bound.contains(py::str(df_name))) {
        std::string alias = free_variant(df_name, bound, symbols);
        if (df_name == figure_name)
            figure_name = alias;
        else
            replacements[py::str(df_name)] = py::str(alias);
    }
    replacements[py::str(figure)] = py::str(figure_name);
    if (!preparation.empty()) {
        std::string frame_name = tbn::str(tbn_global("FIGURE_FRAME_NAME"));
        if (bound.contains(py::str(frame_name)) || frame_name == df_name || frame_name == figure_name ||
            (py::isinstance<py::dict>(symbols) && py::reinterpret_borrow<py::dict>(symbols).contains(py::str(frame_name))))
            frame_name = free_variant(frame_name, bound, symbols);
        replacements[py::str(FRAME)] = py::str(frame_name);
    }
    replacements[py::str(df_placeholder)] = py::str(df_name);
    py::str final_code = tbn::import("tabulon.helper.utils", "replace_outside_strings")(code, replacements);
    return {final_code, py::str(figure_name), has_arguments};
}

py::str get_figure_code(py::object self) { return assemble_figure_code(self).code; }

// A DataFrame shown from an expression has a name that no variable holds: the
// figure's code names it, so that name is bound to it in the user's namespace (as the
// main interface's first step does), and the copied code runs where it is pasted.
void bind_free_df_name(py::object self) {
    py::object manager = self.attr("df_manager");
    py::object symbols = py::getattr(manager, "symbols", py::none());
    if (!py::isinstance<py::dict>(symbols)) return;
    py::dict ns = py::reinterpret_borrow<py::dict>(symbols);
    py::object name = manager.attr("get_current_df_name")();
    if (!ns.contains(name)) ns[name] = manager.attr("get_current_df")();
}

// plotly express refuses every figure of a DataFrame in which several columns share a
// label, whichever columns the figure names: the user is told which labels to rename.
void refuse_duplicated_labels(py::object self) {
    py::object df = self.attr("df_manager").attr("get_current_df")();
    if (py::len(tbncols::duplicated_labels(df)) > 0)
        tbn::raise(tbn::import("tabulon.helper", "TabulonError"), tbncols::duplicated_labels_message(df));
}

// The one column of df that an option's chosen label names, or None: an entry that
// names no column (all columns of the hover data), a column the frame no longer has
// (plotly's own error says so), a label several columns share (refused before).
py::object chosen_column(py::handle df, py::handle label) {
    py::object position;
    try {
        position = df.attr("columns").attr("get_loc")(label);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return py::none();
    }
    if (!PyLong_Check(position.ptr())) return py::none();
    return df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), position)];
}

// Parallel coordinates draw an axis of real numbers for each dimension, and plotly
// leaves out every chosen column of another kind without a word (text, dates,
// booleans, categories, and what the figure frame turns into text: Decimals,
// complex numbers, intervals, periods): such a column is refused by name and type.
void refuse_dimensions_without_numbers(py::object self) {
    if (tbn::str(self.attr("_figure_function")) != "parallel_coordinates") return;
    py::object figure_type = self.attr("get_figure_type")();
    py::object df = self.attr("df_manager").attr("get_current_df")();
    for (py::handle config : py::list(configs_of(self))) {
        if (tbn::str(py::getattr(config, "kwarg", py::str(""))) != "dimensions" ||
            !tbn::truthy(figure_type.attr("supports_config")(config)) || !tbn::truthy(config.attr("is_valid")()))
            continue;
        for (py::handle label : py::list(config.attr("get_columns")())) {
            py::object series = chosen_column(df, label);
            if (series.is_none()) continue;
            tbnfig::Change change;
            bool changed = tbnfig::change_of(series, change);
            std::string kind = tbn::str(py::getattr(series.attr("dtype"), "kind", py::str("")));
            bool drawn = changed ? change != tbnfig::Change::Text
                                 : kind.size() == 1 && std::string("iufc").find(kind) != std::string::npos;
            if (drawn) continue;
            tbn::raise(tbn::import("tabulon.helper", "TabulonError"),
                       "The column <b>" + tbn::html_escape(tbn::repr(label)) + "</b> (of type " +
                           tbn::html_escape(tbn::str(series.attr("dtype"))) +
                           ") cannot be a dimension of parallel coordinates, which draw real numbers only: plotly "
                           "would leave it out of the figure.<br>Please choose columns of numbers or convert this "
                           "one first");
        }
    }
}

// The advice after a notice on the values of a chosen column: convert it to text, and
// untick "Sort column" where its option sorts by it.
std::string conversion_advice(py::handle config) {
    bool sorted = py::hasattr(config, "sort_column") && tbn::truthy(config.attr("sort_column").attr("value"));
    return sorted ? "<br>Please untick \"Sort column\", convert the column to text first (To String) or choose "
                    "another column"
                  : "<br>Please convert the column to text first (To String) or choose another column";
}

// The notice for a chosen column of lists, dicts or other containers.
std::string containers_notice(py::handle config, const std::string &name) {
    return name + " holds lists, dicts or other containers, which plotly cannot compare." + conversion_advice(config);
}

// Whether a column holds pyarrow's nested values (lists, structs, maps): plotly takes
// them without an error and the page draws an empty figure, or empty axes.
bool holds_arrow_containers(py::handle series) {
    py::object dtype = series.attr("dtype");
    py::object arrow = py::getattr(tbn::import("pandas"), "ArrowDtype", py::none());
    if (arrow.is_none() || !py::isinstance(dtype, arrow)) return false;
    return tbn::truthy(tbn::import("pyarrow.types", "is_nested")(dtype.attr("pyarrow_dtype")));
}

// A chosen column of pyarrow lists or structs is refused before the figure is drawn,
// with the notice that a column of Python lists gets when plotly fails on it.
// The columns chosen in the options that the figure type takes, each with its option
// and its values in the frame.
struct Chosen {
    py::object config, label, series;
};
std::vector<Chosen> chosen_columns(py::object self) {
    std::vector<Chosen> out;
    py::object df = self.attr("df_manager").attr("get_current_df")();
    py::object figure_type = self.attr("get_figure_type")();
    py::object dataframe_config = options_module("DataframeConfig");
    for (py::handle config : py::list(configs_of(self))) {
        if (!py::isinstance(config, dataframe_config) || !tbn::truthy(figure_type.attr("supports_config")(config)) ||
            !tbn::truthy(config.attr("is_valid")()))
            continue;
        for (py::handle label : py::list(config.attr("get_columns")())) {
            py::object series = chosen_column(df, label);
            if (!series.is_none())
                out.push_back({py::reinterpret_borrow<py::object>(config), py::reinterpret_borrow<py::object>(label),
                               series});
        }
    }
    return out;
}

void refuse_arrow_containers(py::object self) {
    for (auto &chosen : chosen_columns(self))
        if (holds_arrow_containers(chosen.series))
            tbn::raise(tbn::import("tabulon.helper", "TabulonError"),
                       containers_notice(chosen.config,
                                         "The column <b>" + tbn::html_escape(tbn::repr(chosen.label)) + "</b>"));
}

// Whether the values of a column can be sorted (an object column may mix kinds that
// cannot be compared).
bool sorts(py::object series) {
    try {
        series.attr("dropna")().attr("sort_values")();
        return true;
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
        return false;
    }
}

// A figure that failed on the values of a chosen column, told in plain words: a column
// of lists or dicts (which plotly and the sort cannot compare), missing values in the
// hierarchy of a treemap or sunburst (which plotly cannot place), or pd.NA in a
// nullable column (plotly groups some of them, e.g. Float64 and boolean colours,
// with a bare truth test of each value). None for any other failure, which is then
// shown with its code and stack trace.
py::object plot_creator_explain_failure(py::object self, py::object exception) {
    py::object tabulon_error = tbn::import("tabulon.helper", "TabulonError");
    if (py::isinstance(exception, tabulon_error))  // its message is HTML
        return tbn::import("tabulon.helper", "notification")(py::str(exception), "type"_a = "error");
    py::object notification = tbn::import("tabulon.helper", "notification");
    for (auto &chosen : chosen_columns(self)) {
        py::object config = chosen.config, label = chosen.label, series = chosen.series;
        std::string name = "The column <b>" + tbn::html_escape(tbn::repr(label)) + "</b>";
        std::string kwarg = tbn::str(py::getattr(config, "kwarg", py::str("")));
        if (tbntext::is_lone_surrogate_error(exception) &&
            (tbntext::has_lone_surrogate(label) || tbntext::holds_lone_surrogates(series)))
            return notification(tbntext::lone_surrogates_notice(
                                    name + (tbntext::has_lone_surrogate(label) ? " has a name" : " holds text")),
                                "type"_a = "error");
        if (tbncols::holds_containers(series) || holds_arrow_containers(series))
            return notification(containers_notice(config, name), "type"_a = "error");
        if (py::isinstance(exception, py::handle(PyExc_TypeError)) && tbn::str(series.attr("dtype")) == "object" &&
            !sorts(series)) {
            return notification(name + " holds values of different kinds (such as text beside numbers or dates), "
                                       "which cannot be sorted together." + conversion_advice(config),
                                "type"_a = "error");
        }
        if (kwarg == "path" && tbn::truthy(series.attr("isna")().attr("any")()))
            return notification(name + " holds missing values, which the hierarchy of a " +
                                    tbn::str(self.attr("_figure_function")) +
                                    " cannot place.<br>Please fill the missing values or filter out their rows "
                                    "first",
                                "type"_a = "error");
        // plotly turns the labels of a hierarchy into text, which bytes that are
        // no UTF-8 cannot become
        if (py::isinstance(exception, py::handle(PyExc_UnicodeDecodeError)) &&
            (tbn::str(series.attr("dtype").attr("kind")) == "S" || tbncols::holds_undecodable_bytes(series)))
            return notification(name + " holds bytes that are no UTF-8 text, which plotly cannot draw.<br>"
                                       "Please convert the column to text first (To String) or choose another "
                                       "column",
                                "type"_a = "error");
        if ((kwarg == "values" || kwarg == "size") &&
            !tbn::truthy(tbn::import("pandas.api.types", "is_numeric_dtype")(series.attr("dtype"))))
            return notification(name + " holds no numbers, which plotly needs for \"" +
                                    tbn::html_escape(tbn::str(config.attr("name"))) +
                                    "\".<br>Please choose a column of numbers or convert this one first",
                                "type"_a = "error");
        if (py::getattr(series.attr("dtype"), "na_value", py::none()).is(tbn::import("pandas", "NA")) &&
            tbn::truthy(series.attr("isna")().attr("any")()))
            return notification(name + " holds missing values of a nullable type (&lt;NA&gt;), which plotly "
                                       "cannot always group or compare.<br>Please fill the missing values or "
                                       "filter out their rows first",
                                "type"_a = "error");
    }
    if (tbntext::is_lone_surrogate_error(exception))
        return notification(tbntext::lone_surrogates_notice("This figure cannot be drawn from this DataFrame: it holds text"),
                            "type"_a = "error");
    return py::none();
}

// A figure without properties draws the whole DataFrame, which plotly cannot do for
// every DataFrame: then the user is shown where to start rather than plotly's error.
// An option whose code cannot be written (a column label that code cannot name) is
// shown as a failure in the result area; the next change draws again.
// Above the figure of a DataFrame whose row index has several levels: plotly express
// cannot draw such an index, so the figure (and its code) numbers the rows instead.
void show_index_note(py::object self) {
    py::object manager = self.attr("df_manager");
    std::string note;
    try {
        py::object df = manager.attr("get_current_df")();
        if (py::isinstance(df, tbn::import("pandas", "DataFrame")) &&
            tbnfig::index_suffix(df) == ".reset_index(drop=True)") {
            std::string name = tbn::html_escape(tbn::str(manager.attr("get_current_df_name")()));
            py::object notice = tbn::import("tabulon.helper", "notification")(
                "The rows of this DataFrame have an index of several levels, which plotly cannot draw: the figure "
                "numbers the rows 0, 1, 2, ... instead (<code>reset_index(drop=True)</code> in its code). To draw "
                "the index levels, make them columns first, e.g. <code>" + name + " = " + name +
                ".reset_index()</code> in a cell.",
                "type"_a = "info");
            note = tbn::str(notice.attr("value"));  // the notice's look, in the one note widget
            notice.attr("close")();
        }
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
    }
    if (py::hasattr(self, "index_note") && tbn::str(self.attr("index_note").attr("value")) != note)
        self.attr("index_note").attr("value") = note;
}

void plot_creator_request_figure_update(py::object self) {
    show_index_note(self);
    FigureCode code;
    try {
        refuse_duplicated_labels(self);
        code = assemble_figure_code(self);
        refuse_dimensions_without_numbers(self);
        refuse_arrow_containers(self);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        std::string message = err.matches(tbn::import("tabulon.helper", "TabulonError"))
                                  ? tbn::str(err.value())
                                  : tbn::html_escape(tbn::str(py::type::handle_of(err.value()).attr("__name__")) +
                                                     ": " + tbn::str(err.value()));
        self.attr("result_renderer").attr("show_failure")(
            tbn::import("tabulon.helper", "notification")(message, "type"_a = "error"));
        return;
    }
    bind_free_df_name(self);
    py::object on_exception = self.attr(code.has_arguments ? "_explain_failure" : "_hint_without_properties");
    self.attr("result_renderer").attr("show_code_result")(code.code, code.figure_name, "on_exception"_a = on_exception);
}

py::object plot_creator_hint_without_properties(py::object, py::object) {
    return tbn::import("tabulon.helper", "notification")(
        "Choose the figure's properties with \"Add property\", for example the columns of its axes.",
        "type"_a = "info");
}

void plot_creator_figure_type_changed(py::object self, py::object) {
    py::object chosen = self.attr("figure_type_select").attr("value");
    if (chosen.is_none()) {  // a figure always has a type: keep the one it has
        self.attr("figure_type_select").attr("value") = self.attr("_figure_function");
        return;
    }
    if (chosen.equal(self.attr("_figure_function"))) return;
    self.attr("_figure_function") = chosen;
    for (py::handle config : py::list(configs_of(self))) config.attr("figure_type_did_change")();
    add_required_configs(self);
    render_configs(self);
    self.attr("config_selector").attr("render")();
    self.attr("request_figure_update")();
}

long index_of(py::list configs, py::handle config) {
    for (size_t i = 0; i < configs.size(); ++i)
        if (configs[i].ptr() == config.ptr()) return static_cast<long>(i);
    return -1;
}

void plot_creator_remove_config(py::object self, py::object config) {
    if (config.is(self.attr("sampling"))) return;
    py::list configs = configs_of(self);
    long i = index_of(configs, config);
    if (i < 0) return;
    configs.attr("pop")(i);
    render_configs(self);
    self.attr("config_selector").attr("render")();
    self.attr("request_figure_update")();
}

void plot_creator_replace_config(py::object self, py::object old_config, py::object new_config) {
    py::list configs = configs_of(self);
    long i = index_of(configs, old_config);
    if (i < 0)
        configs.append(new_config);
    else
        configs[static_cast<size_t>(i)] = new_config;
    render_configs(self);
}

void plot_creator_config_got_selected(py::object self, py::object cls) {
    py::object config = cls("plot_creator"_a = self, "focus_after_init"_a = true);
    config.attr("render")();
    configs_of(self).append(config);
    render_configs(self);
    self.attr("config_selector").attr("render")();
    self.attr("request_figure_update")();
}

bool plot_creator_can_be_selected(py::object self, py::object cls) {
    if (!tbn::truthy(cls.attr("show_in_config_selector"))) return false;
    if (tbn::truthy(cls.attr("can_be_added_multiple_times"))) return true;
    for (py::handle config : configs_of(self))
        if (py::type::handle_of(config).is(cls)) return false;
    return true;
}

py::object plot_creator_similar_config(py::object self, py::object cls, bool must_be_valid) {
    for (py::handle config : configs_of(self)) {
        if (!tbn::truthy(cls.attr("is_similar_to")(config))) continue;
        if (must_be_valid && !tbn::truthy(config.attr("is_valid")())) continue;
        return py::reinterpret_borrow<py::object>(config);
    }
    return py::none();
}

py::object plot_creator_get_figure_type(py::object self) {
    py::object function = self.attr("_figure_function");
    py::object label = function;
    for (py::handle entry : tbn_global("FIGURE_TYPES"))
        if (py::object(entry[py::int_(1)]).equal(function)) label = entry[py::int_(0)];
    return FigureType_.get()(label, function);
}

void plot_creator_df_did_change(py::object self) {
    tbn::super(PlotCreator_.handle(), self).attr("df_did_change")();
    self.attr("df_is_outdated") = true;
    for (py::handle config : py::list(configs_of(self))) config.attr("df_did_change")();
    self.attr("df_outdated_note").attr("render")();
}

void plot_creator_refresh_ui(py::object self) {
    self.attr("df_is_outdated") = false;
    for (py::handle config : py::list(configs_of(self))) config.attr("adjust_to_new_df")();
    // Sampling follows the new row count.
    self.attr("sampling").attr("render")();
    self.attr("df_outdated_note").attr("render")();
    self.attr("config_selector").attr("render")();
    self.attr("request_figure_update")();
}

}  // namespace

TBN_MODULE(plot_creator, m) {
    py::list figure_types;
    for (auto &entry : FIGURE_TYPES) figure_types.append(py::make_tuple(entry[0], entry[1]));
    m.attr("FIGURE_TYPES") = figure_types;
    m.attr("DEFAULT_FIGURE_TYPE") = "scatter";
    m.attr("FIGURE_NAME") = "fig";
    m.attr("FIGURE_FRAME_NAME") = "figure_df";

    m.def("register_option", &register_option, py::arg("option"), py::arg("figure_types") = py::none(),
          py::arg("required_by") = py::tuple(),
          "Offers the option class in the plot creator: for the figure types named in "
          "`figure_types` (plotly express function names; None: every type), required by those "
          "in `required_by`. Registering a class again replaces its row.");

    py::list table;
    py::module_ options = tbn::import("tabulon.views.plot_builder_options").cast<py::module_>();
    for (const OptionRow &row : DEFAULT_OPTION_TABLE) {
        if (!py::hasattr(options, row.option)) continue;
        table.append(make_row(options.attr(row.option),
                              row.figure_types ? py::object(split_names(row.figure_types)) : py::object(py::none()),
                              split_names(row.required_by)));
    }
    m.attr("OPTION_TABLE") = table;

    FigureType_.set(
        tbn::Class(m, "FigureType", {},
                   "A figure type of the plot creator: one plotly express function, with the options "
                   "that the option table gives it.")
            .def_init(
                [](py::object self, py::object label, py::object function) {
                    self.attr("label") = label;
                    self.attr("function") = function;
                },
                py::arg("label"), py::arg("function"))
            .def("supports_config",
                 [](py::object self, py::object config) { return figure_type_supports_class(self, class_of(config)); },
                 py::arg("config"))
            .def("requires_config",
                 [](py::object self, py::object config) { return figure_type_requires_class(self, class_of(config)); },
                 py::arg("config"))
            .def("get_all_supported_configs", &figure_type_supported)
            .def("maybe_get_supported_config_class_from_same_family", &figure_type_family_class,
                 py::arg("config"))
            .def("__repr__",
                 [](py::object self) { return "FigureType(" + tbn::repr(self.attr("label")) + ", " +
                                              tbn::repr(self.attr("function")) + ")"; })
            .finish());

    PlotCreator_.set(
        tbn::Class(m, "PlotCreator", {tbn::import("tabulon.helper", "TabViewable")},
                   "Builds a plotly express figure of the current DataFrame from options, and shows the "
                   "figure and its code.")
            .def_init(&plot_creator_init)
            .def("render", &plot_creator_render)
            .def("get_figure_code", &get_figure_code)
            .def("request_figure_update", &plot_creator_request_figure_update)
            .def("_hint_without_properties", &plot_creator_hint_without_properties, py::arg("exception"))
            .def("_explain_failure", &plot_creator_explain_failure, py::arg("exception"))
            .def("force_figure_update", &plot_creator_request_figure_update)
            .def("_figure_type_changed", &plot_creator_figure_type_changed, py::arg("_"))
            .def("remove_config", &plot_creator_remove_config, py::arg("config"))
            .def("replace_config", &plot_creator_replace_config, py::arg("old_config"), py::arg("new_config"))
            .def("config_got_selected", &plot_creator_config_got_selected, py::arg("config_class"))
            .def("config_can_be_selected_by_user", &plot_creator_can_be_selected, py::arg("config_class"))
            .def("has_similar_and_valid_config",
                 [](py::object self, py::object cls) { return !plot_creator_similar_config(self, cls, true).is_none(); },
                 py::arg("config_class"))
            .def("maybe_get_similar_config",
                 [](py::object self, py::object cls) { return plot_creator_similar_config(self, cls, false); },
                 py::arg("config_class"))
            .def("get_figure_type", &plot_creator_get_figure_type)
            .def("get_figure_type_name",
                 [](py::object self) -> py::object { return self.attr("get_figure_type")().attr("label"); })
            .def("df_did_change", &plot_creator_df_did_change)
            .def("refresh_ui", &plot_creator_refresh_ui)
            .finish());
}
