// Text with lone surrogates (what a CSV read with encoding_errors="surrogateescape" makes
// of bytes that are no UTF-8, or JSON text with a broken pair such as "\ud800") lives in
// object columns; pandas' pyarrow-backed text, which pandas 3 makes of every new list of
// labels or texts, cannot hold it, so that pandas code on such text can fail inside
// pandas. The user is told why, which column holds it, and what to do, in plain words.
#pragma once

#include "tbn/tbn.hpp"

#include <string>

namespace tbntext {

// The plain message, after `subject` ("This step cannot run on this DataFrame: it
// holds text"), which is HTML.
inline std::string lone_surrogates_notice(const std::string &subject) {
    return subject +
           " with characters that are no valid UTF-8 (lone surrogates: what <code>pd.read_csv(..., "
           "encoding_errors=\"surrogateescape\")</code> makes of bytes of another encoding, or JSON text with a "
           "broken pair), which pandas' pyarrow-backed text cannot hold.<br>Please read the file again with its "
           "own encoding (for example <code>encoding=\"latin-1\"</code>) or replace those characters first.";
}

inline bool is_lone_surrogate_error(py::handle exception) {
    return py::isinstance(exception, py::handle(PyExc_UnicodeEncodeError)) &&
           tbn::str(exception).find("surrogates not allowed") != std::string::npos;
}

// Whether `value` is text holding a lone surrogate.
inline bool has_lone_surrogate(py::handle value) {
    if (!PyUnicode_Check(value.ptr())) return false;
    PyObject *text = value.ptr();
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    if (PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
        if (c >= 0xD800 && c <= 0xDFFF) return true;
    }
    return false;
}

// Whether a column of objects holds text with a lone surrogate.
inline bool holds_lone_surrogates(py::handle series) {
    if (tbn::str(series.attr("dtype").attr("kind")) != "O") return false;
    for (py::handle value : series.attr("to_numpy")())
        if (has_lone_surrogate(value)) return true;
    return false;
}

// "the column <b>'x'</b> has a name" or "... holds text" for the first column of df
// whose label or text holds a lone surrogate; empty when none does (or df is no frame).
inline std::string lone_surrogate_column(py::handle df) {
    if (!py::isinstance(df, tbn::import("pandas", "DataFrame"))) return "";
    py::object columns = df.attr("columns");
    const size_t n = py::len(columns);
    for (size_t i = 0; i < n; ++i) {
        py::object label = columns[py::int_(i)];
        bool named = has_lone_surrogate(label);
        if (!named && !holds_lone_surrogates(df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))]))
            continue;
        return "the column <b>" + tbn::html_escape(tbn::repr(label)) + "</b>" + (named ? " has a name" : " holds text");
    }
    return "";
}

}  // namespace tbntext
