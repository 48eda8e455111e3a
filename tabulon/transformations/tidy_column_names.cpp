// Cleaning all column names in one fixed chain: strip, camel case to snake case,
// lower case, one underscore for runs of separators (blanks, underscores, hyphens),
// and without the characters {}()<>.!?\:;, (the screen's text lists them).
//
// The replacements are regular expressions (`regex=True`: pandas replaces literal
// text otherwise). Labels that are not text are cleaned as their text
// (`astype(str)`), where the text accessor would turn them into missing names.
// With several header levels, each level is cleaned on its own.
#include "tbn/tbn.hpp"

static py::object tbn_global(const char *attr);

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }

// The characters that the last step removes, as the class of a regular expression
// in a string literal (four backslashes stand for one backslash character).
const char *REMOVED_CHARACTERS = "[}{)(><.!?\\\\\\\\:;,-]";

// Other punctuation (quotes, "=", "#", "/", line breaks) stays: the text names
// exactly what is removed. (Hyphens are separators, which become underscores before.)
const char *EXPLANATION =
    "Remove leading and trailing whitespaces, convert to\n"
    "                <code>snake_case</code>, and remove these characters: "
    "<code>{ } ( ) &lt; &gt; . ! ? \\ : ; ,</code>";

// The feature note links to the feature-request address, a setting; without one
// there is no note.
py::object feature_note() {
    py::object address = tbn::import("tabulon.config", "get_setting")("TABULON_CONTACT_ADDRESS");
    if (address.is_none()) return py::none();
    std::string href = "mailto:" + tbn::str(tbn::import("urllib.parse", "quote")(address, "safe"_a = "@"));
    std::string text = "<b>Like this feature?</b>\n"
                       "                <p>If you like this feature and want us to add more options, please\n"
                       "                <a href=\"" +
                       tbn::html_escape(href) +
                       "\" target=\"_blank\">\n"
                       "                send us a message</a>.</p>";
    return helper("notification")(text, "type"_a = "info");
}

// The cleaning steps after the names' text, one per line at `indent` blanks.
std::string cleaning_chain(size_t indent) {
    std::string line = "\n" + std::string(indent, ' ');
    return line + ".str.strip()" + line +
           ".str.replace('((?<=[a-z0-9])[A-Z]|(?!^)[A-Z](?=[a-z]))', r'_\\1', regex=True)" + line + ".str.lower()" +
           line + ".str.replace('[ _-]+', '_', regex=True)" + line + ".str.replace('" + REMOVED_CHARACTERS +
           "', '', regex=True)";
}

}  // namespace

TBN_MODULE(tidy_column_names, m) {
    tbn::Class(m, "TidyColumnNames", {helper("Transformation")},
               "Cleans the column names (make them lower case / snake_case, remove punctuation, etc.)")
        .def_init([](py::object self, py::kwargs kwargs) {
            tbn::super(tbn_global("TidyColumnNames"), self).attr("__init__")(**kwargs);
        })
        .def("render",
             [](py::object self, py::kwargs) {
                 self.attr("set_title")("Clean column names");
                 py::list content;
                 content.append(tbn::ipywidgets("HTML")(EXPLANATION));
                 content.append(helper("VSpace")("xl"));
                 py::object note = feature_note();
                 if (!note.is_none()) content.append(note);
                 self.attr("set_content")(*py::tuple(content));
             })
        .def("get_description", [](py::object) { return "<b>Clean column names</b>"; })
        .def("get_code",
             [](py::object self) {
                 std::string df = tbn::str(helper("DF_OLD"));
                 py::object columns = self.attr("get_df")().attr("columns");
                 if (!py::isinstance(columns, tbn::import("pandas", "MultiIndex"))) {
                     std::string head = "cleaned_column_names = (";
                     return py::str(head + df + ".columns.astype(str)" + cleaning_chain(head.size()) +
                                    ")\n" + df + ".columns = cleaned_column_names");
                 }
                 // Two or more header levels: every level is cleaned on its own.
                 std::string head = "cleaned_column_names = pd.MultiIndex.from_arrays([(";
                 std::string level = df + ".columns.get_level_values(level).astype(str)";
                 return py::str(head + level + cleaning_chain(head.size()) + ")\n" +
                                std::string(head.size() - 1, ' ') + "for level in range(" + df +
                                ".columns.nlevels)], names=" + df + ".columns.names)\n" + df +
                                ".columns = cleaned_column_names");
             })
        .finish();
}
