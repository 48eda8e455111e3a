// Building blocks of transformation screens:
// - the selector-group pattern: `SelectorGroupMixin` turns a box into a growing
//   list of rows with an add button, `SelectorMixin` gives each row its delete
//   button;
// - `SingleColumnSelector`, a single-choice select of columns;
// - `ValueSelector`, the input of one value (text, number, boolean, date, the
//   missing value or another column) that writes the value as code.
//
// Each mixin stands first among the bases of its class, before an ipywidgets box:
//   class Rows(SelectorGroupMixin, VBox), class Row(SelectorMixin, HBox).
// The group calls its class's hooks: `get_initial_selector` for the first row,
// `get_new_selector` for each row of the add button, both through
// `create_selector(show_delete_button=...)`, which every group class defines.
#include "tbn/tbn.hpp"
#include "column_code.hpp"

// Each Ref is filled by the module block at the end with the finished Python class. The
// constructors read it back for their super() calls, and value_input uses one to build a column
// selector, so none of them can run before that block has set it.
static tbn::Ref SelectorGroupMixin, SelectorMixin, SingleColumnSelector, ValueSelector;

static py::object widgets(const char *name) { return tbn::import("tabulon.widgets", name); }
static py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }

// ---------------------------------------------------------------- selector group

static void init_selector_group(py::object self, py::object add_button_text) {
    // The box and the button are stored before the hook for the first row runs, so a
    // create_selector that looks at them finds them. The hooks and the click handler are looked up
    // on self, which lets a subclass override them.
    self.attr("selector_group") = tbn::ipywidgets("VBox")();
    self.attr("add_selector_button") = widgets("Button")(
        "description"_a = add_button_text, "icon"_a = "plus",
        "css_classes"_a = py::make_tuple("tabulon-add-selector-button"),
        "on_click"_a = self.attr("_add_selector_clicked"));
    py::object first = self.attr("get_initial_selector")();
    self.attr("selector_group").attr("children") = py::make_tuple(first);
}

// Reads the current rows into a new list and assigns a whole new tuple. ipywidgets notices a
// change of children by assignment, so appending in place would not show the row.
static void add_selector(py::object self) {
    py::object row = self.attr("get_new_selector")();
    py::object box = self.attr("selector_group");
    py::list rows(box.attr("children"));
    rows.append(row);
    box.attr("children") = py::tuple(rows);
}

// Rows are matched by identity, not equality, so two rows with the same settings stay distinct. A
// selector that is not in the group leaves the rows as they were. Nothing here protects the first
// row; it stays only because it is built without a delete button.
static void remove_selector(py::object self, py::object selector) {
    py::object box = self.attr("selector_group");
    py::list rows;
    for (py::handle row : box.attr("children")) {
        if (!row.is(selector)) rows.append(row);
    }
    box.attr("children") = py::tuple(rows);
}

// ---------------------------------------------------------------- selector row

static void selector_init(py::object self, py::args args, py::kwargs kwargs) {
    // Both keywords are taken out of kwargs before the next constructor sees them, because they
    // belong to this mixin and not to the box behind it. A row created without them has no group
    // and, since None counts as false, no delete button.
    py::object group = py::none();
    py::object show_delete_button = py::none();
    if (kwargs.contains("selector_group")) group = kwargs.attr("pop")("selector_group");
    if (kwargs.contains("show_delete_button")) show_delete_button = kwargs.attr("pop")("show_delete_button");
    tbn::super(SelectorMixin.handle(), self).attr("__init__")(*args, **kwargs);
    // On a row this attribute is the owning group, the object that has remove_selector. On the
    // group itself the same name holds the VBox with the rows, so the two must not be mixed up.
    self.attr("selector_group") = group;
    if (py::bool_(show_delete_button)) {
        self.attr("delete_selector_button") = widgets("Button")(
            "icon"_a = "trash", "css_classes"_a = py::make_tuple("tabulon-delete-selector-button"),
            "layout"_a = tbn::ipywidgets("Layout")("width"_a = "36px", "min_width"_a = "36px"),
            "on_click"_a = self.attr("_delete_selector_clicked"));
    } else {
        // The first row of a group cannot be deleted: its place shows nothing.
        self.attr("delete_selector_button") = tbn::ipywidgets("Box")();
    }
}

// The row does not remove itself: it asks its group, which rebuilds the list without it. For a row
// without a group this does nothing.
static void delete_selector(py::object self) {
    py::object group = self.attr("selector_group");
    if (!group.is_none()) group.attr("remove_selector")(self);
}

// ---------------------------------------------------------------- single column selector

// The value of an option: options are plain values or (label, value) pairs.
static py::object option_value(py::handle option) {
    // A tuple of exactly two items is read as a pair: ('Price', 'p') yields 'p'. A column label
    // that is itself a two-item tuple must therefore come wrapped, as in ('a / b', ('a', 'b')),
    // which yields ('a', 'b'). A tuple of three items is returned whole.
    if (PyTuple_Check(option.ptr()) && py::len(option) == 2) return option[py::int_(1)];
    if (PyDict_Check(option.ptr()) && py::dict(py::reinterpret_borrow<py::dict>(option)).contains("value"))
        return option["value"];
    return py::reinterpret_borrow<py::object>(option);
}

// Looks for the value among the stored options by Python equality, so 1 also matches an option
// whose value is True. It reads self.options, which must be set before the first call.
static bool has_option_value(py::object self, py::handle value) {
    for (py::handle option : self.attr("options")) {
        if (py::bool_(option_value(option).equal(value))) return true;
    }
    return false;
}

static void column_selector_init(py::object self, py::object options, py::object value, py::object placeholder,
                                 bool set_soft_value, bool focus_after_init, py::object width,
                                 py::object on_change, py::object css_classes) {
    tbn::super(SingleColumnSelector.handle(), self).attr("__init__")();
    // The dispatcher is created before the select, because _select_changed passes each reported
    // change on to it.
    self.attr("_on_change_callbacks") = tbn::ipywidgets("CallbackDispatcher")();
    py::list opts = options.is_none() ? py::list() : py::list(options);
    self.attr("options") = opts;
    // A value that is not offered is dropped first, and only then does the soft default apply.
    // With options 'a' and 'b', the value 'z' becomes None and then 'a' if set_soft_value is true;
    // otherwise nothing is chosen. With no options the value stays None in both cases.
    if (!value.is_none() && !has_option_value(self, value)) value = py::none();
    if (value.is_none() && set_soft_value && py::len(opts) > 0) value = option_value(opts[0]);
    self.attr("_select") = widgets("Singleselect")(
        "options"_a = opts, "value"_a = value, "placeholder"_a = placeholder, "set_soft_value"_a = set_soft_value,
        "focus_after_init"_a = focus_after_init, "width"_a = width, "css_classes"_a = css_classes,
        "on_change"_a = self.attr("_select_changed"));
    self.attr("children") = py::make_tuple(self.attr("_select"));
    // The caller's callback is registered last, so it hears nothing of the value chosen during
    // construction. A caller that depends on the initial value has to read it itself, as the init
    // of AssignValuesTransformation does by calling _update_value_selectors at its end.
    if (!on_change.is_none()) self.attr("on_change")(on_change);
}

static void column_selector_set_value(py::object self, py::object value) {
    // A label that is not offered leaves the choice as it is. The select itself tells
    // an unchanged choice from a new one by position: with nothing chosen its value
    // reads None, which a column labelled None must still be able to take.
    if (!has_option_value(self, value)) return;
    self.attr("_select").attr("value") = value;
}

// ---------------------------------------------------------------- value selector

namespace {
// The key is the value of kind_select and decides every branch below; the label is only what the
// user sees. The assign values transformation compares the keys 'missing' and 'column' as plain
// text, so changing a key here means changing it there too.
struct Kind {
    const char *key;
    const char *label;
};
const Kind TEXT{"text", "Text"};
const Kind NUMBER{"number", "Number"};
const Kind BOOLEAN{"boolean", "Boolean"};
const Kind DATETIME{"datetime", "Date/Time"};
const Kind MISSING{"missing", "Missing value (NA)"};
const Kind COLUMN{"column", "Column"};
}  // namespace

// Picks the kind a new selector starts on. The boolean test must come before the numeric one,
// because pandas counts bool as numeric and a True/False column would otherwise start as a number.
// No series, or a dtype that none of the tests accept, gives text.
static std::string default_kind(py::object series) {
    if (series.is_none()) return TEXT.key;
    py::object types = tbn::import("pandas.api.types");
    py::object dtype = series.attr("dtype");
    if (py::bool_(types.attr("is_bool_dtype")(dtype))) return BOOLEAN.key;
    if (py::bool_(types.attr("is_numeric_dtype")(dtype))) return NUMBER.key;
    if (py::bool_(types.attr("is_datetime64_any_dtype")(dtype))) return DATETIME.key;
    return TEXT.key;
}

// Builds a fresh input for the kind. Each widget returned for a kind with a value has a value
// attribute, which parsed_value reads; the empty box for the missing value has none, so callers
// must deal with that kind before parsing.
static py::object value_input(py::object self, const std::string &kind) {
    py::object transformation = self.attr("transformation");
    py::object focus = self.attr("focus_after_init");
    py::object text = widgets("Text");
    if (kind == TEXT.key)
        return text("placeholder"_a = "Text", "width"_a = "md", "execute"_a = transformation,
                    "focus_after_init"_a = focus);
    if (kind == NUMBER.key)
        return text("placeholder"_a = "Number, e.g. 3.5", "width"_a = "sm", "execute"_a = transformation,
                    "focus_after_init"_a = focus);
    if (kind == DATETIME.key)
        return text("placeholder"_a = "e.g. 2024-01-31 or 2024-01-31 12:30", "width"_a = "md",
                    "execute"_a = transformation, "focus_after_init"_a = focus);
    // The options carry real Python booleans as their values, so parsed_value can return the
    // choice without converting it.
    if (kind == BOOLEAN.key)
        return widgets("Singleselect")("options"_a = py::make_tuple(py::make_tuple("True", true),
                                                                    py::make_tuple("False", false)),
                                       "value"_a = true, "set_soft_value"_a = true, "width"_a = "xs",
                                       "focus_after_init"_a = focus);
    if (kind == COLUMN.key)
        return SingleColumnSelector.get()("options"_a = tbncols::widget_options(self.attr("columns")), "set_soft_value"_a = true,
                                          "width"_a = "md", "focus_after_init"_a = focus);
    return tbn::ipywidgets("Box")();  // the missing value needs no input
}

// Swaps in a new input, so what was entered under the previous kind is lost, even when the user
// switches back. value_input and the outlet must change together: the code is made from the first,
// while the user sees the second.
static void value_selector_show_kind(py::object self) {
    std::string kind = py::str(self.attr("kind_select").attr("value"));
    py::object input = value_input(self, kind);
    self.attr("value_input") = input;
    self.attr("input_outlet").attr("children") = py::make_tuple(input);
}

static void value_selector_init(py::object self, py::object transformation, py::object series, py::object columns,
                                bool show_column, bool show_missing_value, bool focus_after_init,
                                py::kwargs kwargs) {
    tbn::super(ValueSelector.handle(), self).attr("__init__")(**kwargs);
    self.attr("transformation") = transformation;
    self.attr("series") = series;
    self.attr("columns") = columns.is_none() ? py::list() : py::list(columns);
    self.attr("focus_after_init") = focus_after_init;
    py::list kinds;
    // These four kinds are offered in every case, and default_kind returns only one of them. The
    // starting value is thus among the options even when the missing value and the column kind are
    // switched off.
    for (const Kind &k : {TEXT, NUMBER, BOOLEAN, DATETIME}) kinds.append(py::make_tuple(k.label, k.key));
    if (show_missing_value) kinds.append(py::make_tuple(MISSING.label, MISSING.key));
    if (show_column && py::len(self.attr("columns")) > 0) kinds.append(py::make_tuple(COLUMN.label, COLUMN.key));
    self.attr("kind_select") = widgets("Singleselect")(
        "options"_a = kinds, "value"_a = default_kind(series), "set_soft_value"_a = true, "width"_a = "sm",
        "on_change"_a = self.attr("_kind_changed"));
    self.attr("input_outlet") = tbn::ipywidgets("HBox")();
    // Comes after the attributes above because building the input reads transformation, columns
    // and focus_after_init, and showing it needs kind_select and input_outlet.
    value_selector_show_kind(self);
    self.attr("children") =
        py::make_tuple(tbn::ipywidgets("HBox")(py::make_tuple(self.attr("kind_select"), self.attr("input_outlet"))));
}

// Raises the message as a TabulonError and does not return, so callers need no return after it.
// Messages contain HTML, so entered text has to be escaped before it is put into one.
[[noreturn]] static void value_error(const std::string &message) { tbn::raise(helper("TabulonError"), message); }

// The entered value as a Python object (or the column label for the column kind).
static py::object parsed_value(py::object self, const std::string &kind) {
    py::object raw = self.attr("value_input").attr("value");
    // Text is passed on exactly as typed, without stripping, and empty text is a valid value. The
    // other two come from selects and already are a boolean or a column label.
    if (kind == TEXT.key || kind == BOOLEAN.key || kind == COLUMN.key) return raw;
    std::string text = py::str(raw);
    std::string escaped = tbn::html_escape(text);
    if (kind == NUMBER.key) {
        py::object stripped = py::str(raw).attr("strip")();
        if (py::len(stripped) == 0) value_error("Please enter a number");
        // int is tried before float so that whole numbers stay whole: ' 7 ' is stripped and gives
        // 7, while '3.5' fails as int and gives 3.5. Large whole numbers also keep all their
        // digits, which float would round.
        try {
            return tbn::builtin("int")(stripped);
        } catch (py::error_already_set &) {
        }
        try {
            return tbn::builtin("float")(stripped);
        } catch (py::error_already_set &) {
        }
        // a complex column takes complex numbers, typed as Python writes them: 1+2j
        py::object series = self.attr("series");
        // Tried only for a complex column; for any other column '1+2j' ends in the error below.
        if (!series.is_none() && tbn::truthy(tbn::import("pandas.api.types", "is_complex_dtype")(series))) try {
                return tbn::builtin("complex")(stripped);
            } catch (py::error_already_set &) {
            }
        value_error("The value <b>" + escaped + "</b> is not a number");
    }
    if (kind == DATETIME.key) {
        // The Timestamp serves only as a check. The raw text is returned and parsed again when the
        // generated code runs. Text such as 'NaT' parses without an exception but yields a missing
        // value, so it falls through to the error as well.
        try {
            py::object ts = tbn::import("pandas", "Timestamp")(raw);
            if (!py::bool_(tbn::import("pandas", "isna")(ts))) return raw;
        } catch (py::error_already_set &) {
        }
        value_error("The value <b>" + escaped + "</b> is not a date or time");
    }
    return py::none();
}

// Reads the widgets anew on each call and returns a Python expression as text. Input that does not
// fit the kind raises a TabulonError from parsed_value, so callers must expect this method to fail
// while the user is still typing.
static py::object get_value_code(py::object self) {
    std::string kind = py::str(self.attr("kind_select").attr("value"));
    if (kind == MISSING.key) return py::str("np.nan");
    py::object value = parsed_value(self, kind);
    if (kind == COLUMN.key) {
        if (value.is_none()) value_error("Please choose a column");
        // The column is read from the old frame, even where the transformation writes its result
        // to a frame under a new name.
        return py::str(tbncols::df_old() + "[" + tbncols::label_literal(value) + "]");
    }
    if (kind == BOOLEAN.key) return py::str(py::bool_(value) ? "True" : "False");
    // Despite its name, the helper is also given numbers here, not only strings.
    std::string literal = py::str(helper("string_to_code")(value));
    if (kind == DATETIME.key) {
        // A time-zone-aware column takes only stamps of a time zone: the column's.
        std::string tz;
        // The zone is added only if the series is a datetime column that has one, giving the form
        // pd.Timestamp(text, tz=zone). For a column without a zone, another dtype or no series, tz
        // stays empty and the stamp is naive.
        py::object series = self.attr("series");
        if (!series.is_none() && py::bool_(tbn::import("pandas.api.types").attr("is_datetime64_any_dtype")(series))) {
            py::object zone = tbncols::datetime_zone(series.attr("dtype"));
            if (!zone.is_none()) tz = ", tz=" + py::str(helper("string_to_code")(zone)).cast<std::string>();
        }
        return py::str("pd.Timestamp(" + literal + tz + ")");
    }
    return py::str(literal);
}

// The result is put into HTML, so entered values and labels are escaped. Only text is quoted,
// which tells the text '5' from the number 5. Like get_value_code it goes through parsed_value and
// raises on invalid input.
static py::object get_value_description(py::object self) {
    std::string kind = py::str(self.attr("kind_select").attr("value"));
    if (kind == MISSING.key) return py::str("missing values");
    py::object value = parsed_value(self, kind);
    if (kind == COLUMN.key) return py::str("column '" + tbn::html_escape(tbn::str(value)) + "'");
    if (kind == TEXT.key) return py::str("'" + tbn::html_escape(tbn::str(value)) + "'");
    return py::str(tbn::html_escape(tbn::str(value)));
}

TBN_MODULE(base_components, m) {
    // The two row hooks differ only in the delete button they ask for, and both go through
    // create_selector. The version here raises, so a group class without its own fails as soon as
    // init_selector_group asks for the first row.
    SelectorGroupMixin.set(
        tbn::Class(m, "SelectorGroupMixin", {},
                   "Mixin of a box that holds a growing group of rows with an add button. "
                   "List it first among the bases, before the box class.")
            .def("init_selector_group", &init_selector_group, py::arg("add_button_text") = "add")
            .def("get_initial_selector",
                 [](py::object self) { return self.attr("create_selector")("show_delete_button"_a = false); })
            .def("get_new_selector",
                 [](py::object self) { return self.attr("create_selector")("show_delete_button"_a = true); })
            .def("create_selector", [](py::object, py::kwargs) -> py::object { tbn::raise_not_implemented(); })
            .def("get_selectors", [](py::object self) { return py::list(self.attr("selector_group").attr("children")); })
            .def("add_selector", &add_selector)
            .def("remove_selector", &remove_selector, py::arg("selector"))
            .def("_add_selector_clicked", [](py::object self, py::args) { self.attr("add_selector")(); })
            .finish());

    SelectorMixin.set(
        tbn::Class(m, "SelectorMixin", {},
                   "Mixin of one row of a selector group. List it first among the bases, before the box class; "
                   "it takes the keywords selector_group and show_delete_button and initialises the box.")
            .def_init(&selector_init)
            .def("delete_selector", &delete_selector)
            .def("_delete_selector_clicked", [](py::object self, py::args) { self.attr("delete_selector")(); })
            .finish());

    // Reading value goes straight to the inner select, while setting it first checks that the
    // label is offered. Callbacks receive this selector as their argument, not the inner select,
    // because _select_changed drops what it was given and passes self.
    SingleColumnSelector.set(
        tbn::Class(m, "SingleColumnSelector", {tbn::ipywidgets("VBox")},
                   "A single-choice select of columns. Options are column labels or (label, value) pairs.")
            .def_init(&column_selector_init, py::arg("options") = py::none(), py::arg("value") = py::none(),
                      py::arg("placeholder") = "Choose column", py::arg("set_soft_value") = false,
                      py::arg("focus_after_init") = false, py::arg("width") = py::none(),
                      py::arg("on_change") = py::none(), py::arg("css_classes") = py::list())
            .property("value", [](py::object self) { return self.attr("_select").attr("value"); },
                      &column_selector_set_value)
            .property("label", [](py::object self) { return self.attr("_select").attr("label"); })
            .def("focus", [](py::object self) { self.attr("_select").attr("focus")(); })
            .def("on_change",
                 [](py::object self, py::object callback, bool remove) {
                     // With remove set, the same callback is unregistered instead of added.
                     self.attr("_on_change_callbacks").attr("register_callback")(callback, "remove"_a = remove);
                 },
                 py::arg("callback"), py::arg("remove") = false)
            .def("_select_changed", [](py::object self, py::args) { self.attr("_on_change_callbacks")(self); })
            .finish());

    ValueSelector.set(
        tbn::Class(m, "ValueSelector", {tbn::ipywidgets("VBox")},
                   "The input of one value for a column: its kind (text, number, boolean, date/time, "
                   "missing value, another column) and the value, written as code.")
            .def_init(&value_selector_init, py::arg("transformation") = py::none(), py::arg("series") = py::none(),
                      py::arg("columns") = py::none(), py::arg("show_column") = true,
                      py::arg("show_missing_value") = true, py::arg("focus_after_init") = false)
            .def("_kind_changed", [](py::object self, py::args) { value_selector_show_kind(self); })
            .def("get_value_code", &get_value_code)
            .def("get_value_description", &get_value_description)
            .finish());
}
