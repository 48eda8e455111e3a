// Copying the whole DataFrame, under the same or a new variable name.
#include "tbn/tbn.hpp"

namespace {
// Generates one statement that binds a copy of the input frame to the output name; the only input
// shown is that name.
py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
}  // namespace

TBN_MODULE(duplicate_dataframe, m) {
    tbn::Class(m, "DuplicateDataframe", {helper("Transformation")}, "Create a copy of the current dataframe.")
        .def("render",
             [](py::object self, py::kwargs) {
                 self.attr("set_title")("Copy Dataframe");
                 self.attr("set_content")(self.attr("new_df_name_input"));
             })
        .def("get_description", [](py::object) { return "Copy Dataframe"; })
        .def("_code_copies_its_input", [](py::object) { return true; })
        .def("get_code",
             [](py::object) {
                 // A plain assignment would make both names refer to one frame; .copy() is deep by
                 // default, so later changes to either leave the other alone.
                 return py::str(tbn::str(helper("DF_NEW")) + " = " + tbn::str(helper("DF_OLD")) + ".copy()");
             })
        .finish();
}
