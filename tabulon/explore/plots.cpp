// Figures of two categoric columns: the mosaic plot, the stacked and the facet bar
// charts, the two score plots and the score heatmap. Each keeps the rows where both
// columns are present, counts with value_counts (tabulon.explore.utils) and returns
// a plotly FigureWidget; each is wrapped by embeddable_plain_blocking.
//
// Counts of a subset are always matched to their categories by value (reindexed to
// the whole column's categories), never by position.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"

#include "../helper/figure_frame.hpp"

#include <string>

namespace {

// The module object, set once when the module is initialised. The helpers below read their
// constants and counting functions from its attributes at call time, so a value rebound on the
// module from Python is what the next figure uses.
tbn::Ref ThisModule;

py::object go(const char *name) { return tbn::import("plotly.graph_objects", name); }
// Finds the names that the module initialiser copies over from the constants module; a name not
// copied there raises an AttributeError here.
py::object constant(const char *name) { return ThisModule.get().attr(name); }
// Goes through the module attribute rather than a fresh import, so every figure counts with
// whatever value_counts the module holds at that moment.
py::object value_counts(py::object series) { return ThisModule.get().attr("value_counts")(series); }
// Titles and trace names must be strings, while column labels and classes may be numbers, booleans
// or tuples: True becomes "True" and a two-level label becomes the text of its tuple.
py::object text(py::handle value) { return py::str(py::reinterpret_borrow<py::object>(value)); }

// tolist turns numpy scalars into plain Python values, so the traces receive ordinary lists,
// whether the input is a Series or an Index.
py::list as_list(py::handle values) { return py::list(values.attr("tolist")()); }

// The frame of the two columns, without the rows where either is missing. The columns
// are found by label and taken by position: a list of labels True and False would be
// read as a row mask, and two-level labels stay labels.
py::object complete_rows(py::object df, py::object a, py::object b) {
    // Filled in the order a, b. The callers rely on that: column 0 of the result is the first
    // argument and column 1 the second, whatever their order in df.
    py::list positions;
    for (py::handle label : {a, b}) {
        // The label is wrapped in a list of its own, so that a tuple label counts as one label and
        // not as several.
        py::list one;
        one.append(label);
        py::object found = tbncols::label_indexer(df.attr("columns"), one);
        // A label that is not found shows up as an empty result or a negative position. Without
        // this check -1 would reach iloc and silently select the last column.
        if (py::len(found) == 0 || py::int_(found[py::int_(0)]).cast<long>() < 0)
            tbn::raise(tbn::builtin("KeyError"), tbn::repr(label));
        // If several columns carry the same label, the first match is used. Passing the same label
        // twice is allowed and gives the same column at positions 0 and 1.
        positions.append(found[py::int_(0)]);
    }
    // Changed for the page after the missing rows are gone.
    return tbnfig::figure_frame(
        df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), positions)].attr("dropna")());
}

// The column `name` of `frame` by position, so that equal labels cannot be confused.
py::object column_at(py::object frame, int i) { return frame.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), i)]; }

// The settings parameter refers to the caller's own dict, so the background entries are added to
// that dict as well. Callers therefore build their settings completely and pass them here last.
py::object layout_with_background(py::dict settings) {
    for (auto kv : py::dict(constant("PLOTLY_BACKGROUND"))) {
        // Merging by plain assignment would let the background overwrite a setting of the figure
        // without notice. A key present in both raises the TypeError that a Python call with a
        // repeated keyword would give.
        if (settings.contains(kv.first))
            tbn::raise_type_error("Layout() got multiple values for keyword argument " + tbn::repr(kv.first));
        settings[kv.first] = kv.second;
    }
    return go("Layout")(**settings);
}

// Sets the span of the axis as fractions of the plotting area, 0 to 1. The dict is changed in
// place and also returned, so callers may either use the result or ignore it and go on filling the
// same dict.
py::dict domain_axis(py::dict axis, double from, double to) {
    axis["domain"] = py::make_tuple(from, to);
    return axis;
}

py::dict marker(py::object color) {
    py::dict m;
    m["color"] = color;
    return m;
}

// The axes of the count bars of a binary column's classes above two panels: counts
// on y2, the classes on x3 at the top, titled with the column's label and without
// tick labels.
void add_top_count_axes(py::dict settings, py::object title, double width) {
    py::dict yaxis2;
    yaxis2["title"] = "Count";
    // The panels below end at 0.7, which leaves a gap of 0.03 under the count bars. Raising a
    // panel's upper end past 0.73 would make the two overlap.
    domain_axis(yaxis2, 0.73, 1);
    yaxis2["anchor"] = "x3";
    settings["yaxis2"] = yaxis2;
    py::dict xaxis3;
    xaxis3["title"] = title;
    xaxis3["side"] = "top";
    // The width is the caller's choice: 0.7 when a further panel stands to the right, 1 when the
    // two panels fill the whole figure.
    domain_axis(xaxis3, 0, width);
    xaxis3["anchor"] = "y2";
    xaxis3["tickvals"] = py::make_tuple("", "");
    settings["xaxis3"] = xaxis3;
}

// The axes of the marginal count bars beside a two-column figure: counts of the first
// column above it (y2, anchored to an axis id the figure does not define), counts of
// the second along its right side (x3 and y3, titled with that column's label).
void add_marginal_axes(py::dict settings, py::object right_title) {
    py::dict yaxis2;
    yaxis2["title"] = "Count";
    yaxis2["anchor"] = "x2";
    // The main panel has to end below 0.75; the figures using these axes end it at 0.7 or 0.73.
    settings["yaxis2"] = domain_axis(yaxis2, 0.75, 1);
    py::dict xaxis3;
    xaxis3["title"] = "Count";
    // Starts at 0.73 because the main panel's x axis ends at 0.7 in the figures that call this.
    domain_axis(xaxis3, 0.73, 1);
    xaxis3["anchor"] = "y3";
    settings["xaxis3"] = xaxis3;
    py::dict yaxis3;
    yaxis3["title"] = right_title;
    domain_axis(yaxis3, 0, 0.7);
    yaxis3["anchor"] = "x3";
    yaxis3["side"] = "right";
    // Forces one evenly spaced slot per class. Without it numeric-looking classes would be placed
    // on a continuous scale.
    yaxis3["type"] = "category";
    settings["yaxis3"] = yaxis3;
}

// The two marginal bar traces: counts of the first column (vertical, on y2) and of
// the second (horizontal, on x3/y3).
void add_marginal_bars(py::list data, py::object top_counts, py::object top_name, py::object right_counts,
                       py::object right_name, py::kwargs extra) {
    // The extra keywords go to both traces. They must not repeat a keyword already given below,
    // since a repeated keyword is an error in the call.
    py::object opacity = constant("BAR_OPACITY");
    py::object color = constant("MARGINAL_DENSITY_COLOR");
    // No x axis is named, so these bars use the figure's main x axis. That puts each count
    // directly above the column of the same category in the panel below.
    data.append(go("Bar")("x"_a = as_list(top_counts.attr("index")), "y"_a = as_list(top_counts), "yaxis"_a = "y2",
                          "name"_a = top_name, "opacity"_a = opacity, "showlegend"_a = false,
                          "marker"_a = marker(color), **extra));
    // For horizontal bars the roles swap: the categories go to y and the counts to x.
    data.append(go("Bar")("y"_a = as_list(right_counts.attr("index")), "x"_a = as_list(right_counts),
                          "orientation"_a = "h", "yaxis"_a = "y3", "xaxis"_a = "x3", "opacity"_a = opacity,
                          "name"_a = right_name, "showlegend"_a = false, "marker"_a = marker(color), **extra));
}

py::object figure(py::list data, py::object layout) {
    return tbn::figure_widget("data"_a = data, "layout"_a = layout);
}


// ---------------------------------------------------------------- shared

py::object maybe_expand_value_counts(py::object subset_value_count, py::object total_value_count) {
    // Subset counts come from rows of the same column, so an equal number of categories means the
    // same categories. It says nothing about their order, which may differ from that of the total.
    if (py::int_(subset_value_count.attr("size")).equal(py::int_(total_value_count.attr("size"))))
        return subset_value_count;
    // Every category of the total, in its order: the subset's count, else 0.
    return subset_value_count.attr("reindex")(total_value_count.attr("index"), "fill_value"_a = 0)
        .attr("rename")("value");
}

// Subset counts listed in the order of the whole column's categories, 0 where absent.
py::object aligned_counts(py::object subset, py::object total) {
    py::object expanded = ThisModule.get().attr("maybe_expand_value_counts")(subset, total);
    // Needed even after the expansion, because counts of equal size come back in their own order.
    // With a total of a: 5, b: 3 and a subset of b: 3, a: 1, the first step returns the subset
    // unchanged and this one turns it into a: 1, b: 3.
    return expanded.attr("reindex")(total.attr("index"), "fill_value"_a = 0);
}

// ---------------------------------------------------------------- mosaic

py::object mosaic_plot(py::object df, py::object x, py::object y, py::kwargs) {
    // Both axes run from 0 to 100: bar widths are percentages of all rows, bar heights percentages
    // within one x class.
    const int MAX_SHARE = 100;
    const int FIGURE_MARGIN = 40;
    df = complete_rows(df, x, y);
    py::object x_series = column_at(df, 0), y_series = column_at(df, 1);
    py::object x_counts = value_counts(x_series);
    py::object np = tbn::import("numpy");
    // The share of each x class in all rows, used as its bar width. Counts of 30 and 10 give
    // widths of 75 and 25.
    py::object weights_series = x_counts * py::int_(MAX_SHARE) / np.attr("sum")(x_counts);
    py::list weights = as_list(weights_series);
    // Bars are placed by their centres. The first starts at 0 and the second ends at 100, so
    // widths 75 and 25 give centres 37.5 and 87.5, and the bars meet at 75 without a gap. This
    // works for exactly two x classes: a single one raises an IndexError, and further ones would
    // get no centre.
    auto bar_x_values = [MAX_SHARE](py::list w) {
        return py::make_tuple(py::object(w[0]) / py::int_(2),
                              py::int_(MAX_SHARE) - py::object(w[1]) / py::int_(2));
    };
    py::object y_counts = value_counts(y_series);
    py::list data;
    // One trace per y class, each holding one segment for both x classes; the stacking puts the
    // segments on top of each other.
    for (py::handle y_class : y_counts.attr("index")) {
        py::object rows = x_series[y_series.attr("__eq__")(y_class)];
        py::object subset = value_counts(rows);
        // The division matches by class label, and a class absent from the subset becomes NaN,
        // then 0. The reindex keeps the heights in the order of the widths. With x counts a: 30,
        // b: 10 and a y class found in 12 rows of a only, the heights are 40 and 0. Over all y
        // classes each bar adds up to 100.
        py::object freqs = (subset * py::int_(MAX_SHARE) / x_counts).attr("reindex")(x_counts.attr("index")).attr("fillna")(0);
        py::dict textfont;
        textfont["family"] = "Arial";
        textfont["size"] = 11;
        py::dict line;
        line["color"] = "white";
        line["width"] = 2;
        py::dict bar_marker;
        bar_marker["line"] = line;
        data.append(go("Bar")("x"_a = bar_x_values(weights), "y"_a = as_list(freqs), "orientation"_a = "v",
                              "opacity"_a = constant("BAR_OPACITY"), "name"_a = text(y_class),
                              "width"_a = weights, "textfont"_a = textfont, "marker"_a = bar_marker));
    }
    py::dict settings;
    settings["barmode"] = "stack";
    py::dict xaxis;
    xaxis["ticktext"] = as_list(x_counts.attr("index"));
    // All traces share the same bar centres, so the first one supplies the tick positions. The
    // tick texts are in the same order, as both derive from x_counts.
    xaxis["tickvals"] = data[0].attr("x");
    xaxis["title"] = text(x);
    xaxis["range"] = py::make_tuple(0, MAX_SHARE);
    settings["xaxis"] = xaxis;
    py::dict yaxis;
    yaxis["tickvals"] = py::make_tuple("", "");
    yaxis["ticksuffix"] = "%";
    yaxis["title"] = text(y);
    yaxis["range"] = py::make_tuple(0, MAX_SHARE);
    yaxis["hoverformat"] = ".1f";
    settings["yaxis"] = yaxis;
    // The lower-case name is the plotly submodule that holds Margin, not the Layout class used for
    // the whole layout.
    settings["margin"] = go("layout").attr("Margin")("l"_a = FIGURE_MARGIN, "r"_a = FIGURE_MARGIN,
                                                      "b"_a = FIGURE_MARGIN, "t"_a = FIGURE_MARGIN, "pad"_a = 0);
    settings["width"] = 500;
    settings["height"] = 300;
    return figure(data, layout_with_background(settings));
}

// ---------------------------------------------------------------- stacked and facet bars

py::object cat2_to_cat2_facet_bar_plot(py::object df, py::object x, py::object y, py::kwargs) {
    py::object df_notnull = complete_rows(df, x, y);
    py::object x_series = column_at(df_notnull, 0), y_series = column_at(df_notnull, 1);
    py::object x_counts = value_counts(x_series), y_counts = value_counts(y_series);
    py::object x_index = x_counts.attr("index");
    // The two panels show the first two classes in the order of the counts. x must have at least
    // two classes among the complete rows; with one, the lookup at position 1 raises an
    // IndexError.
    py::object first = x_index[py::int_(0)], second = x_index[py::int_(1)];
    // These counts are not aligned to the whole column. Each bar carries its category as its y
    // value and the y axis is categorical, so a category missing in one panel merely has no bar
    // there.
    py::object left_y_counts = value_counts(y_series[x_series.attr("__eq__")(first)]);
    py::object right_y_counts = value_counts(y_series[x_series.attr("__eq__")(second)]);
    py::object opacity = constant("BAR_OPACITY");
    py::object color = constant("MARGINAL_DENSITY_COLOR");
    py::list data;
    data.append(go("Bar")("y"_a = as_list(left_y_counts.attr("index")), "x"_a = as_list(left_y_counts),
                          "orientation"_a = "h", "hoverinfo"_a = "x", "opacity"_a = opacity, "name"_a = text(first)));
    // Only the x axis is changed. The bars stay on the default y axis, so the rows of both panels
    // line up.
    data.append(go("Bar")("y"_a = as_list(right_y_counts.attr("index")), "x"_a = as_list(right_y_counts),
                          "orientation"_a = "h", "xaxis"_a = "x2", "hoverinfo"_a = "x", "opacity"_a = opacity,
                          "name"_a = text(second)));
    data.append(go("Bar")("x"_a = as_list(x_index), "y"_a = as_list(x_counts), "yaxis"_a = "y2", "xaxis"_a = "x3",
                          "opacity"_a = opacity, "hoverinfo"_a = "y", "marker"_a = marker(color)));
    // The totals of y also use the default y axis, which places each total in the same row as the
    // two panel bars it sums up.
    data.append(go("Bar")("x"_a = as_list(y_counts), "y"_a = as_list(y_counts.attr("index")), "orientation"_a = "h",
                          "xaxis"_a = "x4", "opacity"_a = opacity, "hoverinfo"_a = "x", "marker"_a = marker(color)));
    py::dict settings;
    py::dict xaxis;
    xaxis["title"] = text(first);
    settings["xaxis"] = domain_axis(xaxis, 0, 0.35);
    py::dict yaxis;
    yaxis["title"] = text(y);
    domain_axis(yaxis, 0, 0.7);
    // All three horizontal bar groups share this axis, so the type set here decides how categories
    // are matched across them.
    yaxis["type"] = "category";
    settings["yaxis"] = yaxis;
    py::dict xaxis2;
    xaxis2["title"] = text(second);
    // Begins exactly where the left panel ends, so the panels touch; the totals on xaxis4 follow
    // after a gap of 0.03.
    domain_axis(xaxis2, 0.35, 0.7);
    xaxis2["anchor"] = "y";
    settings["xaxis2"] = xaxis2;
    add_top_count_axes(settings, text(x), 0.7);
    py::dict xaxis4;
    xaxis4["title"] = "Count";
    domain_axis(xaxis4, 0.73, 1);
    xaxis4["anchor"] = "y";
    settings["xaxis4"] = xaxis4;
    settings["bargap"] = 0.1;
    settings["showlegend"] = false;
    settings["height"] = constant("MULTIPLOT_FIGURE_HEIGHT");
    return figure(data, layout_with_background(settings));
}

py::object cat2_to_cat10_srplot(py::object df, py::object cat2, py::object cat10, py::object same_y_axis, py::kwargs) {
    py::object df_notnull = complete_rows(df, cat2, cat10);
    py::object cat2_series = column_at(df_notnull, 0), cat10_series = column_at(df_notnull, 1);
    py::object cat2_counts = value_counts(cat2_series), cat10_counts = value_counts(cat10_series);
    py::object opacity = constant("BAR_OPACITY");
    py::object classes = cat2_counts.attr("index");
    // Two panels, one per class: a column with fewer classes has nothing to compare.
    if (py::len(classes) < 2)
        tbn::raise_value_error("The column " + tbn::repr(cat2) +
                               " needs two distinct values in the rows where both columns have a value, but has " +
                               std::to_string(py::len(classes)) + ".");
    py::list data;
    // x1 is another name for the default axis, which the layout configures under the key xaxis.
    const char *axes[] = {"x1", "x2"};
    for (int i = 0; i < 2; ++i) {
        py::object cat2_class = classes[py::int_(i)];
        // Aligned to the whole column, so both panels list the same categories in the same order,
        // with a 0 where a class has no rows for one of them.
        py::object subset = aligned_counts(value_counts(cat10_series[cat2_series.attr("__eq__")(cat2_class)]), cat10_counts);
        data.append(go("Bar")("y"_a = as_list(subset.attr("index")), "x"_a = as_list(subset), "orientation"_a = "h",
                              "opacity"_a = opacity, "name"_a = text(cat2_class), "xaxis"_a = axes[i]));
    }
    data.append(go("Bar")("x"_a = as_list(classes), "y"_a = as_list(cat2_counts), "xaxis"_a = "x3", "yaxis"_a = "y2",
                          "name"_a = "", "opacity"_a = opacity, "marker"_a = marker(constant("MARGINAL_DENSITY_COLOR"))));
    py::dict settings;
    py::dict left;
    left["title"] = text(classes[py::int_(0)]);
    domain_axis(left, 0, 0.5);
    // Reversing the left axis moves its zero to the middle of the figure at 0.5. The left bars
    // then grow leftwards and the right ones rightwards from a common line, like a population
    // pyramid.
    if (tbn::truthy(same_y_axis)) left["autorange"] = "reversed";
    settings["xaxis"] = left;
    py::dict yaxis;
    yaxis["title"] = text(cat10);
    domain_axis(yaxis, 0, 0.7);
    yaxis["type"] = "category";
    settings["yaxis"] = yaxis;
    py::dict xaxis2;
    xaxis2["title"] = text(classes[py::int_(1)]);
    settings["xaxis2"] = domain_axis(xaxis2, 0.5, 1);
    // No panel stands to the right of this figure, so the class counts take the full width.
    add_top_count_axes(settings, text(cat2), 1);
    settings["bargap"] = 0.2;
    settings["showlegend"] = false;
    settings["height"] = constant("MULTIPLOT_FIGURE_HEIGHT");
    settings["margin"] = go("layout").attr("Margin")("t"_a = 40);
    return figure(data, layout_with_background(settings));
}

py::object stacked_bar_chart_sorted_by_x(py::object df, py::object x, py::object y, py::kwargs) {
    df = complete_rows(df, x, y);
    py::object x_series = column_at(df, 0), y_series = column_at(df, 1);
    py::object y_groups = value_counts(y_series).attr("index");
    py::object x_total_counts = value_counts(x_series);
    py::list data;
    for (py::handle y_group : y_groups) {
        // Gives every trace the same x categories in the order of the total counts. Unaligned
        // traces would let the category order depend on which categories the first group happens
        // to contain.
        py::object subset = aligned_counts(value_counts(x_series[y_series.attr("__eq__")(y_group)]), x_total_counts);
        data.append(go("Bar")("x"_a = as_list(subset.attr("index")), "y"_a = as_list(subset), "orientation"_a = "v",
                              "opacity"_a = constant("BAR_OPACITY"), "name"_a = text(y_group)));
    }
    py::dict settings;
    // The segments are plain counts, not shares, so the height of a whole bar is the number of
    // complete rows in that x category.
    settings["barmode"] = "stack";
    // Hovering over a category shows the counts of its y groups together.
    settings["hovermode"] = "x";
    py::dict xaxis;
    xaxis["type"] = "category";
    xaxis["title"] = text(x);
    settings["xaxis"] = xaxis;
    py::dict yaxis;
    yaxis["title"] = text(y);
    settings["yaxis"] = yaxis;
    settings["margin"] = go("layout").attr("Margin")("t"_a = 30);
    return figure(data, layout_with_background(settings));
}

// ---------------------------------------------------------------- score heatmap and plots

py::list transpose(py::object matrix) {
    // Unpacks the rows as arguments of zip, so the n-th items of all rows form the n-th new row:
    // [[1, 2], [3, 4], [5, 6]] becomes [[1, 3, 5], [2, 4, 6]]. zip stops at the shortest row, so
    // rows must be equally long or values are lost; an empty matrix gives an empty list.
    py::list out;
    py::object rows = tbn::builtin("zip")(*matrix);
    for (py::handle row : rows) out.append(py::list(py::reinterpret_borrow<py::object>(row)));
    return out;
}

py::object cat10_to_cat10_srplot(py::object df, py::object x, py::object y, py::kwargs) {
    py::object df_notnull = complete_rows(df, x, y);
    py::object x_series = column_at(df_notnull, 0), y_series = column_at(df_notnull, 1);
    py::object x_counts = value_counts(x_series), y_counts = value_counts(y_series);
    py::object np = tbn::import("numpy");
    py::list heatmap_data;
    for (py::handle x_class : x_counts.attr("index")) {
        // The alignment makes every row as long as y_counts and in its order, which both the
        // transposition and the y labels of the heatmap depend on.
        py::object subset = aligned_counts(value_counts(y_series[x_series.attr("__eq__")(x_class)]), y_counts);
        // Shares within one x class, so each class adds up to 1 whatever its size: counts of 3, 1
        // and 0 become 0.75, 0.25 and 0. The colours thus compare distributions and not class
        // sizes, which the marginal bars show instead.
        heatmap_data.append(as_list(subset / np.attr("sum")(subset)));
    }
    py::object tile_padding = constant("HEATMAP_TILE_PADDING");
    py::list data;
    // heatmap_data has one row per x class, while plotly reads z as one row per y value, hence the
    // transposition.
    data.append(go("Heatmap")("z"_a = transpose(heatmap_data),
                              "x"_a = as_list(x_counts.attr("index")), "y"_a = as_list(y_counts.attr("index")),
                              "xgap"_a = tile_padding, "ygap"_a = tile_padding, "hoverinfo"_a = "z",
                              "colorscale"_a = "Reds", "showscale"_a = false));
    // Passed on to both marginal traces, so that only the tiles react to the pointer.
    py::kwargs no_hover;
    no_hover["hoverinfo"] = "none";
    add_marginal_bars(data, x_counts, text(x), y_counts, text(y), no_hover);
    py::dict settings;
    py::dict xaxis;
    xaxis["type"] = "category";
    xaxis["title"] = text(x);
    settings["xaxis"] = domain_axis(xaxis, 0, 0.7);
    py::dict yaxis;
    yaxis["type"] = "category";
    yaxis["title"] = text(y);
    settings["yaxis"] = domain_axis(yaxis, 0, 0.7);
    add_marginal_axes(settings, text(y));
    settings["height"] = constant("MULTIPLOT_FIGURE_HEIGHT");
    settings["margin"] = go("layout").attr("Margin")("t"_a = 30);
    return figure(data, layout_with_background(settings));
}

py::object cat10_to_cat2_srplot(py::object df, py::object cat10, py::object cat2, py::kwargs) {
    py::object df_notnull = complete_rows(df, cat10, cat2);
    py::object cat10_series = column_at(df_notnull, 0), cat2_series = column_at(df_notnull, 1);
    py::object cat10_counts = value_counts(cat10_series), cat2_counts = value_counts(cat2_series);
    py::object opacity = constant("BAR_OPACITY");
    py::list data;
    for (py::handle cat2_class : cat2_counts.attr("index")) {
        py::object subset = value_counts(cat10_series[cat2_series.attr("__eq__")(cat2_class)]);
        // The share of this cat2 class within each cat10 category, in percent. If a category has
        // 20 rows and 5 are of this class, its segment is 25 high. Categories without such rows
        // become NaN in the division and then 0, and the segments of all classes stack up to 100.
        py::object freqs = (subset * py::int_(100) / cat10_counts).attr("reindex")(cat10_counts.attr("index")).attr("fillna")(0);
        data.append(go("Bar")("x"_a = as_list(cat10_counts.attr("index")), "y"_a = as_list(freqs),
                              "orientation"_a = "v", "opacity"_a = opacity, "name"_a = text(cat2_class)));
    }
    // The empty keywords leave the hover behaviour of the marginal bars at its default.
    add_marginal_bars(data, cat10_counts, text(cat10), cat2_counts, text(cat2), py::kwargs());
    py::dict settings;
    py::dict yaxis;
    yaxis["title"] = text(cat2) + py::str(" (share in %)");
    // Ends at 0.73, just below the top count bars, which begin at 0.75.
    domain_axis(yaxis, 0, 0.73);
    yaxis["ticksuffix"] = "%";
    yaxis["hoverformat"] = ".1f";
    settings["yaxis"] = yaxis;
    py::dict xaxis;
    xaxis["title"] = text(cat10);
    domain_axis(xaxis, 0, 0.7);
    xaxis["type"] = "category";
    settings["xaxis"] = xaxis;
    add_marginal_axes(settings, text(cat2));
    settings["barmode"] = "stack";
    settings["bargap"] = 0.2;
    // The traces of the cat2 classes are the ones that appear in the legend, as the marginal bars
    // are left out of it. Laying it out horizontally keeps it away from the bars on the right
    // side.
    py::dict legend;
    legend["orientation"] = "h";
    settings["legend"] = legend;
    settings["height"] = constant("MULTIPLOT_FIGURE_HEIGHT");
    settings["margin"] = go("layout").attr("Margin")("l"_a = 80, "r"_a = 80, "b"_a = 50, "t"_a = 30);
    return figure(data, layout_with_background(settings));
}

}  // namespace

TBN_MODULE(plots, m) {
    ThisModule.set(m);
    // In this order: the constants, the view decorator, the counting helper, numpy and
    // the graph objects.
    py::object constants = tbn::import("tabulon.explore.constants");
    // Copies the public names of the constants module onto this one, where constant() looks them
    // up. Names assigned further down replace a constant of the same name.
    for (py::handle name : tbn::builtin("dir")(constants)) {
        std::string n = tbn::str(name);
        // With start position 0, rfind can match only at the very beginning, so this tests for a
        // leading underscore and skips private names and module attributes such as __name__.
        if (n.rfind("_", 0) != 0) m.attr(n.c_str()) = constants.attr(name);
    }
    py::object decorate = tbn::import("tabulon.explore.base", "embeddable_plain_blocking");
    m.attr("embeddable_plain_blocking") = decorate;
    // This attribute is what the C++ helper of the same name calls, so it must stay bound under
    // exactly this name.
    m.attr("value_counts") = tbn::import("tabulon.explore.utils", "value_counts");
    m.attr("np") = tbn::import("numpy");
    m.attr("go") = tbn::import("plotly.graph_objects");

    py::options options;
    // Stops the binding library from putting a generated signature in front of the docstrings. It
    // holds as long as the options object lives, here to the end of the initialiser, and so covers
    // all functions defined below.
    options.disable_function_signatures();
    // Bound without the decorator, since it returns counts and not a figure. aligned_counts calls
    // it through this attribute.
    m.def("maybe_expand_value_counts", &maybe_expand_value_counts, py::arg("subset_value_count"),
          py::arg("total_value_count"),
          "\n    The subset_value_count series needs to have all indices that total_value_count has\n"
          "    If an index does not exist, the value should be filled with a 0\n    ");
    // Binds only the decorated function under the public name. The references it captures are
    // valid because it is used only within this initialiser.
    auto view = [&m, &decorate](const char *name, py::cpp_function fn) { m.attr(name) = decorate(fn); };
    view("mosaic_plot", py::cpp_function(&mosaic_plot, py::name("mosaic_plot"), py::arg("df"), py::arg("x"), py::arg("y"),
                                         py::doc("\n    A figure widget for a mosaic plot (used to display two binary "
                                                 "variables).\n    ")));
    view("cat2_to_cat2_facet_bar_plot",
         py::cpp_function(&cat2_to_cat2_facet_bar_plot, py::name("cat2_to_cat2_facet_bar_plot"), py::arg("df"),
                          py::arg("x"), py::arg("y"), py::doc("\n    A bar plot of x, facetted by y.\n    ")));
    // With same_y_axis left at False, both panels count from left to right; passing True mirrors
    // the left one. As in the other figures, further keyword arguments are accepted and ignored.
    view("cat2_to_cat10_srplot",
         py::cpp_function(&cat2_to_cat10_srplot, py::name("cat2_to_cat10_srplot"), py::arg("df"), py::arg("cat2"),
                          py::arg("cat10"), py::arg("same_y_axis") = false));
    view("stacked_bar_chart_sorted_by_x",
         py::cpp_function(&stacked_bar_chart_sorted_by_x, py::name("stacked_bar_chart_sorted_by_x"), py::arg("df"),
                          py::arg("x"), py::arg("y"),
                          py::doc("\n    A stacked bar chart, where y is the group variable and x is on the x axis.\n    ")));
    view("cat10_to_cat10_srplot", py::cpp_function(&cat10_to_cat10_srplot, py::name("cat10_to_cat10_srplot"),
                                                   py::arg("df"), py::arg("x"), py::arg("y")));
    view("cat10_to_cat2_srplot", py::cpp_function(&cat10_to_cat2_srplot, py::name("cat10_to_cat2_srplot"),
                                                  py::arg("df"), py::arg("cat10"), py::arg("cat2")));
}
