// The plot builder's framework: the blocks of the plot-builder panel and the option
// bases from which every option of a plotly express figure is declared.
//
// The host (tabulon.views.plot_creator.PlotCreator) owns the panel, the figure types
// and the assembly of the figure code; it imports this module, never the other way
// round. Every block holds it as `plot_creator` and calls on it only:
//   request_figure_update(), force_figure_update(), remove_config(block),
//   replace_config(old, new), config_got_selected(cls), config_can_be_selected_by_user(cls),
//   has_similar_and_valid_config(cls), maybe_get_similar_config(cls), refresh_ui(),
//   df_is_outdated, get_figure_type_name(), get_figure_type(), df_manager;
// and on the figure type: supports_config(config), requires_config(config),
//   get_all_supported_configs(), maybe_get_supported_config_class_from_same_family(config).
// The host asks only valid options (`is_valid`) for their code (`get_code`, a `Code`
// record), and calls figure_type_did_change / df_did_change / adjust_to_new_df on them.
//
// What lives here:
//   constants  PLOTLY_LINESTYLE_OPTIONS, SHOW_CODE (one flag for every renderer),
//              LABEL_WIDTH, ALL_COLUMNS, FIGURE (the figure's placeholder in figure code)
//   blocks     PlotCreatorBlock, ResultRenderer, DfOutdatedNote, ConfigurationSelector
//   records    PlotlyFigureCode (alias Code), str_to_list, list_of_str
//   families   ConfigFamilyInterface, ConfigFamily, YAxisConfigFamily,
//              config_class_belongs_to_any_family, config_classes_belong_to_same_family
//   options    Configuration, DataframeConfig, Sampling, TextfieldKwarg,
//              PositiveIntegerKwarg, FloatBetween0And1Kwarg, StringTextfieldKwarg,
//              SingleselectKwarg, SingleselectStringKwarg, BooleanKwarg,
//              SingleDataframeColumnKwarg, MultipleDataframeColumnsKwarg,
//              AnyDimensionMinMaxRangeKwarg, HTMLHint, FakeDoorDemandTest
//
// Options are declared, not programmed: a concrete option subclasses a base and sets
// class attributes (`name`, `description`, `kwarg`, and as its base asks `placeholder`,
// `value`, `default_value`, `has_string_value`, `html`, `config_family`), in Python
// (plugins, a notebook cell) or here in C++.
//
// Adding the option catalogue. One module is one .cpp, so the catalogue's options live
// in headers beside this file, included at "CATALOGUE HEADERS" below. Each header
// defines a function `void define_<group>_options(py::module_ &m)` that builds its
// classes on the bases here, e.g.
//     tbn::Class(m, "XAxis", {option_base("SingleDataframeColumnKwarg")})
//         .attr("name", py::str("X axis")).attr("description", ...).attr("kwarg", py::str("x"))
//         .finish();
// (tbn::Class sets __module__ to this module, so family ids come out right) and is
// called at "CATALOGUE REGISTRATION" at the end of the module body. Then each option
// gets its row in the host's option table (DEFAULT_OPTION_TABLE in
// tabulon/views/plot_creator.cpp: which figure types offer and which require it). The
// helpers of this file (option_base, module_global, make_code, ...) are visible to the
// headers, and module flags and helpers are read at call time through module_global.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"

#include "../transformations/column_code.hpp"

#include <algorithm>
#include <functional>
#include <string>

static py::module_ tbn_this_module();
static py::object tbn_global(const char *attr);

namespace {

tbn::Ref PlotCreatorBlock_, ResultRenderer_, DfOutdatedNote_, ConfigFamilyInterface_, ConfigFamily_,
    Configuration_, DataframeConfig_, ConfigurationSelector_, Sampling_, TextfieldKwarg_,
    SingleselectKwarg_, MultipleDataframeColumnsKwarg_, AnyDimensionMinMaxRangeKwarg_, HTMLHint_,
    FakeDoorDemandTest_;

const char *const MARKER = "TO BE OVERRIDEN";

// A module global at call time (tests and plugins change them).
py::object module_global(const char *name) { return tbn_global(name); }

// A class of this module by name: the bases that the catalogue derives from.
py::object option_base(const char *name) { return tbn_this_module().attr(name); }

py::object widget(const char *name) { return tbn::ipywidgets(name); }

py::object make_code(py::kwargs kwargs) { return module_global("Code")(**kwargs); }

py::object host(py::handle self) { return self.attr("plot_creator"); }

py::object current_df(py::handle self) {
    return host(self).attr("df_manager").attr("get_current_df")();
}

// Pops a keyword with its default from a kwargs dict.
py::object pop(py::kwargs &kwargs, const char *key, py::object default_value) {
    return kwargs.attr("pop")(key, default_value);
}

// Whether code names the pandas module: the identifier `pd` followed by a dot outside
// string literals (a column label "pd.x" needs no import).
bool names_pandas(const std::string &code) {
    const size_t n = code.size();
    auto ident = [](unsigned char c) { return c == '_' || std::isalnum(c) || c >= 0x80; };
    for (size_t i = 0; i < n;) {
        char c = code[i];
        if (c == '\'' || c == '"') {
            bool triple = i + 2 < n && code[i + 1] == c && code[i + 2] == c;
            size_t q = triple ? 3 : 1, j = i + q;
            while (j < n && !(code[j] == c && (!triple || (j + 2 < n && code[j + 1] == c && code[j + 2] == c))))
                j += code[j] == '\\' ? 2 : 1;
            i = j + q;
            continue;
        }
        if (!ident(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        size_t e = i;
        while (e < n && ident(static_cast<unsigned char>(code[e]))) ++e;
        size_t next = code.find_first_not_of(" \t", e);
        if (code.compare(i, e - i, "pd") == 0 && next != std::string::npos && code[next] == '.') return true;
        i = e;
    }
    return false;
}

// A column label or value written as code may need pandas (pd.Timestamp(...)).
py::list imports_for_literal(const std::string &literal) {
    py::list out;
    if (names_pandas(literal)) out.append("import pandas as pd");
    return out;
}

// The code literal of a column label chosen in an option, for pandas code. A label of
// a kind that has no literal (an Interval, a date, a Period, ...) is refused with the
// package's error, whose message the plot creator shows.
std::string column_code(py::handle label) {
    try {
        return py::str(module_global("string_to_code")(label)).cast<std::string>();
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_TypeError) && !err.matches(PyExc_ValueError)) throw;
        tbncols::label_literal(label);  // raises the package's error for such labels
        throw;
    }
}

// The same for a column named in a keyword argument of plotly express, which reads None
// as "no column", a tuple as the values themselves (of a header of several levels, or
// a tuple in a flat header) and finds no column under a NaN written in code: such
// labels are refused with a message too.
std::string keyword_column_code(py::handle label) {
    const char *reason = label.is_none()                 ? "plotly express reads None as no column"
                         : PyTuple_Check(label.ptr()) ? "plotly express reads a tuple as values, not as a column name"
                         : tbncols::is_nan_label(label)
                             ? "plotly express finds no column under NaN, which equals no value, not even itself"
                             : nullptr;
    if (reason)
        tbn::raise(tbn::import("tabulon.helper", "TabulonError"),
                   "The column name " + tbn::html_escape(tbn::repr(label)) + " cannot be used in a figure: " + reason +
                       ".<br>Please rename the column first");
    return column_code(label);
}

// The code of a list of chosen column labels, as the interpreter prints a list.
std::string columns_code(py::handle labels, bool keyword) {
    std::string out = "[";
    bool first = true;
    for (py::handle label : labels) {
        out += (first ? "" : ", ") + (keyword ? keyword_column_code(label) : column_code(label));
        first = false;
    }
    return out + "]";
}

// Whether a select holds a choice: also a column labelled None, whose value reads
// like "nothing chosen".
bool has_choice(py::handle select) { return select.attr("index").cast<long>() >= 0; }

// Whether a typed text can stand in Python code as the number it converts to: the
// conversions of int() and float() also take "inf", "nan", non-ASCII digits and
// leading zeros, which the figure code then cannot read; they skip blanks that are
// no blanks in code (a no-break space, U+3000, "\x1c"); and the parser skips a
// comment ("1 # c"), which would swallow the rest of the code's line.
bool reads_as_number_literal(py::handle text) {
    std::string stripped = tbn::str(py::str(text).attr("strip")(" \t"));
    if (stripped.empty() || stripped.find_first_not_of("0123456789+-._eE") != std::string::npos) return false;
    try {
        py::object value = tbn::import("ast", "literal_eval")(py::str(stripped));
        return (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) || PyFloat_Check(value.ptr());
    } catch (py::error_already_set &) {
        return false;
    }
}

// float(text), or None when Python cannot convert it.
py::object to_float(py::handle text) {
    try {
        return tbn::builtin("float")(text);
    } catch (py::error_already_set &) {
        return py::none();
    }
}

// ------------------------------------------------------------------ code record

py::object str_to_list(py::object value) {
    if (PyList_Check(value.ptr())) return value;
    if (PyUnicode_Check(value.ptr())) {
        py::list out;
        out.append(value);
        return out;
    }
    tbn::raise_value_error("Did expect a str or a list but got " + tbn::str(py::type::handle_of(value)) +
                           " instead.");
}

void list_of_str(py::object, py::object, py::object value) {
    for (py::handle item : value) {
        if (!PyUnicode_Check(item.ptr()))
            tbn::raise_value_error("All items have to be str but got " + tbn::str(py::type::handle_of(item)) +
                                   " instead");
    }
}

py::object make_code_record_class(py::module_ m) {
    py::object attr = tbn::import("attr");
    py::object factory = attr.attr("Factory")(m.attr("_create_new_list"), "takes_self"_a = true);
    py::dict fields;
    for (const char *field : {"kwargs", "df_adjustments", "figure_adjustments", "imports"}) {
        fields[field] = attr.attr("ib")("default"_a = factory, "converter"_a = m.attr("str_to_list"),
                                        "validator"_a = m.attr("list_of_str"), "kw_only"_a = true);
    }
    py::object cls = attr.attr("make_class")("PlotlyFigureCode", fields);
    cls.attr("__module__") = m.attr("__name__");
    cls.attr("__qualname__") = "PlotlyFigureCode";
    cls.attr("__doc__") =
        "The share of a plotly express figure's code that one option contributes: `kwargs` "
        "(keyword arguments of the call), `df_adjustments` (method suffixes applied to the "
        "DataFrame), `figure_adjustments` (statements on the figure, naming it by FIGURE) and "
        "`imports`; each a list of str, given by keyword.";
    return cls;
}

// ------------------------------------------------------------------ families

bool belongs_to_any_family(py::handle cls) {
    if (!py::hasattr(cls, "apply_family_state")) return false;
    if (!py::hasattr(cls, "config_family")) return false;
    return !cls.attr("config_family").is_none();
}

bool belong_to_same_family(py::handle first, py::handle second) {
    if (!belongs_to_any_family(first)) return false;
    if (!belongs_to_any_family(second)) return false;
    return first.attr("config_family").equal(second.attr("config_family"));
}

void config_family_init_subclass(py::object cls, py::kwargs kwargs) {
    tbn::super(ConfigFamily_.handle(), cls).attr("__init_subclass__")(**kwargs);
    // A family base is a direct subclass of ConfigFamily; its members inherit its id.
    if (tbn::truthy(py::getattr(cls, "_config_family_is_set", py::bool_(false)))) return;
    cls.attr("config_family") = py::str(cls.attr("__module__")) + py::str(".") + py::str(cls.attr("__name__"));
    cls.attr("_config_family_is_set") = true;
}

// ------------------------------------------------------------------ PlotCreatorBlock

void block_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object plot_creator = pop(kwargs, "plot_creator", py::none());
    py::object focus_after_init = pop(kwargs, "focus_after_init", py::bool_(false));
    tbn::super(PlotCreatorBlock_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("plot_creator") = plot_creator;
    self.attr("focus_after_init") = focus_after_init;
    self.attr("add_class")("tabulon-overflow-visible");
    self.attr("add_tag")(py::type::handle_of(self).attr("__name__"));
    self.attr("name_label") = widget("HTML")(
        py::str(self.attr("name")), "layout"_a = widget("Layout")("width"_a = module_global("LABEL_WIDTH")));
    self.attr("delete_button") = tbn::import("tabulon.widgets", "CloseButton")(
        "on_click"_a = self.attr("_delete_button_clicked"));
    self.attr("needs_to_be_refreshed_label") = module_global("notification")("!", "type"_a = "warning");
}

void block_set_content(py::object self, py::args embeddables, py::kwargs kwargs) {
    bool show_name_label = tbn::truthy(pop(kwargs, "show_name_label", py::bool_(false)));
    bool show_delete_button = tbn::truthy(pop(kwargs, "show_delete_button", py::bool_(false)));
    bool show_not_supported_label = tbn::truthy(pop(kwargs, "show_not_supported_label", py::bool_(false)));
    py::object width = pop(kwargs, "width", py::none());
    for (auto kv : kwargs)
        tbn::raise_type_error("set_content() got an unexpected keyword argument " + tbn::repr(kv.first));

    // The block keeps its two boxes and only changes what they hold: new boxes would
    // make the page draw every widget of the block anew, a select under the user's
    // pointer included (the click on it would be lost), each time the block is
    // rendered again (a new figure type, an option added or removed).
    py::object column = py::getattr(self, "_content_column", py::none());
    py::object box = py::getattr(self, "_content_row", py::none());
    if (column.is_none()) {
        column = widget("VBox")();
        column.attr("add_class")("tabulon-overflow-visible");
        box = widget("HBox")();
        box.attr("add_class")("tabulon-overflow-visible");
        self.attr("_content_column") = column;
        self.attr("_content_row") = box;
    }
    column.attr("children") = py::tuple(embeddables);
    column.attr("layout").attr("width") = width;

    py::list row;
    if (show_name_label) row.append(self.attr("name_label"));
    row.append(column);
    if (show_delete_button) row.append(self.attr("delete_button"));
    if (tbn::truthy(self.attr("show_needs_to_be_refreshed_label"))) row.append(self.attr("needs_to_be_refreshed_label"));
    if (show_not_supported_label) {
        std::string figure_type = tbn::str(host(self).attr("get_figure_type_name")());
        row.append(widget("HTML")("not supported by " + tbn::html_escape(figure_type)));
    }
    box.attr("children") = py::tuple(row);
    tbn::super(PlotCreatorBlock_.handle(), self).attr("set_content")(box);
}

// ------------------------------------------------------------------ ResultRenderer

// The exception object of a caught error, with its traceback attached.
py::object exception_of(const py::error_already_set &err) {
    py::object value = err.value();
    if (err.trace() && py::getattr(value, "__traceback__", py::none()).is_none())
        PyException_SetTraceback(value.ptr(), err.trace().ptr());
    return value;
}

void with_lock(py::handle self, const std::function<void()> &body) {
    py::object lock = self.attr("_result_lock");
    lock.attr("acquire")();
    try {
        body();
    } catch (...) {
        lock.attr("release")();
        throw;
    }
    lock.attr("release")();
}

void renderer_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(ResultRenderer_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("final_code") = py::str("");
    self.attr("result_name") = py::str("");
    self.attr("_current_render_id") = 0;
    self.attr("result_outlet") = widget("VBox")();
    self.attr("code_outlet") = widget("VBox")();
    py::list spacer;
    for (int i = 0; i < 20; ++i) spacer.append(widget("HTML")("<br>"));
    self.attr("big_spacer") = widget("VBox")(spacer);
    // The check of the request number and the write of the result happen together, so
    // that a result computed for an older request never lands after the newest one.
    self.attr("_result_lock") = tbn::import("threading", "RLock")();
    self.attr("_figure_widget") = py::none();  // the latest figure's widget, given the next figures
}

void renderer_show_code_result(py::object self, py::object code, py::object result_name,
                               py::object on_exception) {
    py::object final_code = tbn::import("textwrap", "dedent")(code).attr("strip")();
    py::object render_id;
    with_lock(self, [&] {
        render_id = py::object(self.attr("_current_render_id")) + py::int_(1);
        self.attr("_current_render_id") = render_id;
        self.attr("final_code") = final_code;
        self.attr("result_name") = result_name;
        self.attr("result_outlet").attr("children") =
            py::make_tuple(widget("HTML")("Loading ..."), self.attr("big_spacer"));
    });
    self.attr("_render_code_outlet")();
    module_global("execute_asynchronously")(self.attr("_try_to_render_code"), render_id, on_exception);
}

// The object that the figure code binds to the result name.
py::object renderer_figure(py::object self) {
    py::object manager = host(self).attr("df_manager");
    py::dict symbols = py::reinterpret_steal<py::dict>(PyDict_Copy(py::dict(manager.attr("symbols")).ptr()));
    py::object df = manager.attr("get_current_df")();
    py::object df_name = manager.attr("get_current_df_name")();
    symbols[df_name] = df;
    return module_global("exec_code")("code"_a = self.attr("final_code"), "symbols"_a = symbols,
                                      "result_name"_a = self.attr("result_name"), "manipulate_symbols"_a = false);
}

// The renderer keeps the figure widget of its latest figure and gives it each new
// figure, rather than making a widget per figure: a new widget's state carries
// plotly's whole script (about 5 MB), which the page receives and loads anew for every
// widget (seconds per change even for a figure of six rows). The kept widget takes
// the new figure's traces and layout as a new widget would (validated, its arrays made
// sendable), and the page gets them whole, in one message: plotly's own messages to
// the page (a deletion of every trace, additions, a relayout that merges into the
// layout shown) are held back meanwhile. The page draws the figure anew when the
// widget is shown again after "Loading ...".
const char *const FIGURE_MESSAGES[] = {"_send_addTraces_msg", "_send_deleteTraces_msg", "_send_moveTraces_msg",
                                       "_send_restyle_msg",   "_send_relayout_msg",     "_send_update_msg",
                                       "_send_animate_msg"};

// `made` as a figure of plotly (validated), with its arrays made sendable; None when no
// kept widget can take it (a figure with frames, which a figure widget refuses).
py::object figure_for_kept_widget(py::object self, py::object made) {
    py::object kept = py::getattr(self, "_figure_widget", py::none());
    if (kept.is_none() || py::getattr(kept, "comm", py::none()).is_none()) return py::none();
    py::object figure = tbn::import("plotly.graph_objects", "Figure")(made);
    if (py::len(figure.attr("frames")) > 0) return py::none();
    for (py::handle trace : figure.attr("data"))
        for (auto item : py::dict(trace.attr("to_plotly_json")()))
            tbn::clean_figure_arrays(trace, py::make_tuple(item.first), item.second);
    return figure;
}

py::object refill_figure_widget(py::object widget, py::object figure) {
    py::dict own = widget.attr("__dict__");
    py::object quiet = py::cpp_function([](py::args, py::kwargs) {});
    for (const char *name : FIGURE_MESSAGES) own[name] = quiet;
    auto release = [&] {
        for (const char *name : FIGURE_MESSAGES) own.attr("pop")(name, py::none());
    };
    try {
        widget.attr("data") = py::tuple();
        widget.attr("add_traces")(py::tuple(figure.attr("data")));
        widget.attr("layout") = figure.attr("layout");
    } catch (...) {
        release();
        throw;
    }
    release();
    py::object copy = tbn::import("copy", "deepcopy");
    tbn::with_hold_sync(widget, [&] {
        widget.attr("_widget_data") = copy(widget.attr("_data"));
        widget.attr("_widget_layout") = copy(widget.attr("_layout_obj").attr("_props"));
    });
    return widget;
}

void renderer_try_to_render_code(py::object self, py::object render_id, py::object on_exception) {
    if (!py::object(self.attr("_current_render_id")).equal(render_id)) return;
    py::object result, refill = py::none();
    try {
        py::object made = renderer_figure(self);
        refill = figure_for_kept_widget(self, made);
        if (refill.is_none()) result = tbn::figure_widget(made);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        py::object exception = exception_of(err);
        result = py::none();
        if (!on_exception.is_none()) {
            try {
                result = on_exception(exception);
            } catch (py::error_already_set &callback_err) {
                // Shown as raised while the figure's error was handled.
                py::object callback_exception = exception_of(callback_err);
                if (!callback_exception.is(exception) && PyException_GetContext(callback_exception.ptr()) == nullptr)
                    PyException_SetContext(callback_exception.ptr(), exception.inc_ref().ptr());
                result = self.attr("_get_stacktrace")(exception, callback_exception);
            }
        }
        if (result.is_none() || tbn::truthy(module_global("env").attr("SHOW_RAW_EXCEPTIONS")))
            result = self.attr("_get_stacktrace")(exception);
    }
    with_lock(self, [&] {
        // The kept widget changes only for the newest request (a stale one would
        // change the figure shown).
        if (!py::object(self.attr("_current_render_id")).equal(render_id)) return;
        if (!refill.is_none()) {
            py::object kept = self.attr("_figure_widget");
            try {
                if (kept.is_none() || py::getattr(kept, "comm", py::none()).is_none()) {  // closed meanwhile
                    result = tbn::figure_widget(refill);
                    self.attr("_figure_widget") = result;
                } else {
                    result = refill_figure_widget(kept, refill);
                }
            } catch (py::error_already_set &err) {
                if (!err.matches(PyExc_Exception)) throw;
                self.attr("_figure_widget") = py::none();
                result = self.attr("_get_stacktrace")(exception_of(err));
            }
        } else if (py::isinstance(result, tbn::import("plotly.graph_objects", "FigureWidget"))) {
            self.attr("_figure_widget") = result;
        }
        self.attr("result_outlet").attr("children") = py::make_tuple(result);
    });
}

// The error view: the error, the code that produced it and the full stack trace (of
// `handled` when given: the error raised while the figure's error was handled).
py::object renderer_get_stacktrace(py::object self, py::object exception, py::object handled) {
    py::object output = widget("Output")();
    output.attr("add_class")("tabulon-output-wrap-text");
    output.attr("append_stderr")(py::str(py::type::handle_of(exception).attr("__name__")) + py::str(": ") +
                                 py::str(exception));
    output.attr("append_stderr")("\n\n\n\n");
    try {
        py::object code = self.attr("_get_full_code")();
        output.attr("append_stderr")("Code that produced the error:\n");
        output.attr("append_stderr")("-----------------------------\n");
        output.attr("append_stderr")(code);
        output.attr("append_stderr")("\n\n\n\n");
    } catch (py::error_already_set &) {
    }
    output.attr("append_stderr")("Full stack trace:\n");
    output.attr("append_stderr")("-----------------------------\n");
    output.attr("append_stderr")(tbn::format_exception(handled.is_none() ? exception : handled));
    return output;
}

void renderer_render_code_outlet(py::object self) {
    py::object code = self.attr("_get_full_code")();
    py::object copy_button = tbn::import("tabulon.widgets", "ClipboardButton")("copy_string"_a = code,
                                                                              "style"_a = "primary");
    bool show = tbn::truthy(module_global("SHOW_CODE"));
    py::object toggle = tbn::import("tabulon.widgets", "Button")(
        "description"_a = show ? "Hide code" : "Show code", "on_click"_a = self.attr("toggle_hide_or_show"));
    py::list children;
    children.append(widget("HBox")(py::make_tuple(copy_button, toggle)));
    if (show) children.append(self.attr("_get_code_widget")(code));
    self.attr("code_outlet").attr("children") = py::tuple(children);
}

// The code as a fenced python block. The fence is longer than any run of backquotes
// in the code (a column label may hold some), so the code cannot end it.
py::object renderer_get_code_widget(py::object, py::object code) {
    std::string text = py::str(code).cast<std::string>();
    size_t longest = 0, run = 0;
    for (char c : text) {
        run = (c == '`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    std::string fence(std::max<size_t>(3, longest + 1), '`');
    py::object output = widget("Output")();
    output.attr("add_class")("tabulon-output-wrap-text");
    output.attr("append_display_data")(module_global("Markdown")(fence + "python\n" + text + "\n" + fence));
    return output;
}

// ------------------------------------------------------------------ Configuration

void configuration_init_subclass(py::object cls, py::kwargs kwargs) {
    tbn::super(Configuration_.handle(), cls).attr("__init_subclass__")(**kwargs);
    if (cls.attr("name").is_none()) cls.attr("name") = cls.attr("__name__");
    if (cls.attr("description").is_none()) cls.attr("description") = py::str("");
}

void configuration_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(Configuration_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("add_tag")("Configuration");
    self.attr("init_configuration")();
}

void configuration_set_content(py::object self, py::args embeddables, py::kwargs kwargs) {
    py::object name_label = pop(kwargs, "show_name_label", py::none());
    py::object delete_button = pop(kwargs, "show_delete_button", py::none());
    py::object not_supported = pop(kwargs, "show_not_supported_label", py::none());
    if (name_label.is_none()) name_label = py::bool_(true);
    if (not_supported.is_none())
        not_supported = py::bool_(!tbn::truthy(host(self).attr("get_figure_type")().attr("supports_config")(self)));
    if (delete_button.is_none())
        delete_button = py::bool_(!tbn::truthy(host(self).attr("get_figure_type")().attr("requires_config")(self)));
    kwargs["show_name_label"] = name_label;
    kwargs["show_delete_button"] = delete_button;
    kwargs["show_not_supported_label"] = not_supported;
    tbn::super(Configuration_.handle(), self).attr("set_content")(*embeddables, **kwargs);
}

void configuration_figure_type_did_change(py::object self) {
    py::object figure_type = host(self).attr("get_figure_type")();
    bool not_supported = !tbn::truthy(figure_type.attr("supports_config")(self));
    py::object family_class = figure_type.attr("maybe_get_supported_config_class_from_same_family")(self);
    if (tbn::truthy(self.attr("_belongs_to_a_config_family")()) && not_supported && !family_class.is_none()) {
        py::object replacement = family_class("plot_creator"_a = host(self));
        replacement.attr("apply_family_state")(self);
        replacement.attr("render")();
        host(self).attr("replace_config")(self, replacement);
        return;
    }
    self.attr("render")();
}

void configuration_df_did_change(py::object self) {
    if (!tbn::truthy(self.attr("_depends_on_df_state")())) return;
    self.attr("show_needs_to_be_refreshed_label") = true;
    self.attr("render")();
}

void configuration_adjust_to_new_df(py::object self) {
    if (!tbn::truthy(self.attr("_depends_on_df_state")())) return;
    self.attr("update_state_based_on_new_df")();
    self.attr("show_needs_to_be_refreshed_label") = false;
    self.attr("render")();
}

bool configuration_is_similar_to(py::object cls, py::object other) {
    py::object compared = PyType_Check(other.ptr()) ? other : py::reinterpret_borrow<py::object>(py::type::handle_of(other));
    return compared.is(cls) || belong_to_same_family(cls, compared);
}

// ------------------------------------------------------------------ ConfigurationSelector

void selector_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(ConfigurationSelector_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("config_type") = tbn::import("tabulon.widgets", "Multiselect")(
        "placeholder"_a = "Search properties", "width"_a = "xl", "on_change"_a = self.attr("_selected_config"));
}

void selector_set_options(py::object self) {
    py::object creator = host(self);
    py::list options;
    for (py::handle cls : creator.attr("get_figure_type")().attr("get_all_supported_configs")()) {
        if (!tbn::truthy(creator.attr("config_can_be_selected_by_user")(cls))) continue;
        options.append(py::dict("label"_a = cls.attr("name"), "value"_a = cls,
                                "description"_a = cls.attr("description")));
    }
    self.attr("config_type").attr("options") = options;
}

void selector_selected_config(py::object self, py::object) {
    py::object value = self.attr("config_type").attr("value");
    if (py::len(value) == 0) return;
    py::object chosen = value[py::int_(0)];
    self.attr("config_type").attr("value") = py::list();
    host(self).attr("config_got_selected")(chosen);
}

// ------------------------------------------------------------------ Sampling

bool sampling_recommended(py::object self) {
    py::object rows = current_df(self).attr("shape")[py::int_(0)];
    return tbn::truthy(rows.attr("__gt__")(module_global("get_option")("plotly.row_limit")));
}

void sampling_render(py::object self) {
    self.attr("recommend_sampling") = self.attr("_recommend_sampling")();
    py::object content;
    if (tbn::truthy(self.attr("user_accepts_sampling")) && tbn::truthy(self.attr("recommend_sampling"))) {
        std::string limit = tbn::str(module_global("get_option")("plotly.row_limit"));
        py::list children;
        children.append(module_global("notification")(
            "Your dataframe has more than " + limit +
                " rows which can lead to long loading times for the plots. Therefore, we randomly sampled " +
                limit +
                " rows. If you want you can remove the sampling. Alternatively, you might want to filter or "
                "aggregate the data manually before plotting it.",
            "type"_a = "warning"));
        children.append(tbn::import("tabulon.widgets", "Button")(
            "description"_a = "Remove sampling", "on_click"_a = self.attr("_remove_sampling")));
        children.append(widget("HTML")("<br>"));
        content = widget("VBox")(children);
    } else {
        content = widget("VBox")();
    }
    self.attr("set_content")(content, "show_name_label"_a = false, "show_delete_button"_a = false,
                             "show_not_supported_label"_a = false);
}

py::object sampling_get_code(py::object self) {
    py::list adjustments;
    // The recommendation of the last render decides; the DataFrame may have shrunk
    // since, and sampling more rows than it has would fail.
    if (tbn::truthy(self.attr("user_accepts_sampling")) && tbn::truthy(self.attr("recommend_sampling")) &&
        sampling_recommended(self)) {
        adjustments.append(".sample(n=" + tbn::str(module_global("get_option")("plotly.row_limit")) +
                           ", replace=False, random_state=" +
                           tbn::str(module_global("get_option")("global.random_seed")) + ").sort_index()");
    }
    py::kwargs kw;
    kw["df_adjustments"] = adjustments;
    return make_code(kw);
}

// ------------------------------------------------------------------ text fields

void textfield_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(TextfieldKwarg_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("textfield") = tbn::import("tabulon.widgets", "Text")(
        "value"_a = self.attr("value"), "placeholder"_a = self.attr("placeholder"), "focus_after_init"_a = true,
        "width"_a = "xl", "on_submit"_a = self.attr("_request_figure_update"));
}

py::object textfield_get_code(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    std::string value = tbn::truthy(self.attr("has_string_value"))
                            ? py::str(module_global("string_to_code")(text)).cast<std::string>()
                            : tbn::str(text);
    py::kwargs kw;
    kw["kwargs"] = py::str(tbn::str(self.attr("kwarg")) + "=" + value);
    return make_code(kw);
}

bool positive_integer_is_valid(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    try {
        py::object number = tbn::builtin("int")(text);
        return tbn::truthy(number.attr("__gt__")(0)) && reads_as_number_literal(text);
    } catch (py::error_already_set &) {
        return false;
    }
}

bool fraction_is_valid(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    py::object number = to_float(text);
    if (number.is_none()) return false;
    double x = number.cast<double>();
    return x >= 0 && x <= 1 && reads_as_number_literal(text);
}

// ------------------------------------------------------------------ selects

void singleselect_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(SingleselectKwarg_.handle(), self).attr("__init__")(*args, **kwargs);
    py::object options = self.attr("get_options")();
    // The default is chosen as the select is made: the host is not asked for a figure
    // before the option is in its panel.
    self.attr("singleselect") = tbn::import("tabulon.widgets", "Singleselect")(
        "options"_a = options, "value"_a = self.attr("default_value"), "placeholder"_a = self.attr("placeholder"),
        "set_soft_value"_a = false, "width"_a = "xl",
        "focus_after_init"_a = py::bool_(tbn::truthy(self.attr("focus_after_init"))),
        "on_change"_a = self.attr("_request_figure_update"));
}

py::object singleselect_get_code(py::object self) {
    py::object value = self.attr("singleselect").attr("value");
    std::string text = tbn::truthy(self.attr("has_string_value"))
                           ? py::str(module_global("string_to_code")(value)).cast<std::string>()
                           : tbn::str(value);
    py::kwargs kw;
    kw["kwargs"] = py::str(tbn::str(self.attr("kwarg")) + "=" + text);
    if (tbn::truthy(self.attr("has_string_value"))) kw["imports"] = imports_for_literal(text);
    return make_code(kw);
}

// The column labels as select options: a tuple label (a header of several levels, or a
// tuple in a flat header) is one option, not a (label, value) pair.
py::list dataframe_columns(py::object self) {
    return tbncols::widget_options(current_df(self).attr("columns").attr("tolist")());
}

// kwarg=<the chosen column>, refused with a message for a label that cannot be named.
py::object single_column_get_code(py::object self) {
    std::string literal = keyword_column_code(self.attr("singleselect").attr("value"));
    py::kwargs kw;
    kw["kwargs"] = py::str(tbn::str(self.attr("kwarg")) + "=" + literal);
    kw["imports"] = imports_for_literal(literal);
    return make_code(kw);
}

void multiple_columns_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(MultipleDataframeColumnsKwarg_.handle(), self).attr("__init__")(*args, **kwargs);
    py::object default_value = self.attr("default_value");
    self.attr("columns") = tbn::import("tabulon.widgets", "Multiselect")(
        "options"_a = self.attr("get_options")(), "value"_a = default_value, "placeholder"_a = "Choose columns",
        "width"_a = "xl", "focus_after_init"_a = py::bool_(tbn::truthy(self.attr("focus_after_init"))),
        "on_change"_a = self.attr("_request_figure_update"));
}

// The chosen labels as a list literal that runs: numpy scalars as Python numbers,
// timestamps as pd.Timestamp(...).
py::object multiple_columns_get_code(py::object self) {
    std::string literal = columns_code(self.attr("columns").attr("value"), true);
    py::kwargs kw;
    kw["kwargs"] = py::str(tbn::str(self.attr("kwarg")) + "=" + literal);
    kw["imports"] = imports_for_literal(literal);
    return make_code(kw);
}

// ------------------------------------------------------------------ range

void range_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(AnyDimensionMinMaxRangeKwarg_.handle(), self).attr("__init__")(*args, **kwargs);
    py::object Text = tbn::import("tabulon.widgets", "Text");
    self.attr("min_number") = Text("placeholder"_a = "min e.g. 0 or 0.1", "focus_after_init"_a = true,
                                   "on_submit"_a = self.attr("_request_figure_update"));
    self.attr("max_number") =
        Text("placeholder"_a = "max e.g. 5 or 12.2", "on_submit"_a = self.attr("_request_figure_update"));
    self.attr("range_box") = widget("HBox")(py::make_tuple(self.attr("min_number"), self.attr("max_number")));
    self.attr("usage_info") = widget("HTML")("You need to set min and max. Press ENTER when done.");
}

py::object range_get_code(py::object self) {
    py::kwargs kw;
    kw["kwargs"] = py::str(tbn::str(self.attr("kwarg")) + "=(" + tbn::str(self.attr("min_number").attr("value")) +
                           ", " + tbn::str(self.attr("max_number").attr("value")) + ")");
    return make_code(kw);
}

bool range_is_valid(py::object self) {
    for (const char *field : {"min_number", "max_number"}) {
        py::object text = self.attr(field).attr("value");
        if (to_float(text).is_none() || !reads_as_number_literal(text)) return false;
    }
    return true;
}

// ------------------------------------------------------------------ hints

// The note of a feature that is not offered yet. The contact address is the setting
// TABULON_CONTACT_ADDRESS; without it the note offers no link.
std::string fake_door_note(py::object self) {
    std::string name = tbn::str(self.attr("name"));
    std::string note = "Currently, '<b>" + tbn::html_escape(name) + "</b>' is not yet supported.<br>";
    py::object address = tbn::import("tabulon.config", "get_setting")("TABULON_CONTACT_ADDRESS");
    if (address.is_none()) return note;
    py::object quote = tbn::import("urllib.parse", "quote");
    std::string addr = tbn::str(address);
    std::string href = "mailto:" + tbn::str(quote(addr, "safe"_a = "@")) + "?subject=" +
                       tbn::str(quote("Feature request '" + name + "'", "safe"_a = "")) + "&body=" +
                       tbn::str(quote("Hi, I would like to request the plotting feature '" + name +
                                          "'. It is important to me because ...",
                                      "safe"_a = ""));
    note += "\n        If you need this feature, please contact us via<br>";
    note += "\n        <a href=\"" + tbn::html_escape(href) + "\" target=\"_blank\">" + tbn::html_escape(addr) + "</a>";
    return note;
}

// ================================================================== CATALOGUE HEADERS
// (the option catalogue's headers are included here)
#include "plot_options_common.hpp"
#include "plot_options_columns.hpp"
#include "plot_options_choices.hpp"
#include "plot_options_text.hpp"
#include "plot_options_styles.hpp"
#include "plot_axis_options.hpp"
#include "plot_layout_options.hpp"
#include "plot_export_options.hpp"
#include "plot_shape_options.hpp"

}  // namespace

TBN_MODULE(plot_builder_options, m) {
    // Constants
    py::list linestyles;
    for (const char *style : {"solid", "dot", "dash", "longdash", "dashdot", "longdashdot"}) linestyles.append(style);
    m.attr("PLOTLY_LINESTYLE_OPTIONS") = linestyles;
    m.attr("SHOW_CODE") = false;
    m.attr("LABEL_WIDTH") = "180px";
    m.attr("ALL_COLUMNS") = "tabulon_all_columns_placeholder";
    m.attr("FIGURE") = "figure__tabulon_template_name";
    m.attr("DISCRETE_COLOR_SCALE") = "discrete";
    m.attr("CONTINUOUS_COLOR_SCALE") = "continuous";
    m.attr("COLOR_SEQUENCE_DEFAULT_THEME") = "Default theme";
    m.attr("COLOR_SEQUENCE_CUSTOM_LIST") = "Custom hex or css color sequence";
    m.attr("COLOR_MAP_BY_CUSTOM_DICT") = "Create custom dictionary";
    m.attr("COLOR_MAP_BY_VARIABLE") = "Variable with dictionary";

    // Names the blocks share (read at call time through the module, so they can be
    // replaced in tests).
    m.attr("Markdown") = tbn::import("IPython.display", "Markdown");
    m.attr("widgets") = tbn::import("ipywidgets");
    m.attr("go") = tbn::import("plotly.graph_objects");
    m.attr("env") = tbn::import("tabulon._environment");
    m.attr("attr") = tbn::import("attr");
    m.attr("get_option") = tbn::import("tabulon.config", "get_option");
    for (const char *name : {"DF_OLD", "execute_asynchronously", "exec_code", "notification", "string_to_code"})
        m.attr(name) = tbn::import("tabulon.helper", name);
    m.attr("Block") = tbn::import("tabulon.widgets.block_manager", "Block");
    for (const char *name : {"Singleselect", "Multiselect", "Button", "ClipboardButton", "CloseButton", "Text"})
        m.attr(name) = tbn::import("tabulon.widgets", name);
    for (const char *name : {"SequenceInput", "MappingInput", "IndentationDictItem", "SideBySideDictItem"})
        m.attr(name) = tbn::import("tabulon.widget_combinations", name);

    // The code record
    m.def("str_to_list", &str_to_list, py::arg("value"),
          "A list (unchanged) or a str (in a new one-element list); anything else is a ValueError.");
    m.def("list_of_str", &list_of_str, py::arg("instance"), py::arg("attribute"), py::arg("value"),
          "Raises a ValueError at the first entry of `value` that is not a str.");
    m.def("_create_new_list", [](py::object) { return py::list(); }, py::arg("instance"),
          "A new empty list for one field of one record.");
    m.attr("PlotlyFigureCode") = make_code_record_class(m);
    m.attr("Code") = m.attr("PlotlyFigureCode");

    // Families
    m.def("config_class_belongs_to_any_family", &belongs_to_any_family, py::arg("config_class"),
          "Whether the class provides apply_family_state and names a family (config_family not None).");
    m.def("config_classes_belong_to_same_family", &belong_to_same_family, py::arg("first"), py::arg("second"),
          "Whether both classes belong to a family and name the same one.");

    ConfigFamilyInterface_.set(
        tbn::Class(m, "ConfigFamilyInterface", {},
                   "What a configuration needs to belong to a family: a family id `config_family` (None: "
                   "no family) and `apply_family_state(config)`, which takes over the state of another "
                   "member.")
            .attr("config_family", py::none())
            .def("apply_family_state", [](py::object, py::object) { tbn::raise_not_implemented(); },
                 py::arg("config"))
            .finish());
    ConfigFamily_.set(tbn::Class(m, "ConfigFamily", {ConfigFamilyInterface_.get()},
                                 "The base of family bases: a class derived directly from it gets the family "
                                 "id '<module>.<class name>', which the classes derived from it inherit.")
                          .def_classmethod("__init_subclass__", &config_family_init_subclass)
                          .finish());
    tbn::Class(m, "YAxisConfigFamily", {ConfigFamily_.get()},
               "The family of the y-axis options: its members give their chosen columns by `get_columns`.")
        .finish();

    // Blocks
    PlotCreatorBlock_.set(
        tbn::Class(m, "PlotCreatorBlock", {m.attr("Block")},
                   "A block of the plot-builder panel. Keywords: plot_creator (the host), focus_after_init.")
            .attr("name", py::str(MARKER))
            .attr("show_needs_to_be_refreshed_label", py::bool_(false))
            .def_init(&block_init)
            .def("set_content", &block_set_content)
            .def("_delete_button_clicked",
                 [](py::object self, py::args) { host(self).attr("remove_config")(self); })
            .finish());

    ResultRenderer_.set(
        tbn::Class(m, "ResultRenderer", {PlotCreatorBlock_.get()},
                   "Runs the figure code off the kernel thread and shows the figure, or the error with "
                   "its code; only the newest request's result is shown.")
            .def_init(&renderer_init)
            .def("render",
                 [](py::object self) {
                     self.attr("set_content")(self.attr("code_outlet"), self.attr("result_outlet"),
                                              "width"_a = "100%");
                 })
            .def("show_code_result", &renderer_show_code_result, py::arg("code"), py::arg("result_name"),
                 py::arg("on_exception") = py::none())
            .def("show_embeddable",
                 [](py::object self, py::object embeddable) {
                     self.attr("result_outlet").attr("children") = py::make_tuple(embeddable);
                 },
                 py::arg("embeddable"))
            .def("show_failure",
                 [](py::object self, py::object embeddable) {
                     // A request of its own: the work of an older request drops its figure.
                     with_lock(self, [&] {
                         self.attr("_current_render_id") = py::object(self.attr("_current_render_id")) + py::int_(1);
                         self.attr("result_outlet").attr("children") = py::make_tuple(embeddable);
                     });
                 },
                 py::arg("embeddable"))
            .def("_try_to_render_code", &renderer_try_to_render_code, py::arg("render_id"),
                 py::arg("on_exception") = py::none())
            .def("_get_stacktrace", &renderer_get_stacktrace, py::arg("exception"),
                 py::arg("handled") = py::none())
            .def("_get_full_code", [](py::object self) -> py::object { return self.attr("final_code"); })
            .def("_render_code_outlet", &renderer_render_code_outlet)
            .def("_get_code_widget", &renderer_get_code_widget, py::arg("code"))
            .def("toggle_hide_or_show",
                 [](py::object self, py::args) {
                     tbn_this_module().attr("SHOW_CODE") = py::bool_(!tbn::truthy(module_global("SHOW_CODE")));
                     self.attr("_render_code_outlet")();
                 })
            .finish());

    DfOutdatedNote_.set(
        tbn::Class(m, "DfOutdatedNote", {PlotCreatorBlock_.get()},
                   "Tells that the DataFrame changed and offers \"Refresh UI\" (the host's refresh_ui).")
            .def("render",
                 [](py::object self) {
                     if (!tbn::truthy(host(self).attr("df_is_outdated"))) {
                         self.attr("set_content")();
                         return;
                     }
                     py::object note = module_global("notification")(
                         "The DataFrame did change which influences the figure and configurations. Therefore, "
                         "the user interface needs to be refreshed.",
                         "type"_a = "warning");
                     py::object button = tbn::import("tabulon.widgets", "Button")(
                         "description"_a = "Refresh UI", "style"_a = "primary",
                         "on_click"_a = self.attr("_refresh_clicked"));
                     self.attr("set_content")(note, button);
                 })
            .def("_refresh_clicked", [](py::object self, py::args) { host(self).attr("refresh_ui")(); })
            .finish());

    // Configurations
    Configuration_.set(
        tbn::Class(m, "Configuration", {PlotCreatorBlock_.get()},
                   "The base of every plot option: `render` draws it through `set_content`, `is_valid` "
                   "tells whether its state is complete, `get_code` returns its Code record.")
            .attr("name", py::none())
            .attr("description", py::none())
            .attr("show_in_config_selector", py::bool_(true))
            .attr("can_be_added_multiple_times", py::bool_(false))
            .def("get_code", [](py::object) { tbn::raise_not_implemented(); })
            .def("is_valid", [](py::object) { tbn::raise_not_implemented(); })
            .def("init_configuration", [](py::object) {})
            .def_classmethod("__init_subclass__", &configuration_init_subclass)
            .def_init(&configuration_init)
            .def("set_content", &configuration_set_content)
            .def("figure_type_did_change", &configuration_figure_type_did_change)
            .def("df_did_change", &configuration_df_did_change)
            .def("adjust_to_new_df", &configuration_adjust_to_new_df)
            .def("_depends_on_df_state",
                 [](py::object self) { return py::isinstance(self, DataframeConfig_.get()); })
            .def("_belongs_to_a_config_family",
                 [](py::object self) { return belongs_to_any_family(py::type::handle_of(self)); })
            .def_classmethod("is_similar_to", &configuration_is_similar_to, py::arg("cls"), py::arg("config"))
            .def("_request_figure_update",
                 [](py::object self, py::args) { host(self).attr("request_figure_update")(); })
            .finish());

    DataframeConfig_.set(
        tbn::Class(m, "DataframeConfig", {},
                   "Mixin of the options that depend on the DataFrame's columns; listed before the "
                   "configuration base.")
            .def("update_state_based_on_new_df", [](py::object) { tbn::raise_not_implemented(); })
            .def("get_columns", [](py::object) { tbn::raise_not_implemented(); })
            .finish());

    ConfigurationSelector_.set(
        tbn::Class(m, "ConfigurationSelector", {PlotCreatorBlock_.get()},
                   "\"Add property\": a search over the options that the figure type supports and the "
                   "host offers; a choice goes to the host's config_got_selected.")
            .attr("name", py::str("Add property"))
            .def_init(&selector_init)
            .def("render",
                 [](py::object self) {
                     self.attr("_set_options")();
                     self.attr("set_content")(self.attr("config_type"), "show_name_label"_a = true);
                 })
            .def("_set_options", &selector_set_options)
            .def("_selected_config", &selector_selected_config, py::arg("_"))
            .finish());

    Sampling_.set(
        tbn::Class(m, "Sampling", {Configuration_.get()},
                   "Samples \"plotly.row_limit\" rows of a larger DataFrame (seed \"global.random_seed\") "
                   "until the user removes it.")
            .attr("show_in_config_selector", py::bool_(false))
            .def("init_configuration",
                 [](py::object self) {
                     self.attr("recommend_sampling") = self.attr("_recommend_sampling")();
                     self.attr("user_accepts_sampling") = true;
                 })
            .def("_recommend_sampling", [](py::object self) { return sampling_recommended(self); })
            .def("render", &sampling_render)
            .def("_remove_sampling",
                 [](py::object self, py::args) {
                     self.attr("user_accepts_sampling") = false;
                     self.attr("render")();
                     host(self).attr("force_figure_update")();
                 })
            .def("get_code", &sampling_get_code)
            .def("is_valid", [](py::object) { return true; })
            .finish());

    TextfieldKwarg_.set(
        tbn::Class(m, "TextfieldKwarg", {Configuration_.get()},
                   "An option typed into one text field, written as `kwarg=<text>`; Enter asks for a new "
                   "figure. Declare `kwarg`, `placeholder`, optionally `value` and `has_string_value`.")
            .attr("kwarg", py::str(MARKER))
            .attr("placeholder", py::str(MARKER))
            .attr("value", py::str(""))
            .attr("has_string_value", py::bool_(false))
            .def_init(&textfield_init)
            .def("render", [](py::object self) { self.attr("set_content")(self.attr("textfield")); })
            .def("get_code", &textfield_get_code)
            .def("is_valid",
                 [](py::object self) { return !py::str(self.attr("textfield").attr("value")).equal(py::str("")); })
            .finish());
    tbn::Class(m, "PositiveIntegerKwarg", {TextfieldKwarg_.get()},
               "A text-field option that holds a whole number greater than 0.")
        .def("is_valid", &positive_integer_is_valid)
        .finish();
    tbn::Class(m, "FloatBetween0And1Kwarg", {TextfieldKwarg_.get()},
               "A text-field option that holds a number from 0 to 1.")
        .def("is_valid", &fraction_is_valid)
        .finish();
    tbn::Class(m, "StringTextfieldKwarg", {TextfieldKwarg_.get()},
               "A text-field option whose text is written as a string literal.")
        .attr("has_string_value", py::bool_(true))
        .finish();

    SingleselectKwarg_.set(
        tbn::Class(m, "SingleselectKwarg", {Configuration_.get()},
                   "An option chosen in one select, written as `kwarg=<value>`. Declare `kwarg` and "
                   "`get_options`, optionally `placeholder`, `default_value`, `has_string_value`.")
            .attr("kwarg", py::str(MARKER))
            .attr("placeholder", py::str("Choose option"))
            .attr("has_string_value", py::bool_(false))
            .attr("default_value", py::none())
            .def_init(&singleselect_init)
            .def("get_options", [](py::object) { tbn::raise_not_implemented(); })
            .def("render", [](py::object self) { self.attr("set_content")(self.attr("singleselect")); })
            .def("get_code", &singleselect_get_code)
            .def("is_valid", [](py::object self) { return !self.attr("singleselect").attr("value").is_none(); })
            .def("apply_family_state",
                 [](py::object self, py::object config) {
                     self.attr("singleselect").attr("value") = config.attr("singleselect").attr("value");
                 },
                 py::arg("config"))
            .finish());
    py::object string_select =
        tbn::Class(m, "SingleselectStringKwarg", {SingleselectKwarg_.get()},
                   "A select option whose value is written as a string literal.")
            .attr("has_string_value", py::bool_(true))
            .finish();
    tbn::Class(m, "BooleanKwarg", {SingleselectKwarg_.get()}, "A select option of True or False.")
        .attr("placeholder", py::str("Choose state"))
        .def("get_options",
             [](py::object) {
                 py::list options;
                 options.append(py::make_tuple("True", true));
                 options.append(py::make_tuple("False", false));
                 return options;
             })
        .finish();

    tbn::Class(m, "SingleDataframeColumnKwarg", {DataframeConfig_.get(), string_select},
               "An option that names one column of the current DataFrame.")
        .attr("placeholder", py::str("Choose column"))
        .def("get_code", &single_column_get_code)
        .def("is_valid", [](py::object self) { return has_choice(self.attr("singleselect")); })
        .def("get_options", &dataframe_columns)
        .def("update_state_based_on_new_df",
             [](py::object self) { self.attr("singleselect").attr("options") = self.attr("get_options")(); })
        .def("get_columns",
             [](py::object self) {
                 py::list out;
                 out.append(self.attr("singleselect").attr("value"));
                 return out;
             })
        .finish();

    MultipleDataframeColumnsKwarg_.set(
        tbn::Class(m, "MultipleDataframeColumnsKwarg", {DataframeConfig_.get(), Configuration_.get()},
                   "An option that names several columns of the current DataFrame, written as a list.")
            .attr("kwarg", py::str(MARKER))
            .attr("default_value", py::none())
            .def_init(&multiple_columns_init)
            .def("render", [](py::object self) { self.attr("set_content")(self.attr("columns")); })
            .def("get_code", &multiple_columns_get_code)
            .def("is_valid", [](py::object self) { return py::len(self.attr("columns").attr("value")) > 0; })
            .def("get_options", &dataframe_columns)
            .def("update_state_based_on_new_df",
                 [](py::object self) { self.attr("columns").attr("options") = self.attr("get_options")(); })
            .def("get_columns", [](py::object self) { return py::list(self.attr("columns").attr("value")); })
            .finish());

    AnyDimensionMinMaxRangeKwarg_.set(
        tbn::Class(m, "AnyDimensionMinMaxRangeKwarg", {Configuration_.get()},
                   "A range option: minimum and maximum typed as numbers, written as `kwarg=(min, max)`.")
            .attr("kwarg", py::str(MARKER))
            .def_init(&range_init)
            .def("render",
                 [](py::object self) { self.attr("set_content")(self.attr("range_box"), self.attr("usage_info")); })
            .def("get_code", &range_get_code)
            .def("is_valid", &range_is_valid)
            .finish());

    HTMLHint_.set(tbn::Class(m, "HTMLHint", {Configuration_.get()},
                             "An option that shows the HTML text `html` and writes no code.")
                      .attr("html", py::str(MARKER))
                      .def("render",
                           [](py::object self) { self.attr("set_content")(widget("HTML")(self.attr("html"))); })
                      .def("get_code", [](py::object) { return make_code(py::kwargs()); })
                      .def("is_valid", [](py::object) { return true; })
                      .finish());
    FakeDoorDemandTest_.set(
        tbn::Class(m, "FakeDoorDemandTest", {HTMLHint_.get()},
                   "An option for a feature that is not offered yet: shows that it is not supported and "
                   "how to ask for it.")
            .def_init([](py::object self, py::args args, py::kwargs kwargs) {
                tbn::super(FakeDoorDemandTest_.handle(), self).attr("__init__")(*args, **kwargs);
                self.attr("html") = py::str(fake_door_note(self));
            })
            .finish());

    // ============================================================== CATALOGUE REGISTRATION
    // (the option catalogue's define_<group>_options(m) calls go here)
    define_column_options(m);
    define_choice_options(m);
    define_text_options(m);
    define_style_options(m);
    define_axis_options(m);
    define_layout_options(m);
    define_export_options(m);
    define_shape_options(m);
}
