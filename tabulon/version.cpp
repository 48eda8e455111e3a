// The new-version notice: a warning with links to the release history and the
// upgrade instructions when the package index knows a newer release than the one
// installed, else an empty HTML widget.
//
// The hosts of the package index and of the documentation are deployment settings
// (TABULON_PACKAGE_INDEX_URL and TABULON_DOCS_URL, read through
// tabulon.config.get_setting whenever one of the URL constants below is looked up).
// The index is only ever queried over https: without a configured https index no
// request is sent and no notice is shown; without a documentation site the notice
// carries no links.
#include "tbn/tbn.hpp"

// Module globals, read when a function runs (tests patch them); defined by
// TBN_MODULE below.
static py::object tbn_global(const char *attr);

static std::string setting(const char *name) {
    std::string text = tbn::str(tbn::import("tabulon.config", "get_setting")(name, ""));
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

static std::string link(const std::string &url, const char *text) {
    return "<a href=\"" + tbn::html_escape(url) + "\" target=\"_blank\">" + text + "</a>";
}

// The URL constants and the notice, made from the settings at every look-up
// (a module-level __getattr__: only names the module does not hold reach it).
static py::object setting_constant(py::str name) {
    std::string key = name;
    std::string index = setting("TABULON_PACKAGE_INDEX_URL");
    std::string docs = setting("TABULON_DOCS_URL");
    std::string update = docs + "/documentation/how-tos/installation-and-setup/update-to-a-new-version-of-tabulon";
    std::string history = docs + "/etc/release-history";
    if (key == "PYPI_TABULON_URL") return py::str(index + "/pypi/tabulon/json");
    if (key == "UPDATE_TABULON_VERSION_URL") return py::str(update);
    if (key == "TABULON_RELEASE_HISTORY_URL") return py::str(history);
    if (key == "NEW_VERSION_MESSAGE") {
        std::string links;
        if (!docs.empty())
            links = " " + link(history, "See what's new") + " and " + link(update, "click here to upgrade") + ".";
        return py::str("\n    A new tabulon version is available." + links + "\n");
    }
    throw py::attribute_error("module 'tabulon.version' has no attribute " + tbn::repr(name));
}

static py::object version_str_to_obj(py::object version_str) {
    return tbn_global("packaging").attr("version").attr("Version")(version_str);
}

static py::object get_installed_tabulon_version() {
    return tbn_global("_version_str_to_obj")(tbn_global("__version__"));
}

static py::object get_latest_tabulon_version(py::object timeout) {
    py::object url = tbn_global("PYPI_TABULON_URL");
    if (!py::str(url).attr("startswith")("https://").cast<bool>()) {
        tbn::raise_value_error("The package index must be reached over https, got " + tbn::repr(url));
    }
    py::object response = tbn_global("requests").attr("get")(url, "timeout"_a = timeout);
    py::object version_str;
    try {
        version_str = response.attr("json")()[py::str("info")][py::str("version")];
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        PyErr_SetObject(PyExc_RuntimeError,
                        py::make_tuple("Got unexpected response from PyPI", err.value()).ptr());
        throw py::error_already_set();
    }
    return tbn_global("_version_str_to_obj")(version_str);
}

static bool should_show_new_version_notification() {
    if (!py::bool_(tbn_global("_config").attr("SHOW_NEW_VERSION_NOTIFICATION"))) return false;
    try {
        py::object installed = tbn_global("_get_installed_tabulon_version")();
        py::object latest = tbn_global("_get_latest_tabulon_version")("timeout"_a = 1);
        return py::bool_(latest > installed);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return false;
    }
}

static py::object maybe_show_new_version_notification() {
    if (py::bool_(tbn_global("_should_show_new_version_notification")())) {
        return tbn_global("notification")(tbn_global("NEW_VERSION_MESSAGE"), "type"_a = "warning");
    }
    return tbn_global("widgets").attr("HTML")();
}

TBN_MODULE(version, m) {
    m.attr("requests") = tbn::import("requests");
    tbn::import("packaging.version");
    m.attr("packaging") = tbn::import("packaging");
    m.attr("widgets") = tbn::import("ipywidgets");
    m.attr("_config") = tbn::import("tabulon.config");
    m.attr("notification") = tbn::import("tabulon.helper.utils", "notification");
    m.attr("__version__") = tbn::import("tabulon", "__version__");

    m.def("__getattr__", &setting_constant, py::arg("name"));

    py::options options;
    options.disable_function_signatures();
    m.def("maybe_show_new_version_notification", &maybe_show_new_version_notification,
          "Return the warning about a newer tabulon release, or an empty HTML widget.");
    m.def("_should_show_new_version_notification", &should_show_new_version_notification,
          "Return True if we have a newer version and haven't informed the user yet.");
    m.def("_get_installed_tabulon_version", &get_installed_tabulon_version,
          "Return the installed tabulon version as a version object.");
    m.def("_get_latest_tabulon_version", &get_latest_tabulon_version, py::arg("timeout") = py::none(),
          "Get the latest version of tabulon from the package index.\n"
          "\n"
          ":param timeout: float or None, the time-out of the request in seconds.\n"
          ":return: the latest version as a version object.");
    m.def("_version_str_to_obj", &version_str_to_obj, py::arg("version_str"),
          "Convert the release version string into a version object.");
}
