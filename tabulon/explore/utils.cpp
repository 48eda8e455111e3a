// Helpers of the exploration figures.
//
// value_counts(series): the row count of each distinct non-missing value, indexed by
//   the values in a fixed order that does not depend on the counts (sorted values;
//   values that do not sort together are ordered by their text; categoricals in their
//   category order). A subset of a column therefore lists its categories in the same
//   relative order as the whole column, which the figures that draw a subset beside
//   the whole rely on.
// link(url, text): the HTML of a link that opens in a new window (the text alone
//   when there is no url).
// set_zero_to_nan(values): the values with every 0 replaced by NaN.
// finite_or_none(values): nested lists with None for NaN and infinity (widget messages
//   are JSON).
//
// Bins, heatmaps and marginal bars of the relation figures:
// _get_bin_settings(values, n_bins): {"start", "end", "size"} of n_bins equal bins over
//   the finite values (plotly's xbins/ybins), the largest inside the last bin; a single bin
//   of width 1 when there are none.
// create_bin_slider(n_bins, n_min_bins, n_max_bins, orientation, ...): an IntSlider that
//   reports when released.
// compute_numeric_to_numeric_heatmap_data(df, x, y, [n_x, n_y], frequencies=True):
//   (x_bins, x_counts, y_bins, y_counts, matrix), bins as edge arrays, the matrix one row
//   per y bin; with frequencies each tile is divided by the rows of its x bin.
// compute_numeric_to_cat_heatmap_data(df, x, y, n_bins): (x_bins, x_counts, categories,
//   category counts, matrix of the share of each bin's rows per category).
// get_lower_bounds_of_bins(bins), heatmap_hovertext(x_bins, y_bins, z, x, y, label),
// create_marginal_density_bar_chart(x, y, orientation, name, xaxis, yaxis),
// create_numeric_heatmap_layout_with_marginal_densities(x, y),
// _update_heatmap_figure_data(trace, x, y, z, hovertext), _update_count_figure_data(trace,
//   x, y), _user_info_when_one_column_is_id(id_col).
// Infinite values are left out of every bin, like missing ones.
#include "tbn/tbn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The counts of a column of objects keep an index of objects, as pandas 3 gives them:
// pandas 2.2 would infer another type for it (Timestamps beside text, whose text is
// counted apart) and warns that it will stop.
py::object counted(py::object series) {
    if (tbn::str(series.attr("dtype")) != "object")
        return series.attr("value_counts")("sort"_a = false, "dropna"_a = true);
    py::object warnings = tbn::import("warnings");
    py::object guard = warnings.attr("catch_warnings")();
    guard.attr("__enter__")();
    py::object counts;
    try {
        warnings.attr("filterwarnings")("ignore", "message"_a = "The behavior of value_counts with object-dtype",
                                        "category"_a = tbn::builtin("FutureWarning"));
        counts = series.attr("value_counts")("sort"_a = false, "dropna"_a = true);
    } catch (...) {
        guard.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    guard.attr("__exit__")(py::none(), py::none(), py::none());
    if (tbn::str(counts.attr("index").attr("dtype")) != "object")
        counts.attr("index") = counts.attr("index").attr("astype")("object");
    return counts;
}

py::object value_counts(py::object series, py::kwargs) {
    py::object counts = counted(series);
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
    // No address (an unset setting): the text alone, never a link to nowhere.
    if (url.is_none() || tbn::str(url).empty()) return py::str(tbn::html_escape(tbn::str(text)));
    return py::str("<a href=\"" + tbn::html_escape(tbn::str(url)) + "\" target=\"_blank\" rel=\"noopener\">" +
                   tbn::html_escape(tbn::str(text)) + "</a>");
}

py::object set_zero_to_nan(py::object values, py::kwargs) {
    py::object np = tbn::import("numpy");
    py::object array = np.attr("array")(values, "dtype"_a = "float64");
    array.attr("__setitem__")(array.attr("__eq__")(0), np.attr("nan"));
    return array;
}

py::object constant(const char *name) { return tbn::import("tabulon.explore.constants", name); }

// The finite values of a column or array, as floats.
py::object finite_values(py::object values) {
    py::object np = tbn::import("numpy");
    py::object array = np.attr("asarray")(tbn::import("pandas", "Series")(values).attr("to_numpy")(
                                              "dtype"_a = "float64", "na_value"_a = np.attr("nan")));
    return array.attr("__getitem__")(np.attr("isfinite")(array));
}

py::object get_bin_settings(py::object values, py::object n_bins, py::kwargs) {
    py::object finite = finite_values(values);
    double start = 0, end = 1;
    if (py::len(finite) > 0) {
        start = finite.attr("min")().cast<double>();
        end = finite.attr("max")().cast<double>();
    }
    int n = std::max(1, n_bins.cast<int>());
    const double largest = std::numeric_limits<double>::max();
    // end - start overflows near the largest floats; so does one bin over both ends
    double size = end > start ? std::min(end / n - start / n, largest) : 1.0;
    if (!(end > start)) {
        end = start + 1;
        n = 1;
    }
    // The page's bins are left-closed, and it draws no bin that starts within a millionth
    // of a bin of the end: the bins are widened a little, so that the largest value lies
    // inside the last one instead of on its right edge (the page is sent no inf).
    size = std::min(size * (1 + 1e-5), largest);
    double last = start + n * size;
    // (one bin over both ends of the floats is capped at the largest float, and then
    // ends short of the values: the end goes no further than the largest float)
    end = std::isfinite(last) && last >= end ? last : std::min(end + size * 1e-9, largest);
    py::dict settings;
    settings["start"] = start;
    settings["end"] = end;
    settings["size"] = size;
    return settings;
}

py::object create_bin_slider(py::object n_bins, py::object n_min_bins, py::object n_max_bins, py::object orientation,
                             py::kwargs kwargs) {
    py::dict options;
    options["value"] = n_bins;
    options["min"] = n_min_bins;
    options["max"] = n_max_bins;
    options["orientation"] = orientation;
    options["continuous_update"] = false;
    options["step"] = 1;
    for (auto item : kwargs) options[item.first] = item.second;
    return tbn::ipywidgets("IntSlider")(**options);
}

py::object bin_edges(py::object finite, py::object n_bins) {
    py::object np = tbn::import("numpy");
    if (py::len(finite) == 0) return np.attr("linspace")(0.0, 1.0, n_bins.cast<int>() + 1);
    double lo = finite.attr("min")().cast<double>(), hi = finite.attr("max")().cast<double>();
    if (!(hi > lo)) hi = lo + 1;
    // Weighted edges: hi - lo overflows for values near the largest floats.
    py::object t = np.attr("linspace")(0.0, 1.0, n_bins.cast<int>() + 1);
    py::object edges = t.attr("__rsub__")(1.0).attr("__mul__")(lo).attr("__add__")(t.attr("__mul__")(hi));
    edges.attr("__setitem__")(-1, hi);
    return edges;
}

py::object compute_numeric_to_numeric_heatmap_data(py::object df, py::object x, py::object y, py::object n_bins,
                                                   py::object frequencies, py::kwargs) {
    py::object np = tbn::import("numpy");
    py::object xs = tbn::import("pandas", "to_numeric")(df.attr("__getitem__")(x)).attr("to_numpy")(
        "dtype"_a = "float64", "na_value"_a = np.attr("nan"));
    py::object ys = tbn::import("pandas", "to_numeric")(df.attr("__getitem__")(y)).attr("to_numpy")(
        "dtype"_a = "float64", "na_value"_a = np.attr("nan"));
    py::object keep = np.attr("isfinite")(xs).attr("__and__")(np.attr("isfinite")(ys));
    xs = xs.attr("__getitem__")(keep), ys = ys.attr("__getitem__")(keep);
    py::object x_bins = bin_edges(xs, n_bins[py::int_(0)]), y_bins = bin_edges(ys, n_bins[py::int_(1)]);
    py::tuple h = np.attr("histogram2d")(ys, xs, "bins"_a = py::make_tuple(y_bins, x_bins));
    py::object matrix = h[0];
    py::object x_counts = matrix.attr("sum")("axis"_a = 0), y_counts = matrix.attr("sum")("axis"_a = 1);
    if (tbn::truthy(frequencies)) {
        py::object divisor = np.attr("where")(x_counts.attr("__gt__")(0), x_counts, 1);
        matrix = matrix.attr("__truediv__")(divisor);
    }
    return py::make_tuple(x_bins, x_counts, y_bins, y_counts, matrix);
}

py::object compute_numeric_to_cat_heatmap_data(py::object df, py::object x, py::object y, py::object n_bins, py::kwargs) {
    py::object np = tbn::import("numpy");
    py::object pd = tbn::import("pandas");
    py::object xs = pd.attr("to_numeric")(df.attr("__getitem__")(x)).attr("to_numpy")("dtype"_a = "float64",
                                                                                      "na_value"_a = np.attr("nan"));
    py::object keep = np.attr("isfinite")(xs);
    xs = xs.attr("__getitem__")(keep);
    py::object cats = df.attr("__getitem__")(y).attr("__getitem__")(keep);
    py::object x_bins = bin_edges(xs, n_bins);
    py::object counts = value_counts(cats, py::kwargs());
    py::object categories = counts.attr("index");
    size_t n_cat = py::len(categories), n_x = py::len(x_bins) - 1;
    py::object codes = pd.attr("Categorical")(cats, "categories"_a = categories).attr("codes");
    py::object matrix = np.attr("zeros")(py::make_tuple(n_cat, n_x));
    py::object x_counts = np.attr("histogram")(xs, "bins"_a = x_bins)[py::int_(0)];
    for (size_t i = 0; i < n_cat; ++i) {
        py::object in_cat = codes.attr("__eq__")(i);
        py::object row = np.attr("histogram")(xs.attr("__getitem__")(in_cat), "bins"_a = x_bins)[py::int_(0)];
        matrix.attr("__setitem__")(i, row);
    }
    py::object divisor = np.attr("where")(x_counts.attr("__gt__")(0), x_counts, 1);
    matrix = matrix.attr("__truediv__")(divisor);
    py::list category_list(categories);
    return py::make_tuple(x_bins, x_counts, category_list, counts.attr("to_numpy")(), matrix);
}

py::object get_lower_bounds_of_bins(py::object bins, py::kwargs) {
    return tbn::import("numpy").attr("asarray")(bins).attr("__getitem__")(py::slice(py::none(), py::int_(-1), py::none()));
}

std::string number_text(py::handle value) { return tbn::str(tbn::builtin("format")(value, ".4g")); }

// The text of bin i: an interval of edges, or the category itself.
std::vector<std::string> bin_texts(py::object bins, size_t cells) {
    std::vector<std::string> out;
    py::list values(bins);
    if (py::len(values) == cells + 1) {
        for (size_t i = 0; i < cells; ++i)
            out.push_back("[" + number_text(values[i]) + ", " + number_text(values[i + 1]) + ")");
    } else {
        for (auto v : values) out.push_back(tbn::html_escape(tbn::str(v)));
    }
    return out;
}

py::object heatmap_hovertext(py::object x_bins, py::object y_bins, py::object z, py::object x, py::object y,
                             py::object label, py::kwargs) {
    py::object matrix = tbn::import("numpy").attr("asarray")(z);
    py::tuple shape = matrix.attr("shape");
    size_t rows = shape[0].cast<size_t>(), cols = shape[1].cast<size_t>();
    auto xt = bin_texts(x_bins, cols), yt = bin_texts(y_bins, rows);
    std::string xn = tbn::html_escape(tbn::str(x)), yn = tbn::html_escape(tbn::str(y)), ln = tbn::str(label);
    py::list text;
    py::list values = matrix.attr("tolist")();
    for (size_t r = 0; r < rows; ++r) {
        py::list line;
        py::list row = values[r];
        for (size_t c = 0; c < cols; ++c)
            line.append(py::str(xn + ": " + xt[c] + "<br>" + yn + ": " + yt[r] + "<br>" + ln + ": " +
                                tbn::str(tbn::builtin("format")(row[c], "g"))));
        text.append(line);
    }
    return text;
}

py::object create_marginal_density_bar_chart(py::object x, py::object y, py::object orientation, py::object name,
                                             py::object xaxis, py::object yaxis, py::kwargs) {
    py::dict marker;
    marker["color"] = constant("MARGINAL_DENSITY_COLOR");
    return tbn::import("plotly.graph_objects", "Bar")(
        "x"_a = x, "y"_a = y, "orientation"_a = orientation, "name"_a = py::str(name), "xaxis"_a = xaxis,
        "yaxis"_a = yaxis, "showlegend"_a = false, "marker"_a = marker, "opacity"_a = constant("BAR_OPACITY"));
}

py::dict axis_of(py::object title, double lo, double hi, const char *anchor) {
    py::dict a;
    a["title"] = title;
    py::list domain;
    domain.append(lo), domain.append(hi);
    a["domain"] = domain;
    if (anchor) a["anchor"] = anchor;
    return a;
}

py::object create_numeric_heatmap_layout_with_marginal_densities(py::object x, py::object y, py::kwargs) {
    py::dict layout;
    layout["xaxis"] = axis_of(py::str(x), 0, 0.7, "y");
    layout["yaxis"] = axis_of(py::str(y), 0, 0.7, "x");
    py::dict xaxis2 = axis_of(py::str(""), 0, 0.7, "y2");
    xaxis2["matches"] = "x";
    xaxis2["showticklabels"] = false;
    layout["xaxis2"] = xaxis2;
    layout["yaxis2"] = axis_of(py::str("Count"), 0.73, 1, "x2");
    layout["xaxis3"] = axis_of(py::str("Count"), 0.73, 1, "y3");
    py::dict yaxis3 = axis_of(py::str(""), 0, 0.7, "x3");
    yaxis3["matches"] = "y";
    yaxis3["showticklabels"] = false;
    layout["yaxis3"] = yaxis3;
    layout["bargap"] = 0.01;
    layout["showlegend"] = false;
    layout["height"] = constant("MULTIPLOT_FIGURE_HEIGHT");
    for (auto item : constant("PLOTLY_BACKGROUND").cast<py::dict>()) layout[item.first] = item.second;
    return tbn::import("plotly.graph_objects", "Layout")(**layout);
}

// Numbers (a matrix or a list) as nested lists with None for every value that is not
// finite: a widget message is JSON, which has no NaN and no infinity. plotly draws None
// as a gap, as it draws NaN.
py::object finite_or_none(py::object values, py::kwargs) {
    py::object np = tbn::import("numpy");
    py::object array = np.attr("asarray")(values, "dtype"_a = "float64");
    return np.attr("where")(np.attr("isfinite")(array), array, py::none()).attr("tolist")();
}

void update_heatmap_figure_data(py::object trace, py::object x, py::object y, py::object z, py::object hovertext,
                                py::kwargs) {
    trace.attr("x") = x;
    trace.attr("y") = y;
    trace.attr("z") = finite_or_none(z, py::kwargs());
    trace.attr("hovertext") = hovertext;
}

void update_count_figure_data(py::object trace, py::object x, py::object y, py::kwargs) {
    trace.attr("x") = x;
    trace.attr("y") = y;
}

py::object user_info_when_one_column_is_id(py::object id_col, py::kwargs) {
    std::string message = "The column '" + tbn::html_escape(tbn::str(id_col)) +
                          "' has a different value in every row: it identifies the rows, so there is no figure of "
                          "it. Here are the rows with the compared columns first.";
    return tbn::import("tabulon.helper", "notification")(message, "type"_a = "info");
}

}  // namespace

TBN_MODULE(utils, m) {
    m.def("value_counts", &value_counts, py::arg("series"),
          "The row count of each distinct non-missing value of series, in a fixed order of the "
          "values (not of the counts).");
    m.def("link", &link_html, py::arg("url"), py::arg("text"), "The HTML of a link to url showing text.");
    m.def("set_zero_to_nan", &set_zero_to_nan, py::arg("values"), "The values as floats, 0 replaced by NaN.");
    m.def("_get_bin_settings", &get_bin_settings, py::arg("values"), py::arg("n_bins"),
          "Plotly bin settings (start, end, size) of n_bins equal bins over the finite values.");
    m.def("create_bin_slider", &create_bin_slider, py::arg("n_bins"), py::arg("n_min_bins"), py::arg("n_max_bins"),
          py::arg("orientation") = "horizontal", "An integer slider of a number of bins.");
    m.def("compute_numeric_to_numeric_heatmap_data", &compute_numeric_to_numeric_heatmap_data, py::arg("df"),
          py::arg("x"), py::arg("y"), py::arg("n_bins"), py::arg("frequencies") = true,
          "(x_bins, x_counts, y_bins, y_counts, matrix) of two numeric columns.");
    m.def("compute_numeric_to_cat_heatmap_data", &compute_numeric_to_cat_heatmap_data, py::arg("df"), py::arg("x"),
          py::arg("y"), py::arg("n_bins"),
          "(x_bins, x_counts, categories, category_counts, matrix) of a numeric and a categorical column.");
    m.def("get_lower_bounds_of_bins", &get_lower_bounds_of_bins, py::arg("bins"), "The lower bound of each bin.");
    m.def("finite_or_none", &finite_or_none, py::arg("values"),
          "The numbers as nested lists, None for every value that is not finite (JSON has neither).");
    m.def("heatmap_hovertext", &heatmap_hovertext, py::arg("x_bins"), py::arg("y_bins"), py::arg("z"), py::arg("x"),
          py::arg("y"), py::arg("label"), "The hover text of each heatmap tile.");
    m.def("create_marginal_density_bar_chart", &create_marginal_density_bar_chart, py::arg("x"), py::arg("y"),
          py::arg("orientation"), py::arg("name"), py::arg("xaxis"), py::arg("yaxis"), "A marginal count bar trace.");
    m.def("create_numeric_heatmap_layout_with_marginal_densities",
          &create_numeric_heatmap_layout_with_marginal_densities, py::arg("x"), py::arg("y"),
          "The layout of a heatmap with count bars above it and to its right.");
    m.def("_update_heatmap_figure_data", &update_heatmap_figure_data, py::arg("trace"), py::kw_only(), py::arg("x"),
          py::arg("y"), py::arg("z"), py::arg("hovertext"), "Sets x, y, z and hovertext of a heatmap trace.");
    m.def("_update_count_figure_data", &update_count_figure_data, py::arg("trace"), py::arg("x"), py::arg("y"),
          "Sets x and y of a bar trace.");
    m.def("_user_info_when_one_column_is_id", &user_info_when_one_column_is_id, py::arg("id_col"),
          "The notice that a column identifies the rows.");
}
