// The transformation that converts one column to text.
//
// Offered by the row filter for object columns whose values have several types:
// once the column holds text only, it gets the text conditions.
#include "tbn/tbn.hpp"
#include "column_code.hpp"

// Lets the user pick one column and writes the pandas code that replaces its values with their
// text. The constructor builds a dropdown from the current columns, and the choice is kept in that
// widget alone: the screen shows it, and the check, the description and the generated code read it
// afresh.
static tbn::Ref ToStringTransformer;

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }

void init(py::object self, py::args args, py::kwargs kwargs) {
    py::object column = py::none();
    // Taken out of the keywords first, so that the base constructor is not handed `column`.
    if (kwargs.contains("column")) column = kwargs.attr("pop")("column");
    tbn::super(ToStringTransformer.handle(), self).attr("__init__")(*args, **kwargs);
    // Tuple labels (two header levels) go in as explicit entries.
    py::list columns = tbncols::widget_options(self.attr("get_df")().attr("columns"));
    py::dict options("options"_a = columns, "width"_a = "md", "set_soft_value"_a = true);
    if (!column.is_none()) options["value"] = column;
    self.attr("column_dropdown") = tbn::import("tabulon.widgets", "Singleselect")(**options);
}

void render(py::object self, py::kwargs) {
    self.attr("set_title")("To String");
    py::object html = tbn::ipywidgets("HTML");
    self.attr("set_content")(html("Convert column"), self.attr("column_dropdown"),
                             html("to string"), self.attr("rename_df_group"));
}

// An empty choice raises instead of returning false, so the user gets a message.
bool is_valid_transformation(py::object self) {
    if (self.attr("column_dropdown").attr("value").is_none())
        tbn::raise(helper("TabulonError"), "Please choose a column");
    return true;
}

std::string get_description(py::object self) {
    std::string column = tbn::str(self.attr("column_dropdown").attr("value"));
    return "<b>Convert</b> column " + tbn::html_escape(column) + " to string";
}

std::string get_code(py::object self) {
    std::string df_old = tbn::str(helper("DF_OLD"));
    std::string df_new = tbn::str(helper("DF_NEW"));
    py::object label = self.attr("column_dropdown").attr("value");
    // Comes before the label is turned into code and used to look up the column.
    tbncols::refuse_unusable_column(self.attr("get_df")(), label, false);
    std::string column = tbncols::label_literal(label);
    std::string values = df_new + "[" + column + "]";
    if (tbncols::holds_undecodable_bytes(self.attr("get_df")()[label])) values = tbncols::decoded_bytes(values);
    // For a column 'a' without such bytes this gives DF_NEW = DF_OLD.copy(), then DF_NEW['a'] =
    // DF_NEW['a'].astype(str). The copy comes first, so the assignment leaves the input's column
    // as it was.
    return df_new + " = " + df_old + ".copy()\n" + df_new + "[" + column + "] = " + values + ".astype(str)";
}

}  // namespace

TBN_MODULE(to_string_transformer, m) {
    // The constructor needs this reference for its super call, so it is set while the module
    // loads, before an instance can exist.
    ToStringTransformer.set(
        tbn::Class(m, "ToStringTransformer", {helper("Transformation")},
                   "Convert a column to text.")
            .def_init(&init)
            .def("_code_copies_its_input", [](py::object) { return true; })
            .def("render", &render)
            .def("is_valid_transformation", &is_valid_transformation)
            .def("get_description", &get_description)
            .def("get_code", &get_code)
            .finish());
}
