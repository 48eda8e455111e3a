// The package's error log: the logger "tabulon.log_file_writer" appends its records
// to the file ERROR_LOGS in the per-user configuration folder.
//
// Loading this module never makes `import tabulon` fail because of the file system:
// when the folder cannot be created or the file cannot be opened (no permission,
// read-only home, a file where the folder should be, a full disk, ...) the module
// loads without a file handler.
#include "tbn/tbn.hpp"

// Module globals, read when a function runs (tests patch them); defined by
// TBN_MODULE below.
static py::object tbn_global(const char *attr);

static const char *PRINT_LOG_CONTENTS_DOC =
    "Prints all the contents of the log file.\n"
    "\n"
    "Usage during error diagnosis:\n"
    "    tbn.setup.log_file_writer.print_log_contents()\n"
    "\n"
    "If this call does not work, the log file can also be read without importing\n"
    "tabulon:\n"
    "    from pathlib import Path\n"
    "    path = Path.home() / \".tabulon\" / \"ERROR_LOGS\"\n"
    "    with open(path, \"r\") as file:\n"
    "        print(file.read())\n";

static void print_log_contents() {
    py::object file = tbn::builtin("open")(tbn_global("ERROR_LOG_FILE"), "r");
    try {
        tbn::builtin("print")(file.attr("read")());
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
}

TBN_MODULE(log_file_writer, m) {
    py::object logging = tbn::import("logging");
    m.attr("logging") = logging;
    m.attr("TABULON_LIBRARY_CONFIG_PATH") = tbn::import("tabulon._path", "TABULON_LIBRARY_CONFIG_PATH");
    m.attr("get_option") = tbn::import("tabulon.config", "get_option");

    py::object config_path = m.attr("TABULON_LIBRARY_CONFIG_PATH");
    py::object error_log_file = config_path.attr("__truediv__")("ERROR_LOGS");
    m.attr("ERROR_LOG_FILE") = error_log_file;

    py::object logger = logging.attr("getLogger")("tabulon.log_file_writer");
    logger.attr("setLevel")(logging.attr("DEBUG"));
    m.attr("log_file_writer") = logger;

    try {
        config_path.attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
        py::object handler = logging.attr("FileHandler")(error_log_file);
        m.attr("handler") = handler;
        py::object formatter = logging.attr("Formatter")("%(asctime)s %(levelname)s %(message)s");
        m.attr("formatter") = formatter;
        handler.attr("setFormatter")(formatter);
        logger.attr("addHandler")(handler);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_OSError)) throw;
        py::object error = err.value();
        if (err.trace() && py::getattr(error, "__traceback__", py::none()).is_none()) {
            PyException_SetTraceback(error.ptr(), err.trace().ptr());
        }
        if (py::bool_(m.attr("get_option")("global.log_errors"))) {
            std::string kind = py::str(py::type::of(error).attr("__name__"));
            logger.attr("error")(kind + " when trying to set the FileHandler for the log_file_writer",
                                 "exc_info"_a = error);
        }
    }

    py::options options;
    options.disable_function_signatures();
    m.def("print_log_contents", &print_log_contents, PRINT_LOG_CONTENTS_DOC);
}
