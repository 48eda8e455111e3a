// Time-series views: the frequency vocabulary (the options of the unit select, the
// length of each unit in seconds, the two bar thresholds), the default frequency of
// a datetime column, the estimate of how many rows a resampling gives, and the two
// charts: the rows per interval of a datetime column (UnivariateTimeSeriesChart) and
// a second column aggregated per interval (BivariateTimeSeriesChart).
//
// A chart computes off the kernel thread; each request takes the next request number
// and shows its result only while it is still the newest. A request whose estimate
// reaches THRESHOLD_FOR_TOO_MANY_BARS waits for the user's confirmation, and is then
// computed with the amount and unit that were estimated. A request that fails shows
// its error above the previous figure.
//
// The aliases are the spellings that pandas 2.2 and 3 both accept without a warning.
// The datetime resampling transformation keeps a copy of FREQUENCY_OPTIONS with the
// same rows in the same order.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"
#include "../transformations/column_code.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace {

tbn::Ref FrequencySeconds, UnivariateChart, BivariateChart, MeanAbsoluteDeviation;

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

// One pass over the integers of a datetime column (NaT is the smallest int64): the
// smallest and the largest present value, and whether the values are sorted without
// NaT.
struct StampScan {
    bool any = false, sorted = true;
    long long low = 0, high = 0;
};

StampScan scan_stamps(const std::int64_t *data, Py_ssize_t n) {
    const long long nat = std::numeric_limits<long long>::min();
    StampScan out;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const long long v = data[i];
        if (v == nat) {
            out.sorted = false;
            continue;
        }
        if (!out.any) {
            out.low = out.high = v;
            out.any = true;
        } else if (v < out.low) {
            out.low = v;
            out.sorted = false;
        } else if (v > out.high) {
            out.high = v;
        } else if (v < out.high) {
            out.sorted = false;
        }
    }
    return out;
}

// The integers of a datetime array, contiguous.
py::array_t<std::int64_t> stamps_of(py::object array) {
    return tbn::import("numpy", "ascontiguousarray")(array.attr("asi8"));
}

// While a chart builds itself, the default frequency, the facts, the first estimate and
// the first counts all read its datetime column: a ScanScope on the building thread
// lets them share one scan of its integers. The scope keeps the scanned array alive,
// so that no other buffer can take its address while the scope lasts.
struct ScanMemo {
    py::object array;
    StampScan scan;
};
thread_local ScanMemo *scan_memo = nullptr;

class ScanScope {
  public:
    ScanScope() : outer_(scan_memo) { scan_memo = &memo_; }
    ~ScanScope() { scan_memo = outer_; }
    ScanScope(const ScanScope &) = delete;
    ScanScope &operator=(const ScanScope &) = delete;

  private:
    ScanMemo memo_;
    ScanMemo *outer_;
};

// The scan of a contiguous integer array, shared within a ScanScope; without the GIL.
StampScan scan_of(const py::array_t<std::int64_t> &stamps) {
    ScanMemo *memo = scan_memo;
    if (memo && memo->array) {
        py::array_t<std::int64_t> known = py::reinterpret_borrow<py::array_t<std::int64_t>>(memo->array);
        if (known.data() == stamps.data() && known.size() == stamps.size()) return memo->scan;
    }
    StampScan scan;
    tbn::without_gil([&] {
        scan = scan_stamps(stamps.data(), stamps.size());
    });
    if (memo) {
        memo->array = stamps;
        memo->scan = scan;
    }
    return scan;
}

// The extremes of a datetime column, found in one pass over its integer buffer
// without the GIL: the span in seconds and, when asked for, a position of each. False
// for other columns (and for datetime arrays without an integer buffer), which go
// through pandas.
struct Extremes {
    bool any = false;
    Py_ssize_t low_at = 0, high_at = 0;
    double seconds = std::numeric_limits<double>::quiet_NaN();
};

bool datetime_extremes(py::object series, Extremes &out, bool positions = false) {
    if (!tbn::truthy(tbn::import("pandas.api.types", "is_datetime64_any_dtype")(series.attr("dtype")))) return false;
    py::object array = series.attr("array");
    if (!py::hasattr(array, "asi8") || !py::hasattr(array, "unit")) return false;
    std::string unit = tbn::str(array.attr("unit"));
    double per_second = unit == "s" ? 1.0 : unit == "ms" ? 1e3 : unit == "us" ? 1e6 : 1e9;
    py::array_t<std::int64_t> stamps = stamps_of(array);
    const std::int64_t *data = stamps.data();
    const Py_ssize_t n = stamps.size();
    const StampScan scan = scan_of(stamps);
    if (scan.any && positions) {
        tbn::without_gil([&] {
            // The first smallest value from the front, a largest one from the back: a
            // sorted column finds both at once.
            out.low_at = std::find(data, data + n, scan.low) - data;
            Py_ssize_t at = n - 1;
            while (data[at] != scan.high) --at;
            out.high_at = at;
        });
    }
    out.any = scan.any;
    if (out.any) out.seconds = static_cast<double>(scan.high - scan.low) / per_second;
    return true;
}

// Largest minus smallest present value, in seconds (NaN when none is present).
py::object span_seconds(py::object series) {
    Extremes extremes;
    if (datetime_extremes(series, extremes)) return py::float_(extremes.seconds);
    py::object difference = series.attr("max")() - series.attr("min")();
    return difference.attr("total_seconds")();
}

// The smallest and the largest value, as pandas' min() and max() give them.
std::pair<py::object, py::object> min_and_max(py::object series) {
    Extremes extremes;
    if (datetime_extremes(series, extremes, true) && extremes.any) {
        py::object iloc = series.attr("iloc");
        return {iloc[py::int_(extremes.low_at)], iloc[py::int_(extremes.high_at)]};
    }
    return {series.attr("min")(), series.attr("max")()};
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


// Counts per interval of fixed length: what set_index(column).resample(rule).size()
// gives for a datetime column without time zone (bins from midnight of the first
// day, closed and labelled on the left, empty bins counted), in two passes over the
// integer buffer without the GIL. None where another kind of column or interval
// (calendar units, time zones, an amount that is no whole number of the column's
// unit) asks pandas.
py::object fixed_interval_counts(py::object series, py::object amount, const std::string &alias) {
    static const std::pair<const char *, long long> NANOSECONDS[] = {
        {"D", 86400LL * 1000000000LL}, {"h", 3600LL * 1000000000LL}, {"min", 60LL * 1000000000LL},
        {"s", 1000000000LL},           {"ms", 1000000LL},            {"us", 1000LL},
        {"ns", 1LL}};
    long long width_ns = 0;
    for (const auto &[name, ns] : NANOSECONDS)
        if (alias == name) width_ns = ns;
    if (width_ns == 0 || !py::isinstance<py::int_>(amount)) return py::none();
    py::object dtype = series.attr("dtype");
    py::object np = tbn::import("numpy", "dtype");
    if (!py::isinstance(dtype, np) || tbn::str(dtype.attr("kind")) != "M") return py::none();
    std::string unit = tbn::str(tbn::import("numpy", "datetime_data")(dtype)[py::int_(0)]);
    long long unit_ns = unit == "s" ? 1000000000LL : unit == "ms" ? 1000000LL : unit == "us" ? 1000LL : unit == "ns" ? 1LL : 0;
    if (unit_ns == 0) return py::none();
    long long count_of_units = 0;
    try {
        count_of_units = amount.cast<long long>();
    } catch (py::cast_error &) {
        return py::none();
    }
    if (count_of_units < 1 || count_of_units > 1000000000LL) return py::none();
    if ((width_ns * count_of_units) % unit_ns != 0 || (86400LL * 1000000000LL) % unit_ns != 0) return py::none();
    const long long width = width_ns / unit_ns * count_of_units;
    const long long day = 86400LL * 1000000000LL / unit_ns;

    py::array_t<std::int64_t> stamps = stamps_of(series.attr("array"));
    const std::int64_t *data = stamps.data();
    const Py_ssize_t n = stamps.size();
    const long long nat = std::numeric_limits<long long>::min();
    const StampScan scan = scan_of(stamps);  // a sorted column without NaT is counted by bisection below
    const bool sorted = scan.sorted;
    const long long low = scan.low, high = scan.high;
    if (!scan.any) return py::none();
    auto floor_div = [](long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    const long long origin = floor_div(low, day) * day;
    const long long first = origin + (low - origin) / width * width;
    const long long bins = (high - first) / width + 1;
    if (bins > 50000000LL) return py::none();
    py::array_t<std::int64_t> counts(static_cast<py::ssize_t>(bins));
    py::array_t<std::int64_t> edges(static_cast<py::ssize_t>(bins));
    std::int64_t *c = counts.mutable_data();
    std::int64_t *e = edges.mutable_data();
    tbn::without_gil([&] {
        std::fill(c, c + bins, std::int64_t{0});
        for (long long k = 0; k < bins; ++k) e[k] = first + k * width;
        // An integer division per value would cost more than the rest of the pass: the
        // bin comes from a multiplication, corrected by one where rounding missed it
        // (with at most 50 million bins the estimate is never further off).
        const double per_width = 1.0 / static_cast<double>(width);
        if (sorted) {
            // Each bin's count is the distance between the first values of two bins.
            const std::int64_t *at = data;
            for (long long k = 0; k < bins; ++k) {
                const std::int64_t *next = k + 1 < bins ? std::lower_bound(at, data + n, e[k] + width) : data + n;
                c[k] = next - at;
                at = next;
            }
        } else {
            for (Py_ssize_t i = 0; i < n; ++i) {
                const long long v = data[i];
                if (v == nat) continue;
                const long long offset = v - first;
                long long k = static_cast<long long>(static_cast<double>(offset) * per_width);
                if (k > 0 && k * width > offset) --k;
                else if (k + 1 < bins && (k + 1) * width <= offset) ++k;
                ++c[k];
            }
        }
    });
    py::dict columns;
    columns[series.attr("name")] = edges.attr("view")(dtype);
    columns["count"] = counts;
    return tbn::import("pandas", "DataFrame")(columns);
}

// The values of a column indexed by a datetime column of the same frame.
py::object datetime_indexed(py::object values, py::object datetimes) {
    return values.attr("set_axis")(tbn::import("pandas", "DatetimeIndex")(datetimes));
}

py::object counts_per_interval(py::object df, py::object column, py::object amount, py::object alias) {
    // Only text labels other than "count" take the fast road, whose frame must look
    // exactly like pandas' (a label "count" or a tuple would build another frame).
    if (py::isinstance<py::str>(column) && tbn::str(column) != "count") {
        py::object series = df[column];
        if (py::isinstance(series, tbn::import("pandas", "Series"))) {
            py::object fast = fixed_interval_counts(series, amount, tbn::str(alias));
            if (!fast.is_none()) return fast;
        }
    }
    bool plain_label = !py::isinstance<py::tuple>(column) && !(py::isinstance<py::str>(column) && tbn::str(column) == "count");
    if (plain_label)
        return df.attr("set_index")(column)
            .attr("resample")(py::str(tbn::str(amount) + tbn::str(alias)))
            .attr("size")()
            .attr("to_frame")("name"_a = "count")
            .attr("reset_index")();
    // A label "count" or of two header levels: the column alone, counted over its own
    // values, in a table whose columns are the label and "count" as they stand.
    py::object values = df[column];
    py::object counts = datetime_indexed(values, values).attr("resample")(py::str(tbn::str(amount) + tbn::str(alias))).attr("size")();
    py::object pd = tbn::import("pandas");
    py::dict table;
    table[py::int_(0)] = counts.attr("index");
    table[py::int_(1)] = counts.attr("to_numpy")();
    py::object frame = pd.attr("DataFrame")(table);
    py::list names;
    names.append(column);
    names.append(py::str("count"));
    frame.attr("columns") = pd.attr("Index")(names, "dtype"_a = "object", "tupleize_cols"_a = false);
    return frame;
}

// ---------------------------------------------------------------- shared by both charts

py::object widgets(const char *name) { return tbn::ipywidgets(name); }
py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::dict state_of(py::handle self) { return self.attr("state"); }

std::string escaped(py::handle value) { return tbn::html_escape(tbn::str(value)); }

py::list spacers() {
    py::list out;
    for (int i = 0; i < 10; ++i) out.append(widgets("HTML")("value"_a = "<br>"));
    return out;
}

// The widget of a figure that plotly express made and validated: its traces, layout
// (template included) and subplot grid are taken as they stand instead of being
// validated a second time (tbn::figure_widget makes the widget validate later changes).
py::object figure_widget(py::object figure) {
    py::object parts = tbn::figure_parts(figure);
    if (parts.is_none()) return tbn::figure_widget(figure);
    return tbn::figure_widget(parts, "_validate"_a = false);
}

py::list with_spacers(py::handle self, py::list first) {
    for (py::handle w : self.attr("spacer_list")) first.append(w);
    return first;
}

py::object next_to_select(const std::string &html) {
    py::object w = widgets("HTML")("value"_a = py::str(html));
    w.attr("add_class")("tabulon-element-next-to-selectize");
    return w;
}

// The callback of the controls: a new request, off the kernel thread.
py::cpp_function restart(py::object self) {
    py::object ref = tbn::import("weakref", "ref")(self);
    return py::cpp_function([ref](py::object) {
        py::object view = ref();
        if (!view.is_none()) helper("execute_asynchronously")(view.attr("_start_calculation"));
    });
}

// The amount field and the unit select of the interval; both start a new request.
void add_frequency_controls(py::object self, py::object alias, py::object on_change) {
    self.attr("frequency_amount") = tbn::import("tabulon.widgets", "Text")(
        "value"_a = "1", "placeholder"_a = "Amount of frequency", "width"_a = "xxs", "on_submit"_a = on_change);
    self.attr("frequency_type") = tbn::import("tabulon.widgets", "Singleselect")(
        "placeholder"_a = "Choose frequency",
        "options"_a = tbn::import("tabulon.explore.time_series_chart", "FREQUENCY_OPTIONS"), "value"_a = alias,
        "set_soft_value"_a = true, "width"_a = "md", "on_change"_a = on_change);
}

bool is_newest(py::handle self, py::handle render_id) {
    return py::object(state_of(self)["render_id"]).equal(py::reinterpret_borrow<py::object>(render_id));
}

// A request that cannot be computed: its message above the previous figure.
void show_request_error(py::handle self, py::handle render_id, const std::string &html) {
    if (!is_newest(self, render_id)) return;
    py::dict st = state_of(self);
    st["aborted_calculation"] = false;
    self.attr("notification_outlet").attr("children") = py::make_tuple(helper("notification")(html, "type"_a = "error"));
    self.attr("figure_outlet").attr("children") = py::tuple(py::object(st["figure_output"]));
}

std::string error_text(const py::error_already_set &err) {
    return escaped(err.type().attr("__name__")) + ": " + escaped(err.value());
}

// The requested interval: (amount, alias, label). The amount is the field's text as an
// integer; text that is no integer becomes 1 (and the field shows 1).
py::tuple read_frequency(py::object self) {
    py::object field = self.attr("frequency_amount");
    py::object amount;
    try {
        amount = py::int_(tbn::builtin("int")(field.attr("value")));
    } catch (py::error_already_set &) {
        field.attr("value") = "1";
        amount = py::int_(1);
    }
    py::object select = self.attr("frequency_type");
    return py::make_tuple(amount, select.attr("value"), select.attr("label"));
}

// Estimates the request and computes it, or stops it for the user's confirmation.
// `series` is the datetime column.
void estimate_and_finish(py::object self, py::object render_id, py::object series) {
    py::dict st = state_of(self);
    py::tuple frequency = read_frequency(self);
    if (!(py::object(frequency[0]) > py::int_(0))) {
        show_request_error(self, render_id, "The amount of the frequency must be a whole number greater than 0.");
        return;
    }
    py::object rows = tbn::import("tabulon.explore.time_series_chart", "get_result_rows")(
        "series"_a = series, "frequency_amount"_a = frequency[0], "frequency_label"_a = frequency[2]);
    if (rows < tbn::import("tabulon.explore.time_series_chart", "THRESHOLD_FOR_TOO_MANY_BARS")) {
        self.attr("_finish_calculation")(render_id, frequency);
    } else {
        st["aborted_calculation"] = true;
        self.attr("_tbn_aborted_request") = py::make_tuple(render_id, frequency);
        self.attr("_update_outlets")(render_id);
    }
}

void run_confirmed(py::object self, py::object render_id, py::object frequency) {
    try {
        self.attr("_finish_calculation")(render_id, frequency);
    } catch (py::error_already_set &e) {
        show_request_error(self, render_id, "The chart could not be calculated: " + error_text(e));
    }
}

void update_outlets(py::object self, py::object render_id) {
    py::dict st = state_of(self);
    if (tbn::truthy(st["aborted_calculation"])) {
        self.attr("notification_outlet").attr("children") = py::tuple();
        py::object warning = helper("notification")(
            "\n            The frequency is very high. Therefore, the calculation will take some time and the "
            "resulting graph might freeze your browser window.<br>\n            You can either adjust the "
            "frequency, filter the data or calculate the result anyway.\n            ",
            "type"_a = "warning");
        // The confirmed request is computed with the amount and unit that were
        // estimated, whatever the controls show by now, off the kernel thread.
        py::object frequency = py::none();
        py::object aborted = py::getattr(self, "_tbn_aborted_request", py::none());
        if (!aborted.is_none() && py::object(aborted[py::int_(0)]).equal(render_id)) frequency = aborted[py::int_(1)];
        py::object ref = tbn::import("weakref", "ref")(self);
        py::cpp_function calculate_anyway(
            [ref, render_id, frequency](py::object button) {
                py::object view = ref();
                if (view.is_none() || !is_newest(view, render_id)) return;
                state_of(view)["aborted_calculation"] = false;
                py::list loading;
                loading.append(tbn::import("tabulon.explore.base", "get_loading_widget")());
                view.attr("figure_outlet").attr("children") = py::tuple(with_spacers(view, loading));
                static tbn::Ref runner;
                if (!runner) runner.set(py::cpp_function(&run_confirmed, py::name("calculate_anyway")));
                helper("execute_asynchronously")(runner.get(), view, render_id, frequency);
            },
            py::name("calculate_anyway"), py::arg("button"));
        py::object button = tbn::import("tabulon.widgets", "Button")(
            "description"_a = "Calculate result anyway - let's see what my browser can handle",
            "on_click"_a = calculate_anyway);
        py::list children;
        children.append(warning);
        children.append(button);
        self.attr("figure_outlet").attr("children") = py::tuple(with_spacers(self, children));
    } else {
        self.attr("notification_outlet").attr("children") = py::tuple(py::object(st["notification_output"]));
        self.attr("figure_outlet").attr("children") = py::tuple(py::object(st["figure_output"]));
    }
}

py::object frequency_or_controls(py::object self, py::object frequency) {
    if (!frequency.is_none()) return frequency;
    return read_frequency(self);
}

py::object amount_text(py::object frequency) { return py::str(frequency[py::int_(0)]); }


// The rest of a chart's state, then its controls and its first request.
void build_and_start(py::object self, py::dict st) {
    st["aborted_calculation"] = false;
    st["figure_output"] = py::list();
    st["notification_output"] = py::list();
    self.attr("state") = st;
    self.attr("_init_gui")();
    self.attr("_start_calculation")();
}

// The start of a chart's controls: the two outlets; returns the controls' callback.
py::object begin_gui(py::object self) {
    state_of(self)["rendering"] = true;
    self.attr("notification_outlet") = widgets("VBox")();
    self.attr("figure_outlet") = widgets("VBox")();
    return restart(self);
}

// ---------------------------------------------------------------- univariate

// The frame with a column of pyarrow's dates as datetimes (pandas makes no
// DatetimeIndex of dates to resample by); any other frame as it is.
py::object with_datetimes(py::object df, py::object column) {
    py::object values = df[column];
    if (!tbncols::arrow_dates(py::getattr(values, "dtype", py::none()))) return df;
    py::object copied = df.attr("copy")("deep"_a = false);
    copied.attr("__setitem__")(column, values.attr("astype")("datetime64[ns]"));
    return copied;
}

void univariate_init_embeddable(py::object self, py::object df, py::object column, py::kwargs) {
    ScanScope scope;
    df = with_datetimes(df, column);
    self.attr("df") = df;
    self.attr("column") = column;
    self.attr("spacer_list") = spacers();
    py::object alias = tbn::import("tabulon.explore.time_series_chart", "default_frequency")(df[column]);
    py::dict st;
    st["render_id"] = 0;
    st["datetime_column"] = column;
    st["default_frequency"] = alias;
    build_and_start(self, st);
}

void univariate_init_gui(py::object self) {
    py::dict st = state_of(self);
    py::object on_change = begin_gui(self);
    add_frequency_controls(self, st["default_frequency"], on_change);
    py::object count_per = next_to_select("Count per");
    py::object of_column = next_to_select("of <b>" + escaped(st["datetime_column"]) + "</b>");
    py::object line = widgets("HBox")(
        "children"_a = py::make_tuple(count_per, self.attr("frequency_amount"), self.attr("frequency_type"), of_column));
    line.attr("add_class")("tabulon-overflow-visible");

    py::object values = self.attr("df")[self.attr("column")];
    auto extremes = min_and_max(values);
    py::object minimum = extremes.first, maximum = extremes.second;
    py::object difference = maximum - minimum;
    const char *spacer = "<div style='width: 24px'></div>";
    py::object html = widgets("HTML");
    py::object facts = widgets("HBox")("children"_a = py::make_tuple(
        html(py::str("<b>Minimum:</b> " + escaped(minimum))), html(spacer),
        html(py::str("<b>Maximum:</b> " + escaped(maximum))), html(spacer),
        html(py::str("<b>Difference:</b> " + escaped(difference)))));
    self.attr("set_content")(html(py::str("<h3>Distribution of '" + escaped(st["datetime_column"]) + "'</h3>")),
                             facts, helper("VSpace")("xl"), line, self.attr("notification_outlet"),
                             self.attr("figure_outlet"));
}

void univariate_start_calculation(py::object self) {
    py::dict st = state_of(self);
    py::object render_id = py::object(st["render_id"]) + py::int_(1);
    st["render_id"] = render_id;
    self.attr("notification_outlet").attr("children") = py::tuple();
    py::list loading;
    loading.append(tbn::import("tabulon.explore.base", "get_loading_widget")());
    self.attr("figure_outlet").attr("children") = py::tuple(with_spacers(self, loading));
    st["aborted_calculation"] = false;
    try {
        estimate_and_finish(self, render_id, self.attr("df")[self.attr("column")]);
    } catch (py::error_already_set &e) {
        show_request_error(self, render_id, "The chart could not be calculated: " + error_text(e));
    }
}

void univariate_finish_calculation(py::object self, py::object render_id, py::object frequency) {
    py::dict st = state_of(self);
    py::object column = st["datetime_column"];
    frequency = frequency_or_controls(self, frequency);
    py::object result = tbn::import("tabulon.explore.time_series_chart", "_counts_per_interval")(
        self.attr("df"), column, frequency[py::int_(0)], frequency[py::int_(1)]);
    if (!is_newest(self, render_id)) return;
    py::object amount = frequency[py::int_(0)];
    std::string prefix = amount.equal(py::int_(1)) ? "" : tbn::str(amount) + " ";
    // Drawn from the table's two columns by position: the datetime column's label (a
    // two-level label, or "count") never meets the names of a frame.
    auto column_at = [&result](int i) {
        return result.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), i)].attr("to_numpy")();
    };
    py::dict labels;
    labels["x"] = py::str(column);
    labels["y"] = "count";
    py::object figure = tbn::import("plotly.express", "bar")(
        "x"_a = column_at(0), "y"_a = column_at(1), "labels"_a = labels,
        "title"_a = py::str("Count per " + prefix + tbn::str(frequency[py::int_(2)]) + " of " + tbn::str(column)));
    py::list figures;
    figures.append(figure_widget(figure));
    st["figure_output"] = figures;
    py::list notices;
    if (py::len(result) > tbn::import("tabulon.explore.time_series_chart", "THRESHOLD_FOR_THIN_BARS").cast<long>())
        notices.append(helper("notification")(
            "The bars are hardly visible because the frequency is too high. Please zoom in the chart or lower "
            "the frequency.",
            "type"_a = "info"));
    st["notification_output"] = notices;
    if (is_newest(self, render_id)) self.attr("_update_outlets")();
}

// ---------------------------------------------------------------- bivariate

const char *const NUMERIC_AGGREGATIONS[][2] = {
    {"Median", "median"},
    {"Mean/average", "mean"},
    {"Min", "min"},
    {"Max", "max"},
    {"Sum", "sum"},
    {"Count (size)", "size"},
    {"Count (excl. missings)", "count"},
    {"Number of unique values", "nunique"},
    {"Standard deviation - std", "std"},
    {"Variance", "var"},
    {"Standard error of the mean - sem", "sem"},
    {"Mean absolute deviation - mad", "mad"},
    {"Skew", "skew"},
};

const char *const CATEGORIC_AGGREGATIONS[][2] = {
    {"Number of unique values", "nunique"},
    {"Count (size)", "size"},
    {"Count (excl. missings)", "count"},
};

// pandas has no "mad" any more: the mean absolute deviation around the mean, named
// "mad" so that its column is labelled like the others.
py::object mean_absolute_deviation(py::object values) {
    py::object deviation = values - values.attr("mean")();
    return deviation.attr("abs")().attr("mean")();
}

py::list aggregation_functions(py::object names) {
    py::list out;
    for (py::handle name : names) {
        if (py::str(name).equal(py::str("mad"))) out.append(MeanAbsoluteDeviation.get());
        else out.append(name);
    }
    return out;
}

void bivariate_init_embeddable(py::object self, py::object df, py::object datetime_column, py::object target_column,
                               py::kwargs) {
    ScanScope scope;
    df = with_datetimes(df, datetime_column);
    self.attr("df") = df;
    self.attr("datetime_column") = datetime_column;
    self.attr("target_column") = target_column;
    self.attr("spacer_list") = spacers();
    // Complex numbers have no median, minimum or order: they are counted as categories.
    py::object target_dtype = self.attr("df")[self.attr("target_column")].attr("dtype");
    bool numeric = tbn::truthy(tbn::import("pandas.api.types", "is_numeric_dtype")(target_dtype)) &&
                   !tbn::truthy(tbn::import("pandas.api.types", "is_complex_dtype")(target_dtype));
    self.attr("aggregations_options") = tbn::import(
        "tabulon.explore.time_series_chart", numeric ? "NUMERIC_AGGREGATION_OPTIONS" : "CATEGORIC_AGGREGATION_OPTIONS");
    self.attr("default_frequency") =
        tbn::import("tabulon.explore.time_series_chart", "default_frequency")(df[datetime_column]);
    py::dict st;
    st["render_id"] = 0;
    build_and_start(self, st);
}

void bivariate_init_gui(py::object self) {
    py::dict st = state_of(self);
    py::object on_change = begin_gui(self);
    py::object options = self.attr("aggregations_options");
    py::list first;
    first.append(options[py::int_(0)][py::int_(1)]);
    self.attr("aggregations") = tbn::import("tabulon.widgets", "Multiselect")(
        "placeholder"_a = "Choose aggregation", "options"_a = options, "value"_a = first, "width"_a = "xl",
        "on_change"_a = on_change);
    add_frequency_controls(self, self.attr("default_frequency"), on_change);
    py::object per_label = next_to_select("per");
    py::object of_target = next_to_select("of <b>" + escaped(self.attr("target_column")) + "</b>");
    py::object of_datetime = next_to_select("of <b>" + escaped(self.attr("datetime_column")) + "</b>");
    py::object aggregation_line =
        widgets("HBox")("children"_a = py::make_tuple(self.attr("aggregations"), of_target));
    aggregation_line.attr("add_class")("tabulon-overflow-visible");
    py::object frequency_line = widgets("HBox")("children"_a = py::make_tuple(
        per_label, self.attr("frequency_amount"), self.attr("frequency_type"), of_datetime));
    frequency_line.attr("add_class")("tabulon-overflow-visible");
    self.attr("set_content")(aggregation_line, frequency_line, self.attr("notification_outlet"),
                             self.attr("figure_outlet"));
}

void bivariate_start_calculation(py::object self) {
    py::dict st = state_of(self);
    py::object render_id = py::object(st["render_id"]) + py::int_(1);
    st["render_id"] = render_id;
    self.attr("notification_outlet").attr("children") = py::tuple();
    try {
        if (py::len(self.attr("aggregations").attr("value")) == 0) {
            py::list children;
            children.append(helper("notification")(
                py::str("Please choose at least 1 aggregation e.g. 'mean' for <b>" +
                        escaped(self.attr("target_column")) + "</b>"),
                "type"_a = "info"));
            self.attr("figure_outlet").attr("children") = py::tuple(with_spacers(self, children));
            return;
        }
        py::list loading;
        loading.append(tbn::import("tabulon.explore.base", "get_loading_widget")());
        self.attr("figure_outlet").attr("children") = py::tuple(with_spacers(self, loading));
        st["aborted_calculation"] = false;
        estimate_and_finish(self, render_id, self.attr("df")[self.attr("datetime_column")]);
    } catch (py::error_already_set &e) {
        show_request_error(self, render_id, "The chart could not be calculated: " + error_text(e));
    }
}

void bivariate_finish_calculation(py::object self, py::object render_id, py::object frequency) {
    py::dict st = state_of(self);
    frequency = frequency_or_controls(self, frequency);
    py::object rule = amount_text(frequency) + py::str(frequency[py::int_(1)]);
    py::object datetime_column = self.attr("datetime_column");
    py::object target = self.attr("target_column");
    // The target alone over the datetime values, so that two-level labels stay labels.
    py::object table = datetime_indexed(self.attr("df")[target], self.attr("df")[datetime_column])
                           .attr("resample")(rule)
                           .attr("agg")(aggregation_functions(self.attr("aggregations").attr("value")));
    // "price" and "median" -> "price_median": the labels' text joined.
    std::string target_text = tbn::str(target);
    if (py::isinstance<py::tuple>(target)) {
        py::list parts;
        for (py::handle part : target) parts.append(py::str(part));
        target_text = tbn::str(py::str("_").attr("join")(parts));
    }
    py::list labels;
    for (py::handle name : table.attr("columns")) labels.append(py::str(target_text + "_" + tbn::str(name)));
    table.attr("columns") = labels;
    table.attr("index").attr("name") = py::str(datetime_column);
    table = table.attr("reset_index")().attr("dropna")();
    if (!is_newest(self, render_id)) return;
    self.attr("temp_df") = table;
    py::list columns;
    py::str datetime_text(datetime_column);
    for (py::handle label : table.attr("columns"))
        if (!py::str(label).equal(datetime_text)) columns.append(label);
    py::object figure = tbn::import("plotly.express", "line")(table, "x"_a = table.attr("columns")[py::int_(0)],
                                                             "y"_a = columns);
    py::list figures;
    figures.append(figure_widget(figure));
    st["figure_output"] = figures;
    if (is_newest(self, render_id)) self.attr("_update_outlets")();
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
    m.def("_counts_per_interval", &counts_per_interval, py::arg("df"), py::arg("column"), py::arg("amount"),
          py::arg("alias"), "The univariate chart's counts: a frame of the interval starts and their counts.");
    m.def("get_result_rows", &get_result_rows, py::arg("series"), py::arg("frequency_amount"),
          py::arg("frequency_label"),
          "The estimated number of rows of resampling the series at frequency_amount periods of the "
          "frequency labelled frequency_label: the whole periods that fit into its span.");

    py::list numeric, categoric;
    for (auto &row : NUMERIC_AGGREGATIONS) numeric.append(py::make_tuple(row[0], row[1]));
    for (auto &row : CATEGORIC_AGGREGATIONS) categoric.append(py::make_tuple(row[0], row[1]));
    m.attr("NUMERIC_AGGREGATION_OPTIONS") = numeric;
    m.attr("CATEGORIC_AGGREGATION_OPTIONS") = categoric;
    MeanAbsoluteDeviation.set(py::cpp_function(&mean_absolute_deviation, py::name("mad"), py::arg("values")));

    py::object AsyncEmbeddable = tbn::import("tabulon.explore.base", "AsyncEmbeddable");
    UnivariateChart.set(
        tbn::Class(m, "UnivariateTimeSeriesChart", {AsyncEmbeddable},
                   "Creates a (univariate) histogram for a datetime column.")
            .def("_init_gui", &univariate_init_gui)
            .def("_start_calculation", &univariate_start_calculation)
            .def("_finish_calculation", &univariate_finish_calculation, py::arg("render_id"),
                 py::arg("frequency") = py::none())
            .def("_update_outlets", &update_outlets, py::arg("render_id") = py::none())
            .def("init_embeddable", &univariate_init_embeddable, py::arg("df"), py::arg("column"))
            .finish());
    BivariateChart.set(
        tbn::Class(m, "BivariateTimeSeriesChart", {AsyncEmbeddable},
                   "A plot where x is a datetime and y is not a datetime (numeric or categorical): y is "
                   "aggregated with the aggregation functions that the user specifies and shown over time at "
                   "the selected frequency.")
            .def("_init_gui", &bivariate_init_gui)
            .def("_start_calculation", &bivariate_start_calculation)
            .def("_finish_calculation", &bivariate_finish_calculation, py::arg("render_id"),
                 py::arg("frequency") = py::none())
            .def("_update_outlets", &update_outlets, py::arg("render_id") = py::none())
            .def("init_embeddable", &bivariate_init_embeddable, py::arg("df"), py::arg("datetime_column"),
                 py::arg("target_column"))
            .finish());
}
