// One-hot encoding: `DummyEncodingTransformation` replaces the chosen columns by one
// indicator column per distinct value (pd.get_dummies) in the same DataFrame.
#include "tbn/tbn.hpp"
#include "column_code.hpp"

static tbn::Ref DummyEncodingTransformation;

namespace {

py::object checkbox(const char *description) {
    py::object box = tbn::ipywidgets("Checkbox")("value"_a = false, "description"_a = description);
    box.attr("add_class")("tabulon-checkbox");
    return box;
}

void dummy_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(DummyEncodingTransformation.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("column") = py::none();
    self.attr("column_picker") = tbn::import("tabulon.widgets", "Multiselect")(
        "options"_a = tbncols::widget_options(self.attr("get_df")().attr("columns")),
        "placeholder"_a = "Choose column(s)", "focus_after_init"_a = true);
    self.attr("drop_first_dummy_checkbox") = checkbox("Remove the first dummy (k-1 instead of k dummies)");
    self.attr("create_na_dummy_checkbox") = checkbox("Create dummy for missing values");
}

void dummy_render(py::object self) {
    self.attr("set_title")("One Hot Encode column(s)");
    self.attr("set_content")(self.attr("column_picker"), tbn::ipywidgets("HTML")("<br>"),
                             self.attr("drop_first_dummy_checkbox"), self.attr("create_na_dummy_checkbox"));
}

const char *flag(py::handle checkbox) { return tbn::truthy(checkbox.attr("value")) ? "True" : "False"; }

std::string dummy_get_code(py::object self) {
    std::string df_old = tbncols::df_old();
    py::list picked(self.attr("column_picker").attr("value"));
    std::string options = ", drop_first=" + std::string(flag(self.attr("drop_first_dummy_checkbox"))) +
                          ", dummy_na=" + flag(self.attr("create_na_dummy_checkbox")) + ")";
    // pandas cannot encode pyarrow's dictionary-encoded text with missing values: such
    // columns are encoded as text
    std::string source = df_old, texts;
    py::object df = self.attr("get_df")();
    for (py::handle label : picked) {
        if (!tbn::truthy(df.attr("columns").attr("__contains__")(label))) continue;
        py::object column = df.attr("__getitem__")(label);
        if (tbncols::arrow_dictionary_text(py::getattr(column, "dtype", py::none())) &&
            tbn::truthy(column.attr("isna")().attr("any")()))
            texts += (texts.empty() ? "" : ", ") + tbncols::label_literal(label) + ": 'string'";
    }
    if (!texts.empty()) source += ".astype({" + texts + "})";
    if (!tbncols::reads_as_mask(picked))
        return df_old + " = pd.get_dummies(" + source + ", columns=" + tbncols::printed_list(picked) + options;
    // pandas reads a list of only True and False as a row mask, also inside get_dummies:
    // the columns are encoded under their positions, with their labels' text as the
    // prefix get_dummies gives, and joined after the other columns as get_dummies does.
    py::list positions, prefixes;
    for (size_t i = 0; i < picked.size(); ++i) {
        positions.append(py::int_(i));
        prefixes.append(py::str(picked[i]));
    }
    std::string count = std::to_string(picked.size());
    return "encoded_columns = pd.get_dummies(" + source + ".reindex(columns=" + tbncols::printed_list(picked) +
           ").set_axis(range(" + count + "), axis=1), columns=" + tbncols::printed_list(positions) +
           ", prefix=" + tbncols::printed_list(prefixes) + options + "\n" + df_old + " = pd.concat([" + df_old +
           ".drop(columns=" + tbncols::printed_list(picked) + "), encoded_columns], axis=1)";
}

std::string dummy_get_description(py::object self) {
    py::list names;
    for (py::handle name : py::list(self.attr("column_picker").attr("value"))) names.append(py::str(name));
    return "<b>OneHotEncode column(s)</b> " + tbn::html_escape(tbn::str(py::str(", ").attr("join")(names)));
}

}  // namespace

TBN_MODULE(dummy_encoding_transformation, m) {
    DummyEncodingTransformation.set(
        tbn::Class(m, "DummyEncodingTransformation", {tbn::import("tabulon.helper", "Transformation")},
                   "Create a column for each unique value indicating its presence or absence.")
            .def_init(&dummy_init)
            .def("render", &dummy_render)
            .def("is_valid_transformation",
                 [](py::object self) {
                     std::string message = tbncols::unhashable_column_message(
                         self.attr("get_df")(), self.attr("column_picker").attr("value"));
                     if (!message.empty()) tbn::raise(tbn::import("tabulon.helper", "TabulonError"), message);
                     return true;
                 })
            .def("get_code", &dummy_get_code)
            .def("get_description", &dummy_get_description)
            .finish());
}
