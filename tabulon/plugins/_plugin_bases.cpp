// The bases of user plugins: `TransformationPlugin` (a Transformation), `LoaderPlugin`
// (a Loader) and `ViewPlugin` (a TabViewable). Each adds the class attributes `name`
// and `description`, a default `render`, and registration with the plugin registry
// (tabulon.plugins._registry), which gives the base `get_plugins()`.
//
// Every method here takes and ignores further arguments, so that plugins may call
// them from their own overrides in any form.
#include "tbn/tbn.hpp"

tbn::Ref TransformationBase_, LoaderBase_;

namespace {

py::object viewables(const char *name) { return tbn::import("tabulon.helper.screen_viewables", name); }

// <name>: the class attribute `name`, read through the instance (a plugin may set it).
py::object name_of(py::object self) { return self.attr("name"); }

py::object not_implemented(py::object, py::args, py::kwargs) { tbn::raise_not_implemented(); }

void transformation_render(py::object self, py::args, py::kwargs) {
    self.attr("set_title")(name_of(self));
    self.attr("set_content")();
}

py::str transformation_get_description(py::object self, py::args, py::kwargs) {
    return py::str("<b>" + tbn::str(name_of(self)) + "</b>");
}

// A plugin's `get_code` must give text: anything else (None of a plugin that forgot
// to return its template) would run as code and be recorded as a step.
py::object checked_final_code(py::handle base, py::object self) {
    // An execution wrote the code once already (kept while its record is made).
    py::object code = py::getattr(self, "_tbn_execution_code", py::none());
    if (code.is_none()) code = self.attr("get_code")();
    if (!py::isinstance<py::str>(code)) {
        py::object cls = py::type::of(self);
        tbn::raise(tbn::import("tabulon.helper", "TabulonError"),
                   "The plugin <b>" + tbn::html_escape(tbn::str(name_of(self))) + "</b> (class " +
                       tbn::html_escape(tbn::str(cls.attr("__qualname__"))) +
                       ") gave no code: its <code>get_code</code> returned " +
                       tbn::html_escape(tbn::repr(code).substr(0, 80)) +
                       " instead of a text of Python code.<br>Nothing was run. Please let the plugin's "
                       "author know.");
    }
    return tbn::super(base, self).attr("get_final_code")();
}

void loader_render(py::object self, py::args, py::kwargs) {
    self.attr("set_title")(name_of(self));
    self.attr("set_content")(self.attr("new_df_name_group"), self.attr("spacer"), self.attr("execute_button"));
}

void view_render(py::object self, py::args, py::kwargs) {
    self.attr("set_title")(name_of(self));
    self.attr("set_content")();
}

const char *const TRANSFORMATION_PLUGIN_DOC =
    "Base class for transformation plugins: custom transformations that are offered in the\n"
    "main interface beside the built-in ones.\n"
    "\n"
    "Set `name` and `description`, return the pandas code template from `get_code` (with the\n"
    "placeholders DF_OLD and DF_NEW of tabulon.plugins) and draw the inputs in `render`.\n"
    "Writing plugins is a large topic: see the plugin guide in the README of tabulon and the\n"
    "transformation plugins that ship in tabulon.transformation_plugins as examples.";

const char *const LOADER_PLUGIN_DOC =
    "Base class for loader plugins: custom loaders that are offered on the start screen\n"
    "(displaying the package object `tbn`) and create a first DataFrame.\n"
    "\n"
    "Set `name` (and `new_df_name_placeholder`, the prefilled variable name), and return\n"
    "the loading code from `get_code`; it binds the new DataFrame to DF_NEW.\n"
    "Writing plugins is a large topic: see the plugin guide in the README of tabulon and the\n"
    "loader plugins that ship in tabulon.loaders as examples.";

const char *const VIEW_PLUGIN_DOC =
    "Base class for view plugins: custom views that open in a tab of the main interface.\n"
    "\n"
    "Set `name` and draw the view in `render` from `get_df()` or `df_manager`.\n"
    "Writing plugins is a large topic: see the plugin guide in the README of tabulon.";

}  // namespace

TBN_MODULE(_plugin_bases, m) {
    py::object create_plugin_base_class = tbn::import("tabulon.plugins._registry", "create_plugin_base_class");

    py::object transformation =
        tbn::Class(m, "TransformationPlugin", {viewables("Transformation")}, TRANSFORMATION_PLUGIN_DOC)
            .def("get_code", &not_implemented)
            .attr("name", py::none())
            .attr("description", py::str(""))
            .def("render", &transformation_render)
            .def("get_description", &transformation_get_description)
            .def("get_final_code",
                 [](py::object self) { return checked_final_code(TransformationBase_.handle(), self); })
            .finish();
    TransformationBase_.set(transformation);
    m.attr("TransformationPlugin") = create_plugin_base_class(transformation);

    py::object loader = tbn::Class(m, "LoaderPlugin", {viewables("Loader")}, LOADER_PLUGIN_DOC)
                            .def("get_code", &not_implemented)
                            .attr("name", py::none())
                            .attr("description", py::str(""))
                            .def("render", &loader_render)
                            .def("get_final_code",
                                 [](py::object self) { return checked_final_code(LoaderBase_.handle(), self); })
                            .finish();
    LoaderBase_.set(loader);
    m.attr("LoaderPlugin") = create_plugin_base_class(loader);

    py::object view = tbn::Class(m, "ViewPlugin", {viewables("TabViewable")}, VIEW_PLUGIN_DOC)
                          .attr("name", py::none())
                          .attr("description", py::str(""))
                          .def("render", &view_render)
                          .finish();
    m.attr("ViewPlugin") = create_plugin_base_class(view);
}
