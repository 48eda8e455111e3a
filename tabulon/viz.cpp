// Exploration views as tabs of the main interface, and the exploration calls of a
// notebook cell.
//
// ExplorationTab(view=, view_args=(), view_kwargs=None, title=, df_manager= or df=, parent_tabs=)
//   A TabViewable showing view(*view_args, df_manager=, parent_tabs=, **view_kwargs).
//   Displayed in a cell, it opens beside the main interface of its DataFrame, so that
//   the views it opens (column summaries) become tabs of that interface.
// ColumnSummary(column=, df_manager=, parent_tabs=)
//   The tab of one column's summary of the manager's current DataFrame; drawn anew
//   when the DataFrame changed and the tab is selected again.
// RelateColumns(x=, y=, df_manager=, parent_tabs=)
//   The tab of the relation of columns x and y (`compare`) of the manager's current
//   DataFrame; render_in(parent_tabs) adds it as a closable tab.
// All build their view off the kernel thread, the loading placeholder shown meanwhile.
// glimpse(df), columns(df, target=None), over_time(df, x), plot(df, x=None, y=None, *,
// target=None), predictors(df, target), patterns(df), correlations(df),
// bivariate_plot(df, col_a=None, col_b=None), each with the keyword-only df_manager=None
// and parent_tabs=None
//   The calls of a notebook cell (tbn.glimpse, ...): the exploration module's view of
//   the same name as a tab beside the main interface. Given `parent_tabs`, the view
//   itself is returned, as the exploration module makes it. Anything but a DataFrame,
//   or a column argument that names no column of it, gets a notice that says so. They
//   bind their arguments as Python functions do (tbn/function.hpp): a keyword they do
//   not take (a typo such as `X=`) fails with Python's own TypeError instead of being
//   passed on to the view, which would take any.
#include "tbn/tbn.hpp"
#include "tbn/function.hpp"

#include <initializer_list>
#include <string>

#include "transformations/column_code.hpp"

namespace {

tbn::Ref ExplorationTab_, ColumnSummary_, RelateColumns_;

py::object explore(const char *name) { return tbn::import("tabulon.explore.__modules__", name); }

void exploration_tab_init(py::object self, py::kwargs kwargs) {
    py::object view = kwargs.attr("pop")("view", py::none());
    py::object view_args = kwargs.attr("pop")("view_args", py::tuple());
    py::object view_kwargs = kwargs.attr("pop")("view_kwargs", py::none());
    py::object title = kwargs.attr("pop")("title", py::str("Explore"));
    tbn::super(ExplorationTab_.handle(), self).attr("__init__")(**kwargs);
    self.attr("view") = view;
    self.attr("view_args") = py::tuple(view_args);
    self.attr("view_kwargs") = view_kwargs.is_none() ? py::dict() : py::dict(tbn::builtin("dict")(view_kwargs));
    self.attr("title") = title;
}

py::dict view_keywords(py::object self) {
    py::dict kwargs = self.attr("view_kwargs").attr("copy")();
    kwargs["df_manager"] = self.attr("df_manager");
    kwargs["parent_tabs"] = self.attr("parent_tabs");
    return kwargs;
}

// Builds the view off the kernel thread (a summary of a long column takes a while),
// showing the loading placeholder meanwhile.
// The view's figures (built in the background) are started once the view is shown:
// its tables go to the page first.
// The views compute medians, bins and sums, which pandas 2.2 has not for sparse values:
// they draw a frame whose sparse columns are made dense (the same values).
py::tuple dense_frame(py::tuple args) {
    if (args.size() == 0 || !py::isinstance(args[0], tbn::import("pandas", "DataFrame"))) return args;
    py::object df = args[0], sparse = tbn::import("pandas", "SparseDtype");
    py::list dtypes(df.attr("dtypes"));
    py::object copy;
    for (size_t i = 0; i < dtypes.size(); ++i) {
        if (!py::isinstance(dtypes[i], sparse)) continue;
        if (!copy) copy = df.attr("copy")("deep"_a = false);
        py::object column = copy.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))];
        copy.attr("isetitem")(py::int_(i), column.attr("sparse").attr("to_dense")());
    }
    if (!copy) return args;
    py::list out(args);
    out[0] = copy;
    return py::tuple(out);
}

void show_view(py::object self, py::object view, py::tuple args, py::dict kwargs) {
    args = dense_frame(args);
    auto base = [](const char *name) { return tbn::import("tabulon.explore.base", name); };
    bool holding = tbn::truthy(base("hold_background_builds")());
    try {
        self.attr("set_content")(view(*args, **kwargs));
    } catch (py::error_already_set &e) {
        if (holding) base("start_held_builds")(false);
        std::string html = "<b>The view could not be built.</b><br>" +
                           tbn::html_escape(tbn::str(e.type().attr("__name__")) + ": " + tbn::str(e.value()));
        self.attr("set_content")(tbn::import("tabulon.helper", "notification")(html, "type"_a = "error"));
        return;
    } catch (...) {
        if (holding) base("start_held_builds")(false);
        throw;
    }
    if (holding) base("start_held_builds")();
}

void render_view(py::object self, py::object view, py::tuple args) {
    self.attr("set_title")(self.attr("title"));
    self.attr("set_content")(explore("get_loading_widget")());
    static tbn::Ref runner;
    if (!runner) runner.set(py::cpp_function(&show_view, py::name("show_exploration_view")));
    tbn::import("tabulon.helper", "execute_asynchronously")(runner.get(), self, view, args, view_keywords(self));
}

void exploration_tab_render(py::object self) {
    // The DataFrame as it is now: drawn again after a change, the view follows it.
    py::list args(self.attr("view_args"));
    py::object manager = self.attr("df_manager");
    if (args.size() > 0 && !manager.is_none()) args[0] = manager.attr("get_current_df")();
    render_view(self, self.attr("view"), py::tuple(args));
}

// Beside the main interface of the DataFrame, like every tabbed screen shown in a cell.
void exploration_tab_ipython_display(py::object self, py::args, py::kwargs) {
    py::object manager = self.attr("df_manager");
    py::object section = tbn::import("tabulon.helper", "TabSection")(manager);
    section.attr("add_tab")(tbn::import("tabulon.wrangler", "Wrangler")("df_manager"_a = manager, "parent_tabs"_a = section),
                            "closable"_a = false);
    self.attr("parent_tabs") = section;
    section.attr("add_tab")(self, "closable"_a = false);
    tbn::import("IPython.display", "display")(section);
}

void column_summary_init(py::object self, py::object column, py::kwargs kwargs) {
    kwargs["view"] = explore("_column_summary");
    kwargs["title"] = tbn::builtin("str")(column);
    tbn::super(ColumnSummary_.handle(), self).attr("__init__")(**kwargs);
    self.attr("column") = column;
}

void column_summary_render(py::object self) {
    py::object df = self.attr("df_manager").attr("get_current_df")();
    render_view(self, explore("_column_summary"), py::make_tuple(df, self.attr("column")));
}

// A tab of the same kind on the same data with the same columns: the tab section brings
// the open one forward instead of opening it twice.
bool same_tab(py::object self, py::object other, std::initializer_list<const char *> labels) {
    if (!py::type::handle_of(other).is(py::type::handle_of(self))) return false;
    if (!py::object(other.attr("df_manager")).is(self.attr("df_manager"))) return false;
    for (const char *name : labels)
        if (!tbncols::same_label(self.attr(name), other.attr(name))) return false;
    return true;
}

void relate_columns_init(py::object self, py::object x, py::object y, py::kwargs kwargs) {
    kwargs["view"] = explore("compare");
    kwargs["title"] = py::str(tbn::str(x) + " and " + tbn::str(y));
    py::object manager = kwargs.contains("df_manager") ? py::object(kwargs["df_manager"]) : py::object(py::none());
    py::object df = manager.is_none() ? kwargs.attr("pop")("df", py::none()) : manager.attr("get_current_df")();
    kwargs["view_args"] = py::make_tuple(df, x, y);
    tbn::super(RelateColumns_.handle(), self).attr("__init__")(**kwargs);
    self.attr("x") = x;
    self.attr("y") = y;
}

// The text of a column label in a message.
std::string label_text(py::handle label) { return tbn::str(label); }

// True when df has a column labelled `label` (the membership test the views make; a
// value that cannot be a label, such as a list, is no column).
bool has_column(py::object df, py::object label) {
    try {
        return tbn::truthy(df.attr("columns").attr("__contains__")(label));
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_TypeError)) return false;
        throw;
    }
}

py::object error_notice(const std::string &text) {
    return tbn::import("tabulon.helper", "notification")(tbn::html_escape(text), "type"_a = "error");
}

// "a list", "an int"
std::string with_article(const std::string &word) {
    bool vowel = !word.empty() && std::string("aeiouAEIOU").find(word[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + word;
}

// A cell's call: the view as a tab beside the main interface, or, given parent_tabs,
// the view itself. `columns` are the arguments that name a column of df (None: not given).
py::object cell_view(const char *name, const std::string &title, py::object df, py::tuple args, py::dict kwargs,
                     std::initializer_list<py::object> columns = {}) {
    if (!py::isinstance(df, tbn::import("pandas", "DataFrame"))) {
        std::string type = tbn::str(py::type::handle_of(df).attr("__name__"));
        return error_notice("tbn." + std::string(name) + " needs a pandas DataFrame; it was given " +
                            (type == "NoneType" ? std::string("None") : with_article(type)) + ".");
    }
    for (const py::object &column : columns)
        if (!column.is_none() && !has_column(df, column))
            return error_notice("The column '" + label_text(column) + "' does not exist in the dataframe.");
    py::object view = explore(name);
    if (kwargs.contains("parent_tabs") && !kwargs["parent_tabs"].is_none()) {
        py::list call;
        call.append(df);
        for (auto a : args) call.append(a);
        return view(*py::tuple(call), **kwargs);
    }
    py::object manager = kwargs.contains("df_manager") ? py::object(kwargs.attr("pop")("df_manager")) : py::none();
    if (manager.is_none()) {
        py::object symbols = tbn::import("tabulon.setup.user_symbols", "get_user_symbols")();
        py::list names = tbn::import("tabulon.helper", "get_dataframe_variable_names")(df, symbols);
        py::object name_ = names.size() > 0 ? py::object(names[0]) : py::object(py::none());
        manager = tbn::import("tabulon.df_manager", "DfManager")(df, "symbols"_a = symbols, "df_name"_a = name_);
    }
    py::list call;
    call.append(df);
    for (auto a : args) call.append(a);
    return ExplorationTab_.get()("view"_a = view, "view_args"_a = py::tuple(call), "view_kwargs"_a = kwargs,
                                 "title"_a = py::str(title), "df_manager"_a = manager);
}

// The help text of a cell's call after its signature line: what it shows, and the
// keyword arguments every call takes.
std::string doc(const char *what, const char *own_keywords = "") {
    return std::string(what) +
           " Shown as a tab beside the interface of df.\n\n"
           "Keyword arguments:\n" + own_keywords +
           "  df_manager: the manager of the interface that the tab joins (default: a new one for df, named\n"
           "    after the variable that holds df).\n"
           "  parent_tabs: the tab section of an open interface: the view itself is returned, to be shown\n"
           "    there, instead of a tab.\n"
           "Anything but a pandas DataFrame as df, or a column that df does not have, shows a notice that\n"
           "says so.";
}

// The keywords every call takes, last among its parameters (`with_call_keywords`), for the
// view.
py::dict call_keywords(const tbn::Arguments &a) {
    py::dict kwargs;
    kwargs["df_manager"] = a[a.size() - 2];
    kwargs["parent_tabs"] = a[a.size() - 1];
    return kwargs;
}

py::object glimpse(const tbn::Arguments &a, py::dict) {
    return cell_view("glimpse", "Glimpse", a[0], py::tuple(), call_keywords(a));
}

py::object columns(const tbn::Arguments &a, py::dict) {
    py::dict kwargs = call_keywords(a);
    kwargs["target"] = a[1];
    return cell_view("columns", "Columns", a[0], py::tuple(), kwargs, {a[1]});
}

py::object over_time(const tbn::Arguments &a, py::dict) {
    return cell_view("over_time", "Over time", a[0], py::make_tuple(a[1]), call_keywords(a), {a[1]});
}

// `target`: the column that the summary of x compares x with (its "vs Target" tab), as
// the summary's own code hint writes it.
py::object plot(const tbn::Arguments &a, py::dict) {
    py::object x = a[1], y = a[2], target = a[3];
    py::dict kwargs = call_keywords(a);
    if (!target.is_none()) kwargs["target"] = target;
    std::string title = "Overview";
    if (!x.is_none() && !y.is_none()) title = label_text(x) + " and " + label_text(y);
    else if (!x.is_none()) title = label_text(x);
    else if (!y.is_none()) title = label_text(y);
    return cell_view("plot", title, a[0], py::make_tuple(x, y), kwargs, {x, y, target});
}

py::object predictors(const tbn::Arguments &a, py::dict) {
    return cell_view("predictors", "Predictors of " + label_text(a[1]), a[0], py::make_tuple(a[1]), call_keywords(a),
                     {a[1]});
}

py::object patterns(const tbn::Arguments &a, py::dict) {
    return cell_view("patterns", "Predictor patterns", a[0], py::tuple(), call_keywords(a));
}

py::object correlations(const tbn::Arguments &a, py::dict) {
    return cell_view("correlations", "Correlation Matrix", a[0], py::tuple(), call_keywords(a));
}

py::object bivariate_plot(const tbn::Arguments &a, py::dict) {
    return cell_view("bivariate_plot", "Bivariate plots", a[0], py::make_tuple(a[1], a[2]), call_keywords(a),
                     {a[1], a[2]});
}

// A call's parameters followed by the keyword-only df_manager and parent_tabs.
std::vector<tbn::Parameter> with_call_keywords(std::vector<tbn::Parameter> params) {
    params.push_back(tbn::keyword_only("df_manager", py::none()));
    params.push_back(tbn::keyword_only("parent_tabs", py::none()));
    return params;
}

// The first view with a figure imports plotly's figure widget, and with it nbformat,
// whose schema checks import jsonschema's format checkers: one of them compiles its
// grammars when imported (a second and more, most of the first column summary's
// time); plotly's first figure reads its property checks and template. The main
// interface starts these imports off the kernel thread once it is drawn (once a
// process), so that the first summary finds them made; so does the import of tabulon
// in a kernel, once the kernel is idle, for an exploration call that comes first. A
// frame whose summaries draw a histogram as a static picture (many rows, or numbers
// further apart than a billion) also prepares what the first picture needs: it
// imports seaborn. Without asynchronous calls (tests) nothing is started; a failed
// import is left to the view that needs the module, which reports it.
void import_view_modules(py::object df) {
    static bool started = false;
    if (tbn::truthy(tbn::import("tabulon._environment", "DEACTIVATE_ASYNC_CALLS"))) return;
    auto picture_prepared = [] { return tbn::truthy(tbn::import("tabulon.viz").attr("_static_picture_prepared")); };
    bool look_for_picture = !df.is_none() && !picture_prepared();
    if (started && !look_for_picture) return;
    bool modules = !started;
    started = true;
    py::object work = py::cpp_function(
        [modules, picture_prepared](py::object df) {
            if (modules) {
                for (const char *module : {"plotly.graph_objs._figurewidget", "pandas.io.formats.style",
                                           "tabulon.explore.__modules__"}) {
                    try {
                        tbn::import(module);
                    } catch (py::error_already_set &) {
                    }
                }
                // plotly reads its property checks and its default template when the first
                // figure is made (half a second): one figure of no data, made and dropped.
                try {
                    py::object go = tbn::import("plotly.graph_objs");
                    go.attr("Figure")(go.attr("Histogram")("x"_a = py::list()));
                } catch (py::error_already_set &) {
                }
            }
            if (df.is_none() || picture_prepared()) return;
            try {
                py::object live_histogram = tbn::import("tabulon.explore.live_histogram");
                if (!tbn::truthy(live_histogram.attr("draws_static_picture")(df))) return;
                tbn::import("tabulon.viz").attr("_static_picture_prepared") = true;
                live_histogram.attr("prepare_static_picture")();
            } catch (py::error_already_set &) {
            }
        },
        py::name("tabulon_background_call_view_imports"));
    tbn::start_thread(work, py::make_tuple(df));
}

}  // namespace

TBN_MODULE(viz, m) {
    py::object tab_viewable = tbn::import("tabulon.helper", "TabViewable");
    ExplorationTab_.set(tbn::Class(m, "ExplorationTab", {tab_viewable},
                                   "An exploration view as a tab of the main interface.")
                            .def_init(&exploration_tab_init)
                            .def("render", &exploration_tab_render)
                            .def("_ipython_display_", &exploration_tab_ipython_display)
                            .finish());
    ColumnSummary_.set(tbn::Class(m, "ColumnSummary", {ExplorationTab_.get()},
                                  "The summary of one column of the current DataFrame, as a tab.")
                           .def_init(&column_summary_init, py::kw_only(), py::arg("column"))
                           .def("render", &column_summary_render)
                           .def("shows_same_view_as",
                                [](py::object self, py::object other) { return same_tab(self, other, {"column"}); },
                                py::arg("other"))
                           .finish());

    RelateColumns_.set(tbn::Class(m, "RelateColumns", {ExplorationTab_.get()},
                                  "The relation of columns x and y of the current DataFrame, as a tab.")
                           .def_init(&relate_columns_init, py::kw_only(), py::arg("x"), py::arg("y"))
                           .def("shows_same_view_as",
                                [](py::object self, py::object other) { return same_tab(self, other, {"x", "y"}); },
                                py::arg("other"))
                           .finish());

    py::object none = py::none();
    using P = std::vector<tbn::Parameter>;
    auto call = [&](const char *name, P params, const std::string &text, tbn::FunctionBody body) {
        tbn::def_function(m, name, with_call_keywords(std::move(params)), false, text, body);
    };
    call("glimpse", {"df"},
                      doc("A glimpse of every column of df: type, distinct and missing values."), &glimpse);
    call("columns", {"df", {"target", none}},
                      doc("A button per column of df that opens the column's summary.",
                          "  target: a column of df that the code hint names.\n"),
                      &columns);
    call("over_time", {"df", "x"}, doc("Column x of df over each datetime column of df."),
                      &over_time);
    call("plot", {"df", {"x", none}, {"y", none}, tbn::keyword_only("target", none)},
                      doc("The overview of df, the summary of column x, or the relation of columns x and y.",
                          "  x: a column of df (default None: the overview of df, or the summary of y).\n"
                          "  y: a second column of df (default None: no relation).\n"
                          "  target: a column of df that the summary of x compares it with, in its tab \"vs Target\"\n"
                          "    (default None: none).\n"),
                      &plot);
    call("predictors", {"df", "target"},
                      doc("The columns of df that predict column target best, with their scores."), &predictors);
    call("patterns", {"df"},
                      doc("The predictor score of every pair of columns of df, as a clickable heatmap."), &patterns);
    call("correlations", {"df"},
                      doc("The Pearson correlations of the numeric columns of df, as a clickable heatmap."),
                      &correlations);
    call("bivariate_plot", {"df", {"col_a", none}, {"col_b", none}},
                      doc("Two columns of df to choose, and their relation.",
                          "  col_a: the first column chosen at the start (default None: none chosen).\n"
                          "  col_b: the second column chosen at the start (default None: none chosen).\n"),
                      &bivariate_plot);
    // Whether a frame's static picture was prepared (once a process).
    m.attr("_static_picture_prepared") = false;
    m.def("import_view_modules", &import_view_modules, py::arg("df") = py::none(),
          "Imports the modules of the views with figures off the kernel thread, once a process; for a frame df "
          "whose summaries draw a histogram as a static picture, also what that picture needs.");
}
