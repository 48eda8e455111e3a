// Text inputs that propose completions while the user types: column names, and
// names of a namespace (through jedi) when that is switched on. The browser asks
// with a "completion_request"; the work runs off the kernel thread and answers only
// while no newer request has arrived. Messages: see the contract in button.cpp.
#include "tbn/tbn.hpp"
#include "frame.hpp"

// Answers completion requests from a text input with a short list of label and completion pairs.
// handle_message_from_js numbers each request in `_completion_id` and passes it to
// create_completions, which hands complete_request to a helper for asynchronous work. That work
// asks the widget's own methods for column names and, if wanted, for jedi's names, and sends the
// list only if its number is still the current one. Both classes share this path; V1 replaces just
// how the typed prefix is cut from the text and how a column label completes it.
static tbn::Ref SuggestV0, SuggestV1, DefaultSymbols, DefaultColumnNames, DefaultCssClasses;

static const int kMaxCompletions = 10;

namespace {

// None passes, and so do subclasses of the expected type. The constructor calls this before the
// base class is initialised, so a wrong argument raises before the widget is set up.
void check_type(const char *name, py::handle given, const char *expected, PyTypeObject *type) {
    if (given.is_none() || PyObject_TypeCheck(given.ptr(), type)) return;
    tbn::raise_type_error(std::string("The argument '") + name + "' must be of type " + expected +
                          " (or None), but it is of type " +
                          py::str(py::type::handle_of(given).attr("__name__")).cast<std::string>());
}

// The text up to the cursor, or all of it when the cursor position is None.
py::object text_before_cursor(py::handle input_, py::handle cursor_position) {
    if (cursor_position.is_none()) return py::reinterpret_borrow<py::object>(input_);
    return input_[tbn::builtin("slice")(py::none(), cursor_position)];
}

// Returns group 1 of the match, or the string itself when the pattern finds nothing, so a text
// without a separator is the prefix as a whole. The patterns used here begin with a greedy .* that
// does not cross line breaks, which makes them pick the last separator within a line.
py::object reduce_with(const char *pattern, py::object string) {
    py::object match = tbn::import("re", "search")(pattern, string);
    if (match.is_none()) return string;
    return match.attr("group")(1);
}

py::dict item(py::handle label, py::handle completion) {
    py::dict d;
    d["label"] = label;
    d["completion"] = completion;
    return d;
}

// The column completions of a formula: a label that is a plain name completes the
// typed prefix; any other label (spaces, quotes, a number, a crafted header) takes
// the prefix's place in backticks (a backtick inside doubled; `replace` tells the
// browser how many typed characters before the cursor it replaces), which the
// formula's rewriting turns into a column access with the label as a literal.
py::list formula_column_completions(py::object self, py::object input_, py::object cursor_position) {
    // For "a + `un" the prefix is "`un" and `typed` is "un". Labels are tried against both, so the
    // backtick may open a quoted name or belong to the label itself.
    py::str prefix = self.attr("maybe_reduce_string_to_last_variable_name")(text_before_cursor(input_, cursor_position));
    bool backtick = py::bool_(prefix.attr("startswith")("`"));
    py::object typed = prefix[py::slice(1, PY_SSIZE_T_MAX, 1)];
    py::object iskeyword = tbn::import("keyword", "iskeyword");
    // isidentifier() alone lets through some characters that \w does not match, such as the middle
    // dot in "a·b", and keywords such as "class" are identifiers too. These labels go into
    // backticks like those with spaces.
    py::object fullmatch = tbn::import("re", "fullmatch");
    py::list items;
    for (py::handle label : self.attr("column_names")) {
        py::str name = py::str(label);
        if (!py::bool_(name.attr("startswith")(prefix)) && !(backtick && py::bool_(name.attr("startswith")(typed))))
            continue;
        // A plain name: an identifier that the tokenizer reads as one name.
        bool plain = py::isinstance<py::str>(label) && name.attr("isidentifier")().cast<bool>() &&
                     !iskeyword(name).cast<bool>() && !fullmatch("\\w+", name).is_none();
        // With the prefix "pr" the label "price" gives the completion "ice", the rest of the name.
        // Once a backtick is typed, even a plain name takes the other branch, so that it is closed
        // with a backtick.
        if (plain && !backtick) {
            items.append(item(name, name[py::slice(py::len(prefix), PY_SSIZE_T_MAX, 1)]));
        } else {
            py::dict d = item(name, py::str("`") + name.attr("replace")("`", "``") + py::str("`"));
            // The count includes the typed backtick: for "`un" and the label "unit price" the
            // completion is "`unit price`" and `replace` is 3.
            d["replace"] = py::len(prefix);
            items.append(d);
        }
    }
    return items;
}

// The completion work of one request; every error ends it without a reply. The
// reply names the browser's number of the request (`request`, when it gave one): a
// reply can leave before a newer request has reached the kernel, and the browser shows
// only the reply to its newest one.
void complete_request(py::object self, py::object input_, py::object cursor_position,
                      py::object completion_id, py::object request) {
    try {
        py::list result;
        // A quotation mark just before the cursor leaves an empty prefix in V0, which every column
        // name would match. The result stays empty then, and this empty list is still sent.
        if (!py::bool_(self.attr("_last_character_is_quotation")(input_, cursor_position))) {
            for (py::handle i : self.attr("column_name_completions")(input_, cursor_position))
                result.append(i);
            if (py::bool_(self.attr("show_symbol_completions")))
                for (py::handle i : self.attr("interpreter_completions")(input_, cursor_position))
                    result.append(i);
            // Column names come first and so win the places: 7 of them leave room for 3 names from
            // jedi. A shorter list passes unchanged, because a slice may end past the list.
            result = py::list(result[py::slice(0, kMaxCompletions, 1)]);
        }
        // Checked after the work, since a newer request can raise `_completion_id` while this one
        // runs: the result of number 4 is dropped once number 5 has been handed out.
        if (!py::bool_(self.attr("_completion_is_not_outdated")(completion_id))) return;
        if (request.is_none()) self.attr("send_completions")(result);
        else self.attr("send_completions")(result, request);
    } catch (py::error_already_set &) {
    } catch (std::exception &) {
    }
}

}  // namespace

TBN_MODULE(suggest_text, m) {
    // These must be set before the constructor is defined below, because its default arguments
    // take the objects at that moment.
    DefaultSymbols.set(py::dict());
    DefaultColumnNames.set(py::list());
    DefaultCssClasses.set(py::list());

    tbn::Class v0(m, "TbnSuggestTextTextV0", {tbn::ipywidgets("DOMWidget")},
                  "A text input that proposes the column names that complete the text after "
                  "its last quotation mark.");
    tbnw::frame(v0, "TbnSuggestTextTextView", "TbnSuggestTextTextModel");
    tbnw::callback_method(v0, "on_submit", "_submission_callbacks");
    SuggestV0.set(
        v0.attr("value", tbn::sync_trait("Unicode", py::str("")))
            .attr("placeholder", tbn::sync_trait("Unicode", py::str(""), "The value placeholder"))
            .attr("margin_top", tbn::sync_trait("Integer", py::int_(0), "css margin-top in px."))
            .attr("nrows", tbn::sync_trait("Integer", py::int_(2),
                                           "The height in number of text rows."))
            .attr("focus_after_init", tbn::sync_trait("Bool", py::bool_(false)))
            .def_init(
                [](py::object self, py::object value, py::object placeholder, py::object margin_top,
                   py::object nrows, py::object focus_after_init, py::object symbols,
                   py::object column_names, py::object show_symbol_completions,
                   py::object css_classes, py::kwargs kwargs) {
                    check_type("value", value, "str", &PyUnicode_Type);
                    check_type("placeholder", placeholder, "str", &PyUnicode_Type);
                    check_type("symbols", symbols, "dict", &PyDict_Type);
                    check_type("column_names", column_names, "list", &PyList_Type);
                    tbn::super(SuggestV0.handle(), self).attr("__init__")(**kwargs);
                    // The dispatcher and the counter exist before the message handler is
                    // connected, since the handler uses both.
                    self.attr("_submission_callbacks") = tbnw::dispatcher();
                    self.attr("_completion_id") = 0;
                    self.attr("on_msg")(self.attr("handle_message_from_js"));
                    self.attr("value") = value.is_none() ? py::str("") : value;
                    self.attr("placeholder") = placeholder.is_none() ? py::str("") : placeholder;
                    self.attr("margin_top") = margin_top;
                    self.attr("nrows") = nrows;
                    self.attr("focus_after_init") = focus_after_init;
                    self.attr("symbols") = symbols;
                    self.attr("column_names") = column_names;
                    self.attr("show_symbol_completions") = show_symbol_completions;
                    tbn::import("jedi");  // loaded now, so that the first request does not wait
                    tbnw::add_classes(self, css_classes);
                },
                py::arg("value") = "", py::arg("placeholder") = "", py::arg("margin_top") = 0,
                py::arg("nrows") = 2, py::arg("focus_after_init") = false,
                py::arg_v("symbols", DefaultSymbols.get(), "{}"),
                py::arg_v("column_names", DefaultColumnNames.get(), "[]"),
                py::arg("show_symbol_completions") = false,
                py::arg_v("css_classes", DefaultCssClasses.get(), "[]"))
            .def("_completion_is_not_outdated",
                 [](py::object self, py::object completion_id) {
                     return completion_id.equal(self.attr("_completion_id"));
                 },
                 py::arg("completion_id"))
            .def("create_completions",
                 [](py::object self, py::object input_, py::object cursor_position,
                    py::object completion_id, py::object request) {
                     // Wrapped as a Python callable, so that it can be passed to the Python helper
                     // along with its arguments.
                     py::object work = py::cpp_function(&complete_request);
                     tbn::import("tabulon.helper", "execute_asynchronously")(
                         work, self, input_, cursor_position, completion_id, request);
                 },
                 py::arg("input_"), py::arg("cursor_position"), py::arg("completion_id"),
                 py::arg("request") = py::none())
            .def("send_completions",
                 [](py::object self, py::object completions, py::object request) {
                     py::dict msg;
                     msg["type"] = "completion";
                     msg["completions"] = completions;
                     if (!request.is_none()) msg["request"] = request;
                     self.attr("send")(msg);
                 },
                 py::arg("completions"), py::arg("request") = py::none())
            .def("maybe_reduce_string_to_last_variable_name",
                 [](py::object self, py::object string) {
                     // Takes what follows the last quotation mark of either kind, blanks included:
                     // the text df["unit pr gives the prefix unit pr.
                     return reduce_with(".*[\"']([^\n]*)$", string);
                 },
                 py::arg("string"))
            .def("_last_character_is_quotation",
                 [](py::object self, py::object input_, py::object cursor_position) {
                     py::object before = text_before_cursor(input_, cursor_position);
                     // Needed because index -1 into an empty text raises IndexError; the text is
                     // empty for cursor position 0.
                     if (py::len(before) == 0) return false;
                     py::object last = before[py::int_(-1)];
                     return last.equal(py::str("\"")) || last.equal(py::str("'"));
                 },
                 py::arg("input_"), py::arg("cursor_position"))
            .def("column_name_completions",
                 [](py::object self, py::object input_, py::object cursor_position) {
                     py::object prefix = self.attr("maybe_reduce_string_to_last_variable_name")(
                         text_before_cursor(input_, cursor_position));
                     // The completion is the name without its first `cut` characters. An empty
                     // prefix has the cut 0, matches each name and completes it in full.
                     py::ssize_t cut = py::len(prefix);
                     py::list items;
                     for (py::handle name : self.attr("column_names"))
                         if (py::bool_(name.attr("startswith")(prefix)))
                             items.append(item(name, name[py::slice(cut, PY_SSIZE_T_MAX, 1)]));
                     return items;
                 },
                 py::arg("input_"), py::arg("cursor_position"))
            .def("interpreter_completions",
                 [](py::object self, py::object input_, py::object cursor_position) {
                     // jedi counts the cursor as line (from 1) and column within that line.
                     py::str before = py::str(text_before_cursor(input_, cursor_position));
                     // For "a\nbc" with the cursor at the end the line is 2 and the column is 4 -
                     // (1 + 1) = 2. Without a line break rfind gives -1, the line start becomes 0
                     // and the column is the length of the text.
                     long line = before.attr("count")("\n").cast<long>() + 1;
                     long column = static_cast<long>(py::len(before)) -
                                   (before.attr("rfind")("\n").cast<long>() + 1);
                     py::list namespaces;
                     namespaces.append(self.attr("symbols"));
                     // jedi gets the whole input and not only the part before the cursor; line and
                     // column point into it.
                     py::object interpreter = tbn::import("jedi", "Interpreter")(input_, namespaces);
                     py::list items;
                     for (py::handle c : interpreter.attr("complete")(line, column)) {
                         if (static_cast<long>(items.size()) >= kMaxCompletions) break;
                         items.append(item(c.attr("name"), c.attr("complete")));
                     }
                     return items;
                 },
                 py::arg("input_"), py::arg("cursor_position"))
            .def("handle_message_from_js",
                 [](py::object self, py::object widget, py::object content, py::object buffers) {
                     std::string type = tbnw::message_type(content);
                     if (type == "completion_request") {
                         py::dict d = py::reinterpret_borrow<py::dict>(content);
                         // The new number is stored before the work starts, so that the check at
                         // its end can find it, and all earlier requests are outdated at once. It
                         // is the kernel's own count, separate from the browser's `request`.
                         py::object id = py::object(self.attr("_completion_id")) + py::int_(1);
                         self.attr("_completion_id") = id;
                         self.attr("create_completions")(d.attr("get")("input", ""),
                                                         d.attr("get")("cursor_position"), id,
                                                         d.attr("get")("request"));
                     }
                     if (type == "on_press_enter") {
                         tbnw::take_submitted_value(self, content);
                         self.attr("_submission_callbacks")(self);
                     }
                 },
                 py::arg("widget"), py::arg("content"), py::arg("buffers") = py::none())
            .finish());
    tbn::register_widget(SuggestV0.get());

    // The base class has to be finished and stored first. The constructor, the messages and jedi's
    // completions are inherited; overriding the two methods below is enough, because the shared
    // code calls them through `self`.
    SuggestV1.set(
        tbn::Class(m, "TbnSuggestTextTextV1", {SuggestV0.get()},
                   "A text input that proposes the column names that complete the text after "
                   "its last operator, opening bracket, comma or dot.")
            .def("maybe_reduce_string_to_last_variable_name",
                 [](py::object self, py::object string) {
                     // Inside the brackets +-/ is a range from + to /, which is how minus and dot
                     // count as separators. The \s* drops blanks after the separator: "a * (pri"
                     // gives "pri", and "a + `unit pr" gives "`unit pr".
                     return reduce_with(".*[(,+-/*]\\s*([^\n]*)$", string);
                 },
                 py::arg("string"))
            .def("column_name_completions", &formula_column_completions, py::arg("input_"),
                 py::arg("cursor_position"))
            .finish());
    tbn::register_widget(SuggestV1.get());
}
