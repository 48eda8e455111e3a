// `SampleData`: the loader plugin that loads one of the example datasets of the
// package ("Load dummy data" on the start screen). Its code reads the file through
// the package object, which it expects as `tbn` in the user's namespace.
#include "tbn/tbn.hpp"

// Offers a choice of example datasets and turns the chosen one into Python source text; no data is
// read here. The value of each option is itself a Python expression, which travels from the option
// list through the `dataset` widget into the generated assignment. This reference holds the
// finished class, so it must be set before an instance is made, because the constructor looks up
// its base through it.
static tbn::Ref SampleData;

namespace {

py::list dataset_options() {
    py::list options;
    // The value is pasted unquoted after " = ", so it must be a single expression, using only
    // `tbn` and the `pd` that the generated code imports.
    options.append(py::dict("label"_a = "Titanic dataset", "value"_a = "pd.read_csv(tbn.titanic_csv)",
                            "description"_a = "Each row is a passenger on the Titanic - often used for classifications"));
    options.append(py::dict("label"_a = "Sales dataset", "value"_a = "pd.read_csv(tbn.sales_csv)",
                            "description"_a =
                                "Timeseries dataset - each row is a monthly sales figure for various products"));
    return options;
}

void sample_data_init(py::object self, py::kwargs kwargs) {
    tbn::super(SampleData.handle(), self).attr("__init__")(**kwargs);
    // The first option supplies the preselected value, so reordering the list changes the default,
    // now Titanic.
    py::list options = dataset_options();
    self.attr("dataset") = tbn::import("tabulon.plugins", "Singleselect")(
        "options"_a = options, "value"_a = options[0]["value"], "width"_a = "xl");
}

// Only `dataset` is set by this class; the name group and button must already exist on `self`.
void sample_data_render(py::object self) {
    self.attr("set_title")("Load dummy data");
    self.attr("set_content")(tbn::ipywidgets("HTML")("Load a dummy data set for testing tabulon"),
                             self.attr("dataset"), self.attr("new_df_name_group"), self.attr("execute_button"));
}

// Choosing Sales gives the import line, then the text of `DF_NEW` followed by " =
// pd.read_csv(tbn.sales_csv)", both indented by 20 spaces, and a last line of 16 spaces.
py::str sample_data_get_code(py::object self) {
    py::object df_new = tbn::import("tabulon.plugins", "DF_NEW");
    return py::str("\n" + std::string(20, ' ') + "import pandas as pd\n" + std::string(20, ' ') + tbn::str(df_new) +
                   " = " + tbn::str(self.attr("dataset").attr("value")) + "\n" + std::string(16, ' '));
}

}  // namespace

TBN_MODULE(sample_data, m) {
    SampleData.set(tbn::Class(m, "SampleData", {tbn::import("tabulon.plugins", "LoaderPlugin")},
                              "Lets the user select one of the example datasets that tabulon exposes: the "
                              "titanic and the sales dataset.")
                       .attr("name", py::str("Load dummy data"))
                       .attr("new_df_name_placeholder", py::str("df"))
                       .def_init(&sample_data_init)
                       .def("render", &sample_data_render)
                       .def("get_code", &sample_data_get_code)
                       .finish());
}
