// The main interface: the DataFrame screen from which every other screen opens.
//
// What the rest of the package expects of this module
// ----------------------------------------------------
// create_dataframe_ui(df, symbols=, origin=, df_name=)
//   - Called by the display hook (tabulon.setup.notebook_display), off the kernel
//     thread, after the cell output is shown; imported at every call, never at load.
//     `origin` is "notebook_display"; `df_name` is the first variable bound to the
//     DataFrame, or None when none is.
//   - Returns the widget that the toggle row registers and shows. It may offer
//     `show_ui()` (no arguments), which the toggle row calls when the interface
//     arrives and whenever the user switches to it; an AttributeError raised in it
//     is swallowed there, anything else propagates.
//   - A failure leaves the row loading for good, so it must not fail for ordinary
//     DataFrames of any size: build only the shown rows.
//   - Here it returns a TabSection of a new DfManager(df, symbols, df_name=...) whose
//     only tab, not closable, is the Wrangler. A DataFrame that no variable holds is
//     named "df" (or "df_1", ... when taken), never after a variable of the user.
//
// Wrangler(df_manager=, parent_tabs=)
//   - Created with these two keywords (keyword-only, like every screen) by:
//       TabViewable._ipython_display_ (a tabbed screen shown in a cell),
//       Transformation._ipython_display_ (then display_transformation is called),
//       Loader._execute_internal after a load,
//       the start screen's CSV and Excel readers after a load,
//     and always added to a TabSection with add_tab(wrangler, closable=False).
//   - render_in(tab_window): must call the window's show_view, draw through
//     set_title and set_content, then call the window's show, in this order
//     (what Viewable.render_in does).
//   - df_did_change(): called through the tab section by the manager after every
//     change of the current DataFrame (often from an execution's timer thread).
//   - tab_got_selected(): called when its tab is activated, and through the
//     section's show_ui when the interface is shown again.
//   - display_transformation(transformation): shows a created transformation; the
//     result is not used. Where the code preview (`code_preview_group`) and the
//     insight (`_tbn_transformation_insight_outlet`) are shown is up to this module.
//   - parent_tabs: the tab section it lives in; screens pass it on and open tabs in
//     it with render_in (exploration views, column summaries, relation views).
//   - side_window_outlet: a window with loading and error modals beside the main
//     content. The row filter's "Convert To String" and the text-edit suggestions
//     push transformations onto it with add_to.
//   - DfManager.wrangler: the manager names the interface that shows it; screens
//     read df_manager.wrangler.parent_tabs and .side_window_outlet.
//   - show_ui(): optional; the notebook integration calls it if present.
//
// What it opens (each screen only when its module exists at call time, so no
// button leads nowhere):
//   - transformations, created with df_manager and parent_tabs (plus `column`
//     from the column menu), shown in the side window: the built-in ones of
//     tabulon.transformations and every TransformationPlugin.get_plugins() class;
//   - the column menu of one column: ColumnRenamerQuickAccess(df_manager, column,
//     parent_view) whose parent view's outlet must offer loader, error modal and
//     hide (the side window does); the transformations that take a `column`; the
//     text plugins with default_manipulation_options; TextEditSuggestions(
//     side_window_outlet, column, string_, df_manager=); ColumnSummary(column=,
//     df_manager=, parent_tabs=).render_in(parent_tabs);
//   - tabs: FrameVisualization, PivotView, FeatureRequestForm, the plot creator and
//     ViewPlugin.get_plugins(), with df_manager and parent_tabs, render_in(parent_tabs);
//   - windows with modals: SaveToVariableView, SaveAsCSVView, CodeExportView, with
//     df_manager, render_in(side window);
//   - after every change, the current DataFrame is bound in the user's namespace under
//     its name (the new DataFrame of a step is a variable the user can use);
//   - the history of executed transformations from the manager; the latest step can
//     be opened again and executed as an update (its input is the penultimate
//     DataFrame, which is only the input of the latest step).
//
// User data (DataFrame names, column labels, values, descriptions) reaches HTML
// only escaped; descriptions, which are HTML by design, keep only plain formatting
// tags and entities.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"
#include "transformations/text_columns.hpp"
#include "widgets/select_label.hpp"

#include <cctype>
#include <string>

static tbn::Ref Wrangler, ColumnMenu, MessageView, WranglerSideWindow;

namespace {

// ---------------------------------------------------------------- small helpers

py::object widgets(const char *name) { return tbn::ipywidgets(name); }
py::object viewables(const char *name) {
    return tbn::import("tabulon.helper.screen_viewables", name);
}
py::object outlets(const char *name) { return tbn::import("tabulon.helper.screen_outlets", name); }

// A module global, read when called (tests change them).
py::object global(const char *name) { return tbn::import("tabulon.wrangler", name); }

std::string esc(py::handle obj) { return tbn::html_escape(tbn::str(obj)); }

std::string thousands(py::handle number) {
    return py::str("{:,}").attr("format")(number).cast<std::string>();
}

// The message of the exception being handled, for the user: the package's own
// error carries HTML; anything else is text and is escaped.
py::object error_widget(const py::error_already_set &err) {
    py::object tabulon_error = py::none();
    try {
        tabulon_error = tbn::import("tabulon.helper", "TabulonError");
    } catch (py::error_already_set &) {
    }
    std::string html;
    if (!tabulon_error.is_none() && tbn::error_is(err, tabulon_error)) {
        html = tbn::str(err.value());
    } else {
        html = "<b>" + tbn::html_escape(tbn::str(err.type().attr("__name__"))) + ":</b> " +
               tbn::html_escape(tbn::str(err.value()));
    }
    try {
        return tbn::import("tabulon.helper", "notification")(html, "type"_a = "error");
    } catch (py::error_already_set &) {
        return widgets("HTML")(html);
    }
}

// Import `module` and return its attribute `name`, or None when the module or the
// name is not there. A module that fails to import is skipped as well: one broken
// screen must not keep the whole interface from showing.
py::object optional_attr(py::handle module, py::handle name) {
    try {
        // A module imported already is read from sys.modules (what import_module returns
        // then, without its import machinery: the catalogues are read on every refresh).
        py::object mod = py::module_::import("sys").attr("modules").attr("get")(module, py::none());
        if (mod.is_none()) mod = tbn::import("importlib", "import_module")(module);
        return py::getattr(mod, name, py::none());
    } catch (py::error_already_set &err) {
        if (!tbn::error_is(err, PyExc_Exception)) throw;
        return py::none();
    }
}

std::string first_line(py::handle text) {
    if (text.is_none()) return "";
    std::string s = tbn::str(text);
    size_t start = s.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    size_t end = s.find('\n', start);
    std::string line = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// ---------------------------------------------------------------- descriptions

bool starts_with_ci(const std::string &s, size_t pos, const std::string &word) {
    if (pos + word.size() > s.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[pos + i])) != word[i]) return false;
    }
    return true;
}

// A description is HTML that a transformation builds around user data. Keep its
// plain formatting tags and character references; escape everything else.
std::string sanitize_description(const std::string &html) {
    static const char *tags[] = {"<b>",    "</b>",      "<i>",       "</i>",  "<em>",
                                 "</em>",  "<strong>",  "</strong>", "<u>",   "</u>",
                                 "<code>", "</code>",   "<br>",      "<br/>", "<br />"};
    std::string out;
    out.reserve(html.size() + 16);
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            bool kept = false;
            for (const char *tag : tags) {
                std::string t(tag);
                if (starts_with_ci(html, i, t)) {
                    out += t;
                    i += t.size();
                    kept = true;
                    break;
                }
            }
            if (!kept) {
                out += "&lt;";
                ++i;
            }
            continue;
        }
        if (c == '&') {
            size_t j = i + 1;
            bool ok = false;
            if (j < html.size() && html[j] == '#') {
                ++j;
                bool hex = j < html.size() && (html[j] == 'x' || html[j] == 'X');
                if (hex) ++j;
                size_t digits = 0;
                while (j < html.size() && digits < 8 &&
                       (hex ? std::isxdigit(static_cast<unsigned char>(html[j]))
                            : std::isdigit(static_cast<unsigned char>(html[j])))) {
                    ++j;
                    ++digits;
                }
                ok = digits > 0 && j < html.size() && html[j] == ';';
            } else {
                size_t letters = 0;
                while (j < html.size() && letters < 32 &&
                       std::isalnum(static_cast<unsigned char>(html[j]))) {
                    ++j;
                    ++letters;
                }
                ok = letters > 0 && std::isalpha(static_cast<unsigned char>(html[i + 1])) &&
                     j < html.size() && html[j] == ';';
            }
            if (ok) {
                out.append(html, i, j + 1 - i);
                i = j + 1;
            } else {
                out += "&amp;";
                ++i;
            }
            continue;
        }
        if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&#x27;";
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

// ---------------------------------------------------------------- preview table

const char *PREVIEW_STYLE =
    "<style>"
    ".tabulon-wrangler-preview{overflow-x:auto;max-width:100%}"
    ".tabulon-wrangler-table{border-collapse:collapse;font-size:12px;font-family:var(--jp-code-"
    "font-family,monospace)}"
    ".tabulon-wrangler-table th,.tabulon-wrangler-table td{padding:3px 8px;text-align:right;"
    "white-space:nowrap;border-bottom:1px solid var(--jp-border-color2,#e0e0e0);max-width:24em;"
    "overflow:hidden;text-overflow:ellipsis;line-height:1.4}"
    ".tabulon-wrangler-table thead th{border-bottom:1px solid var(--jp-border-color1,#bdbdbd);"
    "vertical-align:bottom}"
    ".tabulon-wrangler-table tbody th{color:var(--jp-ui-font-color2,#757575);font-weight:normal}"
    ".tabulon-wrangler-dtype{color:var(--jp-ui-font-color2,#757575);font-weight:normal;"
    "font-size:11px}"
    "</style>";

// The text of one cell, cut to a readable length before it is escaped.
std::string cell_text(py::handle value, size_t max_chars) {
    py::str text = py::str(value);
    if (py::len(text) > max_chars) {
        py::object cut = text.attr("__getitem__")(py::slice(0, static_cast<py::ssize_t>(max_chars), 1));
        text = py::str(py::object(cut + py::str("\u2026")));
    }
    return tbn::html_escape(tbn::shown_text(text));
}

// The HTML of one page of a DataFrame: at most `rows` rows from `row_start` and at
// most `columns` columns from `column_start`. Only that page is touched, so the cost
// does not grow with the size of the DataFrame.
std::string preview_html(py::object df, long row_start, long column_start, long rows, long columns) {
    py::object pd = tbn::import("pandas");
    if (!py::isinstance(df, pd.attr("DataFrame"))) {
        return "<pre>" + tbn::html_escape(tbn::repr(df)) + "</pre>";
    }
    py::tuple shape = df.attr("shape");
    long n_rows = shape[0].cast<long>(), n_columns = shape[1].cast<long>();
    row_start = std::max(0L, std::min(row_start, std::max(0L, n_rows - 1)));
    column_start = std::max(0L, std::min(column_start, std::max(0L, n_columns - 1)));
    long row_stop = std::min(n_rows, row_start + std::max(0L, rows));
    long column_stop = std::min(n_columns, column_start + std::max(0L, columns));

    // The rows first: pandas 2.2 takes df.iloc[rows, columns] by the columns first,
    // which copies every row of them whenever the frame's columns sit in several
    // blocks (0.65 s at 10,000,000 rows). The columns are cut only where the frame is
    // wider than the page.
    py::object page = df.attr("iloc")[py::slice(row_start, row_stop, 1)];
    if (column_start != 0 || column_stop != n_columns)
        page = page.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                                py::slice(column_start, column_stop, 1))];
    py::list labels = page.attr("columns").attr("tolist")();
    py::list index = page.attr("index").attr("tolist")();
    // Each column's cells as pandas shows them: its markers of missing values (NaN,
    // <NA>, NaT, None), floats formatted per column at the display precision, dates
    // without a time where no value has one. Line breaks come escaped, one line a cell
    // (a categorical column adds its categories below).
    size_t n_page_rows = index.size();
    std::vector<std::vector<py::object>> shown(labels.size());
    py::object whole_cells = pd.attr("option_context")("display.max_colwidth", py::none());  // cut below
    whole_cells.attr("__enter__")();
    // The page's columns by position (`items` yields each once, also under a label
    // that several columns share).
    py::object items = n_page_rows > 0 ? page.attr("items")() : py::object(py::list());
    py::list dtypes;
    size_t j = 0;
    for (py::handle item : items) {
        size_t at = j++;
        py::object column = py::reinterpret_borrow<py::tuple>(item)[1];
        dtypes.append(column.attr("dtype"));
        try {
            // pandas' formatter compares float16 values with 1e6, which float16 cannot
            // hold, and warns into the cell: float32 holds every float16 value exactly.
            if (tbn::str(column.attr("dtype")) == "float16") column = column.attr("astype")("float32");
            py::list lines = py::str(column.attr("to_string")("index"_a = false, "header"_a = false)).attr("split")("\n");
            if (lines.size() < n_page_rows) continue;
            for (size_t i = 0; i < n_page_rows; ++i) shown[at].push_back(py::str(lines[i]).attr("strip")());
        } catch (py::error_already_set &err) {
            if (!err.matches(PyExc_Exception)) throw;
            shown[at].clear();  // the cells' own text instead
        }
    }
    whole_cells.attr("__exit__")(py::none(), py::none(), py::none());
    if (n_page_rows == 0) dtypes = page.attr("dtypes").attr("tolist")();
    // The cells' own values, for the columns that pandas could not format.
    py::list values;
    bool every_column_shown = true;
    for (auto &cells : shown) every_column_shown = every_column_shown && !cells.empty();
    if (n_page_rows > 0 && !every_column_shown)
        values = page.attr("to_numpy")("dtype"_a = py::module_::import("builtins").attr("object")).attr("tolist")();

    std::string html = PREVIEW_STYLE;
    html += "<div class=\"tabulon-wrangler-preview\"><table class=\"tabulon-wrangler-table\"><thead><tr><th></th>";
    for (size_t j = 0; j < labels.size(); ++j) {
        std::string label = esc(labels[j]);
        html += "<th title=\"" + label + "\">" + label + "<br><span class=\"tabulon-wrangler-dtype\">" +
                esc(dtypes[j]) + "</span></th>";
    }
    html += "</tr></thead><tbody>";
    for (size_t i = 0; i < n_page_rows; ++i) {
        html += "<tr><th>" + cell_text(index[i], 60) + "</th>";
        for (size_t j = 0; j < labels.size(); ++j) {
            py::object value = shown[j].empty() ? py::object(py::list(values[i])[j]) : shown[j][i];
            html += "<td>" + cell_text(value, 100) + "</td>";
        }
        html += "</tr>";
    }
    html += "</tbody></table></div>";
    if (n_rows == 0) html += "<p>The DataFrame has no rows.</p>";
    return html;
}

// ---------------------------------------------------------------- catalogues

// Built-in transformations: (module, class, label). Read at call time; entries whose
// module is not there are skipped.
py::list default_transformations() {
    const char *table[][3] = {
        {"tabulon.transformations.row_filter", "RowFilter", "Filter rows"},
        {"tabulon.transformations.assign_values_transformation", "AssignValuesTransformation",
         "Set values by conditions"},
        {"tabulon.transformations.aggregate_transformation", "GroupbyWithMultiselect",
         "Aggregate/Group by"},
        {"tabulon.transformations.merge_transformation", "MergeTransformation", "Join dataframes"},
        {"tabulon.transformations.concat", "Concat", "Concatenate"},
        {"tabulon.transformations.widen_transformation", "WidenTransformation",
         "Pivot long to wide format"},
        {"tabulon.transformations.lengthen_transformation", "LengthenTransformation",
         "Unpivot / Melt wide to long format"},
        {"tabulon.transformations.bucket_column", "BucketColumn", "Bin column"},
        {"tabulon.transformations.date_parts_extractor", "DatePartsExtractor", "Datetime attributes"},
        {"tabulon.transformations.resample_datetime", "ResampleDatetime", "Change datetime frequency"},
        {"tabulon.transformations.category_codes_encoder", "CategoryCodesEncoder",
         "Encode categories as integer codes"},
        {"tabulon.transformations.dummy_encoding_transformation", "DummyEncodingTransformation",
         "One Hot Encode column(s)"},
        {"tabulon.transformations.column_renamer", "ColumnRenamerTransformation", "Rename column"},
        {"tabulon.transformations.column_renamer", "RenameMultipleColumnsTransformation",
         "Rename column(s)"},
        {"tabulon.transformations.column_mover", "ColumnMover", "Change column order"},
        {"tabulon.transformations.fill_missing_values", "FillMissingValues", "Replace missing values"},
        {"tabulon.transformations.substitute_value_transformation", "SubstituteValueTransformation",
         "Replace exact values"},
        {"tabulon.transformations.choose_columns", "ChooseColumns", "Select or drop columns"},
        {"tabulon.transformations.drop_missing_transformation", "DropMissingTransformation",
         "Drop missing values"},
        {"tabulon.transformations.duplicate_column", "DuplicateColumn", "Copy Column"},
        {"tabulon.transformations.tidy_column_names", "TidyColumnNames", "Clean column names"},
        {"tabulon.transformations.duplicate_dataframe", "DuplicateDataframe", "Copy Dataframe"},
        {"tabulon.transformations.to_string_transformer", "ToStringTransformer",
         "Convert column to string"},
    };
    py::list out;
    for (auto &row : table) out.append(py::make_tuple(row[0], row[1], row[2]));
    return out;
}

// Transformations that open on one column from the column menu: (module, class,
// label, keyword, kind). The keyword "column" passes the label as `column`; the
// keyword "default_manipulation_options" passes it as its "selected_column_name".
// The kind is the data type of the columns the screen works on ("text", "datetime",
// "number"; "any" for every column; an entry without one takes any column).
py::list default_column_transformations() {
    const char *table[][5] = {
        {"tabulon.transformations.row_filter", "RowFilter", "Filter rows", "column", "any"},
        {"tabulon.transformations.bucket_column", "BucketColumn", "Bin column", "column", "number"},
        {"tabulon.transformations.date_parts_extractor", "DatePartsExtractor", "Datetime attributes",
         "column", "datetime"},
        {"tabulon.transformations.resample_datetime", "ResampleDatetime", "Change datetime frequency",
         "column", "datetime"},
        {"tabulon.transformations.column_mover", "ColumnMover", "Change column order", "column", "any"},
        {"tabulon.transformations.lengthen_transformation", "LengthenTransformation",
         "Unpivot / Melt wide to long format", "column", "any"},
        {"tabulon.transformations.to_string_transformer", "ToStringTransformer",
         "Convert column to string", "column", "any"},
        {"tabulon.transformation_plugins.text_transformations", "SplitString", "Split string",
         "default_manipulation_options", "text"},
        {"tabulon.transformation_plugins.text_transformations", "FindAndReplaceText",
         "Find and replace text", "default_manipulation_options", "text"},
    };
    py::list out;
    for (auto &row : table) out.append(py::make_tuple(row[0], row[1], row[2], row[3], row[4]));
    return out;
}

// What a kind of column is called in messages.
std::string kind_name(const std::string &kind) {
    if (kind == "text") return "text column";
    if (kind == "datetime") return "datetime column";
    if (kind == "number") return "numeric column";
    return "column";
}

// Whether the column `column` of `df` is of `kind` (see above). A label that names
// several columns has no single data type and fits only "any".
bool column_fits(py::object df, py::handle column, const std::string &kind) {
    if (kind != "text" && kind != "datetime" && kind != "number") return true;
    py::object series, dtype;
    try {
        series = df.attr("__getitem__")(column);
        if (!py::hasattr(series, "dtype")) return false;
        dtype = series.attr("dtype");
    } catch (py::error_already_set &err) {
        if (!tbn::error_is(err, PyExc_Exception)) throw;
        return false;
    }
    py::object types = tbn::import("pandas.api", "types");
    if (kind == "datetime") return tbn::truthy(types.attr("is_datetime64_any_dtype")(dtype));
    if (kind == "number")
        return tbn::truthy(types.attr("is_numeric_dtype")(dtype)) && !tbn::truthy(types.attr("is_bool_dtype")(dtype));
    // Text: the columns that the text screens take, read on their values.
    return tbntext::holds_text(series);
}

// Views: (module, class, label, where). "tab" opens as a tab of the section,
// "window" in the side window.
py::list default_views() {
    const char *table[][4] = {
        {"tabulon.views.frame_visualization", "FrameVisualization", "Explore", "tab"},
        {"tabulon.views.plot_creator", "PlotCreator", "Plot creator", "tab"},
        {"tabulon.views.pivot_view", "PivotView", "Pivot table", "tab"},
        {"tabulon.views.save_to_variable", "SaveToVariableView", "Export to variable", "window"},
        {"tabulon.views.save_as_csv", "SaveAsCSVView", "Export to CSV", "window"},
        {"tabulon.views.code_export", "CodeExportView", "Export code", "window"},
        {"tabulon.views.feature_request_form", "FeatureRequestForm", "Feature request", "tab"},
    };
    py::list out;
    for (auto &row : table) out.append(py::make_tuple(row[0], row[1], row[2], row[3]));
    return out;
}

// Modules whose import registers plugin classes with the plugin registry.
py::list default_plugin_modules() {
    py::list out;
    for (const char *name : {"tabulon.transformation_plugins.text_transformations",
                             "tabulon.transformation_plugins.mass_retype",
                             "tabulon.transformation_plugins.rolling_calculations",
                             "tabulon.transformation_plugins.drop_sparse_columns"}) {
        out.append(py::str(name));
    }
    return out;
}

py::list plugin_classes(const char *base_name) {
    py::list out;
    // Importing a plugin module registers its plugins.
    for (py::handle module : py::list(global("PLUGIN_MODULES"))) optional_attr(module, py::str("__name__"));
    py::object base = optional_attr(py::str("tabulon.plugins"), py::str(base_name));
    if (base.is_none()) return out;
    py::object get_plugins = py::getattr(base, "get_plugins", py::none());
    if (get_plugins.is_none()) return out;
    for (py::handle cls : get_plugins()) out.append(cls);
    return out;
}

// Every transformation that exists now: dicts with "label", "description" and "class".
py::list available_transformations() {
    py::list out;
    py::set seen;
    for (py::handle entry : py::list(global("TRANSFORMATIONS"))) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(entry);
        py::object cls = optional_attr(t[0], t[1]);
        if (cls.is_none() || seen.contains(cls)) continue;
        seen.add(cls);
        out.append(py::dict("label"_a = t[2], "description"_a = first_line(py::getattr(cls, "__doc__", py::none())),
                            "class"_a = cls));
    }
    for (py::handle cls : plugin_classes("TransformationPlugin")) {
        if (seen.contains(cls)) continue;
        seen.add(cls);
        py::object name = py::getattr(cls, "name", py::none());
        py::object label = name.is_none() ? cls.attr("__name__") : py::str(name);
        py::object description = py::getattr(cls, "description", py::none());
        std::string text = description.is_none() ? "" : tbn::str(description);
        if (text.empty()) text = first_line(py::getattr(cls, "__doc__", py::none()));
        out.append(py::dict("label"_a = label, "description"_a = text, "class"_a = cls));
    }
    return out;
}

// Every view that exists now: dicts with "label", "class" and "where".
py::list available_views() {
    py::list out;
    for (py::handle entry : py::list(global("VIEWS"))) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(entry);
        py::object cls = optional_attr(t[0], t[1]);
        if (cls.is_none()) continue;
        // A view may say that it has nothing to offer now (a setting it needs is unset).
        py::object available = py::getattr(cls, "is_available", py::none());
        if (!available.is_none() && !tbn::truthy(available())) continue;
        out.append(py::dict("label"_a = t[2], "class"_a = cls, "where"_a = t[3]));
    }
    for (py::handle cls : plugin_classes("ViewPlugin")) {
        py::object name = py::getattr(cls, "name", py::none());
        py::object label = name.is_none() ? cls.attr("__name__") : py::str(name);
        out.append(py::dict("label"_a = label, "class"_a = cls, "where"_a = "tab"));
    }
    return out;
}

// Column actions that exist now: dicts with "label", "class", "keyword" and "kind".
py::list available_column_transformations() {
    py::list out;
    for (py::handle entry : py::list(global("COLUMN_TRANSFORMATIONS"))) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(entry);
        py::object cls = optional_attr(t[0], t[1]);
        if (cls.is_none()) continue;
        py::object kind = py::len(t) > 4 ? py::object(t[4]) : py::object(py::str("any"));
        out.append(py::dict("label"_a = t[2], "class"_a = cls, "keyword"_a = t[3], "kind"_a = kind));
    }
    return out;
}

// ---------------------------------------------------------------- the history

// The executed steps of a manager, oldest first: dicts with at least "description".
py::list history_of(py::handle manager) {
    py::object getter = py::getattr(manager, "get_transformations", py::none());
    if (getter.is_none()) return py::list();
    return py::list(getter());
}

// The transformation object of the latest step, when it can be executed again as an
// update: the one the manager names, or else the one of the screens shown in the side
// window whose result record was replaced by the latest change.
py::object latest_step_transformation(py::object self, py::handle latest_entry) {
    py::object named = py::none();
    if (py::isinstance<py::dict>(latest_entry)) {
        py::dict entry = py::reinterpret_borrow<py::dict>(latest_entry);
        if (entry.contains("transformation")) named = entry["transformation"];
    }
    if (!named.is_none()) return named;
    py::object ref = self.attr("_latest_step");
    py::object t = ref.is_none() ? py::object(py::none()) : ref();
    if (t.is_none()) return t;
    // It must still be the latest step: same result name and description.
    py::object result = py::getattr(t, "result", py::none());
    if (result.is_none() || !py::isinstance<py::dict>(latest_entry)) return py::none();
    py::dict entry = py::reinterpret_borrow<py::dict>(latest_entry);
    for (const char *key : {"new_df_name", "description"}) {
        if (!entry.contains(key) || !py::reinterpret_borrow<py::dict>(result).contains(key)) return py::none();
        if (!result[key].equal(entry[key])) return py::none();
    }
    return t;
}

// After a change: find the screen of the side window that was just executed (its
// result record is a new object).
void note_executed_step(py::object self) {
    py::object seen = self.attr("_seen_results");
    py::object executed = py::none();
    py::object side = self.attr("_side_window");
    if (side.is_none()) return;
    py::object shown = side.attr("_shown_transformations");
    for (py::handle t : py::list(shown)) {
        py::object result = py::getattr(t, "result", py::none());
        if (result.is_none()) continue;
        if (!seen.attr("get")(t).is(result)) executed = py::reinterpret_borrow<py::object>(t);
        seen[t] = result;
    }
    if (!executed.is_none()) self.attr("_latest_step") = tbn::import("weakref", "ref")(executed);
}

// ---------------------------------------------------------------- Wrangler

py::object button(const std::string &label, py::object on_click, const char *style = "") {
    py::object b = widgets("Button")("description"_a = label, "button_style"_a = style,
                                     "layout"_a = widgets("Layout")("width"_a = "auto"));
    b.attr("on_click")(on_click);
    return b;
}

// A button of the interface's lists. They share one layout and one style (no code
// changes them for a single button): a button is one widget model instead of three,
// and the interface comes up with a third of the models.
py::object list_button(py::object self, const std::string &label, py::object on_click,
                       py::object tooltip = py::none()) {
    py::object b = widgets("Button")("description"_a = label, "layout"_a = self.attr("_list_button_layout"),
                                     "style"_a = self.attr("_list_button_style"), "tooltip"_a = tooltip);
    b.attr("on_click")(on_click);
    return b;
}

// A class list for a widget made with its classes (no message to change them after).
py::list css(const char *name) {
    py::list classes;
    classes.append(name);
    return classes;
}

// Makes the interface's texts (HTML widgets) with one shared layout and style.
py::object text_maker(py::object self) {
    py::object layout = self.attr("_text_layout"), style = self.attr("_text_style");
    return py::cpp_function(
        [layout, style](py::object value) { return widgets("HTML")("value"_a = value, "layout"_a = layout, "style"_a = style); },
        py::arg("value") = "");
}

// The side window is made when a screen is first shown in it, and placed beside the
// main area then.
py::object side_window(py::object self) {
    py::object side = self.attr("_side_window");
    if (!side.is_none()) return side;
    py::list holder = self.attr("_root_holder");
    py::object on_show = tbn::bind(py::cpp_function([](py::list holder) {
                                       if (py::len(holder)) holder[0].attr("layout").attr("min_height") = "560px";
                                   }),
                                   holder);
    py::object on_hide = tbn::bind(py::cpp_function([](py::list holder) {
                                       if (py::len(holder)) holder[0].attr("layout").attr("min_height") = py::none();
                                   }),
                                   holder);
    side = WranglerSideWindow.get()("on_show"_a = on_show, "on_hide"_a = on_hide);
    self.attr("_side_window") = side;
    py::object root = self.attr("_root");
    root.attr("children") = py::tuple(root.attr("children")) + py::make_tuple(side);
    return side;
}

void show_in_side_window(py::object self, py::object view, bool push) {
    py::object side = self.attr("side_window_outlet");
    if (push)
        view.attr("add_to")(side);
    else
        view.attr("render_in")(side);
}

void show_message(py::object self, const std::string &title, py::object widget) {
    py::object view = MessageView.get()("df_manager"_a = self.attr("df_manager"), "title"_a = title,
                                       "message"_a = widget);
    show_in_side_window(self, view, false);
}

// Run `open` and show its failure in the side window instead of losing it in the
// button's callback handling.
template <typename F>
void guarded(py::object self, const char *what, F &&open) {
    try {
        open();
    } catch (py::error_already_set &err) {
        show_message(self, what, error_widget(err));
    }
}

// Holds the interface's lock of its deferred part: the part is made, and refreshed
// with the DataFrame, by one thread at a time.
struct RestLock {
    py::object lock;
    explicit RestLock(py::object self) : lock(self.attr("_rest_lock")) { lock.attr("acquire")(); }
    ~RestLock() {
        try {
            lock.attr("release")();
        } catch (py::error_already_set &) {
        }
    }
};

// How long the later part waits for the thread that rendered the first look.
constexpr double REST_BUILD_WAIT_SECONDS = 2.0;

bool rest_built(py::object self) { return tbn::truthy(self.attr("_rest_built")); }

// The parts of the interface that `_build_rest` makes.
const char *const REST_PARTS[] = {"_version_notice", "_views_row", "_search_input", "_history", "_history_label",
                                  "_column_dropdown", "_updating_columns", "_pager", "_previous_rows_button",
                                  "_next_rows_button", "_previous_columns_button", "_next_columns_button",
                                  "_page_label", "_list_button_layout", "_list_button_style"};

void refresh_rest(py::object self, bool pager = true);

void build_rest(py::object self) {
    RestLock hold(self);
    if (rest_built(self)) return;
    py::object layout = widgets("Layout");
    py::object html = text_maker(self);
    py::object weak = tbn::import("weakref", "ref")(self);
    self.attr("_list_button_layout") = layout("width"_a = "auto");
    self.attr("_list_button_style") = widgets("ButtonStyle")();

    // The notice of a newer release (an empty widget when there is none, when the
    // check is switched off or when it cannot run).
    py::object notice;
    try {
        notice = tbn::import("tabulon.version", "maybe_show_new_version_notification")();
    } catch (py::error_already_set &) {
        notice = html();
    }
    self.attr("_version_notice") = notice;
    // The view buttons wrap beside an open side window (the style sheet narrows the row),
    // so that none of them lies under it.
    self.attr("_views_row") = widgets("Box")("layout"_a = layout("flex_flow"_a = "row wrap"),
                                             "_dom_classes"_a = css("tabulon-wrangler-views"));

    // Transformations: a search box above one button per transformation.
    py::object search = widgets("Text")("placeholder"_a = "Search transformations",
                                        "continuous_update"_a = true,
                                        "layout"_a = layout("width"_a = "320px"),
                                        "_dom_classes"_a = css("tabulon-wrangler-search"));
    search.attr("observe")(py::cpp_function([weak](py::object change) {
                               py::object me = weak();
                               if (!me.is_none()) me.attr("filter_transformations")(change["new"]);
                           }),
                           "names"_a = "value");
    self.attr("_search_input") = search;

    // Paging of the data preview.
    auto pager = [weak](long drow, long dcolumn) {
        return py::cpp_function([weak, drow, dcolumn](py::object) {
            py::object me = weak();
            if (me.is_none()) return;
            long rows = global("PREVIEW_ROWS").cast<long>();
            long columns = global("PREVIEW_COLUMNS").cast<long>();
            me.attr("show_preview_page")(me.attr("_preview_row_start").cast<long>() + drow * rows,
                                         me.attr("_preview_column_start").cast<long>() + dcolumn * columns);
        });
    };
    self.attr("_previous_rows_button") = list_button(self, "Previous rows", pager(-1, 0));
    self.attr("_next_rows_button") = list_button(self, "Next rows", pager(1, 0));
    // The two column buttons show and hide together: one layout for both.
    py::object column_pager_layout = layout("width"_a = "auto");
    for (auto pager_button : {std::make_pair("_previous_columns_button", -1L), std::make_pair("_next_columns_button", 1L)}) {
        py::object b = widgets("Button")("description"_a = pager_button.second < 0 ? "Previous columns" : "Next columns",
                                         "layout"_a = column_pager_layout, "style"_a = self.attr("_list_button_style"));
        b.attr("on_click")(pager(0, pager_button.second));
        self.attr(pager_button.first) = b;
    }
    self.attr("_page_label") = html();
    self.attr("_pager") = widgets("HBox")(py::make_tuple(
        self.attr("_previous_rows_button"), self.attr("_next_rows_button"),
        self.attr("_previous_columns_button"), self.attr("_next_columns_button"),
        self.attr("_page_label")), "layout"_a = self.attr("_text_layout"));

    // Column menu: choose a column, its menu opens in the side window.
    py::object dropdown = widgets("Dropdown")("description"_a = "Column menu",
                                              "options"_a = py::list(),
                                              "style"_a = py::dict("description_width"_a = "initial"),
                                              "layout"_a = layout("width"_a = "360px"));
    dropdown.attr("observe")(py::cpp_function([weak](py::object change) {
                                 py::object me = weak();
                                 py::object position = change["new"];
                                 if (me.is_none() || position.is_none()) return;
                                 if (me.attr("_updating_columns").cast<bool>()) return;
                                 py::object df = me.attr("get_df")();
                                 py::object column = df.attr("columns")[position];
                                 me.attr("open_column_menu")(column);
                                 me.attr("_column_dropdown").attr("value") = py::none();
                             }),
                             "names"_a = "value");
    self.attr("_column_dropdown") = dropdown;
    self.attr("_updating_columns") = false;

    self.attr("_history") =
        widgets("VBox")("layout"_a = self.attr("_text_layout"), "_dom_classes"_a = css("tabulon-wrangler-history"));
    self.attr("_history_label") = html("<b>History</b>");

    self.attr("_rest_built") = true;
    refresh_rest(self);
    self.attr("_main_area").attr("children") = py::make_tuple(
        self.attr("_version_notice"), self.attr("_header"), self.attr("_insight_outlet"), self.attr("_views_row"),
        self.attr("_transformations_label"), self.attr("_search_input"), self.attr("_transformation_list"),
        self.attr("_history_label"), self.attr("_history"), self.attr("_data_label"),
        self.attr("_column_dropdown"), self.attr("_preview"), self.attr("_pager"));
    // The views this part offers (a column's summary first) import their modules ahead,
    // and what a large frame's pictures need.
    try {
        py::object df = self.attr("df_manager").attr("get_current_df")();
        if (!py::isinstance(df, tbn::import("pandas", "DataFrame"))) df = py::none();
        tbn::import("tabulon.viz", "import_view_modules")(df);
    } catch (py::error_already_set &) {  // a head start only: the views import what they need
    }
}

// A part of the deferred rest that is asked for before it was made is made then.
py::object wrangler_getattr(py::object self, py::str name) {
    py::dict own = tbn::builtin("vars")(self);
    std::string wanted = name;
    if (own.contains("_rest_built")) {
        for (const char *part : REST_PARTS) {
            if (wanted == part) {
                build_rest(self);
                return tbn::builtin("object").attr("__getattribute__")(self, name);
            }
        }
    }
    tbn::raise(PyExc_AttributeError, "'" + tbn::str(py::type::of(self).attr("__name__")) +
                                         "' object has no attribute '" + wanted + "'");
}

void wrangler_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(Wrangler.handle(), self).attr("__init__")(*args, **kwargs);
    py::object layout = widgets("Layout");

    self.attr("_rest_built") = false;
    self.attr("_rest_lock") = tbn::import("threading", "RLock")();
    self.attr("_preview_row_start") = 0;
    self.attr("_preview_column_start") = 0;
    self.attr("_transformation_classes") = py::list();
    self.attr("_transformation_search_texts") = py::list();
    self.attr("_latest_step") = py::none();
    self.attr("_seen_results") = tbn::import("weakref", "WeakKeyDictionary")();
    self.attr("_content_box") = py::none();
    self.attr("_history_rows") = py::list();
    self.attr("_history_empty") = py::none();

    // The side window covers the right part of the interface while it shows a screen
    // (the style sheet places it); the interface is then kept tall enough for it. It is
    // made when first used (`side_window_outlet`).
    py::list holder;  // the root box, filled in below
    self.attr("_root_holder") = holder;
    self.attr("_side_window") = py::none();
    self.attr("_view_buttons") = py::dict();
    self.attr("_text_layout") = layout();
    self.attr("_text_style") = tbn::import("ipywidgets.widgets.widget_string", "HTMLStyle")();

    py::object html = text_maker(self);
    self.attr("_header") = html();
    self.attr("_insight_outlet") = widgets("VBox")("layout"_a = self.attr("_text_layout"));
    // One model for every transformation's button; a click opens the transformation
    // of that position.
    py::object transformation_list =
        tbn::import("tabulon.widgets", "ButtonList")("_dom_classes"_a = css("tabulon-wrangler-transformations"));
    py::object weak_self = tbn::import("weakref", "ref")(self);
    transformation_list.attr("on_click")(py::cpp_function([weak_self](py::object, py::object index) {
        py::object me = weak_self();
        if (me.is_none()) return;
        py::list classes = me.attr("_transformation_classes");
        long i = index.cast<long>();
        if (i >= 0 && i < static_cast<long>(py::len(classes))) me.attr("open_transformation")(classes[i]);
    }));
    self.attr("_transformation_list") = transformation_list;
    self.attr("_preview") = widgets("HTML")("layout"_a = self.attr("_text_layout"), "style"_a = self.attr("_text_style"),
                                            "_dom_classes"_a = css("tabulon-wrangler-preview-outlet"));
    self.attr("_transformations_label") = html("<b>Transformations</b>");
    self.attr("_data_label") = html("<b>Data</b>");

    // The first look: the header, the transformations and the first page of the data.
    // The rest (views, search, history, column menu, pager, release notice) is made by
    // `_build_rest`, right after the first render off the calling thread, or at once
    // when one of its parts is used before (`__getattr__`).
    py::object main_area = widgets("VBox")(py::make_tuple(
        self.attr("_header"), self.attr("_insight_outlet"), self.attr("_transformations_label"),
        self.attr("_transformation_list"), self.attr("_data_label"), self.attr("_preview")),
        "layout"_a = layout("flex"_a = "1 1 0%", "min_width"_a = "0"), "_dom_classes"_a = css("tabulon-wrangler-main"));
    self.attr("_main_area") = main_area;
    py::object root = widgets("HBox")(py::make_tuple(main_area), "layout"_a = layout("width"_a = "100%"),
                                      "_dom_classes"_a = css("tabulon-wrangler"));
    holder.append(root);
    self.attr("_root") = root;

    py::object manager = self.attr("df_manager");
    if (!manager.is_none()) manager.attr("wrangler") = self;
}

// The transformation list is one browser-drawn row of buttons (`ButtonList`): its
// labels and tooltips, with the class and the search text of each entry kept here.
// Traits are only written when they change, so a refresh that finds the same
// transformations sends nothing.
void refresh_transformations(py::object self) {
    py::list labels, tooltips, classes, search_texts;
    for (py::handle entry : available_transformations()) {
        py::object cls = entry["class"];
        labels.append(py::str(entry["label"]));
        tooltips.append(py::str(entry["description"]));
        classes.append(cls);
        search_texts.append(py::str(tbn::str(entry["label"]) + " " + tbn::str(entry["description"]) + " " +
                                    tbn::str(cls.attr("__name__")))
                                .attr("casefold")());
    }
    self.attr("_transformation_classes") = classes;
    self.attr("_transformation_search_texts") = search_texts;
    py::object list = self.attr("_transformation_list");
    tbn::with_hold_sync(list, [&] {
        if (!py::object(list.attr("labels")).equal(labels)) list.attr("labels") = labels;
        if (!py::object(list.attr("tooltips")).equal(tooltips)) list.attr("tooltips") = tooltips;
        self.attr("filter_transformations")(rest_built(self) ? py::object(self.attr("_search_input").attr("value"))
                                                              : py::object(py::str("")));
    });
}

py::list filter_transformations(py::object self, py::object text) {
    py::object needle = py::str(text).attr("casefold")().attr("strip")();
    py::list words = needle.attr("split")();
    py::list search_texts = self.attr("_transformation_search_texts");
    py::object list = self.attr("_transformation_list");
    py::list all_labels = list.attr("labels");
    py::list shown, labels;
    for (size_t i = 0; i < py::len(search_texts); ++i) {
        py::object haystack = search_texts[i];
        bool match = true;
        for (py::handle word : words) {
            if (!haystack.attr("__contains__")(word).cast<bool>()) {
                match = false;
                break;
            }
        }
        if (match) {
            shown.append(py::int_(i));
            labels.append(all_labels[i]);
        }
    }
    if (!py::object(list.attr("shown")).equal(shown)) list.attr("shown") = shown;
    return labels;
}

// The row of view buttons; a view's button is made once and kept across refreshes.
void refresh_views(py::object self) {
    py::list row;
    py::dict buttons = self.attr("_view_buttons");
    py::dict fresh;
    py::object weak = tbn::import("weakref", "ref")(self);
    for (py::handle entry : available_views()) {
        py::object cls = entry["class"];
        py::object where = entry["where"];
        py::object key = py::make_tuple(cls, where, entry["label"]);
        py::object b;
        if (buttons.contains(key)) {
            b = buttons[key];
        } else {
            b = list_button(self, tbn::str(entry["label"]), py::cpp_function([weak, cls, where](py::object) {
                                py::object me = weak();
                                if (!me.is_none()) me.attr("open_view")(cls, where);
                            }));
        }
        fresh[key] = b;
        row.append(b);
    }
    self.attr("_view_buttons") = fresh;
    self.attr("_views_row").attr("children") = py::tuple(row);
}

// A step whose description is empty or only its class name is named by its title in
// the list of transformations.
std::string step_title(py::handle entry, const std::string &description) {
    if (!py::isinstance<py::dict>(entry)) return description;
    py::dict step = py::reinterpret_borrow<py::dict>(entry);
    if (!step.contains("type")) return description;
    std::string type = tbn::str(step["type"]);
    std::string plain = tbn::str(py::str(description).attr("strip")());
    for (const char *tag : {"<b>", "</b>"}) {
        for (size_t at; (at = plain.find(tag)) != std::string::npos;) plain.erase(at, std::string(tag).size());
    }
    if (!plain.empty() && plain != type) return description;
    for (py::handle row : py::list(global("TRANSFORMATIONS"))) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(row);
        if (py::len(t) > 2 && tbn::str(t[1]) == type) return "<b>" + esc(t[2]) + "</b>";
    }
    return description;
}

// The history's rows are kept across refreshes: a row's text is updated where it
// changed, and only the latest row gets (or loses) its Edit button. Rows no longer
// listed are closed, so that their widgets leave the page.
void refresh_history(py::object self) {
    py::list history = history_of(self.attr("df_manager"));
    py::object html = text_maker(self);
    py::object weak = tbn::import("weakref", "ref")(self);
    py::object editable = history.size() ? latest_step_transformation(self, history[history.size() - 1])
                                         : py::object(py::none());
    py::list kept = self.attr("_history_rows");  // dicts: box, label, button, editable
    py::list rows, records;
    for (size_t i = 0; i < history.size(); ++i) {
        py::object entry = history[i];
        std::string description;
        if (py::isinstance<py::dict>(entry) && py::reinterpret_borrow<py::dict>(entry).contains("description"))
            description = tbn::str(entry["description"]);
        py::str text(std::to_string(i + 1) + ". " + step_title(entry, sanitize_description(description)));
        py::dict row;
        if (i < py::len(kept)) {
            row = kept[i];
            if (!py::object(row["label"].attr("value")).equal(text)) row["label"].attr("value") = text;
        } else {
            // Made with its class: no message to add it after.
            py::object label = widgets("HTML")("value"_a = text, "layout"_a = self.attr("_text_layout"),
                                               "style"_a = self.attr("_text_style"),
                                               "_dom_classes"_a = css("tabulon-wrangler-history-entry"));
            row["label"] = label;
            row["button"] = py::none();
            row["editable"] = py::none();
            row["box"] = widgets("HBox")(py::make_tuple(label), "layout"_a = self.attr("_text_layout"));
        }
        py::object wanted = i + 1 == history.size() ? editable : py::object(py::none());
        if (!py::object(row["editable"]).is(wanted)) {
            if (!row["button"].is_none()) row["button"].attr("close")();
            py::object button = py::none();
            if (!wanted.is_none()) {
                // The step's screen lives as long as its button: bound, where the collector sees it.
                button = list_button(self, "Edit", tbn::bind(py::cpp_function([](py::object weak, py::object t, py::object) {
                                                                 py::object me = weak();
                                                                 if (!me.is_none()) me.attr("display_transformation")(t);
                                                             }),
                                                             weak, wanted));
            }
            row["button"] = button;
            row["editable"] = wanted;
            row["box"].attr("children") =
                button.is_none() ? py::tuple(py::make_tuple(row["label"])) : py::tuple(py::make_tuple(row["label"], button));
        }
        records.append(row);
        rows.append(row["box"]);
    }
    for (size_t i = history.size(); i < py::len(kept); ++i) {
        py::dict row = kept[i];
        for (const char *part : {"button", "label", "box"})
            if (!row[part].is_none()) row[part].attr("close")();
    }
    self.attr("_history_rows") = records;
    if (history.size() == 0) {
        py::object empty = self.attr("_history_empty");
        if (empty.is_none() || py::getattr(empty, "comm", py::none()).is_none())
            self.attr("_history_empty") = html("<i>No transformations yet.</i>");
        rows.append(self.attr("_history_empty"));
    }
    py::tuple shown(rows);
    if (!py::object(self.attr("_history").attr("children")).equal(shown)) self.attr("_history").attr("children") = shown;

    // The insight of the latest step, under the header.
    py::list insight;
    if (!editable.is_none()) {
        py::object outlet = py::getattr(editable, "_tbn_transformation_insight_outlet", py::none());
        if (!outlet.is_none()) insight.append(outlet);
    }
    self.attr("_insight_outlet").attr("children") = py::tuple(insight);
}

// The pager's label and buttons for the page shown.
void update_pager(py::object self) {
    py::object df = self.attr("get_df")();
    long rows = global("PREVIEW_ROWS").cast<long>();
    long columns = global("PREVIEW_COLUMNS").cast<long>();
    long row_start = self.attr("_preview_row_start").cast<long>();
    long column_start = self.attr("_preview_column_start").cast<long>();
    long n_rows = 0, n_columns = 0;
    bool is_frame = py::isinstance(df, tbn::import("pandas", "DataFrame"));
    if (is_frame) {
        py::tuple shape = df.attr("shape");
        n_rows = shape[0].cast<long>();
        n_columns = shape[1].cast<long>();
    }
    long row_stop = std::min(n_rows, row_start + rows);
    long column_stop = std::min(n_columns, column_start + columns);
    std::string label;
    if (is_frame) {
        label = "Rows " + thousands(py::int_(n_rows ? row_start + 1 : 0)) + "\u2013" +
                thousands(py::int_(row_stop)) + " of " + thousands(py::int_(n_rows));
        if (n_columns > columns) {
            label += " \u00b7 columns " + thousands(py::int_(column_start + 1)) + "\u2013" +
                     thousands(py::int_(column_stop)) + " of " + thousands(py::int_(n_columns));
        }
    }
    self.attr("_page_label").attr("value") = label;
    self.attr("_previous_rows_button").attr("disabled") = row_start == 0;
    self.attr("_next_rows_button").attr("disabled") = row_stop >= n_rows;
    bool wide = n_columns > columns;
    py::object hidden = wide ? py::object(py::none()) : py::object(py::str("none"));
    self.attr("_previous_columns_button").attr("layout").attr("display") = hidden;
    self.attr("_next_columns_button").attr("layout").attr("display") = hidden;
    self.attr("_previous_columns_button").attr("disabled") = column_start == 0;
    self.attr("_next_columns_button").attr("disabled") = column_stop >= n_columns;
}


void show_preview_page(py::object self, long row_start, long column_start) {
    py::object df = self.attr("get_df")();
    long rows = global("PREVIEW_ROWS").cast<long>();
    long columns = global("PREVIEW_COLUMNS").cast<long>();
    long n_rows = 0, n_columns = 0;
    py::object pd = tbn::import("pandas");
    bool is_frame = py::isinstance(df, pd.attr("DataFrame"));
    if (is_frame) {
        py::tuple shape = df.attr("shape");
        n_rows = shape[0].cast<long>();
        n_columns = shape[1].cast<long>();
    }
    // Pages start at multiples of the page size and stay inside the frame.
    auto clamp = [](long start, long size, long total) {
        if (size <= 0) return 0L;
        long last = total > 0 ? ((total - 1) / size) * size : 0;
        start = std::max(0L, std::min(start, last));
        return (start / size) * size;
    };
    row_start = clamp(row_start, rows, n_rows);
    column_start = clamp(column_start, columns, n_columns);
    self.attr("_preview_row_start") = row_start;
    self.attr("_preview_column_start") = column_start;
    self.attr("_preview").attr("value") = preview_html(df, row_start, column_start, rows, columns);

    if (rest_built(self)) update_pager(self);
}

// The deferred part with the current DataFrame: column menu, pager (unless the page
// was just shown, which updates it), views, history.
void refresh_rest(py::object self, bool pager) {
    py::object df = self.attr("df_manager").attr("get_current_df")();
    py::list options;
    if (py::isinstance(df, tbn::import("pandas", "DataFrame"))) {
        py::list labels = df.attr("columns").attr("tolist")();
        for (size_t i = 0; i < labels.size(); ++i)
            options.append(py::make_tuple(tbnw::select_label(py::str(tbn::str(labels[i]))), i));
    }
    py::object dropdown = self.attr("_column_dropdown");
    self.attr("_updating_columns") = true;
    try {
        dropdown.attr("options") = options;
        dropdown.attr("value") = py::none();
    } catch (...) {
        self.attr("_updating_columns") = false;
        throw;
    }
    self.attr("_updating_columns") = false;
    if (pager) update_pager(self);
    refresh_views(self);
    refresh_history(self);
}

void refresh(py::object self) {
    RestLock hold(self);
    py::object manager = self.attr("df_manager");
    py::object df = manager.attr("get_current_df")();
    std::string name = tbn::str(manager.attr("get_current_df_name")());
    std::string header = "<h3 class=\"tabulon-wrangler-name\" style=\"margin:0 0 4px 0\">" +
                         tbn::html_escape(name) + "</h3>";
    if (py::isinstance(df, tbn::import("pandas", "DataFrame"))) {
        py::tuple shape = df.attr("shape");
        header += "<span class=\"tabulon-wrangler-shape\">" + thousands(shape[0]) + " rows \u00d7 " +
                  thousands(shape[1]) + " columns</span>";
    } else {
        header += "<span class=\"tabulon-wrangler-shape\">" + tbn::html_escape(tbn::str(py::type::of(df).attr("__name__"))) +
                  "</span>";
    }
    self.attr("_header").attr("value") = header;
    self.attr("show_preview_page")(0, 0);
    refresh_transformations(self);
    if (rest_built(self)) refresh_rest(self, false);
}

// Whether the widgets of the first look were closed (a closed widget drops its comm).
bool first_look_closed(py::object self) {
    for (const char *part : {"_root", "_main_area", "_header", "_preview"})
        if (py::getattr(self.attr(part), "comm", py::none()).is_none()) return true;
    return false;
}

// The interface's content is one box, kept across renders: a render after every step
// would otherwise make a new box (and leave the former one open) for the same children.
void wrangler_set_content(py::object self, py::args embeddables, py::kwargs) {
    py::tuple children(embeddables);
    py::object box = py::getattr(self, "_content_box", py::none());
    if (box.is_none() || py::getattr(box, "comm", py::none()).is_none()) {
        box = widgets("VBox")("children"_a = children,
                              "_dom_classes"_a = py::make_tuple("tabulon-min-height-for-tab-viewables"));
        self.attr("_content_box") = box;
    } else if (!py::object(box.attr("children")).equal(children)) {
        box.attr("children") = children;
    }
    self.attr("outlet").attr("set_content")(box);
}

void wrangler_render(py::object self, py::args, py::kwargs) {
    self.attr("refresh")();
    self.attr("set_title")(tbn::str(self.attr("df_manager").attr("get_current_df_name")()));
    self.attr("set_content")(self.attr("_root"));
    if (rest_built(self)) return;
    // The first look is drawn. On the kernel's thread (or with asynchronous calls off)
    // the rest is made at once. A background render (a file load, the display hook's
    // build) is shown by its thread right after: the rest is made on a thread of its
    // own once that thread is over, so that both do not take turns on the
    // interpreter lock before the first look shows. Not a daemon: an exit waits for
    // it. Once the exit has joined the interpreter's threads (a render from an at-exit
    // join), a new thread would outlive them: the rest is made at once then too.
    py::object threading = tbn::import("threading");
    py::object current = threading.attr("current_thread")();
    if (current.is(threading.attr("main_thread")()) ||
        tbn::truthy(tbn::import("tabulon._environment", "DEACTIVATE_ASYNC_CALLS")) ||
        tbn::truthy(py::getattr(threading, "_SHUTTING_DOWN", py::bool_(false)))) {
        self.attr("_build_rest")();
        return;
    }
    // The user may close the output meanwhile (or `Widget.close_all()`): the first
    // look's widgets then have no comm, and the later part stops quietly rather than
    // print a traceback of this thread into the kernel's log.
    py::object build = py::cpp_function(
        [](py::object me, py::object renderer) {
            renderer.attr("join")(REST_BUILD_WAIT_SECONDS);
            if (first_look_closed(me)) return;
            try {
                me.attr("_build_rest")();
            } catch (py::error_already_set &) {
                if (!first_look_closed(me)) throw;
            }
        },
        py::name("build_rest_after_render"));
    try {
        tbn::start_thread(build, py::make_tuple(self, current));
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_RuntimeError)) throw;  // no new thread at exit
        self.attr("_build_rest")();
    }
}

// The new DataFrame of a step is a variable of the user's namespace under its name.
// So is the input DataFrame once the first step ran, when no variable has its name
// (a frame shown from an expression, named with a free name): the steps' code then
// runs where the user pastes it.
void bind_current_df(py::object self) {
    py::object manager = self.attr("df_manager");
    py::object symbols = py::getattr(manager, "symbols", py::none());
    if (symbols.is_none() || !py::isinstance<py::dict>(symbols)) return;
    py::dict ns = py::reinterpret_borrow<py::dict>(symbols);
    if (py::len(manager.attr("get_transformations")()) == 1) {
        py::object input_name = py::getattr(manager, "_initial_df_name", py::none());
        if (py::isinstance<py::str>(input_name) && !ns.contains(input_name))
            ns[input_name] = manager.attr("_initial_df");
    }
    py::object name = manager.attr("get_current_df_name")();
    py::object df = manager.attr("get_current_df")();
    if (!ns.contains(name) || !py::object(ns[name]).is(df)) ns[name] = df;
}

void wrangler_df_did_change(py::object self) {
    tbn::super(Wrangler.handle(), self).attr("df_did_change")();
    bind_current_df(self);
    note_executed_step(self);
    // The interface is usually on screen when its DataFrame changes (a transformation
    // executed from its side window), so it is brought up to date at once.
    self.attr("_df_is_outdated") = false;
    self.attr("render")();
}

void wrangler_show_ui(py::object self) { self.attr("tab_got_selected")(); }

void display_transformation(py::object self, py::object transformation) {
    show_in_side_window(self, transformation, false);
}

py::object open_transformation(py::object self, py::object cls, py::kwargs kwargs) {
    py::object created = py::none();
    guarded(self, "Transformation", [&] {
        py::dict options("df_manager"_a = self.attr("df_manager"), "parent_tabs"_a = self.attr("parent_tabs"));
        for (auto item : kwargs) options[item.first] = item.second;
        created = cls(**options);
        self.attr("display_transformation")(created);
    });
    return created;
}

py::object open_view(py::object self, py::object cls, std::string where) {
    py::object created = py::none();
    guarded(self, "View", [&] {
        py::object tabs = self.attr("parent_tabs");
        if (where == "tab") {
            created = cls("df_manager"_a = self.attr("df_manager"), "parent_tabs"_a = tabs);
            if (tabs.is_none())
                show_in_side_window(self, created, false);
            else
                created.attr("render_in")(tabs);
        } else {
            created = cls("df_manager"_a = self.attr("df_manager"));
            show_in_side_window(self, created, false);
        }
    });
    return created;
}

py::object open_column_menu(py::object self, py::object column) {
    py::object menu = py::none();
    guarded(self, "Column menu", [&] {
        menu = ColumnMenu.get()("df_manager"_a = self.attr("df_manager"), "column"_a = column,
                                "wrangler"_a = self);
        // The column chosen last: what a menu's buttons act on (see menu_column).
        self.attr("_chosen_column") = column;
        self.attr("_chosen_column_menu") = tbn::import("weakref", "ref")(menu);
        show_in_side_window(self, menu, false);
    });
    return menu;
}

// ---------------------------------------------------------------- ColumnMenu

// The column a menu's button acts on: the column chosen last. The page shows a menu
// until the next one reaches it, so a click right after choosing another column can
// come from the menu before; that menu lives on until the garbage collector frees it,
// and its buttons would open the previous column's screens.
py::object menu_column(py::object menu, py::object wrangler) {
    py::object latest = py::getattr(wrangler, "_chosen_column_menu", py::none());
    if (latest.is_none() || py::object(latest()).is(menu)) return menu.attr("column");
    return wrangler.attr("_chosen_column");
}

void column_menu_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object column = kwargs.attr("pop")("column");
    py::object wrangler = kwargs.attr("pop")("wrangler");
    tbn::super(ColumnMenu.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("column") = column;
    self.attr("wrangler") = tbn::import("weakref", "ref")(wrangler);
}

void column_menu_render(py::object self, py::args, py::kwargs) {
    py::object wrangler = self.attr("wrangler")();
    py::object column = self.attr("column");
    py::object manager = self.attr("df_manager");
    py::object df = self.attr("get_df")();
    py::object html = widgets("HTML");
    py::list content;

    std::string dtype;
    try {
        py::object series = df.attr("__getitem__")(column);
        if (py::hasattr(series, "dtype")) dtype = tbn::str(series.attr("dtype"));
    } catch (py::error_already_set &) {
    }
    content.append(html("<b>" + esc(column) + "</b>" +
                        (dtype.empty() ? "" : " <span class=\"tabulon-wrangler-dtype\">" +
                                                   tbn::html_escape(dtype) + "</span>")));

    py::object quick = optional_attr(py::str("tabulon.transformations.column_renamer"),
                                     py::str("ColumnRenamerQuickAccess"));
    if (!quick.is_none()) {
        // The inline rename is one offer among several: if it cannot be made for this
        // column, the rest of the menu still opens.
        try {
            py::object widget = quick(manager, column, self);
            content.append(html("Rename"));
            content.append(widget);
        } catch (py::error_already_set &err) {
            if (!tbn::error_is(err, PyExc_Exception)) throw;
        }
    }

    py::object weak_menu = tbn::import("weakref", "ref")(self);
    py::list actions;
    for (py::handle entry : available_column_transformations()) {
        py::object cls = entry["class"];
        std::string keyword = tbn::str(entry["keyword"]);
        std::string kind = tbn::str(entry["kind"]);
        std::string label = tbn::str(entry["label"]);
        // Only what fits the column's data type is offered.
        if (!column_fits(df, column, kind)) continue;
        actions.append(button(label, py::cpp_function([weak_menu, cls, keyword, kind, label](py::object) {
                                  py::object menu = weak_menu();
                                  if (menu.is_none()) return;
                                  py::object me = menu.attr("wrangler")();
                                  if (me.is_none()) return;
                                  py::object col = menu_column(menu, me);
                                  // The DataFrame may have changed since the menu was drawn.
                                  if (!column_fits(menu.attr("get_df")(), col, kind)) {
                                      py::object note = tbn::import("tabulon.helper", "notification")(
                                          "<b>" + tbn::html_escape(label) + "</b> needs a " + kind_name(kind) +
                                              ", and <b>" + esc(col) + "</b> is none.",
                                          "type"_a = "error");
                                      py::object view = MessageView.get()("df_manager"_a = me.attr("df_manager"),
                                                                         "title"_a = label, "message"_a = note);
                                      show_in_side_window(me, view, true);
                                      return;
                                  }
                                  guarded(me, "Transformation", [&] {
                                      py::dict options("df_manager"_a = me.attr("df_manager"),
                                                       "parent_tabs"_a = me.attr("parent_tabs"));
                                      if (keyword == "default_manipulation_options")
                                          options["default_manipulation_options"] =
                                              py::dict("selected_column_name"_a = col);
                                      else
                                          options["column"] = col;
                                      show_in_side_window(me, cls(**options), true);
                                  });
                              })));
    }

    py::object summary = optional_attr(py::str("tabulon.viz"), py::str("ColumnSummary"));
    if (!summary.is_none() && !wrangler.is_none() && !wrangler.attr("parent_tabs").is_none()) {
        actions.append(button("Column summary", py::cpp_function([weak_menu, summary](py::object) {
                                  py::object menu = weak_menu();
                                  if (menu.is_none()) return;
                                  py::object me = menu.attr("wrangler")();
                                  if (me.is_none()) return;
                                  guarded(me, "Column summary", [&] {
                                      py::object tabs = me.attr("parent_tabs");
                                      summary("column"_a = menu_column(menu, me),
                                              "df_manager"_a = me.attr("df_manager"), "parent_tabs"_a = tabs)
                                          .attr("render_in")(tabs);
                                  });
                              })));
    }
    if (py::len(actions) > 0) {
        content.append(html("Open"));
        content.append(widgets("Box")(py::tuple(actions),
                                      "layout"_a = widgets("Layout")("flex_flow"_a = "row wrap")));
    }

    // Suggestions for a piece of text of the column.
    py::object suggestions = optional_attr(py::str("tabulon.views.text_edit_suggestions"),
                                           py::str("TextEditSuggestions"));
    if (!suggestions.is_none() && !wrangler.is_none()) {
        py::object text = widgets("Text")("placeholder"_a = "Text from this column");
        py::object go = button("Suggest", py::cpp_function([weak_menu, suggestions, text](py::object) {
                                   py::object menu = weak_menu();
                                   if (menu.is_none()) return;
                                   py::object me = menu.attr("wrangler")();
                                   if (me.is_none()) return;
                                   guarded(me, "Suggestions", [&] {
                                       py::object view = suggestions(me.attr("side_window_outlet"), menu_column(menu, me),
                                                                     text.attr("value"),
                                                                     "df_manager"_a = me.attr("df_manager"));
                                       show_in_side_window(me, view, true);
                                   });
                               }));
        content.append(html("Text suggestions"));
        content.append(widgets("HBox")(py::make_tuple(text, go)));
    }

    self.attr("set_title")("Column menu");
    self.attr("set_content")(*py::tuple(content));
}

// ---------------------------------------------------------------- MessageView

void message_view_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object title = kwargs.attr("pop")("title", "");
    py::object message = kwargs.attr("pop")("message", py::none());
    tbn::super(MessageView.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("title") = title;
    self.attr("message") = message;
}

void message_view_render(py::object self, py::args, py::kwargs) {
    self.attr("set_title")(self.attr("title"));
    self.attr("set_content")(self.attr("message"));
}

// ---------------------------------------------------------------- side window

// The side window shows a transformation's code preview under its content.
void side_window_set_content(py::object self, py::object content) {
    py::object view = py::getattr(self, "_last_viewable", py::none());
    py::object preview = view.is_none() ? py::object(py::none()) : py::getattr(view, "code_preview_group", py::none());
    if (!preview.is_none()) {
        content = widgets("VBox")(py::make_tuple(content, preview));
        self.attr("_shown_transformations").attr("add")(view);
    }
    tbn::super(WranglerSideWindow.handle(), self).attr("set_content")(content);
}

// ---------------------------------------------------------------- create_dataframe_ui

py::object create_dataframe_ui(py::object df, py::object symbols, py::object origin, py::object df_name) {
    if (symbols.is_none()) symbols = py::dict();
    std::string name;
    bool usable = !df_name.is_none();
    if (usable) {
        try {
            tbn::import("tabulon.helper.utils", "check_df_name")(df_name, symbols);
        } catch (py::error_already_set &err) {
            if (!err.matches(tbn::import("tabulon.helper", "TabulonError"))) throw;
            usable = false;
        }
    }
    if (usable) {
        name = tbn::str(df_name);
    } else {
        // A DataFrame that no variable holds gets a name that no variable uses, so that
        // binding its results never replaces a variable of the user.
        name = "df";
        for (int i = 1; symbols.attr("__contains__")(name).cast<bool>(); ++i) name = "df_" + std::to_string(i);
    }
    py::object manager = tbn::import("tabulon.df_manager", "DfManager")(
        df, symbols, "setup_code"_a = py::none(), "df_name"_a = name, "initial_user_code"_a = py::none());
    py::object section = viewables("TabSection")(manager);
    py::object wrangler = Wrangler.get()("df_manager"_a = manager, "parent_tabs"_a = section, "origin"_a = origin);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    return section;
}

}  // namespace

TBN_MODULE(wrangler, m) {
    m.attr("PREVIEW_ROWS") = 20;
    m.attr("PREVIEW_COLUMNS") = 30;
    m.attr("TRANSFORMATIONS") = default_transformations();
    m.attr("COLUMN_TRANSFORMATIONS") = default_column_transformations();
    m.attr("VIEWS") = default_views();
    m.attr("PLUGIN_MODULES") = default_plugin_modules();

    WranglerSideWindow.set(
        tbn::Class(m, "WranglerSideWindow", {outlets("SideWindow")},
                   "The side window of the main interface; it shows a transformation's code preview "
                   "under its content.")
            .def_init([](py::object self, py::args args, py::kwargs kwargs) {
                tbn::super(WranglerSideWindow.handle(), self).attr("__init__")(*args, **kwargs);
                self.attr("_shown_transformations") = tbn::import("weakref", "WeakSet")();
            })
            .def("set_content", &side_window_set_content, py::arg("embeddable_content"))
            .finish());

    MessageView.set(tbn::Class(m, "MessageView", {viewables("Viewable")},
                               "A short message in the side window, such as why a screen could not open.")
                        .def_init(&message_view_init)
                        .def("render", &message_view_render)
                        .finish());

    ColumnMenu.set(tbn::Class(m, "ColumnMenu", {viewables("Viewable")},
                              "The screens that open on one column, shown in the side window.")
                       .def_init(&column_menu_init)
                       .def("render", &column_menu_render)
                       .finish());

    Wrangler.set(
        tbn::Class(m, "Wrangler", {viewables("TabViewable")},
                   "The main interface of a DataFrame: its name, shape and rows, its column menus, "
                   "every transformation and view, and the history of executed steps.")
            .def_init(&wrangler_init)
            .def("render", &wrangler_render)
            .def("set_content", &wrangler_set_content)
            .def("refresh", &refresh)
            .def("df_did_change", &wrangler_df_did_change)
            .def("show_ui", &wrangler_show_ui)
            .def("display_transformation", &display_transformation, py::arg("transformation"))
            .def("open_transformation", &open_transformation, py::arg("transformation_class"))
            .def("open_view", &open_view, py::arg("view_class"), py::arg("where") = "tab")
            .def("open_column_menu", &open_column_menu, py::arg("column"))
            .def("filter_transformations", &filter_transformations, py::arg("text"))
            .def("show_preview_page", &show_preview_page, py::arg("row_start"), py::arg("column_start") = 0)
            .def("_build_rest", &build_rest)
            .def("__getattr__", &wrangler_getattr, py::arg("name"))
            .property(
                "side_window_outlet", [](py::object self) { return side_window(self); },
                [](py::object self, py::object side) { self.attr("_side_window") = side; })
            .finish());

    m.def("create_dataframe_ui", &create_dataframe_ui, py::arg("df"), py::arg("symbols") = py::none(),
          py::arg("origin") = py::none(), py::arg("df_name") = py::none());
    m.def("preview_html", &preview_html, py::arg("df"), py::arg("row_start") = 0, py::arg("column_start") = 0,
          py::arg("rows") = 20, py::arg("columns") = 30);
    m.def("sanitize_description", &sanitize_description, py::arg("html"));
    m.def("available_transformations", &available_transformations);
    m.def("available_views", &available_views);
    m.def("available_column_transformations", &available_column_transformations);
}
