// Resampling: `ResampleDatetime` brings a DataFrame to a new frequency along one of
// its datetime columns, filling the new rows (FILL) or aggregating the rows of each
// period (AGG), and returns a new DataFrame.
//
// Generated code: DF_NEW = DF_OLD.set_index(<column>).resample(<frequency>).<calculation>.reset_index()
// The frequency is the typed amount followed by a pandas offset alias, written as one
// string literal. Aggregations that only make sense for numbers skip the other
// columns: the methods that know `numeric_only` get it, and OHLC and interpolation,
// which do not, run on the numeric columns.
#include "tbn/tbn.hpp"
#include <algorithm>
#include "column_code.hpp"

#include <iterator>

static tbn::Ref ResampleDatetime;

static py::object tbn_global(const char *attr);

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object widget(const char *name) { return tbn::import("tabulon.widgets", name); }
py::object html_widget(const std::string &value) { return tbn::ipywidgets("HTML")(value); }

const char *const CALCULATIONS[][2] = {
    {"Keep values and fill with missings (FILL)", "asfreq()"},
    {"Forward fill (FILL)", "ffill()"},
    {"Backward fill (FILL)", "bfill()"},
    {"Resample with nearest value (FILL)", "nearest()"},
    {"Interpolate linearly (FILL)", "interpolate()"},
    {"Count non-missing values (AGG)", "count()"},
    {"Count rows in group (size) (AGG)", "size().to_frame(name='count')"},
    {"Number of unique values (AGG)", "nunique()"},
    {"Sum (AGG)", "sum(numeric_only=True)"},
    {"OHLC - Open High Low Close (AGG)", "ohlc()"},
    {"Mean/Average (AGG)", "mean(numeric_only=True)"},
    {"Median (AGG)", "median(numeric_only=True)"},
    {"Min (AGG)", "min(numeric_only=True)"},
    {"Max (AGG)", "max(numeric_only=True)"},
    {"First value (AGG)", "first()"},
    {"Last value (AGG)", "last()"},
    {"Standard deviation - std (AGG)", "std(numeric_only=True)"},
    {"Variance (AGG)", "var(numeric_only=True)"},
    {"Standard error of the mean - sem (AGG)", "sem(numeric_only=True)"},
    {"Product of all values (AGG)", "prod(numeric_only=True)"},
};

// Calculations without `numeric_only` that refuse text columns.
const char *const NUMBERS_ONLY[] = {"ohlc()", "interpolate()"};

// The aliases are those that pandas 2.2 and 3 both accept.
const char *const FREQUENCIES[][2] = {
    {"Day(s)", "D"},
    {"Business day(s) (weekday)", "B"},
    {"Hour(s)", "h"},
    {"Minute(s)", "min"},
    {"Second(s)", "s"},
    {"Week(s)", "W"},
    {"Month(s) (start)", "MS"},
    {"Month(s) (end date)", "ME"},
    {"Semi month(s) (start)", "SMS"},
    {"Semi month(s) (end date)", "SME"},
    {"Quarter(s) (start)", "QS"},
    {"Quarter(s) (end date)", "QE"},
    {"Year(s) (start)", "YS"},
    {"Year(s) (end date)", "YE"},
    {"Millisecond(s)", "ms"},
    {"Microsecond(s)", "us"},
    {"Nanosecond(s)", "ns"},
};

const char *const EXPLANATION =
    "<p>\n"
    "Imagine you have a dataset with two columns - the day <b>and</b> the total revenue for the day. "
    "Unfortunately, you have no observations (rows) for some days.<br>\n"
    "</p>\n"
    "<br>\n"
    "<p>\n"
    "Now, there are <b>two different use cases</b>:\n"
    "</p>\n"
    "<br>\n"
    "1) Expand the timeseries and fill with values (FILL)\n"
    "<ul>\n"
    "<li>\n"
    "e.g. forward fill or interpolate missing values to make sure that you have a row for each day\n"
    "</li>\n"
    "</ul>\n"
    "2) Group by and calculate aggregated values (AGG)<br>\n"
    "<ul>\n"
    "<li>\n"
    "e.g. calculate the weekly mean value<br>\n"
    "</li>\n"
    "</ul>";

py::list pairs(const char *const table[][2], size_t n) {
    py::list out;
    for (size_t i = 0; i < n; ++i) out.append(py::make_tuple(table[i][0], table[i][1]));
    return out;
}

void resample_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object column = kwargs.contains("column") ? kwargs.attr("pop")("column") : py::none();
    tbn::super(ResampleDatetime.handle(), self).attr("__init__")(*args, **kwargs);
    py::object df = self.attr("get_df")();
    // Time-zone-aware columns resample like the others.
    py::list datetime_columns = tbncols::datetime_column_labels(df);
    self.attr("_no_datetime_columns") = py::bool_(py::len(datetime_columns) == 0);
    if (py::len(datetime_columns) == 0) return;
    bool column_already_exists = !column.is_none();
    py::object singleselect = widget("Singleselect");
    self.attr("datetime_column") =
        singleselect("placeholder"_a = "Datetime column", "options"_a = tbncols::widget_options(datetime_columns),
                     "value"_a = column, "set_soft_value"_a = true, "width"_a = "md",
                     "focus_after_init"_a = !column_already_exists);
    self.attr("frequency_amount") =
        widget("Text")("value"_a = "1", "placeholder"_a = "Amount of frequency",
                       "focus_after_init"_a = column_already_exists, "execute"_a = self, "width"_a = "xxs");
    self.attr("frequency_type") =
        singleselect("placeholder"_a = "Choose frequency", "options"_a = tbn_global("FREQUENCY_OPTIONS"),
                     "set_soft_value"_a = true, "width"_a = "md");
    self.attr("calculation_dropdown") =
        singleselect("placeholder"_a = "Choose calculation", "options"_a = tbn_global("CALCULATION_OPTIONS"),
                     "set_soft_value"_a = true, "width"_a = "xxl");
}

// Whether the row index (or one of its levels) holds dates.
bool dates_in_index(py::object df) {
    py::object index = df.attr("index");
    py::object is_datetime = tbn::import("pandas.api.types", "is_datetime64_any_dtype");
    long levels = index.attr("nlevels").cast<long>();
    for (long i = 0; i < levels; ++i) {
        py::object level = levels == 1 ? index : index.attr("get_level_values")(i);
        if (tbn::truthy(is_datetime(level.attr("dtype")))) return true;
    }
    return false;
}

void resample_render(py::object self) {
    self.attr("set_title")("Change datetime frequency");
    if (tbn::truthy(self.attr("_no_datetime_columns")) && dates_in_index(self.attr("get_df")())) {
        // The dates are there, as the row index: say how to make them the column this
        // screen works on.
        std::string name = tbn::html_escape(tbn::str(self.attr("get_name_of_df")()));
        self.attr("outlet").attr("set_content")(helper("notification")(
            "This component needs a 'datetime' column: the dates of your dataframe are its row index, not a "
            "column.<br>Please make the index a column first, e.g. with <code>" + name + " = " + name +
                ".reset_index()</code> in a cell, and open this component again",
            "type"_a = "error"));
        return;
    }
    if (tbn::truthy(self.attr("_no_datetime_columns"))) {
        self.attr("outlet").attr("set_content")(helper("notification")(
            "This component needs a 'datetime' column but there is no column with type 'datetime' in your "
            "dataframe.<br>Please change the datatype of your target column to 'datetime'",
            "type"_a = "error"));
        return;
    }
    self.attr("set_content")(
        helper("collapsible_notification")("Explanation", EXPLANATION), helper("VSpace")("md"),
        html_widget("Change frequency of"), self.attr("datetime_column"), html_widget("to new frequency"),
        tbn::ipywidgets("HBox")(py::make_tuple(self.attr("frequency_amount"), self.attr("frequency_type"))),
        html_widget("and calculate"), self.attr("calculation_dropdown"), self.attr("rename_df_group"));
}

// The typed amount of the frequency is a positive whole number (blanks around it
// allowed; an empty amount means one period); anything else gets a plain message.
void check_frequency_amount(py::object self) {
    std::string text = tbn::str(self.attr("frequency_amount").attr("value").attr("strip")());
    if (text.empty()) return;
    bool digits = text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || text.find_first_not_of('0') == std::string::npos)
        tbn::raise(helper("TabulonError"),
                   "The amount of the new frequency must be a positive whole number, like 1 or 15.<br>"
                   "Please change the amount");
}

// A FILL calculation fills in the periods between the rows: without rows pandas 2.2
// builds a broken index for it ("cannot insert <column>, already exists").
void check_rows_to_fill(py::object self) {
    std::string label = tbn::str(self.attr("calculation_dropdown").attr("label"));
    if (label.find("(FILL)") == std::string::npos || py::len(self.attr("get_df")()) > 0) return;
    tbn::raise(helper("TabulonError"),
               "The dataframe has no rows, so there are no periods to fill in between.<br>"
               "Please choose an AGG calculation, or change datetime frequency once the dataframe has rows");
}

// The chosen datetime column, or None when its label names no single column.
py::object chosen_series(py::object self) {
    py::object column = self.attr("datetime_column").attr("value");
    py::object df = self.attr("get_df")();
    if (!tbncols::is_shared_label(df, column) && tbn::truthy(df.attr("columns").attr("__contains__")(column))) {
        py::object series = df[column];
        if (py::isinstance(series, tbn::import("pandas", "Series"))) return series;
    }
    return py::none();
}

bool fills(py::object self) {
    return tbn::str(self.attr("calculation_dropdown").attr("label")).find("(FILL)") != std::string::npos;
}

// The times that the column holds more than once (missing times aside), as the HTML of
// a short list: "<b>2024-01-01</b>, <b>2024-01-03</b> and 2 more appear"; "" when none.
std::string repeated_times(py::object series) {
    py::object times = series.attr("dropna")();
    // Times in a strictly rising order (the usual time series) repeat none: pandas tells
    // so from one pass over them, without the table of every value that finding the
    // repeated ones takes.
    py::object index = tbn::import("pandas", "Index")(times);
    if (tbn::truthy(index.attr("is_monotonic_increasing")) && tbn::truthy(index.attr("is_unique"))) return "";
    py::list repeated(times[times.attr("duplicated")()].attr("unique")().attr("tolist")());
    const size_t shown = std::min<size_t>(repeated.size(), 3);
    std::string text;
    for (size_t i = 0; i < shown; ++i) {
        std::string time = tbn::str(repeated[i]);
        const std::string midnight = " 00:00:00";
        if (time.size() > midnight.size() && time.compare(time.size() - midnight.size(), midnight.size(), midnight) == 0)
            time.resize(time.size() - midnight.size());
        text += (i == 0 ? "" : i + 1 == shown && repeated.size() == shown ? " and " : ", ");
        text += "<b>" + tbn::html_escape(time) + "</b>";
    }
    if (repeated.size() > shown) text += " and " + std::to_string(repeated.size() - shown) + " more";
    if (text.empty()) return "";
    return text + (repeated.size() == 1 ? " appears" : " appear");
}

std::string duplicate_values_message(py::object self, const std::string &repeated) {
    std::string line = "\n" + std::string(16, ' ');
    return "You tried to apply a FILL calculation but this is not possible because the column <b>" +
           tbn::html_escape(tbn::str(self.attr("datetime_column").attr("value"))) +
           "</b> contains duplicate values when grouped by the frequency <b>" +
           tbn::html_escape(tbn::str(self.attr("frequency_type").attr("label"))) + "</b>" +
           (repeated.empty() ? "" : ": " + repeated + " more than once") + ".<br><br>" + line +
           "Please try one of the following solutions:<br>" + line + "1) choose an AGG calculation<br>" + line +
           "2) choose a higher frequency<br>" + line + "3) clean the datetime column from the duplicate values<br>";
}

// A column without any time has no periods (pandas 2.2 fails inside); a FILL
// calculation reindexes by the times, which pandas refuses for times that repeat (the
// missing ones among them).
void check_times(py::object self) {
    py::object series = chosen_series(self);
    if (series.is_none() || py::len(series) == 0) return;
    long missing = series.attr("isna")().attr("sum")().cast<long>();
    std::string label = tbn::html_escape(tbn::str(self.attr("datetime_column").attr("value")));
    if (missing == static_cast<long>(py::len(series)))
        tbn::raise(helper("TabulonError"),
                   "The column <b>" + label + "</b> holds no times, only missing values, so it has no periods to "
                   "change to.<br>Please choose another datetime column, or fill in its times first");
    if (!fills(self)) return;
    std::string repeated = repeated_times(series);
    if (!repeated.empty()) tbn::raise(helper("TabulonError"), duplicate_values_message(self, repeated));
    if (missing > 1)
        tbn::raise(helper("TabulonError"),
                   "You tried to apply a FILL calculation but this is not possible because the column <b>" + label +
                       "</b> holds several missing times, which have no place among the periods.<br>"
                       "Please choose an AGG calculation, or drop the rows without a time first");
    // A fill from the neighbouring rows needs the times in order, which one missing
    // time breaks (pandas: "index must be monotonic"); the other FILL calculations keep
    // its row apart, first.
    std::string calculation = tbn::str(self.attr("calculation_dropdown").attr("value"));
    bool from_neighbours = calculation == "ffill()" || calculation == "bfill()" || calculation == "nearest()";
    if (missing == 1 && from_neighbours)
        tbn::raise(helper("TabulonError"),
                   "You tried to apply a FILL calculation but this is not possible because the column <b>" + label +
                       "</b> holds a missing time, which has no place among the periods to fill from.<br>"
                       "Please choose an AGG calculation, or drop the row without a time first");
}

std::string resample_get_code(py::object self) {
    std::string frequency = tbn::str(self.attr("frequency_amount").attr("value")) +
                            tbn::str(self.attr("frequency_type").attr("value"));
    py::object column = self.attr("datetime_column").attr("value");
    std::string calculation = tbn::str(self.attr("calculation_dropdown").attr("value"));
    std::string numbers;
    for (const char *piece : NUMBERS_ONLY)
        if (calculation == piece) numbers = ".select_dtypes('number')";
    // pyarrow's dates make no DatetimeIndex: they are resampled as datetimes
    std::string frame = tbncols::df_old();
    py::object df = self.attr("get_df")();
    py::object values = py::none();
    if (tbn::truthy(df.attr("columns").attr("__contains__")(column))) values = df.attr("__getitem__")(column);
    if (tbncols::arrow_dates(py::getattr(values, "dtype", py::none())))
        frame += ".astype({" + tbncols::label_literal(column) + ": 'datetime64[ns]'})";
    return tbn::str(helper("DF_NEW")) + " = " + frame + ".set_index(" + tbncols::label_literal(column) +
           ")" + numbers + ".resample(" + tbn::str(helper("string_to_code")(frequency)) + ")." + calculation +
           ".reset_index()";
}

// pandas' message for a FILL calculation on repeated timestamps, before and since 1.4.
const char *const DUPLICATE_AXIS_TEXTS[] = {"cannot reindex from a duplicate axis",
                                            "cannot reindex on an axis with duplicate labels"};

py::object resample_exception_message(py::object self, py::object exception) {
    std::string text = tbn::str(exception);
    bool duplicate_axis = false;
    for (const char *phrase : DUPLICATE_AXIS_TEXTS) duplicate_axis = duplicate_axis || text.find(phrase) != std::string::npos;
    if (!duplicate_axis) return py::none();
    py::object series = chosen_series(self);
    std::string repeated = series.is_none() ? "" : repeated_times(series);
    return helper("notification")(duplicate_values_message(self, repeated), "type"_a = "error");
}

}  // namespace

TBN_MODULE(resample_datetime, m) {
    m.attr("CALCULATION_OPTIONS") = pairs(CALCULATIONS, std::size(CALCULATIONS));
    m.attr("FREQUENCY_OPTIONS") = pairs(FREQUENCIES, std::size(FREQUENCIES));

    ResampleDatetime.set(
        tbn::Class(m, "ResampleDatetime", {tbn::import("tabulon.helper", "Transformation")},
                   "EITHER expand a timeseries column and fill it with values OR group by and calculate aggregations\n"
                   "(also known as: resample or expand grid). E.g. based on year, quarter, month, week, weekday, day,\n"
                   "hour, minute, second calculate forward fill, backward fill, interpolation and more.")
            .def_init(&resample_init)
            .def("render", &resample_render)
            .def("get_code", &resample_get_code)
            .def("is_valid_transformation",
                 [](py::object self) {
                     check_frequency_amount(self);
                     check_rows_to_fill(self);
                     check_times(self);
                     return true;
                 })
            .def("get_description", [](py::object) { return std::string("Change datetime frequency"); })
            .def("get_exception_message", &resample_exception_message, py::arg("exception"))
            .finish());
}
