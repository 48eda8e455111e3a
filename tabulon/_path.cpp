// The package's root folder and the per-user configuration folder.
#include "tbn/tbn.hpp"

TBN_MODULE(_path, m) {
    py::object Path = tbn::import("pathlib", "Path");
    py::object file = tbn::import("tabulon").attr("__file__");
    m.attr("TABULON_LIBRARY_ROOT_PATH") = Path(file).attr("parent").attr("resolve")();

    // ~/.tabulon; without a home folder, a folder in the temporary directory. Nothing is
    // created at import: users create it when they write (ensure_config_folder).
    py::object config;
    try {
        config = Path.attr("home")().attr("__truediv__")(".tabulon");
    } catch (py::error_already_set &) {
        config = Path(tbn::import("tempfile", "gettempdir")()).attr("__truediv__")(".tabulon");
    }
    m.attr("TABULON_LIBRARY_CONFIG_PATH") = config;

    m.def(
        "ensure_config_folder",
        []() -> bool {
            try {
                tbn_global("TABULON_LIBRARY_CONFIG_PATH").attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
                return true;
            } catch (py::error_already_set &e) {
                if (e.matches(PyExc_OSError)) return false;
                throw;
            }
        },
        "Create the configuration folder if needed; False when it cannot be created.");
}
