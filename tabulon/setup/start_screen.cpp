// The start screen: what a notebook shows when the package object itself is
// displayed (`tbn` as the value of a cell).
//
// `setup_start_screen`, the package root's last call, puts a `TabulonModuleWrapper`
// in the package's place in `sys.modules`, so `import tabulon` binds the wrapper.
// The wrapper holds a snapshot of every attribute of the package module and answers
// the display protocol with a `TabulonModuleWindow`: a main window with the
// `Overview` (one button per way to load a first DataFrame) and a modal outlet in
// which the chosen loader opens. `ReadCSV` and `ReadExcel` wrap the CSV and Excel
// file loaders; a successful load replaces the start screen by a tab section with the
// reader's tab and the main table.
//
// The file loaders, the plugin registry and the main interface are looked up when
// this module is imported; a loader whose module is not part of the installation
// gets no button, like a loader plugin that cannot be listed.
#include "tbn/tbn.hpp"

// Module globals, read when a function runs (tests patch them); defined by
// TBN_MODULE below.
static py::object tbn_global(const char *attr);

// Each handle is filled by `set` in TBN_MODULE. The init functions need them to name their own
// class in the `super` call, while instances are created through `tbn_global`, so a patched class
// takes effect there.
static tbn::Ref TabulonModuleWrapper, TabulonModuleWindow, Overview, ReadCSV, ReadExcel;

// ---------------------------------------------------------------- helpers

// Binds `names` of `module` as globals of this module; a name that the installation
// does not have (its module missing, or the module without it) is bound to None.
// Errors inside an installed module propagate.
static void import_optional(py::module_ &m, const char *module, std::initializer_list<const char *> names) {
    py::object imported;
    try {
        imported = tbn::import(module);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_ModuleNotFoundError)) throw;
        // Only a missing `wanted` module or one of its parent packages counts as not installed.
        // For `tabulon.views.source_loader`, a missing `tabulon.views` matches because the next
        // character is a dot. A missing `tabulon.view` is also a prefix but is followed by `s`,
        // and a missing `pandas` is no prefix at all, so both are rethrown. An error without a
        // name is rethrown too.
        std::string missing = py::str(py::getattr(err.value(), "name", py::str("")));
        std::string wanted = module;
        bool is_ours = !missing.empty() && wanted.compare(0, missing.size(), missing) == 0 &&
                       (wanted.size() == missing.size() || wanted[missing.size()] == '.');
        if (!is_ours) throw;
        // None is the marker that `get_plugins` and `get_loader_plugins` test for, so the names
        // must be bound even when the import failed.
        for (const char *name : names) m.attr(name) = py::none();
        return;
    }
    for (const char *name : names) m.attr(name) = py::getattr(imported, name, py::none());
}

static py::object weak(py::object obj) { return tbn::import("weakref", "ref")(obj); }

// ---------------------------------------------------------------- wrapper

static void setup_start_screen(py::object module_name) {
    // The package must already be registered under `module_name`, otherwise the lookup raises
    // KeyError. The entry is replaced only after the wrapper has been built, so a failing
    // constructor leaves the original module in place.
    py::dict modules = tbn_global("sys").attr("modules");
    py::object module = modules[module_name];
    py::object wrapper = tbn_global("TabulonModuleWrapper")(module);
    modules[module_name] = wrapper;
}

static void wrapper_init(py::object self, py::object original_module) {
    tbn::super(TabulonModuleWrapper.handle(), self).attr("__init__")();
    py::object setattr = tbn::builtin("setattr");
    setattr(self, "__original_module__", original_module);
    setattr(self, "__user_symbols__", py::dict());
    // For a module, `dir` lists its own namespace, including entries such as `__path__`. Copying
    // that one matters: Python reads it from the object in `sys.modules` when it imports a
    // submodule of the package. A name bound on the module after this loop does not reach the
    // wrapper.
    for (py::handle name : tbn::builtin("dir")(original_module)) {
        setattr(self, name, py::getattr(original_module, name));
    }
}

static void wrapper_display(py::object self, py::args, py::kwargs) {
    // The symbols are refreshed at each display and stored on the wrapper. `open_plugin` reads
    // them from there at click time, so buttons of an earlier start screen also use the symbols of
    // the latest display.
    tbn::builtin("setattr")(self, "__user_symbols__", tbn_global("get_user_symbols")());
    py::object window = tbn_global("TabulonModuleWindow")(self);
    tbn_global("display")(window);
}

// ---------------------------------------------------------------- window

static py::object call_main_window(py::object window_ref, const char *method) {
    // Calling the weak reference gives the window, or None once it has been destroyed. A callback
    // that arrives after that does nothing.
    py::object window = window_ref();
    if (window.is_none()) return py::none();
    return window.attr("main_window").attr(method)();
}

static void window_init(py::object self, py::object module_wrapper) {
    tbn::super(TabulonModuleWindow.handle(), self).attr("__init__")();
    self.attr("add_class")("tabulon-ui");
    py::list main_classes;
    main_classes.append("tabulon-window-without-border");
    self.attr("main_window") = tbn_global("Window")("show_header"_a = false, "css_classes"_a = main_classes);
    // The callbacks hold the start-screen window weakly: it owns the modal outlet.
    py::object self_ref = weak(self);
    // Python's cycle collector cannot see a reference captured in a C++ lambda. A strong capture
    // of `self` would close a loop from window to outlet to callback and back that is never freed.
    // The pair works crosswise: `on_show` hides the main window and `on_hide` shows it again.
    py::object on_show = py::cpp_function([self_ref]() { return call_main_window(self_ref, "hide"); },
                                          py::name("on_show"));
    py::object on_hide = py::cpp_function([self_ref]() { return call_main_window(self_ref, "show"); },
                                          py::name("on_hide"));
    self.attr("modal_outlet") = tbn_global("WindowWithLoaderAndErrorModal")(
        "show_header"_a = true, "on_show"_a = on_show, "on_hide"_a = on_hide);
    py::list children;
    children.append(self.attr("main_window"));
    children.append(self.attr("modal_outlet"));
    // `load_file` later assigns a new list to this same attribute, which removes both the main
    // window and the modal outlet from the display.
    self.attr("children") = children;
    // The overview receives this window as its outlet and reads `modal_outlet` from it in its
    // constructor, so both windows must be set before this call.
    tbn_global("Overview")(module_wrapper, self).attr("render_in")(self.attr("main_window"));
}

// ---------------------------------------------------------------- overview

static void overview_init(py::object self, py::object module_wrapper, py::object module_outlet,
                          py::kwargs kwargs) {
    tbn::super(Overview.handle(), self).attr("__init__")(**kwargs);
    self.attr("_module_wrapper") = module_wrapper;
    // This is the whole start-screen window, passed on to loaders as `parent_outlet`. The modal
    // outlet below is only the part in which a loader is drawn.
    self.attr("_module_outlet") = module_outlet;
    self.attr("modal_outlet") = module_outlet.attr("modal_outlet");
}

// The text goes into the markup as it is, so a caller with plain text has to escape it first, as
// `overview_render` does.
static py::object grey_html(py::object, py::object text) {
    return tbn_global("widgets").attr("HTML")("<p style='color:#808080'>" + tbn::str(text) + "</p>");
}

static void overview_render(py::object self) {
    // The text of a module has the form `<module 'tabulon' from ...>`. Unescaped, a browser would
    // take it for a tag and show nothing. The original module is used because the wrapper would
    // print as an ordinary object.
    std::string module_text = tbn::html_escape(tbn::str(self.attr("_module_wrapper").attr("__original_module__")));
    py::list buttons;
    // The list is fetched anew at each render, and the calls go through Python attributes, so a
    // subclass can override `_get_plugins` or `_create_plugin_button`.
    for (py::handle plugin : self.attr("_get_plugins")()) {
        buttons.append(self.attr("_create_plugin_button")(plugin));
    }
    py::object widgets = tbn_global("widgets");
    self.attr("set_content")(
        widgets.attr("VBox")(buttons), tbn_global("VSpace")("xxl"),
        self.attr("_grey_html")("tabulon version " + tbn::html_escape(tbn::str(tbn_global("__version__")))),
        self.attr("_grey_html")(module_text));
}

// The partial made in `create_plugin_button` supplies the first two arguments; the button that was
// clicked arrives last and is not needed.
static void click_plugin_button(py::object self, py::object loader, py::object /*button*/) {
    self.attr("_open_plugin")(loader);
}

static py::object create_plugin_button(py::object self, py::object plugin) {
    // The loader is bound when the button is created, so each button keeps its own. The handler is
    // looked up as a module global and therefore has to be registered in TBN_MODULE.
    py::object on_click = tbn::import("functools", "partial")(tbn_global("_click_plugin_button"), self,
                                                              plugin[py::str("loader")]);
    // A plugin without a name still gets its button; the caption is always text.
    py::object name = plugin[py::str("name")];
    // A string passes through unchanged and anything else is converted: None becomes the caption
    // "None", and 5 becomes "5".
    py::object description = py::isinstance<py::str>(name) ? name : py::object(py::str(name));
    return tbn_global("Button")("description"_a = description, "style"_a = plugin[py::str("style")],
                            "on_click"_a = on_click);
}

// A loader that fails to open (its constructor or its render raises) shows why in the
// modal outlet, as the main interface does for its screens, instead of a button that
// does nothing.
static void show_open_failure(py::object self, py::object loader, const py::error_already_set &err) {
    std::string html;
    // The message of a `TabulonError` is treated as finished HTML, because such messages carry
    // markup, as the one from `raise_not_utf8` does. Code that raises one must escape any outside
    // text itself. Other exceptions are escaped and prefixed with their type: `KeyError('a')`
    // reads KeyError: 'a', with the type in bold.
    if (err.matches(tbn_global("TabulonError"))) {
        html = tbn::str(err.value());
    } else {
        html = "<b>" + tbn::html_escape(tbn::str(err.type().attr("__name__"))) + ":</b> " +
               tbn::html_escape(tbn::str(err.value()));
    }
    py::object name = py::getattr(loader, "name", py::none());
    // The import runs only when a failure has to be shown, so loading this module does not depend
    // on `MessageView`. A loader without a name, or with the name None, gets the title "Loader".
    py::object view = tbn::import("tabulon.wrangler", "MessageView")(
        "title"_a = name.is_none() ? py::str("Loader") : py::str(name),
        "message"_a = tbn_global("notification")(html, "type"_a = "error"));
    view.attr("render_in")(self.attr("modal_outlet"));
}

static void open_plugin(py::object self, py::object loader) {
    try {
        // Every loader, built in or plugin, must accept the keywords `symbols` and `parent_outlet`
        // and return an object with `render_in`. The view is drawn in the modal outlet but
        // receives the whole window, so that a successful load can replace everything.
        py::object view = loader("symbols"_a = self.attr("_module_wrapper").attr("__user_symbols__"),
                                 "parent_outlet"_a = self.attr("_module_outlet"));
        view.attr("render_in")(self.attr("modal_outlet"));
    } catch (py::error_already_set &err) {
        // KeyboardInterrupt and SystemExit do not derive from Exception, so they pass through
        // instead of being shown as a loader failure.
        if (!err.matches(PyExc_Exception)) throw;
        show_open_failure(self, loader, err);
    }
}

static py::dict loader_entry(py::object name, py::object loader, const char *style) {
    py::dict entry;
    // `create_plugin_button` reads exactly these three keys, so a new kind of entry has to provide
    // all of them.
    entry["name"] = name;
    entry["loader"] = loader;
    entry["style"] = style;
    return entry;
}

static py::list get_loader_plugins(py::object) {
    py::list entries;
    py::object loader_plugin = tbn_global("LoaderPlugin");
    if (loader_plugin.is_none()) return entries;
    for (py::handle plugin : loader_plugin.attr("get_plugins")()) {
        // The guard sits inside the loop, so a plugin whose `name` raises loses only its own
        // button. An error from `get_plugins` itself still propagates to the render.
        try {
            py::object cls = py::reinterpret_borrow<py::object>(plugin);
            entries.append(loader_entry(cls.attr("name"), cls, "secondary"));
        } catch (py::error_already_set &) {
            // A plugin that cannot be listed gets no button.
        }
    }
    return entries;
}

static py::list get_plugins(py::object self) {
    py::list entries;
    // Both names are required because `reader_init` calls the loader class and passes it the
    // options class. The order in which entries are appended is the order of the buttons: CSV,
    // Excel, then the plugins.
    if (!tbn_global("CSVLoader").is_none() && !tbn_global("CSVOptions").is_none()) {
        entries.append(loader_entry(py::str("Read CSV file"), tbn_global("ReadCSV"), "primary"));
    }
    if (!tbn_global("ExcelLoader").is_none() && !tbn_global("ExcelOptions").is_none()) {
        entries.append(loader_entry(py::str("Read Excel file"), tbn_global("ReadExcel"), "secondary"));
    }
    for (py::handle entry : self.attr("_get_loader_plugins")()) entries.append(entry);
    return entries;
}

// ---------------------------------------------------------------- file readers

static void reader_init(py::handle cls, const char *loader_attr, const char *loader_class,
                        const char *options_class, const char *options_keyword, const char *open_method,
                        py::object self, py::object symbols, py::object parent_outlet, py::kwargs kwargs) {
    // The class comes in as a parameter because both readers share this function. Using the type
    // of `self` instead would make a subclass call this constructor again without end.
    tbn::super(cls, self).attr("__init__")(**kwargs);
    py::dict loader_kwargs;
    // The options class itself is handed over, not an instance of it.
    loader_kwargs[options_keyword] = tbn_global(options_class);
    // The method is looked up on the instance, so the loader receives the decorated version that
    // TBN_MODULE puts into the class namespace.
    loader_kwargs["on_open_file"] = self.attr(open_method);
    self.attr(loader_attr) = tbn_global(loader_class)(**loader_kwargs);
    self.attr("symbols") = symbols;
    self.attr("_parent_outlet") = parent_outlet;
    // None means that nothing has been loaded yet; `load_file` tests for it.
    self.attr("df_manager") = py::none();
}

// A text file in another encoding than UTF-8: say so, and give the code that reads
// it (a byte-order mark tells UTF-16; Western Windows and older files are Latin-1).
[[noreturn]] static void raise_not_utf8(py::error_already_set &err, py::object df_name, py::object code) {
    // The exception carries the bytes that failed to decode. If they are absent or not bytes,
    // `head` stays empty and the advice falls back to Latin-1.
    py::object bytes = py::getattr(err.value(), "object", py::bytes());
    std::string head;
    if (PyBytes_Check(bytes.ptr())) head = std::string(bytes.cast<py::bytes>()).substr(0, 2);
    bool utf16 = head == "\xff\xfe" || head == "\xfe\xff";
    std::string encoding = utf16 ? "utf-16" : "latin-1";
    std::string typed = tbn::str(code);
    std::string example = typed;
    // The encoding is inserted before the closing parenthesis: `pd.read_csv('a.csv')` becomes
    // `pd.read_csv('a.csv', encoding='latin-1')`. Code that does not end in a parenthesis is shown
    // unchanged.
    if (!typed.empty() && typed.back() == ')') example = typed.substr(0, typed.size() - 1) + ", encoding='" + encoding + "')";
    tbn::raise(tbn_global("TabulonError"),
               "The file is not encoded as UTF-8, so it cannot be read here (" +
                   tbn::html_escape(tbn::str(err.value())) + ").<br><br>Read it in a notebook cell and name its "
                   "encoding with <code>encoding=</code>, " +
                   (utf16 ? std::string("here UTF-16") : std::string("for example Latin-1 or cp1252")) +
                   ":<br><code>" + tbn::html_escape(tbn::str(df_name) + " = " + example) + "</code>");
}

static void load_file(py::object self, py::object df_name, py::object code) {
    // The reader stays available as a tab after a load, so this can run again. The previous
    // manager's initial user code is then handed to the new manager; on the first load it is None.
    py::object old_manager = self.attr("df_manager");
    py::object initial_user_code =
        old_manager.is_none() ? py::object(py::none()) : old_manager.attr("get_initial_user_code")();
    // The loading statement binds the file's DataFrame to the name the user typed.
    tbn_global("check_df_name")(df_name, self.attr("symbols"));
    // With the name `df` and the code `pd.read_csv('a.csv')`, this gives the import line followed
    // by `df = pd.read_csv('a.csv')`. The same text is executed here and kept by the manager as
    // its setup code. The name becomes source text, which is why the check has to come first.
    std::string setup_code = "import pandas as pd\n" + tbn::str(df_name) + " = " + tbn::str(code) + "\n";
    py::object symbols = self.attr("symbols");
    py::object df;
    try {
        df = tbn_global("exec_code")(setup_code, "symbols"_a = symbols, "result_name"_a = df_name);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_UnicodeDecodeError)) throw;
        // This call never returns, so `df` is bound whenever the code below is reached.
        raise_not_utf8(err, df_name, code);
    }
    py::object df_manager = tbn_global("DfManager")(df, symbols, "setup_code"_a = setup_code,
                                                    "df_name"_a = df_name,
                                                    "initial_user_code"_a = initial_user_code);
    // The new manager is stored only after the code has run, so a failed load keeps the previous
    // one.
    self.attr("df_manager") = df_manager;
    py::object tab_section = tbn_global("TabSection")(df_manager);
    tab_section.attr("add_tab")(self, "closable"_a = false);
    tab_section.attr("add_tab")(tbn_global("Wrangler")("df_manager"_a = df_manager, "parent_tabs"_a = tab_section),
                                "closable"_a = false);
    py::list children;
    children.append(tab_section);
    // The swap comes last: if building the manager or the tabs raises, the outlet still has its
    // former children.
    self.attr("_parent_outlet").attr("children") = children;
}

static void reader_render(py::object self, const char *title, const char *loader_attr) {
    self.attr("set_title")(title);
    // The loader widget was created in the constructor, so rendering again shows the same widget.
    self.attr("set_content")(self.attr(loader_attr));
}

// ---------------------------------------------------------------- module

static const char *SETUP_START_SCREEN_DOC =
    "Change the representation of the module (for example `tabulon` or `tbn`) from a string\n"
    "that names the module's file into an interactive widget: the start screen.\n"
    "\n"
    "This must be the last call of the package's primary initialisation file: names that\n"
    "the package binds afterwards are not reachable through the module object.\n"
    "\n"
    ":param module_name: the package's name in sys.modules, usually \"tabulon\".";

TBN_MODULE(start_screen, m) {
    m.attr("sys") = tbn::import("sys");
    m.attr("display") = tbn::import("IPython.display", "display");
    m.attr("widgets") = tbn::import("ipywidgets");
    // This module is imported while the package is still initialising, so the package must bind
    // `__version__` before that point.
    m.attr("__version__") = tbn::import("tabulon", "__version__");
    m.attr("get_user_symbols") = tbn::import("tabulon.setup.user_symbols", "get_user_symbols");
    py::object helper = tbn::import("tabulon.helper");
    // These names are required: if one is absent, importing this module fails, unlike the names
    // bound by `import_optional`.
    for (const char *name : {"Window", "WindowWithLoaderAndErrorModal", "TabSection", "VSpace", "Viewable",
                             "TabViewable", "show_loader_and_maybe_error_modal", "exec_code", "TabulonError",
                             "check_df_name", "notification"}) {
        m.attr(name) = helper.attr(name);
    }
    m.attr("DfManager") = tbn::import("tabulon.df_manager", "DfManager");
    import_optional(m, "tabulon.wrangler", {"Wrangler"});
    m.attr("Button") = tbn::import("tabulon.widgets", "Button");
    import_optional(m, "tabulon.views.source_loader", {"CSVLoader", "CSVOptions", "ExcelLoader", "ExcelOptions"});
    import_optional(m, "tabulon.plugins", {"LoaderPlugin"});

    {
        // The option keeps pybind11 from putting a generated signature line above the docstring.
        // It lasts until the end of this block, so later definitions keep the default.
        py::options options;
        options.disable_function_signatures();
        m.def("setup_start_screen", &setup_start_screen, py::arg("module_name"), SETUP_START_SCREEN_DOC);
    }

    TabulonModuleWrapper.set(
        tbn::Class(m, "TabulonModuleWrapper", {},
                   "A wrapper that adds an interactive representation to a module\n"
                   "\n"
                   ":param original_module: the module that should receive the representation")
            .def_init(&wrapper_init, py::arg("original_module"))
            .def("_ipython_display_", &wrapper_display)
            .finish());

    TabulonModuleWindow.set(
        tbn::Class(m, "TabulonModuleWindow", {tbn::ipywidgets("VBox")},
                   "The main class for the tabulon module representation that holds the output window "
                   "and the modal outlet.")
            .def_init(&window_init, py::arg("module_wrapper"))
            .finish());

    m.def("_click_plugin_button", &click_plugin_button);

    // The base class is read from the module's attributes, so the helper names must be bound
    // before the classes are defined.
    Overview.set(
        tbn::Class(m, "Overview", {m.attr("Viewable")},
                   "The widget that shows an overview of all actions that are accessible from the start "
                   "screen, in particular all loader plugins.")
            .def_init(&overview_init, py::arg("module_wrapper"), py::arg("module_outlet"))
            .def("render", &overview_render)
            .def("_grey_html", &grey_html, py::arg("text"))
            .def("_create_plugin_button", &create_plugin_button, py::arg("plugin"))
            .def("_open_plugin", &open_plugin, py::arg("loader"))
            .def("_get_plugins", &get_plugins)
            .def("_get_loader_plugins", &get_loader_plugins)
            .finish());

    py::object decorate = m.attr("show_loader_and_maybe_error_modal");

    tbn::Class read_csv(m, "ReadCSV", {m.attr("TabViewable")}, "A Loader to read a CSV file");
    read_csv
        .def_init(
            [](py::object self, py::object symbols, py::object parent_outlet, py::kwargs kwargs) {
                // These strings tie the pieces together: "csv_loader" must match the name used by
                // `render`, and "open_csv" the method defined below, or the attribute lookup fails
                // at run time.
                reader_init(ReadCSV.handle(), "csv_loader", "CSVLoader", "CSVOptions", "csv_options_embeddable",
                            "open_csv", self, symbols, parent_outlet, kwargs);
            },
            py::arg("symbols"), py::arg("parent_outlet"))
        .def("render", [](py::object self) { reader_render(self, "Read CSV", "csv_loader"); })
        .def("open_csv", &load_file, py::arg("df_name") = py::none(), py::arg("code") = py::none());
    // The undecorated method is replaced in the namespace before `finish` is called, and
    // `reader_init` then picks up the decorated one as the `on_open_file` callback.
    read_csv.ns()["open_csv"] = decorate(read_csv.ns()["open_csv"]);
    ReadCSV.set(read_csv.finish());

    tbn::Class read_excel(m, "ReadExcel", {m.attr("TabViewable")}, "A Loader to read an Excel file");
    read_excel
        .def_init(
            [](py::object self, py::object symbols, py::object parent_outlet, py::kwargs kwargs) {
                // Only the names differ from the CSV reader; `load_file` serves both, since the
                // statement to run arrives as `code`.
                reader_init(ReadExcel.handle(), "excel_loader", "ExcelLoader", "ExcelOptions",
                            "excel_options_embeddable", "open_excel", self, symbols, parent_outlet, kwargs);
            },
            py::arg("symbols"), py::arg("parent_outlet"))
        .def("render", [](py::object self) { reader_render(self, "Read Excel", "excel_loader"); })
        .def("open_excel", &load_file, py::arg("df_name") = py::none(), py::arg("code") = py::none());
    read_excel.ns()["open_excel"] = decorate(read_excel.ns()["open_excel"]);
    ReadExcel.set(read_excel.finish());
}
