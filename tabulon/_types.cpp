// The type of the package's own module-level functions.
#include "tbn/tbn.hpp"

TBN_MODULE(_types, m) {
    m.def("_f", []() { return py::none(); });
    m.attr("CyFunctionType") = py::type::of(m.attr("_f"));
}
