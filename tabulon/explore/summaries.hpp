// The exploration module's overview of a DataFrame and the summaries of its columns:
// lazy tabs, overview and glimpse, the glimpse table, the preview grid, the missing-
// value views, the per-type distributions, the tabbed column summary, the column list,
// the over-time view and the show/hide toggle. Included by __modules__.cpp only.
//
// Labels are tested against None, never for their truth: a column labelled 0 is a
// column. User data reaches HTML only escaped (tables through
// return_styled_df_as_widget) and code hints only as literals (string_to_code).
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace explore {

// ---------------------------------------------------------------- shared pieces

inline py::object lazy(py::object fn, py::tuple args, py::dict kwargs) {
    // The result is used as a pair: lazy_collection and create_toggle_output read item 0 as the
    // widget to show at once and item 1 as the callable that fills it. The view itself is
    // therefore built when that callable runs.
    return G("new_lazy_widget_decorator")(fn, *args, **kwargs);
}

// The title and content keys are the ones lazy_collection reads. The content has to be a pair as
// lazy returns it, not a finished widget.
inline py::dict tab_item(const std::string &title, py::object content) {
    py::dict item;
    item["title"] = py::str(title);
    item["content"] = content;
    return item;
}

inline py::object vbox(py::object children) { return W("VBox")(children); }

// Whether `label` is a column label of `df`: a membership test, so that True and False
// are labels, never a row mask.
inline bool has_column(py::object df, py::object label) {
    // pandas hashes the label for this test, so an unhashable one such as a list raises TypeError
    // instead of giving false.
    return tbn::truthy(df.attr("columns").attr("__contains__")(label));
}

// The columns labelled `labels`, in that order (each label with every column that
// bears it), taken by position: a list of labels True and False is never read as a row
// mask. A missing label raises KeyError.
inline py::object select_columns(py::object df, py::object labels) {
    // Positions are gathered over all labels before the frame is touched. With columns a, b, a the
    // labels [b, a] give the positions 1, 0, 2; a label listed twice brings its columns twice.
    py::list positions;
    for (auto label : labels) {
        py::list one;
        one.append(label);
        // One label is looked up at a time, so that a failed lookup can be tied to the label that
        // caused it and named in the KeyError.
        py::object found = tbncols::label_indexer(df.attr("columns"), one);
        bool any = false;
        for (auto p : found) {
            // A negative position marks a label that was not found. It leaves the flag unset,
            // which leads to the KeyError below.
            if (p.cast<long>() < 0) break;
            positions.append(p);
            any = true;
        }
        if (!any) tbn::raise(tbn::builtin("KeyError"), tbn::repr(label));
    }
    // The positions go in as a list, so the result stays a DataFrame even for a single column.
    return df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), positions)];
}

using tbncols::holds_unhashable_values;

// Values that cannot be hashed stand for their text, as the glimpse counts them;
// missing values stay missing, and the column keeps its data type (object).
inline py::object values_by_text(py::object series) {
    // Nested pyarrow columns must branch off here: the last line casts the texts back to the
    // column's own type, which for these would mean storing text in a list or struct type.
    if (tbncols::arrow_type_is(series.attr("dtype"), "nested")) {
        // pyarrow's lists and structs as Python lists and dicts (pandas' map would print
        // numpy arrays), their texts in an object column
        py::object values = G("pd").attr("Series")(series.attr("tolist")(), "index"_a = series.attr("index"),
                                                   "name"_a = series.attr("name"), "dtype"_a = "object");
        return values.attr("map")(tbn::builtin("str"), "na_action"_a = "ignore");
    }
    // The cast back is needed because map infers the type of its result, which may differ from the
    // one the column had.
    return series.attr("map")(tbn::builtin("str"), "na_action"_a = "ignore").attr("astype")(series.attr("dtype"));
}

// `is_numeric` of the charts, plus unsigned integers: a column of counts is a column of
// numbers and gets the numeric summary like any other (complex numbers do not).
inline bool numeric_column(py::handle series) {
    // Both tests look at the column's type, so callers may ask this without reading values
    // themselves. The second one is reached only when is_numeric says no; the kind is u for uint8
    // as well as for the nullable UInt8.
    if (tbn::truthy(G("is_numeric")(series))) return true;
    return text(series.attr("dtype").attr("kind")) == "u";
}

inline bool is_datetime_column(py::handle series) { return tbn::truthy(G("is_datetime64_any_dtype")(series)); }

// Takes one scalar. The missing test comes first because float raises TypeError on pandas' NA;
// None, NaT and NA all come out as NaN here, so a table of statistics holds plain floats.
inline py::object float_or_nan(py::handle value) {
    if (tbn::truthy(tbn::import("pandas", "isna")(value))) return py::float_(NAN);
    return tbn::builtin("float")(value);
}

// The width of a Styler bar: a share in percent, kept inside 0..100 (sums of
// percentages can come out as 100.00000000000001, which the Styler refuses).
inline double bar_width(double percent) {
    // Written as a negated comparison because NaN fails every comparison: percent < 0 would let it
    // through to the Styler. So -3 and NaN give 0, while 100.00000000000001 gives 100.
    if (!(percent >= 0)) return 0;  // NaN too
    return percent > 100 ? 100 : percent;
}

// The least share (in percent of a cell) that an in-cell bar of the small summary
// draws for a part that is not empty.
constexpr double SLIVER = 2;

// The properties travel in a dict because a CSS name with a hyphen cannot be written as a keyword
// argument. Colours meant to stay visible have to be applied after this call, since the later
// declaration of a property wins.
inline py::object white_background(py::object styler) {
    py::dict props;
    props["background-color"] = "white";
    return styler.attr("set_properties")(**props);
}

inline py::object hide_index(py::object styler) { return styler.attr("hide")("axis"_a = "index"); }

// ---------------------------------------------------------------- lazy tabs

const char *const DOC_LAZY_COLLECTION =
    "\n    Use an ipywidgets collection_object (e.g. Accordion, Tabs) and extend it so that it lazy loads\n"
    "    its contents.\n    ";

// Each item's content is split into three parallel lists, where position i stands for tab i: the
// placeholder widget, its loader and a mark for loaded. Selecting a tab runs its loader once. The
// contents are walked twice, here and for the titles, so they must be a list or tuple and not a
// generator.
inline py::object lazy_collection(py::object collection_object, py::object contents, py::object render_first_content,
                                  py::kwargs) {
    py::list initial_contents, callbacks, loaded_contents;
    for (auto item : contents) {
        py::object content = item["content"];
        initial_contents.append(content[py::int_(0)]);
        callbacks.append(content[py::int_(1)]);
        loaded_contents.append(py::none());
    }
    py::object container = collection_object();
    // The loaders fill the contents, which the container holds: bound, not captured.
    py::object maybe_load_content = tbn::bind(py::cpp_function(
                                                  [](py::list callbacks, py::list loaded_contents, py::object index) {
                                                      // None means not loaded yet. The mark is set after
                                                      // the loader returns, so a loader that raises leaves
                                                      // the tab unmarked and the next selection tries
                                                      // again.
                                                      if (!loaded_contents[index].is_none()) return;
                                                      callbacks[index]();
                                                      loaded_contents[index] = py::bool_(true);
                                                  },
                                                  py::name("maybe_load_content")),
                                              callbacks, loaded_contents);
    py::object selected_index_change = tbn::bind(py::cpp_function(
                                                     [](py::object load, py::object change) {
                                                         py::object index = change["new"];
                                                         // The index is None when the selection is cleared,
                                                         // as when an accordion's open section is closed;
                                                         // there is nothing to load then.
                                                         if (!index.is_none()) load(index);
                                                     },
                                                     py::name("selected_index_change")),
                                                 maybe_load_content);
    // ipywidgets 8's Tab selects its first child as soon as it has children: set them
    // first and clear the selection again, before the handler listens.
    container.attr("children") = py::tuple(initial_contents);
    container.attr("selected_index") = py::none();
    // From here on each change of selected_index reaches the loader. Clearing the selection above
    // had to happen before this, and the selection of the first tab below has to happen after it.
    container.attr("observe")(selected_index_change, "names"_a = "selected_index");
    size_t position = 0;
    for (auto item : contents) container.attr("set_title")(position++, item["title"]);
    // This is a change from None to 0, so the handler fires and loads the first tab. Had the
    // selection stayed at 0 from before, setting it again would be no change and the tab would
    // remain a placeholder.
    if (tbn::truthy(render_first_content)) container.attr("selected_index") = 0;
    return container;
}

// ---------------------------------------------------------------- glimpse table

const char *const DOC_GLIMPSE_TABLE =
    "\n    Create a glimpse on a dataset, typically containin column names, data types, number of missings\n"
    "    and number of unique values.\n    ";
// Frames with more rows than this are counted on a sample of this size first and on all rows
// afterwards. The test is strict: 10,000 rows are counted directly, 10,001 are sampled.
const int GLIMPSE_SAMPLE_SIZE = 10000;

// The first parameter is the GlimpseTable itself, as this is bound as its method missings. The
// share refers to the rows of the frame passed in, so on a sample it is a share of the sample: 3
// missing among 12 rows give (3, 25.0). The column must come out as a Series, which is why
// glimpse_init hands over frames where the label is unique.
inline py::object glimpse_missings(py::object, py::object df, py::object column) {
    py::object count = column_of(df, column).attr("isna")().attr("sum")();
    py::object percent = count / py::int_(rows_of(df)) * py::int_(100);
    return py::make_tuple(count, percent);
}

// The number of distinct texts of an object column's values, as if every value were
// turned into text first. A column of text (with None or NaN for missing values) is
// counted on its distinct values: no two of them are equal unless their texts are. Any
// other column (numbers equal across types, like 1, 1.0 and True, have different texts;
// values that cannot be hashed) turns every value into text.
inline py::object object_uniques_by_text(py::object series) {
    // The fast path lets pandas hash the values and collect the distinct ones, and only those are
    // looked at one by one. A TypeError means that some value cannot be hashed, and the slow path
    // at the end takes over; other errors go on to the caller.
    try {
        py::object uniques = G("pd").attr("unique")(series.attr("to_numpy")());
        py::set texts;
        bool only_text = true;
        for (auto u : uniques) {
            PyObject *p = u.ptr();
            // Only exact str objects qualify, as a subclass may define equality or text of its
            // own.
            if (PyUnicode_CheckExact(p)) {
                texts.add(u);
            } else if (p == Py_None || (PyFloat_CheckExact(p) && std::isnan(PyFloat_AS_DOUBLE(p)))) {
                // Missing values enter by their text, just as in the slow path. The values a, nan
                // as text, NaN and None give the texts a, nan and None, so the count is 3.
                texts.add(tbn::builtin("str")(u));
            } else {
                // One value of another kind spoils the shortcut, since equal values can have
                // different texts: 1 and True are one distinct value, but two texts. The gathered
                // texts are dropped and the whole column is counted again.
                only_text = false;
                break;
            }
        }
        if (only_text) return py::int_(py::len(texts));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    // There is no na_action here, so missing values are turned into text and counted too, in
    // agreement with the fast path.
    return series.attr("map")(tbn::builtin("str")).attr("nunique")();
}

// The column's type decides how missing values count. An object column with a and None has 2
// distinct values, because None counts by its text; a float column with 1.0 and NaN has 1, because
// nunique leaves missing values out. The result is the pair of count and percentage of the frame's
// rows that GlimpseRow is filled from.
inline py::object glimpse_uniques(py::object, py::object df, py::object column) {
    py::object series = column_of(df, column);
    py::object count;
    if (text(series.attr("dtype")) == "object") {
        // Every value by its text: missing values count as their text, and values that
        // cannot be hashed are counted too.
        count = object_uniques_by_text(series);
    } else if (holds_unhashable_values(series)) {
        count = values_by_text(series).attr("nunique")();  // pyarrow's lists and structs
    } else {
        count = series.attr("nunique")();
    }
    py::object percent = count / py::int_(rows_of(df)) * py::int_(100);
    return py::make_tuple(count, percent);
}

// Works in two passes over the same entries. The first makes one GlimpseRow per column and shows
// the table growing; on a large frame its numbers come from the sample. The second pass, for large
// frames only, counts the whole columns and replaces the numbers in the rows already on screen.
inline void glimpse_init(py::object self, py::object df, py::object df_column_indices, py::object df_manager,
                         py::object parent_tabs, py::kwargs) {
    self.attr("add_class")("tabulon-glimpse-table");
    py::list content;
    content.append(G("GlimpseHeader")());
    size_t n = rows_of(df);
    bool large = n > static_cast<size_t>(GLIMPSE_SAMPLE_SIZE);
    py::object counting = df;
    if (large) {
        // A generator of its own is seeded from the option, so a fixed seed picks the same rows
        // each time and numpy's global random state is left alone.
        py::object state = G("np").attr("random").attr("RandomState")(G("get_option")("global.random_seed"));
        // These are row positions, drawn with replacement as choice does by default, so a row can
        // occur more than once in the sample.
        py::object indices = state.attr("choice")(n, "size"_a = GLIMPSE_SAMPLE_SIZE);
        // The rows are taken by position, so the index of the user's frame may hold anything,
        // duplicates included.
        counting = df.attr("take")(indices);
    }
    // The frames to count each listed column on (whole, counting): a label that several
    // columns share stands for all of them, one row each, in their order.
    struct Entry {
        // For a small frame whole and counted are the same frame. The row is None until the first
        // pass has created it; the second pass relies on it being set.
        py::object label, whole, counted, row;
    };
    std::vector<Entry> entries;
    py::object frame_type = G("pd").attr("DataFrame");
    py::set listed;
    for (auto label_h : df_column_indices) {
        py::object label = py::reinterpret_borrow<py::object>(label_h);
        // A label shared by several columns is expanded into all of them at its first occurrence.
        // Without this test, two columns named a that are both listed would give four rows instead
        // of two.
        if (listed.contains(label)) continue;
        listed.add(label);
        py::object selection = column_of(df, label);
        // column_of gives a Series for a label that occurs once, and the frame can then be used as
        // it is. A DataFrame means that several columns bear the label.
        if (!py::isinstance(selection, frame_type)) {
            entries.push_back({label, df, counting, py::none()});
            continue;
        }
        // The sample holds the same columns in the same order, as only rows were picked, so
        // position i means the same column in selection and in sampled.
        py::object sampled = column_of(counting, label);
        size_t n_columns = py::len(selection.attr("columns"));
        for (size_t i = 0; i < n_columns; ++i) {
            py::list position;
            position.append(i);
            py::tuple at = py::make_tuple(py::slice(py::none(), py::none(), py::none()), position);
            // A list with one position keeps a frame of one column. The label is unique within it,
            // so uniques and missings get a Series from column_of although the label is ambiguous
            // in the full frame.
            entries.push_back({label, selection.attr("iloc")[at], sampled.attr("iloc")[at], py::none()});
        }
    }
    for (auto &entry : entries) {
        py::object label = entry.label;
        py::tuple uniques = self.attr("uniques")(entry.counted, label);
        py::tuple missings = self.attr("missings")(entry.counted, label);
        // On a large frame the row starts in the loading state, telling that its numbers come from
        // the sample; the second pass ends that state.
        py::object row = G("GlimpseRow")(
            "name"_a = tbn::builtin("str")(label), "dtype"_a = py::str(column_of(entry.counted, label).attr("dtype")),
            "unique_count"_a = uniques[0], "unique_percent"_a = uniques[1], "missings_count"_a = missings[0],
            "missings_percent"_a = missings[1], "loading"_a = large, "sample_size"_a = GLIMPSE_SAMPLE_SIZE);
        // The label itself, not its text: a column labelled 3 is the column 3.
        row.attr("on_click")(G("open_univariate_summary_callback")(label, df_manager, parent_tabs));
        content.append(row);
        entry.row = row;
        // The content is set again after each row, so the reader sees the table grow instead of
        // waiting for the last column.
        self.attr("set_content")(*py::tuple(content));
    }
    // For a small frame the first pass has already counted the whole columns, so its numbers are
    // final.
    if (!large) return;
    for (auto &entry : entries) {
        py::tuple uniques = self.attr("uniques")(entry.whole, entry.label);
        py::tuple missings = self.attr("missings")(entry.whole, entry.label);
        entry.row.attr("set_unique_and_missings")("unique_count"_a = uniques[0], "unique_percent"_a = uniques[1],
                                                      "missings_count"_a = missings[0],
                                                      "missings_percent"_a = missings[1]);
        // The loading state ends only after the final numbers are in place, row by row.
        entry.row.attr("loading") = false;
    }
}

// Returns a click handler with its data bound to it. The summary is built at the click and not
// here, so a long list of columns costs nothing until one is opened. The handler's last parameter
// is what the click passes in, and it is not used.
inline py::object open_univariate_summary_callback(py::object column, py::object df_manager, py::object parent_tabs) {
    py::object column_summary = tbn::import("tabulon.viz", "ColumnSummary");
    return tbn::bind(py::cpp_function(
                         [](py::object column_summary, py::object column, py::object df_manager,
                            py::object parent_tabs, py::object) {
                             column_summary("column"_a = column, "df_manager"_a = df_manager,
                                            "parent_tabs"_a = parent_tabs)
                                 .attr("render_in")(parent_tabs);
                         },
                         py::name("open_univariate_summary")),
                     column_summary, column, df_manager, parent_tabs);
}

// ---------------------------------------------------------------- glimpse and overview

inline py::object glimpse(py::object df, py::object outlet, py::object, py::kwargs kwargs) {
    // The keyword arguments go to the code hint, to the reducer and, through on_render, to the
    // GlimpseTable as well, so a keyword given to glimpse reaches all three.
    py::object hint = G("get_function_hint")("tbn.glimpse(" + df_old() + ")", **kwargs);
    py::object spacer = G("VSpace")("md");
    py::object shape = df.attr("shape");
    // The format code is a comma, which groups the digits: 1234567 rows read 1,234,567.
    py::object header = html("<h4>" + text(tbn::builtin("format")(shape[py::int_(0)], ",")) + " rows and " +
                             text(tbn::builtin("format")(shape[py::int_(1)], ",")) + " columns</h4>");
    // The reducer calls this with the columns to list as its only argument; the frame and the
    // keywords are bound in front of it. The table is thus built for the reduced set of columns
    // and not for the whole frame.
    py::object on_render = tbn::bind(py::cpp_function([](py::object df, py::dict kwargs, py::object df_column_indices) {
                                         return G("GlimpseTable")(df, "df_column_indices"_a = df_column_indices, **kwargs);
                                     }),
                                     df, kwargs);
    py::object reducer = G("ColumnsReducer")("df"_a = df, "max_columns"_a = 100, "on_render"_a = on_render, **kwargs);
    py::object notice = G("notification")("Click on a row for column details.", "type"_a = "info");
    outlet.attr("children") = py::make_tuple(hint, header, spacer, reducer, spacer, notice);
    return outlet;
}

// Each view is wrapped by lazy and handed to lazy_tabs, which by default selects the first tab.
// The glimpse is therefore loaded at once, the other tabs when they are opened.
inline py::object overview(py::object df, py::object, py::object, py::kwargs kwargs) {
    py::object hint = G("get_function_hint")("tbn.plot(" + df_old() + ")", **kwargs);
    py::list items;
    items.append(tab_item("Glimpse", lazy(G("glimpse"), py::make_tuple(df), kwargs)));
    // The predictor views are shown once the module has them.
    if (has("patterns")) items.append(tab_item("Predictor patterns", lazy(G("patterns"), py::make_tuple(df), kwargs)));
    if (has("correlations"))
        items.append(tab_item("Correlation Matrix", lazy(G("correlations"), py::make_tuple(df), kwargs)));
    return py::make_tuple(hint, G("lazy_tabs")(items, **kwargs));
}

// ---------------------------------------------------------------- preview grid

inline py::object qgrid_widget(py::object df, py::object show_rows, py::kwargs) {
    // Without a given number the grid shows at most ten rows: a frame of 4 rows gives 4, one of
    // 500 gives 10.
    if (show_rows.is_none()) show_rows = py::int_(std::min<size_t>(rows_of(df), 10));
    py::object visible = show_rows + py::int_(2);
    py::dict grid_options;
    grid_options["forceFitColumns"] = false;
    grid_options["editable"] = true;
    grid_options["enableColumnReorder"] = true;
    // The same number as lower and upper bound pins the height of the grid: with 4 rows shown,
    // both are 6.
    grid_options["minVisibleRows"] = visible;
    grid_options["maxVisibleRows"] = visible;
    return G("grid").attr("show_grid")(df, "show_toolbar"_a = false, "grid_options"_a = grid_options);
}

// ---------------------------------------------------------------- missing values

inline py::object missing_values(py::object df, py::object series_name, py::object outlet, py::object loading,
                                 py::kwargs kwargs) {
    // The bar and the loading widget are only a placeholder. The outlet is filled twice, first
    // with these and then with the result, so something is visible while the rows are being
    // collected.
    py::object progress = W("FloatProgress")("value"_a = 0.0, "min"_a = 0.0, "max"_a = 1.0);
    outlet.attr("children") = py::make_tuple(progress, loading);
    py::object result = G("missing_values_rows")(df, series_name, **kwargs);
    outlet.attr("children") = py::make_tuple(result);
    return outlet;
}

inline py::object missing_values_rows(py::object df, py::object series_name, py::kwargs) {
    auto percent_string = [](double ratio) {
        // The ratio comes as a fraction of one: 0.125 reads 12.50%.
        return text(py::str("{:2.2f}%").attr("format")(ratio * 100.0));
    };
    auto has_missing_values = [](py::object series) { return series.attr("isnull")().attr("sum")() > py::int_(0); };
    py::object series = column_of(df, series_name);
    // count leaves missing values out, so the difference to the length is the number of missing
    // ones: 12 rows with 9 values give 3.
    size_t valid_values_count = series.attr("count")().cast<size_t>();
    size_t total_length = py::len(series);
    size_t n_missing = total_length - valid_values_count;
    py::object detail;
    if (!has_missing_values(series)) {
        detail = html(esc(series_name) + " has no missing values!");
    } else {
        // This branch has at least one missing value, so total_length is not zero. The factor 1.0
        // turns the division of two whole numbers into one of floats.
        double p_missing = n_missing * 1.0 / total_length;
        py::object count_widget = html("<b>" + std::to_string(n_missing) + "</b> missing values - " +
                                       percent_string(p_missing) + " of all rows are missing");
        py::list top;
        top.append(series_name);
        // The mask keeps the rows where the column is missing, with all their other columns, so
        // that the reader can see what such rows have in common. The list top names the column for
        // the reordering.
        py::object rows = G("change_df_column_order")(df.attr("__getitem__")(series.attr("isnull")()), top);
        detail = vbox(py::make_tuple(count_widget, G("preview")(rows)));
    }
    return vbox(py::make_tuple(detail));
}

// ---------------------------------------------------------------- numeric distribution

inline py::object stats_frame(std::vector<const char *> names, py::list values, const char *value_column) {
    py::object pd = G("pd");
    py::list labels;
    for (auto n : names) labels.append(n);
    // The table holds floats (for the bars); whole numbers and exact decimals are
    // printed from their own values below, so that no digit is a float's.
    py::list numbers_of_rows, own_texts;
    for (py::handle v : values) {
        // Python's bool is a kind of int, so it has to be ruled out by name.
        bool whole = PyLong_Check(v.ptr()) && !PyBool_Check(v.ptr());
        bool decimal = py::isinstance(v, tbn::import("decimal", "Decimal"));
        numbers_of_rows.append(whole || decimal ? tbn::builtin("float")(v) : py::reinterpret_borrow<py::object>(v));
        // None marks a row that keeps the Styler's own number format; any other entry is printed
        // as it stands.
        own_texts.append(whole || decimal ? py::object(py::str(v)) : py::object(py::none()));
    }
    // The Series has no name, so to_frame calls its column 0 and reset_index moves the labels into
    // a column called index. These are the two names that the mapping below replaces, the first as
    // text and the second as the integer 0.
    py::object result = pd.attr("Series")(numbers_of_rows, "index"_a = labels).attr("to_frame")().attr("reset_index")();
    py::dict mapping;
    mapping["index"] = "";
    mapping[py::int_(0)] = value_column;
    result = result.attr("rename")("columns"_a = mapping);
    py::list value_columns;
    value_columns.append(value_column);
    // Bars for the finite values only: an infinite minimum or maximum has no length.
    // Nor has any bar when the span from zero to the values exceeds the largest float
    // (as between -1e308 and 1e308): the bars are left out then.
    py::object numbers = result[py::str(value_column)].attr("astype")("float64");
    py::object finite = G("np").attr("isfinite")(numbers);
    py::object styled = result.attr("style");
    py::object shown = numbers.attr("__getitem__")(finite);
    // Zero is always part of the span because the bars start there. For the values 3 and 8 the
    // span runs from 0 to 8, for -2 and 8 from -2 to 8. Without finite values both ends are 0.
    double low = std::min(0.0, py::len(shown) ? shown.attr("min")().cast<double>() : 0.0);
    double high = std::max(0.0, py::len(shown) ? shown.attr("max")().cast<double>() : 0.0);
    // Between -1e308 and 1e308 the difference overflows to infinity, and the table keeps its
    // numbers without bars.
    if (std::isfinite(high - low))
        styled = styled.attr("bar")("subset"_a = py::make_tuple(finite, value_columns),
                                    "color"_a = G("COLOR_BLUE_LIGHT"), "align"_a = "mid");
    py::dict formats;
    formats[""] = "<b>{}</b>";
    // This call covers the whole table and must come before the calls for single cells below: made
    // later, it would put the plain float format back over their exact texts.
    styled = styled.attr("format")(formats);
    for (size_t row = 0; row < py::len(own_texts); ++row) {
        py::object text = own_texts[row];
        if (text.is_none()) continue;
        py::list rows, columns;
        rows.append(py::int_(row));
        columns.append(value_column);
        // The function ignores the float it is given and returns the text of its row. So
        // 9007199254740993 keeps its last digit, where the float in the frame would print
        // 9007199254740992.
        styled = styled.attr("format")(py::cpp_function([text](py::object) { return text; }),
                                       "subset"_a = py::make_tuple(rows, columns));
    }
    return hide_index(white_background(styled));
}

// A statistic of whole numbers as the table prints it: a whole value as an integer
// (a Python int, exact at any size), any other as a float.
inline py::object shown_number(py::object value) {
    py::object fraction = tbn::import("fractions", "Fraction");
    if (py::isinstance(value, fraction)) {
        // A Fraction is kept in lowest terms, so a denominator of 1 is a complete test for a whole
        // value.
        if (value.attr("denominator").cast<long long>() == 1) return py::int_(value.attr("numerator"));
        py::object number = tbn::builtin("float")(value);
        if (std::fabs(number.cast<double>()) <= 9007199254740992.0) return number;
        // Beyond 2**53 a float would print digits of its own: the exact decimal, to six places.
        py::object decimal = tbn::import("decimal", "Decimal");
        // quantize fails when its result has more digits than the context allows. A value of 64
        // bits has up to 20 digits before the point and six are kept after it, so a precision of
        // 60 leaves ample room.
        py::object context = tbn::import("decimal", "Context")("prec"_a = 60);
        py::object exact = decimal(value.attr("numerator")).attr("__truediv__")(decimal(value.attr("denominator")));
        exact = context.attr("divide")(decimal(value.attr("numerator")), decimal(value.attr("denominator")));
        return exact.attr("quantize")(decimal("0.000001"), "context"_a = context);
    }
    py::object number = float_or_nan(value);
    double x = number.cast<double>();
    // NaN and the infinities have to be kept away from int, which raises on them; they are
    // returned as floats. A mean of 3.0 becomes 3, one of 2.5 stays.
    if (std::isfinite(x) && x == std::floor(x)) return tbn::builtin("int")(number);
    return number;
}

// Min, Q1, Median, Q3, Max, Mean and StdDev of a column of whole numbers (numpy's,
// nullable or pyarrow's integers), computed in a type that holds every value: floats
// hold whole numbers exactly only up to 2**53, so larger ones (ids, 2**64-1 of an
// unsigned column) are sorted and averaged as Python integers and fractions.
inline py::list integer_statistics(py::object column) {
    py::object np = G("np");
    py::object fraction = tbn::import("fractions", "Fraction");
    py::object dtype = column.attr("dtype");
    // Nullable and pyarrow types name the numpy type that matches them. Asking for it keeps whole
    // numbers whole, and it works because the missing values are dropped before the conversion.
    py::object numpy_dtype = py::hasattr(dtype, "numpy_dtype") ? dtype.attr("numpy_dtype") : dtype;
    py::object values = np.attr("sort")(column.attr("dropna")().attr("to_numpy")("dtype"_a = numpy_dtype));
    const long long n = py::len(values);
    py::list out;
    // A column without values has no statistics: NaN for each of the seven rows, so that the table
    // keeps its shape.
    if (n == 0) {
        for (int k = 0; k < 7; ++k) out.append(py::float_(NAN));
        return out;
    }
    // item gives a Python integer, so the arithmetic on it cannot overflow as it would in int64 or
    // uint64.
    auto element = [&](long long i) { return py::int_(values.attr("item")(i)); };
    // Linear interpolation between the neighbours, as pandas' quantile does.
    auto quantile = [&](long long quarters) -> py::object {
        // The position lies on a scale from 0 to n - 1, in exact quarters. For the values 1, 2, 3,
        // 10 the first quartile is at 3/4, which gives 1 + (2 - 1) * 3/4 = 1.75; the third is at
        // 9/4, which gives 3 + (10 - 3) * 1/4 = 4.75.
        py::object position = fraction(quarters * (n - 1), 4);
        // int cuts the fraction off, which for a position of zero or more is rounding down.
        long long i = tbn::builtin("int")(position).cast<long long>();
        py::object share = position.attr("__sub__")(py::int_(i));
        py::object low = fraction(element(i));
        // A position that falls on an element needs no neighbour. The test against n also keeps
        // the last element from reaching past the end, as with a single value.
        if (i + 1 >= n || !tbn::truthy(share)) return shown_number(low);
        py::object high = fraction(element(i + 1));
        return shown_number(low.attr("__add__")(high.attr("__sub__")(low).attr("__mul__")(share)));
    };
    py::object smallest = element(0), largest = element(n - 1);
    py::object limit = py::int_(1LL << 53);
    // The values are sorted, so checking the two ends covers the ones between them.
    bool exact = tbn::truthy(largest.attr("__le__")(limit)) && tbn::truthy(smallest.attr("__ge__")(limit.attr("__neg__")()));
    py::object mean, std;
    if (exact) {  // float64 holds every value and the sums pandas builds from them
        py::object floats = values.attr("astype")("float64");
        mean = shown_number(floats.attr("mean")());
        // The sample deviation divides by n - 1, so for a single value it is undefined and NaN is
        // shown.
        std = n > 1 ? float_or_nan(floats.attr("std")("ddof"_a = 1)) : py::float_(NAN);
    } else {
        py::object whole = values.attr("tolist")();
        // Python's sum of Python integers is exact at any size, where a sum in int64 could wrap
        // around.
        py::object total = tbn::builtin("sum")(whole);
        mean = shown_number(fraction(total, n));
        // The spread of the distances to the smallest value: exact as integers, small
        // enough as floats.
        py::object distances = values.attr("astype")("object").attr("__sub__")(smallest).attr("astype")("float64");
        std = n > 1 ? float_or_nan(distances.attr("std")("ddof"_a = 1)) : py::float_(NAN);
        // A float beyond 2**53 printed to six places shows digits it does not have.
        if (n > 1 && std::fabs(std.cast<double>()) > 9007199254740992.0)
            std = tbn::import("decimal", "Decimal")(tbn::repr(std));
    }
    out.append(smallest);
    out.append(quantile(1));
    out.append(quantile(2));
    out.append(quantile(3));
    out.append(largest);
    out.append(mean);
    out.append(std);
    return out;
}

// Whole-number columns go to integer_statistics, which works exactly; the rest is computed by
// pandas in floats. Both ways end in stats_frame with the same seven names, and the order of the
// values has to match these names.
inline py::object numeric_dist_stats_df(py::object df, py::object series_name, py::kwargs) {
    // Without its name: pandas 3 puts a Series' name into a text index for quantile,
    // which some labels (a lone surrogate) cannot enter.
    auto col = [&]() {
        py::object column = column_of(df, series_name);
        return py::isinstance(column, G("pd").attr("Series")) ? column.attr("rename")(py::none()) : column;
    };
    // Infinite values make some statistics undefined (NaN): no warnings into the cell.
    py::object quiet = G("np").attr("errstate")("all"_a = "ignore");
    // numpy's error state is entered by hand, as C++ has no with statement. It has to be left
    // again on each way out, or the warnings would stay switched off for the code that runs after
    // this.
    quiet.attr("__enter__")();
    py::list values;
    py::object types = tbn::import("pandas.api.types");
    py::object dtype = col().attr("dtype");
    // This test covers numpy's signed and unsigned integers as well as the nullable ones.
    if (tbn::truthy(types.attr("is_integer_dtype")(dtype)) && !tbn::truthy(types.attr("is_bool_dtype")(dtype))) {
        quiet.attr("__exit__")(py::none(), py::none(), py::none());
        return stats_frame({"Min", "Q1", "Median", "Q3", "Max", "Mean", "StdDev"}, integer_statistics(col()),
                           "Statistics");
    }
    // float16 sums overflow at 65504 (its standard deviation would read inf): in float64.
    bool half = py::isinstance(dtype, G("np").attr("dtype")) && tbn::str(dtype) == "float16";
    // The column is widened before each statistic, not after it: a sum that has overflowed in
    // float16 cannot be repaired by converting the result.
    auto wide = [&]() { return half ? col().attr("astype")("float64") : col(); };
    try {
    // Each result passes through float_or_nan because a nullable column without values answers
    // with pandas' NA, which is no float.
    values.append(float_or_nan(wide().attr("min")()));
    values.append(float_or_nan(wide().attr("quantile")(0.25)));
    values.append(float_or_nan(wide().attr("median")()));
    values.append(float_or_nan(wide().attr("quantile")(0.75)));
    values.append(float_or_nan(wide().attr("max")()));
    values.append(float_or_nan(wide().attr("mean")()));
    values.append(float_or_nan(wide().attr("std")()));
    } catch (py::error_already_set &) {
        // The error state is put back before the error travels on to the caller.
        quiet.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    quiet.attr("__exit__")(py::none(), py::none(), py::none());
    return stats_frame({"Min", "Q1", "Median", "Q3", "Max", "Mean", "StdDev"}, values, "Statistics");
}

inline py::object numeric_pos_neg_stats_df(py::object df, py::object series_name, py::kwargs) {
    py::object series = column_of(df, series_name);
    // Comparisons skip missing values (a nullable column's missing entries count nowhere).
    auto count_where = [&](const char *op) {
        // The conversion to a Python int matters: stats_frame recognises whole numbers by that
        // type and would print a numpy integer as a float, 3.000000 instead of 3.
        return py::int_(series.attr(op)(py::int_(0)).attr("sum")());
    };
    py::object zero_count = count_where("__eq__");
    py::object negative_count = count_where("__lt__");
    py::object positive_count = count_where("__gt__");
    py::list values;
    // The order follows the names below. The three counts can add up to less than the number of
    // rows: 3, 0, -2 and NaN give 1, 1 and 1.
    values.append(positive_count);
    values.append(zero_count);
    values.append(negative_count);
    return stats_frame({"Positive values", "Zero values", "Negative values"}, values, "Value counts");
}

// An Output widget holding the styled table as display data. The data is put in
// directly: formatting through IPython would make an IPython shell where none runs.
inline py::object styled_output(py::object styler) {
    py::object out = W("Output")();
    py::dict data;
    // The output dict follows the notebook format, with one entry per MIME type. A front end that
    // cannot show HTML falls back to the plain text, which is the unstyled frame.
    data["text/html"] = styler.attr("to_html")();
    data["text/plain"] = py::str(styler.attr("data"));
    py::dict output;
    output["output_type"] = "display_data";
    output["data"] = data;
    output["metadata"] = py::dict();
    out.attr("outputs") = py::make_tuple(output);
    return out;
}

// The two tables are computed before the outlet is touched, so an error in either leaves the
// outlet as it was.
inline py::object numeric_stats_dense(py::object df, py::object series_name, py::object outlet, py::object,
                                      py::kwargs) {
    py::object dist_stats = styled_output(G("numeric_dist_stats_df")(df, series_name));
    py::object pos_neg_stats = styled_output(G("numeric_pos_neg_stats_df")(df, series_name));
    outlet.attr("children") = py::make_tuple(dist_stats, pos_neg_stats);
    return outlet;
}

// The keyword arguments go to the histogram only; the tables on its right take none of them.
inline py::object column_numeric_distribution(py::object df, py::object series_name, py::object, py::object outlet,
                                              py::object, py::kwargs kwargs) {
    py::object stats_ = G("numeric_stats_dense")(df, series_name);
    py::object hist_ = G("LiveHistogram")(df, series_name, **kwargs);
    py::object side_by_side = W("HBox")(py::make_tuple(hist_, stats_));
    outlet.attr("children") = py::make_tuple(side_by_side);
    return outlet;
}

// ---------------------------------------------------------------- categoric and boolean distributions

// The value counts of a column as a frame: the values under `header`, then "Count".
inline py::object value_count_frame(py::object series, const std::string &header) {
    // value_counts sorts by falling count, which column_object_distribution relies on when it
    // shows the first ten rows as the top values.
    py::object counts = series.attr("value_counts")("dropna"_a = true);
    py::dict data;
    data[py::str(header)] = counts.attr("index");
    // The plain array drops the index of the counts, which consists of the values themselves.
    // Names and counts are then matched by position, and the rows are numbered from 0.
    data["Count"] = counts.attr("to_numpy")();
    py::list columns;
    columns.append(py::str(header));
    columns.append("Count");
    return G("pd").attr("DataFrame")(data, "columns"_a = columns);
}

// The number of rows of the value counts without missing values, counted without sorting them.
inline py::object category_count(py::object series, py::kwargs) {
    // Tries the cheap ways first. Columns known to hold unhashable values are counted by text
    // right away; the others by nunique, where a TypeError shows that a value could not be hashed
    // after all, and the text is used then. The lists [1], [1] and [2] count as 2.
    if (holds_unhashable_values(series)) return py::int_(values_by_text(series).attr("nunique")("dropna"_a = true));
    try {
        return py::int_(series.attr("nunique")("dropna"_a = true));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    return py::int_(values_by_text(series).attr("nunique")("dropna"_a = true));  // lists, dicts
}

// Shows the most frequent values with their counts and shares. Up to ten categories are shown in
// full; with more, the table stops after ten and the complete one waits behind a toggle.
inline py::object column_object_distribution(py::object df, py::object series_name, py::object, py::object outlet,
                                             py::object, py::kwargs kwargs) {
    py::list final_output;
    py::object series = column_of(df, series_name);
    long categories_count_ = G("category_count")(series).cast<long>();
    long shown_categories = categories_count_ > 10 ? 10 : categories_count_;
    std::string header = categories_count_ > 10 ? "Top " + std::to_string(shown_categories) + " values of column"
                                                : "All value counts of column";
    // Missing values are left out of this count, so the percentages refer to the values present
    // and add up to 100, apart from rounding.
    py::object count = series.attr("count")();
    py::object values_df = value_count_frame(series, header);
    // For the counts 3 and 1 among 4 values the columns read 75 and 25 in percent, 3 and 4 as the
    // running count, 75 and 100 as the running percentage. The cumulative columns build on the
    // sorted order and have to be computed before the table is cut to ten rows.
    values_df.attr("__setitem__")("%", py::object(values_df["Count"]) * py::float_(100.0) / count);
    values_df.attr("__setitem__")("Cum. count", values_df["Count"].attr("cumsum")());
    values_df.attr("__setitem__")("Cum. %", values_df["%"].attr("cumsum")());
    py::list count_subset, cum_subset;
    count_subset.append("Count");
    cum_subset.append("Cum. %");
    py::object color = G("COLOR_BLUE_LIGHT");
    py::object styled = values_df.attr("head")(10).attr("style").attr("bar")("subset"_a = count_subset, "color"_a = color,
                                                                           "align"_a = "mid");
    // The running percentage of the last row shown sets the length of the longest bar. If the top
    // ten cover 62.5 percent, that bar fills 62.5 percent of the cell, so bar lengths can be read
    // as shares of the column. At least one category is needed here; generic_summary answers
    // columns classed as empty or only_nans itself.
    double width = values_df["Cum. %"].attr("iloc")[py::int_(shown_categories - 1)].cast<double>();
    styled = styled.attr("bar")("subset"_a = cum_subset, "width"_a = bar_width(width), "color"_a = color, "align"_a = "mid");
    py::dict formats;
    formats["%"] = "{:.1f}";
    formats["Cum. %"] = "{:.1f}";
    styled = hide_index(white_background(styled.attr("format")(formats)));
    final_output.append(G("return_styled_df_as_widget")(styled));
    if (categories_count_ > 10) {
        // values_df still holds all categories, as head made a shorter frame only for the styled
        // table. The grid for it is built when the toggle is opened.
        py::object content = lazy(G("preview"), py::make_tuple(values_df), kwargs);
        py::object toggle = G("create_toggle_output")("all value counts", content);
        final_output.append(vbox(toggle));
    }
    outlet.attr("children") = py::tuple(final_output);
    return outlet;
}

inline py::object column_boolean_distribution(py::object df, py::object series_name, py::object, py::object outlet,
                                              py::object, py::kwargs) {
    py::object series = column_of(df, series_name);
    py::object count = series.attr("count")();
    py::object values_df = value_count_frame(series, "'" + formatted(series_name) + "' value");
    // The share refers to the values that are not missing, as in column_object_distribution. The
    // table is not cut, as column_summary_with_tabs_init sends only binary and boolean columns
    // here.
    values_df.attr("__setitem__")("%", py::object(values_df["Count"]) * py::float_(100.0) / count);
    py::list subset;
    subset.append("Count");
    py::object styled =
        values_df.attr("style").attr("bar")("subset"_a = subset, "color"_a = G("COLOR_BLUE_LIGHT"), "align"_a = "mid");
    styled = hide_index(white_background(styled));
    outlet.attr("children") = py::make_tuple(G("return_styled_df_as_widget")(styled));
    return outlet;
}

// ---------------------------------------------------------------- small summary

inline py::object column_small_summary(py::object df, py::object series_name, py::object outlet, py::object,
                                       py::kwargs kwargs) {
    py::object header = html("<h4>\"" + esc(series_name) + "\"</h4>");
    py::object series = column_of(df, series_name);
    py::object dtype = series.attr("dtype");
    // The distinct values that occur: unused categories are no values (as in the glimpse).
    long unique_n = G("category_count")(series).cast<long>();
    long missing_count = G("missing_values_count")(df, series_name).cast<long>();
    long rows = static_cast<long>(rows_of(df));
    // Valid and missing rows add up to the rows of the frame; the shares below rely on that.
    long valid_count = rows - missing_count;
    const char *uniques_column_name = "Uniques";
    const char *missing_values_column_name = "Missing values";
    py::list row;
    // The four entries follow the order of the column names below.
    row.append(py::str(dtype));
    row.append(valid_count);
    row.append(unique_n);
    row.append(missing_count);
    py::list columns;
    for (const char *c : {"Pandas dtype", "Valid", uniques_column_name, missing_values_column_name}) columns.append(c);
    py::list index;
    index.append(py::str(text(series_name)));  // shown only (hidden even): lone surrogates as escapes
    py::object table = G("pd").attr("DataFrame")(py::make_tuple(row), "columns"_a = columns, "index"_a = index);

    // apply calls this with the selected cells of a row and expects a list of the same length with
    // one CSS declaration per cell. Only one column is selected below, so the list has a single
    // entry.
    py::object fill_background = py::cpp_function(
        [](py::object data, py::object color, py::kwargs) {
            py::list out;
            size_t n = py::len(data);
            for (size_t i = 0; i < n; ++i) out.append(py::str("background-color: " + text(color)));
            return out;
        },
        py::name("fill_background"), py::arg("data"), py::arg("color") = "yellow");

    py::list missing_subset, uniques_subset;
    missing_subset.append(missing_values_column_name);
    uniques_subset.append(uniques_column_name);
    py::object styled = hide_index(table.attr("style"));
    // The green bar is the valid share of the rows, over the red of the missing share.
    // Without rows nothing is missing: the valid share is then the whole cell. Each of
    // the two shares that is not empty keeps a sliver the eye can see (16 missing among
    // 200,000 rows still show red; one valid value among them still shows green).
    double valid_share = rows > 0 ? valid_count * 100.0 / rows : 100;
    // Both limits apply only when both parts exist. With 16 missing among 200,000 rows the valid
    // share of 99.992 is cut to 98; with one valid value among them, 0.0005 is raised to 2.
    if (missing_count > 0 && valid_count > 0) valid_share = std::min(std::max(valid_share, SLIVER), 100 - SLIVER);
    if (missing_count > 0)  // a count of 0 draws no bar
        styled = styled.attr("bar")("subset"_a = missing_subset, "color"_a = G("COLOR_GREEN"), "align"_a = "mid",
                                    "width"_a = bar_width(valid_share));
    // White has to come before the red or green of the next step. The other way round it would
    // paint over that colour, and the missing share would no longer show.
    styled = white_background(styled);
    styled = styled.attr("apply")(fill_background, "axis"_a = 1, "subset"_a = missing_subset,
                                  "color"_a = missing_count == 0 ? G("COLOR_GREEN") : G("COLOR_RED"));
    // Without valid values there are no distinct ones: no bar.
    double unique_share = valid_count > 0 ? unique_n * 100.0 / valid_count : 0;
    if (unique_n > 0)
        styled = styled.attr("bar")("subset"_a = uniques_subset, "color"_a = G("COLOR_BLUE_LIGHT"), "align"_a = "mid",
                                    "width"_a = bar_width(unique_share));
    py::object output = G("return_styled_df_as_widget")(styled);
    py::list final_output;
    final_output.append(header);
    final_output.append(G("VSpace")("sm"));
    final_output.append(output);
    if (missing_count > 0) {
        py::object content = lazy(G("missing_values"), py::make_tuple(df, series_name), kwargs);
        final_output.append(vbox(G("create_toggle_output")("missing values", content)));
    }
    outlet.attr("children") = py::tuple(final_output);
    return outlet;
}

// ---------------------------------------------------------------- generic summary frame

inline py::object unsupported_dtype_distribution(py::object df, py::object series_name, py::object, py::object outlet,
                                                 py::object, py::kwargs) {
    std::string data_type = esc(column_of(df, series_name).attr("dtype"));
    std::string message = "Column <b>" + esc(series_name) + "</b> is of data type <b>" + data_type +
                          "</b>.\n            We currently don't support the data type <b>" + data_type + "</b>.";
    // The support address is a deployment setting; without one there is no link.
    py::object address = tbn::import("tabulon.config", "get_setting")("TABULON_SUPPORT_ADDRESS");
    if (!address.is_none()) {
        py::object quote = tbn::import("urllib.parse", "quote");
        std::string raw_type = text(column_of(df, series_name).attr("dtype"));
        // No character counts as safe here, so an ampersand or question mark within the text is
        // encoded and cannot be taken for the start of another field of the link.
        std::string subject = text(quote("Support of " + raw_type, "safe"_a = ""));
        std::string body = text(quote("Please add support for " + raw_type + ". For data type " + raw_type +
                                          ", I'd like to see [what would you like to see?]",
                                      "safe"_a = ""));
        // The at sign has to stay readable in the address, whereas the separators between subject
        // and body are added here, after the parts are encoded.
        std::string href = "mailto:" + text(quote(address, "safe"_a = "@")) + "?subject=" + subject + "&body=" + body;
        message += " If you'd\n            like us to support it, please\n            <a href=\"" + tbn::html_escape(href) +
                   "\">\n                send us an email\n            </a>.";
    }
    outlet.attr("children") = py::make_tuple(G("notification")(message, "type"_a = "error"));
    return outlet;
}

// Turns a distribution function into a full summary with the small summary on top. What is
// returned has the outlet handling wrapped around it, so generic_column_summary_tabbed can pass it
// to lazy like any other view.
inline py::object generic_summary(py::object column_distribution_function, py::kwargs) {
    py::object inner = py::cpp_function(
        [column_distribution_function](py::object df, py::object series_name, py::object target, py::object outlet,
                                       py::object, py::kwargs kwargs) {
            py::object summary = G("column_small_summary")(df, series_name, **kwargs);
            py::object spacer = G("VSpace")("xxxl");
            py::object series = column_of(df, series_name);
            std::string class_ = text(G("semantic_column_class")(series));
            py::object distribution;
            // The first three classes have nothing to distribute and get a sentence instead. This
            // also keeps columns without values away from the distribution functions.
            if (class_ == "empty") {
                distribution = html("The column is empty - there are no values<br><br>");
            } else if (class_ == "only_nans") {
                distribution = html("There are only missing values<br><br>");
            } else if (class_ == "constant") {
                // Missing values are dropped first, so that the value shown is not a missing one
                // that stands in front of it.
                py::object value = series.attr("dropna")().attr("iloc")[py::int_(0)];
                distribution = html("The column only contains a single, constant value:<br><code>" +
                                    tbn::html_escape(formatted(value)) + "</code><br><br>");
            } else {
                // The function is called without an outlet and its result is used as a widget. The
                // target is passed by name, so a distribution function has to accept it, at least
                // among its keyword arguments.
                distribution = column_distribution_function(df, series_name, "target"_a = target, **kwargs);
            }
            outlet.attr("children") = py::make_tuple(summary, spacer, distribution);
            return outlet;
        },
        py::name("generic_summary"), py::arg("df"), py::arg("series_name"), py::arg("target") = py::none(),
        py::arg("outlet") = py::none(), py::arg("loading") = py::none());
    return G("embeddable_with_outlet_blocking")(inner);
}

// ---------------------------------------------------------------- tabbed column summary

inline py::object generic_column_summary_tabbed(py::object df, py::object series_name, py::object summary_function,
                                                py::object target, py::object outlet, py::object, py::kwargs kwargs) {
    py::list tab_contents;
    py::object series = column_of(df, series_name);
    // A numeric column with only two values counts as binary and not as numeric, so it gets no
    // categoric tab: its overview is already a table of value counts.
    bool is_numeric_column = numeric_column(series) && !tbn::truthy(G("is_binary")(series));
    bool is_datetime = is_datetime_column(series);
    bool show_categoric_overview = is_numeric_column || is_datetime;
    // The target goes into a copy, so that only the two summary tabs receive it. The shared
    // keywords are passed on to the other tabs without it.
    py::dict with_target = kwargs.attr("copy")();
    with_target["target"] = target;
    py::tuple df_and_column = py::make_tuple(df, series_name);
    tab_contents.append(tab_item("Overview", lazy(summary_function, df_and_column, with_target)));
    if (show_categoric_overview) {
        // For numbers and dates the overview shows a chart, so the value counts are offered as a
        // tab of their own. For other columns the overview already is such a count.
        py::object categoric_summary_function = G("generic_summary")(G("column_object_distribution"), **kwargs);
        tab_contents.append(
            tab_item("Categoric overview", lazy(categoric_summary_function, df_and_column, with_target)));
    }
    if (G("missing_values_count")(df, series_name).cast<long>() > 0)
        tab_contents.append(tab_item("Missing values", lazy(G("missing_values"), df_and_column, kwargs)));
    // The views of two columns are offered once the module has them.
    bool can_compare = has("compare");
    // Comparing a column with itself would tell nothing, so the tab is left out when the column is
    // the target.
    if (!target.is_none() && target.not_equal(series_name) && can_compare)
        tab_contents.append(tab_item("vs Target", lazy(G("compare"), py::make_tuple(df, series_name, target), kwargs)));
    auto number_of_datetime_columns = [](py::object frame) {
        long n = 0;
        // A find that may start only at position 0 tests for a prefix, so that datetime64[ns]
        // counts and datetime64[ns, UTC] does too.
        for (auto dtype : frame.attr("dtypes")) n += text(dtype).rfind("datetime", 0) == 0 ? 1 : 0;
        return n;
    };
    auto has_any_datetime_columns = [&](py::object frame) { return number_of_datetime_columns(frame) > 0; };
    if (has_any_datetime_columns(df) && !is_datetime && can_compare) {
        // over_time draws its own views without a border: the summary's own border
        // keyword must not reach it twice.
        py::dict over_time_kwargs = kwargs.attr("copy")();
        if (over_time_kwargs.contains("border")) over_time_kwargs.attr("pop")("border");
        tab_contents.append(tab_item("Over time", lazy(G("over_time"), df_and_column, over_time_kwargs)));
    }
    if (has("bivariate_plot"))
        tab_contents.append(tab_item("Bivariate plots", lazy(G("bivariate_plot"), df_and_column, kwargs)));
    if (!is_datetime && has("predictors"))
        tab_contents.append(tab_item("Predictors", lazy(G("predictors"), df_and_column, kwargs)));
    py::object tabs_widget = G("lazy_tabs")(tab_contents);
    outlet.attr("children") = py::make_tuple(tabs_widget);
    return outlet;
}

// ---------------------------------------------------------------- column summary entry

// Membership tests, not selections: a list of the labels True and False would select rows.
inline bool columns_do_not_exist(py::object df, py::object columns_list) {
    // Stops at the first missing label. An empty list gives false, as none of its columns is
    // missing.
    for (auto column : columns_list)
        if (!has_column(df, py::reinterpret_borrow<py::object>(column))) return true;
    return false;
}

// Reports the first missing label only. Callers ask columns_do_not_exist first: when no label is
// missing, the loop ends without a message and an exception is raised instead.
inline py::object columns_missing_error(py::object df, py::object columns_list, py::object context) {
    for (auto column : columns_list) {
        if (!has_column(df, py::reinterpret_borrow<py::object>(column))) {
            std::string message = "<b>" + esc(context) + "</b><br>The column '" + esc(column) +
                                  "' does not exist in the dataframe (anymore).";
            return G("notification")(message, "type"_a = "error");
        }
    }
    raise_exception("Could not create the columns_missing_error");
}

// Prepares the frame step by step, picks the view by the column's type and puts hint, notes and
// tabs together. The order matters: the label must exist, then be unique, and only then can the
// values be replaced. After each replacement the series is read again, because the choice of the
// view depends on its new type.
inline void column_summary_with_tabs_init(py::object self, py::object df, py::object column, py::object target,
                                          py::kwargs kwargs) {
    std::string target_part = target.is_none() ? "" : ", target=" + label_code(target);
    py::object function_hint_ = G("get_function_hint")(
        "tbn.plot(" + df_old() + ", " + label_code(column) + target_part + ")", **kwargs);
    py::list column_list;
    column_list.append(column);
    if (tbn::truthy(G("columns_do_not_exist")(df, column_list))) {
        self.attr("set_content")(
            G("columns_missing_error")(df, column_list, "Error when trying to show the Column Summary:"));
        // The column cannot be selected from here on, so the message is the whole content of the
        // widget.
        return;
    }
    py::object series = column_of(df, column);
    py::object duplicate_note = py::none();
    if (py::isinstance(series, G("pd").attr("DataFrame"))) {
        // Several columns share the label: the summary is the first one's.
        duplicate_note = G("notification")(
            "The DataFrame has " + std::to_string(py::len(series.attr("columns"))) + " columns named '" + esc(column) +
                "'; this summary shows the first of them.",
            "type"_a = "info");
        // duplicated marks the second and later bearers of a label, and the inverted mask keeps
        // the first ones. Columns a, b, a give a, b. This thins out the whole frame, not only the
        // label asked for, so the tabs find each label once.
        df = df.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                           df.attr("columns").attr("duplicated")().attr("__invert__")())];
        series = column_of(df, column);
    }
    py::object text_note = py::none();
    if (holds_unhashable_values(series)) {
        // Lists and dicts cannot be counted as values: the summary counts their texts,
        // on a copy of the frame (the user's frame keeps its values).
        text_note = G("notification")(
            "The column holds values such as lists or dicts, which cannot be counted as they are; "
            "this summary counts them by their text.",
            "type"_a = "info");
        // A shallow copy is enough: assigning a column replaces it in the copy alone, and the data
        // of the other columns need not be duplicated.
        df = df.attr("copy")("deep"_a = false);
        df.attr("__setitem__")(column, values_by_text(series));
        series = column_of(df, column);
    }
    if (tbncols::arrow_type_is(series.attr("dtype"), "decimal")) {
        // pyarrow's decimals are numbers: summarised as floats, on a copy of the frame
        df = df.attr("copy")("deep"_a = false);
        df.attr("__setitem__")(column, series.attr("astype")("float64"));
        series = column_of(df, column);
    }
    const char *view;
    // The order of these tests decides. A column of 0 and 1 is both binary and numeric, and the
    // boolean view is meant for it, so that test comes before the numeric one. Columns that pass
    // none of the tests get the message about an unsupported type.
    if (tbn::truthy(G("is_binary")(series)) || tbn::truthy(G("is_bool_dtype")(series)))
        view = "column_boolean_distribution";
    else if (is_datetime_column(series))
        view = "datetime_column_distribution";
    else if (numeric_column(series))
        view = "column_numeric_distribution";
    else if (tbn::truthy(G("is_object")(series)) || tbn::truthy(G("is_dtype_timedelta")(series)) ||
             tbn::truthy(tbn::import("pandas.api.types", "is_string_dtype")(series.attr("dtype"))))
        view = "column_object_distribution";  // text of any dtype: object, str, string[pyarrow]
    else
        view = "unsupported_dtype_distribution";
    // The view is looked up by the name chosen above, so these texts have to match the names
    // registered in define_overview_and_summaries.
    py::object summary_function = G("generic_summary")(G(view), **kwargs);
    py::object tabbed_layout = G("generic_column_summary_tabbed")(df, column, summary_function, target, **kwargs);
    py::list content;
    content.append(function_hint_);
    if (!duplicate_note.is_none()) content.append(duplicate_note);
    if (!text_note.is_none()) content.append(text_note);
    content.append(tabbed_layout);
    self.attr("set_content")(*py::tuple(content));
}

// ---------------------------------------------------------------- datetime and over time

inline py::object datetime_column_distribution(py::object df, py::object series_name, py::kwargs kwargs) {
    // The chart is drawn from the frame that the RowsSampler passes to on_render, not from the
    // full one. The row limit for plots thus holds here too.
    py::object on_render = tbn::bind(py::cpp_function(
                                         [](py::object series_name, py::dict kwargs, py::object frame) {
                                             return G("UnivariateTimeSeriesChart")(frame, series_name, **kwargs);
                                         },
                                         py::name("content")),
                                     series_name, kwargs);
    return G("RowsSampler")("df"_a = df, "max_rows"_a = G("get_option")("plotly.row_limit"), "on_render"_a = on_render);
}

// The number of datetime columns decides the result: with one, the plot is returned directly; with
// none, a note explains how to get one; with several, each gets a toggle and its plot is drawn
// when that is opened.
inline py::object over_time(py::object df, py::object x, py::kwargs kwargs) {
    py::object columns = df.attr("columns");
    if (!tbn::truthy(columns.attr("__contains__")(x)))
        raise_exception("Column " + text(x) + " is not included in the dataframe columns " + text(columns));
    py::list datetime_columns;
    py::object dtypes = df.attr("dtypes");
    py::list labels(columns);
    // The types are read by position, because a label can occur twice or be a number, and a lookup
    // by label would then be ambiguous.
    for (size_t i = 0; i < labels.size(); ++i)
        if (tbn::truthy(G("is_datetime64_any_dtype")(dtypes.attr("iloc")[py::int_(i)]))) datetime_columns.append(labels[i]);
    if (datetime_columns.size() == 1)
        return G("plot")(df, datetime_columns[0], x, "border"_a = false, **kwargs);
    if (datetime_columns.size() == 0) {
        // Dates held as text are no datetime column yet: say how to make one.
        py::object hint = G("get_function_hint")("tbn.over_time(" + df_old() + ", " + label_code(x) + ")", **kwargs);
        py::object notice = G("notification")(
            "<b>The DataFrame has no datetime column</b>, so there is no time axis to show the column '" +
                esc(x) +
                "' over.<br>If a column holds dates as text (for example 2024-01-31), turn it into a datetime "
                "column first: choose \"Bulk change data types\" among the transformations of the interface, "
                "or run "
                "<code>df['date'] = pd.to_datetime(df['date'])</code> with the name of that column.",
            "type"_a = "info");
        return py::make_tuple(hint, notice);
    }
    py::list boxes;
    for (auto datetime_column : datetime_columns) {
        py::dict view_kwargs = kwargs.attr("copy")();
        // With one datetime column the same keyword given twice fails in the call itself. Here the
        // assignment below would silently replace the caller's value, so the error is raised by
        // hand and both cases behave alike.
        if (view_kwargs.contains("border"))
            tbn::raise_type_error("plot() got multiple values for keyword argument 'border'");
        view_kwargs["border"] = false;
        py::object content = lazy(G("plot"), py::make_tuple(df, datetime_column, x), view_kwargs);
        py::object toggle = G("create_toggle_output")(tbn::builtin("str")(datetime_column), content);
        boxes.append(vbox(toggle));
    }
    py::object hint = G("get_function_hint")("tbn.over_time(" + df_old() + ", " + label_code(x) + ")", **kwargs);
    return py::make_tuple(hint, vbox(boxes));
}

// ---------------------------------------------------------------- column list

const char *const DOC_COLUMNS_LIST =
    "\n    Create a list of buttons, one button for each column. With a click on a button, a summary\n"
    "    for that column opens up.\n    ";

// Checks the target before anything is drawn, then leaves the choice of columns to the reducer,
// which calls on_render with the columns to list. The target appears in the code hint, so the line
// shown there repeats the user's call.
inline py::object columns_view(py::object df, py::object target, py::object outlet, py::object, py::kwargs kwargs) {
    std::string target_part = target.is_none() ? "" : ", target=" + label_code(target);
    py::object hint = G("get_function_hint")("tbn.columns(" + df_old() + target_part + ")", **kwargs);
    py::object columns = df.attr("columns");
    if (!target.is_none() && !tbn::truthy(columns.attr("__contains__")(target)))
        raise_exception("Target column " + text(target) + " is not included in the dataframe columns " + text(columns));
    py::object on_render = tbn::bind(py::cpp_function([](py::object df, py::dict kwargs, py::object df_column_indices) {
                                         return G("ColumnsList")(df, "df_column_indices"_a = df_column_indices, **kwargs);
                                     }),
                                     df, kwargs);
    py::object reducer = G("ColumnsReducer")("df"_a = df, "max_columns"_a = 100, "on_render"_a = on_render, **kwargs);
    outlet.attr("children") = py::make_tuple(hint, reducer);
    return outlet;
}

// Creates one button per column and shows them in batches while the rest is being made. A button
// carries the label itself into the callback, so a column labelled 3 opens column 3 and not one
// named by the text.
inline void columns_list_init(py::object self, py::object, py::object df_column_indices, py::object df_manager,
                              py::object parent_tabs, py::kwargs) {
    py::object progress = W("FloatProgress")("value"_a = 0.0, "min"_a = 0.0, "max"_a = 1.0);
    self.attr("set_content")(progress, self.attr("loading"));
    py::list column_buttons;
    py::list labels(df_column_indices);
    for (size_t index = 0; index < labels.size(); ++index) {
        py::object column = labels[index];
        py::object button = G("Button")(
            "description"_a = "show '" + formatted(column) + "'", "icon"_a = "external-link",
            "layout"_a = W("Layout")("width"_a = "200px"),
            "on_click"_a = G("open_univariate_summary_callback")(column, df_manager, parent_tabs));
        column_buttons.append(button);
        // With 50 columns the bar stands at 9/50 = 0.18 when the first ten buttons appear. The
        // loop runs only when there are labels, so the divisor is not zero.
        progress.attr("value") = static_cast<double>(index) / static_cast<double>(py::len(df_column_indices));
        // Updating after every tenth button keeps the number of redraws low; the remainder appears
        // with the final call, which also takes the progress bar away.
        if (index % 10 == 9) self.attr("set_content")(progress, vbox(column_buttons));
    }
    self.attr("set_content")(vbox(column_buttons));
}

// ---------------------------------------------------------------- show/hide toggle

inline py::object create_toggle_output(py::object button_name, py::object lazy_widget_old, py::object style, py::kwargs) {
    py::list items(lazy_widget_old);
    // The pair is checked by hand, with the errors that unpacking into two names gives in Python.
    if (items.size() != 2) {
        if (items.size() > 2) tbn::raise_value_error("too many values to unpack (expected 2)");
        tbn::raise_value_error("not enough values to unpack (expected 2, got " + std::to_string(items.size()) + ")");
    }
    py::object lazy_widget_old_outlet = items[0];
    py::object callback = items[1];
    // The flag has to outlive this function, as the handler runs at later clicks. Holding it
    // through a shared pointer also lets the handler change it, since the captured copies in a
    // lambda are constant.
    auto already_loaded = std::make_shared<bool>(false);
    py::object toggable_outlet = W("HBox")(py::list());
    std::string name = formatted(button_name);

    py::object open_details = py::cpp_function(
        [toggable_outlet, lazy_widget_old_outlet, callback, already_loaded]() {
            // The outlet goes into the box before the callback runs, so whatever it shows while
            // loading is already visible.
            toggable_outlet.attr("children") = py::make_tuple(lazy_widget_old_outlet);
            if (*already_loaded) return;
            // The flag is set only after the callback has returned, so if loading fails, the next
            // opening tries again.
            callback();
            *already_loaded = true;
        },
        py::name("open_details"));
    py::object close_details = py::cpp_function(
        [toggable_outlet]() { toggable_outlet.attr("children") = py::tuple(); }, py::name("close_details"));

    auto create_activatable_button = [&](const std::string &deactive_description, py::object deactive_callback,
                                         const std::string &active_description, py::object active_callback) {
        // This handler lives on with the button after the function has ended, so it copies the
        // descriptions and callbacks instead of referring to them.
        py::object click_button = py::cpp_function(
            [deactive_description, deactive_callback, active_description, active_callback](py::object button) {
                // The button's own text is the only record of whether the box is open: it reads
                // show name while closed and hide name while open. It changes after the callback
                // has returned, so an opening that raises leaves the button ready for another try.
                if (text(button.attr("description")) == deactive_description) {
                    deactive_callback();
                    button.attr("description") = active_description;
                } else {
                    active_callback();
                    button.attr("description") = deactive_description;
                }
            },
            py::name("click_button"));
        return G("Button")("description"_a = deactive_description, "style"_a = style, "icon"_a = "search",
                           "layout"_a = W("Layout")("width"_a = "200px"), "on_click"_a = click_button);
    };
    py::object button = create_activatable_button("show " + name, open_details, "hide " + name, close_details);
    return py::make_tuple(button, toggable_outlet);
}

// ---------------------------------------------------------------- the rows

const char *const DOC_OVERVIEW =
    "\n    Create an overview over a dataset, containing e.g. a glimpse on the data.\n\n"
    "    :return: a lazy-loaded version of ipywidgets.Tab\n    ";
const char *const DOC_OPEN_UNIVARIATE =
    "\n    Create a column summary of column and display it in a new tab in the UI.\n\n"
    "    :param df_manager: Our data frame manager.\n    :param parent_tabs: object managing the tabs in the UI.\n    ";
const char *const DOC_GLIMPSE =
    "\n    Top-level function for displaying a glimpse table to the user. Lets user select columns for which she\n"
    "    wants to see the glimpse table.\n\n    ";
const char *const DOC_QGRID = "\n    Render any given dataset df as a Qgrid widget.\n    ";
const char *const DOC_MISSING_VALUES =
    "\n    Show the subset of df to the user where values in column df[series_name] are missing values.\n    ";
const char *const DOC_SMALL_SUMMARY =
    "\n    Create a small summary of a column, containing its data type, number of missings, and number of\n"
    "    unique values.\n    ";
const char *const DOC_COLUMNS =
    "\n    Top-level function for our entry point into univariate column summaries. Lets the user choose\n"
    "    which columns he wants to have listed in a list. When clicking on a column name, a univariate\n"
    "    summary of that column opens.\n    ";
const char *const DOC_OVER_TIME =
    "\n    Display values in column x over time (i.e. create a bivariate plot with column x on the yaxis\n"
    "    and values of a datetime column on the x-axis) for each datetime column that exists in df.\n    ";

// Registers the functions and classes above under the names by which they find each other through
// G. A name changed here has to be changed in those calls as well, and also in the view names of
// column_summary_with_tabs_init.
inline void define_overview_and_summaries(py::module_ &m) {
    auto df_ = py::arg("df");
    auto series_name_ = py::arg("series_name");
    auto target_ = py::arg("target") = py::none();
    auto outlet_ = py::arg("outlet") = py::none();
    auto loading_ = py::arg("loading") = py::none();

    define_function(m, "lazy_collection", {}, DOC_LAZY_COLLECTION, &lazy_collection, py::arg("collection_object"),
                    py::arg("contents"), py::arg("render_first_content"));
    define_function(
        m, "lazy_accordion", {}, nullptr,
        [](py::object contents, py::kwargs kwargs) {
            // No section is rendered at the start: an accordion begins closed, and each section
            // loads when it is opened.
            return G("lazy_collection")(W("Accordion"), contents, "render_first_content"_a = false, **kwargs);
        },
        py::arg("contents"));
    define_function(
        m, "lazy_tabs", {}, nullptr,
        [](py::object contents, py::object render_first_content, py::kwargs kwargs) {
            return G("lazy_collection")(W("Tab"), contents, "render_first_content"_a = render_first_content, **kwargs);
        },
        py::arg("contents"), py::arg("render_first_content") = true);
    define_function(m, "overview", {"high_level_function", "embeddable_plain_blocking"}, DOC_OVERVIEW, &overview, df_,
                    py::arg("with_preview") = false, target_);
    define_function(
        m, "missing_values_count", {}, "Count the number of missing values for a column in df.",
        [](py::object df, py::object series_name, py::kwargs) {
            // The count is that of the missing values, got as rows minus values present: 12 rows
            // with 9 values give 3. On a frame without rows it is 0.
            return py::int_(rows_of(df)) - py::int_(column_of(df, series_name).attr("count")());
        },
        df_, series_name_);
    define_function(
        m, "percent_of_max", {}, nullptr,
        [](py::object value_list, py::object max_value, py::kwargs) {
            // The conversion to int cuts off and does not round: a largest value of 5 against a
            // maximum of 8 gives 62.5 and so 62. A maximum of zero has no share and an empty list
            // no largest value.
            return tbn::builtin("int")(tbn::builtin("max")(value_list) / max_value * py::int_(100));
        },
        py::arg("value_list"), py::arg("max_value"));
    define_function(m, "open_univariate_summary_callback", {}, DOC_OPEN_UNIVARIATE, &open_univariate_summary_callback,
                    py::arg("column"), py::arg("df_manager"), py::arg("parent_tabs"));
    // uniques and missings are registered as methods because init_embeddable calls them through
    // the object, once per column and a second time on large frames.
    define_class(m, "GlimpseTable", "AsyncEmbeddable", DOC_GLIMPSE_TABLE)
        .def("missings", &glimpse_missings, df_, py::arg("column"))
        .def("uniques", &glimpse_uniques, df_, py::arg("column"))
        .def("init_embeddable", &glimpse_init, df_, py::arg("df_column_indices"), py::arg("df_manager") = py::none(),
             py::arg("parent_tabs") = py::none())
        .finish();
    define_function(m, "glimpse", {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_with_outlet_async"},
                    DOC_GLIMPSE, &glimpse, df_, outlet_, loading_);
    // Keywords are accepted but not passed on, so callers such as column_object_distribution can
    // hand over their own without the grid having to know them.
    define_function(
        m, "preview", {"high_level_function", "embeddable_plain_async"}, nullptr,
        [](py::object df, py::kwargs) { return G("qgrid_widget")(df); }, df_);
    define_function(m, "qgrid_widget", {}, DOC_QGRID, &qgrid_widget, df_, py::arg("show_rows") = py::none());
    define_function(m, "missing_values", {"high_level_function", "embeddable_with_outlet_async"}, DOC_MISSING_VALUES,
                    &missing_values, df_, series_name_, outlet_, loading_);
    define_function(m, "missing_values_rows", {}, nullptr, &missing_values_rows, df_, series_name_);
    define_function(m, "column_numeric_distribution", {"embeddable_with_outlet_blocking"},
                    "Summary statistics and univariate plot for numeric column series_name.",
                    &column_numeric_distribution, df_, series_name_, target_, outlet_, loading_);
    define_function(m, "column_object_distribution", {"embeddable_with_outlet_blocking"},
                    "Categorical univariate summary of column series_name.", &column_object_distribution, df_,
                    series_name_, target_, outlet_, loading_);
    define_function(m, "generic_column_summary_tabbed", {"embeddable_with_outlet_blocking"},
                    "Creates extensive summary information of column series_name.", &generic_column_summary_tabbed,
                    df_, series_name_, py::arg("summary_function"), target_, outlet_, loading_);
    define_function(m, "column_small_summary", {"embeddable_with_outlet_blocking"}, DOC_SMALL_SUMMARY,
                    &column_small_summary, df_, series_name_, outlet_, loading_);
    define_function(m, "column_boolean_distribution", {"embeddable_with_outlet_blocking"},
                    "Column distribution for a boolean column.", &column_boolean_distribution, df_, series_name_,
                    target_, outlet_, loading_);
    define_function(m, "unsupported_dtype_distribution", {"embeddable_with_outlet_blocking"},
                    "Captures any data type for which we don't provide a univariate summary yet.",
                    &unsupported_dtype_distribution, df_, series_name_, target_, outlet_, loading_);
    define_function(m, "generic_summary", {}, nullptr, &generic_summary, py::arg("column_distribution_function"));
    define_function(m, "numeric_stats_dense", {"embeddable_with_outlet_blocking"},
                    "Combines summary stats and stats on positive/negative/zero values.", &numeric_stats_dense, df_,
                    series_name_, outlet_, loading_);
    define_function(m, "numeric_dist_stats_df", {},
                    "Create a styled table containing summary statistics for column series_name in df.",
                    &numeric_dist_stats_df, df_, series_name_);
    define_function(m, "numeric_pos_neg_stats_df", {},
                    "Create a styled table with number of positive, negative, and zero values",
                    &numeric_pos_neg_stats_df, df_, series_name_);
    define_function(m, "category_count", {}, nullptr, &category_count, py::arg("series"));
    define_function(
        m, "column_summary", {"embeddable_plain_blocking"}, nullptr,
        [](py::args args, py::kwargs kwargs) { return G("_column_summary")(*args, **kwargs); });
    // Sends the call on by the type of the first positional argument: a DataFrame comes with a
    // column label, a Series stands alone. Anything else gives None without an error.
    define_function(m, "_column_summary", {"high_level_function", "embeddable_plain_blocking"}, nullptr,
                    [](py::args args, py::kwargs kwargs) -> py::object {
                        // Indexing the empty arguments would be an error of C++; this gives the
                        // error Python raises for an empty tuple.
                        if (args.size() == 0) tbn::raise(tbn::builtin("IndexError"), "tuple index out of range");
                        py::object first = args[0];
                        if (py::isinstance(first, G("pd").attr("DataFrame")))
                            return G("df_column_summary")(*args, **kwargs);
                        if (py::isinstance(first, G("pd").attr("Series")))
                            return G("series_column_summary")(*args, **kwargs);
                        return py::none();
                    });
    define_function(
        m, "df_column_summary", {"embeddable_plain_blocking"}, nullptr,
        [](py::args args, py::kwargs kwargs) { return G("column_summary_with_tabs")(*args, **kwargs); });
    define_function(
        m, "series_column_summary", {}, nullptr,
        [](py::object series, py::kwargs kwargs) {
            py::object frame = series.attr("to_frame")();
            // The label is read from the new frame and not from the Series: a Series without a
            // name becomes column 0, while its own name would be None.
            py::object label = frame.attr("columns")[py::int_(0)];
            return G("df_column_summary")(frame, label, **kwargs);
        },
        py::arg("series"));
    define_function(
        m, "columns_do_not_exist", {}, nullptr,
        [](py::object df, py::object columns_list) { return columns_do_not_exist(df, columns_list); }, df_,
        py::arg("columns_list"));
    define_function(m, "columns_missing_error", {}, nullptr, &columns_missing_error, df_, py::arg("columns_list"),
                    py::arg("context") = "Error:");
    define_class(m, "column_summary_with_tabs", "Embeddable", nullptr)
        .def("init_embeddable", &column_summary_with_tabs_init, df_, py::arg("column"), target_)
        .finish();
    define_function(m, "datetime_column_distribution", {"embeddable_plain_blocking"}, nullptr,
                    &datetime_column_distribution, df_, series_name_);
    define_function(m, "columns", {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_with_outlet_async"},
                    DOC_COLUMNS, &columns_view, df_, target_, outlet_, loading_);
    define_class(m, "ColumnsList", "AsyncEmbeddable", DOC_COLUMNS_LIST)
        .def("init_embeddable", &columns_list_init, py::arg("df") = py::none(), py::arg("df_column_indices") = py::none(),
             py::arg("df_manager") = py::none(), py::arg("parent_tabs") = py::none())
        .finish();
    define_function(m, "over_time", {"high_level_function", "embeddable_plain_async"}, DOC_OVER_TIME, &over_time, df_,
                    py::arg("x"));
}

// The default style is a plain string, passed on to the Button as it is. The views above reach the
// toggle through G by this name, so it has to be registered before one of them is drawn.
inline void define_toggle_output(py::module_ &m) {
    define_function(m, "create_toggle_output", {}, nullptr, &create_toggle_output, py::arg("button_name"),
                    py::arg("lazy_widget_old"), py::arg("style") = "secondary");
}

}  // namespace explore
