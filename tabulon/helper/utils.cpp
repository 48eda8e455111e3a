// Helpers shared by every screen: placeholders and code literals for generated code,
// running code in a namespace, notices and spacers, background calls, usage events.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

tbn::Ref TabulonError_;
tbn::Ref VSpace_;

// Placeholders of the input and the result DataFrame's variable names in code
// templates. They are identifiers (so a template reads as code), hold no percent
// sign (templates are also filled with %-substitution) and are unlikely names.
const char *const DF_OLD_TEXT = "__tabulon_df_old__";
const char *const DF_NEW_TEXT = "__tabulon_df_new__";

// ---------------------------------------------------------------- text
// Python text to UTF-8 and back. Lone surrogates (e.g. from files read with
// surrogateescape) pass through unchanged instead of failing the conversion.
std::string text_of(py::handle obj) {
    py::str s(py::reinterpret_borrow<py::object>(obj));
    PyObject *b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "surrogatepass");
    if (!b) throw py::error_already_set();
    std::string out(PyBytes_AS_STRING(b), static_cast<size_t>(PyBytes_GET_SIZE(b)));
    Py_DECREF(b);
    return out;
}

py::str py_text(const std::string &text) {
    PyObject *u = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
    if (!u) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(u);
}

std::string escaped_text_of(py::handle obj) {
    return text_of(tbn::import("html", "escape")(py::str(py::reinterpret_borrow<py::object>(obj))));
}

// ---------------------------------------------------------------- code literals

std::string repr_with(PyTypeObject *type, py::handle value) {
    // The base type's repr, so that a subclass's own __repr__ never reaches code.
    PyObject *r = type->tp_repr(value.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(r).cast<std::string>();
}

std::string int_code(py::handle value) {
    PyObject *r = PyLong_Type.tp_repr(value.ptr());
    if (r) return py::reinterpret_steal<py::str>(r).cast<std::string>();
    // Integers beyond the decimal conversion limit: hexadecimal has no limit.
    PyErr_Clear();
    PyObject *h = PyNumber_ToBase(value.ptr(), 16);
    if (!h) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(h).cast<std::string>();
}

std::string float_code(py::handle value) {
    double d = PyFloat_AsDouble(value.ptr());
    if (std::isnan(d)) return "float('nan')";
    if (std::isinf(d)) return d > 0 ? "float('inf')" : "-float('inf')";
    return repr_with(&PyFloat_Type, value);
}

std::string str_code(py::handle value) { return repr_with(&PyUnicode_Type, value); }

std::string type_name(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__qualname__")).cast<std::string>();
}

std::string class_name(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

bool module_starts_with(py::handle value, const char *prefix) {
    py::object mod = py::type::handle_of(value).attr("__module__");
    if (!py::isinstance<py::str>(mod)) return false;
    return mod.cast<std::string>().rfind(prefix, 0) == 0;
}

std::string code_literal(py::handle value, int depth);

std::string pandas_code(py::handle value, int depth, bool &handled) {
    handled = true;
    py::object pd = tbn::import("pandas");
    if (value.is(pd.attr("NaT"))) return "pd.NaT";
    if (value.is(pd.attr("NA"))) return "pd.NA";
    if (py::isinstance(value, pd.attr("Timestamp"))) {
        std::string iso = py::str(value.attr("isoformat")()).cast<std::string>();
        std::string code = "pd.Timestamp(" + str_code(py::str(iso));
        py::object tz = value.attr("tz");
        if (!tz.is_none()) {
            // A named time zone is written by name when it reads back as the same
            // zone; a fixed offset stays in the text of the timestamp.
            py::str tz_name(tz);
            try {
                py::object back = pd.attr("Timestamp")(py::str(iso), "tz"_a = tz_name);
                if (back.equal(py::reinterpret_borrow<py::object>(value)) && py::str(back.attr("tz")).equal(tz_name))
                    code += ", tz=" + str_code(tz_name);
            } catch (py::error_already_set &) {
            }
        }
        return code + ")";
    }
    if (py::isinstance(value, pd.attr("Timedelta"))) {
        return "pd.Timedelta(" + str_code(py::str(value.attr("isoformat")())) + ")";
    }
    (void)depth;
    handled = false;
    return {};
}

std::string code_literal(py::handle value, int depth) {
    if (depth > 200) tbn::raise_value_error("string_to_code: the value is nested too deeply (or contains itself)");
    PyObject *p = value.ptr();
    if (value.is_none()) return "None";
    if (PyBool_Check(p)) return p == Py_True ? "True" : "False";
    if (module_starts_with(value, "numpy")) {
        py::object np = tbn::import("numpy");
        if (py::isinstance(value, np.attr("generic"))) {
            if (py::isinstance(value, np.attr("datetime64")))
                return code_literal(tbn::import("pandas", "Timestamp")(value), depth + 1);
            if (py::isinstance(value, np.attr("timedelta64"))) {
                py::object td = tbn::import("pandas", "Timedelta")(value);
                return code_literal(td, depth + 1);
            }
            py::object item = value.attr("item")();
            if (py::isinstance(item, np.attr("generic")))
                tbn::raise_type_error("string_to_code cannot write a value of type " + type_name(value) +
                                      " as code");
            return code_literal(item, depth + 1);
        }
    }
    if (PyUnicode_Check(p)) return str_code(value);
    if (PyLong_Check(p)) return int_code(value);
    if (PyFloat_Check(p)) return float_code(value);
    if (PyComplex_Check(p)) {
        // part by part: Python's own "(1-0j)" reads back with another sign of zero
        double re = PyComplex_RealAsDouble(p), im = PyComplex_ImagAsDouble(p);
        return "complex(" + float_code(py::float_(re)) + ", " + float_code(py::float_(im)) + ")";
    }
    if (PyBytes_Check(p)) return repr_with(&PyBytes_Type, value);
    if (PyList_Check(p) || PyTuple_Check(p)) {
        bool is_list = PyList_Check(p);
        py::list items = py::list(py::reinterpret_borrow<py::object>(value));
        std::string out = is_list ? "[" : "(";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            out += code_literal(items[i], depth + 1);
        }
        if (!is_list && items.size() == 1) out += ",";
        out += is_list ? "]" : ")";
        return out;
    }
    if (PyDict_Check(p)) {
        std::string out = "{";
        bool first = true;
        for (auto kv : py::reinterpret_borrow<py::dict>(value)) {
            if (!first) out += ", ";
            first = false;
            out += code_literal(kv.first, depth + 1) + ": " + code_literal(kv.second, depth + 1);
        }
        return out + "}";
    }
    if (module_starts_with(value, "pandas")) {
        bool handled = false;
        std::string code = pandas_code(value, depth, handled);
        if (handled) return code;
    }
    tbn::raise_type_error("string_to_code cannot write a value of type " + type_name(value) + " as code");
}

std::string string_to_code(py::object value) { return code_literal(value, 0); }

// ---------------------------------------------------------------- placeholders

bool ident_char(unsigned char c) { return c == '_' || std::isalnum(c) || c >= 0x80; }

// Replaces each placeholder where it stands as a whole identifier in code and comments,
// but not inside string literals: a column name that holds a placeholder's text stays
// as it is, and so does a longer identifier that begins or ends with it (a keyword
// argument `<column>_sum` made from such a column). In f-strings only the code in the
// braces is code.
std::string replace_outside_strings(const std::string &code,
                                    const std::vector<std::pair<std::string, std::string>> &reps) {
    std::string out;
    out.reserve(code.size() + 32);
    const size_t n = code.size();
    size_t i = 0;
    // The length of the placeholder that stands as a whole identifier at `at` (its
    // replacement appended to `out`), or 0.
    auto try_replace = [&](size_t at) -> size_t {
        if (at > 0 && ident_char(static_cast<unsigned char>(code[at - 1]))) return 0;
        for (auto &r : reps) {
            size_t len = r.first.size();
            if (len == 0 || code.compare(at, len, r.first) != 0) continue;
            if (at + len < n && ident_char(static_cast<unsigned char>(code[at + len]))) continue;
            out += r.second;
            return len;
        }
        return 0;
    };
    // Copies one character, or a whole identifier that is no placeholder, so that
    // no placeholder is found inside it.
    auto copy_or_replace = [&](size_t at) -> size_t {
        size_t k = try_replace(at);
        if (k) return k;
        if (!ident_char(static_cast<unsigned char>(code[at]))) {
            out += code[at];
            return 1;
        }
        size_t e = at;
        while (e < n && ident_char(static_cast<unsigned char>(code[e]))) ++e;
        out.append(code, at, e - at);
        return e - at;
    };
    while (i < n) {
        char c = code[i];
        if (c == '#') {  // comment: to the end of the line
            while (i < n && code[i] != '\n') i += copy_or_replace(i);
            continue;
        }
        if (c == '\'' || c == '"') {
            // A string prefix is the identifier characters just before the quote.
            size_t s = out.size();
            while (s > 0 && ident_char(static_cast<unsigned char>(out[s - 1]))) --s;
            std::string prefix = out.substr(s);
            bool is_prefix = prefix.size() <= 2 &&
                             prefix.find_first_not_of("rRbBuUfF") == std::string::npos;
            bool fstring = is_prefix && prefix.find_first_of("fF") != std::string::npos;
            bool triple = i + 2 < n && code[i + 1] == c && code[i + 2] == c;
            size_t qlen = triple ? 3 : 1;
            size_t j = i + qlen;
            size_t end = std::string::npos;
            while (j < n) {
                if (code[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (!triple && code[j] == '\n') break;
                if (code[j] == c && (!triple || (j + 2 < n && code[j + 1] == c && code[j + 2] == c))) {
                    end = j + qlen;
                    break;
                }
                ++j;
            }
            if (end == std::string::npos) {  // unterminated: the rest is treated as code
                out += code.substr(i, qlen);
                i += qlen;
                continue;
            }
            if (fstring) {
                // "{{" and "}}" are text; a single brace opens or closes code.
                size_t depth = 0;
                for (size_t k = i; k < end;) {
                    char d = code[k];
                    if (depth == 0 && (d == '{' || d == '}') && k + 1 < end && code[k + 1] == d) {
                        out.append(code, k, 2);
                        k += 2;
                    } else if (d == '{') {
                        ++depth;
                        out += code[k++];
                    } else if (d == '}') {
                        if (depth) --depth;
                        out += code[k++];
                    } else if (depth) {
                        k += copy_or_replace(k);
                    } else {
                        out += code[k++];
                    }
                }
            } else {
                out.append(code, i, end - i);
            }
            i = end;
            continue;
        }
        i += copy_or_replace(i);
    }
    return out;
}

py::str replace_code_placeholder(py::object code, py::object old_df_name, py::object new_df_name) {
    std::vector<std::pair<std::string, std::string>> reps;
    py::module_ self = tbn::import("tabulon.helper.utils").cast<py::module_>();
    if (!old_df_name.is_none())
        reps.emplace_back(text_of(self.attr("DF_OLD")), text_of(old_df_name));
    if (!new_df_name.is_none())
        reps.emplace_back(text_of(self.attr("DF_NEW")), text_of(new_df_name));
    if (reps.empty()) return py::str(code);
    return py_text(replace_outside_strings(text_of(code), reps));
}

// The same replacement for other names: {name: replacement}, in the dict's order.
py::str replace_names_outside_strings(py::object code, py::dict replacements) {
    std::vector<std::pair<std::string, std::string>> reps;
    for (auto item : replacements) reps.emplace_back(text_of(item.first), text_of(item.second));
    return py_text(replace_outside_strings(text_of(code), reps));
}

// ---------------------------------------------------------------- running code

py::object exec_code(py::object code, py::object symbols, py::object result_name, bool manipulate_symbols) {
    py::dict ns;
    if (symbols.is_none()) {
        ns = py::dict();
    } else if (!PyDict_Check(symbols.ptr())) {
        tbn::raise_type_error("exec_code: symbols must be a dict, not " + type_name(symbols));
    } else if (manipulate_symbols) {
        ns = py::reinterpret_borrow<py::dict>(symbols);
    } else {
        // Shallow copy: the caller's namespace stays as it is. (py::dict(obj) would
        // share a dict, not copy it.)
        ns = py::reinterpret_steal<py::dict>(PyDict_Copy(symbols.ptr()));
        if (!ns) throw py::error_already_set();
    }
    py::object compiled = tbn::builtin("compile")(code, "<tabulon code>", "exec");
    tbn::builtin("exec")(compiled, ns);
    if (result_name.is_none()) return py::none();
    // A result name that the code did not bind fails with the KeyError that names it.
    PyObject *item = PyDict_GetItemWithError(ns.ptr(), result_name.ptr());
    if (!item) {
        if (PyErr_Occurred()) throw py::error_already_set();
        PyErr_SetObject(PyExc_KeyError, result_name.ptr());
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(item);
}

py::object safe_cast(py::object value, py::object to_type, py::object default_value) {
    try {
        return to_type(value);
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_ValueError) || e.matches(PyExc_TypeError) || e.matches(PyExc_OverflowError))
            return default_value;
        throw;
    }
}

py::str list_to_string(py::iterable values, bool quoted) {
    py::list parts;
    py::str quote("'");
    for (auto v : values) {
        py::str text(v);
        parts.append(quoted ? py::str(quote + text + quote) : text);
    }
    return py::str(", ").attr("join")(parts);
}

// IPython binds displayed results to _, __, ___ and _<n>: those are not the user's names.
bool is_output_cache_name(const std::string &name) {
    if (name.empty() || name[0] != '_') return false;
    if (name.find_first_not_of('_') == std::string::npos) return true;
    return name.size() > 1 && name.find_first_not_of("0123456789", 1) == std::string::npos;
}

py::list get_dataframe_variable_names(py::object df, py::object symbols) {
    py::list names;
    if (!PyDict_Check(symbols.ptr())) return names;
    // The user's own names first, then other names that start with an underscore.
    py::list hidden;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(symbols.ptr(), &pos, &key, &value)) {
        if (value != df.ptr() || !PyUnicode_Check(key)) continue;
        // Only a name that can stand in code as a variable (the namespace may hold
        // any text as a key).
        py::str text = py::reinterpret_borrow<py::str>(key);
        if (!tbn::truthy(text.attr("isidentifier")()) || tbn::truthy(tbn::import("keyword", "iskeyword")(text))) continue;
        std::string name = text.cast<std::string>();
        if (is_output_cache_name(name)) continue;
        (name[0] == '_' ? hidden : names).append(py::reinterpret_borrow<py::object>(key));
    }
    for (auto h : hidden) names.append(h);
    return names;
}

// ---------------------------------------------------------------- names of new DataFrames

using tbn::truthy;


// The module aliases that generated code itself relies on: a DataFrame bound to one
// of them breaks every later step and the exported code.
const char *const CODE_ALIASES[][2] = {{"pd", "pandas"}, {"np", "numpy"}, {"px", "plotly.express"}};

// Names that IPython binds in the notebook's namespace: input and output history,
// the shell and its commands.
bool is_ipython_name(const std::string &name) {
    static const char *const fixed[] = {"In", "Out", "get_ipython", "exit", "quit", "display",
                                        "_ih", "_oh", "_dh", "_i", "_ii", "_iii"};
    for (const char *n : fixed)
        if (name == n) return true;
    if (is_output_cache_name(name)) return true;
    if (name.size() > 2 && name.compare(0, 2, "_i") == 0 &&
        name.find_first_not_of("0123456789", 2) == std::string::npos)
        return true;
    try {
        py::object shell_class = tbn::import("IPython.core.interactiveshell", "InteractiveShell");
        if (truthy(shell_class.attr("initialized")())) {
            py::object hidden = shell_class.attr("instance")().attr("user_ns_hidden");
            if (truthy(hidden.attr("__contains__")(py::str(name)))) return true;
        }
    } catch (py::error_already_set &) {
    }
    return false;
}

// The module that a namespace value stands for (a module, or the package wrapper that
// `import tabulon` binds), or a null object.
py::object module_behind(py::handle value) {
    py::object module_type = tbn::import("types", "ModuleType");
    if (py::isinstance(value, module_type)) return py::reinterpret_borrow<py::object>(value);
    py::object original = py::getattr(value, "__original_module__", py::none());
    if (py::isinstance(original, module_type)) return original;
    return py::object();
}

[[noreturn]] void raise_invalid_identifier(const std::string &name) {
    static const char *const lines[] = {
        "<br>",
        "Please adjust the name and ensure the following:",
        "<ul>",
        "<li>The name contains no whitespace</li>",
        "<li>The name does not start with a number</li>",
        "<li>The name contains no special characters like !,#,@,%,$</li>",
        "</ul>",
        "<br>",
        "The following examples are valid names:",
        "<ul>",
        "<li>result</li>",
        "<li>dataframe_cleaned_2014</li>",
        "<li>df_IMPORTANT</li>",
        "</ul>",
    };
    std::string message = "The name of the new dataframe <b>" + tbn::html_escape(name) +
                          "</b> is invalid because it is not a valid name for a Python variable.<br>";
    for (const char *line : lines) message += std::string("\n        ") + line;
    message += "\n        ";
    tbn::raise(TabulonError_.get(), message);
}

[[noreturn]] void raise_unusable_name(const std::string &name, const std::string &reason) {
    tbn::raise(TabulonError_.get(), "The name of the new dataframe <b>" + tbn::html_escape(name) +
                                        "</b> cannot be used because " + reason +
                                        ".<br>Please choose another name, for example <b>df_new</b>.");
}

// The one check of every name that a DataFrame gets bound to (new DataFrames of
// transformations and loaders, file readers, exports to a variable). Refused: no
// identifier or a keyword; a name that Python normalises to another one; dunder
// names; the aliases of generated code; IPython's own names; the builtins and the
// names of imported modules. The last two stay allowed when the name already holds
// a DataFrame (the user chose to overwrite it); the frame's own current name is
// always allowed past the namespace checks.
void check_df_name(py::object name, py::object symbols, py::object current_name) {
    if (!PyUnicode_Check(name.ptr())) raise_invalid_identifier(tbn::str(name));
    std::string text = text_of(name);
    if (!truthy(name.attr("isidentifier")()) || truthy(tbn::import("keyword", "iskeyword")(name)))
        raise_invalid_identifier(text);
    py::object normal = tbn::import("unicodedata", "normalize")("NFKC", name);
    if (!normal.equal(name))
        raise_unusable_name(text, "Python reads it as <b>" + tbn::html_escape(text_of(normal)) +
                                      "</b>; please type <b>" + tbn::html_escape(text_of(normal)) +
                                      "</b> if you mean that name");
    if (text.size() > 4 && text.compare(0, 2, "__") == 0 && text.compare(text.size() - 2, 2, "__") == 0)
        raise_unusable_name(text, "names that start and end with two underscores belong to Python itself");
    for (auto &alias : CODE_ALIASES)
        if (text == alias[0])
            raise_unusable_name(text, std::string("the generated code uses <b>") + alias[0] +
                                          "</b> for the module <b>" + alias[1] + "</b>");
    if (!current_name.is_none() && name.equal(current_name)) return;
    if (is_ipython_name(text))
        raise_unusable_name(text, "the notebook uses this name itself (for its inputs, outputs or commands)");
    py::object value;
    if (PyDict_Check(symbols.ptr())) {
        PyObject *item = PyDict_GetItemWithError(symbols.ptr(), name.ptr());
        if (!item && PyErr_Occurred()) throw py::error_already_set();
        if (item) value = py::reinterpret_borrow<py::object>(item);
    }
    if (value && py::isinstance(value, tbn::import("pandas", "DataFrame"))) return;
    if (value) {
        py::object module = module_behind(value);
        if (module)
            raise_unusable_name(text, "it is the name of the module <b>" +
                                          tbn::html_escape(text_of(module.attr("__name__"))) +
                                          "</b> in your notebook, and code that uses it would fail");
    }
    if (py::hasattr(tbn::import("builtins"), name))
        raise_unusable_name(text, "it is the name of a Python built-in, and later cells that use <b>" +
                                      tbn::html_escape(text) + "</b> would fail");
}

// ---------------------------------------------------------------- notices and spacers

// A notice's colours follow the notebook's theme: the accent is the theme's colour for
// the notice's type, the box a tint of it over the page's own background and the text
// the page's text colour, so a notice reads in light and dark themes alike. The
// fallbacks are for pages without JupyterLab's variables.
struct NoticeStyle {
    const char *type;
    const char *theme;   // JupyterLab's name for the type's colours
    const char *accent;  // fallback of the accent
};

const NoticeStyle NOTICE_STYLES[] = {
    {"error", "error", "#d32f2f"},
    {"warning", "warn", "#ed6c02"},
    {"info", "info", "#0288d1"},
};

const NoticeStyle &notice_style(const std::string &type) {
    for (auto &s : NOTICE_STYLES)
        if (type == s.type) return s;
    tbn::raise_value_error("notification type must be \"error\", \"warning\" or \"info\", not " +
                           tbn::repr(py::str(type)));
}

std::string notice_box_style(const NoticeStyle &s) {
    std::string accent = std::string("var(--jp-") + s.theme + "-color1, " + s.accent + ")";
    return "background-color: color-mix(in srgb, " + accent + " 14%, var(--jp-layout-color1, #ffffff)); "
           "border-left: 4px solid " + accent + "; color: var(--jp-ui-font-color1, rgba(0, 0, 0, 0.87)); "
           "padding: 8px 12px; margin: 4px 0; border-radius: 4px;";
}

// `message` is HTML: the system's own markup, with any user data already escaped by
// the caller. The type is checked against the fixed list before it enters markup.
const char *const DEFAULT_NOTICE_TYPE = "info";

std::string notice_type(py::object type) {
    return type.is_none() ? std::string(DEFAULT_NOTICE_TYPE) : text_of(type);
}

// anywidget ties every instance to its class's asset files: the file's `changed`
// signal keeps a callback holding the instance, to reload the asset while the widget
// library is developed. A plotly figure made for a screen would stay alive, with its
// data and the screen its events call back, for the rest of the session. The callback
// of this widget is disconnected (the files of an installed library never change);
// the widget is returned.
py::object detach_asset_watch(py::object widget) {
    try {
        for (py::handle cls : py::type::handle_of(widget).attr("__mro__")) {
            py::object ns = cls.attr("__dict__");
            for (const char *key : {"_esm", "_css"}) {
                py::object signal = py::getattr(ns.attr("get")(key), "changed", py::none());
                if (signal.is_none()) continue;
                for (py::handle slot : py::list(py::getattr(signal, "_slots", py::list()))) {
                    py::object fn = slot.attr("dereference")();
                    py::object cells = py::getattr(fn, "__closure__", py::none());
                    if (cells.is_none()) continue;
                    for (py::handle cell : cells) {
                        if (py::getattr(cell, "cell_contents", py::none()).is(widget)) {
                            signal.attr("disconnect")(fn);
                            break;
                        }
                    }
                }
            }
        }
    } catch (py::error_already_set &) {
        // Another anywidget or psygnal: the widget works the same, it only lives longer.
    }
    return widget;
}

py::object notification(py::object message, py::object type) {
    const NoticeStyle &s = notice_style(notice_type(type));
    std::string html = std::string("<div class=\"tabulon-notification tabulon-notification-") + s.type +
                       "\" style=\"" + notice_box_style(s) + "\">" + text_of(message) + "</div>";
    py::object widget = tbn::ipywidgets("HTML")("value"_a = py_text(html));
    return widget;
}

// The folded notice: `title` is plain text (escaped here), `message` HTML as above.
py::object collapsible_notification(py::object title, py::object message, py::object type, bool collapsed) {
    const NoticeStyle &s = notice_style(notice_type(type));
    std::string html = std::string("<details class=\"tabulon-notification tabulon-notification-") + s.type +
                       "\" style=\"" + notice_box_style(s) + "\"" + (collapsed ? "" : " open") +
                       "><summary style=\"cursor: pointer; font-weight: bold;\">" +
                       escaped_text_of(title) + "</summary><div>" + text_of(message) +
                       "</div></details>";
    return tbn::ipywidgets("HTML")("value"_a = py_text(html));
}

struct SpaceSize {
    const char *name;
    const char *height;
};
const SpaceSize SPACE_SIZES[] = {{"xxs", "2px"}, {"xs", "4px"},  {"sm", "8px"},   {"md", "16px"},
                                 {"lg", "24px"}, {"xl", "32px"}, {"xxl", "48px"}, {"xxxl", "64px"}};

void vspace_init(py::object self, std::string size, py::kwargs kwargs) {
    const SpaceSize *found = nullptr;
    for (auto &s : SPACE_SIZES)
        if (size == s.name) found = &s;
    if (!found)
        tbn::raise_value_error("VSpace size must be one of \"xxs\", \"xs\", \"sm\", \"md\", \"lg\", \"xl\", "
                               "\"xxl\", \"xxxl\", not " + tbn::repr(py::str(size)));
    // Its size and classes go with the widget's first message to the page.
    // A layout or classes the caller gives get the size and classes afterwards.
    std::string sized = std::string("tabulon-vspace-") + found->name;
    bool given_layout = kwargs.contains("layout"), given_classes = kwargs.contains("_dom_classes");
    if (!given_layout)
        kwargs["layout"] = tbn::ipywidgets("Layout")("height"_a = found->height, "min_height"_a = found->height);
    if (!given_classes) kwargs["_dom_classes"] = py::make_tuple("tabulon-vspace", sized);
    tbn::super(VSpace_.handle(), self).attr("__init__")(**kwargs);
    if (given_layout) {
        self.attr("layout").attr("height") = found->height;
        self.attr("layout").attr("min_height") = found->height;
    }
    if (given_classes) {
        self.attr("add_class")("tabulon-vspace");
        self.attr("add_class")(sized);
    }
}

// ---------------------------------------------------------------- styled tables

// The Styler does not escape cell values or labels unless told to. Escape the text
// cells before the caller's own formatters see them (so a format like "<b>{}</b>"
// keeps its markup), and the labels of both axes.
// The names of the index and column levels are shown as headers too, and no
// Styler option escapes them: the Styler gets a shallow copy of its data whose
// level names are escaped text (the caller's frame keeps its names).
void escape_axis_names(py::object styler, py::object escape) {
    py::object data = styler.attr("data");
    auto escaped_names = [&](py::object axis, bool &named) {
        py::list names;
        for (py::handle name : py::list(axis.attr("names"))) {
            if (name.is_none()) {
                names.append(py::none());
            } else {
                named = true;
                names.append(escape(py::str(name)));
            }
        }
        return names;
    };
    bool named = false;
    py::list index_names = escaped_names(data.attr("index"), named);
    py::list column_names = escaped_names(data.attr("columns"), named);
    if (!named) return;
    py::object copy = data.attr("copy")("deep"_a = false);
    copy.attr("index") = data.attr("index").attr("set_names")(index_names);
    copy.attr("columns") = data.attr("columns").attr("set_names")(column_names);
    styler.attr("data") = copy;
    styler.attr("index") = copy.attr("index");
    styler.attr("columns") = copy.attr("columns");
}

// A table shows at most this many characters of a text (a cell or a label), then an
// ellipsis: one long value must not push the rest of a table out of reach.
const py::ssize_t STYLED_TEXT_CHARS = 100;

py::object cut_text(py::object text) {
    if (!PyUnicode_Check(text.ptr()) || PyUnicode_GetLength(text.ptr()) <= STYLED_TEXT_CHARS) return text;
    py::object head = text.attr("__getitem__")(py::slice(0, STYLED_TEXT_CHARS, 1));
    return head + py::str("\u2026");
}

void escape_styler(py::object styler) {
    // Once per Styler: shown twice, its cells must not be escaped twice.
    if (py::hasattr(styler, "_tabulon_escaped")) return;
    styler.attr("_tabulon_escaped") = true;
    py::object data = styler.attr("data");
    py::object escape = tbn::import("html", "escape");
    py::list columns = py::list(data.attr("columns"));
    py::object is_numeric = tbn::import("pandas.api.types", "is_numeric_dtype");
    py::object is_bool = tbn::import("pandas.api.types", "is_bool_dtype");
    py::object dtypes = data.attr("dtypes");
    std::vector<size_t> text_columns;
    for (size_t c = 0; c < columns.size(); ++c) {
        py::object dtype = dtypes.attr("iloc")[py::int_(c)];
        if (!is_numeric(dtype).cast<bool>() && !is_bool(dtype).cast<bool>()) text_columns.push_back(c);
    }
    if (!text_columns.empty()) {
        if (py::hasattr(styler, "_display_funcs")) {
            py::object funcs = styler.attr("_display_funcs");
            py::object number = tbn::import("numbers", "Number");
            size_t rows = py::len(data);
            for (size_t c : text_columns) {
                for (size_t r = 0; r < rows; ++r) {
                    py::tuple key = py::make_tuple(r, c);
                    py::object inner = funcs[key];
                    funcs[key] = py::cpp_function([inner, escape, number](py::object x) {
                        if (PyUnicode_Check(x.ptr())) return inner(escape(cut_text(x)));
                        // Numbers and missing values keep their number format; any other
                        // object is shown by its escaped text.
                        if (x.is_none() || py::isinstance(x, number)) return inner(x);
                        return inner(escape(cut_text(py::str(x))));
                    });
                }
            }
        } else {
            py::list subset;
            for (size_t c : text_columns) subset.append(columns[c]);
            styler.attr("format")("subset"_a = subset, "escape"_a = "html");
        }
    }
    styler.attr("format_index")("escape"_a = "html", "axis"_a = 0);
    styler.attr("format_index")("escape"_a = "html", "axis"_a = 1);
    // That escapes text labels only: any other object that is neither a number nor
    // missing (bytes, for one) is handed over as its text, which the format escapes.
    py::object number = tbn::import("numbers", "Number");
    for (const char *table : {"_display_funcs_index", "_display_funcs_columns"}) {
        if (!py::hasattr(styler, table)) continue;
        py::object funcs = styler.attr(table);
        for (py::handle key : py::list(funcs.attr("keys")())) {
            py::object inner = funcs[key];
            funcs[key] = py::cpp_function([inner, number](py::object x) {
                if (x.is_none() || py::isinstance(x, number)) return inner(x);
                return inner(cut_text(PyUnicode_Check(x.ptr()) ? x : py::str(x)));
            });
        }
    }
    escape_axis_names(styler, escape);
}

py::object return_styled_df_as_widget(py::object styler) {
    escape_styler(styler);
    // Values with lone surrogates a widget message cannot carry go with U+FFFD in place.
    return tbn::ipywidgets("HTML")("value"_a = tbn::sendable_text(styler.attr("to_html")()),
                                   "_dom_classes"_a = py::make_tuple("tabulon-styled-table"));
}

// ---------------------------------------------------------------- background calls

void log_to_error_file(const std::string &text) {
    try {
        tbn::import("logging", "getLogger")("tabulon.log_file_writer").attr("error")(text);
    } catch (py::error_already_set &) {
    }
}

void send_event(const char *kind, py::object category, py::object origin, py::object description,
                py::dict facts);

void run_guarded(py::object fn, py::args args, py::kwargs kwargs) {
    try {
        fn(*args, **kwargs);
    } catch (py::error_already_set &e) {
        // Nothing waits for this thread: keep the failure in the error log, and show it
        // on stderr when raw exceptions are asked for.
        std::string trace = tbn::format_exception(e);
        log_to_error_file("Error in a background call:\n" + trace);
        py::dict facts;
        facts["error"] = e.value();
        send_event("error", py::str("background call"), fn, py::str("uncaught error"), facts);
        bool raw = false;
        try {
            raw = py::bool_(tbn::import("tabulon._environment").attr("SHOW_RAW_EXCEPTIONS"));
        } catch (py::error_already_set &) {
        }
        if (raw) {
            try {
                py::object err = tbn::import("sys").attr("stderr");
                err.attr("write")(trace);
                err.attr("flush")();
            } catch (py::error_already_set &) {
            }
        }
    }
}

py::object execute_asynchronously(py::object fn, py::args args, py::kwargs kwargs) {
    if (py::bool_(tbn::import("tabulon._environment").attr("DEACTIVATE_ASYNC_CALLS"))) {
        fn(*args, **kwargs);  // directly, on the calling thread: errors reach the caller
        return py::none();
    }
    static tbn::Ref runner;
    if (!runner) runner.set(py::cpp_function(&run_guarded, py::name("tabulon_background_call")));
    py::list call_args;
    call_args.append(fn);
    for (auto a : args) call_args.append(a);
    return tbn::start_thread(runner.get(), py::tuple(call_args), kwargs, true);
}

// ---------------------------------------------------------------- usage events

std::string &session_id() {
    static std::string id;
    if (id.empty()) id = tbn::str(tbn::import("uuid", "uuid4")().attr("hex"));
    return id;
}

// The name of an origin: a text stays, an object is named by its class. No repr, no
// data of the object leaves the machine.
py::object origin_name(py::handle origin) {
    if (PyUnicode_Check(origin.ptr())) return py::str(origin);
    if (PyType_Check(origin.ptr())) return origin.attr("__name__");
    return py::str(class_name(origin));
}

py::object fact_value(py::handle v, int depth) {
    PyObject *p = v.ptr();
    if (v.is_none() || PyBool_Check(p) || PyLong_CheckExact(p) || PyFloat_CheckExact(p)) return py::reinterpret_borrow<py::object>(v);
    if (PyUnicode_Check(p)) return py::str(v)[py::slice(0, 200, 1)];
    if (PyExceptionInstance_Check(p)) return py::str(class_name(v));  // the type only, never the message
    if ((PyList_Check(p) || PyTuple_Check(p)) && depth < 2) {
        py::list out;
        for (auto item : py::list(py::reinterpret_borrow<py::object>(v))) out.append(fact_value(item, depth + 1));
        return out;
    }
    return py::str(class_name(v));
}

// The analytics client with the configured write key, or None when no key is set or
// the client is not installed. The client is an extra (`tabulon[analytics]`) and is
// imported only once a key is set; a key without it gets one log line saying what to
// install.
py::object analytics_client() {
    py::object key = tbn::import("tabulon.config", "get_analytics_write_key")();
    if (key.is_none() || py::len(key) == 0) return py::none();
    py::object analytics;
    try {
        analytics = tbn::import("segment.analytics");
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_ImportError)) throw;
        static bool told = false;
        if (!told) {
            told = true;
            tbn::import("logging", "getLogger")("tabulon").attr("warning")(
                "tabulon: TABULON_ANALYTICS_WRITE_KEY is set, but the analytics client is not "
                "installed, so no usage events are sent. Install it with: pip install \"tabulon[analytics]\"");
        }
        return py::none();
    }
    if (analytics.attr("default_client").is_none()) {
        // The client joins its sender thread when the interpreter exits: keep each
        // upload short and unrepeated, so an unreachable service cannot hold up the
        // end of a kernel.
        analytics.attr("timeout") = 2;
        analytics.attr("max_retries") = 0;
    }
    py::object current = analytics.attr("write_key");
    if (!current.equal(key)) analytics.attr("write_key") = key;
    return analytics;
}

void send_event(const char *kind, py::object category, py::object origin, py::object description,
                py::dict facts) {
    try {
        py::object analytics = analytics_client();
        if (analytics.is_none()) return;
        py::dict props;
        props["kind"] = kind;
        props["category"] = fact_value(category, 0);
        props["origin"] = origin_name(origin);
        props["description"] = fact_value(description, 0);
        props["tabulon_version"] = tbn::import("tabulon", "__version__");
        for (auto kv : facts) props[py::str(kv.first)] = fact_value(kv.second, 0);
        py::object event = py::str(props["category"]) + py::str(" - ") + py::str(props["description"]);
        // The client queues the event and sends it from its own thread.
        analytics.attr("track")("anonymous_id"_a = session_id(), "event"_a = event, "properties"_a = props);
    } catch (py::error_already_set &) {
    } catch (std::exception &) {
    }
}

template <int Kind>
void log_event(py::object category, py::object origin, py::object description, py::kwargs facts) {
    static const char *const kinds[] = {"action", "view", "error", "jupyter_action", "setup"};
    send_event(kinds[Kind], category, origin, description, py::dict(facts));
}

}  // namespace

TBN_MODULE(utils, m) {
    // The icon buttons, for screens that import their widgets from here.
    for (const char *name : {"IconButton", "CloseButton", "BackButton"})
        m.attr(name) = tbn::import("tabulon.widgets.icon_button", name);
    m.attr("DF_OLD") = DF_OLD_TEXT;
    m.attr("DF_NEW") = DF_NEW_TEXT;
    m.attr("DEBUG_CODE") = false;

    TabulonError_.set(tbn::Class(m, "TabulonError", {tbn::builtin("Exception")},
                                 "The error of invalid user input. Its message is HTML and is shown "
                                 "as an error notification.")
                          .finish());

    VSpace_.set(tbn::Class(m, "VSpace", {tbn::ipywidgets("Box")},
                           "A vertical spacer of size \"xxs\", \"xs\", \"sm\", \"md\", \"lg\", \"xl\", "
                           "\"xxl\" or \"xxxl\".")
                    .def_init(&vspace_init, py::arg("size") = "md")
                    .finish());

    m.def("string_to_code", &string_to_code, py::arg("value"),
          "The Python literal of a value (text, number, bool, None, and lists, tuples and dicts of "
          "these) that evaluates back to the same value.");
    m.def("replace_code_placeholder", &replace_code_placeholder, py::arg("code"),
          py::arg("old_df_name") = py::none(), py::arg("new_df_name") = py::none(),
          "The code with DF_OLD replaced by old_df_name and DF_NEW by new_df_name (each only when "
          "given); text inside string literals is left alone.");
    m.def("replace_outside_strings", &replace_names_outside_strings, py::arg("code"), py::arg("replacements"),
          "The code with each key of `replacements` replaced by its value where it stands as a whole "
          "identifier outside string literals.");
    m.def("exec_code", &exec_code, py::arg("code"), py::arg("symbols") = py::none(),
          py::arg("result_name") = py::none(), py::arg("manipulate_symbols") = true,
          "Run code in symbols (a copy of them when manipulate_symbols is false) and return the "
          "object bound to result_name.");
    m.def("check_df_name", &check_df_name, py::arg("name"), py::arg("symbols") = py::none(),
          py::arg("current_name") = py::none(),
          "Raise TabulonError (with an HTML message that says why) when a DataFrame must not be bound "
          "to `name` in the namespace `symbols`; `current_name` is the frame's own name, which may "
          "always be overwritten.");
    m.def("get_dataframe_variable_names", &get_dataframe_variable_names, py::arg("df"), py::arg("symbols"),
          "The names in symbols that are bound to this very DataFrame, the user's own names first.");
    m.def("safe_cast", &safe_cast, py::arg("value"), py::arg("to_type"), py::arg("default") = py::none(),
          "to_type(value), or default when the conversion fails.");
    m.def("list_to_string", &list_to_string, py::arg("values"), py::arg("quoted") = true,
          "The values as comma-separated plain text, each in single quotes when quoted.");
    m.def("detach_asset_watch", &detach_asset_watch, py::arg("widget"),
          "Frees a widget from its class's asset file watch, which would keep it alive; returns the widget.");
    m.def("notification", &notification, py::arg("message"), py::arg("type") = DEFAULT_NOTICE_TYPE,
          "A notice widget showing the HTML message; type is \"error\", \"warning\" or \"info\".");
    m.def("collapsible_notification", &collapsible_notification, py::arg("title"), py::arg("message"),
          py::arg("type") = DEFAULT_NOTICE_TYPE, py::arg("collapsed") = true,
          "A folded notice: the plain-text title opens the HTML message.");
    m.def("return_styled_df_as_widget", &return_styled_df_as_widget, py::arg("styler"),
          "A widget that shows a pandas Styler's table, its text escaped.");
    m.def("execute_asynchronously", &execute_asynchronously, py::arg("function"),
          "Call function(*args, **kwargs) on a background thread and return at once (directly when "
          "tabulon._environment.DEACTIVATE_ASYNC_CALLS is true).");
    m.def("log_action", &log_event<0>, py::arg("category"), py::arg("origin"), py::arg("description"));
    m.def("log_view", &log_event<1>, py::arg("category"), py::arg("view"), py::arg("description"));
    m.def("log_error", &log_event<2>, py::arg("category"), py::arg("origin"), py::arg("description"));
    m.def("log_jupyter_action", &log_event<3>, py::arg("category"), py::arg("origin"),
          py::arg("description"));
    m.def("_analytics_client", &analytics_client,
          "The analytics client with the configured write key, or None (no key, or the "
          "client not installed).");
    m.def("log_setup", &log_event<4>, py::arg("category"), py::arg("origin"), py::arg("description"));
}
