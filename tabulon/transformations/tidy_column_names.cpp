// Cleaning all column names in one fixed chain: strip, camel case to snake case,
// lower case, one underscore for runs of separators (blanks, tabs, underscores, hyphens),
// and without the characters {}()<>.!?\:;, (the screen's text lists them).
//
// The replacements are regular expressions (`regex=True`: pandas replaces literal
// text otherwise). Labels that are not text are cleaned as their text
// (`astype(str)`), where the text accessor would turn them into missing names.
// With several header levels, each level is cleaned on its own. A one-level header
// keeps a name for every column: an emptied name becomes "unnamed", and equal cleaned
// names are numbered.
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
           line + ".str.replace('[ \\t_-]+', '_', regex=True)" + line + ".str.replace('" + REMOVED_CHARACTERS +
           "', '', regex=True)";
}

// The names that the chain gives for a one-level header, as a list of texts; None when
// they cannot be computed here (pandas then tells when the code runs).
py::object cleaned_names(py::object self) {
    try {
        return py::list(self.attr("eval_code")(py::str("(" + tbn::str(helper("DF_OLD")) + ".columns.astype(str)" +
                                                       cleaning_chain(0) + ")")));
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return py::none();
    }
}

// What follows the chain for a one-level header: a name that the chain leaves empty
// becomes "unnamed", and names that would be equal get a number, as pandas numbers
// the repeated names of a file (ab, ab_1, ab_2), so that every cleaned column keeps a
// name of its own. Nothing when the names need neither.
std::string unique_names_code(py::object self, const std::string &df) {
    py::object names = cleaned_names(self);
    if (names.is_none()) return "";
    // pandas 3 keeps a missing label missing (not text) through the chain.
    auto is_empty = [](py::handle name) { return py::isinstance<py::str>(name) && py::len(name) == 0; };
    bool empty = false;
    for (py::handle name : names) empty = empty || is_empty(name);
    std::string code;
    if (empty)
        code += "\ncleaned_column_names = cleaned_column_names.str.replace('^$', 'unnamed', regex=True)";
    py::list filled;
    for (py::handle name : names)
        if (py::isinstance<py::str>(name)) filled.append(is_empty(name) ? py::str("unnamed") : py::str(name));
    if (py::len(tbn::builtin("set")(filled)) == py::len(filled)) return code;
    return code +
           "\ntaken_column_names = set()"
           "\nunique_column_names = []"
           "\nfor name in cleaned_column_names:"
           "\n    candidate, number = name, 0"
           "\n    while candidate in taken_column_names:"
           "\n        number += 1"
           "\n        candidate = f'{name}_{number}'"
           "\n    taken_column_names.add(candidate)"
           "\n    unique_column_names.append(candidate)"
           "\ncleaned_column_names = unique_column_names";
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
                     return py::str(head + df + ".columns.astype(str)" + cleaning_chain(head.size()) + ")" +
                                    unique_names_code(self, df) + "\n" + df + ".columns = cleaned_column_names");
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
