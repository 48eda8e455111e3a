// Copying one column into a column with a new name.
#include "tbn/tbn.hpp"

#include "column_code.hpp"

// Generates an assignment that copies one column to a typed name within the same DataFrame. The
// constructor fills the column selector from the current frame, while the name input comes from
// the base class. The validity check and the code generation both read these widgets, and each
// refuses input it cannot use by raising an error.
static py::object tbn_global(const char *attr);

namespace {
py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
}  // namespace

TBN_MODULE(duplicate_column, m) {
    tbn::Class(m, "DuplicateColumn", {helper("Transformation")}, "Copy a Dataframe column.")
        .def_init([](py::object self, py::args args, py::kwargs kwargs) {
            tbn::super(tbn_global("DuplicateColumn"), self).attr("__init__")(*args, **kwargs);
            self.attr("column_to_copy") = tbn::import("tabulon.widgets", "Singleselect")(
                "options"_a = self.attr("get_options")(), "placeholder"_a = "Choose column", "set_soft_value"_a = true,
                "width"_a = "xl", "focus_after_init"_a = true);
        })
        .def("get_options",
             [](py::object self) {
                 // The constructor calls this before column_to_copy exists, so it must not read
                 // that widget.
                 return tbncols::widget_options(self.attr("df_manager").attr("get_current_df")().attr("columns"));
             })
        .def("render",
             [](py::object self, py::kwargs) {
                 self.attr("set_title")("Copy Column");
                 self.attr("set_content")(self.attr("column_to_copy"), self.attr("new_column_name_input"));
             })
        .def("is_valid_transformation",
             [](py::object self) {
                 if (tbn::str(self.attr("new_column_name_input").attr("value")).empty())
                     tbn::raise(helper("TabulonError"), "New column name cannot be blank");
                 py::object old = self.attr("column_to_copy").attr("value");
                 // In pandas, a label that several columns share selects a DataFrame instead of
                 // one column.
                 if (!old.is_none()) tbncols::refuse_shared_label(self.attr("get_df")(), old);
                 return true;
             })
        .def("get_description", [](py::object) { return "Copy a dataframe column"; })
        .def("get_code",
             [](py::object self) {
                 std::string new_name = tbncols::label_literal(tbncols::full_column_label(
                     self.attr("get_df")(), self.attr("new_column_name_input").attr("value")));
                 py::object old = self.attr("column_to_copy").attr("value");
                 // The validity check lets None through, so it is refused here, before it could be
                 // written into the code as a label.
                 if (old.is_none()) tbn::raise(helper("TabulonError"), "Please choose a column");
                 std::string df_old = tbncols::df_old();
                 // Copying a to b gives df['b'] = df['a'] when the frame's variable is df. If b
                 // already exists, its values are overwritten.
                 return py::str(df_old + "[" + new_name + "] = " + df_old + "[" + tbncols::label_literal(old) + "]");
             })
        .finish();
}
