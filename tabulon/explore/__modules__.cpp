// The exploration module: every view of a DataFrame that explores it (overview,
// glimpse, column list, column summaries, relations of two columns, predictor scores
// and heatmaps) in one namespace.
//
// Importing it: registers the module, performs the imports below in order (three of
// them star imports), binds the three constants, then defines the views in source
// order, each name bound to its function wrapped by its decorators (looked up in this
// namespace when the row runs, applied innermost first).
//
// Every view reaches the other views, the imported names and the constants through
// this module's namespace when it runs (`G("name")`), never through a C++ shortcut:
// replacing a name here (say `GlimpseTable`) changes what the others call, and the
// relation views are looked up by their names as text.
//
// The code lives in headers, one per area, each with a `define_...(m)` function that
// binds its rows:
//   summaries.hpp   overview, glimpse, column list, preview grid, column summaries,
//                   lazy tabs and the show/hide toggle
//   relations.hpp   relations of two columns (plot, compare, column kinds, relation
//                   functions and views)
//   relation_figures.hpp  their figures and drill-down tables
//   scores.hpp      predictor scores, score sentences, the predictors list, the score
//                   and correlation heatmaps and the column-pair view
// To add an area (for example the predictor scores), write its header with a
// `define_<area>(py::module_ &m)` that binds its rows with `define_function` /
// `define_class`, include it below, and call it from the module body at its place
// in the source order.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "../transformations/column_code.hpp"
#include "../helper/figure_frame.hpp"

// This module, read when a view runs (defined by TBN_MODULE below).
static py::module_ tbn_this_module();

namespace explore {

// A name of the module's namespace, looked up now.
inline py::object G(const char *name) { return tbn_this_module().attr(name); }
inline bool has(const char *name) { return py::hasattr(tbn_this_module(), name); }

inline py::object W(const char *name) { return tbn::ipywidgets(name); }
inline std::string text(py::handle obj) { return tbn::str(obj); }
// The text of a value as an f-string writes it (format(value, "")).
inline std::string formatted(py::handle obj) { return tbn::str(tbn::builtin("format")(obj, "")); }
inline std::string esc(py::handle obj) { return tbn::html_escape(tbn::str(obj)); }
inline std::string df_old() { return text(G("DF_OLD")); }
inline std::string code_of(py::handle value) { return text(G("string_to_code")(value)); }
inline py::object html(const std::string &value) { return W("HTML")(py::str(value)); }
inline py::object column_of(py::handle df, py::handle label) { return df.attr("__getitem__")(label); }
inline size_t rows_of(py::handle df) { return py::len(df.attr("index")); }

[[noreturn]] inline void raise_exception(const std::string &message) {
    tbn::raise(tbn::builtin("Exception"), message);
}

// Binds `name` to the function wrapped by the decorators, listed outermost first and
// applied from the last one. `doc` nullptr: no documentation string.
template <typename Func, typename... Extra>
py::object define_function(py::module_ &m, const char *name, std::initializer_list<const char *> decorators,
                           const char *doc, Func &&f, const Extra &...extra) {
    py::object fn = doc ? py::cpp_function(std::forward<Func>(f), py::name(name), py::scope(m), py::doc(doc), extra...)
                        : py::cpp_function(std::forward<Func>(f), py::name(name), py::scope(m), extra...);
    std::vector<const char *> stack(decorators);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) fn = m.attr(*it)(fn);
    m.attr(name) = fn;
    return fn;
}

// A class of the module whose base is looked up in the namespace now.
inline tbn::Class define_class(py::module_ &m, const char *name, const char *base, const char *doc) {
    return tbn::Class(m, name, {m.attr(base)}, doc);
}

// The code of a column label in a code hint (see tbncols::label_code).
inline std::string label_code(py::object label) {
    std::set<std::string> uses;
    return tbncols::label_code(label, uses);
}

}  // namespace explore

#include "summaries.hpp"
#include "relations.hpp"
#include "relation_figures.hpp"
#include "scores.hpp"

namespace {

// `from <module> import *`: the module's __all__, or every name without a leading underscore.
void star_import(py::module_ &m, const char *module) {
    py::object mod = tbn::import(module);
    py::object names = py::getattr(mod, "__all__", py::none());
    if (names.is_none()) {
        py::list public_names;
        for (auto n : tbn::builtin("dir")(mod))
            if (!explore::text(n).empty() && explore::text(n)[0] != '_') public_names.append(n);
        names = public_names;
    }
    for (auto n : names) m.attr(n) = mod.attr(n);
}

void import_names(py::module_ &m, const char *module, std::initializer_list<const char *> names) {
    py::object mod = tbn::import("importlib", "import_module")(module);
    for (const char *n : names) m.attr(n) = mod.attr(n);
}

}  // namespace

TBN_MODULE(__modules__, m) {
    // Exactly the documentation strings given below, no signature lines.
    py::options options;
    options.disable_function_signatures();

    tbn::import("sys", "modules")["tabulon.explore.__modules__"] = m;

    py::object import_module = tbn::import("importlib", "import_module");
    m.attr("widgets") = import_module("ipywidgets");
    m.attr("grid") = import_module("tabulon.grid");
    m.attr("np") = import_module("numpy");
    m.attr("pd") = import_module("pandas");
    m.attr("srs") = import_module("sigrank");
    m.attr("go") = import_module("plotly.graph_objs");
    import_names(m, "ipywidgets", {"interactive"});
    import_names(m, "pandas.api.types", {"is_numeric_dtype", "is_bool_dtype", "is_datetime64_any_dtype"});
    star_import(m, "tabulon.explore.base");
    star_import(m, "tabulon.explore.constants");
    star_import(m, "tabulon.explore.plots");
    import_names(m, "tabulon.helper", {"return_styled_df_as_widget", "DF_OLD", "notification", "VSpace", "string_to_code"});
    import_names(m, "tabulon.config", {"get_option"});
    import_names(m, "tabulon.widgets", {"GlimpseRow", "GlimpseHeader", "Singleselect", "Button"});
    import_names(m, "tabulon.explore.live_histogram", {"LiveHistogram"});
    import_names(m, "tabulon.explore.time_series_chart", {"UnivariateTimeSeriesChart", "BivariateTimeSeriesChart"});
    import_names(m, "tabulon.explore.utils",
                 {"_get_bin_settings", "_user_info_when_one_column_is_id", "_update_count_figure_data",
                  "_update_heatmap_figure_data", "create_bin_slider", "create_marginal_density_bar_chart",
                  "create_numeric_heatmap_layout_with_marginal_densities", "compute_numeric_to_cat_heatmap_data",
                  "compute_numeric_to_numeric_heatmap_data", "get_lower_bounds_of_bins", "heatmap_hovertext", "link",
                  "set_zero_to_nan", "value_counts"});
    import_names(m, "tabulon.explore.value_kinds", {"is_dtype_timedelta", "is_binary", "is_numeric", "is_object"});

    m.attr("SAMPLE_FOR_SCORES") = 5000;
    m.attr("SIGNAL_RANK_ERROR_SCORE") = 0;
    m.attr("EXCLUDE_ID_TYPE") = false;

    explore::define_overview_and_summaries(m);  // up to ColumnsList and over_time
    explore::define_relations(m);               // the relations of two columns
    explore::define_scores(m);                  // scores, sentences and the predictors list
    explore::define_toggle_output(m);
    explore::define_heatmaps(m);                // the heatmaps and the column-pair view
}
