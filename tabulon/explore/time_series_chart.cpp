// Time-series views: the frequency vocabulary (the options of the unit select, the
// length of each unit in seconds, the two bar thresholds), the default frequency of
// a datetime column and the estimate of how many rows a resampling gives.
//
// The aliases are the spellings that pandas 2.2 and 3 both accept without a warning.
// The datetime resampling transformation keeps a copy of FREQUENCY_OPTIONS with the
// same rows in the same order.
#include "tbn/tbn.hpp"

namespace {

tbn::Ref FrequencySeconds;

struct Frequency {
    const char *label;
    const char *alias;
    double seconds;  // of one period
    bool whole;      // the seconds are an integer
};

const Frequency FREQUENCIES[] = {
    {"Day(s)", "D", 86400, true},
    {"Business day(s) (weekday)", "B", 86400 * 1.4, false},
    {"Hour(s)", "h", 3600, true},
    {"Minute(s)", "min", 60, true},
    {"Second(s)", "s", 1, true},
    {"Week(s)", "W", 604800, true},
    // Calendar units: a month is a twelfth of 365.25 days, as default_frequency counts.
    {"Month(s) (start)", "MS", 2629800, true},
    {"Month(s) (end date)", "ME", 2629800, true},
    {"Semi month(s) (start)", "SMS", 1314900, true},
    {"Semi month(s) (end date)", "SME", 1314900, true},
    {"Quarter(s) (start)", "QS", 7889400, true},
    {"Quarter(s) (end date)", "QE", 7889400, true},
    {"Year(s) (start)", "YS", 31557600, true},
    {"Year(s) (end date)", "YE", 31557600, true},
    {"Millisecond(s)", "ms", 0.001, false},
    {"Microsecond(s)", "us", 1e-6, false},
    {"Nanosecond(s)", "ns", 1e-9, false},
};

// Largest minus smallest present value, in seconds (NaN when none is present).
py::object span_seconds(py::object series) {
    py::object difference = series.attr("max")() - series.attr("min")();
    return difference.attr("total_seconds")();
}

py::str default_frequency(py::object series, py::object min_n_data_points) {
    const long SECONDS_PER_YEAR = 31557600;
    const long SECONDS_PER_MONTH = 2629800;
    const long SECONDS_PER_DAY = 86400;
    const long SECONDS_PER_HOUR = 3600;
    py::object span = span_seconds(series);
    auto holds_more = [&](long unit) {
        return tbn::truthy(py::reinterpret_steal<py::object>(
            PyObject_RichCompare((span / py::int_(unit)).ptr(), min_n_data_points.ptr(), Py_GT)));
    };
    if (holds_more(SECONDS_PER_YEAR)) return py::str("YS");
    if (holds_more(SECONDS_PER_MONTH)) return py::str("MS");
    if (holds_more(SECONDS_PER_DAY)) return py::str("D");
    if (holds_more(SECONDS_PER_HOUR)) return py::str("h");
    return py::str("min");
}

py::object get_result_rows(py::object series, py::object frequency_amount, py::object frequency_label) {
    py::object span = span_seconds(series);
    py::list seconds;
    for (py::handle row : FrequencySeconds.get())
        if (py::object(row[py::int_(0)]).equal(frequency_label)) seconds.append(row[py::int_(1)]);
    py::object period = seconds[0];  // an unknown label raises IndexError
    py::object quotient = span / (frequency_amount * period);
    return py::int_(quotient);
}

}  // namespace

TBN_MODULE(time_series_chart, m) {
    py::list options, seconds;
    for (const Frequency &f : FREQUENCIES) {
        options.append(py::make_tuple(f.label, f.alias));
        py::object s = f.whole ? py::object(py::int_(static_cast<long>(f.seconds)))
                               : py::object(py::float_(f.seconds));
        seconds.append(py::make_tuple(f.label, s));
    }
    m.attr("FREQUENCY_OPTIONS") = options;
    m.attr("FREQUENCY_SECONDS") = seconds;
    FrequencySeconds.set(seconds);
    m.attr("THRESHOLD_FOR_THIN_BARS") = 500;
    m.attr("THRESHOLD_FOR_TOO_MANY_BARS") = 5000;

    m.def("default_frequency", &default_frequency, py::arg("series"), py::arg("min_n_data_points") = 20,
          "The frequency alias the charts preselect: the coarsest of years, months, days and hours of "
          "which the series' span holds more than min_n_data_points, else minutes.");
    m.def("get_result_rows", &get_result_rows, py::arg("series"), py::arg("frequency_amount"),
          py::arg("frequency_label"),
          "The estimated number of rows of resampling the series at frequency_amount periods of the "
          "frequency labelled frequency_label: the whole periods that fit into its span.");
}
