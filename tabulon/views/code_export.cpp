// `CodeExportView`: the code of all transformations so far, in a text area with a
// button that copies it.
#include "tbn/tbn.hpp"

// Takes one snapshot of the transformations code per render and hands the same string to the view,
// the copy button and the text area, so later transformations appear only after another render.
// Collaborators are looked up as module attributes when needed, so the module body must set them
// first.
static py::object tbn_global(const char *attr);

namespace {

void render(py::object self) {
    py::object widgets = tbn_global("widgets");
    py::object code = self.attr("df_manager").attr("get_transformations_code")();
    self.attr("code") = code;
    // The view holds the button and the button holds this callback; a strong capture of the view
    // would close a reference cycle. A click after the view is gone logs nothing.
    py::object view = tbn::import("weakref", "ref")(self);
    py::object on_click = py::cpp_function([view](py::object) {
        py::object owner = view();
        if (!owner.is_none()) tbn_global("log_action")("export", owner, "click copy code");
    });
    self.attr("clipboard_button") =
        tbn_global("ClipboardButton")("copy_string"_a = code, "style"_a = "primary", "on_click"_a = on_click);
    self.attr("textarea") = widgets.attr("Textarea")("value"_a = code, "layout"_a = widgets.attr("Layout")("width"_a = "auto"));
    self.attr("textarea").attr("add_class")("tabulon-code-export");
    self.attr("set_title")("Export code");
    // Both widgets exist even for empty code; only the displayed content differs.
    if (tbn::str(code).empty()) {
        self.attr("set_content")(
            widgets.attr("HTML")("Currently, there is no code to export. Please add some transformations"));
    } else {
        self.attr("set_content")(self.attr("clipboard_button"), self.attr("textarea"));
    }
}

}  // namespace

TBN_MODULE(code_export, m) {
    m.attr("widgets") = tbn::import("ipywidgets");
    m.attr("Viewable") = tbn::import("tabulon.helper", "Viewable");
    m.attr("log_action") = tbn::import("tabulon.helper", "log_action");
    m.attr("ClipboardButton") = tbn::import("tabulon.widgets", "ClipboardButton");
    tbn::Class(m, "CodeExportView", {m.attr("Viewable")}, "A view to export the current transformations code")
        .def("render", &render)
        .finish();
}
