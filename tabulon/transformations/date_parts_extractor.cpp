// Date parts: `DatePartsExtractor` adds one column per chosen part (year, month,
// weekday, hour, the period start and end flags, the Unix timestamp...) of one
// datetime column to the same DataFrame.
//
// Each part is a record of DATETIME_ATTRIBUTES whose code is a line template with
// two slots, the new column and the source column, filled with their code literals
// in one pass.
#include "tbn/tbn.hpp"
#include "column_code.hpp"

// Turns a choice of date parts into one assignment line per part, each adding a column to the
// current DataFrame. At module load the static table becomes the Python dict DATETIME_ATTRIBUTES,
// keyed by suffix, with a ready line template in each record. The constructor either takes a given
// column or offers the datetime columns in a selector; both ways the source column ends up in
// self.column, which the code and the description read. The chosen keys are then looked up in the
// dict and their templates filled.
static tbn::Ref DatePartsExtractor;

static py::object tbn_global(const char *attr);

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object widget(const char *name) { return tbn::import("tabulon.widgets.selectize", name); }
py::object html_widget(const std::string &value) { return tbn::ipywidgets("HTML")(value); }

// (suffix, name, description, accessor that ends the line)
struct Attribute {
    // The suffix serves both as key of the record and as ending of the new column's label, so it
    // must be unique. The description labels the option, while the name appears in the
    // transformation's description. A null accessor marks the part that line_template computes by
    // arithmetic.
    const char *suffix, *name, *description, *accessor;
};

// The week is the ISO week (`.dt.week` is gone from pandas). The timestamp is the
// whole seconds since the epoch whatever the column's unit and time zone, and stays
// missing where the date is.
const Attribute ATTRIBUTES[] = {
    {"year", "year", "Year, e.g. 2012", ".dt.year"},
    {"quarter", "quarter", "Quarter, e.g. 4", ".dt.quarter"},
    {"month_number", "month number", "Month number, e.g. 1 (January)", ".dt.month"},
    {"month_name", "month name", "Month name, e.g. January", ".dt.month_name()"},
    {"week", "week", "Week number, e.g. 50", ".dt.isocalendar().week"},
    {"dayofyear", "day of year number", "Day of year, e.g. 351", ".dt.day_of_year"},
    {"dayofmonth", "day of month number", "Day of month, e.g. 30", ".dt.day"},
    {"dayofweek", "day of week number", "Day of week, e.g. 0 (Monday)", ".dt.day_of_week"},
    {"weekday_name", "weekday name", "Weekday name, e.g. Thursday", ".dt.day_name()"},
    {"hour", "hour", "Hour, e.g. 21", ".dt.hour"},
    {"minute", "minute", "Minute, e.g. 58", ".dt.minute"},
    {"second", "second", "Second, e.g. 57", ".dt.second"},
    {"microsecond", "microsecond", "Microsecond", ".dt.microsecond"},
    {"nanosecond", "nanosecond", "Nanosecond", ".dt.nanosecond"},
    {"is_leap_year", "is leap year", "is leap year, e.g. True", ".dt.is_leap_year"},
    {"is_year_start", "is year start", "is year start, e.g. True", ".dt.is_year_start"},
    {"is_year_end", "is year end", "is year end, e.g. True", ".dt.is_year_end"},
    {"is_quarter_start", "is quarter start", "is quarter start, e.g. True", ".dt.is_quarter_start"},
    {"is_quarter_end", "is quarter end", "is quarter end, e.g. True", ".dt.is_quarter_end"},
    {"is_month_start", "is month start", "is month start, e.g. True", ".dt.is_month_start"},
    {"is_month_end", "is month end", "is month end, e.g. True", ".dt.is_month_end"},
    {"timestamp", "timestamp", "Timestamp, e.g. 1451606401", nullptr},
};

// Doubles each percent sign, so that Python's % formatting gives back the original text: "a%b"
// becomes "a%%b" and comes out as "a%b".
std::string percent_escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// The line template: DF_OLD[<new>] = DF_OLD[<column>]<accessor>, slots %(new)s and %(column)s.
std::string line_template(const Attribute &a) {
    std::string df_old = percent_escaped(tbncols::df_old());
    // A named slot may occur more than once, which the timestamp needs: its line uses the source
    // column twice.
    std::string source = df_old + "[%(column)s]";
    // Subtracting the epoch in the column's own time zone avoids mixing aware and naive datetimes,
    // which pandas refuses; for a naive column .dt.tz is None and the epoch is naive too. The
    // floor division gives whole seconds: 1970-01-01 00:01:05.7 in UTC gives 65.
    std::string value = a.accessor ? source + a.accessor
                                   : "(" + source + " - pd.Timestamp(0, tz=" + source +
                                         ".dt.tz)) // pd.Timedelta(seconds=1)";
    return df_old + "[%(new)s] = " + value;
}

// None means that no column is set. After extractor_setup_header this is also true for a column it
// picked itself, so the answer depends on when it is asked.
bool column_given(py::handle self) { return !self.attr("column").is_none(); }

void extractor_init(py::object self, py::args args, py::kwargs kwargs) {
    // Popped before the base initialiser runs, so that the keyword is not passed on to it.
    py::object column = kwargs.contains("column") ? kwargs.attr("pop")("column") : py::none();
    tbn::super(DatePartsExtractor.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("column") = column;
    // Must be read before the header is set up: that step may store the first datetime column in
    // self.column, and the focus would then go to the attributes although the user still has a
    // column to choose.
    bool focus_attributes = column_given(self);
    py::object df = self.attr("get_df")();
    // Needed by the header setup on the next line, which reads this list both directly and through
    // has_datetime_columns.
    self.attr("datetime_columns") = tbncols::datetime_column_labels(df);
    self.attr("_maybe_setup_column_header")();
    py::list options;
    // The options keep the order of ATTRIBUTES, as a Python dict keeps insertion order. Each
    // option's value is the suffix, by which chosen_records finds the record again.
    for (auto item : py::dict(tbn_global("DATETIME_ATTRIBUTES")))
        options.append(py::dict("label"_a = item.second["description"], "value"_a = item.first));
    self.attr("selected_attributes") =
        widget("Multiselect")("options"_a = options, "placeholder"_a = "Choose attribute(s)",
                              "focus_after_init"_a = focus_attributes, "width"_a = "lg");
}

void extractor_setup_header(py::object self) {
    if (column_given(self)) {
        self.attr("header") =
            html_widget("From '" + tbn::html_escape(tbn::str(self.attr("column"))) + "' extract");
        return;
    }
    // Without a column no header attribute is made; extractor_render therefore asks the same
    // question before it reads the header.
    if (!tbn::truthy(self.attr("has_datetime_columns")())) return;
    py::list columns = self.attr("datetime_columns");
    // Set directly, so that code and description have a column even before the selector reports a
    // change.
    self.attr("column") = columns[0];
    py::object select =
        widget("Singleselect")("options"_a = tbncols::widget_options(columns), "focus_after_init"_a = true,
                               "placeholder"_a = "Choose column", "set_soft_value"_a = true, "width"_a = "lg");
    py::object screen = self;
    // Later choices are copied into self.column, the one place from which the other methods take
    // the column.
    select.attr("on_change")(py::cpp_function(
        [screen](py::object selector) { screen.attr("column") = selector.attr("value"); }, py::arg("selector")));
    self.attr("column_selector") = select;
    self.attr("header") = tbn::ipywidgets("VBox")(
        py::make_tuple(html_widget("From column"), select, html_widget("extract")));
}

void extractor_render(py::object self) {
    self.attr("set_title")("Datetime attributes");
    if (tbn::truthy(self.attr("has_datetime_columns")())) {
        self.attr("set_content")(
            tbn::ipywidgets("VBox")(py::make_tuple(self.attr("header"), self.attr("selected_attributes"))));
        return;
    }
    // The message goes to the outlet in place of the whole form, because there is neither a header
    // nor a column to work with.
    self.attr("outlet").attr("set_content")(helper("notification")(
        "<b>Error:</b> Currently, the dataframe contains no columns with data type datetime", "type"_a = "error"));
}

py::list chosen_records(py::handle self) {
    py::dict table = tbn_global("DATETIME_ATTRIBUTES");
    py::list records;
    // The records follow the order of the selection, and so do the generated lines. A key that is
    // not in the table raises a KeyError.
    for (py::handle key : py::list(self.attr("selected_attributes").attr("value"))) records.append(table[key]);
    return records;
}

std::string extractor_line(py::object self, py::object attribute) {
    py::object column = self.attr("column");
    py::object new_label = tbncols::suffixed_target_label(self.attr("get_df")(), column,
                                                          py::str("_" + tbn::str(attribute["suffix"])));
    // Both labels go in as code literals, so quotes in a label cannot break the line. Only the
    // template is scanned for slots: a column called "50%" or even "%(new)s" is inserted
    // unchanged.
    py::dict slots("new"_a = tbncols::label_literal(new_label), "column"_a = tbncols::label_literal(column));
    return tbn::str(py::str(attribute["code"]).attr("__mod__")(slots));
}

std::string extractor_get_code(py::object self) {
    std::string code;
    for (py::handle record : chosen_records(self)) {
        // The line break goes between lines only, so the code does not end with one; with nothing
        // selected the result is empty, a case extractor_is_valid refuses.
        if (!code.empty()) code += "\n";
        code += tbn::str(self.attr("_transformation_code")(record));
    }
    return code;
}

std::string extractor_get_description(py::object self) {
    py::list names;
    for (py::handle record : chosen_records(self)) names.append(record["name"]);
    std::string joined = tbn::str(helper("list_to_string")(names, "quoted"_a = false));
    return "<b>Extract datetime attribute(s)</b> " + tbn::html_escape(joined) + " from '" +
           tbn::html_escape(tbn::str(self.attr("column"))) + "'";
}

// Looks only at the attributes and raises when none is chosen, so it never returns false.
bool extractor_is_valid(py::object self) {
    if (py::len(self.attr("selected_attributes").attr("value")) == 0)
        tbn::raise(helper("TabulonError"),
                   "You did not select an attribute that you want to extract.<br>Please choose at least one attribute");
    return true;
}

}  // namespace

TBN_MODULE(date_parts_extractor, m) {
    py::dict attributes;
    for (const Attribute &a : ATTRIBUTES) {
        // The templates are made once, at load, so the name from df_old() is fixed in them from
        // then on. The null accessor does not reach Python, only the finished template does.
        attributes[a.suffix] = py::dict("name"_a = a.name, "suffix"_a = a.suffix, "description"_a = a.description,
                                        "code"_a = line_template(a));
    }
    m.attr("DATETIME_ATTRIBUTES") = attributes;

    DatePartsExtractor.set(
        tbn::Class(m, "DatePartsExtractor", {tbn::import("tabulon.helper", "Transformation")},
                   "Create new column and get properties like year, quarter, month, week, weekday, day, hour, "
                   "minute,\nsecond or timestamp from a datetime column.")
            .def_init(&extractor_init)
            .def("has_datetime_columns",
                 [](py::object self) {
                     // A column that was passed in is enough by itself, even if the list of
                     // datetime columns is empty.
                     return column_given(self) || py::len(self.attr("datetime_columns")) > 0;
                 })
            .def("_maybe_setup_column_header", &extractor_setup_header)
            .def("render", &extractor_render)
            .def("_transformation_code", &extractor_line, py::arg("attribute"))
            .def("get_code", &extractor_get_code)
            .def("get_description", &extractor_get_description)
            .def("is_valid_transformation", &extractor_is_valid)
            .finish());
}
