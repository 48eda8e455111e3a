// Writing column labels into generated pandas code.
//
// A picked list of columns is written the way the interpreter prints a list:
// "[", the labels as literals separated by ", ", "]". A label must come back as
// the very same label when the code runs in a namespace where only `pd` and
// `np` are bound, whatever its type: text (any characters), integers, floats
// (nan and infinities too), booleans, None, tuples of a MultiIndex, numpy
// scalars and pandas timestamps and time spans. A label of any other type is
// refused with the package error rather than written as text that may not run.
#pragma once

#include "tbn/tbn.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>
#include <set>
#include <string>

namespace tbncols {

inline bool isinstance_of(py::handle obj, const char *module, const char *name) {
    return PyObject_IsInstance(obj.ptr(), tbn::import(module, name).ptr()) == 1;
}

// The code literal of one column label.
inline std::string label_literal(py::handle raw) {
    py::object label = py::reinterpret_borrow<py::object>(raw);
    // numpy scalars print as np.int64(3): use the Python scalar they stand for.
    if (isinstance_of(label, "numpy", "generic") && !isinstance_of(label, "numpy", "datetime64") &&
        !isinstance_of(label, "numpy", "timedelta64")) {
        label = label.attr("item")();
    }
    if (label.is_none() || PyBool_Check(label.ptr())) return tbn::repr(label);
    if (PyUnicode_Check(label.ptr())) {
        // str subclasses print their own way: write the plain text.
        return tbn::repr(py::str(label));
    }
    if (PyLong_Check(label.ptr())) return tbn::repr(tbn::builtin("int")(label));
    if (PyFloat_Check(label.ptr())) {
        double v = label.cast<double>();
        if (std::isnan(v)) return "float('nan')";
        if (std::isinf(v)) return v > 0 ? "float('inf')" : "-float('inf')";
        return tbn::repr(tbn::builtin("float")(label));
    }
    if (PyTuple_Check(label.ptr())) {
        py::tuple items = py::reinterpret_borrow<py::tuple>(label);
        std::string out = "(";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            out += label_literal(items[i]);
        }
        if (items.size() == 1) out += ",";
        return out + ")";
    }
    if (isinstance_of(label, "pandas", "Timestamp") || isinstance_of(label, "numpy", "datetime64")) {
        py::object ts = tbn::import("pandas", "Timestamp")(label);
        if (py::bool_(tbn::import("pandas", "isna")(ts))) return "pd.NaT";
        return "pd.Timestamp(" + tbn::repr(ts.attr("isoformat")()) + ")";
    }
    if (isinstance_of(label, "pandas", "Timedelta") || isinstance_of(label, "numpy", "timedelta64")) {
        py::object td = tbn::import("pandas", "Timedelta")(label);
        if (py::bool_(tbn::import("pandas", "isna")(td))) return "pd.NaT";
        return "pd.Timedelta(" + tbn::repr(td.attr("isoformat")()) + ")";
    }
    py::object error = tbn::import("tabulon.helper", "TabulonError");
    tbn::raise(error, "The column name " + tbn::html_escape(tbn::str(label)) + " (of type " +
                          tbn::html_escape(tbn::str(py::type::handle_of(label).attr("__name__"))) +
                          ") cannot be written into code.<br>Please rename the column first");
}

// The package's message naming a label that `string_to_code` cannot write (an Interval,
// a Period, a date), which the screens that write their labels with it refuse; "" for
// a label that it can write.
inline std::string unwritable_label_message(py::handle label) {
    try {
        tbn::import("tabulon.helper", "string_to_code")(label);
        return "";
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_TypeError)) throw;
    }
    try {
        label_literal(label);  // raises the message naming the label
    } catch (py::error_already_set &err) {
        if (!err.matches(tbn::import("tabulon.helper", "TabulonError"))) throw;
        return tbn::str(err.value());
    }
    return "The column name " + tbn::html_escape(tbn::str(label)) +
           " cannot be written into code.<br>Please rename the column first";
}

// "[" + literals joined by ", " + "]"
inline std::string printed_list(py::handle labels) {
    std::string out = "[";
    bool first = true;
    for (py::handle label : py::reinterpret_borrow<py::iterable>(labels)) {
        if (!first) out += ", ";
        first = false;
        out += label_literal(label);
    }
    return out + "]";
}

// The options of a select of column labels. The selects read a 2-tuple as a
// (label, value) pair, so tuple labels (of a MultiIndex) go in as explicit
// {"label", "value"} entries; every other label goes in as it is.
inline py::list widget_options(py::handle labels) {
    py::list out;
    for (py::handle label : py::reinterpret_borrow<py::iterable>(labels)) {
        if (PyTuple_Check(label.ptr())) {
            py::dict entry;
            entry["label"] = py::str(label);
            entry["value"] = label;
            out.append(entry);
        } else {
            out.append(label);
        }
    }
    return out;
}

// The labels of a DataFrame's datetime columns (time-zone-aware ones included), in
// column order. A label that several columns share names no single column and is
// left out.
inline py::list datetime_column_labels(py::handle df) {
    py::object is_datetime = tbn::import("pandas.api.types", "is_datetime64_any_dtype");
    py::list shared(df.attr("columns").attr("duplicated")("keep"_a = false).attr("tolist")());
    py::list names(df.attr("columns")), dtypes(df.attr("dtypes"));
    py::list labels;
    for (size_t i = 0; i < names.size(); ++i)
        if (!tbn::truthy(shared[i]) && tbn::truthy(is_datetime(dtypes[i]))) labels.append(names[i]);
    return labels;
}

// The label of a new column that a screen names with text: the text itself, or, when
// the frame's columns have several header levels, the full-length tuple that pandas
// makes of it (the text, then empty texts), which pandas 3 wants written out. A
// tuple is taken as it is.
inline py::object full_column_label(py::handle df, py::object label) {
    long levels = py::object(df.attr("columns").attr("nlevels")).cast<long>();
    if (levels <= 1 || PyTuple_Check(label.ptr())) return label;
    py::list parts;
    parts.append(label);
    for (long i = 1; i < levels; ++i) parts.append(py::str(""));
    return py::tuple(parts);
}

// The label a screen writes its result to, when a "New column name" input that shows
// the text of the source column by default names it: while the input still shows
// that text, the source column's own label (a number stays a number, a tuple of
// header levels stays that tuple), so the result replaces the column; otherwise the
// typed text (see full_column_label).
inline py::object typed_target_label(py::handle df, py::handle source, py::handle typed) {
    py::object text = py::reinterpret_borrow<py::object>(typed);
    if (!source.is_none() && text.equal(py::str(source))) return py::reinterpret_borrow<py::object>(source);
    return full_column_label(df, text);
}

// The label a screen writes its result to, when a suffix to the source column's name
// names it: an empty suffix keeps the source column's own label (the result replaces
// the column); a tuple of header levels gets the suffix on its last level; any
// other label becomes its text with the suffix.
inline py::object suffixed_target_label(py::handle df, py::handle source, py::handle suffix) {
    std::string tail = tbn::str(suffix);
    py::object label = py::reinterpret_borrow<py::object>(source);
    if (tail.empty()) return label;
    if (PyTuple_Check(label.ptr()) && py::len(label) > 0) {
        py::list parts(label);
        size_t last = parts.size() - 1;
        parts[last] = py::str(parts[last]) + py::str(suffix);
        return py::tuple(parts);
    }
    return full_column_label(df, py::str(label) + py::str(suffix));  // the label's exact text
}

inline std::string df_old() { return tbn::import("tabulon.helper", "DF_OLD").cast<std::string>(); }

[[noreturn]] inline void raise_no_columns() {
    tbn::raise(tbn::import("tabulon.helper", "TabulonError"),
               "No columns are selected.<br>Please select one or multiple columns");
}

// The first of a column picker's current values (picker._get_current_values()) that
// names one of its special selections, a key of `special_options` (the picker
// module's SELECTOR_OPTIONS); a null object when none does. Unhashable values
// (lists) name none.
inline py::object first_special_label(py::handle picker, py::handle special_options) {
    py::dict options = py::reinterpret_borrow<py::object>(special_options);
    for (py::handle value : py::list(picker.attr("_get_current_values")())) {
        if (PyObject_Hash(value.ptr()) == -1) {
            PyErr_Clear();
            continue;
        }
        if (options.contains(value)) return py::reinterpret_borrow<py::object>(value);
    }
    return py::object();
}

// Whether pandas reads a list of these labels as a boolean mask rather than as labels:
// `df[[True]]` picks rows, not the column labelled True. A list that holds any other
// label is read as labels.
inline bool reads_as_mask(py::handle labels) {
    size_t count = 0;
    for (py::handle label : py::reinterpret_borrow<py::iterable>(labels)) {
        if (!PyBool_Check(label.ptr()) && !isinstance_of(label, "numpy", "bool_")) return false;
        ++count;
    }
    return count > 0;
}

// The code that takes the columns of `frame` named by the list whose code is
// `list_code`: frame[...], or, when `labels` (the labels the list holds) would be
// read as a row mask, frame.reindex(columns=...), which reads them as labels.
inline std::string columns_of_code(const std::string &frame, const std::string &list_code, py::handle labels) {
    if (reads_as_mask(labels)) return frame + ".reindex(columns=" + list_code + ")";
    return frame + "[" + list_code + "]";
}

// The code of a column picker's choice (ColumnPicker, ScratchColumnPicker): the
// names picked in its names select (picker._main_selector), or else what its
// special selection (picker._special_selector) writes.

// DF_OLD[[...]] of the picked names (refused when none is picked; see columns_of_code
// for labels True and False), or the special
// selection's get_df_code().
inline py::object picked_df_code(py::object picker) {
    if (py::bool_(picker.attr("has_column_names")())) {
        py::list names(picker.attr("_main_selector").attr("value"));
        if (py::len(names) == 0) raise_no_columns();
        return py::str(columns_of_code(df_old(), printed_list(names), names));
    }
    return picker.attr("_special_selector").attr("get_df_code")();
}

// The printed list of the picked names, or the special selection's get_columns_code().
inline py::object picked_columns_code(py::object picker) {
    if (py::bool_(picker.attr("has_column_names")()))
        return py::str(printed_list(py::list(picker.attr("_main_selector").attr("value"))));
    return picker.attr("_special_selector").attr("get_columns_code")();
}

// Duplicated column labels: a screen that works on one column by its label cannot
// tell such columns apart. `duplicated_labels` lists each such label once;
// `first_unique_label` is the first label that is not duplicated (null when none);
// `duplicated_labels_message` is the plain message that names them.
inline py::list duplicated_labels(py::handle df) {
    py::object columns = df.attr("columns");
    // The index keeps whether its labels are unique: a wide frame is not hashed again.
    if (tbn::truthy(columns.attr("is_unique"))) return py::list();
    return py::list(columns[columns.attr("duplicated")()].attr("unique")());
}

inline py::object first_unique_label(py::handle df) {
    py::object columns = df.attr("columns");
    py::object unique = columns[~columns.attr("duplicated")("keep"_a = false)];
    if (py::len(unique) == 0) return py::object();
    return unique[py::int_(0)];
}

inline std::string duplicated_labels_message(py::handle df) {
    std::string names;
    for (py::handle label : duplicated_labels(df))
        names += (names.empty() ? "" : ", ") + tbn::html_escape(tbn::repr(label));
    return "This dataframe has several columns with the same name (<b>" + names +
           "</b>), which this screen cannot tell apart. Please give these columns unique names first.";
}

// Whether `label` names several columns of `df` (pandas finds them all under it), in
// pandas' own lookup: a label that several columns share, or labels of different
// types that pandas takes as one.
inline bool is_shared_label(py::handle df, py::handle label) {
    try {
        py::object position = df.attr("columns").attr("get_loc")(label);
        return !PyLong_Check(position.ptr());
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_KeyError) || e.matches(PyExc_TypeError) || e.matches(PyExc_ValueError) ||
            e.matches(PyExc_IndexError))
            return false;
        throw;
    }
}

// The positions get_indexer_for gives for `labels` among `columns` (-1 where none).
// A list holding text is looked up as an index of objects: pandas 3 would make it a
// str index, which cannot hold text with lone surrogates (surrogateescape input).
inline py::object label_indexer(py::handle columns, py::handle labels) {
    py::list wanted(py::reinterpret_borrow<py::object>(labels));
    bool text = false;
    for (py::handle label : wanted) text = text || PyUnicode_Check(label.ptr());
    py::object target = wanted;
    if (text) target = tbn::import("pandas", "Index")(wanted, "dtype"_a = "object", "tupleize_cols"_a = false);
    return columns.attr("get_indexer_for")(target);
}

inline bool same_label(py::handle a, py::handle b);

// Whether pandas finds under `label` columns whose labels are others than it
// (np.int64(3) beside 3, 1 beside True): labels it takes as one, which no code that
// names them can tell apart. Columns that all carry the very same label are not such.
inline bool is_merged_label(py::handle df, py::handle label) {
    if (!is_shared_label(df, label)) return false;
    py::object columns = df.attr("columns");
    py::object found = columns.attr("get_loc")(label);
    py::list positions(tbn::import("numpy", "arange")(py::len(columns))[found].attr("tolist")());
    for (py::handle position : positions) {
        py::object column = columns[position];
        if (Py_TYPE(column.ptr()) != Py_TYPE(label.ptr()) || !same_label(column, label)) return true;
    }
    return false;
}

// Refuses, with the package error and the shared-label message, a label that names
// several columns of `df`.
inline void refuse_shared_label(py::handle df, py::handle label) {
    if (is_shared_label(df, label))
        tbn::raise(tbn::import("tabulon.helper", "TabulonError"), duplicated_labels_message(df));
}

// The pyarrow type of a pyarrow-backed dtype (pd.ArrowDtype), or None for any other
// dtype (pyarrow need not be installed).
inline py::object arrow_type(py::handle dtype) {
    if (!py::hasattr(dtype, "pyarrow_dtype") || !isinstance_of(dtype, "pandas", "ArrowDtype")) return py::none();
    return dtype.attr("pyarrow_dtype");
}

// Whether `dtype` is pyarrow's of `kind` ("nested": lists, structs, maps, unions;
// "date": date32 and date64; "dictionary"; "decimal"; "duration"), by pyarrow.types.
inline bool arrow_type_is(py::handle dtype, const char *kind) {
    py::object type = arrow_type(dtype);
    if (type.is_none()) return false;
    return tbn::truthy(tbn::import("pyarrow.types", (std::string("is_") + kind).c_str())(type));
}

// Whether `dtype` is pyarrow's dictionary-encoded text (what pyarrow writes for a
// category of strings): text to the text screens and the filters.
inline bool arrow_dictionary_text(py::handle dtype) {
    if (!arrow_type_is(dtype, "dictionary")) return false;
    py::object values = arrow_type(dtype).attr("value_type");
    py::object types = tbn::import("pyarrow", "types");
    return tbn::truthy(types.attr("is_string")(values)) || tbn::truthy(types.attr("is_large_string")(values)) ||
           (py::hasattr(types, "is_string_view") && tbn::truthy(types.attr("is_string_view")(values)));
}

// The time zone of a datetime dtype as its name ("UTC", "US/Pacific"), or None for a
// dtype without one: numpy's datetime64 with a zone and pyarrow's timestamp with one
// (pyarrow's dates have none; their `.dt.tz` raises).
inline py::object datetime_zone(py::handle dtype) {
    py::object type = arrow_type(dtype);
    py::object zone = type.is_none() ? py::getattr(dtype, "tz", py::none()) : py::getattr(type, "tz", py::none());
    if (zone.is_none()) return zone;
    return py::str(zone);
}

// Whether `dtype` is pyarrow's date32 or date64: datetime to pandas, but its values are
// dates that compare with neither text nor Timestamps; generated code reads such a
// column through pd.to_datetime(...) where it compares it.
inline bool arrow_dates(py::handle dtype) { return arrow_type_is(dtype, "date"); }

// Whether a column holds lists, dicts, sets or tuples among its values: an object
// column holding them, or a pyarrow-backed column of a nested type (lists, structs,
// maps). Text methods give missing values for them and pandas cannot hash them.
inline bool holds_containers(py::handle series) {
    if (arrow_type_is(series.attr("dtype"), "nested")) return true;
    if (tbn::str(series.attr("dtype")) != "object") return false;
    for (py::handle value : py::list(series.attr("tolist")())) {
        if (PyList_Check(value.ptr()) || PyDict_Check(value.ptr()) || PyAnySet_Check(value.ptr()) ||
            PyTuple_Check(value.ptr()))
            return true;
    }
    return false;
}

// Whether an object or binary column holds bytes that are not UTF-8, which pandas' conversion to
// text refuses with a decoding error.
inline bool holds_undecodable_bytes(py::handle series) {
    if (!py::isinstance(series, tbn::import("pandas", "Series"))) return false;
    std::string dtype = tbn::str(series.attr("dtype"));
    if (dtype != "object" && dtype.find("binary") == std::string::npos) return false;
    for (py::handle value : py::list(series.attr("tolist")())) {
        if (!PyBytes_Check(value.ptr())) continue;
        PyObject *text = PyUnicode_DecodeUTF8(PyBytes_AS_STRING(value.ptr()), PyBytes_GET_SIZE(value.ptr()), "strict");
        if (text) {
            Py_DECREF(text);
            continue;
        }
        PyErr_Clear();
        return true;
    }
    return false;
}

// The code of a column's values with its bytes decoded as UTF-8 and the bytes that are
// not UTF-8 written as backslash escapes (b"\xff" becomes the text \xff): every value
// stays visible in the text.
inline std::string decoded_bytes(const std::string &column) {
    return column + ".map(lambda v: v.decode('utf-8', errors='backslashreplace') if isinstance(v, bytes) else v)";
}

// Refuses, with the package error and a plain message naming it, a picked column that
// a screen working on one column's values cannot use: a label that several columns
// share, a label that cannot be written into code, or (when `containers_too`) a column
// of lists, dicts and the like.
inline void refuse_unusable_column(py::handle df, py::handle label, bool containers_too = true) {
    py::object error = tbn::import("tabulon.helper", "TabulonError");
    py::object columns = df.attr("columns");
    if (is_shared_label(df, label)) tbn::raise(error, duplicated_labels_message(df));
    label_literal(label);
    if (!containers_too) return;
    py::object position = columns.attr("get_loc")(label);
    if (!PyLong_Check(position.ptr())) tbn::raise(error, duplicated_labels_message(df));
    if (holds_containers(df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), position)]))
        tbn::raise(error, "The column <b>" + tbn::html_escape(tbn::str(label)) +
                              "</b> holds lists, dicts or other containers, which this screen cannot work on."
                              "<br>Please convert the column to text first (To String) or choose another column");
}

// Whether a column holds both inf and -inf. A numpy column of floats is read in one
// pass without the interpreter lock, ending at the second infinity; numpy's whole
// numbers and booleans hold no infinity; other numbers (nullable, complex) are read
// through pandas' comparisons.
inline bool holds_both_infinities(py::handle column) {
    py::object dtype = column.attr("dtype");
    bool numpy_dtype = py::isinstance(dtype, tbn::import("numpy", "dtype"));
    std::string kind = numpy_dtype ? tbn::str(dtype.attr("kind")) : "";
    if (kind == "i" || kind == "u" || kind == "b") return false;
    if (kind == "f") {
        py::buffer_info info = py::buffer(column.attr("to_numpy")()).request();
        if (info.ndim == 1 && (info.format == "d" || info.format == "f")) {
            const char *data = static_cast<const char *>(info.ptr);
            const Py_ssize_t n = info.shape[0], stride = info.strides[0];
            const bool wide = info.format == "d";
            return tbn::without_gil([&] {
                bool above = false, below = false;
                for (Py_ssize_t i = 0; i < n; ++i) {
                    const char *at = data + i * stride;
                    const double v = wide ? *reinterpret_cast<const double *>(at)
                                          : static_cast<double>(*reinterpret_cast<const float *>(at));
                    if (!std::isinf(v)) continue;
                    (v > 0 ? above : below) = true;
                    if (above && below) return true;
                }
                return false;
            });
        }
    }
    double inf = std::numeric_limits<double>::infinity();
    return tbn::truthy(column.attr("eq")(inf).attr("any")()) && tbn::truthy(column.attr("eq")(-inf).attr("any")());
}

// Sums over a column holding both inf and -inf give NaN, rightly, and numpy says so
// with an "invalid value" RuntimeWarning. Code over such numbers runs with exactly
// that warning silenced; other code stays as it is.
inline std::string quiet_invalid_sums(py::handle numbers, const std::string &code) {
    py::object values = numbers.attr("select_dtypes")("number");
    bool both = false;
    for (Py_ssize_t i = 0, n = py::len(values.attr("columns")); i < n && !both; ++i)
        both = holds_both_infinities(values.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), i)]);
    if (!both) return code;
    std::string indented;
    for (char c : code) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
    return "with np.errstate(invalid='ignore'):\n    " + indented;
}

// The floating-point errors that numpy meets in `work()` and would warn of into the
// cell (a sum or product past the largest float, about 1.8e308: "overflow"; inf - inf:
// "invalid value"), as the keywords of np.errstate that silence exactly those:
// "over='ignore', invalid='ignore'". Empty when it meets none, or when the work fails
// (the step's own run then says why).
inline std::string floating_errors_met(py::object work) {
    py::list met;
    py::object np = tbn::import("numpy");
    py::object record = py::cpp_function([met](py::str kind, py::object) mutable { met.append(kind); });
    py::object state = np.attr("errstate")("all"_a = "call", "call"_a = record);
    state.attr("__enter__")();
    try {
        work();
    } catch (py::error_already_set &err) {
        state.attr("__exit__")(py::none(), py::none(), py::none());
        if (!err.matches(PyExc_Exception)) throw;
        return "";
    }
    state.attr("__exit__")(py::none(), py::none(), py::none());
    std::string keywords;
    for (auto [kind, keyword] : {std::pair<const char *, const char *>{"overflow", "over"}, {"invalid", "invalid"},
                                 {"divide", "divide"}}) {
        bool found = false;
        for (py::handle m : met) found = found || tbn::str(m).find(kind) != std::string::npos;
        if (found) keywords += (keywords.empty() ? "" : ", ") + std::string(keyword) + "='ignore'";
    }
    return keywords;
}

// `code` run with the floating-point errors `keywords` silenced (floating_errors_met).
inline std::string quiet_floating_errors(const std::string &keywords, const std::string &code) {
    if (keywords.empty()) return code;
    std::string indented;
    for (char c : code) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
    return "with np.errstate(" + keywords + "):\n    " + indented;
}

// Comparisons of complex numbers (>, <=, ...) meet NaN where a value is missing, of
// which numpy warns into the cell ("invalid value encountered in greater"); a missing
// value satisfies no comparison, rightly. The np.errstate keywords that silence it for
// the comparisons among a filter's condition rows (`section`) on `df`: "invalid='ignore'",
// or empty.
inline std::string complex_comparison_errors(py::handle section, py::handle df) {
    py::object comparison = tbn::import("tabulon.transformations.row_filter", "FormulaCondition");
    py::object is_complex = tbn::import("pandas.api.types", "is_complex_dtype");
    py::object columns = df.attr("columns");
    for (py::handle row : section.attr("get_selectors")()) {
        py::object condition = py::getattr(row, "condition", py::none());
        if (condition.is_none() || !py::isinstance(condition, comparison)) continue;
        py::object label = py::getattr(row, "column", py::none());
        try {
            py::object position = columns.attr("get_loc")(label);
            if (!PyLong_Check(position.ptr())) continue;
            py::object values = df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), position)];
            if (tbn::truthy(is_complex(values.attr("dtype"))) && tbn::truthy(values.attr("isna")().attr("any")()))
                return "invalid='ignore'";
        } catch (py::error_already_set &err) {
            if (!err.matches(PyExc_Exception)) throw;
        }
    }
    return "";
}

// The largest magnitude among a numpy column of float64 or float32 values, read in one
// pass without the interpreter lock: inf when it holds an infinity, NaN when it holds
// no number; false in `read` for other columns.
inline double largest_magnitude(py::handle column, bool &read) {
    read = false;
    py::object dtype = column.attr("dtype");
    if (!py::isinstance(dtype, tbn::import("numpy", "dtype")) || tbn::str(dtype.attr("kind")) != "f") return 0;
    py::buffer_info info = py::buffer(column.attr("to_numpy")()).request();
    if (info.ndim != 1 || (info.format != "d" && info.format != "f")) return 0;
    read = true;
    const char *data = static_cast<const char *>(info.ptr);
    const Py_ssize_t n = info.shape[0], stride = info.strides[0];
    const bool wide = info.format == "d";
    return tbn::without_gil([&] {
        double largest = std::numeric_limits<double>::quiet_NaN();
        for (Py_ssize_t i = 0; i < n; ++i) {
            const char *at = data + i * stride;
            const double v = std::fabs(wide ? *reinterpret_cast<const double *>(at)
                                            : static_cast<double>(*reinterpret_cast<const float *>(at)));
            if (std::isnan(v)) continue;
            if (std::isinf(v)) return v;
            if (std::isnan(largest) || v > largest) largest = v;
        }
        return largest;
    });
}

// The largest number a sum over a column of `dtype` may be bounded by: pandas sums
// float32 (also behind its nullable Float32) in that width, and float16 too on pandas
// 2.2 (pandas 3 sums it in float64: the bound is then only cautious, since what passes
// it is computed exactly); the rest in float64.
inline double largest_sum(py::handle dtype) {
    py::object numpy = py::getattr(dtype, "numpy_dtype", py::reinterpret_borrow<py::object>(dtype));
    if (!py::isinstance(numpy, tbn::import("numpy", "dtype")) || tbn::str(numpy.attr("kind")) != "f")
        return std::numeric_limits<double>::max();
    return py::float_(tbn::import("numpy", "finfo")(numpy).attr("max")).cast<double>();
}

// Whether a sum over a column of `numbers` may pass the largest float of its width: its
// largest magnitude times its length does (read from the column's min and max, no
// copy). A column holding inf sums to inf anyway; numpy's whole numbers, at most about
// 1.8e19 each, cannot.
inline bool sums_may_overflow(py::handle numbers) {
    py::object values = numbers.attr("select_dtypes")("number").attr("select_dtypes")("exclude"_a = "complexfloating");
    double rows = static_cast<double>(py::len(values));
    py::object numpy_dtype = tbn::import("numpy", "dtype");
    py::list others;
    std::vector<double> other_limits;
    py::list dtypes(values.attr("dtypes"));
    for (size_t i = 0; i < dtypes.size(); ++i) {
        py::object dtype = dtypes[i];
        if (py::isinstance(dtype, numpy_dtype) && (tbn::str(dtype.attr("kind")) == "i" || tbn::str(dtype.attr("kind")) == "u"))
            continue;
        double limit = largest_sum(dtype) / 4;
        bool read = false;
        double largest = largest_magnitude(values.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), i)], read);
        if (!read) {
            others.append(i);
            other_limits.push_back(limit);
            continue;
        }
        if (std::isfinite(largest) && largest * rows > limit) return true;
    }
    if (py::len(others) == 0) return false;
    py::object rest = values.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), others)];
    py::list lows(rest.attr("min")().attr("tolist")()), highs(rest.attr("max")().attr("tolist")());
    for (size_t i = 0; i < lows.size(); ++i) {
        double low = 0, high = 0;
        try {
            low = py::float_(lows[i]).cast<double>(), high = py::float_(highs[i]).cast<double>();
        } catch (py::error_already_set &) {
            continue;  // pd.NA: no value
        }
        double largest = std::max(std::fabs(low), std::fabs(high));
        if (std::isfinite(largest) && largest * rows > other_limits[i]) return true;
    }
    return false;
}

// Whether the values of a column cannot all be hashed (lists, dicts, sets): an object
// column holding them (hashing them is what pandas refuses), or a pyarrow-backed
// column of a nested type, which pyarrow cannot count or group by.
inline bool holds_unhashable_values(py::handle series) {
    if (arrow_type_is(series.attr("dtype"), "nested")) return true;
    if (tbn::str(series.attr("dtype")) != "object") return false;
    try {
        series.attr("nunique")();
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_TypeError)) return true;
        throw;
    }
    return false;
}

// A column whose values cannot be hashed (lists, dicts) cannot be a key, a category
// or a column name: the message naming the first such column among `labels`, or ""
// when there is none.
inline std::string unhashable_column_message(py::handle df, py::handle labels) {
    py::object columns = df.attr("columns");
    for (py::handle label : labels) {
        if (!tbn::truthy(columns.attr("__contains__")(label))) continue;
        py::object values = df.attr("__getitem__")(label);
        if (!py::isinstance(values, tbn::import("pandas", "Series"))) continue;
        if (holds_unhashable_values(values))
            return "The column <b>" + tbn::html_escape(tbn::str(label)) +
                   "</b> holds values such as lists or dicts, which cannot be compared as this step needs.<br>"
                   "Please choose other columns, or turn these values into text first";
    }
    return "";
}

// The code of a value: string_to_code's literal, or for an Interval, a Period, a Decimal
// or a date the expression that builds it from its parts. Adds to `uses` the modules the
// code needs ("pandas as pd", "decimal", "datetime"); "" when it cannot be written at all.
inline std::string value_literal(py::handle raw, std::set<std::string> &uses) {
    py::object value = py::reinterpret_borrow<py::object>(raw);
    auto code_of = [](py::handle v) { return tbn::str(tbn::import("tabulon.helper", "string_to_code")(v)); };
    try {
        std::string code = code_of(value);
        if (code.find("pd.") != std::string::npos) uses.insert("pandas as pd");
        return code;
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    if (isinstance_of(value, "pandas", "Interval")) {
        std::string left = value_literal(value.attr("left"), uses), right = value_literal(value.attr("right"), uses);
        if (left.empty() || right.empty()) return "";
        uses.insert("pandas as pd");
        return "pd.Interval(" + left + ", " + right + ", closed=" + code_of(value.attr("closed")) + ")";
    }
    if (isinstance_of(value, "pandas", "Period")) {
        uses.insert("pandas as pd");
        return "pd.Period(" + code_of(py::str(value)) + ", freq=" + code_of(value.attr("freqstr")) + ")";
    }
    if (PyComplex_Check(value.ptr()) || isinstance_of(value, "numpy", "complexfloating")) {
        return "complex(" + code_of(py::float_(value.attr("real"))) + ", " + code_of(py::float_(value.attr("imag"))) +
               ")";
    }
    if (isinstance_of(value, "decimal", "Decimal")) {
        uses.insert("decimal");
        return "decimal.Decimal(" + code_of(py::str(value)) + ")";
    }
    if (isinstance_of(value, "datetime", "date")) {  // datetime.datetime is a Timestamp's
        uses.insert("datetime");
        return "datetime.date(" + tbn::str(value.attr("year")) + ", " + tbn::str(value.attr("month")) + ", " +
               tbn::str(value.attr("day")) + ")";
    }
    return "";
}

// The code of a column label where code only shows or reads it (a code hint, an
// exported figure): value_literal, and the package's error, which names the column,
// for a label that has none.
inline std::string label_code(py::handle label, std::set<std::string> &uses) {
    std::string code = value_literal(label, uses);
    if (code.empty()) label_literal(label);  // raises the package's error
    return code;
}


// Whether a label is a float NaN, which equals no value, itself included.
inline bool is_nan_label(py::handle label) {
    return PyFloat_Check(label.ptr()) && std::isnan(PyFloat_AsDouble(label.ptr()));
}

// Whether a and b are one column label, as pandas takes them when it looks a label up
// among a DataFrame's columns: equal with equal hashes (np.int64(3) is 3, 1.0 is 1), or
// both NaN. A boolean is kept apart from a number (True is not 1), so that a select
// offering both chooses the one picked; that pandas finds both columns under either of
// them is the shared-label check's part (is_shared_label).
inline bool same_label(py::handle a, py::handle b) {
    if (a.is(b)) return true;
    auto is_bool = [](py::handle x) { return PyBool_Check(x.ptr()) || isinstance_of(x, "numpy", "bool_"); };
    if (is_bool(a) != is_bool(b)) return false;
    if (is_nan_label(a) || is_nan_label(b)) {
        auto nan_of = [](py::handle x) {
            if (is_nan_label(x)) return true;
            return isinstance_of(x, "numpy", "floating") && std::isnan(py::reinterpret_borrow<py::object>(x).cast<double>());
        };
        return nan_of(a) && nan_of(b);
    }
    try {
        py::object left = py::reinterpret_borrow<py::object>(a), right = py::reinterpret_borrow<py::object>(b);
        if (py::hash(left) != py::hash(right)) return false;
        int equal = PyObject_RichCompareBool(left.ptr(), right.ptr(), Py_EQ);
        if (equal < 0) throw py::error_already_set();
        return equal == 1;
    } catch (py::error_already_set &) {
        return false;
    }
}

}  // namespace tbncols
