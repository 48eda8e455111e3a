// Which columns hold text: the columns that the text screens take and that the
// column menu offers them for. A string dtype (pandas' own, pyarrow-backed or an
// ArrowDtype of strings) holds text; an object column holds text when a value of it
// is a str, or when it has no value at all (zero rows, only missing values): an
// object column of Decimals, bytes or lists has no text for the `.str` methods.
// pyarrow's dictionary-encoded text (what pyarrow makes of a category of strings) holds
// text too; pandas gives it no `.str` methods, so code reads it as text first
// (`str_accessor`).
#pragma once

#include "tbn/tbn.hpp"
#include "column_code.hpp"

#include <cmath>

namespace tbntext {

// Whether the values of an object column (a Series) count as text, see above.
inline bool object_values_hold_text(py::handle series) {
    // The cells of an object array are object pointers, read in place.
    py::array values = tbn::import("numpy", "ascontiguousarray")(series.attr("to_numpy")());
    auto cells = static_cast<PyObject *const *>(values.data());
    for (py::ssize_t i = 0, n = values.size(); i < n; ++i)
        if (PyUnicode_Check(cells[i])) return true;
    return !tbn::truthy(series.attr("notna")().attr("any")());
}

// The first value of an object column (a Series) that is neither text nor missing (a
// number or a date among texts), or a null object when it holds none. The cells are
// read in place; only a cell that is no str, None or float NaN asks pandas whether it
// is missing.
inline py::object first_value_without_text(py::handle series) {
    py::array values = tbn::import("numpy", "ascontiguousarray")(series.attr("to_numpy")());
    auto cells = static_cast<PyObject *const *>(values.data());
    py::object is_scalar, isna;
    for (py::ssize_t i = 0, n = values.size(); i < n; ++i) {
        PyObject *cell = cells[i];
        if (PyUnicode_Check(cell) || cell == Py_None) continue;
        if (PyFloat_Check(cell) && std::isnan(PyFloat_AS_DOUBLE(cell))) continue;
        if (!is_scalar) {
            is_scalar = tbn::import("pandas.api.types", "is_scalar");
            isna = tbn::import("pandas", "isna");
        }
        py::handle value(cell);
        if (tbn::truthy(is_scalar(value)) && tbn::truthy(isna(value))) continue;
        return py::reinterpret_borrow<py::object>(value);
    }
    return py::object();
}

// Whether `dtype` is one the text screens could take, before its values are read.
inline bool text_dtype(py::handle dtype) {
    if (tbncols::arrow_dictionary_text(dtype)) return true;
    py::object types = tbn::import("pandas.api", "types");
    return tbn::truthy(types.attr("is_string_dtype")(dtype)) &&
           !tbn::truthy(types.attr("is_datetime64_any_dtype")(dtype));
}

inline bool is_numpy_object(py::handle dtype) {
    return py::isinstance(dtype, tbn::import("numpy", "dtype")) && tbn::str(dtype) == "object";
}

// Whether the column `series` (a Series) holds text.
inline bool holds_text(py::handle series) {
    py::object dtype = series.attr("dtype");
    if (!text_dtype(dtype)) return false;
    return !is_numpy_object(dtype) || object_values_hold_text(series);
}

// What follows a text column's code to reach its `.str` methods: ".str", or for
// pyarrow's dictionary-encoded text ".astype('string').str".
inline std::string str_accessor(py::handle df, py::handle label) {
    py::object columns = df.attr("columns");
    if (!tbn::truthy(columns.attr("__contains__")(label))) return ".str";
    py::object column = df.attr("__getitem__")(label);
    if (tbncols::arrow_dictionary_text(py::getattr(column, "dtype", py::none()))) return ".astype('string').str";
    return ".str";
}

// The labels of the frame's columns that hold text, in column order (a repeated
// label once for each of its columns that does).
inline py::list text_column_labels(py::handle df) {
    py::list out;
    py::list dtypes(df.attr("dtypes"));
    py::list labels(df.attr("columns"));
    py::object iloc = df.attr("iloc");
    for (py::ssize_t i = 0; i < py::len(labels); ++i) {
        py::handle dtype = dtypes[i];
        if (!text_dtype(dtype)) continue;
        if (is_numpy_object(dtype) &&
            !object_values_hold_text(iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))]))
            continue;
        out.append(labels[i]);
    }
    return out;
}

}  // namespace tbntext
