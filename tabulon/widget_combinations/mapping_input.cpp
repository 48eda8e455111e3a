// MappingInput: the user builds a mapping one entry at a time. Each entry is a
// row with a key widget and a value widget; the add button adds rows, every row
// but the first has a delete button. `value` is the ordered mapping of the
// valid rows: a repeated key keeps the place of its first valid row and takes
// the value of its last.
#include "tbn/tbn.hpp"
#include "row_inputs.hpp"

// Turns a column of widget rows into a dict that is computed at each read of `value` and not
// stored. The input makes rows through create_selector, which calls item_class with the kept
// keywords; a row creates its key and value widgets, then calls render, which subclasses supply to
// arrange them. Reading walks the rows, drops the invalid ones and collects the rest. The Refs are
// set while the module loads and give the constructors the class for their super call.
static tbn::Ref MappingInput, BaseDictItem;

static py::object base_components(const char *name) {
    return tbn::import("tabulon.transformations.base_components", name);
}

static void mapping_init(py::object self, py::object header, py::object item_class, py::object add_button_text,
                         bool focus_after_init, py::kwargs kwargs) {
    // The keywords are for the rows, so the box's own constructor gets none. item_class is stored
    // before init_group because create_selector reads it, and a row made during that setup must
    // already find it.
    tbn::super(MappingInput.handle(), self).attr("__init__")();
    self.attr("item_class") = item_class;
    tbnrows::init_group(self, header, add_button_text, focus_after_init, kwargs);
}

// Later sources win: the stored keywords, then this call's, then the focus, group and
// delete-button arguments. With value_class=A stored and value_class=B passed here, this row gets
// B and the next one A again.
static py::object create_selector(py::object self, py::object focus_after_init, py::object show_delete_button,
                                  py::kwargs kwargs) {
    return tbnrows::create_row(self, self.attr("item_class"), focus_after_init, show_delete_button, kwargs);
}

static py::object mapping_value(py::object self) {
    py::dict result;
    for (py::handle row : self.attr("get_selectors")()) {
        // Tested before the key is used, so an invalid row takes no place in the dict and its key
        // need not be hashable. Valid rows (a, 1), (b, 2), (a, 3) give {a: 3, b: 2}.
        if (!py::bool_(row.attr("is_valid")())) continue;
        result[row.attr("key")] = row.attr("value");
    }
    return result;
}

static void item_init(py::object self, py::object focus_after_init, py::object key_class, py::object key_kwargs,
                      py::object key_is_valid, py::object value_class, py::object value_kwargs,
                      py::object value_is_valid, py::kwargs kwargs) {
    tbn::super(BaseDictItem.handle(), self).attr("__init__")(**kwargs);
    self.attr("add_class")("tabulon-overflow-visible");
    self.attr("key_is_valid") = key_is_valid;
    self.attr("value_is_valid") = value_is_valid;
    // py::dict on an existing dict yields the same object, so without the copy the next line would
    // write into the caller's dict or the shared default.
    py::dict key_args = py::dict(key_kwargs).attr("copy")();  // key_kwargs stays as it is
    key_args["focus_after_init"] = focus_after_init;
    self.attr("key_item") = key_class(**key_args);
    self.attr("value_item") = value_class(**py::dict(value_kwargs));
    // Must come last: the renders of the subclasses read key_item and value_item.
    self.attr("render")();
}

// The checks receive the widgets' values, not the widgets, and a truthy result counts as valid.
// When the key fails, the value check does not run.
static bool item_is_valid(py::object self) {
    if (!py::bool_(self.attr("key_is_valid")(self.attr("key")))) return false;
    return py::bool_(self.attr("value_is_valid")(self.attr("value")));
}

TBN_MODULE(mapping_input, m) {
    m.def("_accept_all", [](py::object) { return true; }, "Accepts every value.");
    py::object accept_all = m.attr("_accept_all");
    py::object no_widget = tbn::builtin("object");
    py::object vbox = tbn::ipywidgets("VBox");
    py::object hbox = tbn::ipywidgets("HBox");
    py::object html = tbn::ipywidgets("HTML");
    py::object group_mixin = base_components("SelectorGroupMixin");
    py::object row_mixin = base_components("SelectorMixin");

    BaseDictItem.set(
        tbn::Class(m, "_BaseDictItem", {row_mixin, hbox}, "One entry of a MappingInput: a key and a value widget.")
            .def_init(&item_init, py::arg("focus_after_init") = true, py::arg("key_class") = no_widget,
                      py::arg("key_kwargs") = py::dict(), py::arg("key_is_valid") = accept_all,
                      py::arg("value_class") = no_widget, py::arg("value_kwargs") = py::dict(),
                      py::arg("value_is_valid") = accept_all)
            .property("key", [](py::object self) { return self.attr("key_item").attr("value"); })
            .property("value", [](py::object self) { return self.attr("value_item").attr("value"); })
            .def("is_valid", &item_is_valid)
            .def("render", [](py::object) { tbn::raise_not_implemented(); })
            .finish());

    py::object side_by_side =
        tbn::Class(m, "SideBySideDictItem", {BaseDictItem.get()}, "Key, value and delete button in one line.")
            .def("render",
                 [](py::object self) {
                     self.attr("children") = py::make_tuple(self.attr("key_item"), self.attr("value_item"),
                                                            self.attr("delete_selector_button"));
                 })
            .finish();

    tbn::Class(m, "IndentationDictItem", {BaseDictItem.get()},
               "The key with the value indented below it, and the delete button to the right.")
        .def("render",
             [vbox, hbox, html](py::object self) {
                 // HTML collapses plain spaces, so the indent is made of 12 non-breaking ones.
                 std::string indent;
                 for (int i = 0; i < 12; ++i) indent += "&nbsp;";
                 py::object value_line = hbox(py::make_tuple(html(indent), self.attr("value_item")));
                 py::object column = vbox(py::make_tuple(self.attr("key_item"), value_line));
                 self.attr("children") = py::make_tuple(column, self.attr("delete_selector_button"));
             })
        .finish();

    // The default header is created once, when the module loads, so inputs made without a header
    // share that one box. Filling it would show in all of them.
    MappingInput.set(
        tbn::Class(m, "MappingInput", {group_mixin, vbox},
                   "Input of a mapping, one row per entry; `value` is the mapping of the valid rows.")
            .def_init(&mapping_init, py::arg("header") = vbox(), py::arg("item_class") = side_by_side,
                      py::arg("add_button_text") = "add", py::arg("focus_after_init") = false)
            .def("create_selector", &create_selector, py::arg("focus_after_init") = true,
                 py::arg("show_delete_button") = py::none())
            .def("get_initial_selector", &tbnrows::initial_row)
            .property("value", &mapping_value)
            .finish());
}
