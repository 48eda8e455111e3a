// Helpers of the exploration figures.
//
// value_counts(series): the row count of each distinct non-missing value, indexed by
//   the values in a fixed order that does not depend on the counts (sorted values;
//   values that do not sort together are ordered by their text; categoricals in their
//   category order). A subset of a column therefore lists its categories in the same
//   relative order as the whole column, which the figures that draw a subset beside
//   the whole rely on.
// link(url, text): the HTML of a link that opens in a new window.
// set_zero_to_nan(values): the values with every 0 replaced by NaN.
//
// The binning, heatmap and marginal-density helpers are filled in with the bivariate
// views that draw them; until then they raise NotImplementedError.
#include "tbn/tbn.hpp"

#include <string>

namespace {

py::object value_counts(py::object series, py::kwargs) {
    py::object counts = series.attr("value_counts")("sort"_a = false, "dropna"_a = true);
    py::object index = counts.attr("index");
    if (py::isinstance(series.attr("dtype"), tbn::import("pandas", "CategoricalDtype")))
        return counts.attr("sort_index")();
    try {
        return counts.attr("sort_index")();
    } catch (py::error_already_set &e) {
        if (!tbn::error_is(e, tbn::builtin("TypeError"))) throw;
    }
    py::object np = tbn::import("numpy");
    py::object texts = index.attr("map")(tbn::builtin("str")).attr("to_numpy")("dtype"_a = tbn::builtin("object"));
    py::object order = np.attr("argsort")(texts.attr("astype")(tbn::builtin("str")), "kind"_a = "stable");
    return counts.attr("iloc")[order];
}

py::str link_html(py::object url, py::object text, py::kwargs) {
    return py::str("<a href=\"" + tbn::html_escape(tbn::str(url)) + "\" target=\"_blank\" rel=\"noopener\">" +
                   tbn::html_escape(tbn::str(text)) + "</a>");
}

py::object set_zero_to_nan(py::object values, py::kwargs) {
    py::object np = tbn::import("numpy");
    py::object array = np.attr("array")(values, "dtype"_a = "float64");
    array.attr("__setitem__")(array.attr("__eq__")(0), np.attr("nan"));
    return array;
}

}  // namespace

TBN_MODULE(utils, m) {
    m.def("value_counts", &value_counts, py::arg("series"),
          "The row count of each distinct non-missing value of series, in a fixed order of the "
          "values (not of the counts).");
    m.def("link", &link_html, py::arg("url"), py::arg("text"), "The HTML of a link to url showing text.");
    m.def("set_zero_to_nan", &set_zero_to_nan, py::arg("values"), "The values as floats, 0 replaced by NaN.");
    for (const char *name :
         {"_get_bin_settings", "_user_info_when_one_column_is_id", "_update_count_figure_data",
          "_update_heatmap_figure_data", "create_bin_slider", "create_marginal_density_bar_chart",
          "create_numeric_heatmap_layout_with_marginal_densities", "compute_numeric_to_cat_heatmap_data",
          "compute_numeric_to_numeric_heatmap_data", "get_lower_bounds_of_bins", "heatmap_hovertext"}) {
        std::string n = name;
        m.def(name, [n](py::args, py::kwargs) -> py::object {
            tbn::raise(tbn::builtin("NotImplementedError"),
                       n + " is not available yet: it comes with the bivariate exploration views.");
        });
    }
}
