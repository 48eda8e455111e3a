// The lengthen transformation: `LengthenTransformation` reshapes a DataFrame from
// wide to long format with melt: the chosen id columns stay, every other column
// becomes rows of variable and value.
//
// Generated code: DF_NEW = DF_OLD.melt(id_vars=[<ids>])
// When a default name of the two new columns is taken, the code names a free one
// (value_name='value_1', var_name='variable_1').
#include "tbn/tbn.hpp"
#include "column_code.hpp"
#include "reshape_common.hpp"

using tbnreshape::helper;

static tbn::Ref LengthenTransformation;

namespace {

void lengthen_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object column = py::none();
    if (kwargs.contains("column")) column = kwargs.attr("pop")("column");
    tbn::super(LengthenTransformation.handle(), self).attr("__init__")(*args, **kwargs);
    py::list chosen;
    if (!column.is_none()) chosen.append(column);
    self.attr("column_picker") = tbnreshape::widgets("Multiselect")(
        "options"_a = tbncols::widget_options(tbnreshape::column_labels(self.attr("get_df")())),
        "placeholder"_a = "Choose column(s)", "value"_a = chosen, "focus_after_init"_a = true);
    self.attr("explanation_image") = tbnreshape::explanation_image("wide_to_long.png");
}

void lengthen_render(py::object self) {
    py::object html = tbn::ipywidgets("HTML");
    self.attr("set_title")("Unpivot / Melt wide to long format");
    py::list content;
    if (tbnreshape::drops_index_levels(self.attr("get_df")())) content.append(tbnreshape::dropped_index_notice("melt"));
    for (py::object part : {py::object(self.attr("explanation_image")),
                            html("Melts all columns except the id column(s)."), html("<h4>Select id column(s):</h4>"),
                            py::object(self.attr("column_picker")), py::object(self.attr("rename_df_group"))})
        content.append(part);
    self.attr("set_content")(*content);
}

// `base`, or the first of base_1, base_2, ... that is no column of the DataFrame and
// not `also_taken`.
std::string free_name(py::object df, const std::string &base, py::object also_taken = py::none()) {
    py::object columns = df.attr("columns");
    auto taken = [&](const std::string &name) {
        return tbn::truthy(columns.attr("__contains__")(name)) || also_taken.equal(py::str(name));
    };
    if (!taken(base)) return base;
    for (int i = 1;; ++i) {
        std::string name = base + "_" + std::to_string(i);
        if (!taken(name)) return name;
    }
}

// melt names the variable column after the name of the column index, "variable" when
// it has none. pandas refuses a value column named like any column or like the
// variable column (pandas 2.2 made two columns of one name), and an id column named
// like the variable column (pandas 2.2 overwrote the id column with the variable
// names): such names are replaced by free ones. An empty index name (the widen screen
// leaves one) would name the variable column ''; it gets "variable" instead.
//
// melt gives the result a new row index: the levels of a row MultiIndex become id
// columns first (reset_index), where they can.
py::object lengthen_get_code(py::object self) {
    py::list ids(self.attr("column_picker").attr("value"));
    py::object df = self.attr("get_df")();
    std::string frame = tbn::str(helper("DF_OLD"));
    py::list levels = tbnreshape::index_level_columns(df);
    if (py::len(levels)) {
        frame += ".reset_index()";
        df = df.attr("head")(0).attr("reset_index")();
        for (py::handle id : py::list(ids)) levels.append(id);
        ids = levels;
    }
    std::string code = tbn::str(helper("DF_NEW")) + " = " + frame + ".melt(id_vars=" + tbncols::printed_list(ids);
    py::object columns = df.attr("columns");
    py::object variable = py::none();  // the variable column's name, when one column holds the labels
    if (!py::isinstance(columns, tbn::import("pandas", "MultiIndex"))) {
        py::object index_name = columns.attr("name");
        bool unnamed = index_name.is_none() || index_name.equal(py::str(""));
        variable = unnamed ? py::object(py::str("variable")) : index_name;
        if (index_name.equal(py::str("")) || ids.contains(variable)) {
            variable = py::str(free_name(df, tbn::str(variable)));
            code += ", var_name=" + tbncols::label_literal(variable);
        }
    }
    std::string value_name = free_name(df, "value", variable);
    if (value_name != "value") code += ", value_name='" + value_name + "'";
    code += ")";
    // A frame that refuses repeated labels: pandas 2.2 repeats its row labels on the way
    // (DuplicateLabelError), so melt works on a frame that allows them, and the result,
    // which has a label of its own for each row, refuses them again as pandas 3 gives it.
    if (!tbn::truthy(self.attr("get_df")().attr("flags").attr("allows_duplicate_labels"))) {
        std::size_t at = code.find(".melt(");
        code.insert(at, ".set_flags(allows_duplicate_labels=True)");
        code += ".set_flags(allows_duplicate_labels=False)";
    }
    return py::str(code);
}

// melt cannot keep an id column whose label several columns share.
bool lengthen_is_valid(py::object self) {
    py::object df = self.attr("get_df")();
    py::object columns = df.attr("columns");
    py::object shared = columns[columns.attr("duplicated")("keep"_a = false)];
    for (py::handle id : py::list(self.attr("column_picker").attr("value")))
        if (tbn::truthy(shared.attr("__contains__")(id))) tbnreshape::raise_tabulon(tbncols::duplicated_labels_message(df));
    return true;
}

py::object lengthen_get_description(py::object self) {
    std::string names;
    for (py::handle name : py::list(self.attr("column_picker").attr("value"))) {
        if (!names.empty()) names += ", ";
        names += tbn::html_escape(tbn::str(name));
    }
    return py::str("<b>Melt columns</b> based on the id columns " + names);
}

}  // namespace

TBN_MODULE(lengthen_transformation, m) {
    LengthenTransformation.set(tbn::Class(m, "LengthenTransformation", {helper("Transformation")},
                                          "Reshape the dataframe from wide to long format.")
                                   .def_init(&lengthen_init)
                                   .def("render", &lengthen_render)
                                   .def("is_valid_transformation", &lengthen_is_valid)
                                   .def("get_code", &lengthen_get_code)
                                   .def("get_description", &lengthen_get_description)
                                   .finish());
}
