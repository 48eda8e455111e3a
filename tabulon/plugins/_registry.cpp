// The plugin registry: `create_plugin_base_class(cls)` makes a class a plugin base,
// whose class operation `get_plugins()` lists the classes derived from it.
//
// A plugin is registered by its class statement: the registry asks the base for
// its subclasses at every call, so a plugin defined in a notebook cell after the
// package was imported is listed at once. The list is depth-first in the order in
// which the classes were defined, without the base itself. A class defined again
// under the same module and qualified name (a notebook cell run twice) replaces the
// earlier one in its place, so the user sees each plugin once, in its latest form.
#include "tbn/tbn.hpp"

namespace {

void collect(py::handle cls, py::dict &found, py::set &seen) {
    for (py::handle sub : cls.attr("__subclasses__")()) {
        if (seen.contains(sub)) continue;  // reached again through a second base
        seen.add(sub);
        py::tuple key = py::make_tuple(py::getattr(sub, "__module__", py::none()),
                                       py::getattr(sub, "__qualname__", py::none()));
        // A key seen before keeps its first place and takes the newest definition.
        found[key] = sub;
        collect(sub, found, seen);
    }
}

py::list get_plugins(py::object cls) {
    py::dict found;
    py::set seen;
    collect(cls, found, seen);
    py::list out;
    for (auto item : found) out.append(item.second);
    return out;
}

py::object create_plugin_base_class(py::object cls) {
    py::object fn = py::cpp_function(&get_plugins, py::name("get_plugins"),
                                     py::doc("The plugin classes derived from this base, in the order "
                                             "of their definition."));
    py::setattr(cls, "get_plugins", tbn::builtin("classmethod")(fn));
    return cls;
}

}  // namespace

TBN_MODULE(_registry, m) {
    m.def("create_plugin_base_class", &create_plugin_base_class, py::arg("cls"),
          "Make `cls` a plugin base: it gains the class operation get_plugins(), which lists "
          "every class derived from it. Returns the class.");
}
