// Dropping the rows that hold a missing value in the chosen columns, or in any.
#include "tbn/tbn.hpp"

#include "column_code.hpp"

// Turns a choice of columns into one dropna statement. The constructor offers a special entry for
// all columns ahead of the frame's own and preselects it. The description, the code and the
// metainfos each read the widget's value when called, so they follow the current selection and
// keep no copy of it.
static py::object tbn_global(const char *attr);

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }

py::list chosen(py::object self) { return py::list(self.attr("column_selectize").attr("value")); }

void init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(tbn_global("DropMissingTransformation"), self).attr("__init__")(*args, **kwargs);
    py::list options;
    options.append(tbn_global("ALL_COLUMNS_DESCRIPTOR"));
    for (py::handle option : tbncols::widget_options(self.attr("get_df")().attr("columns"))) options.append(option);
    py::list value;
    value.append(tbn_global("ALL_COLUMNS_DESCRIPTOR"));
    self.attr("column_selectize") = tbn::import("tabulon.widgets", "Multiselect")(
        "options"_a = options, "placeholder"_a = "Choose column(s)", "value"_a = value, "focus_after_init"_a = true,
        "width"_a = "lg");
}

// An empty selection counts as all columns, and the special entry outweighs columns picked beside
// it.
bool in_all_columns(py::object self) {
    py::list entries = chosen(self);
    return py::len(entries) == 0 || entries.contains(tbn_global("ALL_COLUMNS_DESCRIPTOR"));
}

}  // namespace

TBN_MODULE(drop_missing_transformation, m) {
    // The description spells this text out again, so a change here needs the same change there.
    m.attr("ALL_COLUMNS_DESCRIPTOR") = "[All columns]";
    tbn::Class(m, "DropMissingTransformation", {helper("Transformation")},
               "Remove rows with missing values (NAs) in one or more columns.")
        .def_init(&init)
        .def("render",
             [](py::object self, py::kwargs) {
                 self.attr("set_title")("Drop missing values");
                 self.attr("set_content")(tbn::ipywidgets("HTML")("Drop rows with any missing value in"),
                                          self.attr("column_selectize"), self.attr("rename_df_group"));
             })
        .def("get_description",
             [](py::object self) {
                 py::list entries = chosen(self);
                 // Labels go into HTML, where a character such as < would be read as markup unless
                 // escaped.
                 std::string where = entries.contains(tbn_global("ALL_COLUMNS_DESCRIPTOR"))
                                         ? "[All columns]"
                                         : tbn::html_escape(tbncols::printed_list(entries));
                 return "<b>Drop missing values</b> in " + where;
             })
        .def("_drop_na_in_all_columns", &in_all_columns)
        .def("get_code",
             [](py::object self) {
                 // Picking a and b gives .dropna(subset=['a', 'b']); the special entry or an empty
                 // selection gives .dropna(), which looks at every column.
                 std::string arguments = in_all_columns(self) ? "" : "subset=" + tbncols::printed_list(chosen(self));
                 return py::str(tbn::str(helper("DF_NEW")) + " = " + tbncols::df_old() + ".dropna(" + arguments + ")");
             })
        .def("get_metainfos",
             [](py::object self) {
                 // The count includes the special entry: that entry alone gives 1 and true, an
                 // empty selection 0 and true.
                 return py::dict("drop_na_columns_count"_a = py::len(chosen(self)),
                                 "drop_na_in_all_columns"_a = in_all_columns(self));
             })
        .finish();
}
