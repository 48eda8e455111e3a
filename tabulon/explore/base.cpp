// The base of the exploration views: the widget bases that build their content at
// once (Embeddable) or off the kernel thread (AsyncEmbeddable), the decorators that
// turn a view function into a widget, lazy widgets, the code hint, the column
// reducer and the row sampler, and the loading placeholder.
//
// What the views rely on:
//   Embeddable(*args, **kwargs)       a VBox; runs self.init_embeddable(*args, **kwargs)
//                                     at once; set_content(*widgets) replaces its children.
//   AsyncEmbeddable(*args, **kwargs)  the same, but returns at once showing `loading` and
//                                     runs init_embeddable off the kernel thread.
//   Both keep the keywords df_manager and parent_tabs as attributes and pass every
//   keyword on to init_embeddable. A failing init_embeddable shows its error in the
//   view's place (never an endless loading widget).
//   embeddable_plain_blocking / embeddable_plain_async(fn): fn returns a widget or a
//     tuple of widgets; the wrapper returns a widget showing it (the async one at once).
//   embeddable_with_outlet_blocking / embeddable_with_outlet_async(fn): fn gets the
//     keywords outlet (a VBox) and loading and sets outlet.children; the wrapper returns
//     the outlet (the async one at once, running fn off the kernel thread).
//   catch_empty_df(fn): an empty DataFrame as first argument gives a notice instead.
//   high_level_function, user_exposed_function, log_function, maybe_show_notifications:
//     pass through.
//   new_lazy_widget_decorator(fn, *args, **kwargs), lazy_widget_old(fn, args, kwargs):
//     (placeholder, loader): the loader runs fn and shows its result in the placeholder.
//   get_function_hint(text, **kwargs), ColumnsReducer, RowsSampler, get_loading_widget(),
//   css_spinner().
// Errors are shown as escaped text; with tabulon._environment.SHOW_RAW_EXCEPTIONS the
// blocking wrappers let them through.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"

#include <string>

#include "../transformations/column_code.hpp"
#include "../widgets/select_label.hpp"

namespace {

tbn::Ref Embeddable_, AsyncEmbeddable_, ViewFunction_, ColumnsReducer_, RowsSampler_;

py::object widgets(const char *name) { return tbn::ipywidgets(name); }
py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }

bool raw_exceptions() {
    return tbn::truthy(tbn::import("tabulon._environment").attr("SHOW_RAW_EXCEPTIONS"));
}

// ---------------------------------------------------------------- loading and errors

const char *const SPINNER_HTML =
    "<style>@keyframes tabulon-spin{to{transform:rotate(360deg)}}</style>"
    "<span class=\"tabulon-spinner\" style=\"display:inline-block;width:12px;height:12px;"
    "border:2px solid #c8c8c8;border-top-color:#555;border-radius:50%;"
    "animation:tabulon-spin 0.8s linear infinite;vertical-align:middle\"></span>";

py::str css_spinner() { return py::str(SPINNER_HTML); }

// A shared part of the loading widgets (their layout, their style): every view makes
// loading widgets that mostly never show, one widget model each instead of three.
py::object shared_part(const char *attr, const char *module_name, const char *cls) {
    return tbn::shared_widget(tbn::import("tabulon.explore.base"), attr, tbn::import(module_name, cls));
}

py::object get_loading_widget() {
    py::object w = widgets("HTML")(py::str(std::string(SPINNER_HTML) + " Loading ..."),
                                   "layout"_a = shared_part("_loading_layout", "ipywidgets", "Layout"),
                                   "style"_a = shared_part("_loading_style", "ipywidgets.widgets.widget_string", "HTMLStyle"),
                                   "_dom_classes"_a = py::make_tuple("tabulon-loading"));
    return w;
}

// The notice that stands in a view's place when its work failed.
py::object error_widget(const py::error_already_set &err) {
    std::string html = "<b>The view could not be built.</b><br>" +
                       tbn::html_escape(tbn::str(err.type().attr("__name__"))) + ": " +
                       tbn::html_escape(tbn::str(err.value()));
    py::object tabulon_error = helper("TabulonError");
    if (tbn::error_is(err, tabulon_error)) html = tbn::str(err.value());  // its message is HTML
    try {
        tbn::import("logging", "getLogger")("tabulon.log_file_writer")
            .attr("error")("Error in an exploration view:\n" + tbn::format_exception(err));
    } catch (py::error_already_set &) {
    }
    return helper("notification")(html, "type"_a = "error");
}

// The children that show a view function's result: a widget, or a tuple/list of them.
py::list children_of(py::object result) {
    py::list out;
    if (result.is_none()) return out;
    if (py::isinstance<py::tuple>(result) || py::isinstance<py::list>(result)) {
        for (auto w : result) out.append(w);
    } else {
        out.append(result);
    }
    return out;
}

// ---------------------------------------------------------------- view function objects
// A decorated view: a callable object that carries the wrapped function's name and
// documentation (and __wrapped__), so that decorators can be stacked on it.

void view_function_init(py::object self, py::object call, py::object wrapped) {
    self.attr("_call") = call;
    self.attr("__wrapped__") = wrapped;
    for (const char *name : {"__module__", "__name__", "__qualname__", "__doc__"}) {
        py::object value = py::getattr(wrapped, name, py::none());
        py::setattr(self, name, value);
    }
}

py::object view_function_call(py::object self, py::args args, py::kwargs kwargs) {
    return self.attr("_call")(*args, **kwargs);
}

py::object view_function_repr(py::object self) {
    return py::str("<exploration view " + tbn::str(py::getattr(self, "__qualname__", py::str("?"))) + ">");
}

py::object make_view(py::object wrapped, py::cpp_function call) {
    return ViewFunction_.get()(call, wrapped);
}

// ---------------------------------------------------------------- the bases

void keep_view_keywords(py::object self, const py::kwargs &kwargs) {
    for (const char *name : {"df_manager", "parent_tabs"}) {
        py::object value = kwargs.contains(name) ? py::object(kwargs[name]) : py::none();
        py::setattr(self, name, value);
    }
}

void set_content(py::object self, py::args widgets_) { self.attr("children") = py::tuple(widgets_); }

void embeddable_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(Embeddable_.handle(), self).attr("__init__")();
    self.attr("add_class")("tabulon-embeddable");
    keep_view_keywords(self, kwargs);
    self.attr("loading") = get_loading_widget();
    try {
        self.attr("init_embeddable")(*args, **kwargs);
    } catch (py::error_already_set &e) {
        if (raw_exceptions()) throw;
        self.attr("set_content")(error_widget(e));
    }
}

void run_init_embeddable(py::object self, py::args args, py::kwargs kwargs) {
    try {
        self.attr("init_embeddable")(*args, **kwargs);
    } catch (py::error_already_set &e) {
        self.attr("set_content")(error_widget(e));
    }
}

// The background builds of the views that a thread holds back while it builds a view
// that contains them (`hold_background_builds`): None when it holds none back.
py::object held_builds() {
    py::object local = tbn::import("tabulon.explore.base", "_held");
    return py::getattr(local, "builds", py::none());
}

// From now on, the background builds that this thread's views start wait until
// `start_held_builds` (True), or nothing changes as an outer call holds them already
// (False). A view shown in a tab holds them while it is built, so that its first tables
// reach the page before the figures, which are built and sent afterwards.
bool hold_background_builds() {
    if (!held_builds().is_none()) return false;
    tbn::import("tabulon.explore.base", "_held").attr("builds") = py::list();
    return true;
}

// Starts the builds held back (`start`), or drops them (their view was not shown). In
// the background they start after a pause (`HELD_BUILDS_PAUSE` seconds), in which the
// page draws the view: a figure's widget state carries plotly's whole script (5 MB),
// and the page that reads it while drawing the view shows its first table later.
void start_held_builds(bool start) {
    py::object builds = held_builds();
    py::object base = tbn::import("tabulon.explore.base");
    base.attr("_held").attr("builds") = py::none();
    if (builds.is_none() || !start || py::len(builds) == 0) return;
    if (!tbn::truthy(tbn::import("tabulon._environment", "DEACTIVATE_ASYNC_CALLS")))
        tbn::sleep(base.attr("HELD_BUILDS_PAUSE").cast<double>());
    for (py::handle build : builds) {
        py::tuple call = build.cast<py::tuple>();
        helper("execute_asynchronously")(*py::tuple(call[0]), **py::dict(call[1]));
    }
}

void async_embeddable_init(py::object self, py::args args, py::kwargs kwargs) {
    // The widget's own constructor, not Embeddable's, which would build at once.
    tbn::super(Embeddable_.handle(), self).attr("__init__")();
    self.attr("add_class")("tabulon-embeddable");
    keep_view_keywords(self, kwargs);
    self.attr("loading") = get_loading_widget();
    self.attr("set_content")(self.attr("loading"));
    static tbn::Ref runner;
    if (!runner) runner.set(py::cpp_function(&run_init_embeddable, py::name("init_embeddable_in_background")));
    py::list call;
    call.append(runner.get());
    call.append(self);
    for (auto a : args) call.append(a);
    py::object held = held_builds();
    if (!held.is_none()) {
        held.attr("append")(py::make_tuple(py::tuple(call), py::dict(kwargs)));
        return;
    }
    helper("execute_asynchronously")(*py::tuple(call), **kwargs);
}

// ---------------------------------------------------------------- decorators

py::object new_box(py::list children) {
    return widgets("VBox")(children, "_dom_classes"_a = py::make_tuple("tabulon-view"));
}

py::object embeddable_plain_blocking(py::object fn) {
    return make_view(fn, py::cpp_function([fn](py::args args, py::kwargs kwargs) -> py::object {
        py::object result;
        try {
            result = fn(*args, **kwargs);
        } catch (py::error_already_set &e) {
            if (raw_exceptions()) throw;
            return new_box(py::list(py::make_tuple(error_widget(e))));
        }
        if (py::isinstance(result, widgets("Widget"))) return result;
        return new_box(children_of(result));
    }));
}

void fill_in_background(py::object box, py::object fn, py::args args, py::kwargs kwargs) {
    try {
        box.attr("children") = py::tuple(children_of(fn(*args, **kwargs)));
    } catch (py::error_already_set &e) {
        box.attr("children") = py::make_tuple(error_widget(e));
    }
}

py::object start_in_background(py::object target, py::list leading, py::args args, py::kwargs kwargs) {
    py::list call;
    call.append(target);
    for (auto a : leading) call.append(a);
    for (auto a : args) call.append(a);
    return helper("execute_asynchronously")(*py::tuple(call), **kwargs);
}

py::object embeddable_plain_async(py::object fn) {
    return make_view(fn, py::cpp_function([fn](py::args args, py::kwargs kwargs) -> py::object {
        py::object box = new_box(py::list(py::make_tuple(get_loading_widget())));
        static tbn::Ref runner;
        if (!runner) runner.set(py::cpp_function(&fill_in_background, py::name("view_in_background")));
        start_in_background(runner.get(), py::list(py::make_tuple(box, fn)), args, kwargs);
        return box;
    }));
}

// The keywords that the outlet wrappers add may not come from the caller too.
void refuse_outlet_keywords(py::handle fn, const py::kwargs &kwargs) {
    for (const char *name : {"outlet", "loading"})
        if (kwargs.contains(name))
            tbn::raise_type_error(tbn::str(py::getattr(fn, "__name__", py::str("view"))) +
                                  "() got multiple values for keyword argument '" + name + "'");
}

py::object embeddable_with_outlet_blocking(py::object fn) {
    return make_view(fn, py::cpp_function([fn](py::args args, py::kwargs kwargs) -> py::object {
        refuse_outlet_keywords(fn, kwargs);
        py::object outlet = new_box(py::list());
        py::object loading = get_loading_widget();
        try {
            fn(*args, "outlet"_a = outlet, "loading"_a = loading, **kwargs);
        } catch (py::error_already_set &e) {
            if (raw_exceptions()) throw;
            outlet.attr("children") = py::make_tuple(error_widget(e));
        }
        return outlet;
    }));
}

void outlet_in_background(py::object outlet, py::object loading, py::object fn, py::args args,
                          py::kwargs kwargs) {
    try {
        fn(*args, "outlet"_a = outlet, "loading"_a = loading, **kwargs);
    } catch (py::error_already_set &e) {
        outlet.attr("children") = py::make_tuple(error_widget(e));
    }
}

py::object embeddable_with_outlet_async(py::object fn) {
    return make_view(fn, py::cpp_function([fn](py::args args, py::kwargs kwargs) -> py::object {
        refuse_outlet_keywords(fn, kwargs);
        py::object loading = get_loading_widget();
        py::object outlet = new_box(py::list(py::make_tuple(loading)));
        static tbn::Ref runner;
        if (!runner) runner.set(py::cpp_function(&outlet_in_background, py::name("view_in_background")));
        start_in_background(runner.get(), py::list(py::make_tuple(outlet, loading, fn)), args, kwargs);
        return outlet;
    }));
}

const char *const EMPTY_DF_MESSAGE =
    "The DataFrame is empty: it has no rows or no columns, so there is nothing to explore.";

py::object catch_empty_df(py::object fn) {
    return make_view(fn, py::cpp_function([fn](py::args args, py::kwargs kwargs) -> py::object {
        if (py::len(args) > 0) {
            py::object first = args[0];
            if (py::isinstance(first, tbn::import("pandas", "DataFrame")) && tbn::truthy(first.attr("empty"))) {
                py::object notice = helper("notification")(EMPTY_DF_MESSAGE, "type"_a = "info");
                notice.attr("add_class")("tabulon-empty-df");
                return notice;
            }
        }
        return fn(*args, **kwargs);
    }));
}

py::object pass_through(py::object fn) { return fn; }

// ---------------------------------------------------------------- lazy widgets

void fill_placeholder(py::object placeholder, py::object fn, py::tuple args, py::dict kwargs) {
    try {
        placeholder.attr("children") = py::tuple(children_of(fn(*args, **kwargs)));
    } catch (py::error_already_set &e) {
        if (raw_exceptions()) throw;
        placeholder.attr("children") = py::make_tuple(error_widget(e));
    }
}

py::tuple lazy_widget_old(py::object fn, py::object args, py::object kwargs) {
    py::object placeholder =
        widgets("VBox")(py::make_tuple(get_loading_widget()), "_dom_classes"_a = py::make_tuple("tabulon-lazy-widget"));
    py::tuple call_args = args.is_none() ? py::tuple() : py::tuple(args);
    py::dict call_kwargs = kwargs.is_none() ? py::dict() : py::dict(tbn::builtin("dict")(kwargs));
    // The placeholder holds the loader (through the tabs that call it): bound, not captured.
    py::object loader = tbn::bind(py::cpp_function(&fill_placeholder, py::name("load_lazy_widget")), placeholder, fn,
                                  call_args, call_kwargs);
    return py::make_tuple(placeholder, loader);
}

py::tuple new_lazy_widget_decorator(py::object fn, py::args args, py::kwargs kwargs) {
    return lazy_widget_old(fn, args, kwargs);
}

// ---------------------------------------------------------------- code hint

std::string df_name_of(const py::kwargs &kwargs) {
    if (kwargs.contains("df_manager")) {
        py::object manager = kwargs["df_manager"];
        if (!manager.is_none()) {
            try {
                return tbn::str(manager.attr("get_current_df_name")());
            } catch (py::error_already_set &) {
            }
        }
    }
    return "df";
}

py::object get_function_hint(py::str text, py::kwargs kwargs) {
    py::object code = helper("replace_code_placeholder")(text, "old_df_name"_a = df_name_of(kwargs));
    std::string html = "<span class=\"tabulon-function-hint\" style=\"color:#666\">Code: <code>" +
                       tbn::html_escape(tbn::str(code)) + "</code></span>";
    py::object w = widgets("HTML")(py::str(html), "_dom_classes"_a = py::make_tuple("tabulon-function-hint"));
    w.attr("code") = code;
    return w;
}

// ---------------------------------------------------------------- column reducer

std::string count_text(py::handle n) { return tbn::str(tbn::builtin("format")(n, ",")); }

void reducer_render(py::object self) {
    py::list chosen = py::list(self.attr("selector").attr("value"));
    size_t max_columns = self.attr("max_columns").cast<size_t>();
    py::list shown;
    for (size_t i = 0; i < chosen.size() && i < max_columns; ++i) shown.append(chosen[i]);
    std::string note;
    if (chosen.size() > max_columns)
        note = "Only the first " + count_text(py::int_(max_columns)) + " of the " +
               count_text(py::int_(chosen.size())) + " chosen " + tbn::html_escape(tbn::str(self.attr("columns_name"))) +
               " are shown.";
    self.attr("note").attr("value") = note;
    py::object content;
    try {
        content = self.attr("on_render")(shown);
    } catch (py::error_already_set &e) {
        if (raw_exceptions()) throw;
        content = error_widget(e);
    }
    self.attr("content").attr("children") = py::tuple(children_of(content));
}

void reducer_init(py::object self, py::object df, py::object max_columns, py::object on_render,
                  py::object columns_name, py::object render_content_after_init, py::kwargs kwargs) {
    tbn::super(ColumnsReducer_.handle(), self).attr("__init__")();
    self.attr("add_class")("tabulon-columns-reducer");
    self.attr("df") = df;
    self.attr("max_columns") = max_columns.is_none() ? py::int_(100) : py::int_(max_columns);
    self.attr("on_render") = on_render;
    self.attr("columns_name") = columns_name;
    py::list labels = py::list(df.attr("columns"));
    size_t max_n = self.attr("max_columns").cast<size_t>();
    self.attr("content") = widgets("VBox")();
    self.attr("note") = widgets("HTML")("");
    py::list options;
    for (auto label : labels) options.append(py::make_tuple(tbnw::select_label(tbn::builtin("str")(label)), label));
    py::list initial;
    for (size_t i = 0; i < labels.size() && i < max_n; ++i) initial.append(labels[i]);
    // The select finds a chosen label among its options as the same label: a NaN label is
    // found, and True is not taken for 1.
    self.attr("selector") = widgets("SelectMultiple")("options"_a = options, "value"_a = py::tuple(initial),
                                                      "rows"_a = 8, "equals"_a = py::cpp_function(&tbncols::same_label));
    py::list children;
    if (labels.size() > max_n) {
        std::string text = "The DataFrame has " + count_text(py::int_(labels.size())) + " " +
                           tbn::html_escape(tbn::str(columns_name)) + "; the first " + count_text(py::int_(max_n)) +
                           " are shown. Choose up to " + count_text(py::int_(max_n)) + " " +
                           tbn::html_escape(tbn::str(columns_name)) + " and press \"Show\".";
        py::object button = widgets("Button")("description"_a = "Show");
        py::object weak = tbn::import("weakref", "ref")(self);
        button.attr("on_click")(py::cpp_function([weak](py::object) {
            py::object me = weak();
            if (!me.is_none()) reducer_render(me);
        }));
        children.append(widgets("HTML")(py::str(text)));
        children.append(widgets("HBox")(py::make_tuple(self.attr("selector"), button)));
        children.append(self.attr("note"));
    }
    children.append(self.attr("content"));
    self.attr("children") = py::tuple(children);
    // render_content_after_init false: a wide DataFrame waits for the user's choice
    // (its view may be costly for every column); a narrow one is shown at once.
    if (labels.size() <= max_n || render_content_after_init.is_none() || tbn::truthy(render_content_after_init))
        reducer_render(self);
}

// ---------------------------------------------------------------- row sampler

void sampler_init(py::object self, py::object df, py::object max_rows, py::object on_render,
                  py::object notification_text, py::kwargs kwargs) {
    tbn::super(RowsSampler_.handle(), self).attr("__init__")();
    self.attr("add_class")("tabulon-rows-sampler");
    self.attr("df") = df;
    self.attr("max_rows") = max_rows;
    self.attr("on_render") = on_render;
    size_t n = py::len(df);
    size_t limit = py::int_(max_rows).cast<size_t>();
    py::object frame = df;
    py::list children;
    if (n > limit) {
        // A seeded sample without repeats, kept in the frame's order.
        py::object np = tbn::import("numpy");
        py::object seed = tbn::import("tabulon.config", "get_option")("global.random_seed");
        py::object positions = np.attr("random").attr("RandomState")(seed).attr("choice")(
            n, "size"_a = limit, "replace"_a = false);
        frame = df.attr("take")(np.attr("sort")(positions));
        std::string text = notification_text.is_none()
                               ? "The DataFrame has " + count_text(py::int_(n)) +
                                     " rows; this view shows a random sample of " + count_text(py::int_(limit)) +
                                     " rows."
                               : tbn::str(notification_text);
        children.append(helper("notification")(py::str(text), "type"_a = "info"));
    }
    self.attr("sample") = frame;
    py::object content;
    try {
        content = on_render(frame);
    } catch (py::error_already_set &e) {
        if (raw_exceptions()) throw;
        content = error_widget(e);
    }
    for (auto w : children_of(content)) children.append(w);
    self.attr("children") = py::tuple(children);
}

}  // namespace

TBN_MODULE(base, m) {
    ViewFunction_.set(tbn::Class(m, "ViewFunction", {tbn::builtin("object")},
                                 "A decorated exploration view; calling it calls the view.")
                          .def_init(&view_function_init, py::arg("call"), py::arg("wrapped"))
                          .def("__call__", &view_function_call)
                          .def("__repr__", &view_function_repr)
                          .finish());

    Embeddable_.set(tbn::Class(m, "Embeddable", {tbn::ipywidgets("VBox")},
                               "An exploration view that builds its content at once: creating it "
                               "runs init_embeddable(*args, **kwargs).")
                        .def_init(&embeddable_init)
                        .def("init_embeddable", [](py::object, py::args, py::kwargs) { tbn::raise_not_implemented(); })
                        .def("set_content", &set_content)
                        .finish());
    AsyncEmbeddable_.set(tbn::Class(m, "AsyncEmbeddable", {Embeddable_.get()},
                                    "An exploration view that returns at once, showing `loading`, and "
                                    "runs init_embeddable off the kernel thread.")
                             .def_init(&async_embeddable_init)
                             .finish());

    m.def("embeddable_plain_blocking", &embeddable_plain_blocking, py::arg("fn"));
    m.def("embeddable_plain_async", &embeddable_plain_async, py::arg("fn"));
    m.def("embeddable_with_outlet_blocking", &embeddable_with_outlet_blocking, py::arg("fn"));
    m.def("embeddable_with_outlet_async", &embeddable_with_outlet_async, py::arg("fn"));
    m.def("catch_empty_df", &catch_empty_df, py::arg("fn"));
    for (const char *name : {"high_level_function", "user_exposed_function", "log_function", "maybe_show_notifications"})
        m.def(name, &pass_through, py::arg("fn"));
    m.def("new_lazy_widget_decorator", &new_lazy_widget_decorator, py::arg("fn"));
    m.def("lazy_widget_old", &lazy_widget_old, py::arg("fn"), py::arg("args") = py::tuple(),
          py::arg("kwargs") = py::none());
    m.def("get_function_hint", &get_function_hint, py::arg("text"));
    m.def("get_loading_widget", &get_loading_widget);
    m.attr("_loading_layout") = py::none();
    m.attr("_loading_style") = py::none();
    m.attr("_held") = tbn::import("threading", "local")();
    m.attr("HELD_BUILDS_PAUSE") = 0.5;
    m.def("hold_background_builds", &hold_background_builds,
          "Holds back the background builds of the views this thread makes; False when held already.");
    m.def("start_held_builds", &start_held_builds, py::arg("start") = true,
          "Starts the background builds held back on this thread (or drops them), and holds none back.");
    m.def("css_spinner", &css_spinner);
    m.attr("EMPTY_DF_MESSAGE") = EMPTY_DF_MESSAGE;

    ColumnsReducer_.set(tbn::Class(m, "ColumnsReducer", {tbn::ipywidgets("VBox")},
                                   "Shows on_render(columns) for at most max_columns columns of df; with "
                                   "more columns the user chooses which.")
                            .def_init(&reducer_init, py::kw_only(), py::arg("df"), py::arg("max_columns") = 100,
                                      py::arg("on_render") = py::none(), py::arg("columns_name") = "columns",
                                      py::arg("render_content_after_init") = true)
                            .def("render_content", &reducer_render)
                            .finish());
    RowsSampler_.set(tbn::Class(m, "RowsSampler", {tbn::ipywidgets("VBox")},
                                "Shows on_render(df), or on_render of a seeded sample of max_rows rows.")
                         .def_init(&sampler_init, py::kw_only(), py::arg("df"), py::arg("max_rows") = 10000,
                                   py::arg("on_render") = py::none(), py::arg("notification_text") = py::none())
                         .finish());
}
