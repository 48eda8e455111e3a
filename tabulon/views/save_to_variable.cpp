// `SaveToVariableView`: binds a deep copy of the current DataFrame to a variable of
// the user's namespace. The export runs on the error-modal decorator's timer thread;
// the window closes once the variable is written.
#include "tbn/tbn.hpp"

static py::object tbn_global(const char *attr);

static tbn::Ref SaveToVariableView;

namespace {

using tbn::truthy;

// Names that a notebook cell cannot reach, or whose loss breaks the notebook: the
// package aliases and the interpreter's own dunder names.
bool is_reserved(const std::string &name) {
    if (name == "pd" || name == "tbn") return true;
    return name.size() > 4 && name.compare(0, 2, "__") == 0 && name.compare(name.size() - 2, 2, "__") == 0;
}

void show_warning(py::object self, const std::string &html) {
    py::list children;
    children.append(tbn_global("notification")(html, "type"_a = "error"));
    self.attr("warning").attr("children") = children;
}

void init(py::object self, py::kwargs kwargs) {
    tbn::super(SaveToVariableView.handle(), self).attr("__init__")(**kwargs);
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

// The name without surrounding blanks; a name that no cell can use is refused.
bool execute(py::object self) {
    py::object name = self.attr("variable_input").attr("value").attr("strip")();
    std::string text = tbn::str(name);
    if (text.empty()) {
        show_warning(self, "The variable name cannot be empty");
        return false;
    }
    bool valid = truthy(name.attr("isidentifier")()) && !truthy(tbn::import("keyword", "iskeyword")(name));
    if (!valid || is_reserved(text)) {
        show_warning(self, "The variable name <b>" + tbn::html_escape(text) +
                               "</b> cannot be used. Please choose a valid Python variable name that is not "
                               "<b>pd</b>, <b>tbn</b> or a name with double underscores, for example "
                               "<b>df_export</b>.");
        return false;
    }
    self.attr("_assign_to_variable")();
    return true;
}

void assign_to_variable(py::object self) {
    py::object df = self.attr("df_manager").attr("get_current_df")().attr("copy")();
    py::object name = self.attr("variable_input").attr("value").attr("strip")();
    self.attr("symbols")[name] = df;
    tbn_global("log_action")("export", self, "export to variable");
}

}  // namespace

TBN_MODULE(save_to_variable, m) {
    m.attr("widgets") = tbn::import("ipywidgets");
    for (const char *name : {"Viewable", "show_loader_and_maybe_error_modal", "log_action", "notification"})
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
    cls.ns()["execute"] = m.attr("show_loader_and_maybe_error_modal")(cls.ns()["execute"]);
    SaveToVariableView.set(cls.finish());
}
