// Replacing every cell that holds one exact value by another, in one column or in
// all columns.
#include "tbn/tbn.hpp"

#include "column_code.hpp"

static py::object tbn_global(const char *attr);

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object html(const std::string &value) { return tbn::ipywidgets("HTML")(value); }

const char *HINT =
    "<b>Cannot do what you want?</b><br>\n"
    "                                <ul>\n"
    "                                    <li>If you want to <b>replace substrings</b>, please use 'Find and "
    "replace text in column'.</li>\n"
    "                                    <li>If you want to <b>change values based on a condition</b>, please use "
    "'Set values by conditions'.</li>\n"
    "                                </ul>";

void init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(tbn_global("SubstituteValueTransformation"), self).attr("__init__")(*args, **kwargs);
    self.attr("df") = self.attr("get_df")();
    self.attr("column") = py::none();
    py::list options;
    options.append(py::make_tuple("[All columns]", tbn_global("REPLACE_IN_ALL_COLUMNS_STRING")));
    for (py::handle name : py::list(self.attr("df").attr("columns")))
        options.append(py::make_tuple(tbn::str(name), name));
    self.attr("column_dropdown") = tbn::import("tabulon.transformations.base_components", "SingleColumnSelector")(
        "placeholder"_a = "Choose column(s)", "value"_a = self.attr("column"), "options"_a = options,
        "set_soft_value"_a = true, "focus_after_init"_a = true, "width"_a = "md",
        "on_change"_a = self.attr("_on_column_change"));
    self.attr("find_value_box") = tbn::ipywidgets("VBox")();
    self.attr("replace_value_box") = tbn::ipywidgets("VBox")();
    self.attr("_on_column_change")();
}

// A label that several columns share picks no single column.
bool picks_shared_label(py::object self) {
    py::object column = self.attr("column");
    if (column.is_none() || column.equal(tbn_global("REPLACE_IN_ALL_COLUMNS_STRING"))) return false;
    py::object columns = self.attr("df").attr("columns");
    py::object shared = columns[columns.attr("duplicated")("keep"_a = false)];
    return tbn::truthy(shared.attr("__contains__")(column));
}

void update_value_selectors(py::object self) {
    py::object selector = tbn::import("tabulon.transformations.base_components", "ValueSelector");
    bool shared = picks_shared_label(self);
    if (shared ||
        py::object(self.attr("column_dropdown").attr("value")).equal(tbn_global("REPLACE_IN_ALL_COLUMNS_STRING"))) {
        self.attr("find_value") = selector(self);
        self.attr("replace_value") = selector(self);
    } else {
        py::object series = self.attr("df").attr("__getitem__")(self.attr("column"));
        self.attr("find_value") = selector(self, "series"_a = series);
        self.attr("replace_value") = selector(self, "series"_a = series);
    }
    if (shared)
        self.attr("find_value_box").attr("children") = py::make_tuple(
            helper("notification")(tbncols::duplicated_labels_message(self.attr("df")), "type"_a = "error"),
            self.attr("find_value"));
    else
        self.attr("find_value_box").attr("children") = py::make_tuple(self.attr("find_value"));
    self.attr("replace_value_box").attr("children") = py::make_tuple(self.attr("replace_value"));
}

void render(py::object self, py::kwargs) {
    self.attr("set_title")("Replace exact values");
    self.attr("outlet").attr("set_content")(tbn::ipywidgets("VBox")(py::make_tuple(
        html("<h4>In</h4>"), self.attr("column_dropdown"), html("<h4>Find the exact value</h4>"),
        self.attr("find_value_box"), html("<h4>And replace with</h4>"), self.attr("replace_value_box"), html("<br>"),
        self.attr("execute_button"), html("<br>"), helper("notification")(HINT))));
}

bool all_columns(py::object self) { return py::object(self.attr("column")).equal(tbn_global("REPLACE_IN_ALL_COLUMNS_STRING")); }

std::string column_description(py::object self) {
    if (all_columns(self)) return "all columns";
    return "'" + tbn::html_escape(tbn::str(self.attr("column"))) + "'";
}

// Category columns: replace() warns on pandas 2.2 for any category column that holds
// the found value (pandas 2.2 also leaves missing values alone where pandas 3 fills
// them), and for a value that is no category yet it adds one on pandas 2.2 and fails
// on pandas 3. In such a column the cells that hold the found value are set instead
// (mask), after the new value has been added as a category, which gives the same
// column on both.
struct Values {
    bool scalars = false;  // both are single values (the replacement may be another column)
    py::object found, replacement;
};

Values evaluated(py::object self, const std::string &find, const std::string &replacement) {
    Values v;
    try {
        v.replacement = self.attr("eval_code")(py::str(replacement));
        v.found = self.attr("eval_code")(py::str(find));
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return v;
    }
    py::object is_scalar = tbn::import("pandas.api.types", "is_scalar");
    v.scalars = tbn::truthy(is_scalar(v.replacement)) && tbn::truthy(is_scalar(v.found));
    return v;
}

bool isna(py::handle value) { return tbn::truthy(tbn::import("pandas", "isna")(value)); }

// Whether replace() would touch this category column: the found value is one of its
// categories, or it is missing and the column has missing cells.
bool is_sparse(py::object series) {
    return py::isinstance(series, tbn::import("pandas", "Series")) &&
           py::isinstance(series.attr("dtype"), tbn::import("pandas", "SparseDtype"));
}

// A sparse column cannot be changed in place, which replace() does: its cells that hold
// the found value are masked too.
bool touched_category(py::object series, const Values &v) {
    if (is_sparse(series)) return true;
    if (!py::isinstance(series, tbn::import("pandas", "Series")) || tbn::str(series.attr("dtype")) != "category")
        return false;
    if (isna(v.found)) return tbn::truthy(series.attr("isna")().attr("any")());
    return tbn::truthy(series.attr("cat").attr("categories").attr("__contains__")(v.found));
}

// The right-hand side after DF_OLD[<label>] for a category column.
std::string category_suffix(py::object series, const std::string &label, const std::string &find,
                            const std::string &replacement, const Values &v) {
    std::string column = tbncols::df_old() + "[" + label + "]";
    std::string added;
    if (!is_sparse(series) && !isna(v.replacement) &&
        !tbn::truthy(series.attr("cat").attr("categories").attr("__contains__")(v.replacement)))
        added = ".cat.add_categories([" + replacement + "])";
    std::string where = isna(v.found) ? column + ".isna()" : column + " == " + find;
    return added + ".mask(" + where + ", " + replacement + ")";
}

std::string code_suffix(py::object self) {
    std::string find = tbn::str(self.attr("find_value").attr("get_value_code")());
    std::string replacement = tbn::str(self.attr("replace_value").attr("get_value_code")());
    if (!all_columns(self)) {
        py::object series = self.attr("df").attr("__getitem__")(self.attr("column"));
        Values v = evaluated(self, find, replacement);
        if (v.scalars && touched_category(series, v))
            return category_suffix(series, tbncols::label_literal(self.attr("column")), find, replacement, v);
    }
    return ".replace(" + find + ", " + replacement + ")";
}

// All columns, when category columns hold the found value: one line for each of them,
// then replace() on the other columns.
std::string all_columns_with_categories(py::object self) {
    std::string find = tbn::str(self.attr("find_value").attr("get_value_code")());
    std::string replacement = tbn::str(self.attr("replace_value").attr("get_value_code")());
    Values v = evaluated(self, find, replacement);
    if (!v.scalars) return "";
    py::object df = self.attr("df");
    py::object columns = df.attr("columns");
    if (tbn::truthy(columns.attr("has_duplicates"))) return "";
    std::string df_old = tbncols::df_old(), code;
    py::list others;
    for (py::handle label : py::list(columns)) {
        py::object series = df.attr("__getitem__")(label);
        if (!touched_category(series, v)) {
            others.append(label);
            continue;
        }
        std::string literal = tbncols::label_literal(label);
        code += df_old + "[" + literal + "] = " + df_old + "[" + literal + "]" +
                category_suffix(series, literal, find, replacement, v) + "\n";
    }
    if (code.empty()) return "";
    if (py::len(others) > 0) {
        std::string list = tbncols::printed_list(others);
        code += df_old + "[" + list + "] = " + df_old + "[" + list + "].replace(" + find + ", " + replacement + ")";
    }
    return code;
}

py::object get_code(py::object self) {
    std::string df_old = tbncols::df_old();
    std::string prefix;
    if (all_columns(self)) {
        std::string categories = all_columns_with_categories(self);
        if (!categories.empty()) return py::str(tbn::import("builtins", "str")(categories).attr("rstrip")());
        prefix = df_old + " = " + df_old;
    } else {
        std::string name = tbncols::label_literal(self.attr("column"));
        prefix = df_old + "[" + name + "] = " + df_old + "[" + name + "]";
        // pandas turns the missing values of a pyarrow dictionary column into another of
        // its values when it replaces in it: the column is changed as the text it holds.
        py::object series = self.attr("df").attr("__getitem__")(self.attr("column"));
        if (tbncols::arrow_dictionary_text(py::getattr(series, "dtype", py::none()))) prefix += ".astype('string')";
    }
    return py::str(prefix + tbn::str(self.attr("get_code_suffix")()));
}

}  // namespace

TBN_MODULE(substitute_value_transformation, m) {
    m.attr("REPLACE_IN_ALL_COLUMNS_STRING") = "TABULON_REPLACE_IN_ALL_COLUMNS";
    tbn::Class(m, "SubstituteValueTransformation", {helper("Transformation")},
               "Substitute *exact* cell values in one or all columns.")
        .def_init(&init)
        .def("_update_value_selectors", &update_value_selectors)
        .def("render", &render)
        .def("_replacing_in_all_columns", &all_columns)
        .def("_on_column_change",
             [](py::object self, py::args, py::kwargs) {
                 self.attr("column") = self.attr("column_dropdown").attr("value");
                 self.attr("_update_value_selectors")();
             })
        .def("get_column_description", &column_description)
        .def("get_description",
             [](py::object self) {
                 std::string find = tbn::str(self.attr("find_value").attr("get_value_description")());
                 std::string replacement = tbn::str(self.attr("replace_value").attr("get_value_description")());
                 return "<b>Replace</b> " + find + " with " + replacement + " in " +
                        tbn::str(self.attr("get_column_description")());
             })
        .def("is_valid_transformation",
             [](py::object self) {
                 if (picks_shared_label(self))
                     tbn::raise(helper("TabulonError"), tbncols::duplicated_labels_message(self.attr("df")));
                 if (!all_columns(self)) {
                     // pyarrow's lists and structs: pandas' replace() cannot compare a
                     // value with them
                     py::object series = self.attr("df").attr("__getitem__")(self.attr("column"));
                     if (tbncols::arrow_type_is(series.attr("dtype"), "nested"))
                         tbn::raise(helper("TabulonError"),
                                    tbncols::unhashable_column_message(self.attr("df"), py::make_tuple(self.attr("column"))));
                 }
                 return true;
             })
        .def("get_code_suffix", &code_suffix)
        .def("get_code", &get_code)
        .finish();
}
