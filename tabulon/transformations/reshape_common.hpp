// What the reshape and combine screens (group-by, join, concatenate, widen,
// lengthen) share: the DataFrames of the user's namespace that generated code
// can name, the explanation pictures, and small checks of arguments.
#pragma once

#include "tbn/tbn.hpp"
#include "column_code.hpp"

#include <string>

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

// pandas refuses a key that names both a row index level and a column ("is both an
// index level and a column label, which is ambiguous"). The code that groups or joins
// by `keys` then first drops the names of the row index (`.rename_axis(...)`), so that
// the keys are the columns; "" when no level is named like a key.
inline std::string unnamed_index_code(py::handle df, py::handle keys) {
    py::object index = df.attr("index");
    py::list names(index.attr("names"));
    bool clash = false;
    for (py::handle name : names)
        for (py::handle key : keys) clash = clash || (!name.is_none() && tbncols::same_label(name, key));
    if (!clash) return "";
    if (py::len(names) == 1) return ".rename_axis(index=None)";
    std::string nones;
    for (size_t i = 0; i < py::len(names); ++i) nones += i ? ", None" : "None";
    return ".rename_axis(index=[" + nones + "])";
}

// Reshaping and joining on columns give the result a new row index. The labels that
// the levels of a row MultiIndex get as columns (`.reset_index()`, unnamed levels
// "level_0", ...), or an empty list when they cannot become columns: no MultiIndex, a
// level named like a column, or two header levels.
inline py::list index_level_columns(py::handle df) {
    py::object index = df.attr("index");
    if (!py::isinstance(index, tbn::import("pandas", "MultiIndex"))) return py::list();
    if (py::object(df.attr("columns").attr("nlevels")).cast<long>() > 1) return py::list();
    py::object reset;
    try {
        reset = df.attr("head")(0).attr("reset_index")();
    } catch (py::error_already_set &err) {
        if (!tbn::error_is(err, PyExc_ValueError)) throw;
        return py::list();
    }
    return py::list(reset.attr("columns")[py::slice(0, py::len(index.attr("names")), 1)]);
}

// Whether a row MultiIndex is lost because its levels cannot become columns (the
// screen says so).
inline bool drops_index_levels(py::handle df) {
    return py::isinstance(df.attr("index"), tbn::import("pandas", "MultiIndex")) && py::len(index_level_columns(df)) == 0;
}

// The warning of a screen whose `step` ("join") loses the levels of the row index.
inline py::object dropped_index_notice(const std::string &step) {
    return helper("notification")(
        "The " + step + " does not keep the levels of the row index: they cannot become columns here (a level is "
        "named like a column, or the columns have several levels). To keep them, rename them and make them columns "
        "first (reset_index).",
        "type"_a = "warning");
}

// pandas cannot group by or join on float16 numbers ("float16 indexes are not
// supported"): the plain message naming the chosen `keys` that hold them, "" when
// none does. `doing` says what the screen does with them ("group by").
inline std::string float16_keys_message(py::handle df, py::handle keys, const std::string &doing) {
    // Only the float16 columns' labels are compared with the keys: a wide frame has
    // thousands of others.
    py::object half = df.attr("dtypes").attr("__eq__")(tbn::import("numpy", "dtype")("float16"));
    py::object at = half.attr("to_numpy")("dtype"_a = "bool").attr("nonzero")()[py::int_(0)];
    if (py::len(at) == 0) return "";
    py::list labels(df.attr("columns")[at]);
    std::string names;
    py::list seen;
    for (py::handle key : keys) {
        if (seen.contains(key)) continue;
        for (size_t i = 0; i < py::len(labels); ++i) {
            if (!tbncols::same_label(labels[i], key)) continue;
            names += (names.empty() ? "" : ", ") + tbn::html_escape(tbn::str(key));
            seen.append(key);
            break;
        }
    }
    if (names.empty()) return "";
    return "pandas cannot " + doing + " columns of 16-bit floats (float16): <b>" + names +
           "</b>.<br>Please change their data type first (for example to float32 with <b>Bulk change data types</b>)";
}

// The most memory a step's result may take: half of this computer's memory, since
// pandas holds the inputs and parts of its work beside the result. A larger result is
// refused however often Execute is clicked (a kernel that runs out of memory dies with
// every variable in it). `setting`: the module's RESULT_BYTES_LIMIT, None for half of
// the physical memory.
inline double result_bytes_limit(py::handle setting) {
    if (!setting.is_none()) return setting.cast<double>();
    py::object sysconf = tbn::import("os", "sysconf");
    try {
        return 0.5 * sysconf("SC_PHYS_PAGES").cast<double>() * sysconf("SC_PAGE_SIZE").cast<double>();
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return 8e9;  // no page counts here: a modest machine
    }
}

// The bytes of one row of `df`'s columns as they are held (values, not the objects
// behind them).
inline double bytes_per_row(py::handle df) {
    double rows = static_cast<double>(py::len(df));
    if (rows == 0) return 0;
    return py::float_(df.attr("memory_usage")("index"_a = false, "deep"_a = false).attr("sum")()).cast<double>() / rows;
}

// "about 3.2 GB": a size in bytes for a message.
inline std::string memory_text(double bytes) {
    return "about " + tbn::str(py::str("{:,.1f}").attr("format")(bytes / 1e9)) + " GB";
}

}  // namespace tbnreshape
