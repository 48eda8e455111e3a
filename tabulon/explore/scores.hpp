// The exploration module's predictor scores and heatmaps: the scores of every column
// for one target (`sig_rank_features`) and the sentence that explains one score
// (`model_score_sentence`, `_model_score_html_statement`, shown above the relation
// views), the predictors list (`predictors`, `PredictorsList`), the clickable heatmap
// of a matrix between columns (`bivariate_scores_heatmap`), the pairwise score
// heatmap (`patterns`, `SigRankHeatmap`), the correlation matrix (`correlations`) and
// the view of any two chosen columns (`bivariate_plot`). Included by __modules__.cpp
// only, after relations.hpp (it uses its parameter binding).
//
// Scores come from the score library, bound as `srs` in the module; every call passes
// the configured seed ("global.random_seed", read at each call) and asks the library
// to catch its own errors. A score that could not be computed counts as
// SIGNAL_RANK_ERROR_SCORE in the ranked lists and heatmaps; lists are sorted highest
// first, stably, with a score that is not a number (NaN) last.
//
// Column labels reach HTML escaped and generated code as literals (`string_to_code`).
// A heatmap click finds its two columns by the clicked cell's position, so labels
// that are not text (a column labelled 3) reach `plot` as themselves.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace explore {

inline py::object random_seed() { return G("get_option")("global.random_seed"); }

// Both branches make the same call; `df_as_keyword` only decides whether the frame goes by
// position or by name. No `invalid_score` is passed here, unlike in `sig_rank_features`, so
// callers read `is_valid_score` in the record before they use its numbers.
inline py::object score_of(py::object df, py::object x, py::object y, bool df_as_keyword = false) {
    py::object score = G("srs").attr("score");
    if (df_as_keyword)
        return score("df"_a = df, "x"_a = x, "y"_a = y, "random_seed"_a = random_seed(), "catch_errors"_a = true);
    return score(df, "x"_a = x, "y"_a = y, "random_seed"_a = random_seed(), "catch_errors"_a = true);
}

// Python's own `format` does the rounding, so 0.41236 becomes "0.412" and NaN becomes "nan". None
// has no ".3f" format and raises, so callers pass numbers.
inline std::string three_decimals(py::handle value) { return text(tbn::builtin("format")(value, ".3f")); }

inline py::object srs_link(const char *label) { return G("link")(G("SIGRANK_REPO_LINK"), label); }

// A score as a sort key: anything that is not a number (NaN, None) sorts last.
inline py::list list_of(py::object item) {
    // Appended rather than converted: `py::list(item)` would iterate the item instead of wrapping
    // it. The result is what gets assigned to a widget's `children`.
    py::list out;
    out.append(item);
    return out;
}

// A NaN key would break the strict ordering that `std::stable_sort` requires, because it compares
// false with everything. Mapping it to minus infinity keeps the comparison valid and puts it at
// the end of a descending list. None makes `float` raise, and the catch gives it the same key.
inline double score_key(py::handle value) {
    try {
        double d = tbn::builtin("float")(value).cast<double>();
        return std::isnan(d) ? -std::numeric_limits<double>::infinity() : d;
    } catch (py::error_already_set &) {
        return -std::numeric_limits<double>::infinity();
    }
}

// The items sorted by item[key], highest first; equal keys keep their order.
inline py::list sorted_by_score(py::list items, const char *key) {
    std::vector<std::pair<double, py::object>> keyed;
    // Keys are worked out once per item, before sorting, so the comparison below touches plain
    // doubles and cannot raise a Python error halfway through the sort. The borrow takes an own
    // reference to each item, since the loop variable is just a handle.
    for (auto item : items) keyed.emplace_back(score_key(py::object(item[py::str(key)])), py::reinterpret_borrow<py::object>(item));
    // Scores 0.2, NaN, 0.7, 0.2 come out as 0.7, the first 0.2, the second 0.2, NaN.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    py::list out;
    for (auto &k : keyed) out.append(k.second);
    return out;
}

inline void set_progress(py::object progress, size_t index, size_t count) {
    // Callers may run without a progress bar, and a count of zero would divide by zero.
    if (progress.is_none() || count == 0) return;
    // The index counts from zero, so four steps set 0, 0.25, 0.5 and 0.75.
    progress.attr("value") = static_cast<double>(index) / static_cast<double>(count);
}

// The 0 to 1 range matches the fraction that `set_progress` writes.
inline py::object new_progress() { return W("FloatProgress")("value"_a = 0.0, "min"_a = 0.0, "max"_a = 1.0); }

// ---------------------------------------------------------------- scores and sentences

inline py::object sig_rank_features(const Args &a, py::kwargs) {
    // The places in `a` follow the parameter list given in `define_scores`; reordering one means
    // reordering the other. `progress` is None unless the caller passes a bar.
    py::object df = a[0], target = a[1], progress = a[2];
    py::list columns(df.attr("columns"));
    py::object score = G("srs").attr("score");
    py::list entries;
    for (size_t index = 0; index < columns.size(); ++index) {
        py::object column = columns[index];
        // The target's own column is scored like the others, which fills the diagonal of the
        // pairwise heatmap. With `invalid_score` given, a failed score still has a value to rank
        // and colour.
        py::object record = score(df, "x"_a = column, "y"_a = target, "invalid_score"_a = G("SIGNAL_RANK_ERROR_SCORE"),
                                  "random_seed"_a = random_seed(), "catch_errors"_a = true);
        // The entry is cut down to these two keys; `scores_for_heatmap` searches by "feature" and
        // `coordinates_for_heatmap` reads "score".
        py::dict entry;
        entry["score"] = record[py::str("sigrank")];
        entry["feature"] = column;
        entries.append(entry);
        set_progress(progress, index, columns.size());
    }
    return sorted_by_score(entries, "score");
}

// Turns one score record into an HTML sentence, chosen by the record's "case". Both labels are
// escaped once at the top and reused in each branch, so a new branch should use `x` and `y` rather
// than the raw fields.
inline py::object model_score_sentence(const Args &a, py::kwargs) {
    py::object score = a[0];
    auto get = [&score](const char *key) -> py::object { return score[py::str(key)]; };
    std::string kind = text(get("case"));
    std::string x = esc(get("x")), y = esc(get("y"));
    // Only these two cases read the model score, the metric and the baseline. With values 0.4,
    // 1.25 and 2 the numbers read "0.400", "1.250" and "2.000 baseline".
    if (kind == "regression" || kind == "classification")
        return py::str(x + " predicts " + y + " with " + three_decimals(get("sigrank")) + " " + text(srs_link("SRS")) +
                       " (" + three_decimals(get("model_score")) + " " + esc(get("metric")) + " with " +
                       three_decimals(get("baseline_score")) + " baseline) ");
    // A column against itself gives an empty sentence, not an error.
    if (kind == "predict_itself") return py::str("");
    if (kind == "feature_is_id") return py::str(x + " cannot predict " + y + " because " + x + " is an ID column");
    if (kind == "target_is_id") return py::str(x + " cannot predict " + y + " because " + y + " is an ID column");
    if (kind == "target_is_constant")
        return py::str(y + " can always be predicted perfectly because it only has a single value");
    // Any case not named above still gets a sentence, with the escaped case name in brackets in
    // place of the model figures.
    return py::str(x + " predicts " + y + " with " + three_decimals(get("sigrank")) + " " + text(srs_link("SRS")) + " (" +
                   esc(get("case")) + ") ");
}

inline py::object model_score_html_statement(const Args &a, py::kwargs) {
    py::object df = a[0], target = a[1], feature = a[2];
    py::object record = score_of(df, feature, target);
    // The sentence formats numbers, so it is built only for a valid score; otherwise the message
    // below names the two columns.
    if (tbn::truthy(record[py::str("is_valid_score")])) return html(text(G("model_score_sentence")(record)));
    return html("<p>We could not compute a score for '" + esc(feature) + "' predicting '" + esc(target) + "'</p>");
}

// ---------------------------------------------------------------- predictors

inline py::object predictors(const Args &a, py::kwargs kwargs) {
    py::object df = a[0], target = a[1];
    // the features are every column but the target's, taken by position: a list of
    // the label would become an index that pandas 3 cannot hold for some text
    py::list features;
    py::list columns(df.attr("columns"));
    for (size_t i = 0; i < columns.size(); ++i)
        if (!tbncols::same_label(columns[i], target)) features.append(py::int_(i));
    // Ten rows are enough here because this frame only offers columns to choose from; the scoring
    // uses the full `df` captured below. With columns a, b, c and target b, `features` is [0, 2],
    // and `iloc` takes those positions from all the rows kept.
    py::object features_df = df.attr("head")(10).attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), features)];
    // Called with the columns that the reducer settled on. The target was left out of the
    // reducer's frame, so it is put back at the front: a choice of a and c for target b becomes
    // [b, a, c]. The list's initialiser skips it again when scoring.
    py::object render_list = local_function(
        "render_list", plain_params({"df_column_indices"}),
        [df, target, kwargs](const Args &b, py::kwargs) -> py::object {
            py::list indices;
            indices.append(target);
            for (auto column : b[0]) indices.append(column);
            return G("PredictorsList")(df, target, "df_column_indices"_a = indices, **kwargs);
        },
        false);
    return G("ColumnsReducer")("df"_a = features_df, "max_columns"_a = 100, "on_render"_a = render_list, **kwargs);
}

// The keywords of a row: the view's, with df_manager and parent_tabs always present.
inline py::dict row_keywords(const py::kwargs &kwargs) {
    // `dict` makes a copy, so filling in the missing names leaves the view's own keywords
    // unchanged for later calls.
    py::dict out(tbn::builtin("dict")(kwargs));
    for (const char *name : {"df_manager", "parent_tabs"})
        if (!out.contains(name)) out[name] = py::none();
    return out;
}

// Works in stages, each shown as soon as it is ready: the progress bar, the scoring loop, the
// header, then one row per valid score and last the columns without a score. The order matters
// because each `set_content` call replaces what was shown before.
inline void predictors_list_init(py::object self, py::object df, py::object target, py::object df_column_indices,
                                 py::kwargs kwargs) {
    py::object progress = new_progress();
    self.attr("progress_") = progress;
    self.attr("set_content")(progress, self.attr("loading"));
    // None means no columns: the loop is skipped and the header says that nothing could be
    // calculated.
    py::list indices = df_column_indices.is_none() ? py::list() : py::list(df_column_indices);
    size_t steps = indices.size();
    self.attr("max_calculation_steps") = steps;
    py::list valid, excluded;
    // The attributes hold the same list objects that the loop appends to, so they fill up while
    // scoring runs. `sorted_scores` is unordered until the sorted list replaces it after the loop.
    self.attr("sorted_scores") = valid;
    self.attr("excluded_features") = excluded;
    for (size_t index = 0; index < steps; ++index) {
        py::object entry = indices[index];
        // The target is in the list but is not its own predictor. It still counts in `steps`, so
        // the bar jumps over its place.
        if (entry.equal(target)) continue;
        py::object record = score_of(df, entry, target, true);
        // Invalid scores are kept out of the ranking, so only real numbers reach the rows; their
        // labels are kept for the closing message.
        if (tbn::truthy(record[py::str("is_valid_score")])) valid.append(record);
        else excluded.append(entry);
        set_progress(progress, index, steps);
    }
    py::list sorted = sorted_by_score(valid, "sigrank");
    self.attr("sorted_scores") = sorted;
    py::object hint =
        G("get_function_hint")("tbn.predictors(" + df_old() + ", target=" + label_code(target) + ")", **kwargs);
    self.attr("function_hint_") = hint;
    std::string header = sorted.size() > 0 ? "<h3>'" + esc(target) + "' is predicted with 1 feature</h3><p>Score metric: <b>" +
                                                 text(srs_link("Signal Rank Score")) + "</b></p>"
                                           : std::string("It was not possible to calculate predictors.");
    py::list children;
    children.append(hint);
    children.append(html(header));
    // `result_children` is the same list that the code below extends, so it ends up holding the
    // rows and the closing message too.
    self.attr("result_children") = children;
    self.attr("set_content")(*children);
    py::dict keywords = row_keywords(kwargs);
    for (auto record : sorted) {
        // The record's "x" is the feature and "sigrank" the number on the label. `keywords`
        // supplies `df_manager` and `parent_tabs`, which the row function reads by position.
        children.append(G("create_dt_score_focus_row")(df, record[py::str("x")], record[py::str("sigrank")], target,
                                                       **keywords));
        // Showing the list again after each row lets the rows appear one by one.
        self.attr("set_content")(*children);
    }
    if (excluded.size() > 0) {
        std::string names;
        // The bold text is closed and reopened between names, so the commas stay plain. The first
        // name gets no separator because the opening and closing tags are in the message below.
        for (size_t i = 0; i < excluded.size(); ++i) names += (i ? "</b>, <b>" : "") + esc(excluded[i]);
        children.append(html("It was not possible to calculate a score for the following columns: <b>" + names + "</b>"));
    }
    self.attr("set_content")(*children);
}

// Without a tab section to open it in (a view built outside the main interface), the
// details button is off rather than failing at the click.
inline py::object create_dt_score_focus_row(const Args &a, py::kwargs) {
    py::object feature = a[1], score = a[2], target = a[3], df_manager = a[4], parent_tabs = a[5];
    py::object label = W("HTML")(py::str(three_decimals(score) + " using '" + esc(feature) + "'"),
                                 "layout"_a = W("Layout")("width"_a = "300px"));
    py::object button = G("Button")("description"_a = "show details", "icon"_a = "external-link");
    if (parent_tabs.is_none()) {
        button.attr("disabled") = true;
    } else {
        // The callback holds its own references to the labels, the manager and the tabs, so they
        // live as long as the button can be clicked.
        button.attr("on_click")(py::cpp_function(
            [feature, target, df_manager, parent_tabs](py::object) {
                // Imported at the click, so building the row does not need that module.
                py::object relate = tbn::import("tabulon.viz", "RelateColumns");
                relate("x"_a = feature, "y"_a = target, "df_manager"_a = df_manager, "parent_tabs"_a = parent_tabs)
                    .attr("render_in")(parent_tabs);
            },
            py::name("show_details")));
    }
    return W("HBox")(py::make_tuple(label, button));
}

// ---------------------------------------------------------------- clickable heatmap

// The position of a clicked label among the labels: the cell's index when plotly
// gives it, else the first label equal to it, else the first whose text it is.
inline long label_position(const py::list &labels, py::handle clicked) {
    // Equality is tried on all labels before any text is compared. With labels 3 and "3", a
    // clicked "3" gives position 1, not 0; with labels 3 and 5 it finds no equal label and gives 0
    // by its text. Labels whose comparison raises count as unequal. A result of -1 means no match.
    for (size_t i = 0; i < labels.size(); ++i) {
        try {
            if (py::object(labels[i]).equal(clicked)) return static_cast<long>(i);
        } catch (py::error_already_set &) {
        }
    }
    std::string wanted = text(clicked);
    for (size_t i = 0; i < labels.size(); ++i)
        if (text(labels[i]) == wanted) return static_cast<long>(i);
    return -1;
}

// Returns (row, column), where the row indexes `y` and the column indexes `x`, the order of a
// heatmap's point index. Point index [1, 2] therefore means `y[1]` and `x[2]`. Either part is -1
// when its label cannot be found.
inline std::pair<long, long> clicked_cell(const py::list &x, const py::list &y, py::object points) {
    py::list inds(py::getattr(points, "point_inds", py::list()));
    if (inds.size() > 0) {
        py::object first = inds[0];
        // The entry is used only if it is a pair; a plain number does not say which row and column
        // were hit.
        if ((py::isinstance<py::list>(first) || py::isinstance<py::tuple>(first)) && py::len(first) == 2) {
            long row = py::int_(first[py::int_(0)]).cast<long>(), col = py::int_(first[py::int_(1)]).cast<long>();
            // A position outside the current labels is not used, and the lookup falls back to the
            // clicked labels.
            if (row >= 0 && col >= 0 && row < static_cast<long>(y.size()) && col < static_cast<long>(x.size()))
                return {row, col};
        }
    }
    py::list xs(points.attr("xs")), ys(points.attr("ys"));
    if (xs.size() == 0 || ys.size() == 0) return {-1, -1};
    return {label_position(y, ys[0]), label_position(x, xs[0])};
}

// The matrix is read as one row per `y` label and one column per `x` label, and the click handler
// relies on the same layout. `a[9]` is the `loading` parameter, which is not read here.
inline py::object bivariate_scores_heatmap(const Args &a, py::kwargs kwargs) {
    py::object x = a[0], y = a[1], z = a[2], colorscale = a[3], zmin = a[4], zmax = a[5], df = a[6],
               compare_outlet = a[7], outlet = a[8], x_axis_title = a[10], y_axis_autorange = a[11];
    py::object go = G("go");
    // A correlation of a constant column is NaN: None in the message.
    py::object z_values = tbn::import("tabulon.explore.utils", "finite_or_none")(z);
    py::object trace = go.attr("Heatmap")("x"_a = x, "y"_a = y, "z"_a = z_values, "colorscale"_a = colorscale, "zmin"_a = zmin,
                                          "zmax"_a = zmax, "reversescale"_a = false);
    py::dict xaxis, yaxis;
    xaxis["title"] = x_axis_title;
    // Category axes keep numeric labels as evenly spaced names; plotly could otherwise read labels
    // such as 3 and 10 as numbers or dates and space them by value.
    xaxis["type"] = "category";
    yaxis["autorange"] = y_axis_autorange;
    yaxis["type"] = "category";
    py::dict layout_kwargs(tbn::builtin("dict")(G("PLOTLY_BACKGROUND")));
    py::object layout = go.attr("Layout")("xaxis"_a = xaxis, "yaxis"_a = yaxis, "autosize"_a = true, "height"_a = 300,
                                          "margin"_a = go.attr("layout").attr("Margin")("t"_a = 30), **layout_kwargs);
    py::list data;
    data.append(trace);
    py::object figure = tbn::figure_widget("data"_a = data, "layout"_a = layout);
    // The axes can arrive as a pandas index, as they do from `correlation_heatmap`. The handler
    // needs lists that it can index by position.
    py::list x_labels(x), y_labels(y);
    // The outlet shows the figure that calls back: bound, where the collector sees it.
    py::object handle_click = tbn::bind(py::cpp_function(
        [](py::object df, py::object compare_outlet, py::dict kwargs, py::list x_labels, py::list y_labels,
           py::object, py::object points, py::object) {
            // A heatmap drawn without a frame or an outlet is display only, and its clicks do
            // nothing.
            if (df.is_none() || compare_outlet.is_none()) return;
            // The loading widget goes in first because `plot` may take time; its result then
            // replaces it.
            compare_outlet.attr("children") = list_of(G("get_loading_widget")());
            auto cell = clicked_cell(x_labels, y_labels, points);
            py::list xs(points.attr("xs")), ys(points.attr("ys"));
            // The column index picks the feature from the x axis and the row index the target from
            // the y axis. The label object itself is used when it was found, and the clicked text
            // only as a last resort.
            py::object feature = cell.second >= 0 ? py::object(x_labels[cell.second]) : tbn::builtin("str")(xs[0]);
            py::object target = cell.first >= 0 ? py::object(y_labels[cell.first]) : tbn::builtin("str")(ys[0]);
            compare_outlet.attr("children") = list_of(G("plot")(df, feature, target, **kwargs));
        },
        py::name("handle_click"), py::arg("df"), py::arg("compare_outlet"), py::arg("kwargs"), py::arg("x_labels"),
        py::arg("y_labels"), py::arg("trace"), py::arg("points"), py::arg("state")),
        df, compare_outlet, kwargs, x_labels, y_labels);
    // The handler goes on the trace as the figure holds it, since that is the object that receives
    // the browser's events.
    figure.attr("data")[py::int_(0)].attr("on_click")(handle_click);
    return set_children(outlet, list_of(figure));
}

// ---------------------------------------------------------------- pairwise score heatmap

inline py::object scores_for_heatmap(const Args &a, py::kwargs kwargs) {
    py::object df = a[0], progress = a[2];
    py::list chosen = a[1].is_none() ? py::list() : py::list(a[1]);
    py::list heatmap_scores;
    for (size_t index = 0; index < chosen.size(); ++index) {
        py::object target = chosen[index];
        // Scores each column of the frame against this target, not just the chosen ones: 10 chosen
        // out of 30 columns take 300 scores.
        py::list scores = G("sig_rank_features")(df, target, **kwargs);
        py::list summary_scores;
        // The scores come back sorted by value, in a different order for each target. Picking them
        // again in the order of `chosen` makes position j mean the same feature in each row, which
        // the matrix needs.
        for (auto column : chosen) {
            for (auto entry : scores) {
                if (py::object(entry[py::str("feature")]).equal(column)) {
                    summary_scores.append(entry);
                    break;
                }
            }
        }
        py::dict row;
        row["target"] = target;
        row["scores"] = summary_scores;
        heatmap_scores.append(row);
        set_progress(progress, index, chosen.size());
    }
    return heatmap_scores;
}

// Turns the rows into x labels, y labels and a matrix. Plotly draws the first row at the bottom,
// so both the rows and the y labels are reversed to put the first target on top. For a and b, x is
// [a, b], y is [b, a] and the matrix starts with b's row. Reversing just one of them would pair
// scores with the wrong target.
inline py::object coordinates_for_heatmap(const Args &a, py::kwargs) {
    py::list z;
    for (auto row : a[1]) {
        py::list numbers;
        for (auto entry : row[py::str("scores")]) numbers.append(entry[py::str("score")]);
        z.append(numbers);
    }
    z.attr("reverse")();
    // New lists: the caller's choice is left as it was.
    py::list x = a[2].is_none() ? py::list() : py::list(tbn::builtin("list")(a[2]));
    py::list y(tbn::builtin("list")(x));
    y.attr("reverse")();
    return py::make_tuple(x, y, z);
}

inline void sig_rank_heatmap_init(py::object self, py::object df, py::object df_column_indices, py::kwargs kwargs) {
    py::object progress = new_progress();
    self.attr("progress_") = progress;
    self.attr("set_content")(progress, self.attr("loading"));
    py::object compare_outlet = W("VBox")();
    self.attr("compare_outlet") = compare_outlet;
    // The same `df_column_indices` goes to this call and to the next: one orders the scores, the
    // other the labels, and they must agree.
    py::object heatmap_scores =
        G("_scores_for_sig_ranks_heatmap_")(df, "df_column_indices"_a = df_column_indices, "progress"_a = progress);
    self.attr("heatmap_scores") = heatmap_scores;
    py::tuple coordinates = G("_coordinates_for_sig_ranks_heatmap_")(df, heatmap_scores, "df_column_indices"_a = df_column_indices);
    self.attr("x") = coordinates[0];
    self.attr("y") = coordinates[1];
    self.attr("heatmap_z") = coordinates[2];
    // The outlet is passed in before it is shown; clicks later write into this same widget.
    py::object heatmap = G("bivariate_scores_heatmap")(coordinates[0], coordinates[1], coordinates[2], "df"_a = df,
                                                       "compare_outlet"_a = compare_outlet, **kwargs);
    self.attr("heatmap") = heatmap;
    py::object title = html("Each cell shows the <b>" + text(srs_link("Signal Rank Score")) +
                            "</b> of the feature on the x axis for the target on the y axis.");
    self.attr("title") = title;
    // This hint stays until the first click replaces it.
    compare_outlet.attr("children") = list_of(G("notification")("Click on a heatmap cell to inspect the relationship"));
    self.attr("set_content")(title, heatmap, compare_outlet);
}

// (df, *args, **kwargs): extra positional arguments are accepted and ignored.
inline py::object define_df_view(py::module_ &m, const char *name, std::initializer_list<const char *> decorators,
                                 std::function<py::object(py::object, py::kwargs)> impl) {
    std::string fname = name;
    py::object fn = py::cpp_function(
        [fname, impl](py::args args, py::kwargs kwargs) -> py::object {
            py::object df;
            if (py::len(args) > 0) {
                if (kwargs.contains("df"))
                    tbn::raise(tbn::builtin("TypeError"), fname + "() got multiple values for argument 'df'");
                df = args[0];
            } else if (kwargs.contains("df")) {
                // Popped rather than read, because the views forward `kwargs` to calls that
                // already receive the frame, where a second `df` would be an error.
                df = kwargs.attr("pop")("df");
            } else {
                tbn::raise(tbn::builtin("TypeError"), fname + "() missing 1 required positional argument: 'df'");
            }
            return impl(df, kwargs);
        },
        py::name(name), py::scope(m));
    // A compiled function has no signature that `inspect` can read, so (df, *args, **kwargs) is
    // built by hand.
    py::object inspect = tbn::import("inspect");
    py::object Parameter = inspect.attr("Parameter");
    py::list params;
    params.append(Parameter("df", Parameter.attr("POSITIONAL_OR_KEYWORD")));
    params.append(Parameter("args", Parameter.attr("VAR_POSITIONAL")));
    params.append(Parameter("kwargs", Parameter.attr("VAR_KEYWORD")));
    py::object signature = inspect.attr("Signature")(params);
    std::vector<const char *> stack(decorators);
    // Applied from last to first, so the first name in the list ends up outermost, as with stacked
    // decorators in Python. Each decorator must already be in the module. The signature is set
    // again after each step because a wrapper is a new object, and the next decorator may inspect
    // it.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        fn = m.attr(*it)(fn);
        py::setattr(fn, "__signature__", signature);
    }
    m.attr(name) = fn;
    return fn;
}

// Returns the hint and a column chooser. The heatmap is built in the callback from the columns
// chosen there, and `render_content_after_init` is passed as false.
inline py::object patterns(py::object df, py::kwargs kwargs) {
    py::object hint = G("get_function_hint")("tbn.patterns(" + df_old() + ")", **kwargs);
    py::object on_render = py::cpp_function(
        [df, kwargs](py::object df_column_indices) {
            return G("SigRankHeatmap")(df, "df_column_indices"_a = df_column_indices, **kwargs);
        },
        py::name("render_heatmap"));
    py::object reducer = G("ColumnsReducer")("df"_a = df, "max_columns"_a = 100, "on_render"_a = on_render,
                                             "render_content_after_init"_a = false, **kwargs);
    return py::make_tuple(hint, reducer);
}

// ---------------------------------------------------------------- correlation matrix

inline py::object correlations(py::object df, py::kwargs kwargs) {
    py::object hint = G("get_function_hint")("tbn.correlations(" + df_old() + ")", **kwargs);
    py::object compare_outlet = W("VBox")();
    // complex numbers are no numbers a correlation can use
    py::object numeric = df.attr("select_dtypes")("include"_a = "number", "exclude"_a = "complexfloating");
    {
        // pyarrow's durations count as numbers to select_dtypes, but are no numbers to
        // a correlation (nor are numpy's time spans)
        py::list dtypes(numeric.attr("dtypes")), keep;
        // Columns are kept by position, so repeated labels cause no mix-up.
        for (size_t i = 0; i < dtypes.size(); ++i)
            if (!tbncols::arrow_type_is(dtypes[i], "duration")) keep.append(py::int_(i));
        if (py::len(keep) != dtypes.size())
            numeric = numeric.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), keep)];
    }
    // The early return still includes the hint and comes before any chooser is built, as there
    // would be nothing to choose.
    if (py::len(numeric.attr("columns")) == 0)
        return py::make_tuple(hint, G("notification")("The DataFrame has no numeric columns, so there are no correlations "
                                                      "to show.",
                                                      "type"_a = "info"));
    // The callback captures the outlet, so a heatmap drawn again for other columns writes its
    // clicks into the same widget below the chooser.
    py::object on_render = py::cpp_function(
        [numeric, compare_outlet, kwargs](py::object df_column_indices) {
            return G("correlation_heatmap")(numeric, "df_column_indices"_a = df_column_indices,
                                            "compare_outlet"_a = compare_outlet, **kwargs);
        },
        py::name("render_correlations"));
    py::object reducer = G("ColumnsReducer")("df"_a = numeric, "max_columns"_a = 100, "columns_name"_a = "numeric columns",
                                             "on_render"_a = on_render, **kwargs);
    compare_outlet.attr("children") = list_of(G("notification")("Click on a heatmap cell to inspect the relationship"));
    return py::make_tuple(hint, reducer, compare_outlet);
}

inline py::object maybe_sample_for_scores(const Args &a, py::kwargs) {
    py::object df = a[0];
    // A frame with exactly the limit is returned whole; one more row triggers sampling. The
    // configured seed makes repeated calls pick the same rows.
    if (py::int_(df.attr("shape")[py::int_(0)]) > G("SAMPLE_FOR_SCORES"))
        return df.attr("sample")(G("SAMPLE_FOR_SCORES"), "random_state"_a = random_seed());
    return df;
}

inline py::object correlation_heatmap(const Args &a, py::kwargs kwargs) {
    py::object df = a[0], df_column_indices = a[1], compare_outlet = a[2], outlet = a[3];
    py::object sampler = local_function("maybe_sample_for_scores", plain_params({"df"}), &maybe_sample_for_scores, true);
    // The columns go in as a list, since a tuple would be looked up as a single label. A constant
    // column correlates with nothing, so its row and its column are all NaN and both are dropped:
    // a, b and a constant c give 3 by 3, then 2 by 3, then 2 by 2. The matrix is symmetric, so
    // both passes drop the same labels.
    py::object matrix = sampler(df)
                            .attr("__getitem__")(py::list(df_column_indices))
                            .attr("corr")()
                            .attr("dropna")("axis"_a = 0, "how"_a = "all")
                            .attr("dropna")("axis"_a = 1, "how"_a = "all");
    // One set of labels serves both axes because rows and columns still match after the drops.
    py::object labels = matrix.attr("columns");
    // The limits are fixed at -1 and 1 so that a colour means the same correlation in each
    // heatmap. The y axis is reversed by plotly here, so rows and labels stay in their order,
    // unlike in `coordinates_for_heatmap`. The full `df`, not the sample, is what a click plots.
    py::object heatmap = G("bivariate_scores_heatmap")(labels, labels, matrix, "zmin"_a = -1, "zmax"_a = 1,
                                                       "colorscale"_a = G("CORRELATION_HEATMAP_COLORSCALE"), "df"_a = df,
                                                       "compare_outlet"_a = compare_outlet, "x_axis_title"_a = "",
                                                       "y_axis_autorange"_a = "reversed", **kwargs);
    py::list children = list_of(W("HTML")("Pearson correlation"));
    children.append(heatmap);
    return set_children(outlet, children);
}

// ---------------------------------------------------------------- column-pair view

inline py::object first_other(const py::list &columns, py::handle other) {
    for (auto column : columns)
        if (!tbncols::same_label(column, other)) return py::reinterpret_borrow<py::object>(column);
    // An empty C++ object, not Python's None, stands for "no other column"; callers test it with
    // `!` before using it.
    return py::object();
}

inline py::object bivariate_plot(const Args &a, py::kwargs kwargs) {
    py::object df = a[0], col_a = a[1], col_b = a[2];
    std::string hint_text = "tbn.bivariate_plot(" + df_old() + ")";
    if (!col_a.is_none()) {
        hint_text = "tbn.bivariate_plot(" + df_old() + ", " + label_code(col_a) + ")";
        if (!col_b.is_none())
            hint_text = "tbn.bivariate_plot(" + df_old() + ", " + label_code(col_a) + ", " + label_code(col_b) + ")";
    }
    py::object hint = G("get_function_hint")(hint_text, **kwargs);
    py::list columns = df.attr("columns").attr("tolist")();
    // A label the frame does not have is not swapped for another column: its select
    // stays empty and the comparison says that the column does not exist.
    auto unknown = [&df](py::object label) { return !label.is_none() && !has_column(df, label); };
    bool a_unknown = unknown(col_a), b_unknown = unknown(col_b);
    py::object first = col_a, second = col_b;
    // Fills in whichever columns were not given. For a frame a, b, c: nothing given compares a
    // with b; only `col_b` = a compares b with a; only `col_a` = c compares c with a. Two given
    // labels are left as they are, even if equal.
    if (first.is_none()) first = col_b.is_none() ? py::object(columns[0]) : first_other(columns, col_b);
    // The check on `first` comes first because it may be the empty object, on which `is_none`
    // would be misleading.
    if (first && second.is_none()) second = first_other(columns, first);
    if (!first || !second)
        return py::make_tuple(hint, G("notification")("The DataFrame needs a second column to compare with. "
                                                      "It has no other column.",
                                                      "type"_a = "info"));
    py::object comparison_outlet = W("VBox")();
    auto update_comparison_outlet = [df, comparison_outlet, kwargs](py::object x, py::object y) {
        // The pair is a widget and the function that starts its work. The widget is put in the
        // outlet before the function is called, so the placeholder is visible while the comparison
        // is computed.
        py::tuple lazy_pair = G("lazy_widget_old")(G("compare"), py::make_tuple(df, x, y), tbn::builtin("dict")(kwargs));
        comparison_outlet.attr("children") = list_of(lazy_pair[0]);
        lazy_pair[1]();
    };
    // Each option is (its text, the label): a two-level label is one option, not a
    // (label, value) pair of its two parts.
    py::list options;
    for (auto column : columns) options.append(py::make_tuple(tbn::builtin("str")(column), column));
    auto create_dropdown = [&options](py::object value, bool known) {
        return G("Singleselect")("value"_a = value, "options"_a = options, "placeholder"_a = "Choose column",
                                 "width"_a = "md", "set_soft_value"_a = known);
    };
    py::object dd_col_a = create_dropdown(first, !a_unknown), dd_col_b = create_dropdown(second, !b_unknown);
    // The change event itself is ignored; both selects are read, so changing one compares it with
    // the current value of the other.
    py::object dropdown_changed = py::cpp_function(
        [dd_col_a, dd_col_b, update_comparison_outlet](py::object) {
            update_comparison_outlet(dd_col_a.attr("value"), dd_col_b.attr("value"));
        },
        py::name("dropdown_changed"));
    dd_col_a.attr("on_change")(dropdown_changed);
    dd_col_b.attr("on_change")(dropdown_changed);
    // The first comparison is started by hand, since the handlers run only on a change. For an
    // unknown label the given one is passed, because its select has no value to read.
    update_comparison_outlet(a_unknown ? first : py::object(dd_col_a.attr("value")),
                             b_unknown ? second : py::object(dd_col_b.attr("value")));
    py::object spacer = html("<br>");
    auto row = [](const char *label, py::object dropdown) {
        // The fixed width for "Plot" and "and" lines the two selects up below each other.
        py::object box = W("HBox")(py::make_tuple(W("HTML")(label, "layout"_a = W("Layout")("width"_a = "40px")), dropdown));
        box.attr("add_class")("tabulon-overflow-visible");
        return box;
    };
    return py::make_tuple(hint, row("Plot", dd_col_a), row("and", dd_col_b), spacer, comparison_outlet);
}

// ---------------------------------------------------------------- binding

inline void define_scores(py::module_ &m) {
    // The parameter order in each definition is the contract for the `a[0]`, `a[1]` reads in the
    // functions above. A new parameter belongs at the end unless those indexes change too.
    py::object none = py::none();
    define_params(m, "sig_rank_features", {}, {Param("df"), Param("target"), Param("progress", none)}, &sig_rank_features);
    define_params(m, "model_score_sentence", {}, plain_params({"score"}), &model_score_sentence, false);
    define_params(m, "_model_score_html_statement", {"embeddable_plain_async"}, plain_params({"df", "target", "feature"}),
                  &model_score_html_statement);
    define_params(m, "predictors", {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_blocking"},
                  plain_params({"df", "target"}), &predictors);
    define_class(m, "PredictorsList", "AsyncEmbeddable",
                 "The predictors of a target, best first, scored off the kernel thread with a progress bar.")
        .def("init_embeddable", &predictors_list_init, py::arg("df") = none, py::arg("target") = none,
             py::arg("df_column_indices") = none)
        .finish();
    define_params(m, "create_dt_score_focus_row", {},
                  plain_params({"df", "feature", "score", "target", "df_manager", "parent_tabs"}), &create_dt_score_focus_row);
}

inline void define_heatmaps(py::module_ &m) {
    py::object none = py::none();
    // The default colour scale is read while this runs, so that constant must be in the module
    // before the heatmaps are defined. `loading` takes up position 9, which is why the function
    // reads the axis title from `a[10]`.
    define_params(m, "bivariate_scores_heatmap", {"embeddable_with_outlet_blocking"},
                  {Param("x"), Param("y"), Param("heatmap_z"), Param("colorscale", G("PATTERNS_HEATMAP_COLORSCALE")),
                   Param("zmin", none), Param("zmax", none), Param("df", none), Param("compare_outlet", none),
                   Param("outlet", none), Param("loading", none), Param("x_axis_title", py::str("features")),
                   Param("y_axis_autorange", none)},
                  &bivariate_scores_heatmap);
    define_df_view(m, "patterns", {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_async"},
                   &patterns);
    define_class(m, "SigRankHeatmap", "AsyncEmbeddable",
                 "The predictor scores of every pair of the chosen columns as a clickable heatmap.")
        .def("init_embeddable", &sig_rank_heatmap_init, py::arg("df") = none, py::arg("df_column_indices") = none)
        .finish();
    // `sig_rank_heatmap_init` fetches this function and the next by these exact names, so a rename
    // must be made in both places.
    define_params(m, "_scores_for_sig_ranks_heatmap_", {},
                  {Param("df"), Param("df_column_indices", none), Param("progress", none)}, &scores_for_heatmap);
    define_params(m, "_coordinates_for_sig_ranks_heatmap_", {},
                  {Param("df"), Param("heatmap_scores"), Param("df_column_indices", none)}, &coordinates_for_heatmap);
    define_df_view(m, "correlations",
                   {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_async"},
                   &correlations);
    define_params(m, "correlation_heatmap", {"embeddable_with_outlet_blocking"},
                  {Param("df"), Param("df_column_indices"), Param("compare_outlet", none), Param("outlet", none),
                   Param("loading", none)},
                  &correlation_heatmap);
    define_params(m, "bivariate_plot", {"log_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_blocking"},
                  {Param("df"), Param("col_a", none), Param("col_b", none)}, &bivariate_plot);
}

}  // namespace explore
