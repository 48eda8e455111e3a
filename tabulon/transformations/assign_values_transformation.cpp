// Setting the values of one column where a combined condition holds, and
// optionally another value where it does not.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"
#include "column_code.hpp"

#include <algorithm>
#include <vector>

static tbn::Ref AssignValuesTransformation;

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object html(const char *value) { return tbn::ipywidgets("HTML")(value); }

using tbn::truthy;

void init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(AssignValuesTransformation.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("column") = py::none();
    self.attr("df") = self.attr("get_df")();
    self.attr("condition_section") =
        tbn::import("tabulon.transformations.row_filter", "ConditionSection")(
            self, self.attr("df"), self.attr("column"), "focus_after_init"_a = true);
    // Tuple labels go in as explicit entries; the target starts on a column whose
    // name is not duplicated.
    py::object df = self.attr("df");
    py::object target = tbncols::first_unique_label(df);
    self.attr("target_column_dropdown") =
        tbn::import("tabulon.transformations.base_components", "SingleColumnSelector")(
            "options"_a = tbncols::widget_options(df.attr("columns")),
            "value"_a = target ? target : py::object(py::none()), "set_soft_value"_a = true,
            "width"_a = "md", "on_change"_a = self.attr("_update_value_selectors"));
    py::object vbox = tbn::ipywidgets("VBox");
    self.attr("positive_value_box") = vbox();
    self.attr("negative_value_box") = vbox();
    self.attr("add_else_checkbox") =
        tbn::ipywidgets("Checkbox")("value"_a = false, "description"_a = "add 'else' value");
    self.attr("add_else_checkbox")
        .attr("observe")(tbn::bind(py::cpp_function([](py::object transformation, py::object /*change*/) {
                                       transformation.attr("_update_else_section")();
                                   }),
                                   self),
                         "names"_a = "value");
    self.attr("add_else_checkbox").attr("add_class")("tabulon-checkbox");
    self.attr("else_section") = vbox();
    self.attr("_update_value_selectors")();
}

void update_value_selectors(py::object self, py::args, py::kwargs) {
    py::object df = self.attr("df");
    py::object column = self.attr("target_column_dropdown").attr("value");
    // A DataFrame without columns offers no target: the selectors then take any value.
    py::object series = column.is_none() ? py::object(py::none()) : py::object(df[column]);
    // A duplicated label: no single column to take the values' kind from.
    if (py::isinstance(series, tbn::import("pandas", "DataFrame"))) series = py::none();
    py::list columns(df.attr("columns"));
    py::object value_selector = tbn::import("tabulon.transformations.base_components", "ValueSelector");
    self.attr("positive_value_selector") = value_selector(self, "series"_a = series, "columns"_a = columns);
    self.attr("positive_value_box").attr("children") =
        py::make_tuple(self.attr("positive_value_selector"));
    self.attr("negative_value_selector") = value_selector(self, "series"_a = series, "columns"_a = columns);
    self.attr("negative_value_box").attr("children") =
        py::make_tuple(self.attr("negative_value_selector"));
}

void render(py::object self, py::kwargs) {
    self.attr("set_title")("Set values by conditions");
    self.attr("set_content")(html("<h4>If</h4>"), self.attr("condition_section"),
                             html("<h4>Set value of column</h4>"), self.attr("target_column_dropdown"),
                             html("<h4>To</h4>"), self.attr("positive_value_box"),
                             self.attr("add_else_checkbox"), self.attr("else_section"));
}

void update_else_section(py::object self) {
    if (truthy(self.attr("add_else_checkbox").attr("value")))
        self.attr("else_section").attr("children") =
            py::make_tuple(html("<h4>and otherwise to</h4>"), self.attr("negative_value_box"));
    else
        self.attr("else_section").attr("children") = py::tuple();
}

std::string get_description(py::object self) {
    std::string condition = tbn::str(self.attr("condition_section").attr("get_description")());
    std::string column = tbn::html_escape(tbn::str(self.attr("target_column_dropdown").attr("value")));
    std::string value = tbn::str(self.attr("positive_value_selector").attr("get_value_description")());
    std::string text = "<b>Set values</b> of " + column + " to " + value + " where " + condition;
    if (truthy(self.attr("add_else_checkbox").attr("value")))
        text += " and otherwise to " +
                tbn::str(self.attr("negative_value_selector").attr("get_value_description")());
    return text;
}

// The target column as a Series; null for no target or a label that names several.
py::object target_series(py::object self) {
    py::object column = self.attr("target_column_dropdown").attr("value");
    if (column.is_none()) return py::object();
    py::object series = self.attr("df")[column];
    if (!py::isinstance(series, tbn::import("pandas", "Series"))) return py::object();
    return series;
}

bool is_category(py::handle series) {
    return py::isinstance(series.attr("dtype"), tbn::import("pandas", "CategoricalDtype"));
}

bool is_sparse(py::handle series) {
    return py::isinstance(series.attr("dtype"), tbn::import("pandas", "SparseDtype"));
}

// The value codes of the chosen values that a category column does not hold as
// categories yet (a missing value needs none; another column's values are checked by
// is_valid_transformation).
std::vector<std::string> new_categories(py::object self, py::object series) {
    std::vector<std::string> out;
    std::vector<py::object> selectors{self.attr("positive_value_selector")};
    if (truthy(self.attr("add_else_checkbox").attr("value"))) selectors.push_back(self.attr("negative_value_selector"));
    py::object categories = series.attr("cat").attr("categories");
    for (py::object selector : selectors) {
        std::string kind = tbn::str(selector.attr("kind_select").attr("value"));
        if (kind == "missing" || kind == "column") continue;
        std::string code = tbn::str(selector.attr("get_value_code")());
        py::object value = self.attr("eval_code")(code);
        if (truthy(categories.attr("__contains__")(value))) continue;
        if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
    }
    return out;
}

std::string get_code(py::object self) {
    std::string condition = tbn::str(self.attr("condition_section").attr("get_code")());
    std::string column =
        tbn::str(helper("string_to_code")(self.attr("target_column_dropdown").attr("value")));
    std::string value = tbn::str(self.attr("positive_value_selector").attr("get_value_code")());
    std::string df_old = tbn::str(helper("DF_OLD"));
    // Under a new name the changed frame is a copy bound to that name; the input stays.
    std::string target = df_old, code;
    if (truthy(self.attr("df_was_renamed")())) {
        target = tbn::str(helper("DF_NEW"));
        code = target + " = " + df_old + ".copy()\n";
    }
    std::string quiet = tbncols::complex_comparison_errors(self.attr("condition_section"), self.attr("get_df")());
    py::object series = target_series(self);
    std::string cell = target + "[" + column + "]";
    // .loc reads a tuple beside the rows as a key of several header levels: on flat
    // columns it would add a column of that name. In a list it is the one label.
    py::object label = self.attr("target_column_dropdown").attr("value");
    if (py::isinstance<py::tuple>(label) &&
        !py::isinstance(self.attr("get_df")().attr("columns"), tbn::import("pandas", "MultiIndex")))
        column = "[" + column + "]";
    // A category column takes only values among its categories: the new ones are added first.
    if (series && is_category(series)) {
        auto added = new_categories(self, series);
        if (!added.empty()) {
            std::string list;
            for (auto &c : added) list += (list.empty() ? "" : ", ") + c;
            code += cell + " = " + cell + ".cat.add_categories([" + list + "])\n";
        }
    }
    // pandas turns the missing values of a pyarrow dictionary column into another of its
    // values when it sets cells by a condition: the column is set as the text it holds.
    if (series && tbncols::arrow_dictionary_text(py::getattr(series, "dtype", py::none())))
        code += cell + " = " + cell + ".astype('string')\n";
    bool with_else = truthy(self.attr("add_else_checkbox").attr("value"));
    // A sparse column cannot be set in place: the new column is masked where the
    // condition holds.
    if (series && is_sparse(series)) {
        code += "tmp_condition = (" + condition + ").fillna(False)\n" + cell + " = " + cell +
                ".mask(tmp_condition, " + value + ")";
        if (with_else)
            code += ".mask(~tmp_condition, " +
                    tbn::str(self.attr("negative_value_selector").attr("get_value_code")()) + ")";
        return tbncols::quiet_floating_errors(quiet, code);
    }
    if (with_else) {
        std::string else_value = tbn::str(self.attr("negative_value_selector").attr("get_value_code")());
        // A condition on a nullable column is missing where the value is; such a
        // row does not satisfy the condition and takes the 'else' value.
        return tbncols::quiet_floating_errors(quiet, code + "tmp_condition = (" + condition + ").fillna(False)\n" +
                                                         target + ".loc[tmp_condition, " + column + "] = " + value +
                                                         "\n" + target + ".loc[~tmp_condition, " + column +
                                                         "] = " + else_value);
    }
    return tbncols::quiet_floating_errors(quiet, code + target + ".loc[" + condition + ", " + column + "] = " + value);
}

// Another column's values go into a category column only when they are among its
// categories.
void refuse_other_column_into_categories(py::object self) {
    py::object series = target_series(self);
    if (!series || !is_category(series)) return;
    std::vector<py::object> selectors{self.attr("positive_value_selector")};
    if (truthy(self.attr("add_else_checkbox").attr("value"))) selectors.push_back(self.attr("negative_value_selector"));
    for (py::object selector : selectors) {
        if (tbn::str(selector.attr("kind_select").attr("value")) != "column") continue;
        py::object source = self.attr("eval_code")(selector.attr("get_value_code")());
        py::object values = source.attr("dropna")();
        if (truthy(values.attr("isin")(series.attr("cat").attr("categories")).attr("all")())) continue;
        tbn::raise(helper("TabulonError"),
                   "The column <b>" + tbn::html_escape(tbn::str(self.attr("target_column_dropdown").attr("value"))) +
                       "</b> is a category column, and the column <b>" +
                       tbn::html_escape(tbn::str(selector.attr("value_input").attr("value"))) +
                       "</b> holds values that are none of its categories.<br>"
                       "Please convert the column to text first, or choose a value");
    }
}

}  // namespace

TBN_MODULE(assign_values_transformation, m) {
    AssignValuesTransformation.set(
        tbn::Class(m, "AssignValuesTransformation", {helper("Transformation")},
                   "Update column values based on boolean condition.")
            .def_init(&init)
            // Under a new name the code copies the input first and sets cells of the copy.
            .def("_code_copies_its_input", [](py::object self) { return self.attr("df_was_renamed")(); })
            .def("_update_value_selectors", &update_value_selectors)
            .def("render", &render)
            .def("_update_else_section", &update_else_section)
            .def("is_valid_transformation",
                 [](py::object self) {
                     py::object target = self.attr("target_column_dropdown").attr("value");
                     py::object df = self.attr("df");
                     if (!target.is_none() &&
                         py::isinstance(df[target], tbn::import("pandas", "DataFrame")))
                         tbn::raise(helper("TabulonError"), tbncols::duplicated_labels_message(df));
                     std::string unwritable = tbncols::unwritable_label_message(target);
                     if (!unwritable.empty()) tbn::raise(helper("TabulonError"), unwritable);
                     refuse_other_column_into_categories(self);
                     return self.attr("condition_section").attr("is_valid_condition")();
                 })
            .def("get_description", &get_description)
            .def("get_code", &get_code)
            .finish());
}
