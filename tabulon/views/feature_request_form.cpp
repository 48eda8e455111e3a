// `FeatureRequestForm`: the tab for users who did not find an operation; it offers
// a prepared mail to the feedback contact address (the setting
// TABULON_CONTACT_ADDRESS). While it is unset there is nowhere to write:
// `is_available()` answers false and the main interface offers no such tab (shown
// anyway, it has no mail link).
#include "tbn/tbn.hpp"

static py::object tbn_global(const char *attr);

namespace {

constexpr const char *MAIL_QUERY =
    "?subject=Did not find what I was looking for&body=I used tabulon and searched for [PLEASE FILL IN] because I "
    "wanted to do [PLEASE FILL IN].%0D%0A %0D%0AFor example: I searched for 'drop NA' because I wanted to 'delete "
    "missing values'%0D%0A %0D%0A %0D%0A";

void render(py::object self) {
    std::string text = "Let us know so that we can build it for you!<br><br>";
    py::object address = tbn_global("get_setting")("TABULON_CONTACT_ADDRESS");
    if (!address.is_none()) {
        std::string shown = tbn::html_escape(tbn::str(address));
        text += "Send us an email to <b><a href=\"mailto:" + shown + MAIL_QUERY + "\">" + shown + "</a></b>";
    }
    self.attr("set_title")("Not found what you're looking for?");
    self.attr("set_content")(tbn_global("notification")(text));
}

}  // namespace

TBN_MODULE(feature_request_form, m) {
    m.attr("TabViewable") = tbn::import("tabulon.helper", "TabViewable");
    m.attr("notification") = tbn::import("tabulon.helper", "notification");
    m.attr("get_setting") = tbn::import("tabulon.config", "get_setting");
    tbn::Class(m, "FeatureRequestForm", {m.attr("TabViewable")},
               "A tab that asks the user to tell us which operation they did not find")
        .def("render", &render)
        .def_static("is_available", []() { return !tbn_global("get_setting")("TABULON_CONTACT_ADDRESS").is_none(); })
        .finish();
}
