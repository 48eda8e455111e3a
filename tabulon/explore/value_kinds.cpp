// Predicates that classify a Series by the kind code of its dtype or by its number
// of distinct non-missing values. Further keywords are accepted and ignored.
#include "tbn/tbn.hpp"

namespace {

std::string kind_of(py::handle series) { return py::str(series.attr("dtype").attr("kind")).cast<std::string>(); }

bool is_dtype_timedelta(py::object series, py::kwargs) { return kind_of(series) == "m"; }

bool is_binary(py::object series, py::kwargs) {
    return py::len(series.attr("value_counts")()) == 2;
}

bool is_numeric(py::object series, py::kwargs) {
    std::string kind = kind_of(series);
    bool is_integer = kind == "i";
    bool is_float = kind == "f";
    return is_integer ? is_integer : is_float;
}

bool is_object(py::object series, py::kwargs) { return kind_of(series) == "O"; }

}  // namespace

TBN_MODULE(value_kinds, m) {
    py::options options;
    options.disable_function_signatures();
    m.def("is_dtype_timedelta", &is_dtype_timedelta, py::arg("series"));
    m.def("is_binary", &is_binary, py::arg("series"));
    m.def("is_numeric", &is_numeric, py::arg("series"));
    m.def("is_object", &is_object, py::arg("series"));
}
