// The column options: one or several columns of the current DataFrame as the value
// of a plotly express keyword.
#pragma once

namespace columns_catalogue {

// Filled by define_column_options while the classes are declared. The sorting x axis reads
// XAxisWithMaybeSortColumn_ in its methods, so no instance may be created before that reference is
// set.
tbn::Ref XAxis_, XAxisWithMaybeSortColumn_;

// Holds bare pointers to literals, so a table of these rows can live at namespace scope without
// creating Python objects when the library is loaded.
struct ColumnOption {
    const char *cls, *name, *description, *kwarg;
};

const char *const ERROR_BAR = "Create error bar based on column values";
const char *const NEGATIVE_ERROR_BAR = "Create error bar in negative direction based on column values";

// A row is enough for an option that adds no behaviour of its own to SingleDataframeColumnKwarg.
// Two rows may share a keyword, as PiechartSectorValue and TreemapSectorSize do with "values"; the
// class names must differ.
const std::vector<ColumnOption> SINGLE_COLUMN_OPTIONS = {
    {"ZAxis", "zAxis", "Set column to be displayed on zAxis", "z"},
    {"LineGroup", "Line group", "Group lines if they have the same column value", "line_group"},
    {"Color", "Color", "Add colors to plot based on column values", "color"},
    {"MarkShape", "Mark: shape", "Set marker shape based on column values", "symbol"},
    {"MarkSize", "Mark: size", "Set size for markers based on column values", "size"},
    {"LineType", "Line type", "Set dash style based on column values (line_dash)", "line_dash"},
    {"HoverTitle", "Hover: title", "Set title in hover box based on column values (hover_name)", "hover_name"},
    {"MarkTextLabel", "Mark: text label", "Add values of a column as text label to markers", "text"},
    {"FacetRow", "Facet row", "Create vertical subplots based on column values", "facet_row"},
    {"FacetColumn", "Facet column", "Create horizontal subplots based on column values", "facet_col"},
    {"XAxisErrorBar", "xAxis: error bar", ERROR_BAR, "error_x"},
    {"XAxisNegativeErrorBar", "xAxis: negative error bar", NEGATIVE_ERROR_BAR, "error_x_minus"},
    {"YAxisErrorBar", "yAxis: error bar", ERROR_BAR, "error_y"},
    {"YAxisNegativeErrorBar", "yAxis: negative error bar", NEGATIVE_ERROR_BAR, "error_y_minus"},
    {"ZAxisErrorBar", "zAxis: error bar", ERROR_BAR, "error_z"},
    {"ZAxisNegativeErrorBar", "zAxis: negative error bar", NEGATIVE_ERROR_BAR, "error_z_minus"},
    {"PiechartSectorValue", "Pie chart: sector value", "Set column that corresponds to the pie chart's sectors values",
     "values"},
    {"PiechartSectorLabel", "Pie chart: sector label", "Set column with names for the sector labels", "names"},
    {"TreemapSectorSize", "Treemap: sector size",
     "Set column that is SUMMED for calculating the size of the sectors (values)", "values"},
};

// Makes the Python texts when the class is declared. The caller gets its own list and may append
// to it, as is done for Color.
ClassAttrs column_attrs(const ColumnOption &option) {
    return {{"name", py::str(option.name)},
            {"description", py::str(option.description)},
            {"kwarg", py::str(option.kwarg)}};
}

void x_sort_init(py::object self, py::args args, py::kwargs kwargs) {
    // The class is named explicitly, as in Python's two-argument super. Starting from the type of
    // self instead would call this function again without end for a subclass. The arguments pass
    // through unchanged, and the check box is added once the base has set up the instance.
    tbn::super(XAxisWithMaybeSortColumn_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("sort_column") = figure_checkbox(self, true, "Sort column");
}

py::object x_sort_get_code(py::object self) {
    // The base writes the keyword for the x column; the steps below extend that same record in
    // place, so with an unticked box it is returned just as the base made it.
    py::object record = tbn::super(XAxisWithMaybeSortColumn_.handle(), self).attr("get_code")();
    if (tbn::truthy(self.attr("sort_column").attr("value"))) {
        py::list chosen;
        // The column is wrapped in a list of one so that "by" matches ascending=[True], since
        // pandas expects as many sort directions as columns.
        chosen.append(self.attr("singleselect").attr("value"));
        Literal by = columns_literal(chosen, false);
        // The text starts with a dot because it is a method call to be chained to the DataFrame.
        // For a column named date it has the form .sort_values(by=['date'], ascending=[True]).
        record.attr("df_adjustments").attr("append")(".sort_values(by=" + by.text + ", ascending=[True])");
        // The base may already have listed an import for the same column, so a line is added only
        // when it is not there yet.
        for (py::handle line : by.imports)
            if (!record.attr("imports").contains(line)) record.attr("imports").attr("append")(line);
    }
    return record;
}

// Several columns; one column alone is written as that column.
py::object y_multiple_get_code(py::object self) {
    // Selecting one column gives the form y='sales', selecting two gives y=['sales', 'cost']. The
    // difference matters to plotly express, which treats a list as wide-form data and then labels
    // the axis with a general name instead of the column's.
    py::list chosen = py::list(self.attr("columns").attr("value"));
    if (chosen.size() == 1) return keyword_code(self, tbn::str(self.attr("kwarg")), column_literal(chosen[0], true));
    return keyword_code(self, tbn::str(self.attr("kwarg")), columns_literal(chosen, true));
}

py::list hover_options(py::object self) {
    py::list options;
    // The first entry is a pair of label and marker object. The marker, not the label, ends up in
    // the selection, so hover_get_code can tell it from a column that has the same text as its
    // name.
    options.append(py::make_tuple("[All columns in dataframe]", module_global("ALL_COLUMNS")));
    // The columns follow as bare values, so the list mixes one pair with plain entries.
    for (py::handle column : dataframe_columns(self)) options.append(column);
    return options;
}

py::object hover_get_code(py::object self) {
    py::list chosen = py::list(self.attr("columns").attr("value"));
    // Nothing selected gives an empty record, so hover_data is left out and plotly's own choice of
    // hover columns stays in force. An empty list literal is thus not written.
    if (chosen.empty()) return make_code(py::kwargs());
    // The marker wins over columns selected along with it. It is replaced by the columns the
    // DataFrame has at this moment, so the generated code names them one by one and does not
    // follow columns added later.
    if (chosen.contains(module_global("ALL_COLUMNS")))
        return keyword_code(self, "hover_data", columns_literal(current_df(self).attr("columns").attr("tolist")(), true));
    return keyword_code(self, "hover_data", columns_literal(chosen, true));
}

}  // namespace columns_catalogue

// The order of the declarations matters for the x axis, whose second class derives from the first.
// The three bases must already exist when this starts.
void define_column_options(py::module_ &m) {
    using namespace columns_catalogue;
    py::object single = option_base("SingleDataframeColumnKwarg");
    py::object multiple = option_base("MultipleDataframeColumnsKwarg");
    py::object y_family = option_base("YAxisConfigFamily");

    // The family base stands before the column base, so Python finds its methods first where both
    // define the same one.
    tbn::Class(m, "YAxisWithSingleColumn", {y_family, single}, "The y axis as one column.")
        .attr("name", py::str("yAxis"))
        .attr("description", py::str("Set *single* column to be displayed on yAxis"))
        .attr("kwarg", py::str("y"))
        .def("apply_family_state",
             [](py::object self, py::object config) {
                 // Takes over the columns of another option of the family. A single axis can hold
                 // one, so from "a" and "b" it keeps "a"; an empty list leaves the current
                 // selection alone, which also avoids reading a first element that does not exist.
                 py::list columns = py::list(config.attr("get_columns")());
                 if (!columns.empty()) self.attr("singleselect").attr("value") = columns[0];
             },
             py::arg("config"))
        .finish();
    // The reference must be set before the next statement, which uses this class as its base. The
    // config_family set here is inherited there too.
    XAxis_.set(declare_option(m, "XAxis", {single},
                              {{"name", py::str("xAxis")},
                               {"description", py::str("Set column to be displayed on xAxis")},
                               {"kwarg", py::str("x")},
                               {"config_family", py::str("xaxis")}}));
    // Only instances of this class have the sort_column box that render and get_code read, since
    // it is created in the class's own __init__.
    XAxisWithMaybeSortColumn_.set(
        tbn::Class(m, "XAxisWithMaybeSortColumn", {XAxis_.get()},
                   "The x axis, by which the rows are sorted while \"Sort column\" is ticked.")
            .def_init(&x_sort_init)
            .def("render",
                 [](py::object self) { self.attr("set_content")(self.attr("singleselect"), self.attr("sort_column")); })
            .def("get_code", &x_sort_get_code)
            .finish());
    for (const ColumnOption &option : SINGLE_COLUMN_OPTIONS) {
        ClassAttrs attrs = column_attrs(option);
        // Color is the one row that also belongs to a family, so the attribute is appended to its
        // list instead of adding a mostly empty field to the table.
        if (std::string(option.cls) == "Color") attrs.push_back({"config_family", py::str("color")});
        declare_option(m, option.cls, {single}, attrs);
    }

    // The counterpart of YAxisWithSingleColumn: apply_family_state takes over the whole list,
    // including an empty one, so no column is lost on the way from the single to the multiple
    // form.
    tbn::Class(m, "YAxisWithMultipleColumns", {y_family, multiple}, "The y axis as one or several columns.")
        .attr("name", py::str("yAxis"))
        .attr("description", py::str("Set column(s) to be displayed on yAxis"))
        .attr("kwarg", py::str("y"))
        .def("apply_family_state",
             [](py::object self, py::object config) { self.attr("columns").attr("value") = config.attr("get_columns")(); },
             py::arg("config"))
        .def("get_code", &y_multiple_get_code)
        .finish();
    // hover_get_code writes "hover_data" literally and does not read the kwarg attribute, so the
    // two have to be changed together.
    tbn::Class(m, "HoverInfoColumns", {multiple}, "Columns shown in the hover box; one entry stands for all.")
        .attr("name", py::str("Hover: info columns"))
        .attr("description", py::str("Column values that will appear in hover info as data"))
        .attr("kwarg", py::str("hover_data"))
        .def("get_options", &hover_options)
        .def("get_code", &hover_get_code)
        .finish();
    declare_option(m, "FigureChooseColumns", {multiple},
                   {{"name", py::str("Figure: select columns")},
                    {"description", py::str("Select subset of columns that is displayed (dimensions)")},
                    {"kwarg", py::str("dimensions")}});
    // The order of the selected columns is meaningful, because plotly nests from the first to the
    // last: "continent" followed by "country" draws the countries inside their continents.
    declare_option(m, "TreemapHierarchy", {multiple},
                   {{"name", py::str("Treemap: hierarchy")},
                    {"description", py::str("Set columns for the nesting order of the clustering (path)")},
                    {"kwarg", py::str("path")}});
}
