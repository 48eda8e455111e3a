// `FrameVisualization`: the exploration tab. It shows a loading placeholder and
// builds the exploration overview of the current DataFrame off the kernel thread;
// only the newest build's overview is shown, and a failed build shows its error.
//
// The overview comes from `plot` of tabulon.explore.__modules__ (with neither x nor
// y); while that module has no `plot`, its `overview` is used, which is what `plot`
// returns for a whole DataFrame.
#include "tbn/tbn.hpp"

static py::object tbn_global(const char *attr);

namespace {

py::object explore_entry() {
    py::object explore = tbn::import("tabulon.explore.__modules__");
    if (py::hasattr(explore, "plot")) return explore.attr("plot");
    return explore.attr("overview");
}

void show_plot(py::object self, py::object build) {
    auto is_newest = [&] { return py::object(self.attr("_build_number")).equal(build); };
    if (!is_newest()) return;
    try {
        py::object df_manager = self.attr("df_manager");
        py::object widget = explore_entry()(
            self.attr("df"), "df_manager"_a = df_manager, "parent_tabs"_a = self.attr("parent_tabs"),
            "preview_columns_selection"_a = df_manager.attr("get_preview_columns_selection")());
        if (is_newest()) self.attr("set_content")(widget);
    } catch (py::error_already_set &err) {
        if (!is_newest()) return;
        tbn_global("log_error")("catched error", self, "show error output", "error"_a = err.value());
        std::string text = "<b>Error:</b> The overview could not be built: " +
                           tbn::html_escape(tbn::str(py::type::handle_of(err.value()).attr("__name__")) + ": " +
                                            tbn::str(py::str(err.value())));
        self.attr("set_content")(tbn_global("notification")(text, "type"_a = "error"));
    }
}

void render(py::object self) {
    py::object widgets = tbn_global("widgets");
    self.attr("df") = self.attr("df_manager").attr("get_current_df")();
    self.attr("set_title")("Exploration");
    py::object loading = tbn::import("tabulon.explore.__modules__", "get_loading_widget")();
    self.attr("set_content")(widgets.attr("VBox")(
        py::make_tuple(loading, widgets.attr("HTML")("<br><br><br><br><br><br><br><br><br><br><br>"))));
    py::object build = py::int_(py::getattr(self, "_build_number", py::int_(0)).cast<long long>() + 1);
    self.attr("_build_number") = build;
    py::object view = tbn::import("weakref", "ref")(self);
    tbn_global("execute_asynchronously")(py::cpp_function([view, build]() {
        py::object owner = view();
        if (!owner.is_none()) show_plot(owner, build);
    }, py::name("show_plot")));
}

}  // namespace

TBN_MODULE(frame_visualization, m) {
    m.attr("widgets") = tbn::import("ipywidgets");
    for (const char *name : {"TabViewable", "execute_asynchronously", "notification", "log_error"})
        m.attr(name) = tbn::import("tabulon.helper", name);
    tbn::Class(m, "FrameVisualization", {m.attr("TabViewable")}, "The exploration tab of a dataframe")
        .def("render", &render)
        // One exploration tab per tab section: opening it again brings it forward.
        .def("shows_same_view_as",
             [](py::object self, py::object other) { return py::type::handle_of(other).is(py::type::handle_of(self)); },
             py::arg("other"))
        .finish();
}
