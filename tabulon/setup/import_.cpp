// Import-time set-up (analytics client, the "import tabulon" usage event, where the
// auto-import start-up file lives) and switching the extension on and off with
// `tbn.enable()` / `tbn.disable()`.
//
// The start-up file lives in the start-up folder of IPython's profile (the running
// shell's, else the default profile in IPython's folder), whose scripts IPython runs
// in the user's namespace when a kernel starts. Importing tabulon writes it with both
// lines commented out when that folder exists; `enable()` writes it so that new
// kernels import tabulon (which installs the display hook); `disable()` comments both
// of its lines out again. A start-up file that could not
// be written is reported as such: `enable()` then says that the extension is on in
// this kernel only.
//
// Deployment settings: the analytics write key (tabulon.config; without one no usage
// event is sent and the analytics client, an extra, is not even imported), and
// TABULON_CONTACT_ADDRESS and TABULON_SIGN_OFF (the message of `disable()`), read
// through tabulon.config.get_setting when the message is printed.
// Without a contact address the message asks for no mail.
#include "tbn/tbn.hpp"
#include "tbn/function.hpp"

// Module globals, read when a function runs (tests patch them); defined by
// TBN_MODULE below.
static py::object tbn_global(const char *attr);

// The help texts after their signature lines (tbn::def_function writes those).
static const char *ENABLE_DOC =
    "When this method is called, tabulon will add the interactive Dataframe view to "
    "pandas.DataFrames.\n"
    "\n"
    "If you no longer want this, you can call `disable`\n\n"
    "print_messages: print what was done (default True).";

static const char *DISABLE_DOC =
    "When this method is called, tabulon's interactive Dataframe view for pandas.DataFrames "
    "will be removed/disabled.\n"
    "\n"
    "If you want to add/enable it again, please use `enable`\n\n"
    "print_messages: print what was done (default True).";

static const char *ENABLED_MESSAGE =
    "Success: the tabulon extension was enabled successfully. You can disable it via "
    "'tbn.disable()'. You will now see a magic tabulon button when you display your "
    "dataframes, for example via 'df'";

static const char *ENABLED_IN_THIS_KERNEL_MESSAGE =
    "The tabulon extension was enabled in this notebook only: it could not be enabled for "
    "new notebooks (see the error above). You can disable it via 'tbn.disable()'. You will "
    "now see a magic tabulon button when you display your dataframes, for example via 'df'";

static std::string disabled_message() {
    py::object get_setting = tbn::import("tabulon.config", "get_setting");
    py::object contact = get_setting("TABULON_CONTACT_ADDRESS");
    std::string sign_off = tbn::str(get_setting("TABULON_SIGN_OFF", "the tabulon team"));
    std::string text = "The tabulon extension was disabled. You can enable it again via 'tbn.enable()'. ";
    if (contact.is_none()) return text + "Best regards, " + sign_off;
    return text +
           "In case that tabulon was not helpful to you, we are sorry and would like to fix "
           "this. Please write us a quick mail to " +
           tbn::str(contact) + " so that we can serve you better in the future. Best regards, " + sign_off;
}

static void maybe_print(py::object message, py::object should_print) {
    if (py::bool_(should_print)) tbn::builtin("print")(message);
}

static void maybe_print_startup_folder_error(py::object should_print) {
    tbn_global("maybe_print")("Error: Could not find the default IPython startup folder at " +
                                  tbn::str(tbn_global("IPYTHON_STARTUP_FOLDER")),
                              should_print);
}

static std::string startup_file_text(bool auto_import, bool extend_pandas_df) {
    std::string import_line = std::string(auto_import ? "" : "# ") + "import tabulon as tbn";
    std::string call_line = std::string(extend_pandas_df ? "" : "# ") + "tbn._enable_rich_pandas_df()";
    return "\n"
           "# HOW TO DEACTIVATE AUTO-IMPORT:\n"
           "# if you dont want to auto-import tabulon, you have two options:\n"
           "# 0) if you want to disable the auto-import but sometimes keep using tabulon\n"
           "#    call tbn.disable(), which comments the lines below out (tbn.enable() undoes it)\n"
           "# 1) if you never want to use tabulon again, you can delete this file\n"
           "\n"
           "try:\n"
           "    " + import_line + "\n"
           "    " + call_line + "\n"
           "    pass\n"
           "except:\n"
           "    pass\n";
}

static void create_auto_startup_file(py::object auto_import, py::object extend_pandas_df) {
    std::string text = startup_file_text(py::bool_(auto_import), py::bool_(extend_pandas_df));
    py::object file = tbn_global("STARTUP_FILE").attr("open")("w");
    try {
        file.attr("write")(text);
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
}

static void create_or_reset_startup_file() {
    py::object startup_file = tbn_global("STARTUP_FILE");
    if (py::bool_(startup_file.attr("exists")())) startup_file.attr("unlink")();
    startup_file.attr("touch")();
}

// False when the start-up folder is missing or the file could not be written.
static bool update_startup_file(py::object auto_import, py::object extend_pandas_df) {
    if (!py::bool_(tbn_global("IPYTHON_STARTUP_FOLDER").attr("exists")())) {
        tbn_global("maybe_print_startup_folder_error")(true);
        return false;
    }
    try {
        tbn_global("_create_or_reset_startup_file")();
        tbn_global("_create_auto_startup_file")("auto_import"_a = auto_import,
                                                "extend_pandas_df"_a = extend_pandas_df);
    } catch (py::error_already_set &) {
        tbn_global("maybe_print")("tabulon error: there was an error when updating the startup file",
                                  "should_print"_a = true);
        return false;
    }
    return true;
}

static void maybe_add_autostartup_file() {
    bool folder_exists, file_exists;
    try {
        folder_exists = py::bool_(tbn_global("IPYTHON_STARTUP_FOLDER").attr("exists")());
        file_exists = folder_exists && py::bool_(tbn_global("STARTUP_FILE").attr("exists")());
    } catch (py::error_already_set &err) {
        // Called while the package is imported: an unreadable profile folder must
        // not make the import fail.
        if (err.matches(PyExc_OSError)) return;
        throw;
    }
    if (!folder_exists || file_exists) return;
    try {
        tbn_global("_create_or_reset_startup_file")();
        tbn_global("_create_auto_startup_file")("auto_import"_a = false, "extend_pandas_df"_a = false);
    } catch (py::error_already_set &) {
        tbn::builtin("print")("tabulon error: unable to add autostartup file");
    }
}

// The start-up folder as IPython finds it: the profile of the running shell (which
// honours IPYTHONDIR and --profile), or, outside a shell, the default profile in
// IPython's folder (IPYTHONDIR, else ~/.ipython).
static py::object ipython_startup_folder(py::object Path) {
    py::object shell = tbn::import("IPython", "get_ipython")();
    py::object profile_dir = shell.is_none() ? py::none() : py::getattr(shell, "profile_dir", py::none());
    if (!profile_dir.is_none()) return Path(profile_dir.attr("startup_dir"));
    py::object folder = Path(tbn::import("IPython.paths", "get_ipython_dir")());
    for (const char *part : {"profile_default", "startup"}) folder = folder.attr("__truediv__")(part);
    return folder;
}

static void enable_rich_pandas_df() {
    tbn_global("log_jupyter_action")("other", "ipython startup", "auto_import tabulon");
}

static bool enable_(py::object print_messages) {
    tbn::import("tabulon.setup.notebook_display", "extend_pandas_notebook_display")();
    // New kernels import tabulon through the start-up file; importing installs the hook.
    bool written = py::bool_(
        tbn_global("_update_startup_file")("auto_import"_a = true, "extend_pandas_df"_a = true));
    tbn_global("maybe_print")(written ? ENABLED_MESSAGE : ENABLED_IN_THIS_KERNEL_MESSAGE,
                              print_messages);
    return written;
}

static bool disable_(py::object print_messages) {
    tbn::import("tabulon.setup.notebook_display", "reset_pandas_notebook_display")();
    bool written = py::bool_(
        tbn_global("_update_startup_file")("auto_import"_a = false, "extend_pandas_df"_a = false));
    tbn_global("maybe_print")(disabled_message(), print_messages);
    return written;
}

static py::object enable(const tbn::Arguments &a, py::dict) {
    tbn_global("log_setup")("other", "JupyterCell", "tbn.enable()");
    tbn_global("_enable")("print_messages"_a = a[0]);
    return py::none();
}

static py::object disable(const tbn::Arguments &a, py::dict) {
    tbn_global("log_setup")("other", "JupyterCell", "tbn.disable()");
    tbn_global("_disable")("print_messages"_a = a[0]);
    return py::none();
}

TBN_MODULE(import_, m) {
    py::object Path = tbn::import("pathlib", "Path");
    m.attr("Path") = Path;
    m.attr("log_jupyter_action") = tbn::import("tabulon.helper", "log_jupyter_action");
    m.attr("log_setup") = tbn::import("tabulon.helper", "log_setup");
    py::object logging = tbn::import("logging");
    m.attr("logging") = logging;

    logging.attr("getLogger")("segment").attr("setLevel")("CRITICAL");
    // The client (an extra) with the write key; None without a key or without the extra.
    m.attr("analytics") = tbn::import("tabulon.helper.utils", "_analytics_client")();

    m.attr("log_jupyter_action")("other", "JupyterCell", "import tabulon");

    py::object folder = ipython_startup_folder(Path);
    m.attr("IPYTHON_STARTUP_FOLDER") = folder;
    m.attr("STARTUP_FILE") = folder.attr("__truediv__")("tabulon_autoimport.py");

    tbn::def_function(m, "enable", {{"print_messages", py::bool_(true)}}, false, ENABLE_DOC, &enable);
    tbn::def_function(m, "disable", {{"print_messages", py::bool_(true)}}, false, DISABLE_DOC, &disable);
    m.def("_enable", &enable_, py::arg("print_messages") = true);
    m.def("_disable", &disable_, py::arg("print_messages") = true);
    m.def("_enable_rich_pandas_df", &enable_rich_pandas_df);
    m.def("_maybe_add_autostartup_file", &maybe_add_autostartup_file);
    m.def("_update_startup_file", &update_startup_file, py::arg("auto_import") = false,
          py::arg("extend_pandas_df") = false);
    m.def("_create_or_reset_startup_file", &create_or_reset_startup_file);
    m.def("_create_auto_startup_file", &create_auto_startup_file, py::arg("auto_import") = false,
          py::arg("extend_pandas_df") = false);
    m.def("maybe_print", &maybe_print, py::arg("message"), py::arg("should_print"));
    m.def("maybe_print_startup_folder_error", &maybe_print_startup_folder_error, py::arg("should_print"));
}
