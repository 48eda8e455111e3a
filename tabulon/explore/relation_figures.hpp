// The figures and tables of the relations of two columns: box and violin plots, the
// score plots of a numeric and a two-valued column, split histograms, binned numeric
// heatmaps, the numeric-by-category heatmap, the scatter plot, the top values plot and
// the drill-down tables. Included by __modules__.cpp after relations.hpp.
//
// Figure functions drop the rows in which either of their columns is missing (unless
// told otherwise below), build plotly FigureWidgets with their traces in a fixed order,
// and rebin the traces of the live figure (`fig.data[i]`) when a bin slider moves.
// Labels and values reach the figures' texts as text; HTML widgets get them escaped.
#pragma once

#include <cmath>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace explore {

inline py::object C(const char *name) { return G(name); }  // a constant, read at call time
inline py::object go(const char *name) { return G("go").attr(name); }

// Column `a` lands at position 0 and `b` at position 1, and the callers read them back with
// nth_column, not by label. The order of the two arguments therefore decides which column is
// which.
inline py::object both_present(py::object df, py::object a, py::object b) {
    py::list cols;
    cols.append(a), cols.append(b);
    // Changed for the page after the missing rows are gone (a missing value as text is
    // no longer missing).
    return tbnfig::figure_frame(select_columns(df, cols).attr("dropna")());
}

// The equivalent of df.iloc[:, i]: a choice by position, which gives one series even where two
// columns carry the same label or a label is a tuple.
inline py::object nth_column(py::object df, int i) {
    return df.attr("iloc").attr("__getitem__")(py::make_tuple(py::slice(py::none(), py::none(), py::none()), i));
}

// Writes into the caller's dict: a py::dict passed by value is still a handle to the same Python
// object. A key already set in `layout` is overwritten by the background's, and the figures here
// call this once their own keys are set.
inline void add_background(py::dict layout) {
    for (auto item : C("PLOTLY_BACKGROUND").cast<py::dict>()) layout[item.first] = item.second;
}

inline py::dict marker_color() {
    py::dict marker;
    marker["color"] = C("MARGINAL_DENSITY_COLOR");
    return marker;
}

// A `domain` of None leaves the key out, and the axis then spans the full width or height of the
// figure. The figures with several panels give each axis a share of 0 to 1 instead.
inline py::dict axis(py::object title, py::object domain) {
    py::dict a;
    a["title"] = title;
    if (!domain.is_none()) a["domain"] = domain;
    return a;
}

// The ends 0 and 1 are stored as Python integers and other values as floats, so span(0, 0.8) gives
// [0, 0.8] and span(0.83, 1) gives [0.83, 1].
inline py::list span(double a, double b) {
    py::list l;
    if (a == 0) l.append(0); else l.append(a);
    if (b == 1) l.append(1); else l.append(b);
    return l;
}

// The order of `data` is the order of `fig.data`. The slider callbacks find their traces by that
// index, so a trace inserted in the middle shifts what they update.
inline py::object figure(py::list data, py::object layout) {
    return tbn::figure_widget("data"_a = data, "layout"_a = layout);
}

// The rows of `series` equal to `value`: never a missing value, never a pandas NA mask.
inline py::object equals_mask(py::object series, py::object value) {
    // For a scalar pd.isna answers with one bool, for an array-like value with an array. The type
    // check lets the truth test run on the single bool alone. A missing value then gives a mask
    // that is false in each row but keeps the index of the series.
    py::object pd = G("pd");
    if (py::isinstance<py::bool_>(pd.attr("isna")(value)) && tbn::truthy(pd.attr("isna")(value)))
        return series.attr("isna")().attr("__and__")(false);
    if (py::isinstance<py::tuple>(value)) {  // one value, which eq would compare row by row
        // Binds the tuple as the first operand, so map compares it with one cell at a time: ("a",
        // 1) against a cell ("a", 1) gives one True.
        py::object equal = tbn::import("functools", "partial")(tbn::import("operator", "eq"), value);
        return series.attr("map")(equal).attr("astype")(tbn::builtin("bool"));
    }
    // On nullable dtypes eq yields NA for missing rows. These become false, and the cast to plain
    // bool gives a mask that can index a series and feed np.where.
    return series.attr("eq")(value).attr("fillna")(false).attr("astype")(tbn::builtin("bool"));
}

inline py::list unique_list(py::object series) { return py::list(series.attr("unique")()); }

// The distinct values of a column sorted ascending; values that do not sort together
// (text and numbers in one column) keep the order of their first appearance.
inline py::list sorted_classes(py::object series) {
    // unique() keeps the order of first appearance, and sorted() builds a new list, so this one is
    // still untouched when sorting fails halfway.
    py::list first_seen = unique_list(series);
    try {
        return tbn::builtin("sorted")(first_seen);
    } catch (py::error_already_set &e) {
        // An error other than TypeError from a comparison is passed on, so a real failure is not
        // taken for values that merely lack a common order.
        if (!tbn::error_is(e, tbn::builtin("TypeError"))) throw;
        return first_seen;
    }
}

// ---------------------------------------------------------------- box and violin

inline py::object box_or_violin_plot(const Args &a, py::kwargs) {
    // Draws three panels: the groups at the bottom left, their row counts above them on the same x
    // axis, and the whole y column to the right on the same y axis. Groups and count bars both
    // follow the index of `x_counts`, so each bar stands over its own group.
    py::object df = a[0], x = a[1], y = a[2];
    std::string plot_type = text(a[3]);
    bool violin = plot_type == "violin";
    py::object d = both_present(df, x, y);
    py::object xs = nth_column(d, 0), ys = nth_column(d, 1);
    py::object x_counts = G("value_counts")(xs);
    // Takes the trace by reference and adds the keys its type knows: a violin has `points`, `box`
    // and `meanline`, a box plot has `boxpoints`. Plotly rejects a key that does not belong to the
    // trace type, so the two sets must stay apart.
    auto add_shape = [violin](py::dict &trace) {
        if (violin) {
            py::dict visible;
            visible["visible"] = true;
            trace["points"] = false;
            trace["box"] = visible;
            trace["meanline"] = visible;
        } else {
            trace["boxpoints"] = false;
        }
    };
    py::list data;
    for (auto group : x_counts.attr("index")) {
        py::object mask = equals_mask(xs, py::reinterpret_borrow<py::object>(group));
        py::dict trace;
        trace["type"] = plot_type;
        trace["x"] = xs.attr("__getitem__")(mask);
        trace["y"] = ys.attr("__getitem__")(mask);
        trace["name"] = py::str(group);
        add_shape(trace);
        data.append(trace);
    }
    // The bars name no x axis and so share the groups' one. Their y axis is the second, whose
    // domain starts at 0.73, just above the groups' panel that ends at 0.7.
    data.append(go("Bar")("x"_a = x_counts.attr("index"), "y"_a = x_counts, "yaxis"_a = "y2", "hoverinfo"_a = "y",
                          "showlegend"_a = false, "marker"_a = marker_color(), "opacity"_a = C("BAR_OPACITY")));
    // Without an `x` the values form a single box or violin. It goes on the second x axis but
    // keeps the first y axis, so its height can be read against the groups.
    py::dict total;
    total["type"] = plot_type;
    total["y"] = ys;
    total["xaxis"] = "x2";
    total["name"] = py::str(text(y) + " (total)");
    total["showlegend"] = false;
    add_shape(total);
    total["marker"] = marker_color();
    data.append(total);
    py::dict layout;
    py::dict xaxis = axis(py::str(x), span(0, 0.8));
    // Forces equal spacing by name. Without it groups such as 1, 2 and 10 would be placed on a
    // numeric scale.
    xaxis["type"] = "category";
    layout["xaxis"] = xaxis;
    py::dict yaxis;
    yaxis["zeroline"] = true;
    yaxis["title"] = py::str(y);
    yaxis["domain"] = span(0, 0.7);
    layout["yaxis"] = yaxis;
    layout["xaxis2"] = axis(py::str(""), span(0.83, 1));
    layout["yaxis2"] = axis(py::str("Count"), span(0.73, 1));
    add_background(layout);
    return figure(data, layout);
}

// ---------------------------------------------------------------- score plots

inline py::object bin_slider(int n_min, const char *orientation) {
    // The slider starts at 10, while the figures that use it are first drawn with DEFAULT_N_BINS.
    // Both numbers have to agree for the slider's first position to match the bars on screen.
    return G("create_bin_slider")("n_bins"_a = 10, "n_min_bins"_a = n_min, "n_max_bins"_a = C("MAX_N_BINS"),
                                  "step"_a = 1, "description"_a = "Bins", "orientation"_a = orientation,
                                  "readout"_a = true, "readout_format"_a = "d");
}

// Shows the share of each class per bin of the numeric column, with the row counts per bin above
// and the row counts per class at the right. The class traces come first in the data, then the
// count histogram, then the bar chart; the slider relies on that order.
inline py::object numeric_to_cat2_srplot(const Args &a, py::kwargs) {
    py::object df = a[0], numeric = a[1], cat = a[2];
    py::object d = both_present(df, numeric, cat);
    py::object nums = nth_column(d, 0), cats = nth_column(d, 1);
    py::list classes = sorted_classes(cats);
    py::object bins = G("_get_bin_settings")(nums, C("DEFAULT_N_BINS"));
    py::object np = G("np");
    py::list data;
    for (auto c : classes) {
        // A row counts 100 if it has this class and 0 if not, and the average over a bin is then
        // the share in percent. In a bin of 4 rows with 3 of the class, (100 + 100 + 100 + 0) / 4
        // = 75.
        py::object share = np.attr("where")(equals_mask(cats, py::reinterpret_borrow<py::object>(c)), 100, 0);
        data.append(go("Histogram")("x"_a = nums, "y"_a = share, "histfunc"_a = "avg", "xbins"_a = bins,
                                    "orientation"_a = "v", "name"_a = py::str(c), "opacity"_a = C("BAR_OPACITY")));
    }
    // Also the index of the count histogram, which follows the `n` class traces.
    size_t n = py::len(classes);
    data.append(go("Histogram")("x"_a = nums, "xbins"_a = bins, "yaxis"_a = "y2", "name"_a = py::str(numeric),
                                "hoverinfo"_a = "x", "opacity"_a = C("BAR_OPACITY"), "showlegend"_a = false,
                                "marker"_a = marker_color()));
    py::object cat_table = cats.attr("value_counts")();
    py::list counts;
    // The counts are looked up class by class because value_counts orders by frequency, while the
    // bars must follow the sorted order of `classes`.
    for (auto c : classes) counts.append(cat_table.attr("__getitem__")(c));
    data.append(go("Bar")("y"_a = classes, "x"_a = counts, "orientation"_a = "h", "yaxis"_a = "y3", "xaxis"_a = "x3",
                          "opacity"_a = C("BAR_OPACITY"), "name"_a = py::str(cat), "showlegend"_a = false,
                          "hoverinfo"_a = "none", "marker"_a = marker_color()));
    py::dict layout, yaxis = axis(py::str(text(cat) + " (share in %)"), span(0, 0.73));
    yaxis["ticksuffix"] = "%";
    yaxis["hoverformat"] = ".1f";
    layout["yaxis"] = yaxis;
    layout["xaxis"] = axis(py::str(numeric), span(0, 0.7));
    layout["yaxis2"] = axis(py::str("Count"), span(0.75, 1));
    layout["yaxis2"]["anchor"] = "x2";
    layout["xaxis3"] = axis(py::str("Count"), span(0.73, 1));
    layout["xaxis3"]["anchor"] = "y3";
    py::dict yaxis3 = axis(py::str(cat), span(0, 0.7));
    yaxis3["anchor"] = "x3";
    yaxis3["side"] = "right";
    yaxis3["type"] = "category";
    layout["yaxis3"] = yaxis3;
    // The shares of the classes in a bin add up to 100, so stacked bars reach the same height
    // wherever a bin has rows.
    layout["barmode"] = "stack";
    layout["bargap"] = 0.1;
    py::dict legend, margin;
    legend["orientation"] = "h";
    layout["legend"] = legend;
    layout["height"] = C("MULTIPLOT_FIGURE_HEIGHT");
    margin["t"] = 30;
    layout["margin"] = margin;
    add_background(layout);
    py::object fig = figure(data, layout);
    py::list histograms;
    // The traces are taken from the finished widget. The objects in `data` were only the input for
    // building it, and changing them later would not move the picture.
    py::object live = fig.attr("data");
    // The bound is inclusive: indices 0 to n - 1 are the class traces and n is the count
    // histogram, which must be rebinned with them to stay aligned. The bar chart at n + 1 has no
    // bins and is left out.
    for (size_t i = 0; i <= n; ++i) histograms.append(live[py::int_(i)]);
    py::object slider = bin_slider(2, "horizontal");
    // The callback owns references to the numbers and the traces, so they outlive this function.
    // Restricting it to `value` keeps changes of other slider properties from triggering a
    // rebinning.
    slider.attr("observe")(py::cpp_function([nums, histograms](py::object change) {
                               for (auto trace : histograms)
                                   trace.attr("xbins") = G("_get_bin_settings")(nums, change["new"]);
                           }),
                           "names"_a = "value");
    return W("VBox")(py::make_tuple(fig, slider));
}

// Draws the distributions of two classes as horizontal histograms side by side on one shared y
// axis, with a bar chart of the class counts above. The left one uses the x axis over 0 to 0.5,
// the right one the axis over 0.5 to 1.
inline py::object cat2_to_numeric_srplot(const Args &a, py::kwargs) {
    py::object df = a[0], cat2 = a[1], numeric = a[2];
    bool same_y_axis = tbn::truthy(a[3]);
    py::object d = both_present(df, cat2, numeric);
    py::object cats = nth_column(d, 0), nums = nth_column(d, 1);
    py::list classes = sorted_classes(cats);
    // Needs at least two distinct classes among the complete rows, as the second index raises
    // otherwise. The two histograms show the first two classes in sorted order.
    py::object left = classes[0], right = classes[1];
    py::object left_nums = nums.attr("__getitem__")(equals_mask(cats, left));
    py::object right_nums = nums.attr("__getitem__")(equals_mask(cats, right));
    // The bins come from the numbers of both classes together. Bins made per class would start and
    // end at different values, and the two sides could not be compared row by row.
    py::object bins = G("_get_bin_settings")(nums, C("DEFAULT_N_BINS"));
    py::list data;
    data.append(go("Histogram")("y"_a = left_nums, "ybins"_a = bins, "autobiny"_a = false, "orientation"_a = "h",
                                "hoverinfo"_a = "none", "opacity"_a = C("BAR_OPACITY"), "name"_a = py::str(left)));
    data.append(go("Histogram")("y"_a = right_nums, "ybins"_a = bins, "autobiny"_a = false, "orientation"_a = "h",
                                "hoverinfo"_a = "none", "opacity"_a = C("BAR_OPACITY"), "name"_a = py::str(right),
                                "xaxis"_a = "x2"));
    py::object cat_table = cats.attr("value_counts")();
    py::list counts;
    for (auto c : classes) counts.append(cat_table.attr("__getitem__")(c));
    data.append(go("Bar")("x"_a = classes, "y"_a = counts, "yaxis"_a = "y2", "xaxis"_a = "x3",
                          "opacity"_a = C("BAR_OPACITY"), "hoverinfo"_a = "y", "marker"_a = marker_color(),
                          "name"_a = ""));
    py::dict layout, left_axis = axis(py::str(left), span(0, 0.5));
    // Reversing the left axis makes its bars grow to the left from the middle line, so the two
    // histograms stand back to back. Without the flag both sides grow to the right, each from its
    // own left edge.
    if (same_y_axis) left_axis["autorange"] = "reversed";
    layout["xaxis"] = left_axis;
    layout["yaxis"] = axis(py::str(numeric), span(0, 0.7));
    layout["xaxis2"] = axis(py::str(right), span(0.5, 1));
    py::dict yaxis2 = axis(py::str("Count"), span(0.73, 1));
    yaxis2["anchor"] = "x3";
    layout["yaxis2"] = yaxis2;
    py::dict xaxis3 = axis(py::str(cat2), span(0, 1));
    xaxis3["side"] = "top";
    xaxis3["anchor"] = "y2";
    xaxis3["tickvals"] = py::make_tuple("", "");
    layout["xaxis3"] = xaxis3;
    layout["bargap"] = 0.1;
    layout["showlegend"] = false;
    layout["height"] = C("MULTIPLOT_FIGURE_HEIGHT");
    add_background(layout);
    py::object fig = figure(data, layout);
    py::object left_live = fig.attr("data")[py::int_(0)], right_live = fig.attr("data")[py::int_(1)];
    py::object slider = bin_slider(2, "vertical");
    // Both sides are rebinned from the full `nums`, as in the first drawing, so their bins stay
    // identical after a move of the slider.
    slider.attr("observe")(py::cpp_function([nums, left_live, right_live](py::object change) {
                               left_live.attr("ybins") = G("_get_bin_settings")(nums, change["new"]);
                               right_live.attr("ybins") = G("_get_bin_settings")(nums, change["new"]);
                           }),
                           "names"_a = "value");
    return W("HBox")(py::make_tuple(slider, fig));
}

// ---------------------------------------------------------------- split histograms

inline py::object stacked_histogram(const Args &a, py::kwargs) {
    // Works on the full columns instead of both_present. A row with a missing group matches no
    // class in equals_mask and so appears in no trace, though its value still takes part in
    // setting the bins.
    py::object df = a[0], col_a = a[1], col_b = a[2], outlet = a[3];
    py::object values = column_of(df, col_a), groups = column_of(df, col_b);
    // Missing values are dropped first, so the bin settings are derived from present numbers
    // alone. The same settings serve all traces, which stacking needs: bars pile up correctly only
    // if their bins coincide.
    py::object bins = G("_get_bin_settings")(values.attr("dropna")(), C("DEFAULT_N_BINS"));
    py::list classes = sorted_classes(groups);
    py::list data;
    for (auto c : classes) {
        py::object value = py::reinterpret_borrow<py::object>(c);
        data.append(go("Histogram")("x"_a = values.attr("__getitem__")(equals_mask(groups, value)),
                                    "autobinx"_a = false, "xbins"_a = bins,
                                    "name"_a = py::str(text(col_b) + " " + text(value)),
                                    "opacity"_a = C("BAR_OPACITY")));
    }
    py::dict layout, yaxis;
    layout["barmode"] = "stack";
    layout["xaxis"] = axis(py::str(col_a), py::none());
    yaxis["title"] = "Count";
    // Zooming and panning then act on the x axis alone, and the counts keep their scale.
    yaxis["fixedrange"] = true;
    layout["yaxis"] = yaxis;
    layout["bargap"] = 0.05;
    add_background(layout);
    py::list children;
    children.append(figure(data, layout));
    return set_children(outlet, children);
}

inline py::object compare_numeric_split_by_cat2(const Args &a, py::kwargs) {
    // Differs from stacked_histogram in two ways: the histograms lie over each other, seen through
    // by their opacity, and no bins are passed, so plotly chooses them.
    py::object df = a[0], numeric = a[1], cat2 = a[2], outlet = a[3];
    py::object values = column_of(df, numeric), groups = column_of(df, cat2);
    py::list classes = sorted_classes(groups);
    py::list data;
    for (auto c : classes) {
        py::object value = py::reinterpret_borrow<py::object>(c);
        data.append(go("Histogram")("x"_a = values.attr("__getitem__")(equals_mask(groups, value)),
                                    "name"_a = py::str(text(cat2) + " " + text(value)),
                                    "opacity"_a = C("BAR_OPACITY")));
    }
    py::dict layout;
    layout["barmode"] = "overlay";
    layout["hovermode"] = "closest";
    add_background(layout);
    py::object fig = figure(data, layout);
    py::list children;
    // The labels go through esc because these texts are HTML. The trace names of the figure above
    // use text instead.
    children.append(html("Answers the question: How do the " + esc(numeric) +
                         " distributions compare if you split them by the " + esc(cat2) + " class?"));
    children.append(html("For example: for a given " + esc(numeric) + " bin, which is the most frequent " + esc(cat2) +
                         " class?"));
    children.append(fig);
    return set_children(outlet, children);
}

// ---------------------------------------------------------------- binned heatmaps

// Non-finite numbers never reach a widget message: they become None.
inline py::object finite_or_none(py::object values) { return tbn::import("tabulon.explore.utils", "finite_or_none")(values); }

// `z` may hold NaN or infinities, which turn into None, and plotly leaves a gap for such a cell.
// Hovering shows the prepared `hovertext` in place of the raw numbers, so it must have one entry
// per cell of `z`.
inline py::object heatmap_trace(py::object z, py::object x, py::object y, py::object hovertext) {
    return go("Heatmap")("z"_a = finite_or_none(z), "x"_a = x, "y"_a = y, "xgap"_a = C("HEATMAP_TILE_PADDING"),
                         "ygap"_a = C("HEATMAP_TILE_PADDING"), "hovertext"_a = hovertext, "hoverinfo"_a = "text",
                         "colorscale"_a = "Reds", "showscale"_a = false);
}

// The two numeric heatmaps: `counts` true draws row counts (`hexbin`), false column
// frequencies rounded to 2 decimals (the score plot).
inline py::object numeric_heatmap(const Args &a, bool counts) {
    // First computes the matrix and both marginal counts, then builds the figure with the heatmap
    // at index 0, the bars above at 1 and the bars at the right at 2. Each slider later runs the
    // same computation through `redraw`.
    py::object df = a[0], x = a[1], y = a[2];
    const char *label = counts ? "Count" : "Col. Freq.";
    py::object df_notnull = both_present(df, x, y);
    // Gives five values in a fixed order: x bins, x counts, y bins, y counts and the matrix. It
    // captures the frame with the missing rows already gone, so a slider move does not filter
    // again.
    auto compute = [df_notnull, x, y, counts](py::object nx, py::object ny) -> py::tuple {
        py::list n;
        n.append(nx), n.append(ny);
        if (counts) return G("compute_numeric_to_numeric_heatmap_data")(df_notnull, x, y, n, "frequencies"_a = false);
        return G("compute_numeric_to_numeric_heatmap_data")(df_notnull, x, y, n);
    };
    // Counts are shown as they are, while a frequency such as 0.1234 becomes 0.12, both in the
    // tiles and in the hover text.
    auto shown = [counts](py::object matrix) {
        return counts ? matrix : G("np").attr("round")(matrix, 2);
    };
    py::object n_bins = C("DEFAULT_N_BINS");
    py::tuple r = compute(n_bins, n_bins);
    py::object x_bins = r[0], x_counts = r[1], y_bins = r[2], y_counts = r[3];
    // The axes get the lower bounds of the bins, while the hover text below is made from the bins
    // themselves.
    py::object x_heatmap = G("get_lower_bounds_of_bins")(x_bins), y_heatmap = G("get_lower_bounds_of_bins")(y_bins);
    py::object z = shown(r[4]);
    // Made from `z` before set_zero_to_nan is applied, so the hover text works from the plain
    // numbers and not from the version that is drawn.
    py::object hovertext = G("heatmap_hovertext")(x_bins, y_bins, z, x, y, label);
    py::list data;
    data.append(heatmap_trace(G("set_zero_to_nan")(z), x_heatmap, y_heatmap, hovertext));
    data.append(G("create_marginal_density_bar_chart")(x_heatmap, x_counts, "v", x, "x2", "y2"));
    // The first two arguments are swapped against the line above: horizontal bars have their
    // counts on x and the bins on y.
    data.append(G("create_marginal_density_bar_chart")(y_counts, y_heatmap, "h", y, "x3", "y3"));
    py::object fig = figure(data, G("create_numeric_heatmap_layout_with_marginal_densities")(x, y));
    py::object heatmap_data = fig.attr("data")[py::int_(0)], top = fig.attr("data")[py::int_(1)],
               right = fig.attr("data")[py::int_(2)];
    // Starts at the same `n_bins` the figure was first computed with, so position and picture
    // agree from the start.
    auto slider = [n_bins](const char *orientation) {
        return G("create_bin_slider")("n_bins"_a = n_bins, "n_min_bins"_a = C("MIN_N_BINS"),
                                      "n_max_bins"_a = C("MAX_N_BINS"), "orientation"_a = orientation);
    };
    // Both sliders must exist before `redraw` is made, because it copies their handles and each
    // move reads the position of the other slider.
    py::object x_slider = slider("horizontal"), y_slider = slider("vertical");
    // The new number of the moved slider comes from `change`, the other from its widget. With x
    // moved to 20 while y stands at 8, this is compute(20, 8).
    auto redraw = [=](bool x_moved, py::object change) {
        py::tuple r = x_moved ? compute(change["new"], y_slider.attr("value"))
                              : compute(x_slider.attr("value"), change["new"]);
        py::object x_bins = r[0], y_bins = r[2];
        py::object z = shown(r[4]);
        py::object xs = G("get_lower_bounds_of_bins")(x_bins), ys = G("get_lower_bounds_of_bins")(y_bins);
        py::object z_shown = G("set_zero_to_nan")(z);
        py::object hover = G("heatmap_hovertext")(x_bins, y_bins, z, x, y, label);
        // Python's `with fig.batch_update():` written out by hand. Changes made between enter and
        // exit reach the browser together, so the tiles and the bars do not update one after the
        // other. All computing is done before entering, so an error there leaves the figure
        // untouched.
        py::object batch = fig.attr("batch_update")();
        batch.attr("__enter__")();
        try {
            G("_update_heatmap_figure_data")(heatmap_data, "x"_a = xs, "y"_a = ys, "z"_a = z_shown,
                                             "hovertext"_a = hover);
            // The matrix changes with either slider, but the marginal counts depend on the bins of
            // their own axis, so only the bars along the moved axis are renewed.
            if (x_moved) G("_update_count_figure_data")(top, xs, r[1]);
            else G("_update_count_figure_data")(right, r[3], ys);
        } catch (py::error_already_set &e) {
            // The context has to be left on failure too, with the error's type, value and trace as
            // a `with` block would pass them. The error then goes on to the caller.
            batch.attr("__exit__")(e.type(), e.value(), e.trace());
            throw;
        }
        batch.attr("__exit__")(py::none(), py::none(), py::none());
    };
    x_slider.attr("observe")(py::cpp_function([redraw](py::object change) { redraw(true, change); }), "names"_a = "value");
    y_slider.attr("observe")(py::cpp_function([redraw](py::object change) { redraw(false, change); }), "names"_a = "value");
    py::object slider_with_plot = W("HBox")(py::make_tuple(y_slider, fig));
    py::object output = W("VBox")();
    output.attr("children") = py::make_tuple(slider_with_plot, x_slider);
    return output;
}

// Like numeric_heatmap, but only x is binned and y keeps its categories, so there is one slider.
// The matrix is drawn without set_zero_to_nan.
inline py::object numeric_to_cat10_srplot(const Args &a, py::kwargs) {
    py::object df = a[0], x = a[1], y = a[2];
    const char *label = "Col. Freq.";
    py::object df_notnull = both_present(df, x, y);
    py::tuple r = G("compute_numeric_to_cat_heatmap_data")(df_notnull, x, y, C("DEFAULT_N_BINS"));
    py::object x_bins = r[0], x_counts = r[1], y_categories = r[2], y_counts = r[3];
    py::object x_heatmap = G("get_lower_bounds_of_bins")(x_bins);
    py::object z = G("np").attr("round")(r[4], 2);
    py::object hovertext = G("heatmap_hovertext")(x_bins, y_categories, z, x, y, label);
    py::list data;
    data.append(heatmap_trace(z, x_heatmap, y_categories, hovertext));
    data.append(go("Bar")("x"_a = x_heatmap, "y"_a = x_counts, "orientation"_a = "v", "opacity"_a = C("BAR_OPACITY"),
                          "showlegend"_a = false, "marker"_a = marker_color(), "name"_a = py::str(x), "yaxis"_a = "y2"));
    data.append(go("Bar")("x"_a = y_counts, "y"_a = y_categories, "orientation"_a = "h",
                          "opacity"_a = C("BAR_OPACITY"), "showlegend"_a = false, "marker"_a = marker_color(),
                          "name"_a = py::str(y), "xaxis"_a = "x3", "yaxis"_a = "y3"));
    py::dict layout;
    py::dict xaxis = axis(py::str(x), span(0, 0.7));
    xaxis["showline"] = false, xaxis["zeroline"] = false;
    py::dict yaxis = axis(py::str(y), span(0, 0.7));
    // Keeps the rows as evenly spaced names even if the categories look like numbers. The bar
    // chart at the right has the same axis type and the same domain, so its bars line up with the
    // rows.
    yaxis["type"] = "category", yaxis["showline"] = false, yaxis["zeroline"] = false;
    py::dict yaxis2 = axis(py::str("Count"), span(0.73, 1));
    yaxis2["anchor"] = "x2";
    py::dict xaxis3 = axis(py::str("Count"), span(0.73, 1));
    xaxis3["anchor"] = "y3";
    py::dict yaxis3;
    py::list ticks;
    for (size_t i = 0; i < py::len(y_counts); ++i) ticks.append("");
    yaxis3["tickvals"] = ticks, yaxis3["domain"] = span(0, 0.7), yaxis3["anchor"] = "x3", yaxis3["side"] = "right",
    yaxis3["type"] = "category";
    layout["xaxis"] = xaxis, layout["yaxis"] = yaxis, layout["yaxis2"] = yaxis2, layout["xaxis3"] = xaxis3,
    layout["yaxis3"] = yaxis3;
    layout["bargap"] = 0.01;
    layout["height"] = C("MULTIPLOT_FIGURE_HEIGHT");
    add_background(layout);
    py::object fig = figure(data, layout);
    // Only these two traces depend on the bins of x. The category bars at index 2 keep their first
    // values.
    py::object heatmap_data = fig.attr("data")[py::int_(0)], top = fig.attr("data")[py::int_(1)];
    py::object slider = bin_slider(2, "horizontal");
    slider.attr("observe")(
        py::cpp_function([df_notnull, x, y, heatmap_data, top, label](py::object change) {
            // Everything is computed before the first assignment: a failure leaves the figure as it was.
            py::tuple r = G("compute_numeric_to_cat_heatmap_data")(df_notnull, x, y, change["new"]);
            py::object xs = G("get_lower_bounds_of_bins")(r[0]);
            py::object z = G("np").attr("round")(r[4], 2);
            py::object hover = G("heatmap_hovertext")(r[0], r[2], z, x, y, label);
            heatmap_data.attr("x") = xs;
            heatmap_data.attr("z") = finite_or_none(z);
            heatmap_data.attr("hovertext") = hover;
            top.attr("x") = xs;
            top.attr("y") = r[1];
        }),
        "names"_a = "value");
    return W("VBox")(py::make_tuple(fig, slider));
}

// ---------------------------------------------------------------- scatter

inline std::string thousands(long long n) {
    // Made for numbers of zero or more, since a minus sign would be counted as a digit.
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come form whole groups of three. For 10000
        // that is at i = 2 with 3 digits left, giving 10,000. Testing `i` first avoids a leading
        // comma for 100, where 3 digits are left at i = 0.
        if (i && (digits.size() - i) % 3 == 0) out += ",";
        out += digits[i];
    }
    return out;
}

inline py::object scatter(const Args &a, py::kwargs) {
    py::object df = a[0], numeric1 = a[1], numeric2 = a[2], outlet = a[3];
    const long long max_rows = 10000;
    // Draws the frame it is handed, not the `df` of the outer function, which is why it captures
    // just the two labels. RowsSampler receives it as `on_render`.
    py::object render = py::cpp_function([numeric1, numeric2](py::object d) {
        py::list data;
        data.append(go("Scatter")("x"_a = column_of(d, numeric1), "y"_a = column_of(d, numeric2), "mode"_a = "markers"));
        py::dict layout, margin;
        layout["hovermode"] = "closest";
        layout["xaxis"] = axis(py::str(numeric1), py::none());
        layout["yaxis"] = axis(py::str(numeric2), py::none());
        // The size is fixed at 500 by 300 pixels; automatic sizing would override the width and
        // height.
        layout["autosize"] = false;
        layout["width"] = 500;
        layout["height"] = 300;
        margin["l"] = 50, margin["r"] = 20, margin["b"] = 40, margin["t"] = 20;
        layout["margin"] = go("layout").attr("Margin")(**margin);
        add_background(layout);
        return figure(data, layout);
    });
    // Built from `max_rows`, so the text cannot disagree with the limit passed to the sampler.
    std::string notice = "Plotting scatter plots with more than " + thousands(max_rows) +
                         " rows is not recommended because it takes a long time, it might freeze your browser and "
                         "the plot is hardly interpretable due to overplotting. Therefore, we randomly sampled " +
                         thousands(max_rows) + " rows.";
    py::list children;
    children.append(G("RowsSampler")("df"_a = df, "max_rows"_a = max_rows, "notification_text"_a = notice,
                                     "on_render"_a = render));
    return set_children(outlet, children);
}

// ---------------------------------------------------------------- top values

inline py::object cat300_downsample_cat10_plot(const Args &a, py::kwargs kwargs) {
    // `base_plot` is the Python function that draws the reduced frame. It is called with the frame
    // and both labels, and the extra keyword arguments are passed through to it.
    py::object base_plot = a[0], df = a[1], x = a[2], y = a[3];
    py::object top = C("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT");
    std::string message = "The column '" + esc(x) +
                          "' has many unique values. In order to provide a suitable analysis, we filtered the " +
                          text(top) + " most common values of '" + esc(x) + "'";
    py::object top_hint = G("notification")(message, "type"_a = "warning");
    py::object column = column_of(df, x);
    // value_counts sorts by falling frequency and leaves missing values out, so the slice takes
    // the most common ones. With counts a: 5, b: 3, c: 1 and a limit of 2 it keeps a and b. A
    // column with fewer values than the limit keeps them all.
    py::object top_list = column.attr("value_counts")().attr("index").attr("__getitem__")(py::slice(py::none(), top, py::none()));
    // Filters rows, not columns. Rows whose value is rarer or missing are gone from the plot.
    py::object top_df = df.attr("__getitem__")(column.attr("isin")(top_list));
    return py::make_tuple(top_hint, base_plot(top_df, x, y, **kwargs));
}

// ---------------------------------------------------------------- drill-down tables

// A header of the drill-down table that no other header and no column label repeats.
inline std::string distinct_header(std::string header, const std::vector<std::string> &taken) {
    // The headers become keys of one dict, where a repeated one would overwrite a column. A
    // grouping column called "Subset row count" turns into "Subset row count (value)". The loop
    // ends because the header grows with each pass and `taken` is finite.
    auto is_taken = [&](const std::string &h) { return std::find(taken.begin(), taken.end(), h) != taken.end(); };
    while (is_taken(header)) header += " (value)";
    return header;
}

inline py::object cat_to_cat_uniques_table(const Args &a, py::kwargs) {
    // Builds a table with one row per key: its number of rows and its number of distinct values in
    // the other column. Selecting rows in that table fills the outlet below with the matching part
    // of `df`.
    py::object df = a[0], cat300 = a[1], y_any = a[2];
    bool show_code = tbn::truthy(a[3]);
    py::object pd = G("pd");
    py::list pair;
    pair.append(cat300), pair.append(y_any);
    // The two columns by position, grouped as series: two-level labels and labels such
    // as True stay labels, and the table's headers are plain texts.
    py::object both = select_columns(df, pair);
    py::object keys = nth_column(both, 0), values = nth_column(both, 1);
    py::object groups;  // the key of each group, in the order of the counts
    py::object counts, uniques;
    if (tbn::str(keys.attr("dtype").attr("kind")) == "O") {
        // Objects are grouped by their codes: pandas 3 would make a str index of text
        // keys, which cannot hold text with lone surrogates. Missing keys (code -1)
        // form no group, as in a groupby.
        py::tuple factorized = keys.attr("factorize")();
        // Numbers the keys by first appearance: b, None, a, b gives codes 0, -1, 1, 0. After the
        // filter, groups 0 and 1 have sizes 2 and 1, and take() turns the codes 0 and 1 back into
        // b and a.
        py::object codes = factorized[0];
        py::object present = codes.attr("__ge__")(0);
        py::object grouped =
            values.attr("__getitem__")(present).attr("groupby")(codes.attr("__getitem__")(present), "sort"_a = false);
        counts = grouped.attr("size")();
        // nunique leaves missing values out while size counts all rows of the group, so a group
        // whose other column is wholly missing has 0 unique values but a positive row count.
        uniques = grouped.attr("nunique")();
        groups = factorized[1].attr("take")(counts.attr("index").attr("to_numpy")());
    } else {
        // With `observed` the categories without rows are left out, which matters for binned
        // columns: empty bins give no row in the table. Rows with a missing key form no group here
        // either.
        py::object grouped = values.attr("groupby")(keys, "observed"_a = true, "sort"_a = false);
        counts = grouped.attr("size")();
        uniques = grouped.attr("nunique")();
        groups = counts.attr("index");
    }
    std::string uniques_header = "Unique values of " + text(y_any), count_header = "Subset row count";
    std::string group_header = distinct_header(text(cat300), {uniques_header, count_header});
    py::dict table;
    table[py::str(group_header)] = groups;
    // Plain arrays are joined by position. As series they would bring the group keys as their
    // index, and the DataFrame would align on it. Position is enough because all three columns
    // come from the same grouping.
    table[py::str(uniques_header)] = uniques.attr("to_numpy")();
    table[py::str(count_header)] = counts.attr("to_numpy")();
    py::object overview_df = pd.attr("DataFrame")(table);
    try {
        // The group column is the first key of `table`, so it is column 0. The index is renumbered
        // after sorting, which gives the shown table plain row numbers.
        overview_df = overview_df.attr("sort_values")(overview_df.attr("columns")[py::int_(0)], "ignore_index"_a = true);
    } catch (py::error_already_set &e) {
        if (!tbn::error_is(e, tbn::builtin("TypeError"))) throw;  // values that do not sort keep their order
    }
    py::object qwidget = G("qgrid_widget")(overview_df);
    py::list prompt;
    prompt.append(G("notification")(py::str("Click on a row in the interactive table to see the distribution of " +
                                            esc(y_any) + " in the selected subset.")));
    // Holds the hint until the first selection, whose header and tabs then take its place.
    py::object filter_outlet = W("VBox")(prompt);
    py::object handle_selection_changed = local_function(
        "handle_selection_changed", plain_params({"event", "qgrid_widget"}),
        [df, cat300, y_any, show_code, qwidget, filter_outlet](const Args &e, py::kwargs kwargs) -> py::object {
            py::list positions(e[0]["new"]);
            // An empty selection leaves the last shown subset in place.
            if (py::len(positions) == 0) return py::none();
            // The selected positions are looked up in the widget's current frame, not in
            // `overview_df`, whose rows need not be in the order or number the user sees.
            py::object visible = qwidget.attr("get_changed_df")();
            py::object selected = visible.attr("iloc")[positions];
            py::object values = G("pd").attr("unique")(nth_column(selected, 0).attr("to_numpy")());
            std::string header = "<h3>Selected subset:</h3>";
            if (show_code) {
                // Collects the modules that the literals need. A set lists each import once and in
                // sorted order.
                std::set<std::string> uses;
                std::string array_string;
                std::string label = tbncols::value_literal(cat300, uses);
                // An empty literal means that a label or value cannot be written as code. One such
                // value drops the whole snippet, since a partial list would select other rows than
                // the table shows. The subset itself is still displayed.
                bool writable = !label.empty();
                for (auto v : values) {
                    std::string literal = tbncols::value_literal(v, uses);
                    if (literal.empty()) writable = false;
                    array_string += (array_string.empty() ? "" : ", ") + literal;
                }
                if (writable) {
                    std::string code;
                    for (auto &module : uses) code += "import " + module + "\n";
                    // With the column literal L and the values p and q the line reads
                    // df[df[L].isin([p, q])].
                    code += "df[df[" + label + "].isin([" + array_string + "])]";
                    // The code is escaped before the line breaks are put in; the other way round
                    // the break tags would be escaped too and appear as text.
                    std::string shown = tbn::html_escape(code);
                    for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at))
                        shown.replace(at, 1, "<br>");
                    header += "<br><code>" + shown + "</code>";
                }
            }
            // Reads the column by position, so a label that pandas might take for something else
            // still gives one series. The subset keeps all columns of `df`, not just the two of
            // the table.
            py::object column = nth_column(select_columns(df, py::make_tuple(cat300)), 0);
            py::object subset = df.attr("__getitem__")(column.attr("isin")(values));
            py::list top;
            top.append(cat300), top.append(y_any);
            subset = G("change_df_column_order")(subset, top);
            py::object object_overview = G("generic_summary")(G("column_object_distribution"), **kwargs);
            py::list tabs;
            tabs.append(tab_item("Subset " + text(y_any), lazy(object_overview, py::make_tuple(subset, y_any), kwargs)));
            tabs.append(tab_item("Raw data view", lazy(G("preview"), py::make_tuple(subset), kwargs)));
            filter_outlet.attr("children") = py::make_tuple(html(header), G("lazy_tabs")(tabs));
            return py::none();
        },
        true);
    qwidget.attr("on")("selection_changed", handle_selection_changed);
    return py::make_tuple(qwidget, filter_outlet);
}

// pd.cut(values, bins, right=False) for float64 values with a finite value. Where
// the span of the values exceeds the largest float (-1e308 and 1e308, or integers
// near both ends of int64), or the values come near it, pandas can make neither the
// edges nor their rounded labels: the edges are then spaced evenly, weighed from the two ends (which never
// overflows), the last one just above the largest value as pandas makes it, and the
// bins are labelled with their exact edges.
inline py::object binned(py::object values, long bins) {
    py::object pd = G("pd");
    // min and max skip missing values, so one finite value is enough for both to be numbers.
    double low = values.attr("min")().cast<double>(), high = values.attr("max")().cast<double>();
    // pandas rounds its labels by scaling the edges by a power of ten, which passes the
    // largest float for edges above about 1e305 (the bins become Interval(inf, inf)).
    const bool labels_fit = std::max(std::fabs(low), std::fabs(high)) < 1e300;
    // The usual path. The values 0 to 10 in 2 bins get the edges 0, 5 and 10.01: pandas lifts the
    // last edge by 0.1 % of the span, because bins open at the right would otherwise leave out the
    // largest value.
    if (std::isfinite(high - low) && labels_fit) return pd.attr("cut")(values, bins, "right"_a = false);
    // Reached only for a value of 1e300 or more in size, as smaller ones have taken the return
    // above. Without widening all edges would be equal, which pandas rejects. The clamp keeps the
    // widened ends finite.
    if (!(high > low)) {  // one value: bins around it, as pandas makes them (0.1 % to each side)
        const double largest = std::numeric_limits<double>::max();
        low = std::max(low - std::fabs(low) * 0.001, -largest);
        high = std::min(high + std::fabs(high) * 0.001, largest);
    }
    py::list edges;
    // For -1e308 to 1e308 and 4 bins this gives -1e308, -5e307, 0 and 5e307; the closing edge
    // follows below. The two ends are weighted separately and never subtracted, so no step passes
    // the largest float.
    for (long i = 0; i < bins; ++i) {
        double t = static_cast<double>(i) / static_cast<double>(bins);
        edges.append(py::float_(i == 0 ? low : low * (1 - t) + high * t));
    }
    // Each end is scaled before the subtraction, as high - low could overflow. For the ends -1e308
    // and 1e308 the result is 1.002e308.
    double last = high + (high * 0.001 - low * 0.001);
    // If even that overflows, the next double above `high` is enough: the last bin is open at the
    // right, and its edge only has to be greater than the largest value.
    edges.append(py::float_(std::isfinite(last) ? last : std::nextafter(high, INFINITY)));
    // Asking for bin numbers instead of labels avoids the rounding of labels, which fails for such
    // large edges. The intervals are then made from the same edges, closed on the left to match
    // `right=False`.
    py::object codes = pd.attr("cut")(values, edges, "right"_a = false, "labels"_a = false);
    py::object intervals = pd.attr("IntervalIndex").attr("from_breaks")(edges, "closed"_a = "left");
    // Rows without a bin come back as NaN, which also makes the numbers floats. Categorical wants
    // integers and uses -1 for missing, hence the fill and the cast.
    py::object categories = pd.attr("Categorical").attr("from_codes")(
        codes.attr("fillna")(-1).attr("astype")("int64"), "categories"_a = intervals, "ordered"_a = true);
    // Keeps the index of the input, because assigning a series to a DataFrame column aligns by
    // index.
    return pd.attr("Series")(categories, "index"_a = values.attr("index"), "name"_a = values.attr("name"));
}

inline py::object numeric_to_cat_drilldown(const Args &a, py::kwargs kwargs) {
    // The binned column is added to this copy, so the caller's frame stays as it was.
    py::object df = a[0].attr("copy")(), x = a[1], y = a[2];
    py::object np = G("np"), pd = G("pd");
    // Complex numbers have no order to cut into bins: each value is a category.
    if (tbn::truthy(tbn::import("pandas.api.types", "is_complex_dtype")(column_of(df, x))))
        return cat_to_cat_uniques_table({df, x, y, py::bool_(true)}, kwargs);
    py::object new_x_name = py::str("binned " + text(x));
    // Under two header levels a label has one text per level.
    long levels = df.attr("columns").attr("nlevels").cast<long>();
    // With 3 levels the name becomes a tuple of the binned name and two empty texts, one part for
    // each level.
    if (levels > 1) {
        py::list parts;
        parts.append(new_x_name);
        for (long i = 1; i < levels; ++i) parts.append(py::str(""));
        new_x_name = py::tuple(parts);
    }
    py::object plot_outlet = W("VBox")();
    // Infinite values have no bin: they count as missing, like NaN. The bins are made
    // over float64 (pandas bins no float16, and integers are binned as floats anyway).
    py::list infinite;
    infinite.append(np.attr("inf")), infinite.append(-np.attr("inf"));
    // Prepared once, outside the callback, so a slider move only cuts the values anew.
    py::object values = nth_column(select_columns(df, py::make_tuple(x)), 0)
                            .attr("astype")("float64")
                            .attr("replace")(infinite, np.attr("nan"));
    py::object set_bin_size = local_function(
        "set_bin_size", {Param("bins", py::int_(10))},
        [df, x, y, new_x_name, plot_outlet, values, kwargs](const Args &b, py::kwargs) -> py::object {
            // `binned` needs at least one finite value to find its ends. Without one the user gets
            // a notice, and no table is built.
            if (values.attr("notna")().attr("sum")().cast<long long>() == 0) {
                plot_outlet.attr("children") = py::make_tuple(G("notification")(
                    py::str("The column '" + esc(x) + "' has no finite values to put into bins."), "type"_a = "info"));
                return py::none();
            }
            // Repeated moves overwrite the same column of the shared copy, so the frame does not
            // grow.
            df.attr("__setitem__")(new_x_name, binned(values, b[0].cast<long>()));
            // The `false` turns off the code snippet of the table. The binned column exists only
            // in the copy made here, and a snippet naming it would not run on the user's own
            // frame.
            py::object table = G("cat_to_cat_uniques_table")(df, new_x_name, y, false, **kwargs);
            plot_outlet.attr("children") = py::make_tuple(table);
            return py::none();
        },
        false);
    py::object bin_slider = G("interactive")(set_bin_size, "bins"_a = py::make_tuple(2, 100, 1));
    // Fills the outlet with the default of 10 bins if creating the slider has not already run the
    // function, so the table is neither missing at the start nor computed twice.
    if (py::len(plot_outlet.attr("children")) == 0) set_bin_size();
    return py::make_tuple(bin_slider, plot_outlet);
}

// Registers the functions under their Python names. Several of them call each other through G by
// these names, so renaming one here means changing those lookups too.
void define_relation_figures(py::module_ &m) {
    py::object none = py::none();
    define_params(m, "box_or_violin_plot", {"embeddable_plain_blocking"},
                  {Param("df"), Param("x"), Param("y"), Param("plot_type", py::str("violin"))}, &box_or_violin_plot);
    // The two shortcuts fix `plot_type` and go through the registered box_or_violin_plot, passing
    // further keyword arguments along.
    define_params(m, "boxplot", {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}),
                  [](const Args &a, py::kwargs kw) {
                      return G("box_or_violin_plot")(a[0], a[1], a[2], "plot_type"_a = "box", **kw);
                  });
    define_params(m, "violin_plot", {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}),
                  [](const Args &a, py::kwargs kw) {
                      return G("box_or_violin_plot")(a[0], a[1], a[2], "plot_type"_a = "violin", **kw);
                  });
    define_params(m, "numeric_to_cat2_srplot", {"embeddable_plain_blocking"}, plain_params({"df", "numeric", "cat"}),
                  &numeric_to_cat2_srplot);
    define_params(m, "cat2_to_numeric_srplot", {"embeddable_plain_blocking"},
                  {Param("df"), Param("cat2"), Param("numeric"), Param("same_y_axis", py::bool_(false))},
                  &cat2_to_numeric_srplot);
    // The functions with an outlet read it as their fourth argument, so exactly three names may
    // come before it.
    define_params(m, "stacked_histogram", {"embeddable_with_outlet_blocking"}, outlet_params({"df", "col_a", "col_b"}),
                  &stacked_histogram);
    define_params(m, "compare_numeric_split_by_cat2", {"embeddable_with_outlet_blocking"},
                  outlet_params({"df", "numeric", "cat2"}), &compare_numeric_split_by_cat2);
    // The same drawing code serves both names: false gives the column frequencies, true the row
    // counts of hexbin.
    define_params(m, "numeric_to_numeric_srplot", {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}),
                  [](const Args &a, py::kwargs) { return numeric_heatmap(a, false); });
    define_params(m, "hexbin", {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}),
                  [](const Args &a, py::kwargs) { return numeric_heatmap(a, true); });
    define_params(m, "numeric_to_cat10_srplot", {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}),
                  &numeric_to_cat10_srplot);
    define_params(m, "scatter", {"embeddable_with_outlet_blocking"}, outlet_params({"df", "numeric1", "numeric2"}),
                  &scatter);
    define_params(m, "cat300_downsample_cat10_plot", {"embeddable_plain_blocking"},
                  plain_params({"base_plot", "df", "x", "y"}), &cat300_downsample_cat10_plot);
    define_params(m, "cat2_to_cat2_srplot", {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}),
                  [](const Args &a, py::kwargs kw) { return G("cat10_to_cat10_srplot")(a[0], a[1], a[2], **kw); });
    // The last parameter decides whether a selection also shows the code for it.
    // numeric_to_cat_drilldown passes it by position, so it has to stay fourth.
    define_params(m, "cat_to_cat_uniques_table", {"embeddable_plain_blocking"},
                  {Param("df"), Param("cat300"), Param("y_any"), Param("show_df_subset_string", py::bool_(true))},
                  &cat_to_cat_uniques_table);
    define_params(m, "numeric_to_cat_drilldown", {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}),
                  &numeric_to_cat_drilldown);
}

}  // namespace explore
