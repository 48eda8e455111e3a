// Keeping only the picked columns, or dropping them.
#include "tbn/tbn.hpp"

#include "column_code.hpp"

// Writes one pandas statement that keeps or drops the picked columns. The value of select_type
// drives everything: it selects which form of code the column picker supplies, and it is the key
// into the module's TRANSFORMATIONS table, which holds the description and the code template.
// Labels that pandas would confuse are refused before any code is built.
static py::object tbn_global(const char *attr);

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }

std::string choice(py::object self) { return tbn::str(self.attr("select_type").attr("value")); }

void init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(tbn_global("ChooseColumns"), self).attr("__init__")(*args, **kwargs);
    self.attr("select_type") = tbn::import("tabulon.widgets", "Singleselect")(
        "options"_a = py::make_tuple(py::make_tuple("Select", tbn_global("KEEP")),
                                     py::make_tuple("Drop", tbn_global("DROP"))),
        "set_soft_value"_a = true, "focus_after_init"_a = true, "width"_a = "sm");
    self.attr("columns") = tbn::import("tabulon.transformations.column_picker", "ColumnPicker")(
        "transformation"_a = self, "show_all_columns"_a = false, "width"_a = "lg");
}

// A picked label that pandas takes as one with another (np.int64(3) and 3) would keep or
// drop both columns: refused with the shared-label message.
void refuse_merged_labels(py::object self) {
    py::object picker = self.attr("columns");
    // A special selection has no picked names to compare, so the check applies only to names from
    // the main selector.
    if (!tbn::truthy(picker.attr("has_column_names")())) return;
    py::object df = self.attr("get_df")();
    // Columns that all carry the very same label, such as two named 'a', pass this test; only
    // differing labels that pandas finds together are refused.
    for (py::handle label : py::list(picker.attr("_main_selector").attr("value")))
        if (tbncols::is_merged_label(df, label)) tbncols::refuse_shared_label(df, label);
}

py::object get_code(py::object self) {
    refuse_merged_labels(self);
    std::string type = choice(self);
    // Keeping needs an expression for the whole frame, while dropping needs just the list of
    // columns to put inside drop(columns=...).
    py::object part = type == tbn::str(tbn_global("KEEP")) ? self.attr("columns").attr("get_df_code")()
                                                            : self.attr("columns").attr("get_columns_code")();
    py::object code = tbn_global("TRANSFORMATIONS")[py::str(type)][py::str("code")];
    // The one-element tuple makes % fill the single %s with the part as it is. A percent sign in a
    // column name stays untouched, since it is in the argument and not in the template. Picking
    // 'a' to drop gives DF_NEW = DF_OLD.drop(columns=['a']), with the helper's names for both
    // frames.
    return py::str(tbn::str(helper("DF_NEW")) + " = " + tbn::str(code.attr("__mod__")(py::make_tuple(part))));
}

}  // namespace

TBN_MODULE(choose_columns, m) {
    m.attr("KEEP") = "keep";
    m.attr("DROP") = "drop";
    py::dict transformations;
    // The keys must equal the KEEP and DROP values, because the selected value is used directly to
    // look up an entry.
    transformations["keep"] = py::dict("description"_a = "<b>Select columns</b>", "code"_a = "%s");
    // The old frame's name is built into the template at module load, whereas get_code fetches the
    // new frame's name on each call.
    transformations["drop"] = py::dict("description"_a = "<b>Drop columns</b>",
                                       "code"_a = tbn::str(helper("DF_OLD")) + ".drop(columns=%s)");
    m.attr("TRANSFORMATIONS") = transformations;

    tbn::Class(m, "ChooseColumns", {helper("Transformation")}, "Select/delete one or multiple columns.")
        .def_init(&init)
        .def("render",
             [](py::object self, py::kwargs) {
                 self.attr("set_title")("Select or drop columns");
                 // init does not create rename_df_group, so it has to be on the object already,
                 // from the base class, when render runs.
                 self.attr("set_content")(self.attr("select_type"), self.attr("columns"), self.attr("rename_df_group"));
             })
        .def("get_description",
             [](py::object self) {
                 return tbn_global("TRANSFORMATIONS")[py::str(choice(self))][py::str("description")];
             })
        .def("get_code", &get_code)
        .def("reset_preview_columns_selection",
             [](py::object self) { return choice(self) == tbn::str(tbn_global("KEEP")); })
        .def("get_metainfos",
             [](py::object self) {
                 return py::dict("choose_columns_count"_a = py::len(self.attr("columns").attr("value")),
                                 "choose_columns_type"_a = self.attr("select_type").attr("value"));
             })
        .def("test_choose_columns",
             [](py::object self, py::object columns) {
                 // Only sets the inputs, as a user would; the code is still produced by a separate
                 // get_code call.
                 self.attr("select_type").attr("value") = tbn_global("KEEP");
                 self.attr("columns").attr("value") = columns;
             },
             py::arg("columns"))
        .def("test_drop_columns",
             [](py::object self, py::object columns) {
                 self.attr("select_type").attr("value") = tbn_global("DROP");
                 self.attr("columns").attr("value") = columns;
             },
             py::arg("columns"))
        .finish();
}
