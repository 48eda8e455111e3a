// `SaveAsCSVView`: writes the current DataFrame to a CSV file (without the row
// index) on the error-modal decorator's timer thread. A relative name is taken from
// the kernel's working folder and "~" is the home folder; the form shows the full
// path that will be written, and an existing file is replaced only after the user
// executes a second time. Once written, the form stays open and says where the file
// went.
#include "tbn/tbn.hpp"

#include <cctype>

static py::object tbn_global(const char *attr);

static tbn::Ref SaveAsCSVView;

namespace {

using tbn::truthy;

void show_warning(py::object self, const std::string &html, const char *type = "error") {
    py::list children;
    children.append(tbn_global("notification")(html, "type"_a = type));
    self.attr("warning").attr("children") = children;
}

// The path that pandas writes to: "~" stands for the home folder, a relative path is
// taken from the kernel's working folder. The check, the question and the form all
// use this path, and so does the writing.
py::object full_path(py::object self) {
    py::object typed = self.attr("file_name_input").attr("value");
    return tbn::import("os.path", "abspath")(tbn::import("os.path", "expanduser")(typed));
}

// A name like "file:///x.csv" or "s3://b/x.csv": pandas would take it for an address.
bool looks_like_url(const std::string &text) {
    size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                  (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

void update_target(py::object self, py::object) {
    std::string text = tbn::str(self.attr("file_name_input").attr("value"));
    std::string shown = text.empty() || looks_like_url(text) ? "" : "Writes to <code>" + tbn::html_escape(tbn::str(full_path(self))) + "</code>";
    self.attr("target_path").attr("value") = "<span style='color:#808080'>" + shown + "</span>";
}

void render(py::object self) {
    py::object widgets = tbn_global("widgets");
    py::object header = widgets.attr("HTML")("Export to CSV file in local directory");
    self.attr("_confirmed_path") = py::none();
    self.attr("file_name_input") = tbn_global("Text")("value"_a = "df.csv", "execute"_a = self,
                                                      "on_change"_a = self.attr("_update_target"));
    self.attr("target_path") = widgets.attr("HTML")();
    self.attr("_update_target")(py::none());
    self.attr("warning") = widgets.attr("VBox")();
    self.attr("execute_button") = tbn_global("Button")("description"_a = "Execute", "style"_a = "primary",
                                                       "on_click"_a = self.attr("_click_execute"));
    self.attr("set_title")("Export to CSV");
    self.attr("set_content")(header, self.attr("file_name_input"), self.attr("target_path"), self.attr("warning"),
                             widgets.attr("HTML")("<br>"), self.attr("execute_button"));
}

bool execute(py::object self) {
    if (tbn::str(self.attr("file_name_input").attr("value")).empty()) {
        show_warning(self, "The file/path name cannot be empty");
        return false;
    }
    std::string typed = tbn::str(self.attr("file_name_input").attr("value"));
    if (looks_like_url(typed)) {
        show_warning(self, "<b>" + tbn::html_escape(typed) +
                               "</b> looks like an internet address. Please type the name or path of a file "
                               "on this computer, for example <b>df.csv</b>.");
        return false;
    }
    // Nothing is lost without asking: an existing file is replaced only when the
    // user executes again for the same path.
    py::object path = full_path(self);
    if (truthy(tbn::import("os.path", "isfile")(path)) && !path.equal(self.attr("_confirmed_path"))) {
        self.attr("_confirmed_path") = path;
        show_warning(self,
                     "The file <b>" + tbn::html_escape(tbn::str(path)) +
                         "</b> already exists. Click \"Execute\" again to replace it.",
                     "warning");
        return false;
    }
    self.attr("_save_as_csv")();
    // The window stays open and says where the file went; writing again asks first.
    self.attr("_confirmed_path") = py::none();
    show_warning(self, "The DataFrame was written to <code>" + tbn::html_escape(tbn::str(path)) + "</code>.", "info");
    return false;
}

void save_as_csv(py::object self) {
    py::object df = self.attr("df_manager").attr("get_current_df")();
    df.attr("to_csv")(full_path(self), "index"_a = false);
    tbn_global("log_action")("export", self, "export to csv");
}

}  // namespace

TBN_MODULE(save_as_csv, m) {
    m.attr("widgets") = tbn::import("ipywidgets");
    for (const char *name : {"Viewable", "show_loader_and_maybe_error_modal", "log_action", "notification"})
        m.attr(name) = tbn::import("tabulon.helper", name);
    m.attr("Text") = tbn::import("tabulon.widgets", "Text");
    m.attr("Button") = tbn::import("tabulon.widgets", "Button");

    tbn::Class cls(m, "SaveAsCSVView", {m.attr("Viewable")}, "A view to export the current Dataframe to CSV");
    cls.def("render", &render)
        .def("execute", &execute)
        .def("_update_target", &update_target, py::arg("widget"))
        .def("_click_execute", [](py::object self, py::object) { self.attr("execute")(); }, py::arg("button"))
        .def("_save_as_csv", &save_as_csv);
    cls.ns()["execute"] = m.attr("show_loader_and_maybe_error_modal")(cls.ns()["execute"]);
    SaveAsCSVView.set(cls.finish());
}
