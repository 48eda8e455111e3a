// The column picker of transformation screens: the user picks columns by name or
// by a special selection (all columns, data-type groups, a chosen data type, a
// regular expression, names that start with, end with or contain a text), and
// the picker writes the choice as pandas code for the screen's template.
//
// Code is text with the DF_OLD placeholder for the input DataFrame's name. Picked
// names are written as a printed list of label literals (column_code.hpp); the
// special selections write select_dtypes/filter/loc code and evaluate their
// columns through the transformation's eval_code at every read.
#include "tbn/tbn.hpp"
#include "column_code.hpp"

using tbncols::df_old;

// Module globals, read when a function runs (defined by TBN_MODULE below).
static py::object tbn_global(const char *attr);

// The classes as TBN_MODULE creates them. Each init function passes its own class to super, not
// the type of self: a ColumnsThatStartWith object runs the init of ColumnsByStringOperation, and
// super on its own type would find that same init again without end.
static tbn::Ref SpecialSelector, DropdownItemSpecialSelector, ColumnsWithDtype, ColumnsByRegex,
    ColumnsByStringOperation, ColumnPicker;

// Each label is at once the option shown, the value of the select and the key into
// SELECTOR_OPTIONS, so the three places must use the same text.
static const char *const ALL_COLUMNS = "[All columns]";
static const char *const COLUMNS_WITH_DTYPE = "[Columns with data type]";
static const char *const COLUMNS_BY_REGEX = "[Columns that match regex]";
static const char *const NUMERIC_COLUMNS = "[Numeric columns]";
static const char *const STRING_OR_OBJECT_COLUMNS = "[String/Text or Object columns]";
static const char *const STRING_COLUMNS = "[String-only columns]";
static const char *const OBJECT_COLUMNS = "[Object-only columns]";
static const char *const CATEGORY_COLUMNS = "[Categoric/Factor columns]";
static const char *const INTEGER_COLUMNS = "[Integer columns]";
static const char *const FLOAT_COLUMNS = "[Float columns]";
static const char *const BOOLEAN_COLUMNS = "[Boolean columns]";
static const char *const DATETIME_COLUMNS = "[Datetime columns]";
static const char *const TIMEDELTA_COLUMNS = "[Timedelta columns]";
static const char *const COLUMNS_THAT_START_WITH = "[Columns that start with]";
static const char *const COLUMNS_THAT_END_WITH = "[Columns that end with]";
static const char *const COLUMNS_THAT_CONTAIN = "[Columns that contain]";

static py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
static py::object widgets(const char *name) { return tbn::import("tabulon.widgets", name); }

// The pandas dtype selection of a list of dtype names. pandas 3 gives text
// columns the string dtype and warns when 'object' alone would still select
// them; "object" on its own therefore excludes the string dtype explicitly, so
// that the code selects the object columns without a warning on pandas 3 and the
// same columns as before on pandas 2 (where text columns are object columns).
static std::string select_dtypes_code(const std::string &include, bool only_object) {
    // include must hold at least one character, since front() is read. The exclusion copies its
    // form: 'object' gives .select_dtypes('object', exclude='string'), and ['object'] gives
    // .select_dtypes(['object'], exclude=['string']).
    std::string code = ".select_dtypes(" + include;
    if (only_object) code += include.front() == '[' ? ", exclude=['string']" : ", exclude='string'";
    return code + ")";
}

// ---------------------------------------------------------------- special selections

static void special_init(py::object self, py::object manager, py::object on_change, py::kwargs kwargs) {
    // The manager is the ColumnPicker that owns the selection. Subclass initializers call this one
    // first, because the inputs they build next read manager and on_change.
    self.attr("manager") = manager;
    self.attr("on_change") = on_change;
    tbn::super(SpecialSelector.handle(), self).attr("__init__")(**kwargs);
}

// Goes through get_columns_code, which subclasses may override, so an error raised while the code
// is built, such as a missing data type or an invalid pattern, surfaces when the property is read.
static py::object special_columns(py::object self) {
    py::object code = self.attr("get_columns_code")();
    return self.attr("manager").attr("transformation").attr("eval_code")(code);
}

// Derives the labels from the frame code, for example DF_OLD.select_dtypes('int').columns, so that
// a subclass needs to supply get_df_code only.
static py::object special_get_columns_code(py::object self) {
    return py::str(self.attr("get_df_code")()) + py::str(".columns");
}

// A fixed selection: its code is DF_OLD followed by a fixed fragment.
static py::object fixed_selector(py::module_ &m, const char *name, std::string fragment) {
    // The fragment is captured by value, because the method outlives this call.
    return tbn::Class(m, name, {DropdownItemSpecialSelector.get()})
        .def("get_df_code", [fragment](py::object) { return df_old() + fragment; })
        .finish();
}

// Each entry is a tuple of the label shown and a list of dtype names. dtype_init reads the first
// part and dtype_get_df_code the second, and the order here is the order in the select.
static py::list dtype_options() {
    auto pair = [](const char *label, std::vector<const char *> names) {
        py::list l;
        for (auto n : names) l.append(py::str(n));
        return py::make_tuple(py::str(label), l);
    };
    py::list options;
    options.append(pair("Numeric", {"number"}));
    options.append(pair("String/Text or Object", {"string", "object"}));
    options.append(pair("String only", {"string"}));
    options.append(pair("Object only", {"object"}));
    options.append(pair("Categoric/Factor", {"category"}));
    options.append(pair("Integer", {"int"}));
    options.append(pair("Float", {"float"}));
    options.append(pair("Boolean", {"bool"}));
    options.append(pair("Datetime", {"datetime"}));
    options.append(pair("Timedelta", {"timedelta"}));
    return options;
}

static void dtype_init(py::object self, py::kwargs kwargs) {
    tbn::super(ColumnsWithDtype.handle(), self).attr("__init__")(**kwargs);
    py::list labels;
    for (py::handle entry : tbn_global("DTYPE_OPTIONS")) labels.append(entry[py::int_(0)]);
    // The select reports to the owner's callback directly and not to _selection_changed: another
    // data type changes the code, but the picker's widgets stay as they are.
    py::object select = widgets("Singleselect")(
        "options"_a = labels, "placeholder"_a = "Data type", "focus_after_init"_a = true,
        "set_soft_value"_a = true, "width"_a = "md", "on_change"_a = self.attr("on_change"));
    self.attr("data_type") = select;
    self.attr("children") = py::make_tuple(select);
}

// Finds the chosen label again in DTYPE_OPTIONS to get its dtype names. "Object only" has the
// single name object and so gets the string exclusion; "String/Text or Object" has two names and
// goes without it.
static py::object dtype_get_df_code(py::object self) {
    py::object chosen = self.attr("data_type").attr("value");
    for (py::handle entry : tbn_global("DTYPE_OPTIONS")) {
        if (py::bool_(py::object(entry[py::int_(0)]).equal(chosen))) {
            py::object names = entry[py::int_(1)];
            bool only_object = py::len(names) == 1 && py::str(names[py::int_(0)]).cast<std::string>() == "object";
            return py::str(df_old() + select_dtypes_code(tbncols::printed_list(names), only_object));
        }
    }
    // Reached when the value equals none of the labels, for instance before a choice is made. The
    // function relies on raise not returning.
    tbn::raise(helper("TabulonError"), "No data type is selected.<br>Please select a data type");
}

// Shared by the regex and the text selections. It reads manager and on_change from self, so the
// base initializer must have run before.
static py::object text_input(py::object self, const char *placeholder) {
    py::object transformation = self.attr("manager").attr("transformation");
    return widgets("Text")("placeholder"_a = placeholder, "focus_after_init"_a = true, "width"_a = "sm",
                           "execute"_a = transformation, "on_change"_a = self.attr("on_change"));
}

static void regex_init(py::object self, py::kwargs kwargs) {
    tbn::super(ColumnsByRegex.handle(), self).attr("__init__")(**kwargs);
    py::object text = text_input(self, "Regex, e.g. e$");
    self.attr("text") = text;
    self.attr("children") = py::make_tuple(text);
}

// The number of groups of a typed pattern; a pattern that does not compile is a
// plain message to the user.
static int checked_pattern_groups(py::object pattern) {
    // Compiled with Python's re, which pandas also uses for these patterns, so a bad one is caught
    // before it gets into the code. The result counts capturing groups only: (a|b)c has 1,
    // (?:a|b)c has 0.
    try {
        return tbn::import("re", "compile")(pattern).attr("groups").cast<int>();
    } catch (py::error_already_set &err) {
        // Only pattern errors become a message to the user. Others, such as a TypeError for a
        // value that is no text, pass on unchanged.
        if (!err.matches(tbn::import("re", "error"))) throw;
        // The message is markup, so the typed pattern and the error text are both escaped: a
        // pattern may well hold angle brackets.
        tbn::raise(helper("TabulonError"),
                   "The text <b>" + tbn::html_escape(tbn::str(pattern)) +
                       "</b> is not a valid regular expression (" + tbn::html_escape(tbn::str(err.value())) +
                       "). To find a special character such as ( or [ as it is, put a backslash before it.");
    }
}

static py::object regex_get_df_code(py::object self) {
    py::object value = self.attr("text").attr("value");
    // The pattern ^$ finds nothing in a label with ordinary text, so this branch normally selects
    // no columns.
    py::object pattern = py::bool_(value.equal(py::str(""))) ? py::str("^$") : value;
    // Called for its error only. The group count does not matter here, since filter just searches
    // each label.
    checked_pattern_groups(pattern);
    // The pattern enters the code as a literal, so typed quotes and backslashes stay part of it.
    // With e$ the code keeps age and name but not city.
    std::string literal = py::str(helper("string_to_code")(pattern));
    return py::str(df_old() + ".filter(regex=" + literal + ")");
}

static void string_operation_init(py::object self, py::kwargs kwargs) {
    tbn::super(ColumnsByStringOperation.handle(), self).attr("__init__")(**kwargs);
    py::object text = text_input(self, "String, e.g. foo");
    self.attr("text") = text;
    self.attr("children") = py::make_tuple(text);
}

// DF_OLD.columns.str.<operation>(<literal>, na=False), the operation read from
// the class. Labels that are no text (numbers, dates beside text labels) give a
// missing value there, which pandas refuses as a mask: they match nothing.
// "contains" reads the text as a pattern: one that does not compile is a plain
// message, and one with groups is counted (str.contains warns about groups).
static std::string string_operation_mask(py::object self) {
    std::string operation = py::str(py::type::handle_of(self).attr("string_operation"));
    py::object text = self.attr("text").attr("value");
    std::string literal = py::str(helper("string_to_code")(text));
    // Only contains compiles the text: the order of the test lets startswith and endswith take a
    // lone ( as a plain character. For (a|b) the label cab counts 2 and passes, and a missing
    // count of a label that is no text is not above 0, so na=False is not needed.
    if (operation == "contains" && checked_pattern_groups(text) > 0)
        return df_old() + ".columns.str.count(" + literal + ") > 0";
    // With startswith and the text foo this gives DF_OLD.columns.str.startswith('foo', na=False),
    // with the text quoted as string_to_code writes it.
    return df_old() + ".columns.str." + operation + "(" + literal + ", na=False)";
}

// ---------------------------------------------------------------- the picker

static py::object current_values(py::object self) {
    // The type of the main select tells the state of the picker: a Multiselect holds names, a
    // Singleselect a special selection. A single value is wrapped, so callers get a list in both
    // states.
    py::object main = self.attr("_main_selector");
    if (py::isinstance(main, widgets("Multiselect"))) return py::list(main.attr("value"));
    py::list values;
    values.append(main.attr("value"));
    return values;
}

static py::object first_special_label(py::object self) {
    return tbncols::first_special_label(self, tbn_global("SELECTOR_OPTIONS"));
}

// The test is for a null object, which stands for "no special label". A Python None in its place
// would count as found.
static bool has_special_selector(py::object self) { return static_cast<bool>(first_special_label(self)); }

// Enters the names state by replacing the main select and the children. An earlier special
// selection stays in _special_selector but is no longer shown, and picker_get_value does not read
// it in this state.
static void create_multi_select(py::object self, py::object value, bool focus_after_init, py::object css_classes) {
    py::object select = widgets("Multiselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = tbncols::widget_options(self.attr("_options")), "value"_a = value,
        "focus_after_init"_a = focus_after_init, "width"_a = self.attr("width"),
        "on_change"_a = self.attr("_selection_changed"), "css_classes"_a = css_classes);
    self.attr("_main_selector") = select;
    self.attr("children") = py::make_tuple(select);
}

// Enters the special state. The special label becomes the whole choice: with age picked, adding
// [Numeric columns] drops age and shows the single select with the NumericColumns selection.
static void set_special_selector(py::object self, py::object special_name, bool set_soft_value,
                                 py::object css_classes) {
    if (special_name.is_none()) {
        // Must happen before the main select is replaced below, because the label is looked up in
        // the picker's present state.
        py::object found = first_special_label(self);
        if (found) special_name = found;
    }
    // Needs a name that is given or found. With neither, the lookup of None fails with a KeyError.
    py::object cls = py::dict(tbn_global("SELECTOR_OPTIONS"))[special_name];
    // The callback is handed over as it is now, so a later change of the picker's on_change does
    // not reach a selection that already exists.
    py::object special = cls("manager"_a = self, "on_change"_a = self.attr("on_change"));
    self.attr("_special_selector") = special;
    py::list classes;
    classes.append(py::str("tabulon-column-picker-special"));
    // Copied into a new list after the picker's own class name, so the caller's list, which may be
    // the shared default, is not changed.
    for (py::handle c : css_classes) classes.append(c);
    py::object select = widgets("Singleselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = tbncols::widget_options(self.attr("_options")), "value"_a = special_name,
        "focus_after_init"_a = special.attr("focus_dropdown")(), "set_soft_value"_a = set_soft_value,
        "width"_a = self.attr("width"), "on_change"_a = self.attr("_selection_changed"),
        "css_classes"_a = classes);
    self.attr("_main_selector") = select;
    self.attr("children") = py::make_tuple(select, special);
}

// Brings the widgets in line with the choice. A special label builds the special state, a plain
// label in the single select leads back to the names select, and names in a Multiselect need no
// rebuilding. For example, [Integer columns] followed by age ends with the names select holding
// age.
static void selection_changed(py::object self, py::args) {
    // A write of `value` runs the change handling itself, once; a select that
    // also reports that write as a change is not heard meanwhile.
    if (py::bool_(py::getattr(self, "_writing_value", py::bool_(false)))) return;
    if (py::bool_(self.attr("has_special_selector")())) {
        // Builds the selection anew on each such change, so a typed text or chosen data type does
        // not carry over to the next selection.
        self.attr("_set_special_selector")();
    } else if (!py::isinstance(self.attr("_main_selector"), widgets("Multiselect"))) {
        self.attr("_create_multi_select")("value"_a = self.attr("_get_current_values")(),
                                          "focus_after_init"_a = true);
    }
    // Runs last in all three cases, so the callback already sees the rebuilt widgets.
    self.attr("on_change")();
}

// The order matters: transformation, width, _options, on_change and _writing_value must be set
// before the first select is created at the end, since the creating methods and the special
// selections read them.
static void picker_init(py::object self, py::object transformation, bool show_all_columns,
                        bool set_all_columns_as_default, py::object width, bool focus_after_init,
                        py::object css_classes, py::object on_change) {
    tbn::super(ColumnPicker.handle(), self).attr("__init__")();
    self.attr("transformation") = transformation;
    self.attr("df") = transformation.attr("get_df")();
    self.attr("width") = width;
    py::list options;
    // Also offered when it is only the default, since the select created below starts with this
    // label as its value.
    if (show_all_columns || set_all_columns_as_default) options.append(py::str(ALL_COLUMNS));
    // Special entries that need an input lead, then come the column labels, then the remaining
    // ones. A frame with columns a and b gives 1 + 2 + 2 + 13 = 18 options when all columns are
    // offered.
    for (py::handle label : tbn_global("TOP_OPTIONS")) options.append(label);
    for (py::handle label : self.attr("df").attr("columns")) options.append(label);
    for (py::handle label : tbn_global("BOTTOM_OPTIONS")) options.append(label);
    self.attr("_options") = options;
    // Some owners pass None for "no callback": the picker calls on_change unconditionally.
    self.attr("on_change") = on_change.is_none() ? tbn_global("_do_nothing") : on_change;
    self.attr("_writing_value") = false;
    if (set_all_columns_as_default) {
        self.attr("_set_special_selector")("special_name"_a = ALL_COLUMNS, "set_soft_value"_a = true,
                                           "css_classes"_a = css_classes);
    } else {
        self.attr("_create_multi_select")("value"_a = py::list(), "focus_after_init"_a = focus_after_init,
                                          "css_classes"_a = css_classes);
    }
}

// Gives a list in both states, but a special label never comes back: after [Integer columns] is
// written, reading gives the names of the integer columns. In the special state each read
// evaluates code and can raise the selection's messages.
static py::object picker_get_value(py::object self) {
    if (py::bool_(self.attr("has_column_names")())) return py::list(self.attr("_main_selector").attr("value"));
    return py::list(self.attr("_special_selector").attr("columns"));
}

// A list is a list of picked entries and one entry is one entry in either state:
// a list written while a special selection is shown becomes the names select's
// value (a special label among them leads back to the special state), and a
// single label written while names are shown is picked alone.
static void picker_set_value(py::object self, py::object value) {
    // Only a Python list counts as several entries. A tuple would be taken as one label, so
    // callers have to convert it first.
    bool is_list = PyList_Check(value.ptr());
    bool names_state = py::isinstance(self.attr("_main_selector"), widgets("Multiselect"));
    // The single select cannot hold a list, so the names select is created with it. If a and
    // [Integer columns] are written, _selection_changed below finds the special label and returns
    // to the special state.
    if (!names_state && is_list) {
        self.attr("_create_multi_select")("value"_a = value, "focus_after_init"_a = false);
    } else {
        if (names_state && !is_list) {
            // The names select holds a list, so one label is wrapped: writing age replaces the
            // present picks by age alone.
            py::list one;
            one.append(value);
            value = one;
        }
        // Keeps the select's own report of this write from running the change handling, which
        // would call on_change a second time.
        self.attr("_writing_value") = true;
        try {
            self.attr("_main_selector").attr("value") = value;
        } catch (...) {
            // Reset before the error goes on. Left at true, the flag would make _selection_changed
            // ignore each later choice of the user.
            self.attr("_writing_value") = false;
            throw;
        }
        self.attr("_writing_value") = false;
    }
    // Must come after the flag is cleared, or it would return at once and neither rebuild the
    // widgets nor call on_change.
    self.attr("_selection_changed")();
}

TBN_MODULE(column_picker, m) {
    // The module's own names for what the special selections use.
    m.attr("ALL_COLUMNS") = ALL_COLUMNS;
    m.attr("COLUMNS_WITH_DTYPE") = COLUMNS_WITH_DTYPE;
    m.attr("COLUMNS_BY_REGEX") = COLUMNS_BY_REGEX;
    m.attr("NUMERIC_COLUMNS") = NUMERIC_COLUMNS;
    m.attr("STRING_OR_OBJECT_COLUMNS") = STRING_OR_OBJECT_COLUMNS;
    m.attr("STRING_COLUMNS") = STRING_COLUMNS;
    m.attr("OBJECT_COLUMNS") = OBJECT_COLUMNS;
    m.attr("CATEGORY_COLUMNS") = CATEGORY_COLUMNS;
    m.attr("INTEGER_COLUMNS") = INTEGER_COLUMNS;
    m.attr("FLOAT_COLUMNS") = FLOAT_COLUMNS;
    m.attr("BOOLEAN_COLUMNS") = BOOLEAN_COLUMNS;
    m.attr("DATETIME_COLUMNS") = DATETIME_COLUMNS;
    m.attr("TIMEDELTA_COLUMNS") = TIMEDELTA_COLUMNS;
    m.attr("COLUMNS_THAT_START_WITH") = COLUMNS_THAT_START_WITH;
    m.attr("COLUMNS_THAT_END_WITH") = COLUMNS_THAT_END_WITH;
    m.attr("COLUMNS_THAT_CONTAIN") = COLUMNS_THAT_CONTAIN;
    m.attr("DTYPE_OPTIONS") = dtype_options();

    m.def("_do_nothing", [](py::args, py::kwargs) {}, "A change callback that ignores every change.");
    // Defaults are bound when a class is defined, so this callback has to exist before
    // SpecialSelector and ColumnPicker are created.
    py::object do_nothing = m.attr("_do_nothing");

    // Base of the special selections, stored before its subclasses are created because they read
    // it through get(). columns builds on get_columns_code, which builds on get_df_code, and the
    // latter only raises here, so a concrete selection must supply it.
    SpecialSelector.set(
        tbn::Class(m, "SpecialSelector", {tbn::ipywidgets("VBox")},
                   "A selection of columns by a rule; shown below the picker's select.")
            .def_init(&special_init, py::arg("manager") = py::none(), py::arg("on_change") = do_nothing)
            .property("columns", &special_columns)
            .def("focus_dropdown", [](py::object) { return false; })
            .def("get_columns_code", &special_get_columns_code)
            .def("get_df_code", [](py::object) -> py::object { tbn::raise_not_implemented(); })
            .finish());

    DropdownItemSpecialSelector.set(
        tbn::Class(m, "DropdownItemSpecialSelector", {SpecialSelector.get()},
                   "A selection that needs no further input.")
            .def("focus_dropdown", [](py::object) { return true; })
            .finish());

    py::object all_columns = fixed_selector(m, "AllColumns", "");
    // Boolean columns are not among these: pandas does not count bool as a number, and they have
    // their own entry below.
    py::object numeric = fixed_selector(m, "NumericColumns", ".select_dtypes('number')");
    py::object string_or_object = fixed_selector(m, "StringOrObjectColumns", ".select_dtypes(['string', 'object'])");
    py::object string_only = fixed_selector(m, "StringColumns", ".select_dtypes('string')");
    // Built by select_dtypes_code, unlike its neighbours, because object on its own needs the
    // string exclusion: .select_dtypes('object', exclude='string').
    py::object object_only = fixed_selector(m, "ObjectColumns", select_dtypes_code("'object'", true));
    py::object category = fixed_selector(m, "CategoryColumns", ".select_dtypes('category')");
    py::object integer = fixed_selector(m, "IntegerColumns", ".select_dtypes('int')");
    py::object floating = fixed_selector(m, "FloatColumns", ".select_dtypes('float')");
    py::object boolean = fixed_selector(m, "BooleanColumns", ".select_dtypes('bool')");
    // In pandas this name covers datetimes without a time zone. Columns with one have a separate
    // dtype, datetimetz, and are not selected.
    py::object datetime = fixed_selector(m, "DatetimeColumns", ".select_dtypes('datetime')");
    py::object timedelta = fixed_selector(m, "TimedeltaColumns", ".select_dtypes('timedelta')");

    ColumnsWithDtype.set(tbn::Class(m, "ColumnsWithDtype", {SpecialSelector.get()},
                                    "Columns of the data type chosen in a select.")
                             .def_init(&dtype_init)
                             .def("get_df_code", &dtype_get_df_code)
                             .finish());

    ColumnsByRegex.set(tbn::Class(m, "ColumnsByRegex", {SpecialSelector.get()},
                                  "Columns whose names match a regular expression.")
                           .def_init(&regex_init)
                           .def("get_df_code", &regex_get_df_code)
                           .finish());

    // Both methods use the same mask, so the frame code and the label code agree on the columns.
    // get_columns_code is overridden to index the labels directly, without first cutting the frame
    // by loc. The string_operation set here is no pandas method, so only the subclasses give
    // usable code.
    ColumnsByStringOperation.set(
        tbn::Class(m, "ColumnsByStringOperation", {SpecialSelector.get()},
                   "Columns whose names pass a pandas string test against a text.")
            .attr("string_operation", py::str("TO BE OVERRIDEN"))
            .def_init(&string_operation_init)
            .def("get_df_code",
                 [](py::object self) { return df_old() + ".loc[:, " + string_operation_mask(self) + "]"; })
            .def("get_columns_code",
                 [](py::object self) { return df_old() + ".columns[" + string_operation_mask(self) + "]"; })
            .finish());

    // A subclass differs by this one class attribute, which string_operation_mask reads from the
    // type of the object. The value must name a method of the pandas str accessor that accepts na.
    auto string_operation = [&m](const char *name, const char *operation) {
        return tbn::Class(m, name, {ColumnsByStringOperation.get()})
            .attr("string_operation", py::str(operation))
            .finish();
    };
    py::object start_with = string_operation("ColumnsThatStartWith", "startswith");
    py::object end_with = string_operation("ColumnsThatEndWith", "endswith");
    py::object contain = string_operation("ColumnsThatContain", "contains");

    // ALL_COLUMNS is left out of both option lists because picker_init adds it on request, yet it
    // needs its entry in SELECTOR_OPTIONS below.
    py::list top;
    top.append(py::str(COLUMNS_WITH_DTYPE));
    top.append(py::str(COLUMNS_BY_REGEX));
    m.attr("TOP_OPTIONS") = top;
    // One table feeds both the labels shown and the map to classes, so an entry added here cannot
    // be offered without a class behind it. A vector keeps the order in which the options appear.
    std::vector<std::pair<const char *, py::object>> bottom = {
        {NUMERIC_COLUMNS, numeric},       {STRING_OR_OBJECT_COLUMNS, string_or_object},
        {STRING_COLUMNS, string_only},     {OBJECT_COLUMNS, object_only},
        {CATEGORY_COLUMNS, category},      {INTEGER_COLUMNS, integer},
        {FLOAT_COLUMNS, floating},         {BOOLEAN_COLUMNS, boolean},
        {DATETIME_COLUMNS, datetime},      {TIMEDELTA_COLUMNS, timedelta},
        {COLUMNS_THAT_START_WITH, start_with}, {COLUMNS_THAT_END_WITH, end_with},
        {COLUMNS_THAT_CONTAIN, contain}};
    py::list bottom_labels;
    py::dict selector_options;
    selector_options[py::str(ALL_COLUMNS)] = all_columns;
    selector_options[py::str(COLUMNS_BY_REGEX)] = ColumnsByRegex.get();
    selector_options[py::str(COLUMNS_WITH_DTYPE)] = ColumnsWithDtype.get();
    for (auto &entry : bottom) {
        bottom_labels.append(py::str(entry.first));
        selector_options[py::str(entry.first)] = entry.second;
    }
    m.attr("BOTTOM_OPTIONS") = bottom_labels;
    m.attr("SELECTOR_OPTIONS") = selector_options;

    // The default lists are created once and shared by the calls that omit the argument, as in
    // Python, so the methods must not change them in place.
    ColumnPicker.set(
        tbn::Class(m, "ColumnPicker", {tbn::ipywidgets("VBox")},
                   "Pick columns of a transformation's DataFrame by name or by a special selection, "
                   "and write the choice as code.")
            .def_init(&picker_init, py::arg("transformation") = py::none(), py::arg("show_all_columns") = true,
                      py::arg("set_all_columns_as_default") = false, py::arg("width") = "md",
                      py::arg("focus_after_init") = false, py::arg("css_classes") = py::list(),
                      py::arg("on_change") = do_nothing)
            .def("has_special_selector", &has_special_selector)
            .def("has_column_names", [](py::object self) { return !py::bool_(self.attr("has_special_selector")()); })
            .def("_get_current_values", &current_values)
            .def("_selection_changed", &selection_changed)
            .def("_create_multi_select", &create_multi_select, py::arg("value") = py::list(),
                 py::arg("focus_after_init") = true, py::arg("css_classes") = py::list())
            .def("_set_special_selector", &set_special_selector, py::arg("special_name") = py::none(),
                 py::arg("set_soft_value") = false, py::arg("css_classes") = py::list())
            .property("value", &picker_get_value, &picker_set_value)
            .def("get_df_code", &tbncols::picked_df_code)
            .def("get_columns_code", &tbncols::picked_columns_code)
            .finish());
}
