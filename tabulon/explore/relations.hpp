// The exploration module's relations of two columns: so far the column kinds, the
// column reordering of the drill-down tables and the entry `plot`, which shows the
// overview, a column's summary, or the relation of two columns (`compare`, once the
// module has it). Included by __modules__.cpp only.
#pragma once

#include <string>

namespace explore {

inline py::object change_df_column_order(py::object df, py::object top_columns, py::kwargs) {
    py::list columns(df.attr("columns"));
    for (auto column : top_columns) columns.attr("remove")(column);
    py::list order(top_columns);
    for (auto column : columns) order.append(column);
    return df.attr("__getitem__")(order);
}

inline bool is_cat2_for_plot(py::object, py::object category_count, py::kwargs) {
    return category_count <= py::int_(2);
}

inline bool is_cat10_for_plot(py::object, py::object category_count, py::kwargs) {
    return category_count <= G("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT");
}

inline bool is_id_for_plot(py::object series, py::object category_count, py::kwargs) {
    if (tbn::truthy(G("EXCLUDE_ID_TYPE"))) return false;
    return category_count >= py::int_(py::len(series));
}

inline py::str semantic_column_class(py::object series, py::object exclude_numeric, py::kwargs) {
    bool include_numeric = !tbn::truthy(exclude_numeric);
    py::object series_cc = G("category_count")(series);
    if (series_cc.equal(py::int_(0))) return py::str(py::len(series) > 0 ? "only_nans" : "empty");
    if (series_cc.equal(py::int_(1))) return py::str("constant");
    if (tbn::truthy(G("is_datetime64_any_dtype")(series))) return py::str("datetime");
    if (tbn::truthy(G("is_bool_dtype")(series))) return py::str("cat2");
    if (include_numeric && tbn::truthy(G("is_numeric_dtype")(series))) return py::str("numeric");
    if (tbn::truthy(G("is_cat2_for_plot")(series, series_cc))) return py::str("cat2");
    if (tbn::truthy(G("is_cat10_for_plot")(series, series_cc))) return py::str("cat10");
    if (tbn::truthy(G("is_id_for_plot")(series, series_cc))) return py::str("id");
    return py::str("cat300");
}

// A label is given whatever its value: 0, False and "" are column labels like any other.
inline py::object plot(py::object df, py::object x, py::object y, py::kwargs kwargs) {
    if (!x.is_none() && !y.is_none()) {
        if (!has("compare"))
            return G("notification")("The view of two columns is not available in this version.", "type"_a = "info");
        return G("compare")(df, x, y, **kwargs);
    }
    if (!x.is_none()) return G("_column_summary")(df, x, **kwargs);
    if (!y.is_none()) return G("_column_summary")(df, y, **kwargs);
    return G("overview")(df, **kwargs);
}

inline void define_relations(py::module_ &m) {
    define_function(m, "change_df_column_order", {}, nullptr, &change_df_column_order, py::arg("df"),
                    py::arg("top_columns"));
    define_function(m, "is_cat2_for_plot", {}, nullptr, &is_cat2_for_plot, py::arg("series"), py::arg("category_count"));
    define_function(m, "is_cat10_for_plot", {}, nullptr, &is_cat10_for_plot, py::arg("series"),
                    py::arg("category_count"));
    define_function(m, "is_id_for_plot", {}, nullptr, &is_id_for_plot, py::arg("series"), py::arg("category_count"));
    define_function(
        m, "is_datetime_for_plot", {}, nullptr,
        [](py::object series) { return tbn::truthy(G("is_datetime64_any_dtype")(series)); }, py::arg("series"));
    define_function(m, "semantic_column_class", {}, nullptr, &semantic_column_class, py::arg("series"),
                    py::arg("exclude_numeric") = false);
    define_function(m, "plot", {"user_exposed_function", "catch_empty_df", "embeddable_plain_blocking"}, nullptr, &plot,
                    py::arg("df"), py::arg("x") = py::none(), py::arg("y") = py::none());
}

}  // namespace explore
