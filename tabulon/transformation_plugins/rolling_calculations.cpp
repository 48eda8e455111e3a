// Cumulative calculations: plugins that add one column computed from a numeric
// column, optionally within groups of rows that share the values of chosen columns.
//
// `NumericTransformation` is the gate they stand on, before `TransformationPlugin`
// among their bases: it finds the numeric columns at construction, builds the inputs
// only when there are some (`init_numeric_transformation`) and otherwise draws an
// error notice in place of the screen. It is no plugin itself.
//
// The group columns are written as a list of label literals and grouped with
// observed=True (the same rows on every pandas; categorical keys need it said). The
// percentage change does not fill gaps: a missing value gives missing changes around
// it, the same on every pandas.
#include "tbn/tbn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include "../transformations/column_code.hpp"
#include "gate.hpp"
#include "tbn/bind.hpp"

#include <string>

static tbn::Ref NumericTransformation_;

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object plugins(const char *name) { return tbn::import("tabulon.plugins", name); }

const char *const NO_NUMERIC_COLUMNS = "<b>Error:</b> Currently, the dataframe contains no numeric columns.";
const char *const OVERRIDE_DOC = "TO BE OVERIDDEN by any child";

void numeric_init(py::object self, py::args args, py::kwargs kwargs) {
    tbngate::init(NumericTransformation_.handle(), self, args, kwargs, "numeric_columns", {"number"},
                  "has_numeric_columns", "init_numeric_transformation");
}

void numeric_render(py::object self) {
    tbngate::render(self, "has_numeric_columns", "render_numeric_transformation", NO_NUMERIC_COLUMNS);
}

// Fills the "New column name" input with "<column>_<suffix>", or empties it.
void user_changed_column_input(py::object self, py::object column, py::object suffix) {
    py::object name = column.is_none() ? py::str("") : py::str(py::str(column) + py::str("_") + py::str(suffix));
    self.attr("set_column")(name);
}

struct Member {
    const char *class_name;
    const char *name;
    const char *description;
    const char *suffix;
    const char *title;
    const char *lead;
    const char *tail;
    const char *missing;  // first sentence of the message when no column is chosen
};

const Member MEMBERS[] = {
    {"PercentageChange", "Percentage change",
     "Window function: calculate the percentage change of a column, optionally within groups.", "pct_change",
     "Calculate percentage change", "Calculate percentage change of", ".pct_change(fill_method=None)",
     "You haven't specified the column for which you want to calculate the percentage change."},
    {"CumulativeProduct", "Cumulative product",
     "Window function: calculate the cumulative product, optionally within groups.", "cumprod",
     "Calculate cumulative product", "Calculate cumulative product of", ".cumprod()",
     "You haven't specified the column for which you want to calculate the cumulative product."},
    {"CumulativeSum", "Cumulative sum", "Window function: calculate the cumulative sum, optionally within groups.",
     "cumsum", "Calculate cumulative sum", "Calculate cumulative sum of", ".cumsum()",
     "You haven't specified the column for which you want to calculate the cumulative sum."},
};

// Every numeric column is offered, also one under a label that several columns share
// (or that pandas takes as another's: np.int64(3) beside 3): choosing it gets the
// shared-label notice of every screen.
void member_init_inputs(py::object self, const Member &plugin) {
    py::object columns = self.attr("get_df")().attr("columns");
    py::list names(columns);
    py::list numeric;
    py::object is_numeric = py::list(self.attr("numeric_columns")).attr("__contains__");
    // A product of time spans is no time span (pandas and pyarrow refuse it): the
    // cumulative product is offered no durations.
    bool products = std::string(plugin.class_name) == "CumulativeProduct";
    py::object df = self.attr("get_df")();
    for (size_t i = 0; i < names.size(); ++i) {
        if (!tbn::truthy(is_numeric(names[i]))) continue;
        if (products && tbn::str(df.attr("__getitem__")(names[i]).attr("dtype").attr("kind")) == "m") continue;
        numeric.append(names[i]);
    }
    self.attr("label_notice") = tbn::ipywidgets("VBox")();
    self.attr("value_column_input") = plugins("Singleselect")(
        "options"_a = tbncols::widget_options(numeric), "placeholder"_a = "Choose column",
        "focus_after_init"_a = true, "on_change"_a = self.attr("_value_column_changed"));
    self.attr("groupby_columns_input") = plugins("Multiselect")(
        "options"_a = tbncols::widget_options(columns), "placeholder"_a = "Choose column(s) - optional");
    self.attr("user_changed_column_input")(self.attr("value_column_input").attr("value"), plugin.suffix);
}

// A chosen column whose label cannot be written into code is refused at once: the
// choice is undone and the notice under the select says why, naming the column.
void value_column_changed(py::object self, py::object select, const Member &plugin) {
    py::object value = select.attr("value");
    std::string notice;
    if (!value.is_none()) {
        try {
            tbncols::label_literal(value);
        } catch (py::error_already_set &err) {
            if (!err.matches(helper("TabulonError"))) throw;
            notice = tbn::str(err.value());  // HTML with the label escaped
            value = py::none();
            select.attr("value") = value;
        }
    }
    py::list shown;
    if (!notice.empty()) shown.append(helper("notification")(notice, "type"_a = "error"));
    self.attr("label_notice").attr("children") = py::tuple(shown);
    self.attr("user_changed_column_input")(value, plugin.suffix);
}

void member_render(py::object self, const Member &plugin) {
    py::object html = tbn::ipywidgets("HTML");
    self.attr("set_title")(plugin.title);
    self.attr("set_content")(html(plugin.lead), self.attr("value_column_input"), self.attr("label_notice"),
                             html("For each group in - optional"),
                             self.attr("groupby_columns_input"), self.attr("column_renamer_group"));
}

// Whether the running sum (`op` "cumsum") or product ("cumprod") of a column of floats
// may meet a floating-point error: an inf among its values, a sum whose largest
// magnitude times the rows passes the largest float (of the column's width), a
// product of magnitudes above 1 over enough rows. Two reductions over the column;
// whole numbers never warn.
bool may_leave_the_floats(py::object series, const std::string &op) {
    if (op != "cumsum" && op != "cumprod") return false;
    py::object dtype = series.attr("dtype");
    if (tbn::str(py::getattr(dtype, "kind", py::str(""))) != "f" && !tbncols::arrow_type_is(dtype, "decimal"))
        return false;
    double low, high;
    try {
        low = py::float_(series.attr("min")()).cast<double>();
        high = py::float_(series.attr("max")()).cast<double>();
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return true;  // values the reductions cannot take: the exact pass decides
    }
    if (std::isnan(low) || std::isnan(high)) return false;  // no value at all
    if (!std::isfinite(low) || !std::isfinite(high)) return true;
    double largest = std::max(std::fabs(low), std::fabs(high));
    double rows = static_cast<double>(py::len(series));
    // 32-bit floats are summed and multiplied as such, up to about 3.4e38 (16-bit ones
    // are computed as float64)
    bool narrow = py::hasattr(dtype, "itemsize") && py::int_(dtype.attr("itemsize")).cast<long>() == 4;
    double top = narrow ? static_cast<double>(std::numeric_limits<float>::max()) : std::numeric_limits<double>::max();
    if (op == "cumsum") return largest * rows > top / 4;
    return largest > 1 && rows * std::log(largest) > std::log(top) - 10;
}

// The floating-point errors that the running sum or product of a numpy column of
// floats meets, as the np.errstate keywords that silence them (as floating_errors_met
// gives them), read in one pass over the values without the interpreter lock: an
// overflow where finite numbers give inf, an invalid value where the running value
// turns NaN (inf - inf, inf * 0). pandas skips missing values, which neither add nor
// multiply. `known` is false for the columns this pass does not read (other types).
template <typename T>
std::pair<bool, bool> running_errors_of(const char *data, Py_ssize_t n, Py_ssize_t stride, bool product) {
    bool over = false, invalid = false;
    T running = product ? T(1) : T(0);
    for (Py_ssize_t i = 0; i < n && !(over && invalid); ++i) {
        const T v = *reinterpret_cast<const T *>(data + i * stride);
        if (std::isnan(v)) continue;
        if (std::isnan(running)) break;  // stays NaN: nothing more to meet
        const T next = product ? running * v : running + v;
        if (std::isnan(next)) invalid = true;
        else if (std::isinf(next) && std::isfinite(running) && std::isfinite(v)) over = true;
        running = next;
    }
    return {over, invalid};
}

std::string running_errors(py::object series, const std::string &op, bool &known) {
    known = false;
    if (op != "cumsum" && op != "cumprod") return "";
    py::object dtype = series.attr("dtype");
    if (!py::isinstance(dtype, tbn::import("numpy", "dtype")) || tbn::str(dtype.attr("kind")) != "f") return "";
    py::buffer_info info = py::buffer(series.attr("to_numpy")()).request();
    if (info.ndim != 1 || (info.format != "d" && info.format != "f")) return "";
    known = true;
    const char *data = static_cast<const char *>(info.ptr);
    const Py_ssize_t n = info.shape[0], stride = info.strides[0];
    const bool product = op == "cumprod", wide = info.format == "d";
    auto [over, invalid] = tbn::without_gil([&] {
        return wide ? running_errors_of<double>(data, n, stride, product)
                    : running_errors_of<float>(data, n, stride, product);
    });
    std::string keywords = over ? "over='ignore'" : "";
    if (invalid) keywords += std::string(keywords.empty() ? "" : ", ") + "invalid='ignore'";
    return keywords;
}

py::str member_code(py::object self, const Member &plugin) {
    std::string df_old = tbncols::df_old();
    py::list groups(self.attr("groupby_columns_input").attr("value"));
    std::string group_part =
        py::len(groups) == 0 ? "" : ".groupby(" + tbncols::printed_list(groups) + ", observed=True)";
    // On two header levels the new column gets a full-length key.
    py::object name =
        tbncols::full_column_label(self.attr("get_df")(), self.attr("new_column_name_input").attr("value"));
    py::object column = self.attr("value_column_input").attr("value");
    py::object df = self.attr("get_df")();
    tbncols::refuse_shared_label(df, column);
    std::string label = tbncols::label_literal(column);
    std::string values = df_old + group_part + "[" + label + "]";
    // Products, sums and ratios of 16-bit floats soon pass their largest value (65504),
    // which numpy turns into inf with an overflow warning: they are computed as float64;
    // so are pyarrow's decimals, for which pyarrow has no cumulative calculations.
    py::object dtype = df[column].attr("dtype");
    if (tbn::str(dtype) == "float16" || tbncols::arrow_type_is(dtype, "decimal"))
        values = group_part.empty() ? df_old + "[" + label + "].astype('float64')"
                                    : df_old + ".astype({" + label + ": 'float64'})" + group_part + "[" + label + "]";
    // pandas 2.2 has no cumulative sums or products of sparse values, nor sums within
    // groups: they are computed on the column's values made dense.
    if (py::isinstance(dtype, tbn::import("pandas", "SparseDtype"))) {
        std::string dense = tbn::str(helper("string_to_code")(py::str(dtype.attr("subtype"))));
        values = group_part.empty() ? df_old + "[" + label + "].sparse.to_dense()"
                                    : df_old + ".astype({" + label + ": " + dense + "})" + group_part + "[" + label + "]";
    }
    std::string code = df_old + "[" + tbncols::label_literal(name) + "] = " + values + plugin.tail;
    // A running sum or product past the largest float is inf (and inf - inf NaN), the
    // honest value, of which numpy warns into the cell: the code runs with exactly the
    // warnings that this column's calculation meets silenced. That takes one pass over
    // the column, made only when its smallest and largest values say that the sum or the
    // product may leave the floats (pandas' ratios warn of nothing). Without groups, a
    // column of numpy floats is read directly instead of the calculation tried.
    if (!may_leave_the_floats(df[column], plugin.suffix)) return py::str(code);
    if (py::len(groups) == 0) {
        bool known = false;
        std::string met = running_errors(df[column], plugin.suffix, known);
        if (known) return py::str(tbncols::quiet_floating_errors(met, code));
    }
    py::object work = py::cpp_function([](py::object df, py::object groups, py::object column, py::str op) {
        py::object source = df;
        if (tbn::str(df[column].attr("dtype")) == "float16") {
            py::dict cast;
            cast[column] = py::str("float64");
            source = df.attr("astype")(cast);
        }
        py::object values = py::len(groups) == 0 ? source[column]
                                                 : source.attr("groupby")(groups, "observed"_a = true)[column];
        if (std::string(op) == "pct_change") return values.attr("pct_change")("fill_method"_a = py::none());
        return values.attr(op)();
    });
    std::string quiet = tbncols::floating_errors_met(tbn::bind(work, df, groups, column, py::str(plugin.suffix)));
    return py::str(tbncols::quiet_floating_errors(quiet, code));
}

bool member_is_valid(py::object self, const Member &plugin) {
    if (self.attr("value_column_input").attr("value").is_none()) {
        std::string indent16(16, ' '), indent12(12, ' ');
        tbn::raise(helper("TabulonError"), "\n" + indent16 + plugin.missing + "\n" + indent16 +
                                               "Please select a column.\n" + indent12);
    }
    tbncols::refuse_shared_label(self.attr("get_df")(), self.attr("value_column_input").attr("value"));
    return true;
}

void make_member(py::module_ &m, const Member &plugin) {
    const Member *s = &plugin;
    tbn::Class(m, plugin.class_name, {NumericTransformation_.get(), plugins("TransformationPlugin")})
        .attr("name", py::str(plugin.name))
        .attr("description", py::str(plugin.description))
        .def("init_numeric_transformation", [s](py::object self) { member_init_inputs(self, *s); })
        .def("render_numeric_transformation", [s](py::object self) { member_render(self, *s); })
        .def("get_code", [s](py::object self) { return member_code(self, *s); })
        .def("is_valid_transformation", [s](py::object self) { return member_is_valid(self, *s); })
        .def("_value_column_changed",
             [s](py::object self, py::object select) { value_column_changed(self, select, *s); },
             py::arg("select"))
        .finish();
}

const char *const NUMERIC_TRANSFORMATION_DOC =
    "The base of numeric transformation plugins; it acts like a decorator: the plugin is only\n"
    "drawn when the DataFrame has numeric columns, otherwise an error notice takes the\n"
    "screen's place.\n"
    "\n"
    "NumericTransformation must come before TransformationPlugin among the bases of a class\n"
    "that has both, so that its render and constructor take precedence. It is no plugin itself.";

}  // namespace

TBN_MODULE(rolling_calculations, m) {
    NumericTransformation_.set(
        tbn::Class(m, "NumericTransformation", {helper("Transformation")}, NUMERIC_TRANSFORMATION_DOC)
            .def_doc("init_numeric_transformation", OVERRIDE_DOC, [](py::object) {})
            .def_doc("render_numeric_transformation", OVERRIDE_DOC, [](py::object) {})
            .def_init(&numeric_init)
            .def("render", &numeric_render)
            .def("has_numeric_columns", [](py::object self) { return py::len(self.attr("numeric_columns")) > 0; })
            .def_doc("user_changed_column_input",
                     "Whenever the user picks a column, the new column name text field is filled with "
                     "\"<column>_<suffix>\".",
                     &user_changed_column_input, py::arg("column"), py::arg("suffix") = "")
            .finish());

    for (const Member &plugin : MEMBERS) make_member(m, plugin);
}
