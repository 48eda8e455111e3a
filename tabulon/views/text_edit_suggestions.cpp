// `TextEditSuggestions`: offers for a text highlighted in one column: find and
// replace it, split the column at it, or keep the rows that contain it. Each offer
// opens its transformation, filled in, on the main interface's side window.
#include "tbn/tbn.hpp"

// Builds the three offers once, in the constructor, and only lays them out in render. Each button
// carries the keyword arguments of its screen from then on; a click builds that screen with the
// view's current df_manager and column, adds it to the target outlet, and then hides the view's
// own outlet if it is a different one.
static py::object tbn_global(const char *attr);

static tbn::Ref TextEditSuggestions;

namespace {

// The HTML widget renders description as markup, so dynamic text must arrive escaped, as shown()
// returns it.
py::object box(py::object button, const std::string &description) {
    return tbn::ipywidgets("VBox")(py::make_tuple(button, tbn::ipywidgets("HTML")(description)));
}

// py::str comes first because a column label need not be a string: the label 3 reads '3'.
std::string shown(py::object value) { return "'" + tbn::html_escape(tbn::str(py::str(value))) + "'"; }

void init(py::object self, py::object side_window_outlet, py::object column, py::object string_, py::kwargs kwargs) {
    // Naming this class, not the type of self, keeps a subclass from calling this constructor
    // again without end.
    tbn::super(TextEditSuggestions.handle(), self).attr("__init__")(**kwargs);
    // Set before the offers are made: make_button reads it when no outlet is given.
    self.attr("side_window_outlet") = side_window_outlet;
    self.attr("column") = column;
    std::string col = shown(column), text = shown(string_);

    // The split and find-and-replace screens: the column and the text preset, the
    // column select not focused.
    auto text_offer = [&](const char *label, const char *screen, const char *text_key, const std::string &line) {
        py::dict options("selected_column_name"_a = column, "focus_column_input_after_init"_a = false);
        // The preset gets the raw string_; the escaped text is for the descriptions only.
        options[text_key] = string_;
        return box(self.attr("_make_button")(label, tbn_global(screen), "default_manipulation_options"_a = options),
                   line);
    };
    self.attr("split_string") = text_offer("Split string", "SplitString", "selected_pattern",
                                           "Split text in " + col + " based on the delimiter " + text);
    self.attr("replace") = text_offer("Find and replace text", "FindAndReplaceText", "find",
                                      "Find and replace text " + text + " in " + col);

    // RowFilter takes its presets as two keywords of its own, not as default_manipulation_options.
    self.attr("contains") =
        box(self.attr("_make_button")("Filter rows", tbn_global("RowFilter"), "default_filter"_a = tbn_global("CONTAINS"),
                                      "default_filter_kwargs"_a = py::dict("value"_a = string_)),
            "Filter rows that contain " + text + " in " + col);
}

void render(py::object self) {
    py::object spacer = tbn_global("VSpace")("sm");
    self.attr("set_title")("Suggestions");
    self.attr("set_content")(self.attr("replace"), spacer, self.attr("split_string"), spacer, self.attr("contains"));
}

void open_screen(py::object self, py::object transformer, py::object new_outlet, py::dict kwargs) {
    // kwargs must not hold df_manager or column: a keyword given twice makes the call throw.
    py::object screen = transformer("df_manager"_a = self.attr("df_manager"), "column"_a = self.attr("column"), **kwargs);
    screen.attr("add_to")(new_outlet);
    py::object own = py::getattr(self, "outlet", py::none());
    // When both screens share one outlet, hiding it would hide the screen just added.
    if (own.is(new_outlet) || own.equal(new_outlet)) return;
    tbn::sleep(1.0);  // releases the GIL: timers and background builds go on
    own.attr("hide")();
}

py::object make_button(py::object self, py::object description, py::object transformer, py::object new_outlet,
                       py::kwargs kwargs) {
    // Resolved when the button is made, so a later change of side_window_outlet does not reach
    // existing buttons.
    if (new_outlet.is_none()) new_outlet = self.attr("side_window_outlet");
    // The view holds its buttons and they hold this callback. A strong reference captured in the
    // C++ lambda would close a cycle that Python's garbage collector cannot see, and the view
    // would never be freed.
    py::object view = tbn::import("weakref", "ref")(self);
    py::dict screen_kwargs(kwargs);
    py::object on_click = py::cpp_function(
        [view, transformer, new_outlet, screen_kwargs](py::object) {
            // None once the view is gone; the click then does nothing.
            py::object owner = view();
            if (!owner.is_none()) open_screen(owner, transformer, new_outlet, screen_kwargs);
        },
        py::name("render_transformation_and_close_current_view"));
    return tbn_global("Button")(description, "on_click"_a = on_click);
}

}  // namespace

TBN_MODULE(text_edit_suggestions, m) {
    m.attr("Viewable") = tbn::import("tabulon.helper", "Viewable");
    m.attr("VSpace") = tbn::import("tabulon.helper", "VSpace");
    m.attr("Button") = tbn::import("tabulon.widgets", "Button");
    m.attr("RowFilter") = tbn::import("tabulon.transformations.row_filter", "RowFilter");
    m.attr("CONTAINS") = tbn::import("tabulon.transformations.row_filter", "CONTAINS");
    m.attr("SplitString") = tbn::import("tabulon.transformation_plugins.text_transformations", "SplitString");
    m.attr("FindAndReplaceText") =
        tbn::import("tabulon.transformation_plugins.text_transformations", "FindAndReplaceText");

    TextEditSuggestions.set(
        tbn::Class(m, "TextEditSuggestions", {m.attr("Viewable")},
                   "Suggestions of text operations for a text highlighted in a column")
            .def_init(&init, py::arg("side_window_outlet"), py::arg("column"), py::arg("string_"))
            .def("render", &render)
            .def("_make_button", &make_button, py::arg("description"), py::arg("transformer"),
                 py::arg("new_outlet") = py::none())
            .finish());
}
