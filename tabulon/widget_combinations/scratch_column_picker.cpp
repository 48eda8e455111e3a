// ScratchColumnPicker: a simpler column picker built on a DataFrame rather than a
// transformation. Its special selections are "[All columns]", "[First 100
// columns]" and "[Last 100 columns]"; it can save its choice as a selection
// record and restore it.
//
// Provisional: it is to be reworked before it is used in more places. New uses
// should first check whether the ColumnPicker of tabulon.transformations does the
// job; its uses are expected to move there.
#include "tbn/tbn.hpp"
#include "../transformations/column_code.hpp"

using tbncols::df_old;

// Module globals, read when a function runs (defined by TBN_MODULE below).
static py::object tbn_global(const char *attr);

// Keeps one active dropdown in _main_selector and swaps its kind to fit the selection: a
// Singleselect beside a special object for a special label, a Multiselect for column names. Both
// kinds report to _selection_changed, which rebuilds the children through _set_special_selector or
// _set_names_selector where needed and then calls the caller's on_change. Values and saved records
// are read from the dropdown or from _special_selector, whose class is looked up in
// SELECTOR_OPTIONS. The Refs are filled while the module loads, and constructors need them for
// their super call.
static tbn::Ref SpecialSelector, DropdownItemSpecialSelector, ScratchColumnPicker;

static const char *const ALL_COLUMNS = "[All columns]";
static const char *const FIRST_100_COLUMNS = "[First 100 columns]";
static const char *const LAST_100_COLUMNS = "[Last 100 columns]";

static py::object widgets(const char *name) { return tbn::import("tabulon.widgets", name); }

// PySlice_New returns a new reference, so it is stolen and not counted again. The null step stands
// for None, as in start:stop.
static py::object slice(py::object start, py::object stop) {
    return py::reinterpret_steal<py::object>(PySlice_New(start.ptr(), stop.ptr(), nullptr));
}

static py::object first_special_label(py::object self) {
    return tbncols::first_special_label(self, tbn_global("SELECTOR_OPTIONS"));
}

// Compares the exact type, so a subclass of Multiselect would count as a single select. A dropdown
// must already be in _main_selector.
static bool is_multi_select(py::object self) {
    return py::type::handle_of(self.attr("_main_selector")).is(widgets("Multiselect"));
}

static py::object current_values(py::object self) {
    py::object main = self.attr("_main_selector");
    // Gives a list for both kinds of dropdown. A single value is wrapped by hand below, because
    // py::list on the string "abc" would split it into "a", "b" and "c".
    if (is_multi_select(self)) return py::list(main.attr("value"));
    py::list values;
    values.append(main.attr("value"));
    return values;
}

// An empty py::object, not Python's None, is what converts to false here.
static bool has_special_selector(py::object self) { return static_cast<bool>(first_special_label(self)); }

// Compares with Python's ==, one option after the other, so labels need not be strings or
// hashable.
static bool in_options(py::object self, py::handle value) {
    for (py::handle option : self.attr("_options")) {
        if (py::bool_(option.equal(value))) return true;
    }
    return false;
}

// Replaces the dropdown with a new Multiselect and drops the special object from the children.
// _special_selector keeps its last object, but picker_get_value does not read it while column
// names are selected.
static void set_names_selector(py::object self, py::object value, py::object focus_after_init, py::object css_classes) {
    py::object select = widgets("Multiselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = tbncols::widget_options(self.attr("_options")), "value"_a = value,
        "focus_after_init"_a = focus_after_init, "width"_a = self.attr("multi_select_width"),
        "on_change"_a = self.attr("_selection_changed"), "css_classes"_a = css_classes);
    self.attr("_main_selector") = select;
    self.attr("children") = py::make_tuple(select);
}

static void set_special_selector(py::object self, py::object special_name, py::object set_soft_value,
                                 py::object css_classes, py::object /*no_focus*/) {
    // Without a name, the label comes from the dropdown still in place, so this must run before
    // _main_selector is replaced below. A name that is not among the options falls back to the
    // default.
    if (special_name.is_none()) {
        py::object found = first_special_label(self);
        if (found) special_name = found;
    } else if (!in_options(self, special_name)) {
        special_name = self.attr("default_special_selector");
    }
    // The table maps a label to a class. A new object is made on each call, so nothing entered in
    // an earlier special object carries over.
    py::object special = py::dict(tbn_global("SELECTOR_OPTIONS"))[special_name]("manager"_a = self);
    self.attr("_special_selector") = special;
    py::list classes;
    classes.append(py::str("tabulon-column-picker-special"));
    for (py::handle c : css_classes) classes.append(c);
    py::object select = widgets("Singleselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = tbncols::widget_options(self.attr("_options")), "value"_a = special_name,
        "focus_after_init"_a = false, "set_soft_value"_a = set_soft_value, "width"_a = self.attr("width"),
        "on_change"_a = self.attr("_selection_changed"), "css_classes"_a = classes);
    self.attr("_main_selector") = select;
    self.attr("children") = py::make_tuple(select, special);
}

// Runs on a change in either dropdown; the arguments the widget passes are ignored, as the state
// is read from the picker itself.
static void selection_changed(py::object self, py::args) {
    if (py::bool_(self.attr("has_special_selector")())) {
        self.attr("_set_special_selector")();
    } else if (!is_multi_select(self)) {
        // A column was picked in the Singleselect: "a" becomes a Multiselect holding ["a"], where
        // more names can be added. An existing Multiselect without a special label is left in
        // place, not rebuilt.
        self.attr("_set_names_selector")("value"_a = self.attr("_get_current_values")());
    }
    py::object on_change = self.attr("on_change");
    // Called after the swap, so the callback sees the new dropdown and its value.
    if (!on_change.is_none()) on_change(self);
}

static void picker_init(py::object self, py::object df, py::object width, py::object selection,
                        bool show_all_columns, bool show_first_and_last, py::object multi_select_width,
                        py::object /*focus_after_init*/, py::object css_classes, py::object on_change) {
    tbn::super(ScratchColumnPicker.handle(), self).attr("__init__")();
    self.attr("add_class")("tabulon-overflow-visible");
    self.attr("df") = df;
    self.attr("width") = width;
    self.attr("multi_select_width") = multi_select_width.is_none() ? width : multi_select_width;
    // At least one group of special labels must be offered, since the default selection chosen
    // below has to be among the options.
    if (!show_first_and_last && !show_all_columns)
        tbn::raise_value_error("Either show_all_columns or show_first_and_last must be True");
    self.attr("on_change") = on_change;
    py::list options;
    if (show_all_columns) options.append(py::str(ALL_COLUMNS));
    if (show_first_and_last) {
        options.append(py::str(FIRST_100_COLUMNS));
        options.append(py::str(LAST_100_COLUMNS));
    }
    // The two module lists are read when a picker is made, so changing them affects later pickers,
    // not existing ones. The option list is also fixed here: assigning another df later does not
    // refresh it.
    for (py::handle label : tbn_global("TOP_OPTIONS")) options.append(label);
    for (py::handle label : df.attr("columns")) options.append(label);
    for (py::handle label : tbn_global("BOTTOM_OPTIONS")) options.append(label);
    self.attr("_options") = options;
    // With both flags set the default is the first 100 columns, as it is with show_first_and_last
    // alone; with show_all_columns alone it is all columns. Each is an option added above.
    self.attr("default_special_selector") = py::str(show_first_and_last ? FIRST_100_COLUMNS : ALL_COLUMNS);
    if (selection.is_none()) {
        self.attr("_set_special_selector")("special_name"_a = self.attr("default_special_selector"),
                                           "set_soft_value"_a = true, "css_classes"_a = css_classes,
                                           "no_focus"_a = true);
    } else {
        self.attr("set_selection")(selection);
    }
}

// A record is {"type": "column_names", "value": the names} or, for a special selection, just
// {"type": "[All columns]"}. set_selection reads the same two forms.
static py::object get_selection(py::object self) {
    py::dict record;
    if (py::bool_(self.attr("has_column_names")())) {
        record["type"] = py::str("column_names");
        record["value"] = self.attr("_main_selector").attr("value");
    } else {
        record["type"] = self.attr("_main_selector").attr("value");
    }
    return record;
}

static void set_selection(py::object self, py::object selection) {
    py::object type = selection["type"];
    if (py::bool_(type.equal(py::str("column_names")))) {
        py::object names = selection["value"];
        bool any_known = false;
        // One known name is enough to restore the record as names, and then the list is passed on
        // whole, unknown names included. An empty list, or one with no known name, gives the
        // default special selection instead.
        for (py::handle name : names) {
            if (in_options(self, name)) {
                any_known = true;
                break;
            }
        }
        if (any_known) {
            self.attr("_set_names_selector")("value"_a = names, "focus_after_init"_a = false);
        } else {
            self.attr("_set_special_selector")("special_name"_a = self.attr("default_special_selector"));
        }
    } else {
        // The type is itself the special label. "[Last 100 columns]" restored in a picker that
        // offers just "[All columns]" is not among the options, so _set_special_selector uses the
        // default.
        self.attr("_set_special_selector")("special_name"_a = type);
    }
}

// Names come straight from the dropdown; a special selection is worked out from the DataFrame at
// each read.
static py::object picker_get_value(py::object self) {
    if (py::bool_(self.attr("has_column_names")())) return self.attr("_main_selector").attr("value");
    return self.attr("_special_selector").attr("columns");
}

// Goes through the picker on every read, so a df assigned to it later is used.
static py::object manager_columns(py::object self) { return self.attr("manager").attr("df").attr("columns"); }

TBN_MODULE(scratch_column_picker, m) {
    m.attr("ALL_COLUMNS") = ALL_COLUMNS;
    m.attr("FIRST_100_COLUMNS") = FIRST_100_COLUMNS;
    m.attr("LAST_100_COLUMNS") = LAST_100_COLUMNS;
    m.attr("TOP_OPTIONS") = py::list();
    m.attr("BOTTOM_OPTIONS") = py::list();

    // Base of the special selections: subclasses must supply columns and get_columns_code, which
    // raise here. get_df_code is built from get_columns_code, so it needs overriding just where
    // indexing is not wanted.
    SpecialSelector.set(
        tbn::Class(m, "SpecialSelector", {tbn::ipywidgets("VBox")}, "A selection of columns by a rule.")
            .def_init(
                [](py::object self, py::object manager, py::kwargs kwargs) {
                    self.attr("manager") = manager;
                    tbn::super(SpecialSelector.handle(), self).attr("__init__")(**kwargs);
                },
                py::arg("manager") = py::none())
            .property("columns", [](py::object) -> py::object { tbn::raise_not_implemented(); })
            .def("focus_dropdown", [](py::object) { return false; })
            .def("get_columns_code", [](py::object) -> py::object { tbn::raise_not_implemented(); })
            .def("get_df_code",
                 [](py::object self) {
                     return df_old() + "[" + py::str(self.attr("get_columns_code")()).cast<std::string>() + "]";
                 })
            .finish());

    DropdownItemSpecialSelector.set(tbn::Class(m, "DropdownItemSpecialSelector", {SpecialSelector.get()},
                                               "A selection that needs no further input.")
                                        .def("focus_dropdown", [](py::object) { return true; })
                                        .finish());

    // Taking all columns needs no indexing, so get_df_code gives the bare DataFrame name.
    py::object all_columns =
        tbn::Class(m, "AllColumns", {DropdownItemSpecialSelector.get()})
            .property("columns", &manager_columns)
            .def("get_columns_code", [](py::object) { return df_old() + ".columns"; })
            .def("get_df_code", [](py::object) { return df_old(); })
            .finish();

    // The slice ends before position 100, so 250 columns give positions 0 to 99, and 30 columns
    // give all 30. The code text uses the same bounds as the property; change them together. The
    // class below does the same from the end: 250 columns give positions 150 to 249.
    py::object first_100 =
        tbn::Class(m, "First100Columns", {DropdownItemSpecialSelector.get()})
            .property("columns",
                      [](py::object self) { return manager_columns(self)[slice(py::int_(0), py::int_(100))]; })
            .def("get_columns_code", [](py::object) { return df_old() + ".columns[0:100]"; })
            .finish();

    // The last 100 columns, the final column included.
    py::object last_100 =
        tbn::Class(m, "Last100Columns", {DropdownItemSpecialSelector.get()})
            .property("columns",
                      [](py::object self) { return manager_columns(self)[slice(py::int_(-100), py::none())]; })
            .def("get_columns_code", [](py::object) { return df_old() + ".columns[-100:]"; })
            .finish();

    // The keys must match the labels picker_init offers, and each class must accept a manager
    // keyword. A further special selection needs an entry here and its label among the options,
    // for example through TOP_OPTIONS.
    py::dict selector_options;
    selector_options[py::str(ALL_COLUMNS)] = all_columns;
    selector_options[py::str(FIRST_100_COLUMNS)] = first_100;
    selector_options[py::str(LAST_100_COLUMNS)] = last_100;
    m.attr("SELECTOR_OPTIONS") = selector_options;

    // Assigning to value writes to the dropdown in place at that moment, so it must suit its kind:
    // one label for a Singleselect, a list for a Multiselect.
    ScratchColumnPicker.set(
        tbn::Class(m, "ScratchColumnPicker", {tbn::ipywidgets("VBox")},
                   "A simple column picker on a DataFrame, with the special selections [All columns], "
                   "[First 100 columns] and [Last 100 columns] and selection records that can be saved and "
                   "restored.\n\nProvisional: to be reworked before it is used in more places. New uses should "
                   "first check whether ColumnPicker (tabulon.transformations.column_picker) does the job; the "
                   "uses of this class are expected to move there.")
            .def_init(&picker_init, py::arg("df") = py::none(), py::arg("width") = "md",
                      py::arg("selection") = py::none(), py::arg("show_all_columns") = true,
                      py::arg("show_first_and_last") = false, py::arg("multi_select_width") = py::none(),
                      py::arg("focus_after_init") = false, py::arg("css_classes") = py::list(),
                      py::arg("on_change") = py::none())
            .property("value", &picker_get_value,
                      [](py::object self, py::object value) { self.attr("_main_selector").attr("value") = value; })
            .def("get_columns_code", &tbncols::picked_columns_code)
            .def("get_df_code", &tbncols::picked_df_code)
            .def("get_selection", &get_selection)
            .def("set_selection", &set_selection, py::arg("selection"))
            .def("has_special_selector", &has_special_selector)
            .def("has_column_names", [](py::object self) { return !py::bool_(self.attr("has_special_selector")()); })
            .def("_get_current_values", &current_values)
            .def("_selection_changed", &selection_changed)
            .def("_set_names_selector", &set_names_selector, py::arg("value") = py::list(),
                 py::arg("focus_after_init") = true, py::arg("css_classes") = py::list())
            .def("_set_special_selector", &set_special_selector, py::arg("special_name") = py::none(),
                 py::arg("set_soft_value") = false, py::arg("css_classes") = py::list(),
                 py::arg("no_focus") = false)
            .finish());
}
