// The widen transformation: `WidenTransformation` reshapes a DataFrame from long to
// wide format. The values of the variable column become column names, the value
// column fills them, and every other column identifies the rows.
//
// Generated code, with one identifying column:
//   DF_NEW = DF_OLD.pivot(index=<id>, columns=<variable>, values=<value>).reset_index()
// with several:
//   DF_NEW = DF_OLD.set_index([<ids>, <variable>])[<value>].unstack(-1).reset_index()
// (with 100 and more, the identifying columns are joined at once:
//   .unstack(-1).pipe(lambda wide: pd.concat([wide.index.to_frame(index=False), wide.reset_index(drop=True)], axis=1)))
// and in both cases a second line that clears the name of the new column index.
//
// The result holds a cell for every identified row and every value of the variable,
// most of them missing when few rows share an identity: above `WIDEN_CELLS_LIMIT` cells
// and `WIDEN_GROWTH_LIMIT` times the cells of the input, the screen asks once, and a
// second Execute with the same inputs runs it.
#include "tbn/tbn.hpp"
#include "column_code.hpp"
#include "reshape_common.hpp"

#include <algorithm>

using tbnreshape::helper;

static py::object tbn_global(const char *attr);

static tbn::Ref WidenTransformation;

// The number of blocks above which pandas warns on an insert.
static const size_t FRAGMENTED_BLOCKS = 100;

namespace {

std::string esc(py::handle obj) { return tbn::html_escape(tbn::str(obj)); }
std::string code_of(py::handle label) { return tbncols::label_literal(label); }
py::list labels_of(py::object self) { return tbnreshape::column_labels(self.attr("get_df")()); }

void widen_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(WidenTransformation.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("explanation_image") = tbnreshape::explanation_image("long_to_wide.png");
    if (tbn::truthy(self.attr("_pivot_is_possible")())) self.attr("_init_UI")();
}

void widen_init_ui(py::object self) {
    py::list columns = labels_of(self);
    size_t n = columns.size();
    py::object selector = tbn::import("tabulon.transformations.base_components", "SingleColumnSelector");
    py::list options = tbncols::widget_options(columns);
    self.attr("variable_dropdown") =
        selector("placeholder"_a = "Variable column", "options"_a = options, "value"_a = columns[n - 2],
                 "set_soft_value"_a = true, "focus_after_init"_a = true, "width"_a = "md");
    self.attr("value_dropdown") = selector("placeholder"_a = "Value column", "options"_a = options,
                                           "value"_a = columns[n - 1], "set_soft_value"_a = true, "width"_a = "md");
}

void widen_render(py::object self) {
    self.attr("set_title")("Pivot long to wide format");
    if (!tbn::truthy(self.attr("_pivot_is_possible")())) {
        self.attr("_show_too_few_columns_error")();
        return;
    }
    // The DataFrame had too few columns when the screen was made: make the selectors now.
    if (!py::hasattr(self, "variable_dropdown")) self.attr("_init_UI")();
    self.attr("_show_UI")();
}

void widen_show_ui(py::object self) {
    self.attr("set_content")(self.attr("explanation_image"),
                             tbn::ipywidgets("HTML")("Pivot the variable and value columns."),
                             self.attr("variable_dropdown"), self.attr("value_dropdown"), self.attr("rename_df_group"));
}

void widen_show_too_few_columns_error(py::object self) {
    std::string count = std::to_string(py::len(labels_of(self)));
    py::object notice = helper("notification")(
        "Pivoting is only possible if the dataframe has <b>at least 3 columns</b>. Currently, the dataframe has only " +
            count + " columns.",
        "type"_a = "warning");
    self.attr("outlet").attr("set_content")(
        tbn::ipywidgets("VBox")(py::make_tuple(self.attr("explanation_image"), notice)));
}

py::object variable_of(py::object self) { return self.attr("variable_dropdown").attr("value"); }
py::object value_of(py::object self) { return self.attr("value_dropdown").attr("value"); }

// The columns that identify the rows: all but the variable and the value column.
py::list widen_remaining_columns(py::object self) {
    py::object variable = variable_of(self);
    py::object value = value_of(self);
    if (variable.equal(value))
        tbnreshape::raise_tabulon(
            "The variable column and the value column are the same column.<br>Please choose two different columns");
    py::list columns = labels_of(self);
    columns.attr("remove")(variable);
    columns.attr("remove")(value);
    return columns;
}

// The position of `label` among the columns (labels are compared as Python does,
// so a NaN label is found by itself).
size_t position_of(py::list labels, py::handle label) {
    for (size_t i = 0; i < labels.size(); ++i) {
        py::object each = labels[i];
        if (each.is(label) || each.equal(label)) return i;
    }
    return labels.size();
}

void ask_before_a_huge_widening(py::object self, py::object df, py::list positions, py::object variable_values);


std::string key_names(py::list keys) {
    std::string names;
    for (py::handle label : keys) names += (names.empty() ? "'" : ", '") + esc(label) + "'";
    return names;
}

// The identifying columns, then the variable, as (labels, positions).
std::pair<py::list, py::list> key_columns(py::object self) {
    py::list labels = labels_of(self);
    py::list keys(self.attr("_remaining_columns")());
    keys.append(variable_of(self));
    py::list positions;
    for (py::handle label : keys) positions.append(position_of(labels, label));
    return {keys, positions};
}

py::object column_at(py::object df, py::handle position) {
    return df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), position)];
}

[[noreturn]] void refuse_unhashable(py::handle label) {
    tbnreshape::raise_tabulon("The column '" + esc(label) +
                              "' holds values such as lists or dicts that cannot identify rows or name "
                              "columns.<br>Please choose other columns, or turn these values into text first");
}

// A value of the variable (`variable_values`: its distinct values) that names an
// identifying column would name two columns of the wide table.
void refuse_variable_naming_an_identifier(py::object self, py::object variable_values) {
    py::list ids(self.attr("_remaining_columns")());
    py::object taken = tbn::import("pandas", "Index")(ids, "dtype"_a = "object", "tupleize_cols"_a = false)
                           .attr("isin")(variable_values);
    for (size_t i = 0; i < ids.size(); ++i)
        if (tbn::truthy(taken[py::int_(i)]))
            tbnreshape::raise_tabulon("The variable column '" + esc(variable_of(self)) + "' holds the value '" +
                                      esc(ids[i]) + "', which already names a column that identifies the rows, so the "
                                      "wide table would have two columns of that name.<br>Please rename the column '" +
                                      esc(ids[i]) + "' first, or choose other columns");
}

// Whether the code joins the identifying columns to the wide table at once (about 100
// of them and more) rather than with reset_index, which refuses a name twice.
bool joins_identifiers_at_once(py::list ids) {
    bool many = ids.size() + 1 > FRAGMENTED_BLOCKS;
    for (py::handle label : ids) many = many && !label.is_none();
    return many;
}

// Refuses, with a message naming the columns, the data that pivoting cannot place:
// too few or duplicated columns, keys that pyarrow cannot encode or pandas cannot
// index, a missing variable (it would become a column of nothing but missing values).
// What only a walk over every key can tell (objects such as lists among the keys, rows
// that compete for one cell, a variable value that names an identifying column) makes
// pandas fail inside the pivot itself: the run's failure is explained then
// (`explain_failed_pivot`), so that a pivot that works does that work once.
bool widen_is_valid(py::object self) {
    if (!tbn::truthy(self.attr("_pivot_is_possible")()))
        tbnreshape::raise_tabulon("Pivoting is only possible if the dataframe has <b>at least 3 columns</b>. "
                                  "Currently, the dataframe has only " +
                                  std::to_string(py::len(labels_of(self))) + " columns.");
    py::object df = self.attr("get_df")();
    if (tbn::truthy(df.attr("columns").attr("duplicated")().attr("any")()))
        tbnreshape::raise_tabulon(tbncols::duplicated_labels_message(df));
    auto [keys, positions] = key_columns(self);
    // pyarrow's lists and structs, which pyarrow cannot encode as keys.
    for (size_t i = 0; i < keys.size(); ++i)
        if (tbncols::arrow_type_is(column_at(df, positions[i]).attr("dtype"), "nested")) refuse_unhashable(keys[i]);
    // pandas makes no index of 16-bit floats.
    std::string half = tbnreshape::float16_keys_message(df, keys, "pivot by");
    if (!half.empty()) tbnreshape::raise_tabulon(half);
    // The variable's distinct values, in one walk over it: whether one is missing, how
    // many columns the wide table gets.
    py::object variable_values = column_at(df, positions[py::len(positions) - 1]).attr("unique")();
    if (tbn::truthy(tbn::import("pandas", "isna")(variable_values).attr("any")()))
        tbnreshape::raise_tabulon("The variable column '" + esc(variable_of(self)) +
                                  "' holds missing values, which cannot become column names.<br>"
                                  "Please fill them or drop their rows first");
    // Joined at once, the identifying columns and the variable's values would make two
    // columns of one name without a failure.
    if (joins_identifiers_at_once(py::list(self.attr("_remaining_columns")())))
        refuse_variable_naming_an_identifier(self, variable_values);
    ask_before_a_huge_widening(self, df, positions, variable_values);
    return true;
}

// After pandas failed to pivot the input: the plain message for what the input holds
// that no pivot can place, or nothing when none of it explains the failure.
void explain_failed_pivot(py::object self) {
    py::object df = self.attr("get_df")();
    auto [keys, positions] = key_columns(self);
    // (duplicated() passes over lists and dicts; factorize(), which the index needs, does not)
    for (size_t i = 0; i < keys.size(); ++i) try {
            column_at(df, positions[i]).attr("factorize")();
        } catch (py::error_already_set &err) {
            if (!err.matches(PyExc_TypeError)) throw;
            refuse_unhashable(keys[i]);
        }
    if (tbn::truthy(df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), positions)]
                        .attr("duplicated")()
                        .attr("any")()))
        tbnreshape::raise_tabulon("Several rows have the same values in the columns " + key_names(keys) +
                                  ", so their values cannot be put into one cell.<br>"
                                  "Please aggregate these rows first (e.g. with Group by), or choose other columns");
    refuse_variable_naming_an_identifier(
        self, column_at(df, positions[py::len(positions) - 1]).attr("dropna")().attr("unique")());
}

// The run; when pandas fails, the failure as the plain message that names the columns
// (pandas' own failure kept as its cause), or as it is when the input explains nothing.
py::object widen_get_result_df(py::object self) {
    try {
        return tbn::import("tabulon.helper", "Transformation").attr("get_result_df")(self);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        try {
            explain_failed_pivot(self);
        } catch (py::error_already_set &plain) {
            if (plain.matches(helper("TabulonError"))) {
                plain.value().attr("__cause__") = err.value();
                throw;
            }
        }
        throw;
    }
}

std::string thousands(long long n) { return tbn::str(tbn::builtin("format")(n, ",")); }

// Refuses once, with the counts, a pivot that would make far more cells than the input
// holds; the same inputs executed again run. `positions` are those of the identifying
// columns, then the variable's; `variable_values` the variable's distinct values.
//
// The wide table has a row for each distinct combination of the identifying columns
// and a column for each distinct variable value: 50,000 hourly dates over 50,000 rows
// would be 2.5 billion cells, 20 GB of numbers. A result beyond the memory
// (`tbnreshape::result_bytes_limit`) is refused however often Execute is clicked.
void ask_before_a_huge_widening(py::object self, py::object df, py::list positions, py::object variable_values) {
    long long rows = py::len(df), width = py::len(df.attr("columns"));
    long long limit = std::max(tbn_global("WIDEN_CELLS_LIMIT").cast<long long>(),
                               tbn_global("WIDEN_GROWTH_LIMIT").cast<long long>() * rows * width);
    double memory_cells = tbnreshape::result_bytes_limit(tbn_global("RESULT_BYTES_LIMIT")) / 8;
    double either = std::min(static_cast<double>(limit), memory_cells);
    long long id_count = static_cast<long long>(py::len(positions)) - 1;
    // At most a row per input row, and a column per input row.
    if (static_cast<double>(rows) * (rows + id_count) <= either) return;
    py::object all = py::slice(py::none(), py::none(), py::none());
    long long columns = static_cast<long long>(py::len(variable_values));
    if (static_cast<double>(rows) * (columns + id_count) <= either) return;
    py::list id_positions;
    for (size_t i = 0; i + 1 < py::len(positions); ++i) id_positions.append(positions[i]);
    py::object ids = py::len(id_positions) == 1 ? py::object(df.attr("iloc")[py::make_tuple(all, id_positions[0])])
                                                : py::object(df.attr("iloc")[py::make_tuple(all, id_positions)]);
    long long made = rows - py::object(ids.attr("duplicated")().attr("sum")()).cast<long long>();
    double cells = static_cast<double>(made) * (columns + id_count);
    if (cells > memory_cells) {
        auto number = [](double n) { return tbn::str(py::str("{:,.0f}").attr("format")(n)); };
        tbnreshape::raise_tabulon("Widening by the variable column '" + esc(variable_of(self)) + "' would make about " +
                                  number(made) + " rows and " + number(columns) + " columns (" + number(cells) +
                                  " cells, " + tbnreshape::memory_text(cells * 8) +
                                  "), more than the memory of this computer can hold.<br>"
                                  "Please choose a variable column with fewer distinct values, or other columns that "
                                  "identify the rows");
    }
    if (static_cast<double>(made) * columns <= static_cast<double>(limit)) return;
    py::tuple inputs = py::make_tuple(self.attr("get_code")(), tbn::builtin("id")(df), rows);
    if (inputs.equal(self.attr("_confirmed_widening"))) return;
    std::string message = "This pivot would make about " + thousands(made) + " rows and " + thousands(columns) +
                          " columns (" + thousands(made * columns) + " cells), most of them empty: the variable "
                          "column <b>" + esc(variable_of(self)) + "</b> holds " + thousands(columns) +
                          " different values, and each becomes a column. A result this large may use up the "
                          "memory of the computer.<br>Please check the columns, or click \"Execute\" again to "
                          "run it anyway.";
    self.attr("_confirmed_widening") = inputs;
    self.attr("_widening_question") = py::str(message);
    tbnreshape::raise_tabulon(message);
}

py::object widen_get_code(py::object self) {
    py::list columns(self.attr("_remaining_columns")());
    py::object variable = variable_of(self);
    py::object value = value_of(self);
    std::string df_new = tbn::str(helper("DF_NEW"));
    std::string code = df_new + " = " + tbn::str(helper("DF_OLD"));
    // pivot reads a tuple as a list of labels: tuple labels (two header levels) take
    // the other form.
    bool multi = py::isinstance(self.attr("get_df")().attr("columns"), tbn::import("pandas", "MultiIndex"));
    bool tuples = py::isinstance<py::tuple>(variable) || py::isinstance<py::tuple>(value);
    for (py::handle label : columns) tuples = tuples || py::isinstance<py::tuple>(label);
    if (columns.size() == 1 && !multi && !tuples) {
        code += ".pivot(index=" + code_of(columns[0]) + ", columns=" + code_of(variable) + ", values=" +
                code_of(value) + ").reset_index()\n";
    } else {
        // reset_index puts the identifying columns back one at a time: from about 100 of
        // them on, pandas warns that the frame is highly fragmented. Then they are joined
        // to the wide table at once (a label None keeps reset_index, which names it).
        bool many = joins_identifiers_at_once(columns);
        columns.append(variable);
        code += ".set_index(" + tbncols::printed_list(columns) + ")[" + code_of(value) + "].unstack(-1)" +
                (many ? ".pipe(lambda wide: pd.concat([wide.index.to_frame(index=False), wide.reset_index(drop=True)], "
                        "axis=1))\n"
                      : ".reset_index()\n");
    }
    return py::str(code + df_new + ".columns.name = ''");
}

py::object widen_get_description(py::object self) {
    return py::str("<b>Pivot dataframe</b> from long to wide format using the variable column '" +
                   esc(variable_of(self)) + "' and the value column '" + esc(value_of(self)) + "'");
}

}  // namespace

TBN_MODULE(widen_transformation, m) {
    // A pivot that would make more cells than both limits is run only when asked twice.
    m.attr("WIDEN_CELLS_LIMIT") = 100000000;
    // Bytes a wide table may take, asked or not (None: half of the physical memory).
    m.attr("RESULT_BYTES_LIMIT") = py::none();
    m.attr("WIDEN_GROWTH_LIMIT") = 10;
    WidenTransformation.set(
        tbn::Class(m, "WidenTransformation", {helper("Transformation")}, "Reshape the dataframe from long to wide format.")
            .def_init(&widen_init)
            .def("_pivot_is_possible", [](py::object self) { return py::len(labels_of(self)) >= 3; })
            .def("_init_UI", &widen_init_ui)
            .def("render", &widen_render)
            .def("_show_UI", &widen_show_ui)
            .def("_show_too_few_columns_error", &widen_show_too_few_columns_error)
            .def("_remaining_columns", &widen_remaining_columns)
            .attr("_confirmed_widening", py::none())
            .attr("_widening_question", py::none())
            .def("is_valid_transformation", &widen_is_valid)
            .def("get_result_df", &widen_get_result_df)
            .def("get_exception_message",
                 [](py::object self, py::object exception) -> py::object {
                     // The question before a huge pivot is a warning, not a failure.
                     if (py::isinstance(exception, helper("TabulonError")) &&
                         py::str(exception).equal(self.attr("_widening_question")))
                         return helper("notification")(py::str(exception), "type"_a = "warning");
                     return py::none();
                 },
                 py::arg("exception"))
            .def("get_code", &widen_get_code)
            .def("get_description", &widen_get_description)
            .finish());
}
