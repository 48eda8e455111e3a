// Configuration: options read by key, the display flags, and the analytics key.
#include "tbn/tbn.hpp"

#include <string>

TBN_MODULE(config, m) {
    // Flags read by their users at every call (assign to change them).
    m.attr("SHOW_TABULON_UI") = false;
    m.attr("SHOW_NEW_VERSION_NOTIFICATION") = true;

    py::dict options;
    options["global.random_seed"] = 42;
    options["plotly.row_limit"] = 10000;
    options["global.log_errors"] = false;
    m.attr("OPTIONS") = options;

    // Usage events are sent only when this environment variable holds a write key.
    m.attr("ANALYTICS_WRITE_KEY_ENV") = "TABULON_ANALYTICS_WRITE_KEY";

    m.def(
        "get_option",
        [](py::object key) -> py::object {
            py::dict opts = tbn_global("OPTIONS");
            if (!opts.contains(key)) {
                std::string known;
                for (auto kv : opts) known += (known.empty() ? "" : ", ") + tbn::repr(kv.first);
                tbn::raise(tbn::builtin("KeyError"),
                           "There is no option " + tbn::repr(key) + ". The options are: " + known);
            }
            return opts[key];
        },
        py::arg("key"), "The value of a configuration option, e.g. get_option(\"plotly.row_limit\").");

    // Deployment settings (addresses, links, sign-off) come from the environment,
    // read at every call: an unset or blank variable gives the default (None unless
    // named), so that nothing shows a made-up address.
    m.def(
        "get_setting",
        [](py::str name, py::object default_value) -> py::object {
            py::object value = tbn::import("os", "environ").attr("get")(name);
            if (value.is_none()) return default_value;
            py::object text = py::str(value).attr("strip")();
            if (py::len(text) == 0) return default_value;
            return text;
        },
        py::arg("name"), py::arg("default") = py::none(),
        "A deployment setting from the environment variable `name`, stripped; `default` when it "
        "is unset or blank.");

    m.def(
        "get_analytics_write_key",
        []() -> py::object { return tbn_global("get_setting")(tbn_global("ANALYTICS_WRITE_KEY_ENV")); },
        "The analytics write key from the environment, or None when there is none.");
}
