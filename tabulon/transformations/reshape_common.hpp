// What the reshape and combine screens (group-by, join, concatenate, widen,
// lengthen) share: the DataFrames of the user's namespace that generated code
// can name, the explanation pictures, and small checks of arguments.
#pragma once

#include "tbn/tbn.hpp"

namespace tbnreshape {

inline py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
inline py::object widgets(const char *name) { return tbn::import("tabulon.widgets", name); }

[[noreturn]] inline void raise_tabulon(const std::string &message) {
    tbn::raise(helper("TabulonError"), message);
}

// A name that generated code can write bare: a Python identifier that is no
// keyword (the variable names of a namespace can be any text).
inline bool is_code_name(py::handle name) {
    if (!PyUnicode_Check(name.ptr())) return false;
    if (!tbn::truthy(name.attr("isidentifier")())) return false;
    return !tbn::truthy(tbn::import("keyword", "iskeyword")(name));
}

// The DataFrames of a namespace that other DataFrames can be combined with, in the
// namespace's order: the values that are DataFrames, under names that do not
// start with "_" and can be written bare into code. `skip_name` (when given) is
// left out as well.
inline py::dict namespace_dataframes(py::handle symbols, py::object skip_name = py::object()) {
    py::dict out;
    py::object dataframe = tbn::import("pandas", "DataFrame");
    // A snapshot of the items: the namespace may change on another thread.
    for (py::handle item : py::list(symbols.attr("items")())) {
        py::object name = item[py::int_(0)];
        py::object value = item[py::int_(1)];
        if (!py::isinstance(value, dataframe) || !PyUnicode_Check(name.ptr())) continue;
        if (name.cast<std::string>().rfind("_", 0) == 0) continue;
        if (skip_name && name.equal(skip_name)) continue;
        if (!is_code_name(name)) continue;
        out[name] = value;
    }
    return out;
}

// The explanation picture `file_name` of the package's assets, as an image widget.
inline py::object explanation_image(const char *file_name) {
    py::object root = tbn::import("tabulon._path", "TABULON_LIBRARY_ROOT_PATH");
    py::object path = root.attr("__truediv__")("assets").attr("__truediv__")("img").attr("__truediv__")(file_name);
    py::object bytes = path.attr("read_bytes")();
    py::object image = tbn::ipywidgets("Image")("value"_a = bytes, "format"_a = "png");
    image.attr("add_class")("tabulon-hint-img");
    return image;
}

// The test setters take a list (or None) and refuse anything else.
inline void require_list(py::handle value, const char *argument) {
    if (value.is_none() || PyList_Check(value.ptr())) return;
    tbn::raise_type_error(std::string(argument) + " must be a list, not " +
                          tbn::str(py::type::handle_of(value).attr("__name__")));
}

// The column labels of a DataFrame as a list of Python objects.
inline py::list column_labels(py::handle df) { return py::list(py::object(df.attr("columns"))); }

}  // namespace tbnreshape
