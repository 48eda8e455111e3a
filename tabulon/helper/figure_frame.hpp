// The frame of a figure: the columns whose values a widget message cannot carry (it
// is JSON) or the page cannot draw, changed into values that plotly draws. The plot
// creator writes the changes of figure_adjustments and index_suffix into its figure
// code, so that the exported code draws the same figure in a plain notebook; the
// exploration figures apply the same changes to the frame they draw (figure_frame).
//
//   Interval, Period, Decimal, complex   as text (str): JSON has none of them
//   timedelta64, pyarrow's duration      as seconds (float): plotly would draw the
//                                        nanosecond counts, or fail on the values
//   float16                              as float32: the page has no 16-bit array
//   such values among other objects     as text
//   categories of such values            as text categories in their order (the
//                                        exploration figures; the code writes text)
//
// Missing values (NaN of a text column, pd.NA) and dates need no change in the code:
// plotly writes them for the page itself, and tbn::figure_widget does so for a widget.
// A row index of several levels (which plotly express refuses) becomes row numbers,
// an index named like a column loses its name (pandas reads such a name as ambiguous
// in a sort), and the values of a one-level index change as a column's would.
#pragma once

#include "tbn/tbn.hpp"
#include "../transformations/column_code.hpp"

#include <string>
#include <vector>

namespace tbnfig {

enum class Change { Text, Float32, Seconds };

struct Adjustment {
    py::object label;
    Change change;
};

// Whether a column of Python objects holds a kind that JSON cannot carry: Decimal,
// complex, Interval, Period or Timedelta values.
inline bool holds_unsendable_objects(py::handle series) {
    std::string inferred = tbn::str(tbn::import("pandas.api.types", "infer_dtype")(series, "skipna"_a = true));
    if (inferred == "decimal" || inferred == "complex" || inferred == "interval" || inferred == "period" ||
        inferred == "timedelta")
        return true;
    py::object pd = tbn::import("pandas");
    if (inferred.rfind("mixed", 0) == 0) {
        py::tuple kinds = py::make_tuple(tbn::import("decimal", "Decimal"), tbn::builtin("complex"),
                                         pd.attr("Interval"), pd.attr("Period"), tbn::import("datetime", "timedelta"));
        for (py::handle value : series.attr("to_numpy")())
            if (PyObject_IsInstance(value.ptr(), kinds.ptr()) == 1) return true;
    }
    return false;
}

// What a column needs before it is drawn, if anything.
inline bool change_of(py::handle series, Change &change) {
    py::object pd = tbn::import("pandas");
    py::object dtype = series.attr("dtype");
    if (py::isinstance(dtype, pd.attr("CategoricalDtype"))) {
        py::object categories = pd.attr("Series")(dtype.attr("categories"));
        Change inner;
        if (change_of(categories, inner)) {
            change = Change::Text;
            return true;
        }
        return false;
    }
    if (py::isinstance(dtype, pd.attr("IntervalDtype")) || py::isinstance(dtype, pd.attr("PeriodDtype"))) {
        change = Change::Text;
        return true;
    }
    if (tbncols::arrow_type_is(dtype, "duration")) {  // pyarrow's durations, as numpy's
        change = Change::Seconds;
        return true;
    }
    if (!py::isinstance(dtype, tbn::import("numpy", "dtype"))) return false;
    std::string kind = tbn::str(dtype.attr("kind"));
    if (kind == "c") change = Change::Text;
    else if (kind == "m") change = Change::Seconds;
    else if (kind == "f" && dtype.attr("itemsize").cast<int>() == 2) change = Change::Float32;
    else if (kind == "O" && holds_unsendable_objects(series)) change = Change::Text;
    else return false;
    return true;
}

// The changes the columns of df need, in column order.
inline std::vector<Adjustment> figure_adjustments(py::handle df) {
    std::vector<Adjustment> out;
    py::object columns = df.attr("columns");
    py::object iloc = df.attr("iloc");
    const long n = py::len(columns);
    for (long i = 0; i < n; ++i) {
        py::object series = iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))];
        Change change;
        if (change_of(series, change)) out.push_back({columns[py::int_(i)], change});
    }
    return out;
}

// Whether the row index is named like a column (pandas reads such a name as ambiguous
// in a sort): it then loses its name.
inline bool index_named_like_a_column(py::handle df) {
    py::object name = df.attr("index").attr("name");
    if (name.is_none()) return false;
    for (py::handle label : df.attr("columns"))
        if (tbncols::same_label(label, name)) return true;
    return false;
}

// What the values of a one-level row index need, as a column's would (plotly express
// draws the index when no column is chosen for an axis): false when nothing.
inline bool index_change(py::handle df, Change &change) {
    py::object index = df.attr("index");
    if (index.attr("nlevels").cast<long>() > 1) return false;
    py::object values = tbn::import("pandas", "Series")(index.attr("array"), "copy"_a = false);
    if (!change_of(values, change)) return false;
    if (change == Change::Float32) change = Change::Text;  // a float16 index is rare: text is exact
    return true;
}

// How the row index must change: "" (not at all), method suffixes otherwise (a duration
// index in seconds uses pandas as pd).
inline std::string index_suffix(py::handle df) {
    py::object index = df.attr("index");
    if (index.attr("nlevels").cast<long>() > 1) return ".reset_index(drop=True)";
    std::string out = index_named_like_a_column(df) ? ".rename_axis(index=None)" : "";
    Change change;
    if (index_change(df, change))
        out += change == Change::Seconds ? ".rename(index=pd.Timedelta.total_seconds)" : ".rename(index=str)";
    return out;
}

// The frame as the exploration figures draw it: df itself when nothing must change.
inline py::object figure_frame(py::object df) {
    if (df.attr("index").attr("nlevels").cast<long>() > 1) df = df.attr("reset_index")("drop"_a = true);
    if (index_named_like_a_column(df)) df = df.attr("rename_axis")("index"_a = py::none());
    Change index;
    if (index_change(df, index))
        df = df.attr("rename")("index"_a = index == Change::Seconds
                                              ? py::object(tbn::import("pandas", "Timedelta").attr("total_seconds"))
                                              : tbn::builtin("str"));
    std::vector<Adjustment> changes = figure_adjustments(df);
    if (changes.empty()) return df;
    py::dict types;
    py::list seconds, categories;
    py::object categorical = tbn::import("pandas", "CategoricalDtype");
    for (const Adjustment &a : changes) {
        // Categories (the bins of a binned column) keep their order as texts.
        if (a.change == Change::Text && py::isinstance(df.attr("__getitem__")(a.label).attr("dtype"), categorical))
            categories.append(a.label);
        else if (a.change == Change::Text) types[a.label] = tbn::builtin("str");
        else if (a.change == Change::Float32) types[a.label] = py::str("float32");
        else seconds.append(a.label);
    }
    df = py::len(types) ? df.attr("astype")(types) : df.attr("copy")();
    for (py::handle label : categories)
        df.attr("__setitem__")(label, df.attr("__getitem__")(label).attr("cat").attr("rename_categories")(tbn::builtin("str")));
    for (py::handle label : seconds)
        df.attr("__setitem__")(label, df.attr("__getitem__")(label).attr("dt").attr("total_seconds")());
    return df;
}

}  // namespace tbnfig
