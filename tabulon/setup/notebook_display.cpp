// The display hook of pandas DataFrames and the toggle row above every displayed
// DataFrame.
//
// `extend_pandas_notebook_display` makes `tabulon_display_df` the `_ipython_display_`
// of `pandas.DataFrame`. Each display shows one output: the toggle row `ToggleRow`,
// one widget model of the browser module "tabulon" (TbnToggleRowModel/View) that
// draws the switch ("Show tabulon UI" / "Show static HTML"), the static table (pandas'
// own HTML as it renders it, trait `static_html`; its text, `static_text`, when pandas
// renders no HTML) and, as the box's one child, the main interface. Every widget
// model the display opens costs the cell time, so it opens this one (its layout is
// shared by every display of the kernel). The interface is created off the kernel
// thread after the output is on screen: at once when the row opens on the interface
// or when "Show tabulon UI" is clicked, otherwise once the kernel has gone idle after
// the cell, so that the next cell does not wait for it. The output is one raw bundle
// with the text, the HTML table and the widget view, so front ends without widgets
// still show the table.
//
// Messages of the row's view: browser -> kernel {"type": "show_tabulon_ui"} and
// {"type": "show_static_html"} at a click of the switch; the kernel answers with the
// new `show_tabulon_ui`, which the view draws (it changes nothing by itself). Traits
// the kernel sets: static_html, static_text, show_tabulon_ui, loading (no interface
// registered yet) and load_on_request (the interface is built when asked for: the
// switch is offered while it loads; otherwise the view shows the loading text in its
// place).
//
// `reset_pandas_notebook_display` installs the plain display `pandas_display_df`.
//
// When the main interface cannot be created, the row shows the error in place of
// the interface instead of staying in its loading state.
#include "tbn/tbn.hpp"
#include "../widgets/frame.hpp"
#include "tbn/bind.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Module globals, read when a function runs (tests patch them); defined by
// TBN_MODULE below.
static py::object tbn_global(const char *attr);

static tbn::Ref ToggleRow;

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
//
// pandas' formatter compares float16 values with 1e6, which float16 cannot hold, and
// warns into the cell: such columns are shown from float32, which holds every
// float16 value exactly and prints the same text (the data page does the same).
static py::object without_half_floats(py::object df) {
    if (!py::isinstance(df, tbn::import("pandas", "DataFrame"))) return df;
    py::list dtypes(df.attr("dtypes"));
    py::object shown;
    for (size_t j = 0; j < dtypes.size(); ++j) {
        if (tbn::str(dtypes[j]) != "float16") continue;
        if (!shown) shown = df.attr("copy")("deep"_a = false);  // the user's frame stays as it is
        py::object column = shown.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), j)];
        shown.attr("isetitem")(j, column.attr("astype")("float32"));
    }
    return shown ? shown : df;
}

static py::dict static_bundle(py::object frame) {
    py::object df = without_half_floats(frame);
    py::dict bundle;
    bundle["text/plain"] = df.attr("__repr__")();
    py::object html = df.attr("_repr_html_")();
    if (!html.is_none()) bundle["text/html"] = html;
    return bundle;
}

// The default layout that the display's boxes share, one for the kernel.
static py::object shared_layout() {
    return tbn::shared_widget(tbn::import("tabulon.setup.notebook_display"), "_layout",
                              tbn_global("widgets").attr("Layout"));
}

// ---------------------------------------------------------------- toggle row

static void maybe_notify_tabulon_ui(py::object self) {
    try {
        self.attr("tabulon_ui").attr("show_ui")();
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_AttributeError)) throw;
    }
}

static void click_show_tabulon_ui(py::object self) {
    {
        RowLock lock(self);
        py::object config = tbn_global("_config");
        config.attr("SHOW_TABULON_UI") = true;
        config.attr("SHOW_NEW_VERSION_NOTIFICATION") = false;
        self.attr("show_tabulon_ui") = true;
    }
    // Not built yet: the row shows the loading text until it is, and the build starts
    // now instead of waiting for the idle kernel.
    py::object request = self.attr("_request_ui");
    if (py::bool_(self.attr("loading")) && !request.is_none()) request();
    self.attr("_maybe_notify_tabulon_ui")();
    tbn_global("log_action")("general", "JupyterCell", "click 'Show tabulon UI' button");
}

static void click_show_static_html(py::object self) {
    {
        RowLock lock(self);
        tbn_global("_config").attr("SHOW_TABULON_UI") = false;
        self.attr("show_tabulon_ui") = false;
    }
    try {
        tbn_global("log_action")("general", "JupyterCell", "click 'Show static HTML' button");
    } catch (py::error_already_set &) {
    }
}

// The view's clicks; other messages are ignored. A row that shows the loading text
// in place of its button (loading, not on request) offers no switch to the interface.
static void handle_row_message(py::object self, py::object, py::object content, py::object) {
    std::string type = tbnw::message_type(content);
    if (type == "show_tabulon_ui") {
        if (py::bool_(self.attr("loading")) && !py::bool_(self.attr("load_on_request"))) return;
        tbn_global("_click_show_tabulon_ui")(self);
    } else if (type == "show_static_html") {
        tbn_global("_click_show_static_html")(self);
    }
}

static void register_ui(py::object self, py::object tabulon_ui) {
    {
        RowLock lock(self);
        self.attr("tabulon_ui") = tabulon_ui;
        tbn::with_hold_sync(self, [&] {
            self.attr("children") = py::make_tuple(tabulon_ui);
            self.attr("loading") = false;
        });
    }
    self.attr("_maybe_notify_tabulon_ui")();
}

static void toggle_row_init(py::object self, py::object df, py::object static_data, py::object tabulon_ui,
                            py::object show_tabulon_ui, bool load_on_request, py::object layout) {
    // Everything the row shows is in its first state: the static table, the state of
    // the switch, and the interface once it is given. The display hands the layout
    // its rows share.
    if (static_data.is_none()) static_data = static_bundle(df);
    py::dict bundle(static_data);
    py::dict options;
    if (!layout.is_none()) options["layout"] = layout;
    options["children"] = tabulon_ui.is_none() ? py::tuple() : py::tuple(py::make_tuple(tabulon_ui));
    options["static_html"] = bundle.contains("text/html") ? bundle["text/html"] : py::str("");
    options["static_text"] = bundle.contains("text/plain") ? bundle["text/plain"] : py::str("");
    options["show_tabulon_ui"] = py::bool_(show_tabulon_ui);
    options["load_on_request"] = load_on_request;
    options["loading"] = true;
    self.attr("_lock") = tbn::import("threading", "RLock")();
    self.attr("_request_ui") = py::none();  // set by the background load
    self.attr("df") = df;
    self.attr("tabulon_ui") = tabulon_ui;
    tbn::super(ToggleRow.handle(), self).attr("__init__")(**options);
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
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
    return tbn::without_gil([&]() -> bool {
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
    });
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

// The first view with a figure of a kernel imports plotly's figure widget and more
// (tabulon.viz's import_view_modules), which the main interface starts once it is drawn.
// An exploration call may come before any interface (`tbn.plot(df, "a", "b")` in the
// cell after the import): so the import of tabulon in a kernel starts them too, once
// the cell that imports it has ended and the kernel has stayed idle for IDLE_DELAY. An
// import outside a cell (a start-up file) waits for the end of the first cell. Nothing
// is started outside an IPython shell or without asynchronous calls.
static void prepare_views_when_idle() {
    if (tbn::truthy(tbn::import("tabulon._environment", "DEACTIVATE_ASYNC_CALLS"))) return;
    if (tbn::import("IPython", "get_ipython")().is_none()) return;
    watch_cells();
    cell_started();  // until the cell ends (or the first cell, outside one)
    std::thread::id scheduled_on = std::this_thread::get_id();
    py::object work = py::cpp_function(
        [scheduled_on]() {
            const bool never_requested = false;
            double idle_delay = tbn_global("IDLE_DELAY").cast<double>();
            if (!wait_for_idle_kernel(scheduled_on, true, idle_delay, &never_requested)) return;
            tbn::import("tabulon.viz", "import_view_modules")();
        },
        py::name("tabulon_background_call_prepare_views"));
    tbn::start_thread(work, py::tuple(), py::dict(), true);
}

// ---------------------------------------------------------------- display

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
    // The representations are computed once and shared by the row and the rich
    // bundle. Every widget model costs the cell time, so the display opens one: the
    // row, which draws its button, the static table and, once built, the interface.
    // The rows share the kernel's one default layout (no code changes it).
    py::dict static_data = static_bundle(df);
    py::object toggle_row = tbn_global("ToggleRow")(df, static_data, "show_tabulon_ui"_a = show_tabulon_ui,
                                                    "load_on_request"_a = true,
                                                    "layout"_a = tbn_global("_shared_layout")());
    tbn_global("display_rich_df")(df, toggle_row, "static_data"_a = static_data);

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
    m.def("prepare_views_when_idle", &prepare_views_when_idle,
          "Starts the imports of the first view with a figure off the kernel thread, once the kernel is idle.");
    tbn::import("atexit", "register")(m.attr("_finish_background_loads"));

    m.def("extend_pandas_notebook_display", &extend_pandas_notebook_display);
    m.def("reset_pandas_notebook_display", &reset_pandas_notebook_display);
    m.def("tabulon_display_df", &tabulon_display_df, py::arg("df"));
    m.def("pandas_display_df", &pandas_display_df, py::arg("df"));
    m.def("display_rich_df", &display_rich_df, py::arg("df"), py::arg("app"), py::kw_only(),
          py::arg("static_data") = py::none());
    m.def("lazy_load_tabulon_ui", &lazy_load_tabulon_ui, py::arg("df"), py::arg("toggle_row"),
          py::arg("symbols"), py::arg("df_name"));
    m.def("_show_loading_error", &show_loading_error, py::arg("toggle_row"), py::arg("error"));
    m.def("_click_show_tabulon_ui", &click_show_tabulon_ui);
    m.def("_click_show_static_html", &click_show_static_html);

    tbn::Class row(m, "ToggleRow", {tbn::ipywidgets("Box")},
                   "The row above a displayed DataFrame that switches between the static table "
                   "and the tabulon interface. Drawn by its browser view: the switch, the static "
                   "table (`static_html`, or `static_text` without HTML) and the interface, the "
                   "box's child once it is registered.");
    tbnw::frame(row, "TbnToggleRowView", "TbnToggleRowModel");
    ToggleRow.set(
        row.attr("static_html", tbn::sync_trait("Unicode", py::str("")))
            .attr("static_text", tbn::sync_trait("Unicode", py::str("")))
            .attr("show_tabulon_ui", tbn::sync_trait("Bool", py::bool_(false)))
            .attr("loading", tbn::sync_trait("Bool", py::bool_(true)))
            .attr("load_on_request", tbn::sync_trait("Bool", py::bool_(false)))
            .def_init(&toggle_row_init, py::arg("df"), py::arg("static_data") = py::none(),
                      py::arg("tabulon_ui") = py::none(), py::arg("show_tabulon_ui") = false, py::kw_only(),
                      py::arg("load_on_request") = false, py::arg("layout") = py::none())
            .def("register_ui", &register_ui, py::arg("tabulon_ui"))
            .def("_maybe_notify_tabulon_ui", &maybe_notify_tabulon_ui)
            .def("_handle_message_from_js", &handle_row_message, py::arg("widget"), py::arg("content"),
                 py::arg("buffers") = py::none())
            .finish());
    tbn::register_widget(ToggleRow.get());
}
