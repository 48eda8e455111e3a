// Renaming columns: one column in place (also from the inline box of the main
// interface's column menu), or several at once into a new DataFrame.
//
// The name boxes hold text: a label that is not text (a number, a date) shows as
// its text, while the code keeps the label itself, written as a literal.
#include "tbn/tbn.hpp"

#include "column_code.hpp"


static tbn::Ref ColumnRenamerTransformation, ColumnRenamerQuickAccess, RenameMultipleColumnsTransformation,
    RenameSection, RenameEntry;

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object widget(const char *name) { return tbn::import("tabulon.widgets", name); }
py::object html(const std::string &value) { return tbn::ipywidgets("HTML")(value); }

// The text a name box shows for a label: a tuple of header levels shows its last
// level, the one that a new name replaces.
std::string text_of(py::handle label) {
    if (label.is_none()) return "";
    if (PyTuple_Check(label.ptr()) && py::len(label) > 0) return tbn::str(label[py::int_(py::len(label) - 1)]);
    return tbn::str(label);
}

// The label that a typed name gives a column: a tuple of header levels keeps its
// other levels.
py::object renamed_label(py::handle label, py::handle new_name) {
    if (PyTuple_Check(label.ptr()) && py::len(label) > 0) {
        py::list parts(py::reinterpret_borrow<py::object>(label));
        parts[parts.size() - 1] = new_name;
        return py::tuple(parts);
    }
    return py::reinterpret_borrow<py::object>(new_name);
}

// Whether a column selector holds a choice: a column labelled None is one too.
bool has_choice(py::handle selector) {
    return py::object(selector.attr("_select").attr("index")).cast<long>() >= 0;
}

// Whether a column labelled `column` is one that the rename of `label` renames: pandas'
// rename finds the labels a dict finds; by positions, the same label (NaN too).
bool renames(py::handle column, py::handle label, bool by_position) {
    if (by_position)
        return tbncols::is_nan_label(label) ? tbncols::is_nan_label(column)
                                            : py::reinterpret_borrow<py::object>(column).equal(label);
    py::dict probe;
    probe[label] = py::none();
    return probe.contains(column);
}

// A new name that another column already has, or that two renamed columns would both
// take, would make two columns of one label without a word: such a rename is refused,
// naming the label. A label several columns already share stays shared.
void refuse_taken_names(py::handle df, py::list labels, py::list names, bool by_position) {
    py::list columns(df.attr("columns"));
    py::list old_labels, new_labels;
    for (py::handle column : columns) {
        py::object now = py::reinterpret_borrow<py::object>(column);
        for (size_t i = 0; i < labels.size(); ++i)
            if (renames(column, labels[i], by_position)) {
                now = names[i];
                break;
            }
        old_labels.append(column);
        new_labels.append(now);
    }
    // pandas finds one label as a dict does (np.int64(3) is 3, True is 1), NaN as NaN.
    auto one_label = [](py::handle a, py::handle b) {
        if (tbncols::is_nan_label(a) || tbncols::is_nan_label(b))
            return tbncols::is_nan_label(a) && tbncols::is_nan_label(b);
        return renames(a, b, false);
    };
    for (size_t p = 0; p < new_labels.size(); ++p) {
        if (new_labels[p].is(old_labels[p])) continue;  // not renamed
        for (size_t q = 0; q < new_labels.size(); ++q) {
            if (q == p || !one_label(new_labels[q], new_labels[p]) || one_label(old_labels[q], old_labels[p]))
                continue;
            tbn::raise(helper("TabulonError"),
                       "The name <b>" + tbn::html_escape(tbn::str(new_labels[p])) +
                           "</b> is already the name of another column, and two columns with one name cannot be "
                           "told apart.<br>Please choose another name");
        }
    }
}

// The code that renames the columns of DF_OLD into `target` by a mapping from labels
// to typed names. An entry whose name box still shows the label's text changes
// nothing and is left out, so a label that is no text keeps its type. pandas' rename
// finds plain labels; it cannot find a missing-value label (NaN equals nothing) and
// renames the levels of a MultiIndex rather than its tuples, so with such labels the
// renamed columns are set by their positions.
std::string rename_code(py::object df, const std::string &target, py::dict mapping) {
    std::string df_old = tbncols::df_old();
    py::list labels, names;
    bool by_position = false;
    for (auto item : mapping) {
        if (tbn::str(item.second) == text_of(item.first)) continue;
        labels.append(item.first);
        names.append(renamed_label(item.first, item.second));
        if (PyTuple_Check(item.first.ptr()) || tbncols::is_nan_label(item.first)) by_position = true;
    }
    for (py::handle label : labels)
        if (tbncols::is_merged_label(df, label)) tbncols::refuse_shared_label(df, label);
    refuse_taken_names(df, labels, names, by_position);
    if (!by_position) {
        std::string out = "{";
        for (size_t i = 0; i < labels.size(); ++i)
            out += (i ? ", " : "") + tbncols::label_literal(labels[i]) + ": " +
                   tbn::str(helper("string_to_code")(names[i]));
        return target + " = " + df_old + ".rename(columns=" + out + "})";
    }
    std::string code = "renamed_columns = " + df_old + ".columns.tolist()\n";
    py::list columns(df.attr("columns"));
    for (size_t position = 0; position < columns.size(); ++position) {
        py::object column = columns[position];
        for (size_t i = 0; i < labels.size(); ++i) {
            bool same = tbncols::is_nan_label(labels[i]) ? tbncols::is_nan_label(column) : column.equal(labels[i]);
            if (!same) continue;
            code += "renamed_columns[" + std::to_string(position) + "] = " + tbncols::label_literal(names[i]) + "\n";
            break;
        }
    }
    bool multi = py::isinstance(df.attr("columns"), tbn::import("pandas", "MultiIndex"));
    std::string axis = multi ? "pd.MultiIndex.from_tuples(renamed_columns, names=" + df_old + ".columns.names)"
                             : "pd.Index(renamed_columns, name=" + df_old + ".columns.name, tupleize_cols=False)";
    return code + target + " = " + df_old + ".set_axis(" + axis + ", axis=1)";
}

// ---------------------------------------------------------------- one column

void renamer_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object column = py::none(), new_name = py::none();
    bool column_given = kwargs.contains("column");
    if (column_given) column = kwargs.attr("pop")("column");
    if (kwargs.contains("new_name")) new_name = kwargs.attr("pop")("new_name");
    tbn::super(ColumnRenamerTransformation.handle(), self).attr("__init__")(*args, **kwargs);
    py::object columns = self.attr("get_df")().attr("columns");
    self.attr("column_dropdown") = tbn::import("tabulon.transformations.base_components", "SingleColumnSelector")(
        "options"_a = tbncols::widget_options(columns), "value"_a = column, "width"_a = "md");
    // A select made with the value None chooses nothing: the column menu's column
    // labelled None is chosen afterwards.
    if (column_given && column.is_none()) self.attr("column_dropdown").attr("value") = column;
    self.attr("new_name_input") =
        widget("Text")("value"_a = new_name.is_none() ? text_of(column) : tbn::str(new_name),
                       "focus_after_init"_a = true, "execute"_a = self);
}

void renamer_render(py::object self, py::kwargs) {
    self.attr("set_title")("Rename column");
    self.attr("set_content")(html("Rename"), self.attr("column_dropdown"), html("To"), self.attr("new_name_input"));
}

std::string renamer_description(py::object self) {
    py::object column = self.attr("column_dropdown").attr("value");
    std::string shown = PyTuple_Check(column.ptr()) ? tbn::str(column) : text_of(column);
    return "<b>Rename column</b> '" + tbn::html_escape(shown) +
           "' to '" + tbn::html_escape(tbn::str(self.attr("new_name_input").attr("value"))) + "'";
}

py::object renamer_code(py::object self) {
    py::object dropdown = self.attr("column_dropdown");
    if (!has_choice(dropdown)) tbn::raise(helper("TabulonError"), "Please choose a column");
    py::dict mapping;
    mapping[dropdown.attr("value")] = self.attr("new_name_input").attr("value");
    return py::str(rename_code(self.attr("get_df")(), tbncols::df_old(), mapping));
}

// ---------------------------------------------------------------- quick access

void quick_init(py::object self, py::object df_manager, py::object column, py::object parent_view) {
    tbn::super(ColumnRenamerQuickAccess.handle(), self).attr("__init__")();
    self.attr("df_manager") = df_manager;
    self.attr("column") = column;
    self.attr("parent_view") = parent_view;
    py::object ref = tbn::import("weakref", "ref")(self);
    // The label it compares with and renames is the one it was made for.
    py::object submit = py::cpp_function([ref, column](py::args) {
        py::object me = ref();
        if (me.is_none()) return;
        py::object new_name = me.attr("new_name_input").attr("value");
        if (tbn::str(new_name) == text_of(column)) return;
        py::object renamer = ColumnRenamerTransformation.get()(
            "df_manager"_a = me.attr("df_manager"), "column"_a = column, "new_name"_a = new_name);
        renamer.attr("outlet") = me.attr("parent_view").attr("outlet");
        renamer.attr("execute")();
    });
    self.attr("new_name_input") = widget("Text")("value"_a = text_of(column), "focus_after_init"_a = true);
    self.attr("new_name_input").attr("on_submit")(submit);
    py::object button = widget("Button")("description"_a = "Rename", "on_click"_a = submit);
    self.attr("children") = py::make_tuple(self.attr("new_name_input"), button);
}

// ---------------------------------------------------------------- several columns

void multiple_init(py::object self, py::args args, py::kwargs kwargs) {
    // `column` is accepted for the main interface's sake and not used.
    if (kwargs.contains("column")) kwargs.attr("pop")("column");
    tbn::super(RenameMultipleColumnsTransformation.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("rename_section") = RenameSection.get()(self, self.attr("get_df")());
}

void multiple_render(py::object self, py::kwargs) {
    self.attr("set_title")("Rename column(s)");
    self.attr("set_content")(self.attr("rename_section"), self.attr("rename_df_group"));
}

std::string multiple_description(py::object self) {
    py::dict mapping = self.attr("rename_section").attr("get_rename_dict")();
    return py::len(mapping) > 1 ? "<b>Rename multiple columns</b>" : "<b>Rename column</b>";
}

py::object multiple_code(py::object self) {
    py::dict mapping = self.attr("rename_section").attr("get_rename_dict")();
    return py::str(rename_code(self.attr("get_df")(), tbn::str(helper("DF_NEW")), mapping));
}

void section_init(py::object self, py::object transformation, py::object df) {
    tbn::super(RenameSection.handle(), self).attr("__init__")();
    // Both are read by the first row, which init_selector_group already makes.
    self.attr("df") = df;
    self.attr("transformation") = transformation;
    self.attr("init_selector_group")("add column");
    self.attr("children") = py::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
}

py::object section_create_selector(py::object self, py::object show_delete_button, py::kwargs) {
    return RenameEntry.get()(py::list(self.attr("df").attr("columns")), "selector_group"_a = self,
                             "show_delete_button"_a = show_delete_button);
}

py::dict section_rename_dict(py::object self) {
    py::dict mapping;
    for (py::handle row : py::list(self.attr("get_selectors")())) {
        py::object dropdown = row.attr("column_dropdown");
        if (!has_choice(dropdown)) continue;  // a DataFrame without columns offers none
        py::object column = dropdown.attr("value");
        mapping[column] = row.attr("new_name").attr("value");
    }
    return mapping;
}

void entry_init(py::object self, py::object column_options, py::kwargs kwargs) {
    tbn::super(RenameEntry.handle(), self).attr("__init__")(**kwargs);
    self.attr("column_dropdown") = tbn::import("tabulon.transformations.base_components", "SingleColumnSelector")(
        "options"_a = tbncols::widget_options(column_options), "set_soft_value"_a = true,
        "focus_after_init"_a = true, "width"_a = "sm");
    self.attr("new_name") =
        widget("Text")("value"_a = text_of(self.attr("column_dropdown").attr("value")),
                       "execute"_a = self.attr("selector_group").attr("transformation"));
    py::object ref = tbn::import("weakref", "ref")(self);
    self.attr("column_dropdown").attr("on_change")(py::cpp_function(
        [ref](py::args) {
            py::object me = ref();
            if (me.is_none()) return;
            me.attr("new_name").attr("value") = text_of(me.attr("column_dropdown").attr("value"));
        },
        py::name("adjust_new_name")));
    self.attr("children") = py::make_tuple(self.attr("column_dropdown"), html("&nbsp;to&nbsp;"),
                                           self.attr("new_name"), self.attr("delete_selector_button"));
}

void entry_test_set_rename(py::object self, py::object old_column_name, py::object new_column_name) {
    self.attr("column_dropdown").attr("value") = old_column_name;
    self.attr("new_name").attr("value") = new_column_name;
}

}  // namespace

TBN_MODULE(column_renamer, m) {
    py::object base_components = tbn::import("tabulon.transformations.base_components");
    ColumnRenamerTransformation.set(tbn::Class(m, "ColumnRenamerTransformation", {helper("Transformation")},
                                               "Rename a single column.")
                                        .def_init(&renamer_init)
                                        .def("render", &renamer_render)
                                        .def("get_description", &renamer_description)
                                        .def("get_code", &renamer_code)
                                        .finish());

    ColumnRenamerQuickAccess.set(tbn::Class(m, "ColumnRenamerQuickAccess", {tbn::ipywidgets("HBox")},
                                            "An inline rename column widget.")
                                     .def_init(&quick_init, py::arg("df_manager"), py::arg("column"),
                                               py::arg("parent_view"))
                                     .finish());

    RenameMultipleColumnsTransformation.set(
        tbn::Class(m, "RenameMultipleColumnsTransformation", {helper("Transformation")}, "Rename one or more columns.")
            .def_init(&multiple_init)
            .def("render", &multiple_render)
            .def("get_description", &multiple_description)
            .def("get_code", &multiple_code)
            .def("test_set_rename",
                 [](py::object self, py::object old_name, py::object new_name) {
                     py::list rows(self.attr("rename_section").attr("get_selectors")());
                     rows[py::len(rows) - 1].attr("test_set_rename")(old_name, new_name);
                 },
                 py::arg("old_column_name"), py::arg("new_column_name"))
            .finish());

    RenameSection.set(tbn::Class(m, "RenameSection",
                                 {base_components.attr("SelectorGroupMixin"), tbn::ipywidgets("VBox")},
                                 "Manages a group of `RenameEntry`s.")
                          .def_init(&section_init, py::arg("transformation"), py::arg("df"))
                          .def("create_selector", &section_create_selector, py::arg("show_delete_button") = py::none())
                          .def("get_rename_dict", &section_rename_dict)
                          .finish());

    RenameEntry.set(tbn::Class(m, "RenameEntry", {base_components.attr("SelectorMixin"), tbn::ipywidgets("HBox")},
                               "Manages a (<old_column_name>, <new_column_name>) pair.")
                        .def_init(&entry_init, py::arg("column_options"))
                        .def("test_set_rename", &entry_test_set_rename, py::arg("old_column_name"),
                             py::arg("new_column_name"))
                        .finish());
}
