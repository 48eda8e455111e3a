// The row filter: conditions by column data type, condition rows and sections,
// and the `RowFilter` transformation that keeps or drops the rows where the
// combined condition holds.
//
// Generated code: every condition is a pandas expression over the input
// placeholder that yields one truth value per row. Column labels enter the code
// through `string_to_code`; typed text enters as the body of a single-quoted
// literal that denotes exactly the typed text; chosen values as a list literal.
// Descriptions are HTML, so the column names and values in them are escaped.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"
#include "column_code.hpp"

#include <cstdio>

// Builds the row filter screen and turns what the user enters into one pandas selection. The
// module body fills a catalogue that maps condition labels to a condition class with a description
// template and a code template. A condition row picks its table from the column's dtype and builds
// a new condition object whenever the column or label changes. The section folds the texts of its
// rows, left to right, into one expression, and the filter wraps that in a .loc selection. Methods
// call one another through Python attributes, and these references must be set before an instance
// is created.
static tbn::Ref ConditionMixin, SimpleDropdownDefaultCondition, SimpleTextfieldCondition,
    FormulaCondition, ContainsFilterTextfieldCondition, DatetimeTextfieldCondition,
    TextfieldSelector, TextfieldSelectorGroup, SelectizeValueSelector,
    MultiColumnValuesCondition, ConditionRow, ConditionSection, RowFilter;

// The shared defaults of `default_filter_kwargs` (one for the row's constructor, one
// for its details update); never written to.
static tbn::Ref RowDefaultFilterKwargs, DetailsDefaultFilterKwargs;

// Module globals are read when a function runs (defined by TBN_MODULE below).
static py::object tbn_global(const char *attr);

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object widget(const char *name) { return tbn::import("tabulon.widgets", name); }
py::object base_component(const char *name) {
    return tbn::import("tabulon.transformations.base_components", name);
}
py::object ptypes(const char *name) { return tbn::import("pandas.api.types", name); }

using tbn::truthy;

// Being noreturn, it can end a branch of a function that must return a value. The message is HTML,
// so the callers escape column labels and data values before passing them in.
[[noreturn]] void raise_tabulon(const std::string &message) {
    tbn::raise(helper("TabulonError"), message);
}

// printf-style filling of a template whose only directive is %s.
std::string fill(py::handle tmpl, py::tuple values) {
    // This is Python's % operator on a tuple, so the number of values must equal the number of %s
    // in the template, or Python raises TypeError. Inserted values are not scanned again: a
    // percent sign in a column label or a typed text stays as it is.
    return tbn::str(py::str(tmpl).attr("__mod__")(values));
}

// The two forms of a column label are not interchangeable: this one goes into generated code,
// column_text below goes into HTML messages and descriptions.
std::string column_code(py::handle column) { return tbn::str(helper("string_to_code")(column)); }
std::string column_text(py::handle column) { return tbn::html_escape(tbn::str(column)); }

// The body of a single-quoted literal that denotes exactly `text`: backslashes and
// single quotes escaped, line breaks, tabs and other unprintable characters written
// as escapes; everything else (double quotes included) unchanged.
std::string single_quoted_body(py::handle text_obj) {
    // Returns the body without quotes because the code templates already hold them. The typed text
    // it's becomes it\'s, and a template with '%s' then reads 'it\'s'. An empty text counts as
    // printable and gives an empty body.
    py::str text = py::str(text_obj);
    bool printable = truthy(text.attr("isprintable")());
    std::string out;
    if (printable) {
        // Going byte by byte is enough for UTF-8: the backslash and the single quote are ASCII,
        // and bytes of that range do not occur inside a multi-byte character.
        for (char c : text.cast<std::string>()) {
            if (c == '\\') out += "\\\\";
            else if (c == '\'') out += "\\'";
            else out += c;
        }
        return out;
    }
    // The slow path walks characters rather than bytes, since whether something is printable is a
    // property of the whole character.
    for (py::handle ch : text) {
        if (!truthy(ch.attr("isprintable")())) {
            // As Python writes it: '\n', '\x00', '\u2028', a lone surrogate '\udcff'.
            std::string r = tbn::repr(ch);
            // The repr of one unprintable character is its escape between two quotes, so dropping
            // the first and last byte leaves the escape. A line break has the four-byte repr '\n',
            // of which the middle two bytes are kept.
            out += r.substr(1, r.size() - 2);
            continue;
        }
        // A lone surrogate cannot be encoded as UTF-8 and would make this cast fail, but it is
        // unprintable and has been handled by the branch above.
        std::string c = ch.cast<std::string>();
        if (c == "\\") out += "\\\\";
        else if (c == "'") out += "\\'";
        else out += c;
    }
    return out;
}

// One value of a list literal: a text in its standard literal form, any other
// value as the literal that `string_to_code` gives (numbers, booleans, timestamps), or
// for an Interval or a Period (the categories of pd.cut, a period column) the pandas
// expression that builds it. A value whose code would need another import is refused.
std::string value_literal(py::handle value) {
    // repr gives a complete literal and picks its own quotes, so the result must not be put inside
    // quotes again. That differs from single_quoted_body, which expects the template to supply
    // them.
    if (py::isinstance<py::str>(value)) return tbn::repr(value);
    std::set<std::string> uses;
    // The call reports in `uses` the imports that its expression needs. Taking out "pandas as pd"
    // leaves the set empty for an acceptable value, so whatever remains, or an empty expression,
    // leads to the refusal. It is raised while code is generated, not by is_valid_condition.
    std::string code = tbncols::value_literal(value, uses);
    uses.erase("pandas as pd");
    if (code.empty() || !uses.empty())
        raise_tabulon("The value <b>" + tbn::html_escape(tbn::str(value)) +
                      "</b> cannot be written into code.<br>Please choose other values, or another condition");
    return code;
}

py::object html_widget(const std::string &value) { return tbn::ipywidgets("HTML")(value); }

// ------------------------------------------------------------- ConditionMixin

void condition_init(py::object self, py::object condition_row, py::object description_template,
                    py::object code_template, py::object first_render, py::kwargs) {
    // In the condition classes, which list this mixin before VBox, the super call goes on to the
    // VBox constructor. It passes nothing on: further keyword arguments end in the unnamed kwargs
    // and are ignored, and a subclass with inputs assigns its children afterwards.
    tbn::super(ConditionMixin.handle(), self).attr("__init__")();
    self.attr("condition_row") = condition_row;
    // The frame and the column are taken from the row once, here. A condition therefore belongs to
    // the column that was chosen when it was built, and the row must have set its own `column`
    // before it creates one.
    self.attr("df") = condition_row.attr("df");
    self.attr("column") = condition_row.attr("column");
    self.attr("description_template") = description_template;
    self.attr("code_template") = code_template;
    // While the screen is first drawn the condition leaves the focus alone. After the user has
    // picked a condition label, its input takes the focus so that typing can start at once.
    self.attr("focus_after_init") = py::bool_(!truthy(first_render));
}

// A problem is reported by raising, so a normal return means true. The test is for a text of
// length zero; a value that is no text passes.
bool value_is_not_empty(py::object, py::object value, py::object value_name) {
    if (py::isinstance<py::str>(value) && py::len(value) == 0)
        raise_tabulon("The " + tbn::str(value_name) + " is empty.<br>Please insert a value");
    return true;
}

// The first placeholder of a code template is the column, and `rest` fills the others in order.
// With the template df[%s] > %s, the column age and the rest 18, the result is df['age'] > 18. The
// caller must pass exactly as many values as the template has further placeholders.
std::string code_of(py::handle self, py::tuple rest) {
    py::tuple values(1 + rest.size());
    values[0] = py::str(column_code(self.attr("column")));
    for (size_t i = 0; i < rest.size(); ++i) values[i + 1] = rest[i];
    return fill(self.attr("code_template"), values);
}

// Mirrors code_of for the HTML description. Only the column label is escaped here, so callers must
// escape the typed or chosen values they pass in `rest`.
std::string description_of(py::handle self, py::tuple rest) {
    py::tuple values(1 + rest.size());
    values[0] = py::str(column_text(self.attr("column")));
    for (size_t i = 0; i < rest.size(); ++i) values[i + 1] = rest[i];
    return fill(self.attr("description_template"), values);
}

// Pops a keyword-only argument with its default.
py::object pop(py::kwargs &kwargs, const char *name, py::object default_value) {
    // The reference matters: the argument is removed from the caller's own kwargs, so that it is
    // not forwarded to the base constructor when these kwargs are passed on.
    if (kwargs.contains(name)) return kwargs.attr("pop")(name);
    return default_value;
}

// The row is handed over as the object to execute: its execute method passes the request on to the
// transformation that owns the section.
py::object text_input(py::object self, py::object value, const char *placeholder) {
    return widget("Text")("value"_a = value, "placeholder"_a = placeholder,
                          "focus_after_init"_a = self.attr("focus_after_init"),
                          "execute"_a = self.attr("condition_row"));
}

// ------------------------------------------------------------- text conditions

void simple_textfield_init(py::object self, py::args args, py::kwargs kwargs) {
    // A preset arrives here from `default_filter_kwargs`: the row merges that map into the
    // catalogue's arguments and passes the result to this constructor. With the filter "starts
    // with" and the map {"value": "ab"}, the text field opens with ab.
    py::object value = pop(kwargs, "value", py::str(""));
    tbn::super(SimpleTextfieldCondition.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("textfield") = text_input(self, value, "value");
    self.attr("children") = py::make_tuple(self.attr("textfield"));
}

py::object textfield_value(py::handle self) { return self.attr("textfield").attr("value"); }

// is_valid_condition of the conditions with one text field: the field is not empty.
py::object textfield_is_valid(py::object self) { return self.attr("value_is_not_empty")(textfield_value(self)); }

void formula_init(py::object self, py::args args, py::kwargs kwargs) {
    pop(kwargs, "value", py::str(""));  // the formula input starts empty
    tbn::super(FormulaCondition.handle(), self).attr("__init__")(*args, **kwargs);
    // The labels are stored on the condition because they are needed twice: for the suggestions of
    // the input widget and later in _parse_formula, when code is generated.
    self.attr("column_names") = py::list(self.attr("df").attr("columns"));
    self.attr("formula_input") = widget("TbnSuggestTextTextV1")(
        "placeholder"_a = "Value", "column_names"_a = self.attr("column_names"),
        "margin_top"_a = 2, "nrows"_a = 1, "focus_after_init"_a = self.attr("focus_after_init"));
    py::object row = self.attr("condition_row");
    // The callback drops what the widget passes and works on the bound row alone, so submitting
    // the formula runs the transformation as submitting a plain text field does.
    self.attr("formula_input").attr("on_submit")(
        tbn::bind(py::cpp_function([](py::object row, py::args) { row.attr("execute")(); }), row));
    self.attr("children") = py::make_tuple(self.attr("formula_input"));
}

// A formula goes into the code as an expression, not as a quoted text, so a number can be compared
// with another column. The replacement of column names is shared with the column formula
// transformation, and formulas follow the same rules in both places. An empty formula gives None;
// is_valid_condition refuses it earlier.
py::object parse_formula(py::object self, py::object formula) {
    if (py::isinstance<py::str>(formula) && py::len(formula) == 0) return py::none();
    return tbn::import("tabulon.transformations.column_formula_transformation",
                       "_replace_column_names")(formula, self.attr("column_names"));
}

void contains_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object value = pop(kwargs, "value", py::str(""));
    tbn::super(ContainsFilterTextfieldCondition.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("textfield") = text_input(self, value, "text");
    py::object checkbox = tbn::ipywidgets("Checkbox");
    self.attr("case_sensitive_checkbox") =
        checkbox("value"_a = false, "description"_a = "case-sensitive");
    self.attr("case_sensitive_checkbox").attr("add_class")("tabulon-checkbox");
    self.attr("regexp_checkbox") = checkbox("value"_a = false, "description"_a = "regular expression");
    self.attr("regexp_checkbox").attr("add_class")("tabulon-checkbox");
    py::list inner;
    inner.append(self.attr("textfield"));
    inner.append(self.attr("case_sensitive_checkbox"));
    inner.append(self.attr("regexp_checkbox"));
    // The text field and both checkboxes are stacked in an inner VBox, which is the single child
    // of the condition.
    self.attr("children") = py::make_tuple(tbn::ipywidgets("VBox")(inner));
}

void datetime_init(py::object self, py::args args, py::kwargs kwargs) {
    // A preset `value` is not taken out here. It reaches the mixin's constructor, which ignores
    // it, so the field opens empty and shows the sample time as its placeholder.
    tbn::super(DatetimeTextfieldCondition.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("textfield") = text_input(self, py::str(""), "2020-12-31 22:58:10");
    self.attr("children") = py::make_tuple(self.attr("textfield"));
}

// Blanks around a typed time are dropped for the description and the code alike, so both show the
// same text.
py::str stripped(py::handle self) { return textfield_value(self).attr("strip")(); }

// ------------------------------------------------------------- value lists

py::list value_options(py::object, py::object series) {
    // Gives the choices of the multiselect. For a categorical column they are pairs of shown text
    // and real category, so a chosen number or Interval comes back as that object and
    // value_literal can write it. For other columns they are plain texts.
    py::list options;
    if (tbn::str(series.attr("dtype")) == "category") {
        // Held in a variable: a chained accessor in a range-for would dangle.
        py::object categories = series.attr("cat").attr("categories");
        // The list comes from the dtype and not from the rows, so a category that no row uses is
        // offered as well. Missing values are no category and do not appear.
        for (py::handle category : categories)
            options.append(py::make_tuple(py::str(category), category));
        return options;
    }
    // The values come in the order of their first appearance. Missing values are not texts and are
    // left out; "is missing" is the condition for them. The loop may use this temporary because
    // the call returns an owning object, not an accessor.
    for (py::handle value : series.attr("unique")()) {
        if (py::isinstance<py::str>(value)) options.append(value);
    }
    return options;
}

void multi_values_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(MultiColumnValuesCondition.handle(), self).attr("__init__")(*args, **kwargs);
    py::object series = self.attr("df")[self.attr("column")];
    // nunique leaves missing values out of the count. The comparison below is strict: 99999
    // distinct values still get the multiselect, while 100000 get the text fields, which spare the
    // browser a huge list of options.
    long distinct = series.attr("nunique")().cast<long>();
    long limit = tbn_global("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN").cast<long>();
    if (distinct < limit) {
        // Both kinds of selector group offer get_value_list, so the validity check, the
        // description and the code of this condition do not need to know which one was built.
        self.attr("selector_group") = SelectizeValueSelector.get()(
            "options"_a = self.attr("_get_value_options")(series), "width"_a = "md",
            "focus_after_init"_a = self.attr("focus_after_init"));
    } else {
        self.attr("selector_group") =
            TextfieldSelectorGroup.get()("focus_after_init"_a = self.attr("focus_after_init"));
    }
    self.attr("children") = py::make_tuple(self.attr("selector_group"));
}

void textfield_selector_init(py::object self, py::object focus_after_init, py::kwargs kwargs) {
    // The base constructor has to run first: the delete button placed among the children below is
    // not created here and must exist by then.
    tbn::super(TextfieldSelector.handle(), self).attr("__init__")(**kwargs);
    self.attr("text_input") = widget("Text")("value"_a = "", "width"_a = "xs",
                                             "focus_after_init"_a = focus_after_init);
    self.attr("children") =
        py::make_tuple(self.attr("text_input"), self.attr("delete_selector_button"));
}

void textfield_group_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object focus = pop(kwargs, "focus_after_init", py::bool_(false));
    tbn::super(TextfieldSelectorGroup.handle(), self).attr("__init__")(*args, **kwargs);
    // Set before the selector group is initialised because get_initial_selector reads it for the
    // first text field.
    self.attr("focus_after_init") = focus;
    self.attr("init_selector_group")("add_button_text"_a = "add value");
    self.attr("children") =
        py::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
}

// ------------------------------------------------------------- condition row

bool has_table(py::handle row) {
    // `dropdown_options` has three states. None means there is no usable column: the frame has
    // none, or the label was refused. A text is one of the two warning markers. Otherwise it is
    // the table of conditions, and only then do the condition dropdown and `condition` belong to
    // the current column.
    py::object options = row.attr("dropdown_options");
    return !options.is_none() && !py::isinstance<py::str>(options);
}

// Without a table there is no current dropdown to read, so the marker text, or "None", stands in.
// That lets the usage infos be built for a row that cannot filter.
py::object selected_label(py::handle row) {
    if (has_table(row)) return row.attr("condition_dropdown").attr("value");
    return py::str(row.attr("dropdown_options"));
}

void row_init(py::object self, py::object df, py::object column, py::object default_filter,
              py::object default_filter_kwargs, py::object focus_after_init,
              py::object selector_group, py::object show_delete_button, py::kwargs kwargs) {
    tbn::super(ConditionRow.handle(), self)
        .attr("__init__")("selector_group"_a = selector_group,
                          "show_delete_button"_a = show_delete_button, **kwargs);
    self.attr("df") = df;
    self.attr("condition_section") = selector_group;
    // A row is deletable exactly when it was added after the first one. The same flag decides
    // whether it has an and/or connector, since the first row has nothing before it to connect to.
    self.attr("is_added_item") = show_delete_button;
    self.attr("has_connector") = self.attr("is_added_item");
    // The three attributes exist from here on, so that methods which read them find None instead
    // of failing before a column has been selected.
    self.attr("column") = py::none();
    self.attr("column_dtype") = py::none();
    self.attr("dropdown_options") = py::none();

    py::object singleselect = widget("Singleselect");
    // Tuple labels (two header levels) go in as explicit entries; without a chosen
    // column, a row opens on the first column whose name is not duplicated.
    if (column.is_none() && py::len(tbncols::duplicated_labels(df)) > 0) {
        // The result can be a null object when no label is unique. `column` then stays None and
        // the dropdown gets no explicit value.
        py::object unique = tbncols::first_unique_label(df);
        if (unique) column = unique;
    }
    // The dropdown gets either an explicit value or the request for a soft one, not both:
    // set_soft_value is true exactly when `column` is None, and `value` is added below in the
    // other case.
    py::dict column_kw("options"_a = tbncols::widget_options(df.attr("columns")), "placeholder"_a = "Choose",
                       "width"_a = "xs", "focus_after_init"_a = focus_after_init,
                       "set_soft_value"_a = column.is_none());
    if (!column.is_none()) column_kw["value"] = column;
    py::object row = self;
    // A change by the user passes no default filter along, so a preset applies to the first
    // rendering and is not carried over to another column.
    column_kw["on_change"] = py::cpp_function(
        [row](py::args) { row.attr("_update_selected_column")("first_render"_a = false); });
    self.attr("column_dropdown") = singleselect(**column_kw);

    if (truthy(self.attr("has_connector"))) {
        // Each option pairs the word shown to the user with the operator for the code.
        // Descriptions read the dropdown's label ("and"), generated code reads its value ("&").
        py::list options;
        options.append(py::make_tuple("and", tbn_global("AND_CONNECTOR_STRING")));
        options.append(py::make_tuple("or", tbn_global("OR_CONNECTOR_STRING")));
        self.attr("connector") = singleselect(
            "options"_a = options, "placeholder"_a = "Logic", "width"_a = "xs",
            "focus_after_init"_a = true, "set_soft_value"_a = true,
            "on_change"_a = py::cpp_function(
                [row](py::args) { row.attr("column_dropdown").attr("focus")(); }));
    } else {
        // The first row gets an empty widget in place of the connector, so the first line is built
        // the same way for both kinds of row.
        self.attr("connector") = html_widget("");
    }

    py::object hbox = tbn::ipywidgets("HBox");
    // Must exist before _update_selected_column runs at the end of the constructor, because the
    // outcomes of that call are shown by replacing its children. The column dropdown lives inside
    // this outlet, so each replacement has to put it in again, or the user could not choose
    // another column.
    self.attr("condition_outlet") = hbox();
    py::list first_line;
    first_line.append(self.attr("connector"));
    first_line.append(self.attr("delete_selector_button"));
    self.attr("children") = py::make_tuple(hbox(first_line), self.attr("condition_outlet"));

    // The presets travel as keyword arguments through the whole chain: selected column, condition
    // dropdown, details outlet. Each step takes the ones it names and passes the rest on.
    self.attr("_update_selected_column")("default_filter"_a = default_filter,
                                         "default_filter_kwargs"_a = default_filter_kwargs,
                                         "first_render"_a = true);
}

// The entry point whenever the column changes. It ends in one of three ways: no columns at all, a
// refused label with its message, or a dtype that is passed on to choose the conditions. The first
// two set dtype and options to None, so that nothing from the previous column counts as valid.
void row_update_selected_column(py::object self, py::kwargs kwargs) {
    py::object df = self.attr("df");
    if (py::len(df.attr("columns")) == 0) {
        // Nothing to filter: only the (empty) column select is shown.
        self.attr("column") = py::none();
        self.attr("column_dtype") = py::none();
        self.attr("dropdown_options") = py::none();
        self.attr("condition_outlet").attr("children") =
            py::make_tuple(self.attr("column_dropdown"));
        return;
    }
    self.attr("column") = self.attr("column_dropdown").attr("value");
    // For a label that occurs more than once, pandas returns a DataFrame here instead of a Series.
    // That is how the next statement recognises a duplicated label.
    py::object selected = df[self.attr("column")];
    std::string refusal = py::isinstance(selected, tbn::import("pandas", "DataFrame"))
                              ? tbncols::duplicated_labels_message(df)
                              : tbncols::unwritable_label_message(self.attr("column"));
    if (!refusal.empty()) {
        // A duplicated label selects several columns, and a label that code cannot name
        // selects none: a message instead of conditions.
        self.attr("column_dtype") = py::none();
        self.attr("dropdown_options") = py::none();
        // Kept so that row_is_valid_condition can raise the same message when the user tries to
        // execute the filter anyway.
        self.attr("_label_refusal") = refusal;
        self.attr("condition_outlet").attr("children") =
            py::make_tuple(self.attr("column_dropdown"), html_widget(refusal));
        return;
    }
    self.attr("column_dtype") = selected.attr("dtype");
    self.attr("_update_condition_dropdown")(**kwargs);
}

// The order of the tests matters, since the pandas predicates overlap. is_string_dtype also
// accepts the object dtype, so object columns must be examined first or mixed ones would get the
// text conditions. is_numeric_dtype also accepts booleans, so they are tested before numbers.
py::object row_get_dropdown_options(py::object self) {
    py::object dtype = self.attr("column_dtype");
    auto is = [&](const char *predicate, py::handle d) { return truthy(ptypes(predicate)(d)); };
    if (py::isinstance(dtype, tbn::import("pandas", "CategoricalDtype"))) {
        py::object categories_dtype = dtype.attr("categories").attr("dtype");
        // The .str methods work on a categorical column whose categories are texts, so such a
        // column gets the full text table. Other categories, such as numbers or intervals, get the
        // smaller one.
        if (is("is_object_dtype", categories_dtype) || is("is_string_dtype", categories_dtype))
            return tbn_global("STRING_DROPDOWN_OPTIONS");
        return tbn_global("CATEGORICAL_DROPDOWN_OPTIONS");
    }
    if (is("is_object_dtype", dtype)) {
        // Looking at the first 10000 rows bounds the cost on a long column, and missing values
        // among them are skipped. Any answer other than "string" gives the warning, so an object
        // column with nothing but missing values, which pandas calls "empty", gets it too.
        py::object head = self.attr("df")[self.attr("column")].attr("head")(10000);
        if (tbn::str(ptypes("infer_dtype")(head)) == "string")
            return tbn_global("STRING_DROPDOWN_OPTIONS");
        return tbn_global("SHOW_MIXED_OBJECT_COLUMN_WARNING");
    }
    // Dictionary-encoded pyarrow text is let in here although it lacks the .str methods;
    // row_get_code inserts the conversion that the generated code needs for it.
    if (is("is_string_dtype", dtype) || tbncols::arrow_dictionary_text(dtype))
        return tbn_global("STRING_DROPDOWN_OPTIONS");
    // Covers columns with and without a time zone. Durations match none of the tests and end at
    // the unsupported marker.
    if (is("is_datetime64_any_dtype", dtype)) return tbn_global("DATETIME_DROPDOWN_OPTIONS");
    if (is("is_bool_dtype", dtype)) return tbn_global("BOOLEAN_DROPDOWN_OPTIONS");
    if (is("is_numeric_dtype", dtype)) return tbn_global("NUMERIC_DROPDOWN_OPTIONS");
    return tbn_global("SHOW_UNSUPPORTED_DTYPE_WARNING");
}

// Where users report a missing feature: the deployment's issue tracker
// (TABULON_ISSUE_TRACKER_URL), as a link; nothing when none is configured.
static std::string contact_sentence() {
    py::object url = tbn::import("tabulon.config", "get_setting")("TABULON_ISSUE_TRACKER_URL");
    if (url.is_none()) return "";
    return " If you need this, please contact us via <a href=\"" + tbn::html_escape(tbn::str(url)) +
           "\" target=\"_blank\">the tabulon issue tracker</a>";
}

void row_show_unsupported(py::object self) {
    std::string dtype = tbn::str(self.attr("column_dtype"));
    // Logged each time such a column is selected, also when it is merely the column a row opens
    // on.
    helper("log_error")("missing feature", self, "unsupported column dtype: " + dtype);
    self.attr("condition_outlet").attr("children") = py::make_tuple(
        self.attr("column_dropdown"),
        html_widget("Sorry, columns with type <b>" + tbn::html_escape(dtype) +
                    "</b> cannot be filtered yet." + contact_sentence()));
}

void row_show_mixed(py::object self) {
    py::object to_string = tbn::import("tabulon.transformations", "ToStringTransformer");
    py::object row = self;
    // The manager, the window and the column are looked up when the button is clicked, not when
    // the row is built. The new screen therefore opens for the column that the row shows at that
    // moment.
    py::object open_to_string = py::cpp_function(
        [row, to_string](py::object /*button*/) {
            py::object df_manager = row.attr("condition_section").attr("transformation").attr("df_manager");
            py::object wrangler = df_manager.attr("wrangler");
            py::object screen = to_string("column"_a = row.attr("column"), "df_manager"_a = df_manager,
                                          "parent_tabs"_a = wrangler.attr("parent_tabs"));
            screen.attr("add_to")(wrangler.attr("side_window_outlet"));
        },
        py::arg("button"));
    py::object button = widget("Button")("description"_a = "Convert To String",
                                         "style"_a = "primary", "on_click"_a = open_to_string);
    std::string message =
        "The column '" + column_text(self.attr("column")) +
        "' cannot be filtered because it has the dtype 'object' and contains values with "
        "multiple types.<br>\n" +
        std::string(20, ' ') +
        "If you want to filter this column, <b>please convert the column into a string</b> by "
        "using the <b>\"To String\"</b> transformation.";
    self.attr("condition_outlet").attr("children") = py::make_tuple(
        self.attr("column_dropdown"),
        tbn::ipywidgets("VBox")(py::make_tuple(html_widget(message), button)));
}

void row_update_condition_dropdown(py::object self, py::kwargs kwargs) {
    py::object options = self.attr("_get_dropdown_options")();
    // Stored before the branch below, because rendering the dropdown and later has_table read it
    // from the row.
    self.attr("dropdown_options") = options;
    // The markers are compared by value. A table of conditions is a dict, equals neither text, and
    // so falls through to the last branch.
    if (options.equal(tbn_global("SHOW_UNSUPPORTED_DTYPE_WARNING")))
        self.attr("_show_unsupported_column_type_warning")();
    else if (options.equal(tbn_global("SHOW_MIXED_OBJECT_COLUMN_WARNING")))
        self.attr("_show_mixed_object_column_warning")();
    else
        self.attr("_render_valid_condition_dropdown")(**kwargs);
}

void row_render_valid_condition_dropdown(py::object self, py::object default_filter,
                                         py::object first_render, py::kwargs kwargs) {
    py::object options = self.attr("dropdown_options");
    // Turning the table into a list gives its keys in insertion order, so the order in which the
    // catalogue is filled is the order of the dropdown.
    py::list labels(options);
    // A label that the column's table does not offer is not preselected.
    if (!default_filter.is_none() && !labels.contains(default_filter)) default_filter = py::none();
    py::dict kw("options"_a = labels, "width"_a = "xs",
                "focus_after_init"_a = !truthy(first_render),
                "set_soft_value"_a = default_filter.is_none());
    if (!default_filter.is_none()) kw["value"] = default_filter;
    // Choosing another label passes no `default_filter_kwargs`, so the new condition starts from
    // the catalogue's own arguments and a preset value does not follow.
    kw["on_change"] = tbn::bind(py::cpp_function([](py::object row, py::args) {
                                    row.attr("_update_condition_details_outlet")("first_render"_a = false);
                                }),
                                self);
    // The dropdown and the outlet must both be in place before the details are built: that step
    // reads the dropdown's value and assigns the outlet's children.
    self.attr("condition_dropdown") = widget("Singleselect")(**kw);
    self.attr("condition_details_outlet") = tbn::ipywidgets("HBox")();
    // `first_render` was taken as a named argument above and is not in these kwargs, so the
    // details use their default of true. After a change of column the focus thus goes to the
    // condition dropdown and not to the input behind it.
    self.attr("_update_condition_details_outlet")(**kwargs);
    self.attr("condition_outlet").attr("children") =
        py::make_tuple(self.attr("column_dropdown"), self.attr("condition_dropdown"),
                       self.attr("condition_details_outlet"));
}

void row_update_condition_details_outlet(py::object self, py::object default_filter_kwargs,
                                         py::object first_render, py::kwargs) {
    // The selected label is the key into the column's table. The entry names the class to build
    // and the arguments, above all the two templates, to build it with.
    py::object entry = self.attr("dropdown_options")[self.attr("condition_dropdown").attr("value")];
    py::object cls = entry["embeddable_class"];
    // A copy: the catalogue's own map stays as it is for later filters.
    py::dict kw = entry["embeddable_kwargs"].attr("copy")();
    // Preset arguments override entries of the same name from the catalogue, and `first_render` is
    // set last so that a preset cannot change it. A shallow copy is enough because only top-level
    // keys are written.
    kw.attr("update")(default_filter_kwargs);
    kw["first_render"] = first_render;
    // This is a new object, so a text typed into the previous condition is gone once the label
    // changes.
    self.attr("condition") = cls(self, **kw);
    self.attr("condition_details_outlet").attr("children") = py::make_tuple(self.attr("condition"));
}

bool row_is_valid_condition(py::object self) {
    // None covers two situations, told apart by whether the frame has columns. With columns, the
    // label was refused and the stored refusal is raised; without them, there is nothing to
    // filter.
    if (self.attr("dropdown_options").is_none()) {
        py::object df = self.attr("df");
        if (py::len(df.attr("columns")) > 0 && self.attr("column_dtype").is_none())
            raise_tabulon(tbn::str(py::getattr(self, "_label_refusal", py::str(tbncols::duplicated_labels_message(df)))));
        raise_tabulon("There is no column to filter.");
    }
    if (!has_table(self))
        raise_tabulon("The column '" + column_text(self.attr("column")) +
                      "' cannot be filtered.<br>Please remove the column from the filter.");
    // From here the condition itself decides, for example by raising when its text field is empty.
    return truthy(self.attr("condition").attr("is_valid_condition")());
}

// The first row returns its bare expression, an added row returns its operator and the expression
// in parentheses, such as & (df['b'] == 2). Python binds & and | tighter than comparisons, so
// without the parentheses the expression would be grouped wrongly.
std::string row_get_code(py::object self) {
    std::string c = tbn::str(self.attr("condition").attr("get_code")());
    // pyarrow's dictionary-encoded text has no `.str` methods: it is read as text first
    std::string column = tbncols::df_old() + "[" + column_code(self.attr("column")) + "]";
    // The 5 is the length of ".str.". The prefix test makes sure that only text methods on this
    // very column are rewritten: df['a'].str.endswith('x', na=False) becomes
    // df['a'].astype('string').str.endswith('x', na=False), while an isin or isna condition stays
    // as it is.
    if (c.compare(0, column.size() + 5, column + ".str.") == 0 &&
        tbncols::arrow_dictionary_text(py::getattr(self.attr("df")[self.attr("column")], "dtype", py::none())))
        c = column + ".astype('string')" + c.substr(column.size());
    if (truthy(self.attr("has_connector")))
        return tbn::str(self.attr("_get_connector_code")()) + " (" + c + ")";
    return c;
}

// Asking the first row for its connector is a programming error, not a mistake of the user, hence
// a plain exception instead of a TabulonError.
py::object row_get_connector_code(py::object self) {
    if (!truthy(self.attr("has_connector")))
        tbn::raise(PyExc_Exception, "The condition has no connector");
    return self.attr("connector").attr("value");
}

std::string row_get_description(py::object self) {
    std::string d = tbn::str(self.attr("condition").attr("get_description")());
    if (truthy(self.attr("has_connector")))
        return "<b>" + tbn::str(self.attr("connector").attr("label")) + "</b> (" + d + ")";
    return d;
}

std::string row_get_connector_description(py::object self) {
    if (truthy(self.attr("has_connector"))) return tbn::str(self.attr("connector").attr("label"));
    return "";
}

// Describes the shape of the condition without the column's name or the entered values: a second
// row that compares an integer column gives "and int64 >".
std::string row_get_metadescription(py::object self) {
    std::string text = tbn::str(self.attr("column_dtype")) + " " + tbn::str(selected_label(self));
    if (truthy(self.attr("has_connector")))
        text = tbn::str(self.attr("connector").attr("label")) + " " + text;
    return text;
}

// The values are flags and the information sits in the keys, such as condition_type_>. When
// several rows are merged, equal conditions collapse into one key.
py::dict row_get_metainfos(py::object self) {
    py::dict infos;
    infos[py::str("condition_column_dtype_" + tbn::str(self.attr("column_dtype")))] = true;
    infos[py::str("condition_type_" + tbn::str(selected_label(self)))] = true;
    if (truthy(self.attr("has_connector")))
        infos[py::str("condition_connector_" + tbn::str(self.attr("connector").attr("label")))] = true;
    return infos;
}

void row_test_filter(py::object self, py::object greater_than, py::object starts_with) {
    if (!greater_than.is_none()) {
        // The label is set before the condition is read, since a change of label replaces
        // `condition`. A value set first would land in the object that is about to be discarded.
        self.attr("condition_dropdown").attr("value") = tbn_global("GREATER_THAN_LABEL");
        self.attr("condition").attr("test_set_value")(greater_than);
    }
    if (!starts_with.is_none()) {
        self.attr("condition_dropdown").attr("value") = tbn_global("STARTS_WITH_LABEL");
        self.attr("condition").attr("test_set_value")(starts_with);
    }
}

// ------------------------------------------------------------- condition section

void section_init(py::object self, py::object transformation, py::object df, py::object column,
                  py::kwargs kwargs) {
    tbn::super(ConditionSection.handle(), self).attr("__init__")();
    // The attributes are stored before the selector group is initialised, because creating the
    // first row reads the frame, the column and the kwargs from the section.
    self.attr("transformation") = transformation;
    self.attr("df") = df;
    self.attr("column") = column;
    // These hold the preset filter. Only get_initial_selector reads them, so it applies to the
    // first row.
    self.attr("kwargs") = kwargs;
    self.attr("init_selector_group")("add_button_text"_a = "add condition");
    self.attr("children") =
        py::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
}

// The section passes itself to the row as its selector group. The row keeps that reference as
// `condition_section` and reaches the transformation through it. The column given to the section
// is passed to each row created here, not just to the first.
py::object section_create_selector(py::object self, py::object show_delete_button,
                                   py::kwargs kwargs) {
    // pybind11's call raises "got multiple values for keyword argument" on a
    // keyword given twice, as Python does.
    return ConditionRow.get()(self.attr("df"), self.attr("column"),
                              "show_delete_button"_a = show_delete_button,
                              "selector_group"_a = self, **kwargs);
}

py::object section_get_initial_selector(py::object self) {
    py::dict kwargs = self.attr("kwargs");
    // Without a delete button the first row also has no connector, because the row derives the one
    // from the other.
    return self.attr("create_selector")("show_delete_button"_a = false, **kwargs);
}

py::list rows_of(py::handle self) { return py::list(self.attr("get_selectors")()); }

bool section_is_valid_condition(py::object self) {
    // The answers are gathered before `any` looks at them, so every row is checked and can raise
    // its message. Handing `any` a lazy sequence would stop at the first valid row and let an
    // empty field further down go through.
    py::list answers;
    for (py::handle row : rows_of(self)) answers.append(row.attr("is_valid_condition")());
    return truthy(tbn::builtin("any")(answers));
}

// Runs the checks again for each caller, so building a description or code can raise the same
// messages as the validity check.
py::list section_get_valid_conditions(py::object self) {
    py::list valid;
    for (py::handle row : rows_of(self))
        if (truthy(row.attr("is_valid_condition")())) valid.append(row);
    return valid;
}

// Joins the texts strictly from left to right. With the template (%s) %s, the texts a, & (b) and |
// (c) give first (a) & (b) and then ((a) & (b)) | (c). The conditions therefore apply in the order
// shown on the screen, without the usual precedence of "and" over "or".
std::string section_build_string(py::object self, py::object lambda_, py::object tmpl) {
    std::string result;
    for (py::handle row : py::list(self.attr("get_valid_conditions")())) {
        std::string t = tbn::str(lambda_(row));
        // An empty result is replaced, not joined. The first row has no connector and gives "" as
        // its connector description, so three rows with "", "and" and "or" yield "and or" without
        // a leading blank.
        if (result.empty()) result = t;
        else result = fill(tmpl, py::make_tuple(result, t));
    }
    return result;
}

std::string fold(py::object self, const char *method, const char *tmpl) {
    std::string name = method;
    // The method's name is captured as an owned string, and the method is looked up on the row
    // when the function is called, so a Python override on the row is respected.
    py::object lambda_ = py::cpp_function(
        [name](py::object row) { return row.attr(name.c_str())(); }, py::arg("row"));
    return tbn::str(self.attr("_build_string_from_valid_conditions")(lambda_, tmpl));
}

py::dict section_get_metainfos(py::object self) {
    // A fresh dict is built per step, so the infos that a row returns are not modified. On equal
    // keys the later row wins.
    py::dict merged;
    for (py::handle row : rows_of(self)) {
        py::dict next;
        next.attr("update")(merged);
        next.attr("update")(row.attr("get_metainfos")());
        merged = next;
    }
    py::dict infos;
    infos["condition_section_count"] = py::len(rows_of(self));
    infos["condition_metaformula"] = self.attr("_get_condition_metaformula")();
    infos["condition_metaconnections"] = self.attr("_get_condition_metaconnections")();
    // The merged row infos go in after the section's own three entries and would replace them on
    // an equal key.
    infos.attr("update")(merged);
    return infos;
}

// Used by the test methods, which act on the last row of the section. The section must hold at
// least one row, since the index is the length minus one.
py::object last_row(py::handle self) {
    py::list rows = rows_of(self);
    return rows[py::len(rows) - 1];
}

// ------------------------------------------------------------- row filter

void row_filter_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object column = pop(kwargs, "column", py::none());
    // Only presets that were really given are collected, so a missing one falls back to the
    // default declared on ConditionRow. Both names are taken out of the kwargs before the base
    // constructor sees them.
    py::dict section_kwargs;
    for (const char *name : {"default_filter", "default_filter_kwargs"})
        if (kwargs.contains(name)) section_kwargs[name] = kwargs.attr("pop")(name);
    // Must come before the section is built, which needs get_df from the initialised
    // transformation.
    tbn::super(RowFilter.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("condition_section") =
        ConditionSection.get()(self, self.attr("get_df")(), column, **section_kwargs);
    // The second item of each pair is what the description and the code compare: "drop" selects
    // the negated form, and anything else is treated as keeping rows.
    py::list options;
    options.append(py::make_tuple("Select rows", "keep"));
    options.append(py::make_tuple("Drop rows", "drop"));
    self.attr("filter_type") =
        widget("Singleselect")("options"_a = options, "focus_after_init"_a = true,
                               "set_soft_value"_a = true, "width"_a = "sm");
}

// The columns to filter by are the frame's columns; a row index that carries data of
// its own (a name, dates, texts, several levels) is not among them, which a short note
// says, with the way to make it a column. An unnamed index of whole numbers (row
// numbers, also after a filter) gets no note.
py::object index_note(py::object self) {
    py::object df = self.attr("get_df")();
    py::object index = df.attr("index");
    py::object types = tbn::import("pandas.api.types");
    bool plain = index.attr("nlevels").cast<long>() == 1 && index.attr("name").is_none() &&
                 tbn::truthy(types.attr("is_integer_dtype")(index.attr("dtype")));
    // A frame without rows gets no note either, whatever its index looks like.
    if (plain || py::len(df) == 0) return py::none();
    std::string what;
    if (index.attr("nlevels").cast<long>() > 1) {
        what = "The row index (of " + tbn::str(index.attr("nlevels")) + " levels) is";
    } else if (!index.attr("name").is_none()) {
        what = "The row index <b>" + tbn::html_escape(tbn::str(index.attr("name"))) + "</b> is";
    } else {
        what = "The row index is";
    }
    std::string name = tbn::html_escape(tbn::str(self.attr("get_name_of_df")()));
    return tbn::import("tabulon.helper", "notification")(
        what + " not among the columns to filter by. To filter by it, make it a column first, e.g. with <code>" +
            name + " = " + name + ".reset_index()</code> in a cell.",
        "type"_a = "info");
}

void row_filter_render(py::object self, py::kwargs) {
    self.attr("set_title")("Filter rows");
    py::object previous = py::getattr(self, "_index_note", py::none());
    // Each rendering builds a new note widget, so the one from the previous rendering is closed
    // first. Storing the new note, even when it is None, keeps a closed one from being closed
    // again.
    if (!previous.is_none()) previous.attr("close")();
    py::object note = index_note(self);
    self.attr("_index_note") = note;
    if (note.is_none()) {
        self.attr("set_content")(self.attr("filter_type"), html_widget("where"), self.attr("condition_section"),
                                 self.attr("rename_df_group"));
        return;
    }
    self.attr("set_content")(self.attr("filter_type"), html_widget("where"), self.attr("condition_section"), note,
                             self.attr("rename_df_group"));
}

std::string row_filter_get_description(py::object self) {
    std::string d = tbn::str(self.attr("condition_section").attr("get_description")());
    if (tbn::str(self.attr("filter_type").attr("value")) == "drop")
        return "<b>Drop rows</b> where " + d;
    return "<b>Keep rows</b> where " + d;
}

// Keeping the rows with one condition gives DF_NEW = DF_OLD.loc[DF_OLD['age'] >
// 18].copy(deep=False), with the two frame placeholders standing for the real names. The section
// must have been validated, as its code is built from the conditions that pass their checks.
std::string row_filter_get_code(py::object self) {
    std::string c = tbn::str(self.attr("condition_section").attr("get_code")());
    std::string head = tbn::str(helper("DF_NEW")) + " = " + tbn::str(helper("DF_OLD"));
    // Without copy-on-write (pandas 2) the selection remembers the frame it came from,
    // and pandas warns (SettingWithCopyWarning) when a later step adds a column to it.
    // A shallow copy is a frame of its own: it shares the arrays of the selection,
    // which .loc made anew for the kept rows and nothing else holds, so a later change
    // of the result leaves the input as it is. It copies no values, under copy-on-write
    // (pandas 3) or not, and the same code runs without a warning on both.
    std::string copy = ".copy(deep=False)";
    std::string quiet = tbncols::complex_comparison_errors(self.attr("condition_section"), self.attr("get_df")());
    // The parentheses around the condition are needed: .fillna and ~ both bind tighter than a
    // comparison. As written, the whole condition is evaluated, its gaps become False, and the
    // result is negated last.
    if (tbn::str(self.attr("filter_type").attr("value")) == "drop")
        // A condition on a nullable column is missing where the value is: such a
        // row does not satisfy the condition, so it must not be dropped either.
        return tbncols::quiet_floating_errors(quiet, head + ".loc[~(" + c + ").fillna(False)]" + copy);
    // Keeping needs no fillna: .loc treats a missing value in a nullable boolean mask as False, so
    // a row with an undecided condition is left out.
    return tbncols::quiet_floating_errors(quiet, head + ".loc[" + c + "]" + copy);
}

py::dict row_filter_get_metainfos(py::object self) {
    py::dict infos;
    infos["filter_rows_type"] = self.attr("filter_type").attr("value");
    infos.attr("update")(self.attr("condition_section").attr("get_metainfos")());
    return infos;
}

// Compares the last two frames of the manager, so it describes the filter only once its step has
// been applied. From 200 rows to 133, 67 were removed and 6700 / 200 gives 33 percent. Multiplying
// before the integer division matters, as 67 / 200 would already be 0.
py::object row_filter_get_insight(py::object self) {
    py::object manager = self.attr("df_manager");
    long long old_rows = py::len(manager.attr("get_penultimate_df")());
    long long new_rows = py::len(manager.attr("get_current_df")());
    long long removed = old_rows - new_rows;
    // Rounded down; an empty input removes nothing (0%).
    long long percentage = old_rows > 0 ? (removed * 100) / old_rows : 0;
    return tbn::import("tabulon.helper.screen_viewables", "_insight_text")(
        "Filter: removed " + std::to_string(removed) + " rows (" + std::to_string(percentage) + "%)");
}

// ------------------------------------------------------------- catalogue

py::dict entry(py::handle cls, const char *description, const std::string &df_old,
               const char *code) {
    // The keys of this map are the parameter names of the condition's constructor, because the row
    // passes the map on as keyword arguments. The number of placeholders in both templates must
    // fit what the class fills in: none beyond the column for a plain dropdown condition, one more
    // for a text field, three more in the code for "contains".
    py::dict kwargs("description_template"_a = description, "code_template"_a = df_old + code);
    return py::dict("embeddable_class"_a = cls, "embeddable_kwargs"_a = kwargs);
}

// Called after the specific conditions have been added, so these two stand at the end of the
// dropdown. They need no input and hence no further placeholder.
void add_missing_entries(py::dict &table, const std::string &df_old) {
    table["is missing"] = entry(SimpleDropdownDefaultCondition.handle(), "%s is missing", df_old, "[%s].isna()");
    table["is not missing"] =
        entry(SimpleDropdownDefaultCondition.handle(), "%s is not missing", df_old, "[%s].notna()");
}

// `quoted` decides how the right side enters the code. For > it gives [%s] > '%s', where the class
// supplies the escaped body of a literal, or [%s] > %s, where a formula is inserted as an
// expression. The class and the flag must therefore be chosen together.
py::dict comparison_table(py::handle cls, const std::string &df_old, bool quoted) {
    py::dict table;
    for (const char *op : {"<", "<=", "==", "!=", ">", ">="}) {
        std::string description = std::string("%s ") + op + " %s";
        std::string code = std::string("[%s] ") + op + (quoted ? " '%s'" : " %s");
        // The operator itself is the label in the dropdown and the key of the table.
        table[op] = entry(cls, description.c_str(), df_old, code.c_str());
    }
    add_missing_entries(table, df_old);
    return table;
}

}  // namespace

// The order of the statements is binding. A class must be set before another one derives from it,
// the condition classes before the catalogue that stores references to them, and the two default
// maps before ConditionRow uses them in its signatures.
TBN_MODULE(row_filter, m) {
    py::object VBox = tbn::ipywidgets("VBox");
    py::object HBox = tbn::ipywidgets("HBox");
    py::object object = tbn::builtin("object");

    // Read from the module each time a value condition is built, so a changed value takes effect
    // for the next condition.
    m.attr("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN") = 100000;
    // The elementwise operators are needed: Python's `and` and `or` ask a whole Series for one
    // truth value, which pandas refuses.
    m.attr("AND_CONNECTOR_STRING") = "&";
    m.attr("OR_CONNECTOR_STRING") = "|";
    m.attr("CONTAINS") = "contains";

    RowDefaultFilterKwargs.set(py::dict());
    DetailsDefaultFilterKwargs.set(py::dict());

    // Defines what a row expects of a condition. A condition is valid unless its class says
    // otherwise, which suits those without an input, while the description and the code must be
    // supplied by the subclass.
    ConditionMixin.set(
        tbn::Class(m, "ConditionMixin", {object})
            .def_init(&condition_init, py::arg("condition_row"), py::arg("description_template") = "",
                      py::arg("code_template") = "", py::arg("first_render") = true)
            .def("is_valid_condition", [](py::object) { return true; })
            .def("get_description", [](py::object) { tbn::raise_not_implemented(); })
            .def("get_code", [](py::object) { tbn::raise_not_implemented(); })
            .def("test_set_value", [](py::object, py::object) { tbn::raise_not_implemented(); },
                 py::arg("value"))
            .def("value_is_not_empty", &value_is_not_empty, py::arg("value"),
                 py::arg("value_name") = "textfield")
            .finish());

    // The mixin comes before VBox in the bases, here and in the classes below, so its constructor
    // receives the row and the templates, and VBox is then initialised without them.
    SimpleDropdownDefaultCondition.set(
        tbn::Class(m, "SimpleDropdownDefaultCondition", {ConditionMixin.get(), VBox})
            .def("get_description", [](py::object self) { return description_of(self, py::tuple()); })
            .def("get_code", [](py::object self) { return code_of(self, py::tuple()); })
            .finish());

    SimpleTextfieldCondition.set(
        tbn::Class(m, "SimpleTextfieldCondition", {ConditionMixin.get(), VBox})
            .def_init(&simple_textfield_init)
            .def("is_valid_condition", &textfield_is_valid)
            .def("get_description",
                 [](py::object self) {
                     return description_of(
                         self, py::make_tuple(tbn::html_escape(tbn::str(textfield_value(self)))));
                 })
            .def("get_code",
                 [](py::object self) {
                     // The quotes are part of the template and the escaping happens here, so a
                     // template for this class has to put its placeholder between single quotes.
                     return code_of(self, py::make_tuple(single_quoted_body(textfield_value(self))));
                 })
            .def("test_set_value",
                 [](py::object self, py::object value) { self.attr("textfield").attr("value") = value; },
                 py::arg("value"))
            .finish());

    FormulaCondition.set(
        tbn::Class(m, "FormulaCondition", {ConditionMixin.get(), VBox})
            .def_init(&formula_init)
            .def("_parse_formula", &parse_formula, py::arg("formula"))
            .def("is_valid_condition",
                 [](py::object self) {
                     return self.attr("value_is_not_empty")(self.attr("formula_input").attr("value"));
                 })
            .def("get_description",
                 [](py::object self) {
                     std::string formula = tbn::str(self.attr("formula_input").attr("value"));
                     return description_of(self, py::make_tuple(tbn::html_escape(formula)));
                 })
            .def("get_code",
                 [](py::object self) {
                     py::object parsed =
                         self.attr("_parse_formula")(self.attr("formula_input").attr("value"));
                     return code_of(self, py::make_tuple(parsed));
                 })
            .def("test_set_value",
                 [](py::object self, py::object value) {
                     // Converted to text because the input holds text: a test can pass the number
                     // 5, and the formula becomes "5".
                     self.attr("formula_input").attr("value") = py::str(value);
                 },
                 py::arg("value"))
            .finish());

    ContainsFilterTextfieldCondition.set(
        tbn::Class(m, "ContainsFilterTextfieldCondition", {ConditionMixin.get(), VBox})
            .def_init(&contains_init)
            .def("is_valid_condition", &textfield_is_valid)
            .def("get_description",
                 [](py::object self) {
                     bool case_sensitive = truthy(self.attr("case_sensitive_checkbox").attr("value"));
                     bool regex = truthy(self.attr("regexp_checkbox").attr("value"));
                     std::string flags = case_sensitive ? "case-sensitive" : "not case-sensitive";
                     if (regex) flags += ", regular expression";
                     return description_of(
                         self, py::make_tuple(tbn::html_escape(tbn::str(textfield_value(self))),
                                              "(" + flags + ")"));
                 })
            .def("get_code",
                 [](py::object self) {
                     bool case_sensitive = truthy(self.attr("case_sensitive_checkbox").attr("value"));
                     bool regex = truthy(self.attr("regexp_checkbox").attr("value"));
                     // The order follows the placeholders of the "contains" template: text, case,
                     // regex. With ab and both boxes off, the call is .str.contains('ab',
                     // case=False, regex=False, na=False). A typed \d is written as \\d in the
                     // literal, so the pattern pandas receives is still \d.
                     return code_of(self, py::make_tuple(single_quoted_body(textfield_value(self)),
                                                         case_sensitive ? "True" : "False",
                                                         regex ? "True" : "False"));
                 })
            .finish());

    DatetimeTextfieldCondition.set(
        tbn::Class(m, "DatetimeTextfieldCondition", {ConditionMixin.get(), VBox})
            .def_init(&datetime_init)
            .def("is_valid_condition", &textfield_is_valid)
            .def("get_description",
                 [](py::object self) {
                     return description_of(self, py::make_tuple(tbn::html_escape(tbn::str(stripped(self)))));
                 })
            .def("get_code",
                 [](py::object self) {
                     // The text is written as a literal, like every typed text.
                     std::string body = single_quoted_body(stripped(self));
                     std::string code = code_of(self, py::make_tuple(body));
                     // pyarrow's timestamps and dates compare with no text: a timestamp
                     // with the typed time as a Timestamp of its zone, a date column read
                     // as datetimes (a time typed after the date still counts).
                     py::object dtype = py::getattr(self.attr("df")[self.attr("column")], "dtype", py::none());
                     // For other datetime columns the plain code is final: pandas parses the text
                     // itself when it compares it with a datetime column.
                     if (tbncols::arrow_type(dtype).is_none() || !truthy(ptypes("is_datetime64_any_dtype")(dtype)))
                         return code;
                     std::string literal = "'" + body + "'";
                     std::string column = tbncols::df_old() + "[" + column_code(self.attr("column")) + "]";
                     // The rewriting below cuts the code at the column and at the literal, so both
                     // must sit exactly at its start and end. Code of another shape is returned
                     // unchanged.
                     if (code.size() < literal.size() || code.compare(code.size() - literal.size(), literal.size(), literal) ||
                         code.compare(0, column.size(), column))
                         return code;
                     // What remains is the column and the operator, for example df['d'] followed
                     // by > and a blank. For a date column the column part is replaced by
                     // pd.to_datetime(df['d']), and for a timestamp column the literal is.
                     std::string head = code.substr(0, code.size() - literal.size());
                     if (tbncols::arrow_dates(dtype))
                         return "pd.to_datetime(" + column + ")" + head.substr(column.size()) + literal;
                     py::object zone = tbncols::datetime_zone(dtype);
                     // The zone has to match whether the column has one, as pandas refuses to
                     // order a time with a zone against one without.
                     std::string tz = zone.is_none() ? "" : ", tz=" + column_code(zone);
                     return head + "pd.Timestamp(" + literal + tz + ")";
                 })
            .finish());

    TextfieldSelector.set(
        tbn::Class(m, "TextfieldSelector", {base_component("SelectorMixin"), HBox})
            .def_init(&textfield_selector_init, py::arg("focus_after_init") = false)
            .finish());

    TextfieldSelectorGroup.set(
        tbn::Class(m, "TextfieldSelectorGroup", {base_component("SelectorGroupMixin"), VBox})
            .def_init(&textfield_group_init)
            .def("get_initial_selector",
                 [](py::object self) {
                     // The first text field cannot be deleted, so at least one remains, and it
                     // takes the focus only when the group was told to. A field added later has a
                     // delete button and takes the focus directly.
                     return self.attr("create_selector")(
                         "show_delete_button"_a = false,
                         "focus_after_init"_a = self.attr("focus_after_init"));
                 })
            .def("get_new_selector",
                 [](py::object self) {
                     return self.attr("create_selector")("show_delete_button"_a = true,
                                                         "focus_after_init"_a = true);
                 })
            .def("create_selector",
                 [](py::object self, py::object show_delete_button, py::object focus_after_init,
                    py::kwargs kwargs) {
                     return TextfieldSelector.get()("selector_group"_a = self,
                                                    "show_delete_button"_a = show_delete_button,
                                                    "focus_after_init"_a = focus_after_init, **kwargs);
                 },
                 py::arg("show_delete_button") = py::none(), py::arg("focus_after_init") = false)
            .def("get_value_list",
                 [](py::object self) {
                     // Fields left empty are skipped, so an added but unused field does not become
                     // a value to search for. If every field is empty the list is empty, and the
                     // condition refuses to run.
                     py::list values;
                     for (py::handle selector : self.attr("get_selectors")()) {
                         py::object value = selector.attr("text_input").attr("value");
                         if (!(py::isinstance<py::str>(value) && py::len(value) == 0))
                             values.append(value);
                     }
                     return values;
                 })
            .finish());

    // Adds the method that the text field group also has, so the values condition can use either
    // one.
    SelectizeValueSelector.set(
        tbn::Class(m, "SelectizeValueSelector", {widget("Multiselect")})
            .def("get_value_list", [](py::object self) { return py::list(self.attr("value")); })
            .finish());

    MultiColumnValuesCondition.set(
        tbn::Class(m, "MultiColumnValuesCondition", {ConditionMixin.get(), VBox})
            .def_init(&multi_values_init)
            .def("_get_value_options", &value_options, py::arg("series"))
            .def("_get_value_list",
                 [](py::object self) { return self.attr("selector_group").attr("get_value_list")(); })
            .def("is_valid_condition",
                 [](py::object self) {
                     if (py::len(self.attr("_get_value_list")()) == 0)
                         raise_tabulon("The multiselect input is empty.<br>Please select at least one value");
                     return true;
                 })
            .def("get_description",
                 [](py::object self) {
                     py::object text =
                         helper("list_to_string")(self.attr("_get_value_list")(), "quoted"_a = false);
                     return description_of(self, py::make_tuple(tbn::html_escape(tbn::str(text))));
                 })
            .def("get_code",
                 [](py::object self) {
                     // The list is written value by value, because a chosen category can be an
                     // object whose plain repr is no valid code. The texts a and b'c give ['a',
                     // "b'c"].
                     std::string list = "[";
                     bool first = true;
                     for (py::handle value : self.attr("_get_value_list")()) {
                         if (!first) list += ", ";
                         first = false;
                         list += value_literal(value);
                     }
                     list += "]";
                     return code_of(self, py::make_tuple(list));
                 })
            .finish());

    // The catalogue.
    std::string df_old = tbn::str(helper("DF_OLD"));
    // Must stay equal to the key used in the text table below, since the test method selects the
    // condition by this label.
    m.attr("STARTS_WITH_LABEL") = "starts with";
    py::dict strings;
    strings["has value(s)"] = entry(MultiColumnValuesCondition.handle(), "%s is one of: %s", df_old, "[%s].isin(%s)");
    // With na=False a missing text counts as no match, so the condition is a plain true or false
    // for each row. The other two .str templates do the same.
    strings["starts with"] = entry(SimpleTextfieldCondition.handle(), "%s starts with %s", df_old,
                                   "[%s].str.startswith('%s', na=False)");
    strings["contains"] = entry(ContainsFilterTextfieldCondition.handle(), "%s contains %s %s", df_old,
                                "[%s].str.contains('%s', case=%s, regex=%s, na=False)");
    strings["ends with"] = entry(SimpleTextfieldCondition.handle(), "%s ends with %s", df_old,
                                 "[%s].str.endswith('%s', na=False)");
    add_missing_entries(strings, df_old);
    m.attr("STRING_DROPDOWN_OPTIONS") = strings;

    // Same labels as for numbers, but with a quoted right side, because a date is typed as text
    // and not as a formula.
    m.attr("DATETIME_DROPDOWN_OPTIONS") =
        comparison_table(DatetimeTextfieldCondition.handle(), df_old, true);
    // Has to be one of the operators that comparison_table uses as a key; the test method for
    // numeric rows selects by it.
    m.attr("GREATER_THAN_LABEL") = ">";
    m.attr("NUMERIC_DROPDOWN_OPTIONS") = comparison_table(FormulaCondition.handle(), df_old, false);

    py::dict booleans;
    booleans["is True"] = entry(SimpleDropdownDefaultCondition.handle(), "%s is True", df_old, "[%s] == True");
    booleans["is False"] = entry(SimpleDropdownDefaultCondition.handle(), "%s is False", df_old, "[%s] == False");
    add_missing_entries(booleans, df_old);
    m.attr("BOOLEAN_DROPDOWN_OPTIONS") = booleans;

    // For categories that are not texts: the .str methods do not apply, and pandas orders
    // categories only when the dtype is declared as ordered, so there are no comparisons such as <
    // here.
    py::dict categoricals;
    categoricals["has value(s)"] =
        entry(MultiColumnValuesCondition.handle(), "%s is one of: %s", df_old, "[%s].isin(%s)");
    add_missing_entries(categoricals, df_old);
    m.attr("CATEGORICAL_DROPDOWN_OPTIONS") = categoricals;

    // The markers stand in the place of a table and must remain texts, because has_table tells the
    // two apart by type.
    m.attr("SHOW_UNSUPPORTED_DTYPE_WARNING") = "SHOW_UNSUPPORTED_DTYPE_WARNING";
    m.attr("SHOW_MIXED_OBJECT_COLUMN_WARNING") = "SHOW_MIXED_OBJECT_COLUMN_WARNING";

    // The row's internal steps are registered as methods because they call one another through the
    // instance. The two shared maps serve as defaults in the signatures, which works because the
    // callees only read them.
    ConditionRow.set(
        tbn::Class(m, "ConditionRow", {base_component("SelectorMixin"), VBox})
            .def_init(&row_init, py::arg("df"), py::arg("column") = py::none(),
                      py::arg("default_filter") = py::none(),
                      py::arg("default_filter_kwargs") = RowDefaultFilterKwargs.get(),
                      py::arg("focus_after_init") = false, py::arg("selector_group") = py::none(),
                      py::arg("show_delete_button") = false)
            .def("_update_selected_column", &row_update_selected_column)
            .def("_get_dropdown_options", &row_get_dropdown_options)
            .def("_show_unsupported_column_type_warning", &row_show_unsupported)
            .def("_show_mixed_object_column_warning", &row_show_mixed)
            .def("_update_condition_dropdown", &row_update_condition_dropdown)
            .def("_render_valid_condition_dropdown", &row_render_valid_condition_dropdown,
                 py::arg("default_filter") = py::none(), py::arg("first_render") = true)
            .def("_update_condition_details_outlet", &row_update_condition_details_outlet,
                 py::arg("default_filter_kwargs") = DetailsDefaultFilterKwargs.get(),
                 py::arg("first_render") = true)
            .def("execute",
                 [](py::object self) {
                     // Called by the text and formula inputs of the conditions, so submitting one
                     // of them runs the whole filter and not just this row.
                     self.attr("condition_section").attr("transformation").attr("execute")();
                 })
            .def("is_valid_condition", &row_is_valid_condition)
            .def("get_code", &row_get_code)
            .def("_get_connector_code", &row_get_connector_code)
            .def("get_description", &row_get_description)
            .def("get_connector_description", &row_get_connector_description)
            .def("get_metadescription", &row_get_metadescription)
            .def("get_metainfos", &row_get_metainfos)
            .def("test_select_column",
                 [](py::object self, py::object column) {
                     // Setting the value goes through the dropdown as a user's choice would, so
                     // its change handler rebuilds the conditions for the new column.
                     self.attr("column_dropdown").attr("value") = column;
                 },
                 py::arg("column"))
            .def("test_filter", &row_test_filter, py::arg("greater_than") = py::none(),
                 py::arg("starts_with") = py::none())
            .finish());

    // Code and description are folded with parentheses, which keep the grouping from left to
    // right. The two meta texts are joined with a blank, as they only summarise the conditions and
    // are not evaluated.
    ConditionSection.set(
        tbn::Class(m, "ConditionSection", {base_component("SelectorGroupMixin"), VBox})
            .def_init(&section_init, py::arg("transformation"), py::arg("df"),
                      py::arg("column") = py::none())
            .def("create_selector", &section_create_selector,
                 py::arg("show_delete_button") = py::none())
            .def("get_initial_selector", &section_get_initial_selector)
            .def("is_valid_condition", &section_is_valid_condition)
            .def("get_valid_conditions", &section_get_valid_conditions)
            .def("_build_string_from_valid_conditions", &section_build_string, py::arg("lambda_"),
                 py::arg("template"))
            .def("get_description",
                 [](py::object self) { return fold(self, "get_description", "(%s) %s"); })
            .def("get_code", [](py::object self) { return fold(self, "get_code", "(%s) %s"); })
            .def("_get_condition_metaformula",
                 [](py::object self) { return fold(self, "get_metadescription", "%s %s"); })
            .def("_get_condition_metaconnections",
                 [](py::object self) { return fold(self, "get_connector_description", "%s %s"); })
            .def("get_metainfos", &section_get_metainfos)
            .def("test_select_column",
                 [](py::object self, py::object column) {
                     last_row(self).attr("test_select_column")(column);
                 },
                 py::arg("column"))
            .def("test_filter",
                 [](py::object self, py::kwargs kwargs) {
                     last_row(self).attr("test_filter")(**kwargs);
                 })
            .finish());

    RowFilter.set(
        tbn::Class(m, "RowFilter", {helper("Transformation")})
            .def_init(&row_filter_init)
            .def("render", &row_filter_render)
            .def("is_valid_transformation",
                 [](py::object self) {
                     // A row with a problem raises its message from here, so the user sees what to
                     // correct before any code is generated.
                     return self.attr("condition_section").attr("is_valid_condition")();
                 })
            .def("get_description", &row_filter_get_description)
            .def("get_code", &row_filter_get_code)
            .def("get_metainfos", &row_filter_get_metainfos)
            .def("get_transformation_insight", &row_filter_get_insight)
            .def("test_select_column",
                 [](py::object self, py::object column) {
                     self.attr("condition_section").attr("test_select_column")(column);
                 },
                 py::arg("column"))
            .def("test_filter",
                 [](py::object self, py::kwargs kwargs) {
                     self.attr("condition_section").attr("test_filter")(**kwargs);
                 })
            .finish());
}
