// `DropSparseColumns`: the plugin that drops the columns holding only missing values,
// or those holding at least one, into a DataFrame whose name the user may change.
#include "tbn/tbn.hpp"

// Module globals, read when a function runs (defined by TBN_MODULE below).
static py::object tbn_global(const char *attr);

static tbn::Ref DropSparseColumns_;

namespace {

py::object plugins(const char *name) { return tbn::import("tabulon.plugins", name); }

void drop_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(DropSparseColumns_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("drop_na_option") =
        plugins("Singleselect")("options"_a = py::list(tbn_global("DROP_NA_COLUMNS_OPTIONS")),
                                "placeholder"_a = "Choose ...", "focus_after_init"_a = true,
                                "set_soft_value"_a = true);
}

void drop_render(py::object self) {
    self.attr("set_title")("Drop columns with missing values");
    self.attr("set_content")(tbn::ipywidgets("HTML")("Drop all columns that contain"), self.attr("drop_na_option"),
                             self.attr("rename_df_group"));
}

// The chosen option is one of the module's two fixed values ("all" or "any").
py::str drop_code(py::object self) {
    return py::str(tbn::str(plugins("DF_NEW")) + " = " + tbn::str(plugins("DF_OLD")) + ".dropna(how='" +
                   tbn::str(self.attr("drop_na_option").attr("value")) + "', axis=1)");
}

}  // namespace

TBN_MODULE(drop_sparse_columns, m) {
    m.attr("DROP_NA_COLUMNS_OPTIONS") =
        py::make_tuple(py::make_tuple("only missing values", "all"), py::make_tuple("at least 1 missing value", "any"));

    DropSparseColumns_.set(
        tbn::Class(m, "DropSparseColumns", {plugins("TransformationPlugin")},
                   "The plugin for dropping columns that contain only missing values or that contain at least 1 "
                   "missing value.")
            .attr("name", py::str("Drop columns with missing values"))
            .attr("description", py::str("Drop columns that contain at least one missing value or only missing values"))
            .def_init(&drop_init)
            .def("render", &drop_render)
            .def("get_description", [](py::object) { return py::str("<b>Drop columns with missing values</b>"); })
            .def("get_code", &drop_code)
            .finish());
}
