// Filling the missing values of the picked columns with a custom value, the
// column's mean, median or mode, or the last or the next valid value.
//
// The filled columns are written back into the input DataFrame's variable. For
// the pandas we support:
//   - mean and median are taken over the numeric columns only (`select_dtypes`,
//     which leaves out boolean columns too, whose mean no boolean cell can hold),
//     so a selection that holds text columns fills its numeric ones and leaves the
//     text as it is, where pandas would refuse the whole statement; a selection
//     without numeric columns is refused;
//   - the last and the next valid value are `.ffill()` and `.bfill()`;
//   - object columns are given their inferred types first (`.infer_objects()`), so an
//     object column that holds numbers does not trigger pandas 2.2's downcasting
//     notice and comes out alike on pandas 2.2 and 3;
//   - a selection by data type or pattern, whose DataFrame code is a method call,
//     is assigned through its column list: DF_OLD[<columns>] = ...
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"
#include "column_code.hpp"

#include <functional>
#include <vector>

static py::object tbn_global(const char *attr);

namespace {

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object html(const std::string &value) { return tbn::ipywidgets("HTML")(value); }
std::string df_old() { return tbn::str(helper("DF_OLD")); }

// ---------------------------------------------------------------- options

void option_init(py::object self, py::object transformation, py::kwargs kwargs) {
    self.attr("transformation") = transformation;
    tbn::super(tbn_global("Option"), self).attr("__init__")(**kwargs);
}

py::object selected_part(py::object self);
py::object selected_columns(py::object self);

// What an execution reads of the selected part in its check and its code, taken once
// per execution (as the part itself: `_part_cache`), else at each call.
py::object per_execution(py::object self, const char *what, py::handle part, const std::function<py::object()> &read) {
    py::object cache = py::getattr(self, "_part_cache", py::none());
    if (cache.is_none()) return read();
    py::tuple key = py::make_tuple(what, tbn::builtin("id")(part));
    py::object known = cache.attr("get")(key);
    if (!known.is_none()) return py::tuple(known)[0];
    py::object value = read();
    // Kept with the part, so that its id names no other frame meanwhile.
    cache[key] = py::make_tuple(value, part);
    return value;
}

// The missing cells of the selected part (a frame of booleans).
py::object missing_cells(py::object self, py::object part) {
    return per_execution(self, "isna", part, [&] { return part.attr("isna")(); });
}

// Whether a sum over the part's numbers may pass the largest float (min and max of
// each numeric column).
bool part_sums_may_overflow(py::object self, py::object part) {
    return tbn::truthy(per_execution(self, "sums_may_overflow", part,
                                     [&] { return py::object(py::bool_(tbncols::sums_may_overflow(part))); }));
}

// The chosen column whose kind of value the custom value takes by default: the first
// one with missing values (those are the ones filled), else the first one; None
// without columns.
py::object typical_column(py::object screen) {
    py::object part = selected_part(screen);
    if (!part || py::len(part.attr("columns")) == 0) return py::none();
    py::list missing(missing_cells(screen, part).attr("any")().attr("tolist")());
    size_t chosen = 0;
    for (size_t i = 0; i < missing.size(); ++i)
        if (tbn::truthy(missing[i])) {
            chosen = i;
            break;
        }
    return part.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(chosen))];
}

py::object value_selector(py::object transformation, py::object series) {
    return tbn::import("tabulon.transformations.base_components", "ValueSelector")(
        transformation, "series"_a = series, "show_column"_a = false, "show_missing_value"_a = false);
}

void custom_value_init(py::object self, py::kwargs kwargs) {
    tbn::super(tbn_global("CustomValue"), self).attr("__init__")(**kwargs);
    py::object transformation = self.attr("transformation");
    py::object series = transformation.is_none() ? py::object(py::none()) : typical_column(transformation);
    self.attr("value") = value_selector(transformation, series);
    self.attr("_columns_kind") = self.attr("value").attr("kind_select").attr("value");
    self.attr("children") = py::make_tuple(self.attr("value"));
}

// The chosen columns changed: the value takes their kind, unless the user chose another
// kind than the one the columns gave. A kind that stays keeps what was typed.
void custom_value_follow_columns(py::object self) {
    py::object transformation = self.attr("transformation");
    py::object fresh = value_selector(transformation, typical_column(transformation));
    py::object kind = self.attr("value").attr("kind_select").attr("value");
    py::object columns_kind = fresh.attr("kind_select").attr("value");
    bool user_kind = !kind.equal(self.attr("_columns_kind"));
    self.attr("_columns_kind") = columns_kind;
    if (user_kind || kind.equal(columns_kind)) {
        self.attr("value").attr("series") = fresh.attr("series");
        fresh.attr("close")();
        return;
    }
    py::object old = self.attr("value");
    self.attr("value") = fresh;
    self.attr("children") = py::make_tuple(fresh);
    old.attr("close")();
}

// ".fillna(<df code>.<statistic>)" of Mean, Median and Mode
py::object statistic_code(py::object self, const char *statistic) {
    return py::str(".fillna(" + tbn::str(self.attr("transformation").attr("get_df_code")()) + statistic + ")");
}

bool selection_has_complex_columns(py::object screen) {
    py::object part = selected_columns(screen);
    return part && py::len(part.attr("select_dtypes")("complexfloating").attr("columns")) > 0;
}

// The means of a selection with complex columns form a Series of Python objects, which
// would fill the real columns with complex numbers: the real columns take their means,
// then the complex columns theirs, so that every column keeps its type.
py::object mean_code(py::object self) {
    py::object screen = self.attr("transformation");
    if (!selection_has_complex_columns(screen)) return statistic_code(self, ".select_dtypes('number').mean()");
    std::string df = tbn::str(screen.attr("get_df_code")());
    return py::str(".fillna(" + df + ".select_dtypes('number', exclude='complexfloating').mean()).fillna(" + df +
                   ".select_dtypes('complexfloating').mean())");
}

// Complex numbers have no order, so no median: complex columns keep their missing values.
py::object median_code(py::object self) {
    if (!selection_has_complex_columns(self.attr("transformation")))
        return statistic_code(self, ".select_dtypes('number').median()");
    return statistic_code(self, ".select_dtypes('number', exclude='complexfloating').median()");
}

// ---------------------------------------------------------------- screen

void init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(tbn_global("FillMissingValues"), self).attr("__init__")(*args, **kwargs);
    self.attr("df") = self.attr("get_df")();
    self.attr("column") = tbn::import("tabulon.transformations.column_picker", "ColumnPicker")(
        "transformation"_a = self, "width"_a = "lg", "focus_after_init"_a = true, "set_all_columns_as_default"_a = true,
        "on_change"_a = tbn::bind(py::cpp_function([](py::object screen) {
                                      py::object option = py::getattr(screen, "type_option", py::none());
                                      if (py::isinstance(option, tbn_global("CustomValue")))
                                          custom_value_follow_columns(option);
                                  }),
                                  self));
    self.attr("type_dropdown") = tbn::import("tabulon.widgets", "Singleselect")(
        "options"_a = tbn_global("OPTIONS"), "set_soft_value"_a = true, "on_change"_a = self.attr("_update_type_outlet"));
    self.attr("type_outlet") = tbn::ipywidgets("VBox")();
    self.attr("type_option") = py::none();
    self.attr("_update_type_outlet")();
}

void update_type_outlet(py::object self, py::args) {
    py::object option = self.attr("type_dropdown").attr("value")("transformation"_a = self);
    self.attr("type_option") = option;
    self.attr("type_outlet").attr("children") = py::make_tuple(option);
}

void render(py::object self, py::kwargs) {
    self.attr("set_title")("Replace missing values");
    self.attr("set_content")(tbn::ipywidgets("VBox")(py::make_tuple(
        html("Replace missing values in"), self.attr("column"), html("with"), self.attr("type_dropdown"),
        self.attr("type_outlet"))));
}

// The selected part of the DataFrame, or a null object when its code does not run.
// An execution asks for it in its check and its code several times: it is taken once
// per execution (without copy-on-write, taking columns copies them).
py::object selected_part(py::object self) {
    try {
        py::object code = self.attr("get_df_code")();
        py::object cache = py::getattr(self, "_part_cache", py::none());
        if (cache.is_none()) return self.attr("eval_code")(code);
        py::tuple key = py::make_tuple(tbn::builtin("id")(self.attr("get_df")()), code);
        py::object known = cache.attr("get")(key);
        if (!known.is_none()) return known;
        py::object part = self.attr("eval_code")(code);
        cache[key] = part;
        return part;
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return py::object();
    }
}

// The selected part without its rows: the selection by labels, data types or names of
// columns picks the same columns from the empty frame, with their types, and copies
// no values. A null object when its code does not run.
py::object selected_columns(py::object self) {
    try {
        py::object old_name = self.attr("_get_old_df_name")();
        py::dict ns = tbn::builtin("dict")(self.attr("df_manager").attr("symbols"));
        ns["pd"] = tbn::import("pandas");
        ns["np"] = tbn::import("numpy");
        ns[old_name] = self.attr("get_df")().attr("iloc")[py::slice(0, 0, 1)];
        py::object code = helper("replace_code_placeholder")(self.attr("get_df_code")(), "old_df_name"_a = old_name);
        return tbn::builtin("eval")(code, ns, ns);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return py::object();
    }
}

// The execution, with the selected part taken once for all its steps.
py::object execute_internal(py::object self, py::args args, py::kwargs kwargs) {
    self.attr("_part_cache") = py::dict();
    try {
        py::object result = tbn::super(tbn_global("FillMissingValues"), self).attr("_execute_internal")(*args, **kwargs);
        self.attr("_part_cache") = py::none();
        return result;
    } catch (...) {
        self.attr("_part_cache") = py::none();
        throw;
    }
}

// Whether the selected part of the DataFrame holds object columns.
bool selection_has_object_columns(py::object self) {
    py::object part = selected_columns(self);
    if (!part) return false;
    py::object object_dtype = tbn::import("numpy", "dtype")("O");
    for (py::handle dtype : part.attr("dtypes"))
        if (py::object(py::reinterpret_borrow<py::object>(dtype)).equal(object_dtype)) return true;
    return false;
}

bool option_is(py::object self, std::initializer_list<const char *> names) {
    py::list classes;
    for (const char *name : names) classes.append(tbn_global(name));
    return tbn::truthy(tbn::builtin("isinstance")(self.attr("type_option"), py::tuple(classes)));
}

bool fills_with_average(py::object self) { return option_is(self, {"Mean", "Median"}); }

// A mean or median of whole numbers is seldom whole: the nullable integer columns
// that have missing values become nullable floats first (pandas refuses to put 2.5
// into an Int64 column), as numpy integer columns with missing values are floats.
std::string float_casts(py::object self) {
    py::object part = selected_part(self);
    if (!part) return "";
    py::object is_integer = tbn::import("pandas.api.types", "is_integer_dtype");
    py::object extension = tbn::import("pandas.api.extensions", "ExtensionDtype");
    std::string casts;
    py::list labels(part.attr("columns"));
    py::list dtypes(part.attr("dtypes"));
    py::list missing(missing_cells(self, part).attr("any")());
    for (size_t i = 0; i < labels.size(); ++i) {
        if (!py::isinstance(dtypes[i], extension) || !tbn::truthy(is_integer(dtypes[i])) || !tbn::truthy(missing[i]))
            continue;
        casts += (casts.empty() ? "" : ", ") + tbncols::label_literal(labels[i]) + ": 'Float64'";
    }
    return casts.empty() ? "" : ".astype({" + casts + "})";
}

// The picked column labels when pandas would read their list as a mask (columns
// labelled True and False only); an empty list otherwise.
py::list mask_like_names(py::object self) {
    py::object picker = self.attr("column");
    if (!tbn::truthy(picker.attr("has_column_names")())) return py::list();
    py::list names(picker.attr("_main_selector").attr("value"));
    return tbncols::reads_as_mask(names) ? names : py::list();
}

// The picked part of the DataFrame: the picker's code (which takes labels that a list
// would pick as a mask by reindex).
py::object df_code(py::object self) { return self.attr("column").attr("get_df_code")(); }

py::object get_code(py::object self) {
    std::string df_code = tbn::str(self.attr("get_df_code")());
    py::object picker = self.attr("column");
    py::list mask_like = mask_like_names(self);
    std::string target = df_code;
    // DF_OLD itself, DF_OLD[[...]] and DF_OLD.loc[...] can be assigned; a method call cannot.
    bool assignable = df_code == df_old() || (tbn::truthy(picker.attr("has_column_names")()) && py::len(mask_like) == 0) ||
                      df_code.rfind(df_old() + ".loc[", 0) == 0;
    if (!assignable) target = df_old() + "[" + tbn::str(picker.attr("get_columns_code")()) + "]";
    std::string source = df_code;
    if (selection_has_object_columns(self)) source += ".infer_objects()";
    if (fills_with_average(self)) source += float_casts(self);
    std::string filled = source + tbn::str(self.attr("type_option").attr("get_code")());
    std::string code = target + " = " + filled;
    if (py::len(mask_like) > 0) {  // assigned label by label
        code = "filled_columns = " + filled;
        for (py::handle label : mask_like) {
            std::string literal = tbncols::label_literal(label);
            code += "\n" + df_old() + "[" + literal + "] = filled_columns[" + literal + "]";
        }
    }
    if (fills_with_average(self)) {
        // Over inf and -inf, or numbers whose sum may pass the largest float, numpy warns
        // into the cell: the code runs with exactly the warnings that its statistic
        // meets on these columns silenced (a column whose mean overflows is refused when
        // it has gaps to fill: see `check_average_fits`).
        py::object part = selected_part(self);
        if (part && (tbncols::quiet_invalid_sums(part, code) != code || part_sums_may_overflow(self, part))) {
            py::object work = py::cpp_function([](py::object self, py::str filled) { return self.attr("eval_code")(filled); });
            code = tbncols::quiet_floating_errors(tbncols::floating_errors_met(tbn::bind(work, self, py::str(filled))), code);
        }
    }
    return py::str(code);
}

// Mean, median and mode need a value to fill with: columns that hold nothing but
// missing values have none.
// An empty custom text would turn every column that holds no text into text.
void check_custom_value(py::object self) {
    py::object value = self.attr("type_option").attr("value");
    if (tbn::str(value.attr("kind_select").attr("value")) != "text") return;
    if (!py::str(value.attr("value_input").attr("value")).equal(py::str(""))) return;
    py::object part = selected_part(self);
    if (!part) return;
    py::object is_text = tbn::import("pandas.api.types", "is_string_dtype");
    for (py::handle dtype : part.attr("dtypes"))
        if (!tbn::truthy(is_text(dtype)))
            tbn::raise(helper("TabulonError"),
                       "The custom value is empty. Filling with it would turn the chosen columns that do not hold "
                       "text into text.<br>Please type a value, or choose only text columns");
}

// A typed date goes into each chosen date column as a stamp of that column's time zone:
// pandas warns about (and later refuses) a stamp of no zone in a column of a zone, and
// turns one of another zone into its own, which changes the date. When the chosen
// columns' zones differ, the value code of each column that has missing values, in
// column order; empty when one value fits them all.
std::vector<std::pair<py::object, std::string>> dates_by_zone(py::object self) {
    std::vector<std::pair<py::object, std::string>> out;
    py::object selector = self.attr("type_option").attr("value");
    if (tbn::str(selector.attr("kind_select").attr("value")) != "datetime") return out;
    py::object part = selected_part(self);
    if (!part) return out;
    std::string shared = tbn::str(selector.attr("get_value_code")());  // refuses what is no date
    std::string literal = tbn::str(helper("string_to_code")(selector.attr("value_input").attr("value")));
    py::object is_datetime = tbn::import("pandas.api.types", "is_datetime64_any_dtype");
    py::list labels(part.attr("columns"));
    py::list dtypes(part.attr("dtypes"));
    py::list missing(missing_cells(self, part).attr("any")().attr("tolist")());
    bool differ = false;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (!tbn::truthy(missing[i])) continue;
        std::string code = shared;
        if (tbn::truthy(is_datetime(dtypes[i]))) {
            py::object zone = tbncols::datetime_zone(dtypes[i]);
            std::string tz = zone.is_none() ? "" : ", tz=" + tbn::str(helper("string_to_code")(zone));
            code = "pd.Timestamp(" + literal + tz + ")";
        }
        differ = differ || code != shared;
        out.emplace_back(py::reinterpret_borrow<py::object>(labels[i]), code);
    }
    if (!differ) out.clear();
    return out;
}

// pandas 2.2 refuses a value that is no category of a category column even where the
// column has nothing to fill: when a chosen category column without missing values
// lacks the value, the value goes only into the columns that have missing values.
std::vector<std::pair<py::object, std::string>> around_full_categories(py::object self, bool &lacking) {
    std::vector<std::pair<py::object, std::string>> out;
    lacking = false;
    py::object part = selected_part(self);
    if (!part) return out;
    py::object selector = self.attr("type_option").attr("value");
    std::string code = tbn::str(selector.attr("get_value_code")());
    py::object value = self.attr("eval_code")(code);
    if (!tbn::truthy(tbn::import("pandas.api.types", "is_scalar")(value)) || tbn::truthy(tbn::import("pandas", "isna")(value)))
        return out;
    py::object categorical = tbn::import("pandas", "CategoricalDtype");
    py::list labels(part.attr("columns"));
    py::list dtypes(part.attr("dtypes"));
    py::list missing(missing_cells(self, part).attr("any")().attr("tolist")());
    for (size_t i = 0; i < labels.size(); ++i)
        lacking = lacking || (!tbn::truthy(missing[i]) && py::isinstance(dtypes[i], categorical) &&
                              !tbn::truthy(dtypes[i].attr("categories").attr("__contains__")(value)));
    if (!lacking) return out;
    for (size_t i = 0; i < labels.size(); ++i)
        if (tbn::truthy(missing[i])) out.emplace_back(py::reinterpret_borrow<py::object>(labels[i]), code);
    return out;
}

std::string custom_value_code(py::object self) {
    auto dates = dates_by_zone(self);
    bool lacking = false;
    if (dates.empty()) dates = around_full_categories(self, lacking);
    if (dates.empty() && lacking) return ".fillna({})";  // no chosen column has missing values
    if (dates.empty()) return ".fillna(" + tbn::str(self.attr("type_option").attr("value").attr("get_value_code")()) + ")";
    std::string values;
    for (auto &entry : dates)
        values += (values.empty() ? "" : ", ") + tbncols::label_literal(entry.first) + ": " + entry.second;
    return ".fillna({" + values + "})";
}

// The custom value goes into every chosen column that has missing values as a value of
// that column's type: a value that the column refuses, or that would change its data
// type (text into numbers, a fraction into whole numbers), is refused, naming the
// column. A column of Python objects takes any value.
void check_value_fits(py::object self) {
    // The chosen columns as they are in the frame (no copy of their values), when each
    // label names one column; else the columns of the selected part.
    py::object df = self.attr("get_df")();
    py::object part = selected_columns(self);
    if (!part) return;
    py::list labels(part.attr("columns"));
    std::vector<py::object> columns;
    py::object slice_all = py::slice(py::none(), py::none(), py::none());
    if (tbn::truthy(df.attr("columns").attr("has_duplicates")) || tbn::truthy(part.attr("columns").attr("has_duplicates"))) {
        part = selected_part(self);
        if (!part) return;
        labels = py::list(part.attr("columns"));
        for (size_t i = 0; i < labels.size(); ++i)
            columns.push_back(part.attr("iloc")[py::make_tuple(slice_all, py::int_(i))]);
    } else {
        for (py::handle label : labels) columns.push_back(df.attr("__getitem__")(label));
    }
    py::object selector = self.attr("type_option").attr("value");
    auto dates = dates_by_zone(self);
    py::object value = dates.empty() ? self.attr("eval_code")(selector.attr("get_value_code")()) : py::none();
    py::object warnings = tbn::import("warnings");
    py::object categorical = tbn::import("pandas", "CategoricalDtype");
    py::object sparse = tbn::import("pandas", "SparseDtype");
    py::object isna_of = tbn::import("pandas", "isna");
    for (size_t i = 0; i < labels.size(); ++i) {
        py::object column = columns[i];
        py::object dtype = column.attr("dtype");
        if (tbn::str(dtype) == "object") continue;
        bool category = py::isinstance(dtype, categorical);
        py::object isna = column.attr("isna")().attr("to_numpy")();
        if (!tbn::truthy(isna.attr("any")())) continue;
        if (!dates.empty()) {
            value = py::none();
            for (auto &entry : dates)
                if (tbncols::same_label(entry.first, labels[i])) value = self.attr("eval_code")(entry.second);
        }
        // The type the column takes from the value shows on its first missing cell alone.
        long first = py::object(isna.attr("argmax")()).cast<long>();
        py::object cell = column.attr("iloc")[py::slice(first, first + 1, 1)];
        bool fits = true;
        auto refuse = [&]() {
            tbn::raise(helper("TabulonError"),
                       "The value <b>" + tbn::str(selector.attr("get_value_description")()) +  // escaped
                           "</b> does not fit the column <b>" + tbn::html_escape(tbn::str(labels[i])) +
                           "</b>, whose data type is <b>" + tbn::html_escape(tbn::str(dtype)) +
                           "</b>.<br>Please type a value of that type, or choose other columns");
        };
        if (category) {
            fits = tbn::truthy(tbn::import("pandas.api.types", "is_scalar")(value)) &&
                   (tbn::truthy(isna_of(value)) ||
                    tbn::truthy(column.attr("cat").attr("categories").attr("__contains__")(value)));
            if (!fits) refuse();
            continue;
        }
        py::object catcher = warnings.attr("catch_warnings")();
        catcher.attr("__enter__")();
        try {
            warnings.attr("simplefilter")("error");
            py::object filled = cell.attr("fillna")(value).attr("dtype");
            // a sparse column filled takes the value as its fill value: the same values' type
            if (py::isinstance(filled, sparse) && py::isinstance(dtype, sparse))
                fits = py::object(filled.attr("subtype")).equal(dtype.attr("subtype"));
            else
                fits = filled.equal(dtype);
        } catch (py::error_already_set &err) {
            if (!err.matches(PyExc_Exception)) {
                catcher.attr("__exit__")(py::none(), py::none(), py::none());
                throw;
            }
            fits = false;
        }
        catcher.attr("__exit__")(py::none(), py::none(), py::none());
        if (!fits) refuse();
    }
}

// The mean of finite numbers is finite, but pandas sums them first: where that sum
// passes the largest float the mean is inf, which must not be filled into a column
// of finite numbers. Such a column with gaps is refused, naming it.
void check_average_fits(py::object self) {
    if (!option_is(self, {"Mean"})) return;
    py::object part = selected_part(self);
    if (!part) return;
    // (read on the part: the same numbers, as the code reads them)
    if (!part_sums_may_overflow(self, part)) return;
    py::object numbers = part.attr("select_dtypes")("number").attr("select_dtypes")("exclude"_a = "complexfloating");
    py::object np = tbn::import("numpy");
    py::list labels(numbers.attr("columns"));
    for (size_t i = 0; i < labels.size(); ++i) {
        py::object column = numbers.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))];
        if (!tbn::truthy(column.attr("isna")().attr("any")()) || !tbncols::sums_may_overflow(column.attr("to_frame")()))
            continue;
        py::object state = np.attr("errstate")("all"_a = "ignore");
        state.attr("__enter__")();
        double mean = 0;
        bool infinite_values = false;
        try {
            mean = py::float_(column.attr("mean")()).cast<double>();
            infinite_values = tbn::truthy(
                np.attr("isinf")(column.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = np.attr("nan"))).attr("any")());
        } catch (py::error_already_set &err) {
            state.attr("__exit__")(py::none(), py::none(), py::none());
            if (!err.matches(PyExc_Exception)) throw;
            continue;  // no mean to tell of (pd.NA): the step's own run says why
        }
        state.attr("__exit__")(py::none(), py::none(), py::none());
        if (!std::isinf(mean) || infinite_values) continue;
        tbn::raise(helper("TabulonError"),
                   "The mean of the column <b>" + tbn::html_escape(tbn::repr(labels[i])) +
                       "</b> passes the largest number a float can hold (about 1.8e308): pandas sums its values "
                       "first, and would fill in inf.<br>Please fill its missing values with the median or a custom "
                       "value");
    }
}

bool is_valid(py::object self) {
    if (option_is(self, {"CustomValue"})) {
        check_custom_value(self);
        check_value_fits(self);
    }
    if (fills_with_average(self)) {
        py::object part = selected_part(self);
        py::object numbers = part ? part.attr("select_dtypes")("number") : py::object();
        if (part && py::len(numbers.attr("columns")) == 0)
            tbn::raise(helper("TabulonError"),
                       "The mean and the median need numbers, and none of the chosen columns holds numbers.<br>"
                       "Please choose numeric columns, or another value to fill in");
        check_average_fits(self);
        if (part && option_is(self, {"Median"}) &&
            py::len(numbers.attr("select_dtypes")("exclude"_a = "complexfloating").attr("columns")) == 0)
            tbn::raise(helper("TabulonError"),
                       "The median needs numbers in an order, and the chosen columns hold only complex numbers, "
                       "which have none.<br>Please choose other columns, or another value to fill in");
    }
    py::object option = self.attr("type_option");
    py::object statistic_options = py::make_tuple(tbn_global("Mean"), tbn_global("Median"), tbn_global("Mode"));
    if (!tbn::truthy(tbn::builtin("isinstance")(option, statistic_options))) return true;
    py::object part = selected_part(self);
    if (!part) part = self.attr("eval_code")(self.attr("get_df_code")());  // its failure as it is
    if (py::len(part.attr("columns")) > 0 && tbn::truthy(missing_cells(self, part).attr("all")().attr("all")()))
        tbn::raise(helper("TabulonError"),
                   "The chosen columns hold only missing values, so there is no value to fill in.<br>"
                   "Please choose other columns or a custom value");
    return true;
}

}  // namespace

TBN_MODULE(fill_missing_values, m) {
    py::object Option = tbn::Class(m, "Option", {tbn::ipywidgets("VBox")}, "Base class for the replace option.")
                            .def_init(&option_init, py::arg("transformation") = py::none())
                            .def("get_code", [](py::object) -> py::object { tbn::raise_not_implemented(); })
                            .finish();
    py::object CustomValue =
        tbn::Class(m, "CustomValue", {Option}, "Replace with custom value.")
            .def_init(&custom_value_init)
            .def("get_code",
                 [](py::object self) {
                     py::object screen = self.attr("transformation");
                     if (!screen.is_none()) return py::str(custom_value_code(screen));
                     return py::str(".fillna(" + tbn::str(self.attr("value").attr("get_value_code")()) + ")");
                 })
            .finish();
    py::object Mean = tbn::Class(m, "Mean", {Option}, "Replace with mean of column.")
                          .def("get_code", &mean_code)
                          .finish();
    py::object Median =
        tbn::Class(m, "Median", {Option}, "Replace with median of column.")
            .def("get_code", &median_code)
            .finish();
    py::object Mode = tbn::Class(m, "Mode", {Option}, "Replace with mode of column.")
                          .def("get_code", [](py::object self) { return statistic_code(self, ".mode().iloc[0]"); })
                          .finish();
    py::object ForwardFill = tbn::Class(m, "ForwardFill", {Option}, "Forward fill nas in column.")
                                 .def("get_code", [](py::object) { return ".ffill()"; })
                                 .finish();
    py::object BackwardFill = tbn::Class(m, "BackwardFill", {Option}, "Backward fill nas in column.")
                                  .def("get_code", [](py::object) { return ".bfill()"; })
                                  .finish();
    py::list options;
    options.append(py::make_tuple("Custom value", CustomValue));
    options.append(py::make_tuple("Mean of column", Mean));
    options.append(py::make_tuple("Median of column", Median));
    options.append(py::make_tuple("Mode (most frequent value) of column", Mode));
    options.append(py::make_tuple("Last valid value (forward fill)", ForwardFill));
    options.append(py::make_tuple("Next valid value (backward fill)", BackwardFill));
    m.attr("OPTIONS") = options;

    tbn::Class(m, "FillMissingValues", {helper("Transformation")},
               "Fill / Impute missing values (NAs) in one or more columns.")
        .def_init(&init)
        .def("_update_type_outlet", &update_type_outlet)
        .def("render", &render)
        .def("get_description", [](py::object) { return "<b>Replace missing values</b>"; })
        .def("get_df_code", &df_code)
        .def("get_code", &get_code)
        .def("is_valid_transformation", &is_valid)
        .def("_execute_internal", &execute_internal)
        .attr("_part_cache", py::none())
        .finish();
}
