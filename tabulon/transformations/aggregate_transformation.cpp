// The group-by and aggregate transformation: `GroupbyWithMultiselect` with its
// section of calculation rows (`AggregationSection`, `CalculationSelector`), the
// writers of the aggregation argument (`SimpleCalculation`, `SimpleCodeExporter`)
// and the table of aggregation functions (`AGGREGATION_OPTIONS`).
//
// The argument of `.agg(...)` takes one of five forms:
//   1. keywords        price_sum=('price', 'sum'), quantity_mean=('quantity', 'mean')
//   2. robust keywords **{'unit price_sum': ('unit price', 'sum')}
//   3. row mapping     {'price': ['sum', 'mean']}  or  {col: ['sum'] for col in <columns code>}
//   4. merged mappings {**{'price': ['sum']}, **{'quantity': ['sum', 'mean']}}
//   5. combined        {'price': ['sum', 'mean'], 'quantity': ['sum']}
// Forms 1 and 2 name the result columns <label>_<function> themselves; forms 3 to 5
// give two-level labels that the screen joins with "_" afterwards.
//
// A keyword of form 1 is used only when the new name is a plain identifier; the
// decision is made on the name's text and never by running it.
#include "tbn/tbn.hpp"
#include "column_code.hpp"
#include "reshape_common.hpp"
#include "tbn/pandas_mode.hpp"

#include <algorithm>

using tbnreshape::helper;
using tbnreshape::widgets;

static tbn::Ref AggregationSection, CalculationSelector, SimpleCalculation, SimpleCodeExporter,
    GroupbyWithMultiselect;

// Module globals are read when a function runs (defined by TBN_MODULE below).
static py::object tbn_global(const char *attr);

static const char *const TMP_GROUPBY_DF = "tmp_groupby_df";

// The number of blocks above which pandas warns on an insert.
static const long FRAGMENTED_BLOCKS = 100;

static const char *const NUMERIC_AGGREGATION_MESSAGE =
    "You tried to apply a numeric aggregation (e.g. mean or sum) to a non-numeric column (e.g. a String "
    "column).<br><br>Please review your aggregations and the data types of your columns and make sure that "
    "they are compatible";
static const char *const MISSING_AGGREGATION_MESSAGE =
    "You did not provide an aggregation e.g. count of ColumnA.<br><br>Please add an aggregation";

namespace {

std::string str_of(py::handle obj) { return tbn::str(obj); }
std::string literal(py::handle label) { return tbncols::label_literal(label); }
std::string column_code(py::handle label) { return tbn::str(helper("string_to_code")(label)); }

// ['sum', 'mean']: function names are plain texts.
std::string function_list(py::handle functions) {
    return tbn::repr(py::list(py::reinterpret_borrow<py::object>(functions)));
}

// ------------------------------------------------------------- calculation rows

void row_init(py::object self, py::object transformation, py::object show_delete_button, py::kwargs kwargs) {
    tbn::super(CalculationSelector.handle(), self)
        .attr("__init__")("show_delete_button"_a = show_delete_button, **kwargs);
    self.attr("transformation") = transformation;
    self.attr("aggregation_dropdown") = widgets("Multiselect")(
        "options"_a = tbn_global("AGGREGATION_OPTIONS"), "focus_after_init"_a = py::bool_(tbn::truthy(show_delete_button)),
        "placeholder"_a = "Value(s)", "width"_a = "xs");
    self.attr("column_picker") =
        tbn::import("tabulon.transformations.column_picker", "ColumnPicker")(transformation);
    self.attr("children") = py::make_tuple(self.attr("aggregation_dropdown"), tbn::ipywidgets("HTML")(" of "),
                                           self.attr("column_picker"), self.attr("delete_selector_button"));
}

py::list picked_columns(py::handle row) { return py::list(row.attr("column_picker").attr("value")); }
py::list chosen_functions(py::handle row) { return py::list(row.attr("aggregation_dropdown").attr("value")); }

bool row_has_valid_value(py::object self) {
    if (py::len(picked_columns(self)) == 0) return false;
    return py::len(chosen_functions(self)) > 0;
}

bool row_is_simple(py::object self) {
    if (!tbn::truthy(self.attr("column_picker").attr("has_column_names")())) return false;
    if (py::len(picked_columns(self)) != 1) return false;
    return py::len(chosen_functions(self)) == 1;
}

py::object row_get_column(py::object self) {
    if (!tbn::truthy(self.attr("is_simple_calculation")()))
        tbn::raise(PyExc_Exception, "Cannot call get_column when the calculation is not a simple calculation");
    return picked_columns(self)[0];
}

py::object row_get_aggregation(py::object self) {
    if (!tbn::truthy(self.attr("is_simple_calculation")()))
        tbn::raise(PyExc_Exception, "Cannot call get_aggregation when the calculation is not a simple calculation");
    return chosen_functions(self)[0];
}

py::dict row_get_metainfos(py::object self) {
    py::dict facts;
    py::list functions = chosen_functions(self);
    for (py::handle function : functions) facts[py::str("aggregation_type_" + str_of(function))] = true;
    if (py::len(functions) > 1) facts["multiple_aggregations_per_column"] = true;
    return facts;
}

// Form 3: the mapping of one row.
std::string row_complex_code(py::object self) {
    py::list functions = chosen_functions(self);
    py::list columns = picked_columns(self);
    if (py::len(columns) == 1) return "{" + column_code(columns[0]) + ": " + function_list(functions) + "}";
    std::string columns_code = str_of(self.attr("column_picker").attr("get_columns_code")());
    return "{col: " + function_list(functions) + " for col in " + columns_code + "}";
}

// ------------------------------------------------------------- the section

void section_init(py::object self, py::object transformation) {
    tbn::super(AggregationSection.handle(), self).attr("__init__")();
    self.attr("transformation") = transformation;
    self.attr("init_selector_group")("add calculation");
    self.attr("children") = py::make_tuple(tbn::ipywidgets("HTML")("and calculate"), self.attr("selector_group"),
                                           self.attr("add_selector_button"));
}

py::list rows_of(py::handle section) { return py::list(section.attr("get_selectors")()); }

py::list valid_rows(py::object self) {
    py::list out;
    for (py::handle row : rows_of(self))
        if (tbn::truthy(row.attr("has_valid_value")())) out.append(row);
    return out;
}

py::object exporter_of(py::list rows) {
    py::list calculations;
    for (py::handle row : rows) calculations.append(SimpleCalculation.get()(row));
    return SimpleCodeExporter.get()(calculations);
}

py::object single_calculation_code(py::object self) {
    py::object row = rows_of(self)[0];
    if (tbn::truthy(row.attr("is_simple_calculation")())) {
        py::list one;
        one.append(row);
        return exporter_of(one).attr("get_code")();
    }
    return row.attr("get_complex_calculation_dict_code")();
}

bool all_calculations_are_simple(py::object self) {
    for (py::handle row : rows_of(self))
        if (!tbn::truthy(row.attr("is_simple_calculation")())) return false;
    return true;
}

bool dicts_override_each_other(py::object self) {
    py::list seen;
    for (py::handle row : py::list(self.attr("_valid_selectors")())) {
        py::list columns(row.attr("get_all_columns")());
        for (py::handle column : columns)
            if (seen.contains(column)) return true;
        for (py::handle column : columns) seen.append(column);
    }
    return false;
}

// Form 5: every column once, with its functions in the order first seen.
std::string tuple_code(py::object self) {
    py::list keys;
    py::list lists;
    for (py::handle row : py::list(self.attr("_valid_selectors")())) {
        py::list functions(row.attr("get_all_aggregations")());
        for (py::handle column : py::list(row.attr("get_all_columns")())) {
            // Labels compare by equality, as dictionary keys do.
            long at = -1;
            for (size_t i = 0; i < keys.size(); ++i)
                if (py::object(keys[i]).equal(column)) at = static_cast<long>(i);
            if (at < 0) {
                keys.append(column);
                lists.append(py::list());
                at = static_cast<long>(keys.size()) - 1;
            }
            py::list list = lists[at];
            for (py::handle function : functions)
                if (!list.contains(function)) list.append(function);
        }
    }
    std::string out = "{";
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        out += literal(keys[i]) + ": " + function_list(lists[i]);
    }
    return out + "}";
}

py::object multiple_calculations_code(py::object self) {
    if (tbn::truthy(self.attr("_all_calculations_are_simple")()))
        return exporter_of(py::list(self.attr("_valid_selectors")())).attr("get_code")();
    if (tbn::truthy(self.attr("_dicts_override_each_other")())) return self.attr("_get_tuple_code")();
    std::string joined;
    for (py::handle row : py::list(self.attr("_valid_selectors")())) {
        if (!joined.empty()) joined += ", ";
        joined += "**" + str_of(row.attr("get_complex_calculation_dict_code")());
    }
    return py::str("{" + joined + "}");
}

py::object section_get_code(py::object self) {
    if (tbn::truthy(self.attr("_only_has_single_calculation")())) return self.attr("_get_single_calculation_code")();
    return self.attr("_get_multiple_calculations_code")();
}

py::dict section_get_metainfos(py::object self) {
    py::dict merged;
    py::list rows = rows_of(self);
    for (py::handle row : rows)
        for (auto item : py::dict(row.attr("get_metainfos")())) merged[item.first] = item.second;
    py::dict facts;
    facts["aggregation_section_count"] = py::len(rows);
    for (auto item : merged) facts[item.first] = item.second;
    return facts;
}

void set_last_row(py::object self, const char *method, py::object value, const char *argument) {
    tbnreshape::require_list(value, argument);
    rows_of(self)[py::len(rows_of(self)) - 1].attr(method)(value);
}

// ------------------------------------------------------------- simple calculations

// <label>_<function>; a label that is no text is written by its text form.
py::str new_column_name(py::object self) {
    py::object selector = self.attr("selector");
    return py::str(str_of(selector.attr("get_column")()) + "_" + str_of(selector.attr("get_aggregation")()));
}

std::string simple_fragment(py::object self) {
    py::object selector = self.attr("selector");
    std::string name = str_of(self.attr("get_new_column_name")());
    return name + "=(" + column_code(selector.attr("get_column")()) + ", '" +
           str_of(selector.attr("get_aggregation")()) + "')";
}

// The keyword form needs the new name to be a keyword argument that names the
// result column exactly: an identifier, no keyword, and unchanged by the
// normalisation that Python applies to identifiers.
bool valid_simple_syntax(py::object self) {
    try {
        py::object name = self.attr("get_new_column_name")();
        if (!tbnreshape::is_code_name(name)) return false;
        py::object normalized = tbn::import("unicodedata", "normalize")("NFKC", name);
        if (!normalized.equal(name)) return false;
        self.attr("get_simple_aggregation_code")();
        return true;
    } catch (py::error_already_set &) {
        return false;
    }
}

py::list calculations_of(py::handle exporter) { return py::list(exporter.attr("calculations")); }

// Form 1; a calculation repeated (the same column and function) is written once.
std::string simple_aggregation_code(py::object self) {
    std::vector<std::string> names;
    std::string out;
    for (py::handle calculation : calculations_of(self)) {
        std::string name = str_of(calculation.attr("get_new_column_name")());
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
        if (!out.empty()) out += ", ";
        out += str_of(calculation.attr("get_simple_aggregation_code")());
    }
    return out;
}

// Form 2: an equal new name keeps its first place and takes the later value.
std::string robust_aggregation_code(py::object self) {
    py::dict merged;
    for (py::handle calculation : calculations_of(self))
        for (auto item : py::dict(calculation.attr("get_robust_aggregation_dict")())) merged[item.first] = item.second;
    std::string out = "**{";
    bool first = true;
    for (auto item : merged) {
        if (!first) out += ", ";
        first = false;
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item.second);
        out += tbn::repr(item.first) + ": (" + literal(pair[0]) + ", " + tbn::repr(pair[1]) + ")";
    }
    return out + "}";
}

py::object exporter_get_code(py::object self) {
    bool all_valid = true;
    for (py::handle calculation : calculations_of(self))
        if (!tbn::truthy(calculation.attr("has_valid_simple_syntax")())) all_valid = false;
    if (all_valid) return self.attr("_get_simple_aggregation_code")();
    return self.attr("_get_robust_aggregation_code")();
}

// ------------------------------------------------------------- the screen

py::object transformation_init_args(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(GroupbyWithMultiselect.handle(), self).attr("__init__")(*args, **kwargs);
    py::object df = self.attr("get_df")();
    self.attr("groupby_columns") = widgets("Multiselect")(
        "options"_a = tbncols::widget_options(tbnreshape::column_labels(df)), "placeholder"_a = "Choose column(s)",
        "focus_after_init"_a = true, "width"_a = "lg");
    self.attr("aggregation_section") = AggregationSection.get()(self);
    py::list styles;
    styles.append(py::make_tuple("New Table", false));
    styles.append(py::make_tuple("New Columns", true));
    self.attr("merge_result") = widgets("Singleselect")("placeholder"_a = "Choose style", "options"_a = styles,
                                                        "set_soft_value"_a = true, "width"_a = "lg");
    return py::none();
}

void screen_render(py::object self) {
    self.attr("set_title")("Aggregate/Group by");
    py::object html = tbn::ipywidgets("HTML");
    py::list children;
    children.append(html("Group by"));
    children.append(self.attr("groupby_columns"));
    children.append(self.attr("aggregation_section"));
    children.append(html("and store result as"));
    children.append(self.attr("merge_result"));
    children.append(self.attr("rename_df_group"));
    self.attr("set_content")(tbn::ipywidgets("VBox")(children));
}

bool adds_new_columns(py::object self) { return tbn::truthy(self.attr("merge_result").attr("value")); }
py::list group_columns(py::object self) { return py::list(self.attr("groupby_columns").attr("value")); }

// The grouping arguments: the printed list of keys, and observed=True when a key
// is categorical (the groups that occur, which pandas 3 does by default and
// pandas 2.2 warns about when it is not said).
std::string groupby_arguments(py::object self) {
    py::list keys = group_columns(self);
    std::string out = tbncols::printed_list(keys);
    py::object df = self.attr("get_df")();
    py::object columns = df.attr("columns");
    for (py::handle key : keys) {
        if (!tbn::truthy(columns.attr("__contains__")(key))) continue;
        py::object column = df[key];
        if (py::isinstance(column, tbn::import("pandas", "Series")) &&
            tbn::str(column.attr("dtype")) == "category") {
            out += ", observed=True";
            break;
        }
    }
    return out;
}

// Flattening joins the levels of each label with "_"; labels that are no text are
// joined by their text form.
py::object normalization_code(py::object self, py::object new_df) {
    if (!tbn::truthy(self.attr("aggregation_section").attr("columns_need_flattening")()))
        return py::str(".reset_index()");
    std::string r = str_of(new_df);
    // pandas infers the kind of the labels in one pass in C (and keeps it with the
    // index): a loop over thousands of labels here would cost more than the step.
    std::string kind = str_of(self.attr("get_df")().attr("columns").attr("inferred_type"));
    bool all_text = kind == "string" || kind == "empty";
    std::string levels = all_text ? "multi_index" : "map(str, multi_index)";
    return py::str("\n" + r + ".columns = ['_'.join(" + levels + ") for multi_index in " + r +
                   ".columns.ravel()]\n" + r + " = " + r + ".reset_index()");
}

// The variable that holds the grouped table of "New Columns": "tmp_groupby_df", or
// the first of tmp_groupby_df_1, _2, ... that names neither the old nor the new
// DataFrame nor any variable of the user's namespace.
std::string temporary_name(py::object self) {
    py::set taken;
    taken.add(self.attr("_get_old_df_name")());
    taken.add(self.attr("_get_new_df_name")());
    py::object manager = self.attr("df_manager");
    if (!manager.is_none())
        for (py::handle name : py::list(manager.attr("symbols"))) taken.add(name);
    std::string name = TMP_GROUPBY_DF;
    for (int i = 1; taken.contains(py::str(name)); ++i) name = std::string(TMP_GROUPBY_DF) + "_" + std::to_string(i);
    return name;
}

std::string target_of(py::object self) {
    return adds_new_columns(self) ? temporary_name(self) : str_of(helper("DF_NEW"));
}

// At most how many columns the grouped table has: each calculation's columns (every
// column of the frame for a choice by data type) times its functions.
long result_columns_bound(py::object self) {
    long bound = 0;
    long all_columns = static_cast<long>(py::len(self.attr("get_df")().attr("columns")));
    for (py::handle row : py::list(self.attr("aggregation_section").attr("_valid_selectors")())) {
        bool named = tbn::truthy(row.attr("column_picker").attr("has_column_names")());
        long columns = named ? static_cast<long>(py::len(picked_columns(row))) : all_columns;
        bound += columns * static_cast<long>(py::len(chosen_functions(row)));
    }
    return bound;
}

// With copy-on-write, pandas joins the columns of a mapping's aggregation without
// consolidating them: each is a block of its own, and putting the keys back as columns
// on more than 100 blocks warns that the frame is highly fragmented (and every later
// insert does). Such a grouped table is consolidated first with `.copy()`, pandas' own
// remedy; a smaller one is left as it is, as the copy would cost more than it saves.
std::string consolidation_code(py::object self) {
    if (!tbn::pandas_copy_on_write()) return "";
    long keys = static_cast<long>(py::len(group_columns(self)));
    return result_columns_bound(self) + keys > FRAGMENTED_BLOCKS ? ".copy()" : "";
}

py::object screen_agg_code(py::object self) {
    std::string target = target_of(self);
    std::string code = target + " = " + str_of(helper("DF_OLD")) +
                       tbnreshape::unnamed_index_code(self.attr("get_df")(), group_columns(self)) + ".groupby(" +
                       groupby_arguments(self) + ").agg(" +
                       str_of(self.attr("aggregation_section").attr("get_code")()) + ")" + consolidation_code(self);
    code += str_of(self.attr("_get_normalization_code")(py::str(target)));
    return py::str(code);
}

// "New Columns" adds the results to every row: a left join keeps the rows whose
// group key is missing (they get missing results) and the order of the rows; the
// grouped table has one row per key, so the rows keep their labels as well.
py::object screen_get_code(py::object self) {
    std::string code = str_of(self.attr("_get_agg_code")());
    if (adds_new_columns(self)) {
        std::string tmp = temporary_name(self);
        std::string df_old = str_of(helper("DF_OLD"));
        long levels = py::object(self.attr("get_df")().attr("columns").attr("nlevels")).cast<long>();
        if (levels > 1) {
            // The grouped table's labels get as many header levels as the frame's (a
            // text label the text, then empty texts), as merge wants alike levels.
            code += "\n" + tmp + ".columns = pd.MultiIndex.from_tuples([label if isinstance(label, tuple) else (label,) + " +
                    "('',) * " + std::to_string(levels - 1) + " for label in " + tmp + ".columns])";
        }
        code += "\n" + str_of(helper("DF_NEW")) + " = " + df_old +
                tbnreshape::unnamed_index_code(self.attr("get_df")(), group_columns(self)) + ".merge(" + tmp + ", on=" +
                tbncols::printed_list(group_columns(self)) + ", how='left').set_axis(" + df_old + ".index)";
    }
    return py::str(code);
}

py::object screen_get_description(py::object self) {
    std::string text = "<b>Group by and aggregate</b>";
    if (adds_new_columns(self)) return py::str("<b>Add new column(s)</b> based on " + text);
    return py::str(text);
}

// Whether every row of a frame with rows has a missing value in one of the key
// columns (found by position: a key may be labelled True or None).
bool every_row_misses_a_key(py::object df, py::list keys) {
    if (py::len(df) == 0) return false;
    py::list positions;
    py::list labels(df.attr("columns"));
    for (size_t i = 0; i < py::len(labels); ++i)
        for (py::handle key : keys)
            if (tbncols::same_label(labels[i], key)) {
                positions.append(i);
                break;
            }
    if (py::len(positions) == 0) return false;
    py::object chosen = df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), positions)];
    return tbn::truthy(chosen.attr("isna")().attr("any")("axis"_a = 1).attr("all")());
}

// pandas fails on some aggregations of sparse columns per group, each version on its
// own ones ("count" on any, with "'SparseArray' object has no attribute 'reshape'";
// pandas 2 also on "median", "std", "var", "sem" and "prod"). Each such pair is tried on
// the column's first rows: the message naming the first column and function that
// fail, "" when none does.
std::string sparse_aggregation_message(py::object self, py::object df) {
    py::object sparse = tbn::import("pandas", "SparseDtype");
    py::object series_type = tbn::import("pandas", "Series");
    py::object columns = df.attr("columns");
    for (py::handle row : py::list(self.attr("aggregation_section").attr("_valid_selectors")())) {
        py::list functions(row.attr("get_all_aggregations")());
        for (py::handle column : py::list(row.attr("get_all_columns")())) {
            if (!tbn::truthy(columns.attr("__contains__")(column))) continue;
            py::object values = df.attr("__getitem__")(column);
            if (!py::isinstance(values, series_type) || !py::isinstance(values.attr("dtype"), sparse)) continue;
            py::object head = values.attr("iloc")[py::slice(0, 2, 1)].attr("reset_index")("drop"_a = true);
            py::list zeros;
            for (size_t i = 0; i < py::len(head); ++i) zeros.append(0);
            for (py::handle function : functions) {
                try {
                    head.attr("groupby")(zeros).attr("agg")(function);
                } catch (py::error_already_set &) {
                    return "pandas cannot calculate <b>" + tbn::html_escape(str_of(function)) +
                           "</b> per group of the sparse column <b>" + tbn::html_escape(str_of(column)) +
                           "</b>.<br>Please change its data type first (for example to float64 with <b>Bulk change "
                           "data types</b>), or choose another calculation";
                }
            }
        }
    }
    return "";
}

bool screen_is_valid(py::object self) {
    if (py::len(group_columns(self)) == 0)
        tbnreshape::raise_tabulon("You did not select any columns to group by.<br>Please select some groupby column(s)");
    // Without a complete calculation pandas 3 returns an empty table instead of an error.
    if (py::len(self.attr("aggregation_section").attr("_valid_selectors")()) == 0)
        tbnreshape::raise_tabulon(MISSING_AGGREGATION_MESSAGE);
    // pandas cannot group by a label several columns share, nor by values it cannot hash.
    py::object df = self.attr("get_df")();
    py::list groups = group_columns(self), chosen;
    for (py::handle label : groups) chosen.append(label);
    for (py::handle row : py::list(self.attr("aggregation_section").attr("_valid_selectors")()))
        for (py::handle column : py::list(row.attr("get_all_columns")())) chosen.append(column);
    py::list shared = tbncols::duplicated_labels(df);
    for (py::handle label : chosen)
        if (shared.contains(label)) tbnreshape::raise_tabulon(tbncols::duplicated_labels_message(df));
    std::string message = tbncols::unhashable_column_message(df, groups);
    if (!message.empty()) tbnreshape::raise_tabulon(message);
    message = sparse_aggregation_message(self, df);
    if (!message.empty()) tbnreshape::raise_tabulon(message);
    message = tbnreshape::float16_keys_message(df, groups, "group by");
    if (!message.empty()) tbnreshape::raise_tabulon(message);
    // groupby leaves out the rows with a missing key: when that is every row, the new
    // columns would be missing throughout.
    if (adds_new_columns(self) && every_row_misses_a_key(df, groups))
        tbnreshape::raise_tabulon("Every row has a missing value in the group column(s) <b>" +
                                  tbn::html_escape(tbn::str(helper("list_to_string")(groups))) +
                                  "</b>, and rows with a missing group key belong to no group: the new column(s) "
                                  "would be missing in every row.<br>Please fill the missing values first or choose "
                                  "other group columns");
    return true;
}

// The code preview shows no code until the inputs make a step: a group column and a
// complete calculation (no `groupby([])` while nothing is chosen yet).
py::object screen_code_preview_value(py::object self) {
    if (py::len(group_columns(self)) == 0 || py::len(self.attr("aggregation_section").attr("_valid_selectors")()) == 0)
        return py::str("");
    return helper("Transformation").attr("_get_code_preview_value")(self);
}

bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

// The texts of pandas 1 ("No numeric types to aggregate"), 2.x ("agg function
// failed [how->mean,dtype->object]", "could not convert string to float") and 3.x
// ("dtype 'str' does not support operation 'mean'") for a numeric aggregation of text.
py::object screen_exception_message(py::object self, py::object exception) {
    std::string text = str_of(exception);
    if (contains(text, "No numeric types to aggregate") || contains(text, "agg function failed") ||
        contains(text, "does not support operation") || contains(text, "could not convert string to float"))
        return helper("notification")(NUMERIC_AGGREGATION_MESSAGE, "type"_a = "error");
    if (contains(text, "No objects to concatenate"))
        return helper("notification")(MISSING_AGGREGATION_MESSAGE, "type"_a = "error");
    return py::none();
}

py::dict screen_get_metainfos(py::object self) {
    py::dict facts;
    facts["groupby_type"] = self.attr("merge_result").attr("label");
    facts["groupby_columns_count"] = py::len(group_columns(self));
    for (auto item : py::dict(self.attr("aggregation_section").attr("get_metainfos")())) facts[item.first] = item.second;
    return facts;
}

}  // namespace

TBN_MODULE(aggregate_transformation, m) {
    // (label, pandas aggregation). Mean absolute deviation and group numbers are not
    // offered: pandas 2 removed "mad", and "ngroup" numbers rows, it aggregates nothing.
    const char *options[][2] = {
        {"Count (size)", "size"},
        {"Count (excl. missings)", "count"},
        {"Sum", "sum"},
        {"Mean/Average", "mean"},
        {"Median", "median"},
        {"Min", "min"},
        {"Max", "max"},
        {"First value", "first"},
        {"Last value", "last"},
        {"Number of unique values", "nunique"},
        {"Standard deviation - std", "std"},
        {"Variance", "var"},
        {"Standard error of the mean - sem", "sem"},
        {"Skew", "skew"},
        {"All (boolean operator)", "all"},
        {"Any (boolean operator)", "any"},
        {"Index of max value", "idxmax"},
        {"Index of min value", "idxmin"},
        {"Product of all values", "prod"},
    };
    py::list table;
    for (auto &row : options) table.append(py::make_tuple(row[0], row[1]));
    m.attr("AGGREGATION_OPTIONS") = table;
    m.attr("TMP_GROUPBY_DF") = TMP_GROUPBY_DF;

    py::object VBox = tbn::ipywidgets("VBox");
    py::object HBox = tbn::ipywidgets("HBox");
    py::object components = tbn::import("tabulon.transformations.base_components");

    CalculationSelector.set(
        tbn::Class(m, "CalculationSelector", {components.attr("SelectorMixin"), HBox},
                   "One calculation of the group-by: aggregation function(s) of column(s).")
            .def_init(&row_init, py::arg("transformation"), py::arg("show_delete_button") = true)
            .def("has_valid_value", &row_has_valid_value)
            .def("get_all_columns", [](py::object self) { return picked_columns(self); })
            .def("get_all_aggregations", [](py::object self) { return chosen_functions(self); })
            .def("is_simple_calculation", &row_is_simple)
            .def("get_column", &row_get_column)
            .def("get_aggregation", &row_get_aggregation)
            .def("get_complex_calculation_dict_code", [](py::object self) { return row_complex_code(self); })
            .def("get_metainfos", &row_get_metainfos)
            .def("test_select_aggregation_functions",
                 [](py::object self, py::object aggregation_functions) {
                     tbnreshape::require_list(aggregation_functions, "aggregation_functions");
                     self.attr("aggregation_dropdown").attr("value") =
                         aggregation_functions.is_none() ? py::list() : py::list(aggregation_functions);
                 },
                 py::arg("aggregation_functions") = py::none())
            .def("test_choose_columns_to_aggregate",
                 [](py::object self, py::object columns_to_aggregate) {
                     tbnreshape::require_list(columns_to_aggregate, "columns_to_aggregate");
                     self.attr("column_picker").attr("value") =
                         columns_to_aggregate.is_none() ? py::list() : py::list(columns_to_aggregate);
                 },
                 py::arg("columns_to_aggregate") = py::none())
            .finish());

    AggregationSection.set(
        tbn::Class(m, "AggregationSection", {components.attr("SelectorGroupMixin"), VBox},
                   "The calculation rows of the group-by, with a button that adds a row.")
            .def_init(&section_init, py::arg("transformation"))
            .def("create_selector",
                 [](py::object self, py::object show_delete_button, py::kwargs) {
                     return CalculationSelector.get()(self.attr("transformation"), "selector_group"_a = self,
                                                      "show_delete_button"_a = show_delete_button);
                 },
                 py::arg("show_delete_button") = py::none())
            .def("_valid_selectors", &valid_rows)
            .def("_only_has_single_calculation", [](py::object self) { return py::len(rows_of(self)) == 1; })
            .def("get_code", &section_get_code)
            .def("columns_need_flattening",
                 [](py::object self) { return !tbn::truthy(self.attr("_all_calculations_are_simple")()); })
            .def("_get_single_calculation_code", &single_calculation_code)
            .def("_get_multiple_calculations_code", &multiple_calculations_code)
            .def("_all_calculations_are_simple", &all_calculations_are_simple)
            .def("_dicts_override_each_other", &dicts_override_each_other)
            .def("_get_tuple_code", [](py::object self) { return tuple_code(self); })
            .def("get_metainfos", &section_get_metainfos)
            .def("test_select_aggregation_functions",
                 [](py::object self, py::object aggregation_functions) {
                     set_last_row(self, "test_select_aggregation_functions", aggregation_functions,
                                  "aggregation_functions");
                 },
                 py::arg("aggregation_functions") = py::none())
            .def("test_choose_columns_to_aggregate",
                 [](py::object self, py::object columns_to_aggregate) {
                     set_last_row(self, "test_choose_columns_to_aggregate", columns_to_aggregate,
                                  "columns_to_aggregate");
                 },
                 py::arg("columns_to_aggregate") = py::none())
            .finish());

    SimpleCalculation.set(
        tbn::Class(m, "SimpleCalculation", {}, "One function of one column, written as a keyword of the aggregation.")
            .def_init([](py::object self, py::object calculation_selector) {
                self.attr("selector") = calculation_selector;
            }, py::arg("calculation_selector"))
            .def("get_new_column_name", &new_column_name)
            .def("get_simple_aggregation_code", [](py::object self) { return simple_fragment(self); })
            .def("get_robust_aggregation_dict",
                 [](py::object self) {
                     py::object selector = self.attr("selector");
                     py::dict out;
                     out[self.attr("get_new_column_name")()] =
                         py::make_tuple(selector.attr("get_column")(), selector.attr("get_aggregation")());
                     return out;
                 })
            .def("has_valid_simple_syntax", &valid_simple_syntax)
            .finish());

    SimpleCodeExporter.set(
        tbn::Class(m, "SimpleCodeExporter", {}, "Simple calculations written together as keywords of the aggregation.")
            .def_init([](py::object self, py::object calculations) { self.attr("calculations") = calculations; },
                      py::arg("calculations"))
            .def("get_code", &exporter_get_code)
            .def("_get_simple_aggregation_code", [](py::object self) { return simple_aggregation_code(self); })
            .def("_get_robust_aggregation_code", [](py::object self) { return robust_aggregation_code(self); })
            .finish());

    auto list_setter = [](const char *member, const char *argument) {
        return [member, argument](py::object self, py::object value) {
            tbnreshape::require_list(value, argument);
            self.attr(member).attr("value") = value.is_none() ? py::list() : py::list(value);
        };
    };
    GroupbyWithMultiselect.set(
        tbn::Class(m, "GroupbyWithMultiselect", {helper("Transformation")},
                   "Group rows by column(s) and calculate aggregations (count, sum, mean, ...) per group.")
            .def_init(&transformation_init_args)
            .def("render", &screen_render)
            .def("get_code", &screen_get_code)
            .def("_get_agg_code", &screen_agg_code)
            .def("_get_normalization_code", &normalization_code, py::arg("new_df"))
            .def("get_description", &screen_get_description)
            .def("is_valid_transformation", &screen_is_valid)
            .def("_get_code_preview_value", &screen_code_preview_value)
            .def("get_exception_message", &screen_exception_message, py::arg("exception"))
            .def("reset_preview_columns_selection", [](py::object self) { return !adds_new_columns(self); })
            .def("get_metainfos", &screen_get_metainfos)
            .def("test_select_groupby_columns", list_setter("groupby_columns", "groupby_columns"),
                 py::arg("groupby_columns") = py::none())
            .def("test_select_aggregation_functions",
                 [](py::object self, py::object aggregation_functions) {
                     tbnreshape::require_list(aggregation_functions, "aggregation_functions");
                     self.attr("aggregation_section").attr("test_select_aggregation_functions")(aggregation_functions);
                 },
                 py::arg("aggregation_functions") = py::none())
            .def("test_choose_columns_to_aggregate",
                 [](py::object self, py::object columns_to_aggregate) {
                     tbnreshape::require_list(columns_to_aggregate, "columns_to_aggregate");
                     self.attr("aggregation_section").attr("test_choose_columns_to_aggregate")(columns_to_aggregate);
                 },
                 py::arg("columns_to_aggregate") = py::none())
            .def("test_select_merge_result",
                 [](py::object self, py::object merge_result) { self.attr("merge_result").attr("value") = merge_result; },
                 py::arg("merge_result"))
            .finish());
}
