// Binning a column: `BucketColumn` puts the values of one column into bins with
// pd.cut or pd.qcut and assigns them to a column of the same DataFrame.
//
// The screen is built from parts that each get the screen as their first argument:
// - a bin provider per binning type (a fixed number of bins, fixed-interval bins,
//   custom named intervals, quantiles) that draws its inputs and writes the
//   right-hand side of the code line;
// - one label chooser (`LabelConfiguration` with its label options) and one chooser
//   of the inclusive bound (`CutLimitsConfiguration`), kept for the screen's life,
//   each writing a code piece: a text that is empty or begins with ", ".
//
// What the user types stays text until code is asked for. Counts, precisions and
// limits are then read as the numbers they denote and written as Python numbers, so
// a typed text never becomes code of its own.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"
#include "column_code.hpp"

#include <cmath>
#include <functional>

static tbn::Ref LabelOption, Empty, RangePrecision, DescendingCount, AscendingCount, LabelConfiguration,
    CutLimitsConfiguration, BinProvider, NumberOfBinsBinning, FixedIntervalBinning, Interval,
    CustomIntervalBinning, QuantileBinning, BucketColumn;

static py::object tbn_global(const char *attr);

namespace {

// Fixed-interval edges beyond this many bins are refused: such a list would not fit
// into a readable line of code, and a tiny width could exhaust the memory.
constexpr double MAX_FIXED_INTERVAL_BINS = 100000;

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object widget(const char *name) { return tbn::import("tabulon.widgets", name); }
py::object base_component(const char *name) {
    return tbn::import("tabulon.transformations.base_components", name);
}
py::object html_widget(const std::string &value) { return tbn::ipywidgets("HTML")(value); }

[[noreturn]] void raise_tabulon(const std::string &message) { tbn::raise(helper("TabulonError"), message); }

std::string code_of(py::handle value) { return tbn::str(helper("string_to_code")(value)); }
std::string df_old() { return tbncols::df_old(); }

// Pops a keyword-only argument with its default.
py::object pop(py::kwargs &kwargs, const char *name, py::object default_value) {
    if (kwargs.contains(name)) return kwargs.attr("pop")(name);
    return default_value;
}

bool is_empty_text(py::handle text) { return py::isinstance<py::str>(text) && py::len(text) == 0; }

std::string escaped(py::handle text) { return tbn::html_escape(tbn::str(text)); }

// The whole number that a typed text denotes (blanks around it are ignored).
py::object read_integer(py::handle text, const std::string &what) {
    if (is_empty_text(text)) raise_tabulon("The " + what + " is empty.<br>Please specify the " + what);
    try {
        return tbn::builtin("int")(py::str(text));
    } catch (py::error_already_set &) {
    }
    raise_tabulon("The " + what + " needs to be a whole number (e.g. 4 or 10), not <b>" + escaped(text) +
                  "</b>.<br>Please type a whole number");
}

// The number that a typed text denotes: an integer, else a float (infinities
// included, nan refused).
py::object read_number(py::handle text, const std::string &what) {
    py::object stripped = py::str(text).attr("strip")();
    try {
        return tbn::builtin("int")(stripped);
    } catch (py::error_already_set &) {
    }
    try {
        py::object value = tbn::builtin("float")(stripped);
        if (!std::isnan(value.cast<double>())) return value;
    } catch (py::error_already_set &) {
    }
    raise_tabulon("The " + what + " needs to be a number (e.g. 10 or -2.5), not <b>" + escaped(text) +
                  "</b>.<br>Please type a number");
}

bool is_real_number(py::handle value) {
    return (PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())) && !PyBool_Check(value.ptr());
}

py::object text_value(py::handle self, const char *input) { return self.attr(input).attr("value"); }

py::object transformation_of(py::handle self) { return self.attr("transformation"); }

bool binning_type_is(py::handle self, const char *constant);

// What binning needs to know of the chosen column's values.
struct Values {
    bool half_floats = false;  // float16, which pandas cannot make bins of: binned as float32
    bool complex_numbers = false;
    long infinite = 0;         // +-inf cells
    bool above = false;        // whether inf is among them
    bool below = false;        // whether -inf is
    long binnable = 0;         // cells that are neither missing nor infinite
    double low = 0, high = 0;  // the smallest and the largest binnable value, when numbers
    bool numbers = false;
};

Values values_of(py::handle series) {
    Values v;
    py::object types = tbn::import("pandas.api.types");
    py::object dtype = series.attr("dtype");
    v.complex_numbers = tbn::truthy(types.attr("is_complex_dtype")(dtype));
    v.half_floats = tbn::str(dtype) == "float16";
    bool floats = tbn::truthy(types.attr("is_float_dtype")(dtype));
    bool numbers = !v.complex_numbers && !tbn::truthy(types.attr("is_bool_dtype")(dtype)) &&
                   tbn::truthy(types.attr("is_numeric_dtype")(dtype));
    py::object np = tbn::import("numpy");
    if (numbers && py::isinstance(dtype, np.attr("dtype")) && py::len(series) > 0) {
        // numpy numbers: the smallest and the largest value, one pass each. Both finite
        // means no value is missing (NaN would be the minimum) or infinite.
        py::object array = series.attr("to_numpy")();
        double low = py::object(array.attr("min")()).cast<double>();
        double high = py::object(array.attr("max")()).cast<double>();
        if (std::isfinite(low) && std::isfinite(high)) {
            v.binnable = static_cast<long>(py::len(series));
            v.low = low;
            v.high = high;
            v.numbers = true;
            return v;
        }
    }
    py::object present = series.attr("notna")();
    v.binnable = py::object(present.attr("sum")()).cast<long>();
    if (!numbers) return v;
    py::object array = series.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = np.attr("nan"));
    if (floats) {
        v.infinite = py::object(np.attr("isinf")(array).attr("sum")()).cast<long>();
        v.binnable -= v.infinite;
        if (v.infinite > 0) {
            v.above = tbn::truthy(np.attr("isposinf")(array).attr("any")());
            v.below = tbn::truthy(np.attr("isneginf")(array).attr("any")());
        }
    }
    if (v.binnable > 0) {
        py::object finite = array[np.attr("isfinite")(array)];
        v.low = py::object(finite.attr("min")()).cast<double>();
        v.high = py::object(finite.attr("max")()).cast<double>();
        v.numbers = true;
    }
    return v;
}

// The values of the chosen column, counted once per execution: an execution asks for
// them in its check, its code (twice) and its description, and each count is a pass
// over the column. Outside an execution (the code preview) they are counted anew.
Values values_for(py::handle transformation) {
    py::object cache = py::getattr(transformation, "_values_cache", py::none());
    if (cache.is_none()) return values_of(transformation.attr("get_series")());
    py::tuple key = py::make_tuple(tbn::builtin("id")(transformation.attr("get_df")()),
                                   transformation.attr("column_selector").attr("value"));
    py::object known = cache.attr("get")(key);
    if (!known.is_none()) {
        py::tuple t = known;
        Values v;
        v.half_floats = t[0].cast<bool>();
        v.complex_numbers = t[1].cast<bool>();
        v.infinite = t[2].cast<long>();
        v.binnable = t[3].cast<long>();
        v.low = t[4].cast<double>();
        v.high = t[5].cast<double>();
        v.numbers = t[6].cast<bool>();
        v.above = t[7].cast<bool>();
        v.below = t[8].cast<bool>();
        return v;
    }
    Values v = values_of(transformation.attr("get_series")());
    cache[key] = py::make_tuple(v.half_floats, v.complex_numbers, v.infinite, v.binnable, v.low, v.high, v.numbers,
                                v.above, v.below);
    return v;
}

py::object chosen_label(py::handle transformation) { return transformation.attr("column_selector").attr("value"); }

// The chosen column, checked for what a screen that bins one column needs: a choice,
// one column under its label, a label that code can name.
void check_choice(py::handle transformation) {
    py::object df = transformation.attr("get_df")();
    py::object label = chosen_label(transformation);
    if (label.is_none() && !tbn::truthy(df.attr("columns").attr("__contains__")(label)))
        raise_tabulon("Please choose a column");
    tbncols::refuse_shared_label(df, label);
    tbncols::label_literal(label);
}

bool bins_by_count(py::handle transformation) {
    return !binning_type_is(transformation, "CUSTOM_INTERVAL_BINS") &&
           !binning_type_is(transformation, "FIXED_INTERVAL_BINS");
}

// DF_OLD[<column>] as the providers bin it: float16 values as float32.
std::string series_code(py::handle transformation) {
    check_choice(transformation);
    std::string code = df_old() + "[" + tbncols::label_literal(chosen_label(transformation)) + "]";
    if (values_for(transformation).half_floats) code += ".astype('float32')";
    return code;
}

// A number of bins or quantiles over a column that holds inf or -inf: pandas makes
// neither over infinite values. The bins are the ones pandas makes of the finite
// values (`make(finite values)` gives their edges), with the lowest edge opened to
// -inf when the column holds -inf and the highest to inf when it holds inf, so that
// every value lands in a bin. The edges are written into the code, the infinite ones
// as np.inf.
std::string opened_edges(py::handle transformation, const Values &v, const std::function<py::object(py::object)> &make) {
    py::list infinities;
    infinities.append(INFINITY);
    infinities.append(-INFINITY);
    py::object series = transformation.attr("get_series")();
    if (v.half_floats) series = series.attr("astype")("float32");
    py::list edges = make(series.attr("replace")(infinities, NAN)).attr("tolist")();
    std::string code = "[";
    for (size_t i = 0, n = edges.size(); i < n; ++i) {
        if (i > 0) code += ", ";
        if (i == 0 && v.below)
            code += "-np.inf";
        else if (i + 1 == n && v.above)
            code += "np.inf";
        else
            code += tbn::repr(tbn::builtin("float")(edges[i]));
    }
    return code + "]";
}

std::string label_piece(py::handle transformation) {
    return tbn::str(transformation.attr("label_config").attr("get_label_kwargs")());
}

std::string cut_piece(py::handle transformation, bool consider_lowest) {
    return tbn::str(transformation.attr("get_bin_cut_kwargs")("consider_lowest"_a = consider_lowest));
}

// ------------------------------------------------------------- label options

void label_option_init(py::object self, py::object transformation, py::args args, py::kwargs kwargs) {
    py::object focus = pop(kwargs, "focus_after_init", py::bool_(false));
    tbn::super(LabelOption.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("transformation") = transformation;
    self.attr("focus_after_init") = focus;
}

py::object count_input(py::handle self) {
    return widget("Text")("description"_a = "Start counting at", "placeholder"_a = "Min count", "value"_a = "1",
                          "focus_after_init"_a = self.attr("focus_after_init"),
                          "execute"_a = transformation_of(self));
}

void range_precision_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(RangePrecision.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("precision") = widget("Text")(
        "description"_a = "Bin label precision", "value"_a = "3", "width"_a = "lg",
        "focus_after_init"_a = self.attr("focus_after_init"), "execute"_a = transformation_of(self));
    self.attr("children") = py::make_tuple(self.attr("precision"));
}

void count_init(py::handle cls, py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("min_count") = count_input(self);
    self.attr("children") = py::make_tuple(self.attr("min_count"));
}

// The start of the count and the number of bins of the current provider.
std::pair<py::object, py::object> count_range(py::handle self) {
    py::object start = read_integer(text_value(self, "min_count"), "start of the count");
    py::object count_text = transformation_of(self).attr("bin_provider").attr("get_bin_count")();
    py::object count = read_integer(count_text, "number of bins");
    return {start, count};
}

std::string ascending_labels(py::object self) {
    auto [s, n] = count_range(self);
    py::object stop = s.attr("__add__")(n);
    return ", labels=np.arange(" + tbn::str(s) + ", " + tbn::str(stop) + ", 1)";
}

std::string descending_labels(py::object self) {
    auto [s, n] = count_range(self);
    py::object one = py::int_(1);
    py::object first = s.attr("__add__")(n).attr("__sub__")(one);
    py::object stop = s.attr("__sub__")(one);
    return ", labels=np.arange(" + tbn::str(first) + ", " + tbn::str(stop) + ", -1)";
}

// ------------------------------------------------------------- label and cut-limit choosers

void label_configuration_init(py::object self, py::object transformation) {
    tbn::super(LabelConfiguration.handle(), self).attr("__init__")();
    self.attr("transformation") = transformation;
    py::list options;
    for (const char *name : {"DEFAULT_LABELS", "RANGE_LABELS", "ASCENDING_COUNT_LABELS", "DESCENDING_COUNT_LABELS"})
        options.append(tbn_global(name));
    self.attr("labels_type") =
        widget("Singleselect")("options"_a = options, "placeholder"_a = "Label style", "set_soft_value"_a = true,
                               "width"_a = "lg", "on_change"_a = self.attr("update_config_option"));
    self.attr("config_outlet") = tbn::ipywidgets("HBox")();
    self.attr("update_config_option")("focus_after_init"_a = false);
    self.attr("children") = py::make_tuple(self.attr("labels_type"), self.attr("config_outlet"));
}

void label_configuration_update(py::object self, py::args, py::kwargs kwargs) {
    py::object focus = pop(kwargs, "focus_after_init", py::bool_(true));
    py::object cls = tbn_global("LABEL_CONFIGURATIONS")[self.attr("labels_type").attr("value")];
    self.attr("config_option") = cls(self.attr("transformation"), "focus_after_init"_a = focus);
    self.attr("config_outlet").attr("children") = py::make_tuple(self.attr("config_option"));
}

void cut_limits_init(py::object self, py::object transformation) {
    tbn::super(CutLimitsConfiguration.handle(), self).attr("__init__")();
    self.attr("transformation") = transformation;
    py::list options;
    options.append(tbn_global("UPPER_BOUND_INCLUSIVE"));
    options.append(tbn_global("LOWER_BOUND_INCLUSIVE"));
    self.attr("dropdown") = widget("Singleselect")("options"_a = options, "placeholder"_a = "Bin cutting style",
                                                   "set_soft_value"_a = true, "width"_a = "lg");
    self.attr("children") = py::make_tuple(self.attr("dropdown"));
}

bool lower_bound_inclusive(py::handle cut_limits) {
    return py::object(cut_limits.attr("dropdown").attr("value")).equal(tbn_global("LOWER_BOUND_INCLUSIVE"));
}

std::string cut_limits_piece(py::object self, bool consider_lowest) {
    if (lower_bound_inclusive(self)) return ", right=False";
    return consider_lowest ? ", include_lowest=True" : "";
}

// ------------------------------------------------------------- bin providers

void bin_provider_init(py::object self, py::object transformation, py::args args, py::kwargs kwargs) {
    py::object focus = pop(kwargs, "focus_after_init", py::bool_(false));
    tbn::super(BinProvider.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("transformation") = transformation;
    self.attr("focus_after_init") = focus;
}

void number_of_bins_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(NumberOfBinsBinning.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("number_of_bins") =
        widget("Text")("placeholder"_a = "Number of bins, e.g. 10", "width"_a = "lg",
                       "focus_after_init"_a = self.attr("focus_after_init"), "execute"_a = transformation_of(self));
    self.attr("children") = py::make_tuple(self.attr("number_of_bins"));
}

std::string number_of_bins_code(py::object self) {
    py::object transformation = transformation_of(self);
    std::string column = series_code(transformation);
    py::object bins = read_integer(text_value(self, "number_of_bins"), "number of bins");
    std::string cut = cut_piece(transformation, false);
    std::string labels = label_piece(transformation);
    Values v = values_for(transformation);
    if (v.infinite == 0 || v.binnable == 0)
        return "pd.cut(" + column + ", bins=" + tbn::repr(bins) + cut + labels + ")";
    bool right = cut.empty();
    // A bin that includes its lower bound ends before its upper one: none can hold inf.
    if (v.above && !right)
        raise_tabulon("The column '" + escaped(chosen_label(transformation)) +
                      "' holds the value inf, which no bin that includes its lower bound can hold.<br>"
                      "Please choose \"" + tbn::str(tbn_global("UPPER_BOUND_INCLUSIVE")) +
                      "\" or another type of bins");
    std::string edges = opened_edges(transformation, v, [&](py::object finite) -> py::object {
        return tbn::import("pandas", "cut")(finite, "bins"_a = bins, "right"_a = right, "retbins"_a = true)[py::int_(1)];
    });
    if (right && v.below) cut = ", include_lowest=True";  // -inf is the lowest edge itself
    return "pd.cut(" + column + ", bins=" + edges + cut + labels + ")";
}

void fixed_interval_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(FixedIntervalBinning.handle(), self).attr("__init__")(*args, **kwargs);
    py::object text = widget("Text");
    py::object transformation = transformation_of(self);
    self.attr("bin_width") = text("description"_a = "Bin width", "placeholder"_a = "Bin width, e.g. 10",
                                  "focus_after_init"_a = true, "width"_a = "lg", "execute"_a = transformation);
    self.attr("min_value") = text("description"_a = "Min value, empty for MIN(column)",
                                  "placeholder"_a = "Min value, optional", "execute"_a = transformation);
    self.attr("max_value") = text("description"_a = "Max value, empty for MAX(column)",
                                  "placeholder"_a = "Max value, optional", "execute"_a = transformation);
    self.attr("children") = py::make_tuple(self.attr("bin_width"), self.attr("min_value"), self.attr("max_value"));
}

// A limit of the range: the typed number, or the column's minimum or maximum.
py::object range_limit(py::handle self, const char *input, const char *reduction, const char *what) {
    py::object text = text_value(self, input);
    if (!is_empty_text(text)) return read_number(text, std::string(what) + " value");
    py::object transformation = transformation_of(self);
    check_choice(transformation);
    py::object series = transformation.attr("get_series")();
    // Infinite values fall outside every bin of a finite range: the range is the finite values'.
    if (values_for(transformation).infinite > 0) {
        py::list infinities;
        infinities.append(INFINITY);
        infinities.append(-INFINITY);
        series = series.attr("replace")(infinities, NAN);
    }
    py::object value = series.attr(reduction)();
    if (py::isinstance(value, tbn::import("numpy", "generic"))) value = value.attr("item")();
    if (!is_real_number(value) || std::isnan(value.cast<double>()))
        raise_tabulon("The " + std::string(what) + " of the column '" +
                      escaped(transformation.attr("column_selector").attr("value")) +
                      "' is not a number.<br>Please type the " + what + " value or choose a numeric column");
    return value;
}

// The bin edges: from the lower limit upwards in steps of the width, below the upper
// limit, then the upper limit itself. numpy may overshoot the stop with a float
// step, so every edge at or above the upper limit is left out before it is added.
py::list fixed_interval_edges(py::object self) {
    py::object width_text = text_value(self, "bin_width");
    if (is_empty_text(width_text)) raise_tabulon("The bin width is empty.<br>Please specify the bin width");
    py::object lower = range_limit(self, "min_value", "min", "min");
    py::object upper = range_limit(self, "max_value", "max", "max");
    py::object width = read_number(width_text, "bin width");
    double lo = lower.cast<double>(), hi = upper.cast<double>(), w = width.cast<double>();
    // Without a positive width and a range to divide, pd.cut would make every value
    // missing (and the default new column is the binned column itself).
    if (!(w > 0))
        raise_tabulon("The bin width needs to be greater than 0, not <b>" + escaped(width_text) +
                      "</b>.<br>Please type a positive bin width");
    if (!(hi > lo)) {
        bool typed = !is_empty_text(text_value(self, "min_value")) || !is_empty_text(text_value(self, "max_value"));
        if (!typed)
            raise_tabulon("The column '" + escaped(transformation_of(self).attr("column_selector").attr("value")) +
                          "' holds only one value (<b>" + escaped(lower) +
                          "</b>), so there is no range to divide into bins.<br>"
                          "Please type a min and a max value, or choose another type of bins");
        raise_tabulon("The min value (<b>" + escaped(lower) + "</b>) needs to be smaller than the max value (<b>" +
                      escaped(upper) + "</b>).<br>Please change the min or the max value");
    }
    py::list edges;
    {
        if ((hi - lo) / w > MAX_FIXED_INTERVAL_BINS)
            raise_tabulon("The bin width <b>" + escaped(width) + "</b> gives more than 100000 bins.<br>"
                          "Please choose a larger bin width");
        py::list stepped = tbn::import("numpy", "arange")(lower, upper, width).attr("tolist")();
        for (py::handle edge : stepped)
            if (py::bool_(py::reinterpret_borrow<py::object>(edge) < upper)) edges.append(edge);
    }
    edges.append(upper);
    return edges;
}

std::string fixed_interval_code(py::object self) {
    py::object transformation = transformation_of(self);
    std::string column = series_code(transformation);
    std::string edges = tbn::str(self.attr("_get_range_code")());
    std::string cut = cut_piece(transformation, true);
    std::string labels = label_piece(transformation);
    return "pd.cut(" + column + ", bins=" + edges + cut + labels + ")";
}

void interval_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object transformation = pop(kwargs, "transformation", py::none());
    py::object focus = pop(kwargs, "focus_after_init", py::bool_(false));
    tbn::super(Interval.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("transformation") = transformation;
    py::object text = widget("Text");
    self.attr("from_") =
        text("placeholder"_a = "From", "focus_after_init"_a = focus, "width"_a = "xxs", "execute"_a = transformation);
    self.attr("to_") = text("placeholder"_a = "To", "width"_a = "xxs", "execute"_a = transformation);
    self.attr("label") = text("placeholder"_a = "Label", "width"_a = "sm", "execute"_a = transformation);
    self.attr("children") = py::make_tuple(self.attr("from_"), self.attr("to_"), self.attr("label"),
                                           self.attr("delete_selector_button"));
}

py::tuple interval_get_interval(py::object self) {
    py::object from = text_value(self, "from_");
    py::object to = text_value(self, "to_");
    if (is_empty_text(from) || is_empty_text(to))
        raise_tabulon("There is an empty interval limit.<br>Please specify all interval limits");
    py::object lower = read_number(from, "interval limit");
    py::object upper = read_number(to, "interval limit");
    return py::make_tuple(lower, upper);
}

py::object interval_get_label(py::object self) {
    py::object label = text_value(self, "label");
    if (is_empty_text(label)) raise_tabulon("There is an empty interval label.<br>Please specify all interval labels");
    return label;
}

void custom_interval_init(py::object self, py::args args, py::kwargs kwargs) {
    // The base stores the transformation before the group asks for its first row.
    tbn::super(CustomIntervalBinning.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("init_selector_group")("add_button_text"_a = "add interval");
    self.attr("children") = py::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
}

py::object custom_interval_create_selector(py::object self, py::object show_delete_button,
                                           py::object focus_after_init, py::kwargs) {
    return Interval.get()("transformation"_a = transformation_of(self), "selector_group"_a = self,
                          "show_delete_button"_a = show_delete_button, "focus_after_init"_a = focus_after_init);
}

void ensure_labels_are_valid(py::object, py::object labels) {
    if (py::len(py::set(labels)) < py::len(labels))
        raise_tabulon("There are currently duplicate interval labels.<br>"
                      "Please make sure that all interval labels are unique");
}

std::string interval_text(py::handle interval) {
    return "<b>" + escaped(interval[py::int_(0)]) + " to " + escaped(interval[py::int_(1)]) + "</b>";
}

// Every interval ends after it starts, and no two intervals overlap (they may touch):
// pandas would stop with a traceback.
void check_intervals(py::list intervals) {
    for (py::handle interval : intervals)
        if (!(interval[py::int_(0)].cast<double>() < interval[py::int_(1)].cast<double>()))
            raise_tabulon("The interval " + interval_text(interval) + " does not end after it starts.<br>"
                          "Please type a From value that is smaller than its To value");
    py::list ordered = tbn::builtin("sorted")(intervals);
    for (size_t i = 1; i < ordered.size(); ++i)
        if (ordered[i - 1][py::int_(1)].cast<double>() > ordered[i][py::int_(0)].cast<double>())
            raise_tabulon("The intervals " + interval_text(ordered[i - 1]) + " and " + interval_text(ordered[i]) +
                          " overlap.<br>Please change the limits so that every value falls into one interval at most");
}

// pandas takes the closed side of every bin from the IntervalIndex itself and
// ignores `right` and `include_lowest` for such bins, so the bound choice is written
// as the index's `closed`.
std::string custom_interval_code(py::object self) {
    py::object transformation = transformation_of(self);
    std::string column = series_code(transformation);
    py::list intervals;
    for (py::handle row : py::list(self.attr("get_selectors")())) intervals.append(row.attr("get_interval")());
    check_intervals(intervals);
    bool lower_inclusive = cut_piece(transformation, true) == ", right=False";
    std::string bins = "pd.IntervalIndex.from_tuples(" + code_of(intervals) + ", closed=" +
                       (lower_inclusive ? "'left'" : "'right'") + ")";
    py::list labels;
    for (py::handle row : py::list(self.attr("get_selectors")())) labels.append(row.attr("get_label")());
    self.attr("_ensure_labels_are_valid")(labels);
    return "pd.cut(" + column + ", bins=" + bins + ").cat.rename_categories(" + code_of(labels) +
           ")";
}

void quantile_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(QuantileBinning.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("number_of_quantiles") =
        widget("Text")("description"_a = "Number of quantiles", "placeholder"_a = "Quantiles, e.g. 10",
                       "focus_after_init"_a = true, "width"_a = "lg", "execute"_a = transformation_of(self));
    self.attr("children") = py::make_tuple(self.attr("number_of_quantiles"));
}

std::string quantile_code(py::object self) {
    py::object transformation = transformation_of(self);
    std::string column = series_code(transformation);
    py::object q = read_integer(text_value(self, "number_of_quantiles"), "number of quantiles");
    std::string labels = label_piece(transformation);
    Values v = values_for(transformation);
    if (v.infinite == 0 || v.binnable == 0) return "pd.qcut(" + column + ", q=" + tbn::repr(q) + labels + ")";
    // the quantiles of the finite values, with the outer bins open to -inf and inf;
    // pd.cut with these edges makes what pd.qcut makes (lowest edge included)
    std::string edges = opened_edges(transformation, v, [&](py::object finite) -> py::object {
        return tbn::import("pandas", "qcut")(finite, "q"_a = q, "retbins"_a = true)[py::int_(1)];
    });
    return "pd.cut(" + column + ", bins=" + edges + ", include_lowest=True" + labels + ")";
}

// ------------------------------------------------------------- the screen

void bucket_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object column = pop(kwargs, "column", py::none());
    tbn::super(BucketColumn.handle(), self).attr("__init__")(*args, **kwargs);
    bool column_given = !column.is_none();
    py::object singleselect = widget("Singleselect");
    self.attr("column_selector") = singleselect(
        "options"_a = tbncols::widget_options(self.attr("get_df")().attr("columns")),
        "placeholder"_a = "Choose column", "value"_a = column, "focus_after_init"_a = !column_given,
        "set_soft_value"_a = true, "width"_a = "lg",
        "on_change"_a = tbn::bind(py::cpp_function([](py::object screen, py::object select) {
                                      screen.attr("set_column")(select.attr("value"));
                                  }),
                                  self));
    py::list types;
    for (py::handle key : tbn_global("BIN_PROVIDERS")) types.append(key);
    self.attr("binning_type") =
        singleselect("options"_a = types, "placeholder"_a = "Choose bin type", "set_soft_value"_a = true,
                     "focus_after_init"_a = column_given, "width"_a = "lg",
                     "on_change"_a = self.attr("update_bin_provider"));
    py::object hbox = tbn::ipywidgets("HBox"), vbox = tbn::ipywidgets("VBox");
    self.attr("bin_outlet") = hbox();
    self.attr("label_outlet") = vbox();
    self.attr("label_config") = LabelConfiguration.get()(self);
    self.attr("cut_limits_outlet") = vbox();
    self.attr("cut_limits_config") = CutLimitsConfiguration.get()(self);
    self.attr("bin_provider") = py::none();
    self.attr("update_bin_provider")("focus_after_init"_a = false);
    self.attr("set_column")(self.attr("column_selector").attr("value"));
}

void bucket_update_bin_provider(py::object self, py::args, py::kwargs kwargs) {
    py::object focus = pop(kwargs, "focus_after_init", py::bool_(true));
    py::object cls = tbn_global("BIN_PROVIDERS")[self.attr("binning_type").attr("value")];
    self.attr("bin_provider") = cls(self, "focus_after_init"_a = focus);
    self.attr("bin_outlet").attr("children") = py::make_tuple(self.attr("bin_provider"));
    self.attr("_update_label_outlet")();
    self.attr("_update_cut_limits_outlet")();
}

bool binning_type_is(py::handle self, const char *constant) {
    return py::object(self.attr("binning_type").attr("value")).equal(tbn_global(constant));
}

void bucket_update_label_outlet(py::object self) {
    py::object outlet = self.attr("label_outlet");
    if (binning_type_is(self, "CUSTOM_INTERVAL_BINS"))
        outlet.attr("children") = py::tuple();
    else
        outlet.attr("children") = py::make_tuple(html_widget("with"), self.attr("label_config"));
}

void bucket_update_cut_limits_outlet(py::object self) {
    py::object outlet = self.attr("cut_limits_outlet");
    if (binning_type_is(self, "QUANTILE_BINS"))
        outlet.attr("children") = py::tuple();
    else
        outlet.attr("children") = py::make_tuple(html_widget("and make"), self.attr("cut_limits_config"));
}

void bucket_render(py::object self) {
    self.attr("set_title")("Bin column");
    self.attr("set_content")(self.attr("column_selector"), html_widget("into"), self.attr("binning_type"),
                             self.attr("bin_outlet"), self.attr("label_outlet"), self.attr("cut_limits_outlet"),
                             self.attr("column_renamer_group"));
}

// A column with nothing to bin, or with values that no bins can divide, is refused
// with a plain message naming it; so is a binning that pandas refuses on its values.
bool holds_numbers_or_dates(py::handle dtype) {
    py::object types = tbn::import("pandas.api.types");
    return tbn::truthy(types.attr("is_numeric_dtype")(dtype)) ||
           tbn::truthy(types.attr("is_datetime64_any_dtype")(dtype)) ||
           tbn::truthy(types.attr("is_timedelta64_dtype")(dtype));
}

std::string no_numbers_message(const std::string &name, py::handle dtype) {
    return "The column " + name + " holds no numbers or dates to put into bins (its data type is <b>" +
           escaped(dtype) + "</b>).<br>Please choose a numeric column, or change its data type first";
}

// Refuses what can be told without making the bins: a column without values to bin,
// of a type pandas cannot bin, values too far apart, inputs that make no bins. The
// bins are made once, by the execution.
bool bucket_is_valid(py::object self) {
    check_choice(self);
    std::string name = "'" + escaped(chosen_label(self)) + "'";
    Values v = values_for(self);
    if (v.complex_numbers)
        raise_tabulon("The column " + name + " holds complex numbers, which have no order to put into bins.<br>"
                      "Please choose another column");
    if (v.binnable == 0)
        raise_tabulon("The column " + name + " holds no values to put into bins (" +
                      (py::len(self.attr("get_df")()) == 0 ? std::string("it has no rows")
                                                           : std::string("only missing or infinite values")) +
                      ").<br>Please choose another column");
    if (v.numbers && bins_by_count(self) && !std::isfinite(v.high - v.low))
        raise_tabulon("The values of the column " + name + " span too wide a range (from <b>" +
                      escaped(py::float_(v.low)) + "</b> to <b>" + escaped(py::float_(v.high)) +
                      "</b>) to divide into bins.<br>Please choose fixed-interval bins or custom intervals");
    // Columns pandas cannot bin by their type; a column of objects is tried, and
    // pandas' refusal of its values becomes a plain message (get_exception_message).
    py::object types = tbn::import("pandas.api.types");
    py::object dtype = self.attr("get_series")().attr("dtype");
    if (!holds_numbers_or_dates(dtype) && !tbn::truthy(types.attr("is_object_dtype")(dtype)))
        raise_tabulon(no_numbers_message(name, dtype));
    // The inputs of the bins (counts, limits, intervals, labels) are read and checked here.
    self.attr("bin_provider").attr("get_code")();
    return true;
}

// pandas' refusal of the values while the bins are made, as a plain message.
py::object bucket_exception_message(py::object self, py::object exception) {
    if (py::isinstance(exception, helper("TabulonError"))) return py::none();
    if (!py::isinstance(exception, py::handle(PyExc_ValueError)) && !py::isinstance(exception, py::handle(PyExc_TypeError)))
        return py::none();
    std::string name = "'" + escaped(chosen_label(self)) + "'";
    std::string text;
    try {
        py::object dtype = self.attr("get_series")().attr("dtype");
        if (!holds_numbers_or_dates(dtype)) text = no_numbers_message(name, dtype);
    } catch (py::error_already_set &) {
    }
    std::string said = tbn::str(exception);
    if (text.empty() && binning_type_is(self, "QUANTILE_BINS") && said.rfind("Bin edges must be unique", 0) == 0)
        text = "The column " + name + " has too few different values for that many quantiles.<br>"
               "Please choose fewer quantiles or another type of bins";
    if (text.empty())
        text = "The column " + name + " cannot be put into these bins: " + tbn::html_escape(said) +
               "<br>Please change the bins or choose another column";
    return helper("notification")(text, "type"_a = "error");
}

// The description says where the infinite values are: in the outer bins of a number
// of bins or quantiles, which reach to -inf and inf; outside the fixed intervals, which
// divide the range of the finite values (custom intervals say their range themselves).
std::string bucket_description(py::object self) {
    std::string text = "<b>Bin column</b>";
    py::object label = chosen_label(self);
    py::object df = self.attr("get_df")();
    if (tbncols::is_shared_label(df, label) || !tbn::truthy(df.attr("columns").attr("__contains__")(label)))
        return text;
    long infinite = values_for(self).infinite;
    if (infinite == 0 || binning_type_is(self, "CUSTOM_INTERVAL_BINS")) return text;
    text += " '" + escaped(label) + "': " + std::to_string(infinite) +
            (infinite == 1 ? " infinite value is" : " infinite values are");
    if (bins_by_count(self)) return text + " in the outer bins, which reach to -inf or inf";
    return text + " left out of the bins and missing in the result";
}

// The execution, with the column's values counted once for all its steps.
py::object bucket_execute_internal(py::object self, py::args args, py::kwargs kwargs) {
    self.attr("_values_cache") = py::dict();
    try {
        py::object result = tbn::super(BucketColumn.handle(), self).attr("_execute_internal")(*args, **kwargs);
        self.attr("_values_cache") = py::none();
        return result;
    } catch (...) {
        self.attr("_values_cache") = py::none();
        throw;
    }
}

std::string bucket_get_code(py::object self) {
    py::object name = tbncols::typed_target_label(self.attr("get_df")(), py::getattr(self, "column", py::none()),
                                                  self.attr("new_column_name_input").attr("value"));
    return df_old() + "[" + tbncols::label_literal(name) + "] = " + tbn::str(self.attr("bin_provider").attr("get_code")());
}

}  // namespace

TBN_MODULE(bucket_column, m) {
    py::object VBox = tbn::ipywidgets("VBox");
    py::object HBox = tbn::ipywidgets("HBox");

    m.attr("FIXED_NUMBER_OF_BINS") = "A fixed number of bins";
    m.attr("FIXED_INTERVAL_BINS") = "Fixed-interval bins";
    m.attr("CUSTOM_INTERVAL_BINS") = "Custom, named intervals";
    m.attr("QUANTILE_BINS") = "Quantile bins";
    m.attr("DEFAULT_LABELS") = "Default labels";
    m.attr("RANGE_LABELS") = "Custom Range labels, e.g. (0, 1]";
    m.attr("ASCENDING_COUNT_LABELS") = "Ascending count, e.g. 1, 2, ...";
    m.attr("DESCENDING_COUNT_LABELS") = "Descending count, e.g. 10, 9, ...";
    m.attr("LOWER_BOUND_INCLUSIVE") = "Lower bound inclusive, e.g. [0, 1)";
    m.attr("UPPER_BOUND_INCLUSIVE") = "Upper bound inclusive, e.g. (0, 1]";

    LabelOption.set(tbn::Class(m, "LabelOption", {VBox})
                        .def_init(&label_option_init, py::arg("transformation"))
                        .def("get_label_kwargs", [](py::object) -> py::object { tbn::raise_not_implemented(); })
                        .finish());
    Empty.set(tbn::Class(m, "Empty", {LabelOption.get()})
                  .def("get_label_kwargs", [](py::object) { return std::string(); })
                  .finish());
    RangePrecision.set(tbn::Class(m, "RangePrecision", {LabelOption.get()})
                           .def_init(&range_precision_init)
                           .def("get_label_kwargs",
                                [](py::object self) {
                                    py::object precision = read_integer(text_value(self, "precision"),
                                                                        "bin label precision");
                                    return ", precision=" + tbn::repr(precision);
                                })
                           .finish());
    DescendingCount.set(tbn::Class(m, "DescendingCount", {LabelOption.get()})
                            .def_init([](py::object self, py::args args, py::kwargs kwargs) {
                                count_init(DescendingCount.handle(), self, args, kwargs);
                            })
                            .def("get_label_kwargs", &descending_labels)
                            .finish());
    AscendingCount.set(tbn::Class(m, "AscendingCount", {LabelOption.get()})
                           .def_init([](py::object self, py::args args, py::kwargs kwargs) {
                               count_init(AscendingCount.handle(), self, args, kwargs);
                           })
                           .def("get_label_kwargs", &ascending_labels)
                           .finish());

    py::dict label_configurations;
    label_configurations[m.attr("DEFAULT_LABELS")] = Empty.get();
    label_configurations[m.attr("RANGE_LABELS")] = RangePrecision.get();
    label_configurations[m.attr("ASCENDING_COUNT_LABELS")] = AscendingCount.get();
    label_configurations[m.attr("DESCENDING_COUNT_LABELS")] = DescendingCount.get();
    m.attr("LABEL_CONFIGURATIONS") = label_configurations;

    LabelConfiguration.set(
        tbn::Class(m, "LabelConfiguration", {VBox})
            .def_init(&label_configuration_init, py::arg("transformation"))
            .def("update_config_option", &label_configuration_update)
            .def("get_label_kwargs",
                 [](py::object self) { return self.attr("config_option").attr("get_label_kwargs")(); })
            .finish());
    CutLimitsConfiguration.set(tbn::Class(m, "CutLimitsConfiguration", {VBox})
                                   .def_init(&cut_limits_init, py::arg("transformation"))
                                   .def("get_bin_cut_kwargs", &cut_limits_piece, py::arg("consider_lowest") = true)
                                   .finish());

    BinProvider.set(tbn::Class(m, "BinProvider", {VBox})
                        .def_init(&bin_provider_init, py::arg("transformation"))
                        .def("get_code", [](py::object) -> py::object { tbn::raise_not_implemented(); })
                        .def("get_bin_count", [](py::object) -> py::object { tbn::raise_not_implemented(); })
                        .finish());
    NumberOfBinsBinning.set(
        tbn::Class(m, "NumberOfBinsBinning", {BinProvider.get()})
            .def_init(&number_of_bins_init)
            .def("get_code", &number_of_bins_code)
            .def("get_bin_count", [](py::object self) { return text_value(self, "number_of_bins"); })
            .finish());
    FixedIntervalBinning.set(
        tbn::Class(m, "FixedIntervalBinning", {BinProvider.get()})
            .def_init(&fixed_interval_init)
            .def("_get_range_code", [](py::object self) { return code_of(fixed_interval_edges(self)); })
            .def("get_code", &fixed_interval_code)
            .def("get_bin_count",
                 [](py::object self) { return std::to_string(py::len(fixed_interval_edges(self)) - 1); })
            .finish());
    Interval.set(tbn::Class(m, "Interval", {base_component("SelectorMixin"), HBox})
                     .def_init(&interval_init)
                     .def("get_interval", &interval_get_interval)
                     .def("get_label", &interval_get_label)
                     .finish());
    CustomIntervalBinning.set(
        tbn::Class(m, "CustomIntervalBinning", {base_component("SelectorGroupMixin"), BinProvider.get()})
            .def_init(&custom_interval_init)
            .def("create_selector", &custom_interval_create_selector, py::arg("show_delete_button") = py::none(),
                 py::arg("focus_after_init") = true)
            .def("_ensure_labels_are_valid", &ensure_labels_are_valid, py::arg("labels"))
            .def("get_code", &custom_interval_code)
            .finish());
    QuantileBinning.set(
        tbn::Class(m, "QuantileBinning", {BinProvider.get()})
            .def_init(&quantile_init)
            .def("get_code", &quantile_code)
            .def("get_bin_count", [](py::object self) { return text_value(self, "number_of_quantiles"); })
            .finish());

    py::dict bin_providers;
    bin_providers[m.attr("FIXED_NUMBER_OF_BINS")] = NumberOfBinsBinning.get();
    bin_providers[m.attr("FIXED_INTERVAL_BINS")] = FixedIntervalBinning.get();
    bin_providers[m.attr("CUSTOM_INTERVAL_BINS")] = CustomIntervalBinning.get();
    bin_providers[m.attr("QUANTILE_BINS")] = QuantileBinning.get();
    m.attr("BIN_PROVIDERS") = bin_providers;

    BucketColumn.set(
        tbn::Class(m, "BucketColumn", {tbn::import("tabulon.helper", "Transformation")})
            .attr("_values_cache", py::none())
            .def_init(&bucket_init)
            .def("render", &bucket_render)
            .def("update_bin_provider", &bucket_update_bin_provider)
            .def("_update_label_outlet", &bucket_update_label_outlet)
            .def("_update_cut_limits_outlet", &bucket_update_cut_limits_outlet)
            .def("get_bin_cut_kwargs",
                 [](py::object self, py::kwargs kwargs) {
                     return self.attr("cut_limits_config").attr("get_bin_cut_kwargs")(**kwargs);
                 })
            .def("get_series",
                 [](py::object self) { return self.attr("get_df")()[self.attr("column_selector").attr("value")]; })
            .def("get_code", &bucket_get_code)
            .def("is_valid_transformation", &bucket_is_valid)
            .def("get_exception_message", &bucket_exception_message, py::arg("exception"))
            .def("_execute_internal", &bucket_execute_internal)
            .def("get_description", &bucket_description)
            .finish());
}
