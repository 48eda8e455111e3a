// Label codes: `CategoryCodesEncoder` adds, for every chosen column, a column of
// integer codes made with pandas' factorize; missing values get a code of the
// user's choice.
//
// factorize marks missing values with -1; another code for them is written as a
// second line that replaces -1 in the new column.
#include "tbn/tbn.hpp"
#include "column_code.hpp"

// Builds the screen that turns chosen columns into integer codes and writes the pandas code for
// it. encoder_init creates the inputs on the Python object, encoder_render lays them out, and
// encoder_get_code reads their current values to write one or two lines per column. Nothing is
// encoded here: the frame is fetched only to check columns and form labels. This handle must be
// filled at module load, because encoder_init needs the class for its super call.
static tbn::Ref CategoryCodesEncoder;

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object widget(const char *name) { return tbn::import("tabulon.widgets", name); }
py::object html_widget(const std::string &value) { return tbn::ipywidgets("HTML")(value); }

void encoder_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(CategoryCodesEncoder.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("columns") = tbn::import("tabulon.transformations.column_picker", "ColumnPicker")(
        "transformation"_a = self, "focus_after_init"_a = true, "set_all_columns_as_default"_a = false,
        "width"_a = py::none());
    py::object text = widget("Text");
    // The default equals factorize's own marker, so an untouched field adds no replace line.
    self.attr("na_sentinel") = text("value"_a = "-1", "description"_a = "Code for missing values:", "execute"_a = self);
    self.attr("new_column_suffix") =
        text("value"_a = "_label", "description"_a = "Suffix for new column name:", "execute"_a = self);
    self.attr("sort_label_codes") = tbn::ipywidgets("Checkbox")(
        "value"_a = true, "description"_a = "Sort label codes (most common value = 0)");
    self.attr("sort_label_codes").attr("add_class")("tabulon-checkbox");
}

void encoder_render(py::object self) {
    self.attr("set_title")("Encode categories as integer codes");
    self.attr("set_content")(html_widget("Encode the columns"), self.attr("columns"), html_widget("<br>"),
                             self.attr("sort_label_codes"), self.attr("na_sentinel"), self.attr("new_column_suffix"));
}

// The code for missing values as the integer it denotes.
py::object missing_value_code(py::handle self) {
    py::object text = self.attr("na_sentinel").attr("value");
    try {
        // Python's int decides what counts as an integer: " 7 " gives 7, while "1.5" or an empty
        // field raises and falls through to the package error.
        return tbn::builtin("int")(text);
    } catch (py::error_already_set &) {
    }
    std::string line = "\n" + std::string(12, ' ');
    tbn::raise(helper("TabulonError"),
               "The code for the missing values needs to be an integer (e.g. 0, 1, -1, etc).<br>" + line +
                   "It seems like the current value (" + tbn::html_escape(tbn::str(text)) +
                   ") is not an integer.<br>" + line + "Please adjust the value");
}

std::string encoder_get_code(py::object self) {
    std::string code;
    std::string df_old = tbncols::df_old();
    py::object df = self.attr("get_df")();
    for (py::handle column : py::list(self.attr("columns").attr("value"))) {
        std::string suffix = tbn::str(self.attr("new_column_suffix").attr("value"));
        bool sort = !tbn::truthy(self.attr("sort_label_codes").attr("value"));
        py::object missing = missing_value_code(self);
        // Comes before the column's code is built: a shared or unwritable label, or a column of
        // containers such as lists, which factorize cannot hash, ends the whole call with an
        // error.
        tbncols::refuse_unusable_column(df, column);
        // An empty suffix returns the source label, so the codes overwrite that column. With
        // "_label", the tuple ('a', 'b') becomes ('a', 'b_label').
        py::object label = tbncols::suffixed_target_label(df, column, py::str(suffix));
        std::string target = df_old + "[" + tbncols::label_literal(label) + "]";
        if (!code.empty()) code += "\n";
        // factorize returns the codes and the unique values; [0] takes the codes.
        code += target + " = " + df_old + "[" + tbncols::label_literal(column) +
                "].factorize(sort=" + (sort ? "True" : "False") + ")[0]";
        // Real codes start at 0, so -1 here can only mean missing. If 99 is typed, this line turns
        // -1 into 99; it reads the target column, so it must follow the line that creates it.
        if (!missing.equal(py::int_(-1))) code += "\n" + target + " = " + target + ".replace(-1, " + tbn::repr(missing) + ")";
    }
    return code;
}

}  // namespace

TBN_MODULE(category_codes_encoder, m) {
    CategoryCodesEncoder.set(
        tbn::Class(m, "CategoryCodesEncoder", {tbn::import("tabulon.helper", "Transformation")},
                   "Turn a categoric column into numeric integer codes (factorize).")
            .def_init(&encoder_init)
            .def("render", &encoder_render)
            .def("is_valid_transformation",
                 [](py::object self) {
                     // Without a column there is no step (and no frame to bind a new name to).
                     if (py::len(self.attr("columns").attr("value")) == 0)
                         tbn::raise(helper("TabulonError"),
                                    "You did not select any columns to encode.<br>Please select some column(s)");
                     // Called only for its error; get_code parses the text again.
                     missing_value_code(self);
                     return true;
                 })
            .def("get_description", [](py::object) { return std::string("CategoryCodesEncoder"); })
            .def("get_code", &encoder_get_code)
            .finish());
}
