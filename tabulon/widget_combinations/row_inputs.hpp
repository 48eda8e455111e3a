// Shared pieces of the inputs that build a collection one row at a time
// (MappingInput, SequenceInput): a SelectorGroupMixin box of a header, the rows
// and the add button, whose rows all get the keywords the input was made with.
#pragma once

#include "tbn/tbn.hpp"

namespace tbnrows {

// Keeps the keywords for the rows and lays out header, rows and add button.
inline void init_group(py::handle self, py::object header, py::object add_button_text, bool focus_after_init,
                       py::kwargs kwargs) {
    self.attr("add_class")("tabulon-overflow-visible");
    self.attr("kwargs") = py::dict(kwargs);
    self.attr("focus_after_init") = focus_after_init;
    self.attr("init_selector_group")(add_button_text);
    self.attr("children") =
        py::make_tuple(header, self.attr("selector_group"), self.attr("add_selector_button"));
}

// A new row of `row_class`: the input's keywords, updated with the call's.
inline py::object create_row(py::handle self, py::handle row_class, py::object focus_after_init,
                             py::object show_delete_button, py::kwargs kwargs) {
    py::dict row_kwargs = self.attr("kwargs").attr("copy")();  // the stored keywords stay as they are
    row_kwargs.attr("update")(kwargs);
    row_kwargs["focus_after_init"] = focus_after_init;
    row_kwargs["selector_group"] = self;
    row_kwargs["show_delete_button"] = show_delete_button;
    return row_class(**row_kwargs);
}

// get_initial_selector: the first row, which has no delete button.
inline py::object initial_row(py::object self) {
    return self.attr("create_selector")("focus_after_init"_a = self.attr("focus_after_init"),
                                        "show_delete_button"_a = false);
}

}  // namespace tbnrows
