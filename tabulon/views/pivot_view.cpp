// The pivot table view: the user adds property rows (columns, rows, values, the
// aggregation, margins, ...), each of which writes one keyword of
// `pd.pivot_table` or one method call on the Styler of its result. The view
// assembles the expression, evaluates it off the kernel thread and shows the
// styled table with its code, or an explanation of the error.
//
// The expression is
//     pd.pivot_table(<df name><keyword fragments>)[.to_frame(name='value')].style<method fragments>
// where the Series form is chosen by evaluating the same call on the first 10
// rows. What was evaluated is exactly what the code area shows and copies.
//
// Evaluation: every request gets a new number (`_current_render_id`, never reset,
// not even by "Reset UI"), the work compares it before it evaluates and again,
// under the view's lock, while it writes the result, so only the newest request's
// table and code stay on screen. The evaluation runs on a shallow copy of the
// user's namespace and never binds anything in it.
//
// Labels enter the code only as literals that read back as the same label
// (`label_literal` / `printed_list`); typed texts of the free-text rows (fill
// value, precision) are the user's own code and go in as typed.
//
// Against the pandas we support:
//   - the precision row writes `.format(precision=N)` (Styler.set_precision is gone);
//   - "mad" is not offered (gone from pandas);
//   - when a row or column key is categorical, `observed=True` is written, so the
//     table is the same on pandas 2.2 and 3 and no deprecation warning is raised;
//   - errors of aggregations that cannot run on text columns are recognised by
//     today's pandas messages as well as by the old one;
//   - pandas sorts the columns a table without Values aggregates by their labels,
//     and cannot add margins for some keys (a column labelled None, several header
//     levels), nor, in pandas 3, make some tables with a key labelled None or NaN: these
//     are explained with the columns concerned instead of a trace (the margins when
//     the same table without them can be made).
//
// A result longer than MAX_SHOWN_ROWS rows, or wider than the Styler's cell limit
// allows, is shown cut, with a note; the code always gives the whole table.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"

#include "../transformations/column_code.hpp"
#include "../transformations/reshape_common.hpp"
#include "../helper/lone_surrogates.hpp"

#include <algorithm>
#include <cmath>
#include <string>

// Module globals, read when a function runs (tests patch them); defined by
// TBN_MODULE below.
static py::object tbn_global(const char *attr);
static py::module_ tbn_this_module();

static tbn::Ref ConfigItem, TextfieldKwargsItem, MultipleColumnsKwargsItem, SingleChoiceKwargsItem,
    PivotView;

namespace {

using tbn::truthy;

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object widget(const char *name) { return tbn::import("tabulon.widgets", name); }
py::object html(const std::string &value) { return tbn::ipywidgets("HTML")(value); }

const char *ERROR_MESSAGE_NONNUMERIC_AGGREGATION_TEXT =
    "You have selected a non-numeric column for the 'Values' property.<br>\n"
    "<br>\n"
    "Please add the property 'Aggregation Function' to the UI and specify an aggregation function "
    "that can be applied to non-numeric columns, e.g. 'Count/Size', 'First Value', or 'Last Value'.";

const char *ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE_TEXT =
    "One of the columns that you use does not exist in the dataframe any more.<br>\n"
    "This usually happens when you changed the dataframe and then switched back to the Pivot Table "
    "view.<br>\n"
    "<br>\n"
    "Now, you have 2 options:<br>\n"
    "1) Undo your dataframe changes<br>\n"
    "2) Reset the Pivot Table UI with the button below:";

const char *ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS_TEXT =
    "You have selected a column for multiple dimensions e.g. for 'Columns', 'Rows' or 'Values'.<br>\n"
    "This is (usually) not allowed because columns should only be used in 1 dimension.<br>\n"
    "<br>\n"
    "Please remove the column that is used in multiple dimensions from at least 1 dimension.";

const char *STACKTRACE_INTRO =
    "There was an error.\n\nIn case you cannot achieve the result that you want with the Pivot Table, "
    "there is a trick:\na PivotView is just a combination of two single transformations, so you can "
    "usually achieve the same result as follows.\n\nFirst, you use the 'Groupby and aggregate' "
    "transformation and afterwards, the 'Pivot' transformation. This combination is more stable and "
    "will give you the same result.";

const char *ERROR_MESSAGE_CHOOSE_VALUES_TEXT =
    "Without the property 'Values', the pivot table aggregates every other column, and the "
    "aggregation cannot run on all of them.<br>\n"
    "<br>\n"
    "Please add the property 'Values' and choose the column whose values the table shows.";

const char *RULE = "-----------------------------\n";
const char *NO_KEY_HINT = "Please add the property 'Columns' or 'Rows'";

// Texts by which pandas says that an aggregation cannot run on a non-numeric
// column: the old message, and those of the pandas versions we support.
const char *NON_NUMERIC_AGGREGATION_TEXTS[] = {
    "No numeric types to aggregate", "agg function failed", "Could not convert",
    "does not support reduction", "does not support operation", "unsupported operand type",
    "type does not support",  // categories: "category type does not support sum operations"
};

std::string class_text(py::handle item, const char *attr) {
    return tbn::str(py::type::handle_of(item).attr(attr));
}

py::object layout_width() {
    return tbn::ipywidgets("Layout")("width"_a = tbn_global("LABEL_WIDTH"));
}

// A callback that calls `method` of the object behind a weak reference, so the
// widgets a row or view owns do not keep it alive through their callbacks.
py::object weak_call(py::object owner, const char *method) {
    py::object ref = tbn::import("weakref", "ref")(owner);
    std::string name = method;
    return py::cpp_function([ref, name](py::args) {
        py::object target = ref();
        if (target.is_none()) return;
        target.attr(name.c_str())();
    });
}

// The remove button of a row: calls the parent's remove_config with the row.
py::object delete_button_for(py::object row) {
    py::object ref = tbn::import("weakref", "ref")(row);
    return widget("CloseButton")("on_click"_a = py::cpp_function([ref](py::args) {
        py::object target = ref();
        if (target.is_none()) return;
        target.attr("parent").attr("remove_config")(target);
    }));
}

py::object label_widget(py::object row) {
    py::object label = html(class_text(row, "name") + ":");
    label.attr("layout") = layout_width();
    return label;
}

// ---------------------------------------------------------------- ConfigItem

void config_item_init(py::object self, py::object parent, py::args args, py::kwargs kwargs) {
    py::object automatic = py::bool_(false);
    if (kwargs.contains("was_added_automatically")) automatic = kwargs.attr("pop")("was_added_automatically");
    tbn::super(ConfigItem.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("_content") = py::list();
    self.attr("parent") = parent;
    self.attr("was_added_automatically") = automatic;
}

void set_content(py::object self, py::args embeddables, py::kwargs) {
    self.attr("_content") = py::list(embeddables);
    self.attr("render")();
}

void item_render(py::object self) {
    self.attr("render_again")();
    self.attr("children") = py::list(self.attr("_content"));
}

bool is_valid(py::object self) { return tbn::str(self.attr("get_code")()) != ""; }

bool type_is(py::object self, const char *constant) {
    return self.attr("get_type")().equal(tbn_global(constant));
}

// The value of a text row as code: a literal when the class says so, else as typed.
std::string text_value_code(py::object self, py::object text) {
    if (truthy(self.attr("has_string_value"))) return tbn::str(helper("string_to_code")(text));
    return tbn::str(text);
}

// ---------------------------------------------------------------- families

void textfield_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(TextfieldKwargsItem.handle(), self).attr("__init__")(*args, **kwargs);
    py::object parent = self.attr("parent");
    self.attr("name") = label_widget(self);
    self.attr("textfield") = widget("Text")(
        "value"_a = self.attr("value"), "placeholder"_a = self.attr("placeholder"),
        "focus_after_init"_a = true, "width"_a = "lg", "on_submit"_a = weak_call(parent, "update_output"));
    self.attr("delete_button") = delete_button_for(self);
    self.attr("set_content")(tbn::ipywidgets("HBox")(
        py::make_tuple(self.attr("name"), self.attr("textfield"), self.attr("delete_button"))));
}

std::string textfield_get_code(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    if (tbn::str(text).empty()) return "";
    return ", " + tbn::str(self.attr("kwarg")) + "=" + text_value_code(self, text);
}

std::string method_get_code(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    if (tbn::str(text).empty()) return "";
    py::str value(text_value_code(self, text));
    return tbn::str(self.attr("code").attr("__mod__")(py::make_tuple(value)));
}

void multiple_columns_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(MultipleColumnsKwargsItem.handle(), self).attr("__init__")(*args, **kwargs);
    py::object parent = self.attr("parent");
    self.attr("name") = label_widget(self);
    self.attr("columns_list") = widget("Multiselect")(
        "options"_a = self.attr("_get_options")(), "placeholder"_a = self.attr("placeholder"),
        "focus_after_init"_a = true, "width"_a = "lg", "on_change"_a = weak_call(parent, "update_output"));
    self.attr("delete_button") = delete_button_for(self);
    py::object box = tbn::ipywidgets("HBox")(
        py::make_tuple(self.attr("name"), self.attr("columns_list"), self.attr("delete_button")));
    box.attr("add_class")("tabulon-overflow-visible");
    self.attr("set_content")(box);
    self.attr("add_class")("tabulon-overflow-visible");
}

std::string multiple_columns_get_code(py::object self) {
    py::list picked(self.attr("columns_list").attr("value"));
    if (py::len(picked) == 0) return "";
    return ", " + tbn::str(self.attr("kwarg")) + "=" + tbncols::printed_list(picked);
}

// The parent's columns, in the form the selects take (tuples of a MultiIndex as
// explicit label/value entries).
py::object column_options(py::object self) {
    return tbncols::widget_options(self.attr("parent").attr("df").attr("columns"));
}

void single_choice_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(SingleChoiceKwargsItem.handle(), self).attr("__init__")(*args, **kwargs);
    py::object parent = self.attr("parent");
    self.attr("name") = label_widget(self);
    bool focus = !truthy(self.attr("was_added_automatically"));
    py::object soft = py::bool_(truthy(self.attr("set_soft_value")));
    self.attr("dropdown") = widget("Singleselect")(
        "options"_a = self.attr("_get_options")(), "placeholder"_a = self.attr("placeholder"),
        "focus_after_init"_a = focus, "set_soft_value"_a = soft, "width"_a = "lg",
        "on_change"_a = weak_call(parent, "update_output"));
    self.attr("delete_button") = delete_button_for(self);
    py::object box = tbn::ipywidgets("HBox")();
    box.attr("add_class")("tabulon-overflow-visible");
    self.attr("hbox") = box;
    self.attr("set_content")(box);
    self.attr("add_class")("tabulon-overflow-visible");
    self.attr("render_again")();
    if (truthy(soft)) parent.attr("update_output")();
}

void single_choice_render_again(py::object self) {
    self.attr("hbox").attr("children") =
        py::make_tuple(self.attr("name"), self.attr("dropdown"), self.attr("delete_button"));
}

// Nothing chosen is told by the label: the value of a chosen option may be None
// (a column labelled None).
bool nothing_chosen(py::object select) { return select.attr("label").is_none(); }

std::string single_choice_get_code(py::object self) {
    py::object value = self.attr("dropdown").attr("value");
    if (nothing_chosen(self.attr("dropdown"))) return "";
    std::string written = truthy(self.attr("has_string_value")) ? tbncols::label_literal(value)
                                                                : tbn::str(value);
    return ", " + tbn::str(self.attr("kwarg")) + "=" + written;
}

// The column of Values is written as a list of one label: pandas reads a tuple label
// as several columns, and a single label with aggfunc='size' fails.
std::string column_choice_get_code(py::object self) {
    py::object select = self.attr("dropdown");
    if (nothing_chosen(select)) return "";
    return ", " + tbn::str(self.attr("kwarg")) + "=[" + tbncols::label_literal(select.attr("value")) + "]";
}

py::list pairs(std::initializer_list<std::pair<const char *, py::object>> items) {
    py::list out;
    for (auto &item : items) out.append(py::make_tuple(item.first, item.second));
    return out;
}

// The aggregations a pivot offers are those of the group-by screen (pandas
// aggregation names with their labels).
py::list aggregation_options() {
    return py::list(tbn::import("tabulon.transformations.aggregate_transformation", "AGGREGATION_OPTIONS"));
}

// ---------------------------------------------------------------- the view

py::object view_df_manager(py::object self) { return self.attr("df_manager"); }

void view_init(py::object self, py::kwargs kwargs) {
    tbn::super(PivotView.handle(), self).attr("__init__")(**kwargs);
    self.attr("symbols") = view_df_manager(self).attr("symbols");
    self.attr("_current_render_id") = 0;
    self.attr("_output_lock") = tbn::import("threading", "Lock")();
    self.attr("initialize_view")();
}

void initialize_view(py::object self) {
    py::object df = view_df_manager(self).attr("get_current_df")();
    self.attr("df") = df;
    self.attr("old_df_columns") = py::list(df.attr("columns"));
    py::list spacers;
    for (int i = 0; i < 15; ++i) spacers.append(self.attr("spacer"));
    self.attr("big_spacer") = tbn::ipywidgets("VBox")(spacers);
    self.attr("top_notification_outlet") = tbn::ipywidgets("VBox")();
    py::object pivot_outlet = tbn::ipywidgets("HBox")();
    pivot_outlet.attr("add_class")("tabulon-pivot-html");
    self.attr("pivot_outlet") = pivot_outlet;
    self.attr("code_outlet") = tbn::ipywidgets("VBox")();
    // The request number keeps growing across resets, so that an evaluation started
    // before a reset can never pass for the newest one.
    self.attr("rendered_config_classes") = py::list();
    self.attr("config_items") = py::list();
    self.attr("_evaluated_code") = py::none();
    py::object search = tbn::ipywidgets("HBox")();
    search.attr("add_class")("tabulon-overflow-visible");
    self.attr("config_outlet_for_search") = search;
    py::object items = tbn::ipywidgets("VBox")();
    items.attr("add_class")("tabulon-overflow-visible");
    self.attr("config_outlet_for_items") = items;
    self.attr("config_search") = py::none();  // a view set up anew gets a new menu
    self.attr("_render_config_search")("focus_after_init"_a = true);
    self.attr("update_output")();
}

void render_config_search(py::object self, bool focus_after_init) {
    py::list rendered = self.attr("rendered_config_classes");
    py::list options;
    for (py::handle cls : py::list(tbn_global("PIVOT_CONFIGS"))) {
        if (rendered.contains(cls)) continue;
        options.append(py::make_tuple(cls.attr("name"), cls));
    }
    if (py::len(options) == 0) {
        self.attr("config_outlet_for_search").attr("children") = py::list();
        return;
    }
    // One menu for the view's life: given new options, it stays where it is in the page,
    // so that a click on it while a row is added or removed is not lost to a menu drawn
    // anew.
    py::object search = py::getattr(self, "config_search", py::none());
    if (search.is_none()) {
        py::object label = html("Add property:");
        label.attr("layout") = layout_width();
        self.attr("label") = label;
        search = widget("Singleselect")(
            "options"_a = options, "placeholder"_a = "Add property", "focus_after_init"_a = focus_after_init,
            "width"_a = "lg", "set_soft_value"_a = false, "on_change"_a = self.attr("_config_search_changed"));
        self.attr("config_search") = search;
    } else {
        tbn::with_hold_sync(search, [&] {
            search.attr("options") = options;
            search.attr("value") = py::none();
        });
    }
    self.attr("config_outlet_for_search").attr("children") = py::make_tuple(self.attr("label"), search);
}

void config_search_changed(py::object self, py::object) {
    py::object chosen = self.attr("config_search").attr("value");
    // A menu that was cleared chooses nothing.
    if (chosen.is_none()) return;
    self.attr("_add_config")(chosen);
}

// list.remove, answering whether the item was there.
bool remove_first(py::object list, py::object item) {
    try {
        list.attr("remove")(item);
        return true;
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_ValueError)) throw;
        return false;
    }
}

void remove_config(py::object self, py::object item) {
    if (!remove_first(self.attr("config_items"), item)) return;
    if (!remove_first(self.attr("rendered_config_classes"), py::type::of(item))) return;
    self.attr("_render_config_outlet")();
    self.attr("_render_config_search")();
    self.attr("update_output")();
}

void add_config(py::object self, py::object config_class, py::object was_added_automatically) {
    self.attr("rendered_config_classes").attr("append")(config_class);
    py::object item = config_class(self, "was_added_automatically"_a = was_added_automatically);
    self.attr("config_items").attr("append")(item);
    self.attr("_render_config_outlet")();
    self.attr("_render_config_search")();
}

void render_config_outlet(py::object self, py::args, py::kwargs) {
    py::list items = self.attr("config_items");
    for (py::handle item : items) item.attr("render")();
    self.attr("config_outlet_for_items").attr("children") = py::list(items);
}

bool is_margins_row(py::handle item) {
    py::object type = py::type::of(item);
    return type.is(tbn_global("Margins")) || type.is(tbn_global("MarginsName"));
}

// The valid rows' fragments: keyword fragments and method fragments.
std::pair<std::string, std::string> fragments(py::object self, bool with_margins = true) {
    std::string kwargs_code, method_code;
    for (py::handle item : py::list(self.attr("config_items"))) {
        if (!with_margins && is_margins_row(item)) continue;
        if (!truthy(item.attr("is_valid")())) continue;
        if (truthy(item.attr("is_kwarg")()))
            kwargs_code += tbn::str(item.attr("get_code")());
        else if (truthy(item.attr("is_method")()))
            method_code += tbn::str(item.attr("get_code")());
    }
    return {kwargs_code, method_code};
}

// Categorical row or column keys: pandas 2.2 warns about the default of `observed`
// and pandas 3 changed it, so the code says which it means.
bool has_categorical_key(py::object self) {
    py::object df = view_df_manager(self).attr("get_current_df")();
    py::object is_category = tbn::import("pandas", "CategoricalDtype");
    py::object multiple = MultipleColumnsKwargsItem.get();
    py::object issubclass = tbn::builtin("issubclass");
    for (py::handle item : py::list(self.attr("config_items"))) {
        if (!truthy(issubclass(py::type::of(item), multiple))) continue;
        std::string kwarg = tbn::str(item.attr("kwarg"));
        if (kwarg == "observed") return false;
        if (kwarg != "columns" && kwarg != "index") continue;
        for (py::handle label : py::list(item.attr("columns_list").attr("value"))) {
            try {
                py::object column = df.attr("__getitem__")(label);
                if (py::isinstance(column.attr("dtype"), is_category)) return true;
            } catch (py::error_already_set &err) {
                if (!err.matches(PyExc_Exception)) throw;
            }
        }
    }
    return false;
}

bool has_observed_row(py::object self) {
    for (py::handle item : py::list(self.attr("config_items")))
        if (tbn::str(item.attr("kwarg")) == "observed" && truthy(item.attr("is_valid")())) return true;
    return false;
}

py::list key_labels(py::object self);

// Sparse columns are aggregated as dense ones: pandas 2.2 averages a group without
// values of a sparse column as 0 / 0, and warns of it into the cell. The
// ".astype({...: 'float64'})" that makes them dense, or "" for a frame without them.
std::string dense_sparse_code(py::object df) {
    py::object sparse = tbn::import("pandas", "SparseDtype");
    py::list labels(df.attr("columns"));
    py::list dtypes(df.attr("dtypes"));
    std::string items;
    for (size_t i = 0; i < labels.size() && i < dtypes.size(); ++i) {
        if (!py::isinstance(dtypes[i], sparse) || tbncols::is_shared_label(df, labels[i])) continue;
        std::string literal;
        try {
            literal = tbncols::label_literal(labels[i]);
        } catch (py::error_already_set &err) {
            if (!err.matches(PyExc_Exception)) throw;
            continue;  // a label without a literal: the chosen labels tell of it
        }
        items += (items.empty() ? "" : ", ") + literal + ": " +
                 tbn::str(helper("string_to_code")(py::str(dtypes[i].attr("subtype"))));
    }
    return items.empty() ? "" : ".astype({" + items + "})";
}

// A row index level named like a key is dropped from the table's view of the frame:
// pandas finds such a key ambiguous.
std::string pivot_code(py::object self, bool with_margins) {
    auto [kwargs_code, method_code] = fragments(self, with_margins);
    if (!has_observed_row(self) && has_categorical_key(self)) kwargs_code += ", observed=True";
    py::object manager = view_df_manager(self);
    std::string name = tbn::str(manager.attr("get_current_df_name")());
    bool series = truthy(self.attr("_pivot_view_returns_a_series")(name, kwargs_code));
    py::object df = manager.attr("get_current_df")();
    name += tbnreshape::unnamed_index_code(df, key_labels(self)) + dense_sparse_code(df);
    return "pd.pivot_table(" + name + kwargs_code + ")" + (series ? ".to_frame(name='value')" : "") + ".style" +
           method_code;
}

std::string get_code(py::object self) { return pivot_code(self, true); }

bool returns_a_series(py::object self, std::string df_name, std::string kwargs_code) {
    try {
        py::object symbols = self.attr("df_manager").attr("symbols").attr("copy")();
        symbols["pd"] = tbn::import("pandas");
        py::object df = view_df_manager(self).attr("get_current_df")();
        symbols[py::str(df_name)] = df;
        std::string probe = "pd.pivot_table(" + df_name + tbnreshape::unnamed_index_code(df, key_labels(self)) +
                            dense_sparse_code(df) + ".head(10)" + kwargs_code + ")";
        py::object result = tbn::builtin("eval")(probe, symbols, symbols);
        return py::isinstance(result, tbn::import("pandas", "Series"));
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return false;
    }
}

// The Styler that the code gives, evaluated on a shallow copy of the user's namespace.
py::object evaluate(py::object self, py::object code) {
    py::object symbols = self.attr("symbols").attr("copy")();
    py::object manager = view_df_manager(self);
    py::object df = manager.attr("get_current_df")();
    symbols[manager.attr("get_current_df_name")()] = df;
    py::dict locals("pd"_a = tbn::import("pandas"));
    return tbn::builtin("eval")(code, symbols, locals);
}

bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

py::object notification(const char *message, const char *type) {
    return tbn_global("notification")(message, "type"_a = type);
}

// The Values row's chosen label, when a valid Values row exists.
bool chosen_values_label(py::object self, py::object &label) {
    py::object values_class = tbn_global("Values");
    for (py::handle item : py::list(self.attr("config_items"))) {
        if (!py::type::of(item).is(values_class) || !truthy(item.attr("is_valid")())) continue;
        label = item.attr("dropdown").attr("value");
        return true;
    }
    return false;
}

// Whether the Values column is one whose values are not numbers.
bool values_column_is_non_numeric(py::object self, py::object label) {
    try {
        py::object column = view_df_manager(self).attr("get_current_df")().attr("__getitem__")(label);
        py::object is_numeric = tbn::import("pandas.api.types", "is_numeric_dtype");
        return py::isinstance(column, tbn::import("pandas", "Series")) && !truthy(is_numeric(column.attr("dtype")));
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return false;
    }
}

// The labels chosen in the Columns and Rows rows, in row order.
py::list key_labels(py::object self) {
    py::list labels;
    py::object issubclass = tbn::builtin("issubclass");
    for (py::handle item : py::list(self.attr("config_items"))) {
        if (!truthy(issubclass(py::type::of(item), MultipleColumnsKwargsItem.get()))) continue;
        std::string kwarg = tbn::str(item.attr("kwarg"));
        if (kwarg != "columns" && kwarg != "index") continue;
        for (py::handle label : py::list(item.attr("columns_list").attr("value"))) labels.append(label);
    }
    return labels;
}

// The columns that a pivot table without Values aggregates: all but its keys.
py::list aggregated_labels(py::object self) {
    py::list keys = key_labels(self), labels;
    for (py::handle label : py::list(view_df_manager(self).attr("get_current_df")().attr("columns"))) {
        bool key = false;
        for (py::handle k : keys) key = key || tbncols::same_label(label, k);
        if (!key) labels.append(label);
    }
    return labels;
}

bool sortable(py::list labels) {
    try {
        tbn::builtin("sorted")(labels);
        return true;
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_TypeError)) throw;
        return false;
    }
}

// Labels as the user reads them in a message: their reprs, escaped, the first few.
std::string labels_text(py::list labels) {
    std::string out;
    size_t shown = std::min<size_t>(labels.size(), 6);
    for (size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + tbn::html_escape(tbn::repr(labels[i]));
    return shown < labels.size() ? out + ", ..." : out;
}

// Whether a Margins row asks for the margins.
bool margins_asked(py::object self) {
    for (py::handle item : py::list(self.attr("config_items")))
        if (py::type::of(item).is(tbn_global("Margins")) && truthy(item.attr("is_valid")()) &&
            py::object(item.attr("dropdown").attr("value")).ptr() == Py_True)
            return true;
    return false;
}

// Whether the table without its margins can be made: then the margins, which pandas
// cannot add for some keys (a column labelled None, several header levels), failed.
bool evaluates_without_margins(py::object self) {
    try {
        evaluate(self, py::str(pivot_code(self, false)));
        return true;
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return false;
    }
}

// Whether the error was raised inside pandas (and not, say, by a typed fill value).
bool raised_by_pandas(py::object exception) {
    py::object path = tbn::import("os.path");
    std::string package = tbn::str(path.attr("dirname")(tbn::import("pandas").attr("__file__"))) +
                          tbn::str(path.attr("sep"));
    for (py::object tb = exception.attr("__traceback__"); !tb.is_none(); tb = tb.attr("tb_next")) {
        std::string file = tbn::str(tb.attr("tb_frame").attr("f_code").attr("co_filename"));
        if (file.rfind(package, 0) == 0) return true;
    }
    return false;
}

py::object get_error_output(py::object self, py::object exception) {
    std::string text = tbn::str(exception);
    // The explanation of an aggregation that cannot run on text is given where it
    // applies: no Values chosen (every other column is aggregated), or a Values
    // column that holds no numbers.
    bool aggregation_text = false;
    for (const char *part : NON_NUMERIC_AGGREGATION_TEXTS)
        if (contains(text, part)) aggregation_text = true;
    if (aggregation_text) {
        py::object label;
        if (!chosen_values_label(self, label)) return notification(ERROR_MESSAGE_CHOOSE_VALUES_TEXT, "info");
        if (values_column_is_non_numeric(self, label))
            return notification(ERROR_MESSAGE_NONNUMERIC_AGGREGATION_TEXT, "error");
    }
    if (py::isinstance(exception, py::handle(PyExc_KeyError))) {
        if (truthy(self.attr("_df_columns_did_change")())) {
            py::object button = widget("Button")("Reset UI", "on_click"_a = weak_call(self, "reset_view"));
            return tbn::ipywidgets("VBox")(
                py::make_tuple(notification(ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE_TEXT, "info"), button));
        }
    } else if ((py::isinstance(exception, py::handle(PyExc_TypeError)) && contains(text, "unhashable type")) ||
               py::isinstance(exception, py::handle(PyExc_NotImplementedError))) {
        // lists and dicts of an object column (unhashable), or pyarrow's lists and
        // structs, which pyarrow cannot group (its kernels are not implemented for them)
        py::object df = view_df_manager(self).attr("get_current_df")();
        std::string message = tbncols::unhashable_column_message(df, key_labels(self));
        if (message.empty()) message = tbncols::unhashable_column_message(df, df.attr("columns"));
        if (!message.empty()) return tbn_global("notification")(message, "type"_a = "error");
    } else if (py::isinstance(exception, py::handle(PyExc_ValueError)) && contains(text, "Grouper for") &&
               contains(text, "not 1-dimensional")) {
        return notification(ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS_TEXT, "error");
    }
    py::object values_label;
    if (py::isinstance(exception, py::handle(PyExc_TypeError)) && contains(text, "not supported between instances") &&
        !chosen_values_label(self, values_label)) {
        py::list aggregated = aggregated_labels(self);
        if (!sortable(aggregated))
            return tbn_global("notification")(
                "Without the property 'Values', the pivot table aggregates the columns " + labels_text(aggregated) +
                    " and sorts them by their names, which cannot be sorted (they mix text, numbers and "
                    "True/False).<br>\n<br>\nPlease add the property 'Values' and choose the column whose values "
                    "the table shows.",
                "type"_a = "error");
    }
    if (margins_asked(self) && evaluates_without_margins(self)) {
        py::list chosen = key_labels(self);
        if (chosen_values_label(self, values_label)) chosen.append(values_label);
        return tbn_global("notification")("pandas cannot add the margins to the pivot table of the columns " +
                                              labels_text(chosen) +
                                              ".<br>\n<br>\nPlease remove the property 'Margins', or choose "
                                              "other columns.",
                                          "type"_a = "error");
    }
    std::string float16 =
        tbnreshape::float16_keys_message(view_df_manager(self).attr("get_current_df")(), key_labels(self),
                                         "make a pivot table with 'Rows' or 'Columns' of");
    if (!float16.empty()) return tbn_global("notification")(float16, "type"_a = "error");
    py::list missing_keys;
    for (py::handle label : key_labels(self))
        if (label.is_none() || tbncols::is_nan_label(label)) missing_keys.append(label);
    if (py::len(missing_keys) > 0 && raised_by_pandas(exception))
        return tbn_global("notification")("pandas cannot make this pivot table with the column " +
                                              labels_text(missing_keys) +
                                              " in 'Rows' or 'Columns' (a column labelled None or NaN)."
                                              "<br>\n<br>\nPlease rename the column first.",
                                          "type"_a = "error");
    if (tbntext::is_lone_surrogate_error(exception))
        return tbn_global("notification")(
            tbntext::lone_surrogates_notice("pandas cannot make this pivot table: the DataFrame holds text"),
            "type"_a = "error");
    return self.attr("_get_stacktrace")(exception);
}

py::object get_stacktrace(py::object self, py::object exception) {
    py::object output = tbn::ipywidgets("Output")();
    output.attr("add_class")("tabulon-output-wrap-text");
    auto err = [&](const std::string &text) { output.attr("append_stderr")(text); };
    err(STACKTRACE_INTRO);
    err("\n\n\n\n");
    err(class_text(exception, "__name__") + ": " + tbn::str(exception));
    err("\n\n\n\n");
    try {
        std::string code = tbn::str(self.attr("get_code")());
        err("Code that produced the error:\n");
        err(RULE);
        err(code);
        err("\n\n\n\n");
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
    }
    err("Full stack trace:\n");
    err(RULE);
    err(tbn::format_exception(exception));
    return output;
}

// The exception object of a caught error, with its traceback attached.
py::object exception_of(py::error_already_set &err) {
    py::object value = err.value();
    if (err.trace() && !err.trace().is_none() && !PyException_GetTraceback(value.ptr()))
        PyException_SetTraceback(value.ptr(), err.trace().ptr());
    else if (PyObject *tb = PyException_GetTraceback(value.ptr()))
        Py_DECREF(tb);
    return value;
}

// The styled table as the view shows it. The Styler escapes nothing (text cells
// and labels are data), so the shared helper escapes them. A long table is cut to
// its first rows: tens of thousands of rows make megabytes of HTML that the page
// draws slowly and nobody reads there. A wide one is cut the same way to its first
// columns, and to fewer when the Styler's cell limit (styler.render.max_elements)
// leaves fewer for the rows shown, here rather than by the Styler, so that the note
// can say so. The code still gives the whole table.
struct Shown {
    size_t rows, columns, row_limit, column_limit;
    bool cut() const { return row_limit < rows || column_limit < columns; }
};

Shown shown_part(py::object table) {
    Shown s{py::len(table), py::len(table.attr("columns")), 0, 0};
    s.row_limit = std::min(s.rows, tbn_global("MAX_SHOWN_ROWS").cast<size_t>());
    size_t max_cells = tbn::import("pandas").attr("get_option")("styler.render.max_elements").cast<size_t>();
    s.column_limit = std::min(s.columns, tbn_global("MAX_SHOWN_COLUMNS").cast<size_t>());
    if (s.row_limit > 0 && s.row_limit * s.column_limit > max_cells)
        s.column_limit = std::max<size_t>(1, max_cells / s.row_limit);
    return s;
}

py::object shown_table(py::object styler, const Shown &s) {
    if (!s.cut()) return helper("return_styled_df_as_widget")(styler);
    py::object pd = tbn::import("pandas");
    py::object context = pd.attr("option_context")("styler.render.max_rows", py::int_(s.row_limit),
                                                   "styler.render.max_columns", py::int_(s.column_limit));
    context.attr("__enter__")();
    py::object table;
    try {
        table = helper("return_styled_df_as_widget")(styler);
    } catch (...) {
        context.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    context.attr("__exit__")(py::none(), py::none(), py::none());
    auto number = [](size_t n) { return tbn::str(py::str("{:,}").attr("format")(n)); };
    bool cut_rows = s.row_limit < s.rows, cut_columns = s.column_limit < s.columns;
    std::string note;
    if (!cut_columns) {
        note = "The pivot table has " + number(s.rows) + " rows: the first " + number(s.row_limit) + " are shown here.";
    } else if (!cut_rows) {
        note = "The pivot table has " + number(s.columns) + " columns: the first " + number(s.column_limit) +
               " are shown here.";
    } else {
        note = "The pivot table has " + number(s.rows) + " rows and " + number(s.columns) + " columns: the first " +
               number(s.row_limit) + " rows and " + number(s.column_limit) + " columns are shown here.";
    }
    note += " The code gives the whole table.";
    return tbn::ipywidgets("VBox")(py::make_tuple(tbn_global("notification")(note, "type"_a = "info"), table));
}

// Evaluates the code and draws what is shown of it. The table and its Styler calls
// are evaluated apart: pandas' Styler walks every row and column of its table to draw
// even the first few (seconds for a table of 80,000 columns, and every cell for a
// format call), so a table that is shown cut gets its Styler calls on the part shown,
// one row and one column more, from which the Styler draws its trim marks ("..."). The
// Styler calls the rows offer only format cells, which looks the same on any part.
// The code ends in ".style" and those calls, which hold no user data, so the last
// ".style" of it is where the table ends.
py::object evaluated_and_shown(py::object self, const std::string &code) {
    size_t at = code.rfind(".style");
    py::object table = at == std::string::npos ? py::none() : evaluate(self, py::str(code.substr(0, at)));
    if (!py::isinstance(table, tbn::import("pandas", "DataFrame"))) {
        py::object styler = evaluate(self, py::str(code));
        return shown_table(styler, shown_part(styler.attr("data")));
    }
    Shown s = shown_part(table);
    if (s.cut()) {
        py::slice rows(py::none(), py::int_(std::min(s.rows, s.row_limit + 1)), py::none());
        py::slice columns(py::none(), py::int_(std::min(s.columns, s.column_limit + 1)), py::none());
        table = table.attr("iloc")[py::make_tuple(rows, columns)];
        // A cut keeps the whole levels of a header of several levels: 800,000 dates
        // turned into objects each time the labels are read.
        py::object multi = tbn::import("pandas", "MultiIndex");
        for (const char *axis : {"index", "columns"}) {
            py::object labels = table.attr(axis);
            if (py::isinstance(labels, multi)) table.attr(axis) = labels.attr("remove_unused_levels")();
        }
    }
    py::dict names("pd"_a = tbn::import("pandas"), "__tbn_pivot_table"_a = table);
    py::object styler = tbn::builtin("eval")(py::str("__tbn_pivot_table" + code.substr(at)), names);
    return shown_table(styler, s);
}

void evaluate_and_update(py::object self, long render_id) {
    auto current = [&]() { return self.attr("_current_render_id").cast<long>() == render_id; };
    if (!current()) return;
    py::object result;
    py::object code = py::none();
    try {
        code = self.attr("get_code")();
    } catch (py::error_already_set &err) {
        // A label that cannot be written into code: the package error says which.
        if (!err.matches(helper("TabulonError"))) throw;
        result = notification(tbn::str(err.value()).c_str(), "error");
    }
    if (!code.is_none()) try {
        result = evaluated_and_shown(self, tbn::str(code));
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        py::object exception = exception_of(err);
        result = self.attr("_get_error_output")(exception);
        tbn_global("log_error")("catched error", self, "show error output", "error"_a = exception);
    }
    py::object lock = self.attr("_output_lock");
    lock.attr("acquire")();
    try {
        if (current()) {
            self.attr("pivot_outlet").attr("children") = py::make_tuple(result);
            self.attr("_evaluated_code") = code;
            self.attr("_render_code_outlet")();
        }
    } catch (...) {
        lock.attr("release")();
        throw;
    }
    lock.attr("release")();
}

void update_output(py::object self, py::args, py::kwargs) {
    py::list rendered = self.attr("rendered_config_classes");
    if (!rendered.contains(tbn_global("Columns")) && !rendered.contains(tbn_global("Rows"))) {
        self.attr("pivot_outlet").attr("children") =
            py::make_tuple(tbn_global("notification")(NO_KEY_HINT), self.attr("big_spacer"));
        self.attr("code_outlet").attr("children") = py::list();
        self.attr("_evaluated_code") = py::none();
        return;
    }
    self.attr("pivot_outlet").attr("children") = py::make_tuple(html("Loading ..."), self.attr("big_spacer"));
    long render_id = self.attr("_current_render_id").cast<long>() + 1;
    self.attr("_current_render_id") = render_id;
    py::object ref = tbn::import("weakref", "ref")(self);
    py::object work = py::cpp_function(
        [ref](long id) {
            py::object view = ref();
            if (!view.is_none()) evaluate_and_update(view, id);
        },
        py::name("evaluate_and_update"), py::arg("render_id"));
    tbn_global("execute_asynchronously")(work, render_id);
}

// A Markdown fence longer than any run of backquotes in the code, so that no
// label can end the code block.
std::string fence_for(const std::string &code) {
    size_t longest = 0, run = 0;
    for (char c : code) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::string(std::max<size_t>(3, longest + 1), '`');
}

py::object get_widget_with_code(py::object self, std::string code) {
    py::object output = tbn::ipywidgets("Output")();
    output.attr("add_class")("tabulon-output-wrap-text");
    std::string fence = fence_for(code);
    // The Markdown bundle is written directly: IPython's formatter would make a
    // global shell when the view is used outside a kernel.
    py::dict data("text/plain"_a = code,
                  "text/markdown"_a = "\n" + fence + "python\n" + code + "\n" + fence + "\n");
    py::dict bundle("output_type"_a = "display_data", "data"_a = data, "metadata"_a = py::dict());
    output.attr("outputs") = py::make_tuple(bundle);
    return output;
}

// The code area shows (and its button copies) the code that was evaluated last, not
// what the rows would write now (a text typed without Enter has not run).
void render_code_outlet(py::object self) {
    py::object code = py::getattr(self, "_evaluated_code", py::none());
    if (code.is_none()) {
        self.attr("code_outlet").attr("children") = py::list();
        return;
    }
    py::object ref = tbn::import("weakref", "ref")(self);
    py::object copy_button = widget("ClipboardButton")(
        "copy_string"_a = code, "style"_a = "primary", "on_click"_a = py::cpp_function([ref](py::args) {
            py::object view = ref();
            if (!view.is_none()) tbn_global("log_action")("export", view, "click copy code");
        }));
    bool show = truthy(tbn_global("SHOW_CODE"));
    py::object toggle = py::cpp_function(
        [ref](py::object /*button*/) {
            tbn_this_module().attr("SHOW_CODE") = py::bool_(!truthy(tbn_global("SHOW_CODE")));
            py::object view = ref();
            if (!view.is_none()) view.attr("_render_code_outlet")();
        },
        py::name("toggle_hide_or_show"), py::arg("button"));
    py::object toggle_button = widget("Button")("description"_a = show ? "Hide code" : "Show code",
                                                "on_click"_a = toggle);
    py::list children;
    children.append(tbn::ipywidgets("HBox")(py::make_tuple(copy_button, toggle_button)));
    if (show) children.append(self.attr("_get_widget_with_code")(code));
    self.attr("code_outlet").attr("children") = children;
}

void reset_view(py::object self) {
    self.attr("initialize_view")();
    self.attr("render")();
}

void view_render(py::object self, py::kwargs) {
    self.attr("set_title")("Pivot Table");
    self.attr("set_content")(self.attr("top_notification_outlet"), self.attr("config_outlet_for_items"),
                             self.attr("config_outlet_for_search"), self.attr("code_outlet"),
                             self.attr("pivot_outlet"));
    self.attr("update_output")();
    self.attr("_update_top_notification_outlet")();
}

bool df_columns_did_change(py::object self) {
    py::list now(view_df_manager(self).attr("get_current_df")().attr("columns"));
    return !now.equal(self.attr("old_df_columns"));
}

void update_top_notification_outlet(py::object self) {
    py::object outlet = self.attr("top_notification_outlet");
    if (!truthy(self.attr("_df_columns_did_change")())) {
        outlet.attr("children") = py::list();
        return;
    }
    py::object button = widget("Button")("Reset UI", "on_click"_a = weak_call(self, "reset_view"));
    outlet.attr("children") = py::make_tuple(
        tbn_global("notification")("The columns of the dataframe did change. You might want to reset the UI:"),
        button, html("<br>"));
}

py::dict get_metainfos(py::object self) {
    py::dict facts;
    for (py::handle item : py::list(self.attr("config_items")))
        facts[py::str("pivot_view_config_" + class_text(item, "__name__"))] = true;
    return facts;
}

void set_key_columns(py::object self, const char *cls, py::object names) {
    self.attr("config_search").attr("value") = tbn_global(cls);
    py::list items = self.attr("config_items");
    items[py::len(items) - 1].attr("columns_list").attr("value") = names;
}

// A property class: a subclass of a row family that only sets class attributes.
py::object property_class(py::module_ m, const char *name, py::object family,
                          std::initializer_list<std::pair<const char *, py::object>> attrs,
                          py::object options = py::object()) {
    tbn::Class cls(m, name, {family});
    for (auto &a : attrs) cls.attr(a.first, a.second);
    if (options) cls.def("_get_options", [options](py::object) { return options; });
    return cls.finish();
}

}  // namespace

TBN_MODULE(pivot_view, m) {
    m.attr("execute_asynchronously") = helper("execute_asynchronously");
    m.attr("notification") = helper("notification");
    m.attr("log_action") = helper("log_action");
    m.attr("log_error") = helper("log_error");

    m.attr("CONFIG_TYPE_KWARGS") = "kwargs";
    m.attr("CONFIG_TYPE_METHOD") = "code";
    m.attr("CONFIG_TYPE_HINT") = "hint";
    m.attr("LABEL_WIDTH") = "180px";
    m.attr("SHOW_CODE") = true;
    m.attr("MAX_SHOWN_ROWS") = 1000;
    m.attr("MAX_SHOWN_COLUMNS") = 100;
    m.attr("ERROR_MESSAGE_NONNUMERIC_AGGREGATION") = ERROR_MESSAGE_NONNUMERIC_AGGREGATION_TEXT;
    m.attr("ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE") = ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE_TEXT;
    m.attr("ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS") = ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS_TEXT;
    m.attr("ERROR_MESSAGE_CHOOSE_VALUES") = ERROR_MESSAGE_CHOOSE_VALUES_TEXT;

    const char *TBO = "TO BE OVERRIDEN";
    auto kwarg_type = [](py::object) { return tbn_global("CONFIG_TYPE_KWARGS"); };

    ConfigItem.set(
        tbn::Class(m, "ConfigItem", {tbn::ipywidgets("HBox")},
                   "One property row of the pivot table view: a label, an input and a remove button.")
            .def_init(&config_item_init, py::arg("parent"))
            .def("get_code", [](py::object) -> py::object { tbn::raise_not_implemented(); })
            .def("get_type", [](py::object) -> py::object { tbn::raise_not_implemented(); })
            .def("render_again", [](py::object) {})
            .def("set_content", &set_content)
            .def("is_valid", &is_valid)
            .def("is_kwarg", [](py::object self) { return type_is(self, "CONFIG_TYPE_KWARGS"); })
            .def("is_method", [](py::object self) { return type_is(self, "CONFIG_TYPE_METHOD"); })
            .def("render", &item_render)
            .finish());

    TextfieldKwargsItem.set(tbn::Class(m, "TextfieldKwargsItem", {ConfigItem.get()},
                                       "A property row with a text input; Enter updates the table.")
                                .attr("name", py::str(TBO))
                                .attr("kwarg", py::str(TBO))
                                .attr("placeholder", py::str(""))
                                .attr("value", py::str(""))
                                .attr("has_string_value", py::bool_(false))
                                .def_init(&textfield_init)
                                .def("get_code", &textfield_get_code)
                                .def("get_type", kwarg_type)
                                .finish());

    py::object TextfieldMethodItem =
        tbn::Class(m, "TextfieldMethodItem", {TextfieldKwargsItem.get()},
                   "A property row with a text input that writes a method call on the Styler.")
            .attr("code", py::str(TBO))
            .def("get_type", [](py::object) { return tbn_global("CONFIG_TYPE_METHOD"); })
            .def("get_code", &method_get_code)
            .finish();

    MultipleColumnsKwargsItem.set(tbn::Class(m, "MultipleColumnsKwargsItem", {ConfigItem.get()},
                                             "A property row that picks several columns.")
                                      .attr("name", py::str(TBO))
                                      .attr("kwarg", py::str(TBO))
                                      .attr("placeholder", py::str("Choose columns"))
                                      .def_init(&multiple_columns_init)
                                      .def("get_code", &multiple_columns_get_code)
                                      .def("get_type", kwarg_type)
                                      .def("_get_options", &column_options)
                                      .finish());

    SingleChoiceKwargsItem.set(tbn::Class(m, "SingleChoiceKwargsItem", {ConfigItem.get()},
                                          "A property row that picks one option.")
                                   .attr("name", py::str(TBO))
                                   .attr("kwarg", py::str(TBO))
                                   .attr("placeholder", py::str("Choose option"))
                                   .attr("has_string_value", py::bool_(false))
                                   .attr("set_soft_value", py::bool_(false))
                                   .def_init(&single_choice_init)
                                   .def("render_again", &single_choice_render_again)
                                   .def("get_code", &single_choice_get_code)
                                   .def("get_type", kwarg_type)
                                   .def("_get_options", [](py::object) -> py::object { tbn::raise_not_implemented(); })
                                   .finish());

    py::object BooleanKwargsItem =
        tbn::Class(m, "BooleanKwargsItem", {SingleChoiceKwargsItem.get()}, "A property row that is True or False.")
            .attr("placeholder", py::str("Choose state"))
            .def("_get_options",
                 [](py::object) { return pairs({{"True", py::bool_(true)}, {"False", py::bool_(false)}}); })
            .finish();

    py::object SingleStringChoiceKwargsItem =
        tbn::Class(m, "SingleStringChoiceKwargsItem", {SingleChoiceKwargsItem.get()},
                   "A property row that picks one option written as a literal.")
            .attr("has_string_value", py::bool_(true))
            .finish();

    py::object SingleColumnNameKwargsItem =
        tbn::Class(m, "SingleColumnNameKwargsItem", {SingleStringChoiceKwargsItem},
                   "A property row that picks one column.")
            .attr("placeholder", py::str("Choose column"))
            .def("_get_options", &column_options)
            .def("get_code", &column_choice_get_code)
            .finish();

    // The catalogue of properties, in the order of the "Add property" menu.
    py::str choose_state("Choose state");
    py::object Columns = property_class(m, "Columns", MultipleColumnsKwargsItem.get(),
                                        {{"name", py::str("Columns")},
                                         {"kwarg", py::str("columns")},
                                         {"placeholder", py::str("Choose columns")}});
    py::object Rows = property_class(m, "Rows", MultipleColumnsKwargsItem.get(),
                                     {{"name", py::str("Rows")},
                                      {"kwarg", py::str("index")},
                                      {"placeholder", py::str("Choose columns")}});
    py::object Values = property_class(m, "Values", SingleColumnNameKwargsItem,
                                       {{"name", py::str("Values")},
                                        {"kwarg", py::str("values")},
                                        {"placeholder", py::str("Choose column")},
                                        {"has_string_value", py::bool_(true)}});
    py::object AggFunc = property_class(m, "AggFunc_AggregationFunction", SingleStringChoiceKwargsItem,
                                        {{"name", py::str("Aggregation function")},
                                         {"kwarg", py::str("aggfunc")},
                                         {"placeholder", py::str("Choose function")},
                                         {"has_string_value", py::bool_(true)}},
                                        aggregation_options());
    py::object Margins = property_class(
        m, "Margins", BooleanKwargsItem,
        {{"name", py::str("Margins")}, {"kwarg", py::str("margins")}, {"placeholder", choose_state},
         {"has_string_value", py::bool_(false)}});
    py::object MarginsName = property_class(m, "MarginsName", TextfieldKwargsItem.get(),
                                            {{"name", py::str("Margins - column/row name")},
                                             {"kwarg", py::str("margins_name")},
                                             {"placeholder", py::str("Name of the margin, e.g. All")},
                                             {"value", py::str("All")},
                                             {"has_string_value", py::bool_(true)}});
    py::object FillValue = property_class(m, "FillValue", TextfieldKwargsItem.get(),
                                          {{"name", py::str("Replace missing values")},
                                           {"kwarg", py::str("fill_value")},
                                           {"placeholder", py::str("Numeric replace value, e.g. 0")},
                                           {"value", py::str("")},
                                           {"has_string_value", py::bool_(false)}});
    // Its labels state the opposite of the keyword: "True" keeps the columns with
    // missing values, which is dropna=False.
    py::object Dropna = property_class(
        m, "Dropna", BooleanKwargsItem,
        {{"name", py::str("Keep columns with missing values only")}, {"kwarg", py::str("dropna")},
         {"placeholder", choose_state}, {"has_string_value", py::bool_(false)}},
        pairs({{"True", py::bool_(false)}, {"False", py::bool_(true)}}));
    py::object SetPrecision = property_class(m, "SetPrecision", TextfieldMethodItem,
                                             {{"name", py::str("Set precision")},
                                              {"code", py::str(".format(precision=%s)")},
                                              {"placeholder", py::str("Max total number of digits, eg 4")},
                                              {"value", py::str("")},
                                              {"has_string_value", py::bool_(false)}});
    property_class(m, "Observed", BooleanKwargsItem,
                   {{"name", py::str("Only show observed categorical values")},
                    {"kwarg", py::str("observed")},
                    {"placeholder", choose_state},
                    {"has_string_value", py::bool_(false)}});
    m.attr("PIVOT_CONFIGS") = py::list(py::make_tuple(Columns, Rows, Values, AggFunc, Margins, MarginsName,
                                                      FillValue, Dropna, SetPrecision));

    PivotView.set(
        tbn::Class(m, "PivotView", {helper("TabViewable")},
                   "Build a pivot table of the DataFrame from property rows, with its code.")
            .def_init(&view_init)
            .def("initialize_view", &initialize_view)
            .def("_render_config_search", &render_config_search, py::arg("focus_after_init") = false)
            .def("_config_search_changed", &config_search_changed, py::arg("_") = py::none())
            .def("remove_config", &remove_config, py::arg("item"))
            .def("_add_config", &add_config, py::arg("config_class"), py::arg("was_added_automatically") = false)
            .def("_render_config_outlet", &render_config_outlet)
            .def("_render_code_outlet", &render_code_outlet)
            .def("_get_widget_with_code", &get_widget_with_code, py::arg("code_string"))
            .def("get_code", &get_code)
            .def("_pivot_view_returns_a_series", &returns_a_series, py::arg("df_name"), py::arg("kwargs_code"))
            .def("update_output", &update_output)
            .def("_get_error_output", &get_error_output, py::arg("exception"))
            .def("reset_view", &reset_view)
            .def("_get_stacktrace", &get_stacktrace, py::arg("exception"))
            .def("render", &view_render)
            .def("_df_columns_did_change", &df_columns_did_change)
            .def("_update_top_notification_outlet", &update_top_notification_outlet)
            .def("get_metainfos", &get_metainfos)
            .def("test_set_columns",
                 [](py::object self, py::object names) { set_key_columns(self, "Columns", names); },
                 py::arg("column_names"))
            .def("test_set_rows", [](py::object self, py::object names) { set_key_columns(self, "Rows", names); },
                 py::arg("row_names"))
            .finish());
}
