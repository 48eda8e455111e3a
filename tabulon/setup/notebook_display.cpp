// The display hook of pandas DataFrames and the toggle row above every displayed
// DataFrame.
//
// `extend_pandas_notebook_display` makes `tabulon_display_df` the `_ipython_display_`
// of `pandas.DataFrame`. Each display shows one output: the toggle row, the static
// table (the DataFrame's own text and HTML, the content of an Output widget) and an
// outlet for the main interface, which is created off the kernel thread after the
// output is on screen: at once when the row opens on the interface or when "Show
// tabulon UI" is clicked, otherwise once the kernel has gone idle after the cell, so
// that the next cell does not wait for it. The outlet itself joins the display's box
// only then (or at once when the row opens on the interface): every widget model
// that the first look opens costs the display time. The output is one raw bundle with the
// text, the HTML table and the widget view, so front ends without widgets still show
// the table.
//
// `reset_pandas_notebook_display` installs the plain display `pandas_display_df`.
//
// When the main interface cannot be created, the row shows the error in place of
// the interface instead of staying in its loading state.
#include "tbn/tbn.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Module globals, read when a function runs (tests patch them); defined by
// TBN_MODULE below.
static py::object tbn_global(const char *attr);

static tbn::Ref ToggleRow;

static const char *LOADING_TEXT = "tabulon is loading ...";

// ---------------------------------------------------------------- helpers

static py::object partial(py::object fn, py::object first) {
    return tbn::import("functools", "partial")(fn, first);
}

// Holds the row's lock for one state change and its drawing: a click on the kernel
// thread and the background `register_ui` never interleave their drawings.
class RowLock {
public:
    explicit RowLock(py::object row) : lock_(row.attr("_lock")) { lock_.attr("acquire")(); }
    ~RowLock() {
        try {
            lock_.attr("release")();
        } catch (...) {
        }
    }

private:
    py::object lock_;
};

// The DataFrame's own representations. `_repr_html_` gives None when pandas is set
// not to render HTML in notebooks: the bundle then has no HTML entry, as a None
// entry is not valid display data.
static py::dict static_bundle(py::object df) {
    py::dict bundle;
    bundle["text/plain"] = df.attr("__repr__")();
    py::object html = df.attr("_repr_html_")();
    if (!html.is_none()) bundle["text/html"] = html;
    return bundle;
}

// The default layout that the display's boxes share, one for the kernel: made again
// when it was closed (`Widget.close_all`), as a closed model cannot be shown.
static py::object shared_layout() {
    py::object module = tbn::import("tabulon.setup.notebook_display");
    py::object layout = module.attr("_layout");
    if (layout.is_none() || py::getattr(layout, "comm", py::none()).is_none()) {
        layout = tbn_global("widgets").attr("Layout")();
        module.attr("_layout") = layout;
    }
    return layout;
}

// ---------------------------------------------------------------- toggle row

static py::object get_loading_widget(py::object) {
    return tbn_global("widgets").attr("HTML")(LOADING_TEXT);
}

static void maybe_notify_tabulon_ui(py::object self) {
    try {
        self.attr("tabulon_ui").attr("show_ui")();
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_AttributeError)) throw;
    }
}

// Adds or removes the hiding class; a widget that already is so sends no message.
static void set_hidden(py::object widget, bool hidden) {
    bool is_hidden = py::tuple(widget.attr("_dom_classes")).contains("tabulon-hidden");
    if (hidden && !is_hidden) widget.attr("add_class")("tabulon-hidden");
    if (!hidden && is_hidden) widget.attr("remove_class")("tabulon-hidden");
}

// The interface outlet, made when it is first needed: at once for a row that shows
// the interface or holds a widget, otherwise when the interface is shown or
// registered. It is made with its content and its visibility, and appended to the
// children of the box that holds the static output (`_outlet_parent`, when known).
// Until then a displayed row has sent no model for it.
static py::object ensure_ui_outlet(py::object self) {
    py::object outlet = self.attr("tabulon_ui_outlet");
    if (!outlet.is_none()) return outlet;
    py::object tabulon_ui = self.attr("tabulon_ui");
    py::list classes;
    if (!py::bool_(self.attr("show_tabulon_ui"))) classes.append("tabulon-hidden");
    outlet = tbn_global("widgets").attr("VBox")(
        tabulon_ui.is_none() ? py::tuple() : py::make_tuple(tabulon_ui), "layout"_a = self.attr("layout"),
        "_dom_classes"_a = classes);
    self.attr("tabulon_ui_outlet") = outlet;
    py::object parent = self.attr("_outlet_parent");
    if (!parent.is_none()) {
        py::tuple children = parent.attr("children");
        if (!children.contains(outlet)) parent.attr("children") = children + py::make_tuple(outlet);
    }
    return outlet;
}

static void render(py::object self) {
    RowLock lock(self);
    py::object static_html = self.attr("static_html");
    py::object header;
    if (py::bool_(self.attr("show_tabulon_ui"))) {
        // A row that builds on request made no loading text for its hidden outlet.
        if (self.attr("tabulon_ui").is_none()) {
            self.attr("tabulon_ui") = self.attr("_get_loading_widget")();
            py::object outlet = self.attr("tabulon_ui_outlet");
            if (!outlet.is_none()) outlet.attr("children") = py::make_tuple(self.attr("tabulon_ui"));
        }
        py::object ui_outlet = ensure_ui_outlet(self);
        header = self.attr("_get_show_static_html_button")();
        set_hidden(static_html, true);
        set_hidden(ui_outlet, false);
    } else {
        header = self.attr("_get_show_tabulon_button")();
        set_hidden(static_html, false);
        py::object ui_outlet = self.attr("tabulon_ui_outlet");
        if (!ui_outlet.is_none()) set_hidden(ui_outlet, true);
    }
    self.attr("children") = py::make_tuple(header);
}

static void click_show_tabulon_ui(py::object self, py::object /*button*/) {
    {
        RowLock lock(self);
        self.attr("show_tabulon_ui") = true;
        py::object config = tbn_global("_config");
        config.attr("SHOW_TABULON_UI") = true;
        config.attr("SHOW_NEW_VERSION_NOTIFICATION") = false;
        self.attr("render")();
    }
    // Not built yet: the row shows the loading text until it is, and the build starts
    // now instead of waiting for the idle kernel.
    py::object request = self.attr("_request_ui");
    if (py::bool_(self.attr("loading")) && !request.is_none()) request();
    self.attr("_maybe_notify_tabulon_ui")();
    tbn_global("log_action")("general", "JupyterCell", "click 'Show tabulon UI' button");
}

static void click_show_static_html(py::object self, py::object /*button*/) {
    {
        RowLock lock(self);
        self.attr("show_tabulon_ui") = false;
        tbn_global("_config").attr("SHOW_TABULON_UI") = false;
        self.attr("render")();
    }
    try {
        tbn_global("log_action")("general", "JupyterCell", "click 'Show static HTML' button");
    } catch (py::error_already_set &) {
    }
}

// A row that builds its interface on request offers the button while it is loading.
// The buttons share the row's layout (no code changes it) and are made with their
// classes: a widget model and a message less.
static py::object get_show_tabulon_button(py::object self) {
    if (py::bool_(self.attr("loading")) && !py::bool_(self.attr("load_on_request")))
        return self.attr("_get_loading_widget")();
    py::list css_classes;
    css_classes.append("tabulon-show-ui-button");
    return tbn_global("Button")(
        "description"_a = "Show tabulon UI", "style"_a = "primary", "_dom_classes"_a = css_classes,
        "layout"_a = self.attr("layout"),
        "on_click"_a = partial(tbn_global("_click_show_tabulon_ui"), self));
}

static py::object get_show_static_html_button(py::object self) {
    py::list css_classes;
    css_classes.append("tabulon-button-secondary-outline");
    return tbn_global("Button")(
        "description"_a = "Show static HTML", "_dom_classes"_a = css_classes, "layout"_a = self.attr("layout"),
        "on_click"_a = partial(tbn_global("_click_show_static_html"), self));
}

static void register_ui(py::object self, py::object tabulon_ui) {
    {
        RowLock lock(self);
        self.attr("tabulon_ui") = tabulon_ui;
        // An outlet made now is made with the interface in it.
        py::object outlet = self.attr("tabulon_ui_outlet");
        if (outlet.is_none())
            ensure_ui_outlet(self);
        else
            outlet.attr("children") = py::make_tuple(tabulon_ui);
        self.attr("loading") = false;
        self.attr("render")();
    }
    self.attr("_maybe_notify_tabulon_ui")();
}

static void toggle_row_init(py::object self, py::object df, py::object df_outlet, py::object static_html,
                            py::object tabulon_ui, py::object show_tabulon_ui, bool load_on_request,
                            py::object layout) {
    // The row is drawn before it opens, so that its first state carries its children
    // (no message to change them after). The display hands the layout its boxes share.
    if (layout.is_none()) layout = tbn_global("widgets").attr("Layout")();
    self.attr("layout") = layout;
    self.attr("_lock") = tbn::import("threading", "RLock")();
    self.attr("load_on_request") = load_on_request;
    self.attr("_request_ui") = py::none();  // set by the background load
    self.attr("df") = df;
    self.attr("show_tabulon_ui") = show_tabulon_ui;
    self.attr("loading") = true;
    self.attr("static_html") = static_html;
    // While it is hidden, the outlet of a row that builds on request is not made at
    // all (nor its loading text): the first look needs neither, and each widget model
    // costs the display time. It is made when it is shown or receives the interface.
    bool hidden_until_asked = load_on_request && !py::bool_(show_tabulon_ui);
    if (tabulon_ui.is_none() && !hidden_until_asked) tabulon_ui = self.attr("_get_loading_widget")();
    self.attr("tabulon_ui") = tabulon_ui;
    self.attr("tabulon_ui_outlet") = py::none();
    self.attr("_outlet_parent") = py::none();
    if (!hidden_until_asked) ensure_ui_outlet(self);
    self.attr("render")();
    tbn::super(ToggleRow.handle(), self).attr("__init__")("children"_a = self.attr("children"), "layout"_a = layout);
    // A df_outlet of None: the caller places the static output and the outlet itself,
    // and hands the row their box as `_outlet_parent`.
    if (!df_outlet.is_none()) {
        py::object outlet = self.attr("tabulon_ui_outlet");
        df_outlet.attr("children") = outlet.is_none() ? py::tuple(py::make_tuple(static_html))
                                                      : py::tuple(py::make_tuple(static_html, outlet));
        self.attr("_outlet_parent") = df_outlet;
    }
}

// ---------------------------------------------------------------- when the load runs

// The main interface is built off the kernel thread, but it competes with the kernel
// for the interpreter lock and its widgets for the kernel's message channel. So the
// load waits: always until the display that started it is over, and, while the static
// table is what the user sees, until the cell has ended and the kernel has stayed idle
// for IDLE_DELAY seconds (a queued next cell starts within that time and is waited
// for too). A click arrives when the kernel is idle, so the interface is ready by then.
//
// At exit the waiting loads give up and the running ones are joined before the
// interpreter is finalised: a load must not touch Python objects after that.
static std::mutex state_mutex;
static std::condition_variable state_changed;
static int displays_running = 0;
static std::thread::id display_thread;
static bool cell_running = false;
static std::chrono::steady_clock::time_point last_cell_end;
static bool shutting_down = false;

class DisplayRunning {
public:
    DisplayRunning() {
        std::lock_guard<std::mutex> lock(state_mutex);
        ++displays_running;
        display_thread = std::this_thread::get_id();
    }
    ~DisplayRunning() {
        {
            std::lock_guard<std::mutex> lock(state_mutex);
            --displays_running;
        }
        state_changed.notify_all();
    }
};

static void cell_started() {
    std::lock_guard<std::mutex> lock(state_mutex);
    cell_running = true;
}

static void cell_ended() {
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        cell_running = false;
        last_cell_end = std::chrono::steady_clock::now();
    }
    state_changed.notify_all();
}

// Follows the cells of the running IPython shell, if there is one. Called by the
// display on the kernel thread: a display inside a cell marks the cell as running
// (the shell may have been watched only since this cell started).
static void watch_cells() {
    py::object shell = tbn::import("IPython", "get_ipython")();
    if (shell.is_none()) return;
    py::object watched = tbn_global("_watched_shell");
    if (!watched.is(shell)) {
        py::object events = shell.attr("events");
        events.attr("register")("pre_execute", tbn_global("_cell_started"));
        events.attr("register")("post_execute", tbn_global("_cell_ended"));
        tbn::import("tabulon.setup.notebook_display").attr("_watched_shell") = shell;
    }
    py::object hook = py::getattr(shell, "displayhook", py::none());
    if (!py::getattr(hook, "exec_result", py::none()).is_none()) cell_started();
}

// False when the interpreter is shutting down: the load is then dropped.
static bool wait_for_idle_kernel(std::thread::id scheduled_on, bool wait_for_cell, double idle_delay,
                                 const bool *requested) {
    // A load run on the displaying thread itself (the executor may run it directly)
    // goes on at once: nothing else would end the display or the cell.
    if (std::this_thread::get_id() == scheduled_on) return true;
    py::gil_scoped_release release;
    auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, idle_delay)));
    std::unique_lock<std::mutex> lock(state_mutex);
    while (true) {
        if (shutting_down) return false;
        if (*requested) return true;
        if (displays_running > 0 && display_thread != std::this_thread::get_id()) {
            state_changed.wait(lock);
        } else if (wait_for_cell && cell_running) {
            state_changed.wait(lock);
        } else if (wait_for_cell && std::chrono::steady_clock::now() < last_cell_end + delay) {
            state_changed.wait_until(lock, last_cell_end + delay);
        } else {
            return true;
        }
    }
}

static void finish_background_loads() {
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        shutting_down = true;
    }
    state_changed.notify_all();
    py::list threads = tbn_global("_load_threads");
    for (py::handle thread : threads) {
        if (thread.attr("is_alive")().cast<bool>()) thread.attr("join")(tbn_global("EXIT_JOIN_TIMEOUT"));
    }
}

// ---------------------------------------------------------------- display

// The static bundle is the Output widget's content from its creation on, one display
// data entry of its outputs, and not a cell output of its own. (Capturing a display
// with the widget as a context manager would flush the kernel's output streams on
// entry and exit, each time waiting for the messages queued before: the larger part
// of the display's time on a large frame.)
static py::object get_df_html_output(py::object df, py::object static_data, py::object layout) {
    py::object bundle = static_data.is_none() ? py::object(static_bundle(df)) : static_data;
    py::dict entry;
    entry["output_type"] = "display_data";
    entry["data"] = bundle;
    entry["metadata"] = py::dict();
    py::dict options("outputs"_a = py::make_tuple(entry));
    if (!layout.is_none()) options["layout"] = layout;
    return tbn_global("widgets").attr("Output")(**options);
}

static void display_rich_df(py::object df, py::object app, py::object static_data) {
    py::dict app_widget_data;
    app_widget_data["model_id"] = app.attr("_model_id");
    py::dict bundle;
    if (static_data.is_none()) {
        for (auto item : static_bundle(df)) bundle[item.first] = item.second;
    } else {
        for (auto item : py::dict(static_data)) bundle[item.first] = item.second;
    }
    bundle["application/vnd.jupyter.widget-view+json"] = app_widget_data;
    tbn_global("display")(bundle, "raw"_a = true);
}

// Shows why the main interface could not be made, in the place of the interface.
static void show_loading_error(py::object toggle_row, py::object error) {
    std::string kind = py::str(py::type::of(error).attr("__name__"));
    std::string message =
        "<b>tabulon could not be loaded:</b> " + tbn::html_escape(kind + ": " + tbn::str(error));
    py::object notice = tbn::import("tabulon.helper", "notification")(message, "type"_a = "error");
    py::object details = tbn_global("widgets").attr("HTML")(
        "<pre class='tabulon-output-wrap-text'>" + tbn::html_escape(tbn::format_exception(error)) + "</pre>");
    toggle_row.attr("register_ui")(tbn_global("widgets").attr("VBox")(py::make_tuple(notice, details)));
}

static void report_loading_error(py::object toggle_row, py::error_already_set &err) {
    py::object error = err.value();
    if (err.trace() && py::getattr(error, "__traceback__", py::none()).is_none()) {
        PyException_SetTraceback(error.ptr(), err.trace().ptr());
    }
    try {
        tbn_global("_show_loading_error")(toggle_row, error);
    } catch (py::error_already_set &) {
        // Nothing more can be shown: the static table stays usable.
    }
}

static void load_tabulon_ui(py::object create_dataframe_ui, py::object df, py::object toggle_row,
                            py::object symbols, py::object df_name, std::thread::id scheduled_on,
                            bool wait_for_cell, std::shared_ptr<bool> requested) {
    double idle_delay = tbn_global("IDLE_DELAY").cast<double>();
    if (!wait_for_idle_kernel(scheduled_on, wait_for_cell, idle_delay, requested.get())) return;
    try {
        py::object ui = create_dataframe_ui(df, "symbols"_a = symbols, "origin"_a = "notebook_display",
                                            "df_name"_a = df_name);
        toggle_row.attr("register_ui")(ui);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        report_loading_error(toggle_row, err);
    }
}

static void lazy_load_tabulon_ui(py::object df, py::object toggle_row, py::object symbols,
                                 py::object df_name) {
    py::object create_dataframe_ui = tbn::import("tabulon.wrangler", "create_dataframe_ui");
    // Shown at once (the row set to show the interface): built as soon as the display
    // is over. Otherwise once the kernel is idle.
    bool wait_for_cell = !py::bool_(toggle_row.attr("show_tabulon_ui"));
    std::thread::id scheduled_on = std::this_thread::get_id();
    // A click on "Show tabulon UI" asks for the interface at once.
    auto requested = std::make_shared<bool>(false);
    toggle_row.attr("_request_ui") = py::cpp_function(
        [requested]() {
            {
                std::lock_guard<std::mutex> lock(state_mutex);
                *requested = true;
            }
            state_changed.notify_all();
        },
        py::name("request_ui"));
    py::object load = py::cpp_function(
        [create_dataframe_ui, df, toggle_row, symbols, df_name, scheduled_on, wait_for_cell, requested]() {
            load_tabulon_ui(create_dataframe_ui, df, toggle_row, symbols, df_name, scheduled_on, wait_for_cell,
                            requested);
        },
        py::name("load_tabulon_ui"));
    py::object execute_asynchronously = tbn::import("tabulon.helper", "execute_asynchronously");
    py::object thread = execute_asynchronously(load);
    if (py::isinstance(thread, tbn::import("threading", "Thread"))) {
        py::list threads = tbn_global("_load_threads");
        py::list alive;
        for (py::handle t : threads)
            if (t.attr("is_alive")().cast<bool>()) alive.append(t);
        alive.append(thread);
        tbn::import("tabulon.setup.notebook_display").attr("_load_threads") = alive;
    }
}

static void tabulon_display_df(py::object df, py::args, py::kwargs) {
    DisplayRunning running;
    watch_cells();
    py::object get_user_symbols = tbn::import("tabulon.setup.user_symbols", "get_user_symbols");
    py::object show_tabulon_ui = tbn_global("_config").attr("SHOW_TABULON_UI");
    tbn_global("log_jupyter_action")("other", "JupyterCell",
                                     py::bool_(show_tabulon_ui) ? "tabulon display(df) - UI"
                                                                : "tabulon display(df) - static");
    // The representations are computed once and shared by the static output and the
    // rich bundle.
    py::dict static_data = static_bundle(df);
    py::object widgets = tbn_global("widgets");
    // Every widget model costs the cell time, so the first look opens only those it
    // shows: the display's box, the row with its button and the static output. The
    // boxes share the kernel's one default layout (no code changes it). The box holds
    // the interface outlet too once the row makes it (shown or registered).
    py::object layout = tbn_global("_shared_layout")();
    py::object df_html_output =
        tbn_global("get_df_html_output")(df, "static_data"_a = static_data, "layout"_a = layout);
    py::object toggle_row = tbn_global("ToggleRow")(df, py::none(), df_html_output,
                                                    "show_tabulon_ui"_a = show_tabulon_ui,
                                                    "load_on_request"_a = true, "layout"_a = layout);
    py::object ui_outlet = toggle_row.attr("tabulon_ui_outlet");
    py::tuple children = ui_outlet.is_none() ? py::tuple(py::make_tuple(toggle_row, df_html_output))
                                             : py::tuple(py::make_tuple(toggle_row, df_html_output, ui_outlet));
    py::object app_outlet = widgets.attr("VBox")(children, "layout"_a = layout);
    toggle_row.attr("_outlet_parent") = app_outlet;
    tbn_global("display_rich_df")(df, app_outlet, "static_data"_a = static_data);

    try {
        py::object symbols = get_user_symbols();
        py::object names = tbn_global("get_dataframe_variable_names")(df, symbols);
        py::object df_name = py::len(names) > 0 ? py::object(names[py::int_(0)]) : py::object(py::none());
        tbn_global("lazy_load_tabulon_ui")(df, toggle_row, symbols, df_name);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        report_loading_error(toggle_row, err);
    }
}

static void pandas_display_df(py::object df, py::args, py::kwargs) {
    tbn_global("log_jupyter_action")("other", "JupyterCell", "pandas display(df)");
    tbn_global("display")(static_bundle(df), "raw"_a = true);
}

// The display function must bind to the DataFrame like a method: it is installed as
// an instance method, which the class itself hands back as the plain function.
static void install_display(const char *function_name) {
    py::object fn = tbn_global(function_name);
    py::object method = py::reinterpret_steal<py::object>(PyInstanceMethod_New(fn.ptr()));
    if (!method) throw py::error_already_set();
    tbn_global("pd").attr("DataFrame").attr("_ipython_display_") = method;
}

static void extend_pandas_notebook_display() { install_display("tabulon_display_df"); }
static void reset_pandas_notebook_display() { install_display("pandas_display_df"); }

TBN_MODULE(notebook_display, m) {
    m.attr("display") = tbn::import("IPython.display", "display");
    m.attr("widgets") = tbn::import("ipywidgets");
    m.attr("pd") = tbn::import("pandas");
    m.attr("log_jupyter_action") = tbn::import("tabulon.helper", "log_jupyter_action");
    m.attr("log_action") = tbn::import("tabulon.helper", "log_action");
    m.attr("get_dataframe_variable_names") = tbn::import("tabulon.helper", "get_dataframe_variable_names");
    m.attr("_config") = tbn::import("tabulon.config");
    m.attr("Button") = tbn::import("tabulon.widgets", "Button");

    // Seconds the kernel stays idle after a cell before the interface of a table shown
    // in it is built; the seconds the exit waits for a running build.
    m.attr("IDLE_DELAY") = 0.05;
    m.attr("EXIT_JOIN_TIMEOUT") = 10.0;
    m.attr("_watched_shell") = py::none();
    m.attr("_load_threads") = py::list();
    m.attr("_layout") = py::none();
    m.def("_shared_layout", &shared_layout);
    m.def("_cell_started", &cell_started);
    m.def("_cell_ended", &cell_ended);
    m.def("_finish_background_loads", &finish_background_loads);
    tbn::import("atexit", "register")(m.attr("_finish_background_loads"));

    m.def("extend_pandas_notebook_display", &extend_pandas_notebook_display);
    m.def("reset_pandas_notebook_display", &reset_pandas_notebook_display);
    m.def("tabulon_display_df", &tabulon_display_df, py::arg("df"));
    m.def("pandas_display_df", &pandas_display_df, py::arg("df"));
    m.def("get_df_html_output", &get_df_html_output, py::arg("df"), py::kw_only(),
          py::arg("static_data") = py::none(), py::arg("layout") = py::none());
    m.def("display_rich_df", &display_rich_df, py::arg("df"), py::arg("app"), py::kw_only(),
          py::arg("static_data") = py::none());
    m.def("lazy_load_tabulon_ui", &lazy_load_tabulon_ui, py::arg("df"), py::arg("toggle_row"),
          py::arg("symbols"), py::arg("df_name"));
    m.def("_show_loading_error", &show_loading_error, py::arg("toggle_row"), py::arg("error"));
    m.def("_click_show_tabulon_ui", &click_show_tabulon_ui);
    m.def("_click_show_static_html", &click_show_static_html);

    ToggleRow.set(
        tbn::Class(m, "ToggleRow", {tbn::ipywidgets("HBox")},
                   "The row above a displayed DataFrame that switches between the static table "
                   "and the tabulon interface.")
            .def_init(&toggle_row_init, py::arg("df"), py::arg("df_outlet"), py::arg("static_html"),
                      py::arg("tabulon_ui") = py::none(), py::arg("show_tabulon_ui") = false, py::kw_only(),
                      py::arg("load_on_request") = false, py::arg("layout") = py::none())
            .def("register_ui", &register_ui, py::arg("tabulon_ui"))
            .def("render", &render)
            .def("_maybe_notify_tabulon_ui", &maybe_notify_tabulon_ui)
            .def("_get_loading_widget", &get_loading_widget)
            .def("_get_show_tabulon_button", &get_show_tabulon_button)
            .def("_get_show_static_html_button", &get_show_static_html_button)
            .finish());
}
