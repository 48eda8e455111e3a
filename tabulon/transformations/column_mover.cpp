// Changing the order of columns: the picked columns move, in the order they were
// picked, to the start or the end, or before or after another column. The code
// lists every column (explicit form) or rebuilds the list of the other columns
// when it runs (abstract form, offered first from 30 columns on).
#include "tbn/tbn.hpp"

#include "column_code.hpp"

// Lets the user move columns and writes the result as pandas code. The column picker supplies the
// moved labels, PositionSelector supplies the place, and get_code sends both to the explicit or
// the abstract generator, depending on the chosen code type. Both generators call check_reference
// before they build text, so a reference column that is itself moved stops with a TabulonError.
// The generators read the widgets at call time, so the code follows the current state of the form.
static py::object tbn_global(const char *attr);

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object widget(const char *name) { return tbn::import("tabulon.widgets", name); }
py::object html(const std::string &value) { return tbn::ipywidgets("HTML")(value); }

// ---------------------------------------------------------------- position

void position_init(py::object self, py::object df) {
    tbn::super(tbn_global("PositionSelector"), self).attr("__init__")();
    self.attr("df") = df;
    py::list positions;
    for (const char *name : {"START_OF_DATAFRAME", "END_OF_DATAFRAME", "AFTER_SELECTED_COLUMN", "BEFORE_SELECTED_COLUMN"})
        positions.append(tbn_global(name));
    self.attr("type_dropdown") =
        widget("Singleselect")("options"_a = positions, "placeholder"_a = "Choose position", "set_soft_value"_a = true,
                               "width"_a = "md", "on_change"_a = self.attr("update_layout"));
    // The box starts empty. update_layout reads both type_dropdown and this box, so it can work
    // only once the two attributes exist.
    self.attr("column_box") = tbn::ipywidgets("HBox")();
    self.attr("children") = py::make_tuple(self.attr("type_dropdown"), self.attr("column_box"));
    // Created although nothing shows it yet, so that get_column has a select to read before the
    // first change of position.
    self.attr("create_column_dropdown")();
}

// Replaces the select by a new one over the labels of the whole frame, including those picked for
// moving. check_reference refuses such a choice later.
void create_column_dropdown(py::object self) {
    self.attr("column_dropdown") = widget("Singleselect")(
        "options"_a = tbncols::widget_options(self.attr("df").attr("columns")), "placeholder"_a = "Choose column",
        "focus_after_init"_a = true, "set_soft_value"_a = true, "width"_a = "md");
}

// Any value other than the two relative positions, start and end included, gives false, and
// callers then leave the column select unread.
bool needs_reference(py::object position) {
    return position.equal(tbn_global("AFTER_SELECTED_COLUMN")) || position.equal(tbn_global("BEFORE_SELECTED_COLUMN"));
}

// Takes whatever arguments the change callback passes and ignores them. The column select is made
// anew each time, so switching from after to before drops the reference chosen so far.
void update_layout(py::object self, py::args, py::kwargs) {
    if (needs_reference(self.attr("type_dropdown").attr("value"))) {
        self.attr("create_column_dropdown")();
        self.attr("column_box").attr("children") = py::make_tuple(self.attr("column_dropdown"));
    } else {
        self.attr("column_box").attr("children") = py::tuple();
    }
}

// ---------------------------------------------------------------- mover

void mover_init(py::object self, py::args args, py::kwargs kwargs) {
    // Taken out of kwargs first, because the remaining arguments go on to the base class
    // initializer.
    py::object column = py::none();
    if (kwargs.contains("column")) column = kwargs.attr("pop")("column");
    tbn::super(tbn_global("ColumnMover"), self).attr("__init__")(*args, **kwargs);
    py::object df = self.attr("get_df")();
    py::list value;
    value.append(column);
    self.attr("column_picker") =
        widget("Multiselect")("options"_a = tbncols::widget_options(df.attr("columns")),
                              "placeholder"_a = "Choose column(s)", "value"_a = value, "focus_after_init"_a = true,
                              "width"_a = "lg");
    py::object discrete = tbn_global("CODE_TYPE_DISCRETE"), abstract = tbn_global("CODE_TYPE_ABSTRACT");
    // The threshold only swaps which form leads: 29 columns put the explicit form first, 30 the
    // abstract one, and both stay selectable.
    py::list types = py::len(df.attr("columns")) >= 30 ? py::list(py::make_tuple(abstract, discrete))
                                                       : py::list(py::make_tuple(discrete, abstract));
    self.attr("code_type") = widget("Singleselect")("options"_a = types, "placeholder"_a = "Choose type",
                                                    "set_soft_value"_a = true, "width"_a = "lg");
    self.attr("position_selector") = tbn_global("PositionSelector")(df);
}

void mover_render(py::object self, py::kwargs) {
    self.attr("set_title")("Change column order");
    self.attr("set_content")(html("Move the columns"), self.attr("column_picker"), html("to the position"),
                             self.attr("position_selector"), self.attr("spacer"), html("Code type"),
                             self.attr("code_type"), self.attr("rename_df_group"));
}

// The picked order becomes the order of the moved block in the code. When the value already is a
// list, pybind11 returns that same object and not a copy, so callers must only read it.
py::list selected(py::object self) { return py::list(self.attr("column_picker").attr("value")); }

// A reference column that is itself moved has no place among the other columns.
void check_reference(py::object self) {
    py::object position = self.attr("position_selector").attr("type_dropdown").attr("value");
    if (!needs_reference(position)) return;
    py::object reference = self.attr("position_selector").attr("get_column")();
    // Without this stop, moving a and b to after b would search for b in a list that leaves b out,
    // and index would fail with a ValueError: at once in the explicit form, when the code runs in
    // the abstract one.
    if (selected(self).contains(reference))
        tbn::raise(helper("TabulonError"),
                   "The column " + tbn::html_escape(tbn::str(reference)) +
                       " is one of the columns that you move.<br>Please choose another column as the position");
}

// Works out the final order now and writes it as literals. With columns a, b, c, d and d picked,
// the others are a, b, c. Before b gives index 1 and [a] + [d] + [b, c]; after b gives index 2 and
// [a, b] + [d] + [c].
py::object discrete_code(py::object self) {
    check_reference(self);
    py::object position = self.attr("position_selector").attr("type_dropdown").attr("value");
    py::list picked = selected(self);
    // Keeps the frame's order. The insert index below counts in this shortened list, not in the
    // frame.
    py::list old_columns;
    for (py::handle column : py::list(self.attr("get_df")().attr("columns")))
        if (!picked.contains(column)) old_columns.append(column);
    py::object all_columns = self.attr("get_df")().attr("columns");
    auto reorder = [&](const std::string &list) {
        return py::str(tbn::str(helper("DF_NEW")) + " = " + tbncols::columns_of_code(tbncols::df_old(), list, all_columns));
    };
    std::string moved = tbncols::printed_list(picked);
    if (position.equal(tbn_global("START_OF_DATAFRAME")))
        return reorder(moved + " + " + tbncols::printed_list(old_columns));
    if (position.equal(tbn_global("END_OF_DATAFRAME")))
        return reorder(tbncols::printed_list(old_columns) + " + " + moved);
    py::object reference = self.attr("position_selector").attr("get_column")();
    long offset = position.equal(tbn_global("BEFORE_SELECTED_COLUMN")) ? 0 : 1;
    // index finds the first match, so of a repeated label the first one is the reference.
    long index = py::cast<long>(old_columns.attr("index")(reference)) + offset;
    py::object slice_head = old_columns[py::slice(0, index, 1)];
    // The tail is empty when the place is after the last of the other columns, and the head is
    // empty when it is before the first.
    py::object slice_tail = old_columns[py::slice(index, py::len(old_columns), 1)];
    return reorder(tbncols::printed_list(slice_head) + " + " + moved + " + " + tbncols::printed_list(slice_tail));
}

// Only the moved labels and the reference are written into the list expressions by name, so a
// column the input gains later still lands among the others, while the explicit lists would not
// name it.
py::object abstract_code(py::object self) {
    check_reference(self);
    py::object position = self.attr("position_selector").attr("type_dropdown").attr("value");
    std::string df_old = tbncols::df_old(), df_new = tbn::str(helper("DF_NEW"));
    std::string moved = tbncols::printed_list(selected(self));
    std::string others = "[x for x in " + df_old + ".columns if x not in " + moved + "]";
    py::object all_columns = self.attr("get_df")().attr("columns");
    auto reorder = [&](const std::string &list) {
        return py::str(df_new + " = " + tbncols::columns_of_code(df_old, list, all_columns));
    };
    if (position.equal(tbn_global("START_OF_DATAFRAME"))) return reorder(moved + " + " + others);
    if (position.equal(tbn_global("END_OF_DATAFRAME"))) return reorder(others + " + " + moved);
    std::string offset = position.equal(tbn_global("BEFORE_SELECTED_COLUMN")) ? "" : " + 1";
    py::object reference = self.attr("position_selector").attr("get_column")();
    // A relative place needs three statements, and the variable names here must match those in the
    // slices. With a, b, c, d and d moved to after b, insert_index is 1 + 1 = 2, which gives a, b,
    // d, c as in the explicit form.
    return py::str("old_columns = " + others + "\ninsert_index = old_columns.index(" +
                   tbncols::label_literal(reference) + ")" + offset + "\n" +
                   tbn::str(reorder("old_columns[:insert_index] + " + moved + " + old_columns[insert_index:]")));
}

}  // namespace

TBN_MODULE(column_mover, m) {
    // These texts are both the options shown and the values compared, so they must stay distinct
    // within each select.
    m.attr("START_OF_DATAFRAME") = "Start of dataframe";
    m.attr("END_OF_DATAFRAME") = "End of dataframe";
    m.attr("BEFORE_SELECTED_COLUMN") = "Before the column";
    m.attr("AFTER_SELECTED_COLUMN") = "After the column";
    m.attr("CODE_TYPE_DISCRETE") = "Explicit - list columns by name";
    m.attr("CODE_TYPE_ABSTRACT") = "Abstract - use list comprehension";

    tbn::Class(m, "PositionSelector", {tbn::ipywidgets("VBox")},
               "Handles the position of where to move column(s) in the dataframe.")
        .def_init(&position_init, py::arg("df"))
        .def("create_column_dropdown", &create_column_dropdown)
        .def("update_layout", &update_layout)
        .def("get_column", [](py::object self) { return self.attr("column_dropdown").attr("value"); })
        .finish();

    tbn::Class(m, "ColumnMover", {helper("Transformation")},
               "\n    Change the order of one or multiple columns e.g. to the start/end of the dataframe or before/after\n"
               "    another column.\n    ")
        .def_init(&mover_init)
        .def("render", &mover_render)
        .def("get_description", [](py::object) { return "<b>Rearranged the order of the columns</b>"; })
        .def("get_discrete_code", &discrete_code)
        .def("get_abstract_code", &abstract_code)
        .def("get_code",
             [](py::object self) -> py::object {
                 py::object type = self.attr("code_type").attr("value");
                 // A value other than the explicit type, also an unset one, leads to the abstract
                 // form.
                 if (type.equal(tbn_global("CODE_TYPE_DISCRETE"))) return self.attr("get_discrete_code")();
                 return self.attr("get_abstract_code")();
             })
        .def("is_valid_transformation",
             [](py::object self) {
                 // A bad reference is reported by the exception, not by a false result.
                 check_reference(self);
                 return true;
             })
        .finish();
}
