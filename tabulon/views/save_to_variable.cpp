// `SaveToVariableView`: binds a deep copy of the current DataFrame to a variable of
// the user's namespace. The export runs on the error-modal decorator's timer thread;
// the window closes once the variable is written.
#include "tbn/tbn.hpp"

// Checks the typed name, copies the DataFrame and stores the copy in the symbols mapping that the
// DataFrame manager exposes. Button clicks and the text field both lead to `execute`, which strips
// and checks the name and then calls `_assign_to_variable` through the Python object. A refused
// name is reported inside the form and `execute` returns false; true means the variable was
// written. The module body has to fill the globals and wrap `execute` in the error-modal decorator
// before the class is finished.
static py::object tbn_global(const char *attr);

static tbn::Ref SaveToVariableView;

namespace {

using tbn::truthy;

// Replaces the children of the warning box, so a new message takes the place of the previous one
// instead of piling up below it.
void show_warning(py::object self, const std::string &html) {
    py::list children;
    children.append(tbn_global("notification")(html, "type"_a = "error"));
    self.attr("warning").attr("children") = children;
}

void init(py::object self, py::kwargs kwargs) {
    tbn::super(SaveToVariableView.handle(), self).attr("__init__")(**kwargs);
    // The manager's own mapping is kept, not a copy, because storing into it is what makes the
    // variable appear.
    self.attr("symbols") = self.attr("df_manager").attr("symbols");
}

void render(py::object self) {
    py::object widgets = tbn_global("widgets");
    py::object header = widgets.attr("HTML")("Export copy of current dataframe to variable");
    self.attr("variable_input") =
        tbn_global("Text")("value"_a = "", "placeholder"_a = "Variable name", "execute"_a = self);
    self.attr("warning") = widgets.attr("VBox")();
    self.attr("execute_button") = tbn_global("Button")("description"_a = "Execute", "style"_a = "primary",
                                                       "on_click"_a = self.attr("_click_execute"));
    self.attr("set_title")("Export to variable");
    self.attr("set_content")(header, self.attr("variable_input"), self.attr("warning"), widgets.attr("HTML")("<br>"),
                             self.attr("execute_button"));
}

// The name without surrounding blanks; a name that no DataFrame may be bound to is
// refused with the reason.
bool execute(py::object self) {
    py::object name = self.attr("variable_input").attr("value").attr("strip")();
    std::string text = tbn::str(name);
    if (text.empty()) {
        show_warning(self, "The variable name cannot be empty");
        return false;
    }
    // The frame's own name may be overwritten, as any DataFrame variable.
    py::object current = self.attr("df_manager").attr("get_current_df_name")();
    // Only a TabulonError is an answer to the user and becomes a message in the form. Other Python
    // errors are rethrown to the decorator around `execute`.
    try {
        tbn_global("check_df_name")(name, self.attr("symbols"), current);
    } catch (py::error_already_set &err) {
        if (!err.matches(tbn_global("TabulonError"))) throw;
        show_warning(self, tbn::str(err.value()));
        return false;
    }
    self.attr("_assign_to_variable")();
    return true;
}

void assign_to_variable(py::object self) {
    // `copy()` in pandas is deep by default, so later changes to the stored frame leave the
    // current one alone.
    py::object df = self.attr("df_manager").attr("get_current_df")().attr("copy")();
    py::object name = self.attr("variable_input").attr("value").attr("strip")();
    self.attr("symbols")[name] = df;
    tbn_global("log_action")("export", self, "export to variable");
}

}  // namespace

TBN_MODULE(save_to_variable, m) {
    m.attr("widgets") = tbn::import("ipywidgets");
    for (const char *name : {"Viewable", "show_loader_and_maybe_error_modal", "log_action", "notification",
                             "check_df_name", "TabulonError"})
        m.attr(name) = tbn::import("tabulon.helper", name);
    m.attr("Text") = tbn::import("tabulon.widgets", "Text");
    m.attr("Button") = tbn::import("tabulon.widgets", "Button");

    tbn::Class cls(m, "SaveToVariableView", {m.attr("Viewable")},
                   "A view to export the current Dataframe to a variable");
    cls.def_init(&init)
        .def("render", &render)
        .def("execute", &execute)
        .def("_click_execute", [](py::object self, py::object) { self.attr("execute")(); }, py::arg("button"))
        .def("_assign_to_variable", &assign_to_variable);
    // Replaces the plain function in the class namespace before `finish`, so `self.execute()` from
    // the click handler runs the decorated one.
    cls.ns()["execute"] = m.attr("show_loader_and_maybe_error_modal")(cls.ns()["execute"]);
    SaveToVariableView.set(cls.finish());
}
