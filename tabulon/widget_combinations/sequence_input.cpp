// SequenceInput: the user builds a list one item at a time. Each item is a row
// with one widget; the add button adds rows, every row but the first has a
// delete button. `value` is the list of the valid rows' values, in row order.
#include "tbn/tbn.hpp"
#include "row_inputs.hpp"

// Collects the values of a column of one-widget rows into a list, worked out at each read.
// SequenceInput keeps the row keywords and makes a ListItem from them in create_selector; the row
// builds its widget from item_class and places it beside the delete button. Reading `value` asks
// the rows in turn whether they are valid. Both Refs are set while the module loads, before an
// instance can be made.
static tbn::Ref SequenceInput, ListItem;

static py::object base_components(const char *name) {
    return tbn::import("tabulon.transformations.base_components", name);
}

static void sequence_init(py::object self, py::object header, py::object add_button_text, bool focus_after_init,
                          py::kwargs kwargs) {
    // The keywords describe the rows, so they go to init_group to be stored and not to the box's
    // constructor.
    tbn::super(SequenceInput.handle(), self).attr("__init__")();
    tbnrows::init_group(self, header, add_button_text, focus_after_init, kwargs);
}

static py::object create_selector(py::object self, py::object focus_after_init, py::object show_delete_button,
                                  py::kwargs kwargs) {
    // The row class is fixed to ListItem; what varies is the widget inside it, through the
    // item_class keyword.
    return tbnrows::create_row(self, ListItem.get(), focus_after_init, show_delete_button, kwargs);
}

static py::object sequence_value(py::object self) {
    py::list result;
    for (py::handle row : self.attr("get_selectors")()) {
        // Repeated values are kept: valid rows 1, 2, 1 give [1, 2, 1]. With no valid row the list
        // is empty.
        if (py::bool_(row.attr("is_valid")())) result.append(row.attr("value"));
    }
    return result;
}

static void item_init(py::object self, py::object focus_after_init, py::object item_class, py::object item_kwargs,
                      py::object item_is_valid, py::kwargs kwargs) {
    // Keywords not named above, such as the selector_group and show_delete_button that create_row
    // adds, go on to the base classes.
    tbn::super(ListItem.handle(), self).attr("__init__")(**kwargs);
    self.attr("add_class")("tabulon-overflow-visible");
    self.attr("item_is_valid") = item_is_valid;
    py::dict args = py::dict(item_kwargs).attr("copy")();  // item_kwargs stays as it is
    // Written after the copy, so the row's own setting replaces a focus_after_init given in
    // item_kwargs.
    args["focus_after_init"] = focus_after_init;
    self.attr("item_input") = item_class(**args);
    // Comes last, as render reads item_input.
    self.attr("render")();
}

TBN_MODULE(sequence_input, m) {
    m.def("_accept_all", [](py::object) { return true; }, "Accepts every value.");
    py::object accept_all = m.attr("_accept_all");
    py::object vbox = tbn::ipywidgets("VBox");

    // Set before SequenceInput, whose create_selector fetches this class when a row is made.
    ListItem.set(
        tbn::Class(m, "ListItem", {base_components("SelectorMixin"), tbn::ipywidgets("HBox")},
                   "One item of a SequenceInput.")
            .def_init(&item_init, py::arg("focus_after_init") = true, py::arg("item_class") = tbn::builtin("object"),
                      py::arg("item_kwargs") = py::dict(), py::arg("item_is_valid") = accept_all)
            .property("value", [](py::object self) { return self.attr("item_input").attr("value"); })
            .def("is_valid", [](py::object self) {
                return py::bool_(self.attr("item_is_valid")(self.attr("item_input").attr("value")));
            })
            .def("render",
                 [](py::object self) {
                     self.attr("children") =
                         py::make_tuple(self.attr("item_input"), self.attr("delete_selector_button"));
                 })
            .finish());

    SequenceInput.set(
        tbn::Class(m, "SequenceInput", {base_components("SelectorGroupMixin"), vbox},
                   "Input of a list, one row per item; `value` is the list of the valid items.")
            .def_init(&sequence_init, py::arg("header") = vbox(), py::arg("add_button_text") = "add",
                      py::arg("focus_after_init") = false)
            .def("create_selector", &create_selector, py::arg("focus_after_init") = true,
                 py::arg("show_delete_button") = py::none())
            .def("get_initial_selector", &tbnrows::initial_row)
            .property("value", &sequence_value)
            .finish());
}
