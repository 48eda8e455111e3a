// The notebook user's namespace.
#include "tbn/tbn.hpp"

TBN_MODULE(user_symbols, m) {
    m.def(
        "get_user_symbols",
        []() -> py::object {
            // The running IPython shell's user namespace; outside IPython an empty dict.
            py::object get_ipython;
            try {
                get_ipython = tbn::import("IPython", "get_ipython");
            } catch (py::error_already_set &e) {
                if (e.matches(PyExc_ImportError)) return py::dict();
                throw;
            }
            py::object shell = get_ipython();
            if (shell.is_none() || !py::hasattr(shell, "user_ns")) return py::dict();
            return shell.attr("user_ns");
        },
        "The notebook user's namespace (IPython's user_ns), or an empty dict outside IPython.");
}
