// Text transformations: plugins that work on the text columns of a DataFrame.
//
// `StringTransformation` is the gate that every text plugin stands on, before
// `TransformationPlugin` among its bases: it finds the columns that hold text
// (text_columns.hpp) at construction, builds the plugin's inputs only when there are
// some (`init_string_transformation`) and otherwise draws an error notice in place
// of the screen. It is no plugin itself.
//
// Typed text (separators, find and replacement texts) enters the code as a Python
// literal (string_to_code), so that quotes, backslashes and escapes reach pandas as
// typed. A column label that is not text (a number) stays that label: the default
// new column of a screen that overwrites its column is the label itself.
#include "tbn/tbn.hpp"
#include "../transformations/column_code.hpp"
#include "../transformations/text_columns.hpp"
#include "gate.hpp"

#include <string>
#include <vector>

// Module globals, read when a function runs (defined by TBN_MODULE below).
static py::object tbn_global(const char *attr);

static tbn::Ref StringTransformation_, SplitString_, FindAndReplaceText_, ExtractText_;
static tbn::Ref DefaultManipulationOptions_, EscapeTable_;

namespace {

const char *const DESCRIPTION_PREFIX = "Change text";
const char *const DESCRIPTION_SUFFIX = "(string transformation)";
const char *const SUFFIX_INPUT_DESCRIPTION = "Suffix of new column name - empty for overwriting column(s)";
const char *const SUFFIX_INPUT_PLACEHOLDER = "Suffix of new column name(s)";
const char *const NO_TEXT_COLUMNS =
    "<b>Error:</b> Currently, the dataframe contains no columns with data type string.";

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object plugins(const char *name) { return tbn::import("tabulon.plugins", name); }
py::object html_widget(const std::string &text) { return tbn::ipywidgets("HTML")(text); }
std::string df_old() { return tbncols::df_old(); }
std::string code_of(py::handle value) { return tbn::str(helper("string_to_code")(value)); }
std::string esc(py::handle value) { return tbn::html_escape(tbn::str(value)); }

std::string plugin_description(const char *middle) {
    return std::string(DESCRIPTION_PREFIX) + middle + DESCRIPTION_SUFFIX;
}

// The label to write the result to: what the "New column name" input holds, except
// that the source column's label which is no text stays itself while the input shows
// its text.
py::object new_column_target(py::object self) {
    return tbncols::typed_target_label(self.attr("get_df")(), py::getattr(self, "column", py::none()),
                                       self.attr("new_column_name_input").attr("value"));
}

// Overwriting an object column in place: its cells that hold no text (numbers among
// texts) keep their values instead of becoming missing, the text methods' answer for
// them. Text columns of the string dtype hold nothing else and need no such step.
std::string keep_cells_without_text(py::object self, py::object column, py::object target) {
    if (column.is_none()) return "";
    bool same = py::type::handle_of(column).is(py::type::handle_of(target)) && column.equal(target);
    if (!same) return "";
    py::object dtypes = self.attr("get_df")().attr("dtypes");
    if (!tbn::truthy(dtypes.attr("index").attr("__contains__")(column))) return "";
    py::object dtype = dtypes[column];
    if (!py::isinstance(dtype, tbn::import("numpy", "dtype"))) return "";  // repeated labels, or no object dtype
    if (tbn::str(dtype) != "object") return "";
    return ".fillna(" + df_old() + "[" + code_of(column) + "])";
}

// The column as the text methods read it: an object column that holds values besides
// text and missing values (Timestamps, numbers) gives its text cells alone, the others
// missing, since pandas 2.2 calls a value's own method of that name (a Timestamp's
// replace) or indexes a number.
std::string text_cells(py::object self, py::object column) {
    std::string cells = df_old() + "[" + tbncols::label_literal(column) + "]";
    py::object series = self.attr("get_df")()[column];
    if (!py::isinstance(series, tbn::import("pandas", "Series")) || tbn::str(series.attr("dtype")) != "object")
        return cells;
    if (!tbntext::first_value_without_text(series)) return cells;  // text and missing values only
    return cells + ".where(" + cells + ".apply(isinstance, args=(str,)))";
}

// The column select of the one-column text plugins, over the text columns.
py::object column_select(py::object self, py::object value, py::object focus, py::object on_change) {
    py::dict kwargs("options"_a = tbncols::widget_options(self.attr("string_columns")), "value"_a = value,
                    "placeholder"_a = "Choose column", "focus_after_init"_a = focus, "width"_a = "lg");
    if (!on_change.is_none()) kwargs["on_change"] = on_change;
    return plugins("Singleselect")(**kwargs);
}

py::object checkbox(const char *description) {
    py::object box = tbn::ipywidgets("Checkbox")("description"_a = description, "value"_a = false);
    box.attr("add_class")("tabulon-checkbox");
    return box;
}

// Takes the keyword-only `default_manipulation_options` (a dict, by default one shared
// empty dict that is only read) off the keywords and keeps its presets: the column,
// one text (`text_key`, kept as `text_field`) and whether the column select takes the
// focus. They exist before the base constructor builds the inputs from them.
void read_presets(py::object self, py::kwargs &kwargs, const char *text_key, const char *text_field) {
    py::dict options(kwargs.contains("default_manipulation_options") ? kwargs.attr("pop")("default_manipulation_options")
                                                                     : DefaultManipulationOptions_.get());
    self.attr("selected_column_name") = options.attr("get")("selected_column_name", py::none());
    self.attr(text_field) = options.attr("get")(text_key, "");
    self.attr("focus_after_init") = options.attr("get")("focus_column_input_after_init", true);
}

// ---------------------------------------------------------------- StringTransformation

void string_transformation_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(StringTransformation_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("string_columns") = tbntext::text_column_labels(self.attr("get_df")());
    if (tbn::truthy(self.attr("has_string_columns")())) self.attr("init_string_transformation")();
}

void string_transformation_render(py::object self) {
    tbngate::render(self, "has_string_columns", "render_string_transformation", NO_TEXT_COLUMNS);
}

// ---------------------------------------------------------------- simple plugins

struct Simple {
    const char *class_name;
    const char *name;
    const char *middle;  // of the description
    const char *suffix;
    const char *method;
    const char *title;
    const char *notice;     // shown first, or null
    const char *lead;       // HTML before the columns
    const char *tail;       // HTML after the columns, or null
    const char *history_before;  // the history's text: before + L + after
    const char *history_after;
    const char *setter;     // name of the programmatic setter, or null
    const char *doc;
};

const Simple SIMPLE[] = {
    {"ToLowercase", "Convert to lowercase", ": convert text to lowercase ", "_lower", "lower", "To lower case",
     nullptr, "Convert", "to lowercase", "Convert ", " to <b>lowercase</b>", "test_set_to_lowercase_input",
     nullptr},
    {"ToUppercase", "Convert to uppercase", ": convert text to uppercase ", "_upper", "upper", "To uppercase",
     nullptr, "Convert", "to uppercase", "Convert ", " to <b>uppercase</b>", "test_set_to_uppercase_input",
     nullptr},
    {"ToTitle", "Capitalize every word", ": put a capital letter at the beginning of each new word ", "_title",
     "title", "Capitalize every word", nullptr, "Capitalize every word in", nullptr,
     "<b>Capitalize every word</b> in ", "", "test_set_to_title_input", nullptr},
    {"Capitalize", "Capitalize", ": put a capital letter at the beginning of each cell ", "_capitalize",
     "capitalize", "Capitalize text", nullptr, "Capitalize text in", nullptr, "<b>Capitalize</b> text in ", "",
     "test_set_capitalize_input", "Put a capital letter at the beginning of each string in a cell."},
    {"RemoveLeadingAndTrailingWhitespaces", "Remove leading and trailing whitespaces",
     ": remove leading and trailing whitespaces in text column ", "_stripped", "strip",
     "Remove leading and trailing whitespaces", nullptr, "Remove leading and trailing whitespaces in", nullptr,
     "<b>Remove leading and trailing whitespaces</b> in ", "", "test_set_remove_whitespaces_input", nullptr},
    {"LengthOfString", "Count the characters in text",
     ": count the characters in text (including spaces and punctuation) ", "_length", "len", "Count characters",
     "Spaces and punctuation will also be counted", "Count the characters in", nullptr,
     "<b>Count characters</b> in ", "", nullptr, nullptr},
};

// An object column that also holds other values than text (numbers, dates) keeps them
// in the result: the method's answer is written only where a cell holds text, as the
// `.str` methods make every other cell missing. Counting characters has no answer for
// such a value, so that screen refuses the column rather than leave its cells missing.
// Columns of a string dtype, and object columns of text and missing values alone, take
// the method as it is.
py::str simple_code(py::object screen, py::object method) {
    py::object suffix = screen.attr("new_column_name_suffix_input").attr("value");
    std::string method_name = tbn::str(method);
    py::object df = screen.attr("get_df")();
    std::string code;
    bool first = true;
    for (py::handle column : py::list(screen.attr("columns_input").attr("value"))) {
        tbncols::refuse_unusable_column(df, column, method_name != "len");
        py::object new_name = tbncols::suffixed_target_label(df, column, suffix);
        std::string source = df_old() + "[" + tbncols::label_literal(column) + "]";
        std::string keep;
        py::object series = df.attr("__getitem__")(column);
        if (tbntext::is_numpy_object(series.attr("dtype"))) {
            py::object other = tbntext::first_value_without_text(series);
            if (other && method_name == "len")
                tbn::raise(helper("TabulonError"),
                           "The column <b>" + esc(column) + "</b> holds values that are not text, such as <b>" +
                               esc(other) + "</b>, which have no characters to count."
                               "<br>Please convert the column to text first (To String) or choose another column");
            if (other) keep = ".where(" + source + ".map(lambda v: isinstance(v, str)), " + source + ")";
        }
        if (!first) code += "\n";
        first = false;
        code += df_old() + "[" + tbncols::label_literal(new_name) + "] = " + source +
                tbntext::str_accessor(df, column) + "." + method_name + "()" + keep;
    }
    return py::str(code);
}

void simple_init_inputs(py::object self, const Simple &plugin) {
    self.attr("columns_input") = plugins("Multiselect")(
        "options"_a = tbncols::widget_options(self.attr("string_columns")), "placeholder"_a = "Choose column(s)",
        "focus_after_init"_a = true, "width"_a = "lg");
    self.attr("new_column_name_suffix_input") =
        plugins("Text")("description"_a = SUFFIX_INPUT_DESCRIPTION, "value"_a = plugin.suffix,
                        "placeholder"_a = SUFFIX_INPUT_PLACEHOLDER, "execute"_a = self, "width"_a = "lg");
}

void simple_render(py::object self, const Simple &plugin) {
    self.attr("set_title")(plugin.title);
    py::list content;
    if (plugin.notice) content.append(helper("notification")(plugin.notice));
    content.append(html_widget(plugin.lead));
    content.append(self.attr("columns_input"));
    if (plugin.tail) content.append(html_widget(plugin.tail));
    content.append(self.attr("new_column_name_suffix_input"));
    self.attr("set_content")(*content);
}

py::str simple_description(py::object self, const Simple &plugin) {
    std::string columns = tbn::str(helper("list_to_string")(self.attr("columns_input").attr("value")));
    return py::str(std::string(plugin.history_before) + tbn::html_escape(columns) + plugin.history_after);
}

py::object make_simple(py::module_ &m, const Simple &plugin) {
    const Simple *s = &plugin;
    tbn::Class cls(m, plugin.class_name, {StringTransformation_.get(), plugins("TransformationPlugin")}, plugin.doc);
    cls.attr("name", py::str(plugin.name))
        .attr("description", py::str(plugin_description(plugin.middle)))
        .def("init_string_transformation", [s](py::object self) { simple_init_inputs(self, *s); })
        .def("render_string_transformation", [s](py::object self) { simple_render(self, *s); })
        .def("get_description", [s](py::object self) { return simple_description(self, *s); })
        .def("get_code", [s](py::object self) { return simple_code(self, py::str(s->method)); });
    if (plugin.setter && std::string(plugin.class_name) == "ToLowercase") {
        cls.def(
            plugin.setter,
            [](py::object self, py::object column_names, py::object suffix) {
                self.attr("columns_input").attr("value") = column_names;
                self.attr("new_column_name_suffix_input").attr("value") = suffix;
            },
            py::arg("column_names"), py::arg("suffix") = "_lower");
    } else if (plugin.setter) {
        cls.def(
            plugin.setter,
            [](py::object self, py::object column_names) { self.attr("columns_input").attr("value") = column_names; },
            py::arg("column_names"));
    }
    return cls.finish();
}

// ---------------------------------------------------------------- SplitString

// The split's column: none chosen, or a column the split cannot use, is refused with a
// plain message. A column labelled None cannot be told from no choice in the select.
void refuse_missing_or_unusable(py::object self, py::object column) {
    py::object df = self.attr("get_df")();
    if (column.is_none()) {
        bool none_label = false;
        for (py::handle label : df.attr("columns")) none_label = none_label || label.is_none();
        tbn::raise(helper("TabulonError"),
                   none_label ? "A column labelled None cannot be chosen here.<br>Please rename the column first"
                              : "Please choose the column to split");
    }
    tbncols::refuse_unusable_column(df, column);
}

void split_init(py::object self, py::args args, py::kwargs kwargs) {
    read_presets(self, kwargs, "selected_pattern", "selected_pattern");
    tbn::super(SplitString_.handle(), self).attr("__init__")(*args, **kwargs);
}

void split_init_inputs(py::object self) {
    py::object text = plugins("Text");
    self.attr("column_input") =
        column_select(self, self.attr("selected_column_name"), self.attr("focus_after_init"), py::none());
    self.attr("pattern_input") = text("description"_a = "Separator", "value"_a = self.attr("selected_pattern"),
                                      "placeholder"_a = "", "execute"_a = self, "width"_a = "lg");
    self.attr("use_regular_expression") = checkbox("Use regular expression in Separator");
    self.attr("max_number_of_splits") =
        text("description"_a = "Max number of splits, empty for no limit",
             "placeholder"_a = "Max number of splits, optional", "execute"_a = self, "width"_a = "lg");
}

void split_render(py::object self) {
    self.attr("set_title")("Split string");
    self.attr("set_content")(self.attr("column_input"), self.attr("pattern_input"),
                             self.attr("use_regular_expression"), self.attr("max_number_of_splits"));
}

py::str split_description(py::object self) {
    py::object pattern = self.attr("pattern_input").attr("value");
    py::object column = self.attr("column_input").attr("value");
    return py::str("<b>Manipulate strings</b> of '" + esc(column) + "' and perform a split on '" + esc(pattern) +
                   "'");
}

py::object split_escape(py::object, py::object string) {
    return py::str(string).attr("translate")(EscapeTable_.get());
}

// The parts are named after the column's text ("<column>_0", ...) and joined to the
// frame beside its columns in one step, row by row (the parts share the frame's row
// labels, so a repeated row label keeps its rows); parts of an earlier split with
// the same names are replaced. Thousands of parts take one join, not one column
// insertion each.
py::str split_code(py::object self) {
    py::object separator = self.attr("pattern_input").attr("value");
    if (!tbn::truthy(self.attr("use_regular_expression").attr("value")))
        separator = self.attr("_escape")(separator);
    long splits = helper("safe_cast")(self.attr("max_number_of_splits").attr("value"), tbn::builtin("int"), 0)
                      .cast<long>();
    std::string limit = splits > 0 ? ", n=" + std::to_string(splits) : "";
    py::object column = self.attr("column_input").attr("value");
    refuse_missing_or_unusable(self, column);
    py::object column_text = column.is_none() ? column : py::object(py::str(column));
    std::string part = code_of(column_text) + " + f\"_{id_}\"";
    if (!column.is_none() && PyTuple_Check(column.ptr()) && py::len(column) > 0) {
        // Two header levels: the parts keep the other levels (as new columns do).
        py::tuple levels = py::reinterpret_borrow<py::tuple>(column);
        std::string out = "(";
        for (size_t i = 0; i + 1 < levels.size(); ++i) out += tbncols::label_literal(levels[i]) + ", ";
        part = out + code_of(py::str(levels[levels.size() - 1])) + " + f\"_{id_}\")";
    }
    return py::str("split_df = " + df_old() + "[" + tbncols::label_literal(column) + "]" +
                   tbntext::str_accessor(self.attr("get_df")(), column) + ".split(" + code_of(separator) + limit +
                   ", expand=True)\n" + "split_df.columns = [" + part +
                   " for id_ in range(len(split_df.columns))]\n" + df_old() + " = pd.concat([" +
                   df_old() + ".drop(columns=split_df.columns, errors='ignore'), split_df], axis=1)");
}

// ---------------------------------------------------------------- FindAndReplaceText

void find_init(py::object self, py::args args, py::kwargs kwargs) {
    read_presets(self, kwargs, "find", "find");
    tbn::super(FindAndReplaceText_.handle(), self).attr("__init__")(*args, **kwargs);
}

void user_changed_column_input(py::object self, py::object column) {
    self.attr("set_column")(column.is_none() ? py::object(py::str("")) : column);
}

void find_init_inputs(py::object self) {
    py::object text = plugins("Text");
    self.attr("column_input") = column_select(self, self.attr("selected_column_name"),
                                              self.attr("focus_after_init"), self.attr("_column_input_changed"));
    self.attr("find_input") =
        text("description"_a = "Find", "value"_a = self.attr("find"), "placeholder"_a = "", "execute"_a = self);
    self.attr("replace_input") =
        text("description"_a = "and replace with", "value"_a = "", "placeholder"_a = "", "execute"_a = self);
    self.attr("use_regular_expression") = checkbox("Use regular expression in find");
    self.attr("user_changed_column_input")(self.attr("column_input").attr("value"));
}

void find_render(py::object self) {
    self.attr("set_title")("Find and replace text");
    self.attr("set_content")(self.attr("column_input"), self.attr("find_input"), self.attr("replace_input"),
                             self.attr("use_regular_expression"), self.attr("column_renamer_group"));
}

py::str find_description(py::object self) {
    py::object find = self.attr("find_input").attr("value");
    py::object replace = self.attr("replace_input").attr("value");
    py::object column = self.attr("column_input").attr("value");
    return py::str("<b>Manipulate strings</b> of '" + esc(column) + "' via Find '" + esc(find) +
                   "' and Replace with '" + esc(replace) + "'");
}

py::str find_code(py::object self) {
    std::string find = code_of(self.attr("find_input").attr("value"));
    std::string replace = code_of(self.attr("replace_input").attr("value"));
    py::object target_label = new_column_target(self);
    py::object column_label = self.attr("column_input").attr("value");
    std::string target = tbncols::label_literal(target_label);
    tbncols::refuse_unusable_column(self.attr("get_df")(), column_label);
    std::string column = tbncols::label_literal(column_label);
    std::string flag = tbn::truthy(self.attr("use_regular_expression").attr("value")) ? "True" : "False";
    return py::str(df_old() + "[" + target + "] = " + text_cells(self, column_label) +
                   tbntext::str_accessor(self.attr("get_df")(), column_label) + ".replace(" + find + ", " +
                   replace + ", regex=" + flag + ")" + keep_cells_without_text(self, column_label, target_label));
}

// Refuses to go on while the one-column screen's column select holds no column.
bool column_chosen(py::object self, const char *what) {
    if (self.attr("column_input").attr("value").is_none()) {
        std::string indent16(16, ' '), indent12(12, ' ');
        tbn::raise(helper("TabulonError"), "\n" + indent16 + "You haven't specified the column " + what + ".\n" +
                                               indent16 + "Please select a column.\n" + indent12);
    }
    return true;
}

bool find_is_valid(py::object self) { return column_chosen(self, "in which you want to replace text"); }

bool extract_is_valid(py::object self) { return column_chosen(self, "from which you want to extract text"); }

// ---------------------------------------------------------------- ExtractText

void extract_init_inputs(py::object self) {
    py::object text = plugins("Text");
    self.attr("column_input") =
        column_select(self, py::none(), py::bool_(true), self.attr("_column_input_changed"));
    self.attr("start_position") = text("description"_a = "Start position", "placeholder"_a = "from the beginning",
                                       "execute"_a = self, "width"_a = "lg");
    self.attr("stop_position") = text("description"_a = "Stop position", "placeholder"_a = "until the end",
                                      "execute"_a = self, "width"_a = "lg");
    user_changed_column_input(self, self.attr("column_input").attr("value"));
}

void extract_render(py::object self) {
    self.attr("set_title")("Extract text based on position");
    self.attr("set_content")(self.attr("column_input"), self.attr("start_position"), self.attr("stop_position"),
                             self.attr("column_renamer_group"));
}

py::object position_value(py::object, py::object field) {
    py::object value = field.attr("value");
    if (value.equal(py::str(""))) return py::none();
    return tbn::builtin("int")(value);
}

std::string position_text(py::object position, const char *open_end) {
    return position.is_none() ? std::string(open_end) : tbn::str(position);
}

py::str extract_description(py::object self) {
    py::object start = self.attr("_get_start_position")();
    py::object stop = self.attr("_get_stop_position")();
    return py::str("<b>Extract text</b> from '" + esc(self.attr("column_input").attr("value")) +
                   "' from the position '" + position_text(start, "beginning") + "' until the position '" +
                   position_text(stop, "end") + "'");
}

py::str extract_code(py::object self) {
    py::object target_label = new_column_target(self);
    py::object column_label = self.attr("column_input").attr("value");
    std::string target = tbncols::label_literal(target_label);
    tbncols::refuse_unusable_column(self.attr("get_df")(), column_label, false);
    std::string column = tbncols::label_literal(column_label);
    std::string start = position_text(self.attr("_get_start_position")(), "None");
    std::string stop = position_text(self.attr("_get_stop_position")(), "None");
    return py::str(df_old() + "[" + target + "] = " + text_cells(self, column_label) +
                   tbntext::str_accessor(self.attr("get_df")(), column_label) + ".slice(start=" + start +
                   ", stop=" + stop + ")" + keep_cells_without_text(self, column_label, target_label));
}

void column_input_changed(py::object self, py::object select) {
    self.attr("user_changed_column_input")(select.attr("value"));
}

const char *const STRING_TRANSFORMATION_DOC =
    "The base of text transformation plugins; it acts like a decorator: the plugin is only\n"
    "drawn when the DataFrame has text columns (data type object or string), otherwise an\n"
    "error notice takes the screen's place.\n"
    "\n"
    "StringTransformation must come before TransformationPlugin among the bases of a class\n"
    "that has both. It is no plugin itself.";

const char *const OVERRIDE_DOC = "TO BE OVERIDDEN by any child";

}  // namespace

TBN_MODULE(text_transformations, m) {
    m.attr("STRING_TRANSFORMATION_DESCRIPTION_PREFIX") = DESCRIPTION_PREFIX;
    m.attr("STRING_TRANSFORMATION_DESCRIPTION_SUFFIX") = DESCRIPTION_SUFFIX;
    m.attr("NEW_COLUMN_NAME_SUFFIX_INPUT_DESCRIPTION") = SUFFIX_INPUT_DESCRIPTION;
    m.attr("NEW_COLUMN_NAME_SUFFIX_INPUT_PLACEHOLDER") = SUFFIX_INPUT_PLACEHOLDER;

    // The characters that the split's separator escapes unless it is a regular
    // expression (those of re.escape in Python 3.7 and later).
    py::dict table;
    for (char c : std::string("()[]{}?*+-|^$\\.&~# \t\n\r\v\f"))
        table[py::int_(static_cast<unsigned char>(c))] = py::str(std::string("\\") + c);
    EscapeTable_.set(table);
    DefaultManipulationOptions_.set(py::dict());

    m.def("get_simple_string_transformation_code", &simple_code, py::arg("string_transformation_object"),
          py::arg("string_function_name"),
          "One line per picked column: the column's text method, stored in the column named by the "
          "picked name and the suffix.");

    StringTransformation_.set(
        tbn::Class(m, "StringTransformation", {helper("Transformation")}, STRING_TRANSFORMATION_DOC)
            .def_doc("init_string_transformation", OVERRIDE_DOC, [](py::object) {})
            .def_doc("render_string_transformation", OVERRIDE_DOC, [](py::object) {})
            .def_init(&string_transformation_init)
            .def("render", &string_transformation_render)
            .def("has_string_columns",
                 [](py::object self) { return py::len(self.attr("string_columns")) > 0; })
            .finish());

    // The order of definition is the order in which the registry lists them.
    for (const Simple &plugin : SIMPLE) make_simple(m, plugin);

    py::object plugin = plugins("TransformationPlugin");
    SplitString_.set(
        tbn::Class(m, "SplitString", {StringTransformation_.get(), plugin})
            .attr("name", py::str("Split text column"))
            .attr("description", py::str(plugin_description(": split a column based on a delimiter ")))
            .def_init(&split_init)
            .def("init_string_transformation", &split_init_inputs)
            .def("render_string_transformation", &split_render)
            .def("get_description", &split_description)
            .def("get_code", &split_code)
            .def("_escape", &split_escape, py::arg("string"))
            .def(
                "test_set_split_string_input",
                [](py::object self, py::object column_name, py::object separator, py::object regex,
                   py::object max_splits) {
                    self.attr("column_input").attr("value") = column_name;
                    self.attr("pattern_input").attr("value") = separator;
                    self.attr("use_regular_expression").attr("value") = regex;
                    self.attr("max_number_of_splits").attr("value") = max_splits;
                },
                py::arg("column_name"), py::arg("separator"), py::arg("use_regular_expression") = false,
                py::arg("max_number_of_splits") = "0")
            .finish());
    SplitString_.get().attr("__doc__") = py::none();

    FindAndReplaceText_.set(
        tbn::Class(m, "FindAndReplaceText", {StringTransformation_.get(), plugin},
                   "Find and replace a substring in a column")
            .attr("name", py::str("Find and replace text in column"))
            .attr("description", py::str(plugin_description(": substitute (partial) text in a single column ")))
            .def_init(&find_init)
            .def("user_changed_column_input", &user_changed_column_input, py::arg("column"))
            .def("_column_input_changed", &column_input_changed, py::arg("select"))
            .def("init_string_transformation", &find_init_inputs)
            .def("render_string_transformation", &find_render)
            .def("get_description", &find_description)
            .def("get_code", &find_code)
            .def("is_valid_transformation", &find_is_valid)
            .def(
                "test_set_find_replace_input",
                [](py::object self, py::object column_name, py::object find, py::object replace, py::object regex) {
                    self.attr("column_input").attr("value") = column_name;
                    self.attr("find_input").attr("value") = find;
                    self.attr("replace_input").attr("value") = replace;
                    self.attr("use_regular_expression").attr("value") = regex;
                },
                py::arg("column_name"), py::arg("find_string"), py::arg("replace_string"),
                py::arg("use_regular_expression"))
            .finish());

    ExtractText_.set(
        tbn::Class(m, "ExtractText", {StringTransformation_.get(), plugin}, "Extract text based on position")
            .attr("name", py::str("Extract text based on position"))
            .attr("description",
                  py::str(plugin_description(": extract a text from a column based on position of text ")))
            .def("init_string_transformation", &extract_init_inputs)
            .def("render_string_transformation", &extract_render)
            .def("user_changed_column_input", &user_changed_column_input, py::arg("column"))
            .def("_column_input_changed", &column_input_changed, py::arg("select"))
            .def("_get_position_value", &position_value, py::arg("position_text_field"))
            .def("_get_start_position", [](py::object self) { return self.attr("_get_position_value")(self.attr("start_position")); })
            .def("_get_stop_position", [](py::object self) { return self.attr("_get_position_value")(self.attr("stop_position")); })
            .def("get_description", &extract_description)
            .def("is_valid_transformation", &extract_is_valid)
            .def("get_code", &extract_code)
            .finish());
}
