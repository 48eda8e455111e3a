// The join transformation: `MergeTransformation` joins the current DataFrame with
// another DataFrame of the user's namespace through pd.merge, with its inputs:
// `TableSelector` (which DataFrame), `KeyPairSection` of `KeyPair` rows (on which
// columns) and this module's own `ColumnPicker` (which columns of the other
// DataFrame to keep).
//
// Generated code: DF_NEW = pd.merge(DF_OLD, <name><subset>, how='<kind>', <keys>)
// The other DataFrame is named by its variable, which must be an identifier; key
// and column lists are printed lists of label literals. Descriptions are HTML, so
// names and labels in them are escaped.
//
// A join whose keys repeat on both sides makes a row for every pair of rows that
// share a key: a frame joined with itself on a key of five values has a fifth of its
// rows squared. Before it runs, the screen counts the rows the join would make from
// the keys alone (`estimate_join_rows`) and, above `JOIN_ROWS_LIMIT` rows and
// `JOIN_GROWTH_LIMIT` times the larger input, asks once: a second Execute with the
// same inputs runs it.
#include "tbn/tbn.hpp"
#include "column_code.hpp"
#include <algorithm>
#include <utility>
#include "reshape_common.hpp"

using tbnreshape::helper;
using tbnreshape::widgets;

static py::object tbn_global(const char *attr);

static tbn::Ref TableSelector, KeyPairSection, KeyPair, ColumnPicker, MergeTransformation;

static const char *const KEEP_ALL_COLUMNS = "Keep all columns";
static const char *const SELECT_SOME_COLUMNS = "Select some columns";
static const char *const DROP_SOME_COLUMNS = "Drop some columns";

static const char *const NO_RIGHT_DATAFRAME_MESSAGE =
    "There is no dataframe in the notebook to join with.<br>Please assign the other dataframe to a "
    "variable in the notebook and open <b>Join dataframes</b> again";

static const char *const MISSING_KEYS_MESSAGE =
    "Please choose the key columns of both dataframes: every pair of keys needs a column of each";

namespace {

py::object html(const std::string &text) { return tbn::ipywidgets("HTML")(text); }
std::string esc(py::handle obj) { return tbn::html_escape(tbn::str(obj)); }
py::object component(const char *name) { return tbn::import("tabulon.transformations.base_components", name); }

// ------------------------------------------------------------- TableSelector

void table_selector_init(py::object self, py::object transformation, py::object symbols) {
    tbn::super(TableSelector.handle(), self).attr("__init__")();
    self.attr("transformation") = transformation;
    self.attr("df") = transformation.attr("get_df")();
    self.attr("df_dict") = tbnreshape::namespace_dataframes(symbols);
    self.attr("change_df") = py::none();
    py::list current;
    current.append(py::str("Current dataframe"));
    self.attr("left_df_dropdown") = widgets("Singleselect")("options"_a = current, "value"_a = "Current dataframe",
                                                            "set_soft_value"_a = true, "enabled"_a = false,
                                                            "width"_a = "sm");
    self.attr("right_df_dropdown") = widgets("Singleselect")(
        "options"_a = py::list(self.attr("df_dict")), "set_soft_value"_a = true, "width"_a = "sm");
    self.attr("right_df_dropdown").attr("on_change")(self.attr("update_right_df"));
    self.attr("children") = py::make_tuple(
        html("Between the dataframes"),
        tbn::ipywidgets("HBox")(py::make_tuple(self.attr("left_df_dropdown"), html(" and "),
                                               self.attr("right_df_dropdown"))));
}

py::list table_selector_get_dataframes(py::object self) {
    py::list out;
    out.append(self.attr("df"));
    py::dict dfs = self.attr("df_dict");
    py::object name = self.attr("right_df_dropdown").attr("value");
    out.append(dfs.contains(name) ? py::object(dfs[name]) : py::none());
    return out;
}

void table_selector_update_right_df(py::object self, py::object widget) {
    py::object name = widget.attr("value");
    py::object callback = self.attr("change_df");
    if (!callback.is_none()) callback("right", py::dict(self.attr("df_dict"))[name]);
    self.attr("transformation").attr("update_column_picker")();
}

// ------------------------------------------------------------- key pairs

void key_pair_init(py::object self, py::object left_options, py::object right_options, py::object show_delete_button,
                   py::kwargs kwargs) {
    tbn::super(KeyPair.handle(), self).attr("__init__")("show_delete_button"_a = show_delete_button, **kwargs);
    py::dict dropdowns;
    dropdowns["left"] = py::none();
    dropdowns["right"] = py::none();
    self.attr("dropdowns") = dropdowns;
    self.attr("set_options")("left", left_options, "focus_left_after_init"_a = show_delete_button);
    self.attr("set_options")("right", right_options);
    self.attr("render")();
}

void key_pair_set_options(py::object self, py::str side, py::object options, py::object focus_left_after_init) {
    py::dict dropdowns = self.attr("dropdowns");
    py::object old = dropdowns[side];
    py::object old_value = old.is_none() ? py::none() : py::object(old.attr("value"));
    bool left = side.cast<std::string>() == "left";
    bool focus = left && tbn::truthy(focus_left_after_init);
    py::object select = component("SingleColumnSelector")(
        "options"_a = tbncols::widget_options(options), "value"_a = old_value, "focus_after_init"_a = focus,
        "set_soft_value"_a = true, "width"_a = "sm");
    dropdowns[side] = select;
    if (left) {
        py::object row = self;
        select.attr("on_change")(py::cpp_function(
            [row](py::object changed) { row.attr("_maybe_set_right_value")(changed.attr("value")); }));
    }
}

void key_pair_render(py::object self) {
    py::dict dropdowns = self.attr("dropdowns");
    self.attr("children") = py::make_tuple(dropdowns["left"], html(" and "), dropdowns["right"],
                                           self.attr("delete_selector_button"));
}

void key_pair_maybe_set_right_value(py::object self, py::object value) {
    py::object right = py::dict(self.attr("dropdowns"))["right"];
    right.attr("value") = value;
    right.attr("focus")();
}

void section_init(py::object self, py::object left_df, py::object right_df) {
    tbn::super(KeyPairSection.handle(), self).attr("__init__")();
    py::dict dataframes;
    dataframes["left"] = left_df;
    dataframes["right"] = right_df;
    self.attr("dataframes") = dataframes;
    self.attr("init_selector_group")("add_button_text"_a = "add keys");
    self.attr("children") =
        py::make_tuple(html("Based on the Keys"), self.attr("selector_group"), self.attr("add_selector_button"));
}

py::list side_labels(py::object section, const char *side) {
    return tbnreshape::column_labels(py::dict(section.attr("dataframes"))[side]);
}

py::object section_create_selector(py::object self, py::object show_delete_button, py::kwargs) {
    return KeyPair.get()(side_labels(self, "left"), side_labels(self, "right"), "selector_group"_a = self,
                         "show_delete_button"_a = show_delete_button);
}

void section_change_df(py::object self, py::object side, py::object df) {
    py::dict(self.attr("dataframes"))[side] = df;
    self.attr("_update_key_pair_options")();
}

void section_update_key_pair_options(py::object self) {
    size_t index = 0;
    for (py::handle row : py::list(self.attr("get_selectors")())) {
        bool first = index++ == 0;
        row.attr("set_options")("left", side_labels(self, "left"), "focus_left_after_init"_a = first);
        row.attr("set_options")("right", side_labels(self, "right"), "focus_left_after_init"_a = first);
        row.attr("render")();
    }
}

// The labels of one side, one per row; a row that repeats an earlier pair is left out.
py::list section_get_keys(py::object self, py::str side) {
    py::list pairs;
    py::list out;
    for (py::handle row : py::list(self.attr("get_selectors")())) {
        py::dict dropdowns = row.attr("dropdowns");
        py::tuple pair = py::make_tuple(dropdowns["left"].attr("value"), dropdowns["right"].attr("value"));
        bool repeated = false;
        for (py::handle seen : pairs)
            if (py::object(seen[py::int_(0)]).equal(pair[0]) && py::object(seen[py::int_(1)]).equal(pair[1]))
                repeated = true;
        if (repeated) continue;
        pairs.append(pair);
        out.append(side.cast<std::string>() == "left" ? pair[0] : pair[1]);
    }
    return out;
}

// ------------------------------------------------------------- column picker

void picker_init(py::object self, py::object transformation, py::object df) {
    tbn::super(ColumnPicker.handle(), self).attr("__init__")();
    self.attr("transformation") = transformation;
    self.attr("df") = df;
    py::list kinds;
    for (const char *kind : {KEEP_ALL_COLUMNS, SELECT_SOME_COLUMNS, DROP_SOME_COLUMNS}) kinds.append(py::str(kind));
    self.attr("type") = widgets("Singleselect")("options"_a = kinds, "set_soft_value"_a = true, "width"_a = "lg",
                                                "on_change"_a = self.attr("update_layout"));
    self.attr("columns_outlet") = tbn::ipywidgets("HBox")();
    self.attr("_create_columns")();
    self.attr("children") = py::make_tuple(self.attr("type"), self.attr("columns_outlet"));
}

void picker_create_columns(py::object self) {
    self.attr("columns") =
        widgets("Multiselect")("options"_a = tbncols::widget_options(tbnreshape::column_labels(self.attr("df"))),
                               "focus_after_init"_a = true, "width"_a = "lg");
}

std::string kind_of(py::object picker) { return tbn::str(picker.attr("type").attr("value")); }

void picker_update_layout(py::object self, py::args) {
    py::list children;
    if (kind_of(self) != KEEP_ALL_COLUMNS) children.append(self.attr("columns"));
    self.attr("columns_outlet").attr("children") = py::tuple(children);
}

// The right key columns are always kept: put in front when not picked, never dropped.
py::object picker_get_subset_code(py::object self, py::object needed_columns) {
    std::string kind = kind_of(self);
    py::list picked(self.attr("columns").attr("value"));
    py::list needed = needed_columns.is_none() ? py::list() : py::list(needed_columns);
    if (kind == KEEP_ALL_COLUMNS) return py::str("");
    if (kind == SELECT_SOME_COLUMNS) {
        py::list final_columns;
        for (py::handle label : needed)
            if (!picked.contains(label)) final_columns.append(label);
        for (py::handle label : picked) final_columns.append(label);
        // (a list of only True and False would pick rows: see columns_of_code)
        return py::str(tbncols::columns_of_code("", tbncols::printed_list(final_columns), final_columns));
    }
    if (kind == DROP_SOME_COLUMNS) {
        py::list dropped;
        for (py::handle label : picked)
            if (!needed.contains(label)) dropped.append(label);
        return py::str(".drop(columns=" + tbncols::printed_list(dropped) + ")");
    }
    return py::none();
}

// ------------------------------------------------------------- the screen

bool has_right_dataframe(py::object self) { return py::len(self.attr("table_selector").attr("df_dict")) > 0; }

void merge_init(py::object self, py::args args, py::kwargs kwargs) {
    if (kwargs.contains("column")) kwargs.attr("pop")("column");  // accepted, not used
    tbn::super(MergeTransformation.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("_confirmed_join") = py::none();
    self.attr("_join_question") = py::none();
    self.attr("symbols") = self.attr("df_manager").attr("symbols");
    py::list kinds;
    for (auto kind : {std::make_pair("Inner Join", "inner"), std::make_pair("Left Join", "left"),
                      std::make_pair("Right Join", "right"), std::make_pair("Outer Join", "outer")})
        kinds.append(py::make_tuple(kind.first, kind.second));
    self.attr("join_type_dropdown") =
        widgets("Singleselect")("options"_a = kinds, "placeholder"_a = "Join type", "focus_after_init"_a = true,
                                "set_soft_value"_a = true, "width"_a = "md");
    self.attr("table_selector") = TableSelector.get()(self, self.attr("symbols"));
    self.attr("column_picker_outlet") = tbn::ipywidgets("VBox")();
    if (!has_right_dataframe(self)) {
        // Nothing to join with: the screen shows a notice instead of its inputs.
        self.attr("key_selector") = py::none();
        self.attr("column_picker") = py::none();
        return;
    }
    py::list dataframes(self.attr("table_selector").attr("get_dataframes")());
    self.attr("key_selector") = KeyPairSection.get()(dataframes[0], dataframes[1]);
    self.attr("table_selector").attr("set_change_df_callback")(self.attr("key_selector").attr("change_df"));
    self.attr("update_column_picker")();
}

void merge_update_column_picker(py::object self) {
    py::object selector = self.attr("table_selector");
    py::object right = py::list(selector.attr("get_dataframes")())[1];
    py::object name = selector.attr("get_name_of_right_dataframe")();
    self.attr("column_picker") = ColumnPicker.get()(self, right);
    self.attr("column_picker_outlet").attr("children") =
        py::make_tuple(html("and, from " + esc(name)), self.attr("column_picker"));
}

// pd.merge on columns gives the result a new row index: the levels of the current
// dataframe's row MultiIndex are kept as columns (reset_index first) where they can be.
void merge_render(py::object self) {
    self.attr("set_title")("Join dataframes");
    if (!has_right_dataframe(self)) {
        py::object notice = helper("notification")(NO_RIGHT_DATAFRAME_MESSAGE, "type"_a = "warning");
        self.attr("outlet").attr("set_content")(tbn::ipywidgets("VBox")(py::make_tuple(notice)));
        return;
    }
    py::list content;
    if (tbnreshape::drops_index_levels(self.attr("get_df")()))
        content.append(tbnreshape::dropped_index_notice("join"));
    content.append(html("Perform"));
    for (const char *part : {"join_type_dropdown", "table_selector", "key_selector", "column_picker_outlet",
                             "rename_df_group"})
        content.append(self.attr(part));
    self.attr("set_content")(*content);
}

void require_right_dataframe(py::object self) {
    if (!has_right_dataframe(self)) tbnreshape::raise_tabulon(NO_RIGHT_DATAFRAME_MESSAGE);
}

py::list keys_of(py::object self, const char *side) {
    return py::list(self.attr("key_selector").attr("get_keys")(side));
}

bool merge_join_on_single_key(py::object self) {
    return tbn::truthy(keys_of(self, "left").attr("__eq__")(keys_of(self, "right")));
}

py::object merge_key_code(py::object self) {
    py::list left = keys_of(self, "left");
    py::list right = keys_of(self, "right");
    if (tbn::truthy(self.attr("_join_on_single_key")())) return py::str("on=" + tbncols::printed_list(left));
    return py::str("left_on=" + tbncols::printed_list(left) + ", right_on=" + tbncols::printed_list(right));
}

py::object merge_get_code(py::object self) {
    require_right_dataframe(self);
    std::string name = tbn::str(self.attr("table_selector").attr("get_name_of_right_dataframe")());
    std::string subset = tbn::str(
        self.attr("column_picker").attr("get_subset_code")("needed_columns"_a = keys_of(self, "right")));
    std::string how = tbn::str(self.attr("join_type_dropdown").attr("value"));
    std::string keys = tbn::str(self.attr("_get_key_code")());
    py::list frames(self.attr("table_selector").attr("get_dataframes")());
    std::string left = tbn::str(helper("DF_OLD"));
    left += py::len(tbnreshape::index_level_columns(frames[0]))
                ? ".reset_index()"
                : tbnreshape::unnamed_index_code(frames[0], keys_of(self, "left"));
    std::string right = name + subset;
    if (!frames[1].is_none()) right += tbnreshape::unnamed_index_code(frames[1], keys_of(self, "right"));
    return py::str(tbn::str(helper("DF_NEW")) + " = pd.merge(" + left + ", " + right + ", how='" + how + "', " +
                   keys + ")");
}

py::object merge_get_description(py::object self) {
    require_right_dataframe(self);
    py::list left = keys_of(self, "left");
    py::list right = keys_of(self, "right");
    std::string pairs;
    for (size_t i = 0; i < left.size(); ++i) {
        if (i) pairs += ", ";
        pairs += esc(left[i]) + "=" + esc(right[i]);
    }
    return py::str("<b>" + esc(self.attr("join_type_dropdown").attr("label")) + "</b> with " +
                   esc(self.attr("table_selector").attr("get_name_of_right_dataframe")()) + " where " + pairs);
}

void ask_before_a_huge_join(py::object self);

// Keys must each name one column that pandas can hash and join on; a label that
// several columns share names none of them, as a key or as a picked column.
bool merge_is_valid(py::object self) {
    require_right_dataframe(self);
    py::list frames(self.attr("table_selector").attr("get_dataframes")());
    const char *sides[] = {"left", "right"};
    for (size_t i = 0; i < 2; ++i) {
        py::list keys = keys_of(self, sides[i]);
        if (keys.contains(py::none())) tbnreshape::raise_tabulon(MISSING_KEYS_MESSAGE);
        if (frames[i].is_none()) continue;
        for (py::handle key : keys) tbncols::refuse_shared_label(frames[i], key);
        std::string message = tbncols::unhashable_column_message(frames[i], keys);
        if (message.empty()) message = tbnreshape::float16_keys_message(frames[i], keys, "join on");
        if (!message.empty()) tbnreshape::raise_tabulon(message);
    }
    py::object picker = self.attr("column_picker");
    if (!frames[1].is_none() && kind_of(picker) != KEEP_ALL_COLUMNS)
        for (py::handle label : py::list(picker.attr("columns").attr("value")))
            tbncols::refuse_shared_label(frames[1], label);
    ask_before_a_huge_join(self);
    return true;
}

// ------------------------------------------------------------- the size of the result

py::object pd(const char *name) { return tbn::import("pandas", name); }
py::object np(const char *name) { return tbn::import("numpy", name); }

// The rows of a join from the rows per key value of each side (`left_counts[i]` and
// `right_counts[i]` rows hold the i-th value): the pairs, and the rows of the kept
// side(s) that find no partner.
long long rows_from_counts(py::object left_counts, py::object right_counts, const std::string &how) {
    long long rows = np("dot")(left_counts, right_counts).cast<long long>();
    auto unmatched = [](py::object counts, py::object other) {
        return counts.attr("__getitem__")(other.attr("__eq__")(0)).attr("sum")().cast<long long>();
    };
    if (how == "left" || how == "outer") rows += unmatched(left_counts, right_counts);
    if (how == "right" || how == "outer") rows += unmatched(right_counts, left_counts);
    return rows;
}

// A key of numpy integers (or booleans) on both sides: no value is missing, and the
// values can be counted by value rather than through a hash table.
bool integer_keys(py::object a, py::object b) {
    for (py::object column : {a, b}) {
        py::object dtype = column.attr("dtype");
        if (!py::isinstance(dtype, np("dtype"))) return false;
        std::string kind = tbn::str(dtype.attr("kind"));
        if (kind != "i" && kind != "b" && !(kind == "u" && dtype.attr("itemsize").cast<int>() < 8)) return false;
    }
    return true;
}

// The rows per value of an integer key on both sides (np.bincount from the smallest
// value on), when the values span not much more than the rows; false otherwise.
bool count_integer_keys(py::object a, py::object b, py::object &left_counts, py::object &right_counts) {
    py::object va = a.attr("to_numpy")().attr("astype")("int64", "copy"_a = false);
    py::object vb = b.attr("to_numpy")().attr("astype")("int64", "copy"_a = false);
    py::object lo = tbn::builtin("min")(tbn::builtin("int")(va.attr("min")()), tbn::builtin("int")(vb.attr("min")()));
    py::object hi = tbn::builtin("max")(tbn::builtin("int")(va.attr("max")()), tbn::builtin("int")(vb.attr("max")()));
    long long rows = py::len(va) + py::len(vb);
    py::object width = hi.attr("__sub__")(lo).attr("__add__")(1);
    if (width.cast<double>() > 4.0 * static_cast<double>(rows) + 1024) return false;
    py::object start = np("int64")(lo);
    left_counts = np("bincount")(np("subtract")(va, start), "minlength"_a = width);
    right_counts = np("bincount")(np("subtract")(vb, start), "minlength"_a = width);
    return true;
}

// The number of rows that pd.merge(left, right, how=how, left_on=..., right_on=...)
// makes, counted from the keys: each row of the result is a pair of rows with equal
// keys (missing keys match each other, as in pd.merge), plus the rows of the kept
// side(s) that found no partner. The keys of both sides are numbered together, one
// number per distinct key, and the rows per number counted on each side.
long long estimate_join_rows(py::object left, py::object right, py::list left_on, py::list right_on,
                             std::string how) {
    long long nl = py::len(left), nr = py::len(right);
    if (nl == 0 || nr == 0) {
        if (how == "inner") return 0;
        if (how == "left") return nl;
        if (how == "right") return nr;
        return nl + nr;
    }
    py::object left_counts, right_counts;
    if (left_on.size() == 1) {
        py::object a = left.attr("__getitem__")(left_on[0]), b = right.attr("__getitem__")(right_on[0]);
        if (integer_keys(a, b) && count_integer_keys(a, b, left_counts, right_counts))
            return rows_from_counts(left_counts, right_counts, how);
    }
    py::object factorize = pd("factorize");
    py::object codes = py::none();
    for (size_t i = 0; i < left_on.size(); ++i) {
        py::object a = left.attr("__getitem__")(left_on[i]);
        py::object b = right.attr("__getitem__")(right_on[i]);
        py::tuple numbered = factorize(pd("concat")(py::make_tuple(a, b), "ignore_index"_a = true),
                                       "use_na_sentinel"_a = false);
        py::object column = numbered[0].attr("astype")("int64", "copy"_a = false);
        if (codes.is_none()) {
            codes = column;
        } else {
            // Pairs of numbers, numbered anew so that the next key cannot overflow them.
            py::object pairs = codes.attr("__mul__")(py::len(numbered[1])).attr("__add__")(column);
            codes = py::tuple(factorize(pairs))[0];
        }
    }
    py::object bincount = np("bincount");
    py::object ngroups = codes.attr("max")().attr("__add__")(1);
    left_counts = bincount(codes.attr("__getitem__")(py::slice(0, nl, 1)), "minlength"_a = ngroups);
    right_counts = bincount(codes.attr("__getitem__")(py::slice(nl, nl + nr, 1)), "minlength"_a = ngroups);
    return rows_from_counts(left_counts, right_counts, how);
}

// True when the keys of `side` hold no value twice: each row of the other side then
// finds one partner at most.
bool keys_are_unique(py::object side, py::list keys) {
    py::object columns = keys.size() == 1 ? py::object(side.attr("__getitem__")(keys[0]))
                                          : py::object(side.attr("__getitem__")(keys));
    return !tbn::truthy(columns.attr("duplicated")().attr("any")());
}

std::string thousands(long long n) { return tbn::str(tbn::builtin("format")(n, ",")); }

// The frames the code joins when it runs: the input DataFrame under its name (a join
// of the frame with itself names it twice) and the other DataFrame from the namespace.
std::pair<py::object, py::object> frames_at_run(py::object self) {
    py::object left = self.attr("get_df")();
    py::object name = self.attr("table_selector").attr("get_name_of_right_dataframe")();
    if (name.equal(self.attr("_get_old_df_name")())) return {left, left};
    py::object symbols = self.attr("df_manager").attr("symbols");
    py::object right = symbols.attr("get")(name);
    if (!py::isinstance(right, pd("DataFrame"))) right = py::list(self.attr("table_selector").attr("get_dataframes")())[1];
    return {left, right};
}

// Refuses once, with the count and the keys, a join that would make far more rows than
// its inputs hold; the same inputs executed again run. The counting only runs when the
// sizes allow such a result and the keys repeat on both sides.
void ask_before_a_huge_join(py::object self) {
    auto [left, right] = frames_at_run(self);
    if (right.is_none()) return;
    long long nl = py::len(left), nr = py::len(right);
    long long larger = std::max(nl, nr);
    long long limit = std::max(tbn_global("JOIN_ROWS_LIMIT").cast<long long>(),
                               tbn_global("JOIN_GROWTH_LIMIT").cast<long long>() * larger);
    // At most every pair of rows and every row of both inputs alone.
    if (static_cast<double>(nl) * nr + nl + nr <= static_cast<double>(limit)) return;
    py::list left_on = keys_of(self, "left"), right_on = keys_of(self, "right");
    std::string how = tbn::str(self.attr("join_type_dropdown").attr("value"));
    long long rows;
    try {
        // Unique keys on one side: at most one partner per row of the other, and at most
        // the rows of both inputs, fewer than the limit. The other DataFrame first, the
        // one a lookup usually joins in. An integer key is counted at once, by value.
        bool by_value = left_on.size() == 1 && integer_keys(left.attr("__getitem__")(left_on[0]),
                                                            right.attr("__getitem__")(right_on[0]));
        if (!by_value && (keys_are_unique(right, right_on) || keys_are_unique(left, left_on))) return;
        rows = estimate_join_rows(left, right, left_on, right_on, how);
    } catch (py::error_already_set &) {
        return;  // keys pandas cannot join on: the join itself says so
    }
    if (rows <= limit) return;
    std::string keys;
    for (size_t i = 0; i < left_on.size(); ++i) {
        if (i) keys += ", ";
        keys += "<b>" + esc(left_on[i]) + "</b>";
        if (!tbncols::same_label(left_on[i], right_on[i])) keys += " with <b>" + esc(right_on[i]) + "</b>";
    }
    std::string made = "This join would make about " + thousands(rows) + " rows out of " + thousands(nl) + " and " +
                       thousands(nr) + " rows: the keys " + keys +
                       " repeat their values on both sides, and every pair of rows that share them becomes a row.";
    // A result beyond the memory is refused, asked or not.
    double bytes = static_cast<double>(rows) * (tbnreshape::bytes_per_row(left) + tbnreshape::bytes_per_row(right));
    if (bytes > tbnreshape::result_bytes_limit(tbn_global("RESULT_BYTES_LIMIT")))
        tbnreshape::raise_tabulon(made + " It would take " + tbnreshape::memory_text(bytes) +
                                  ", more than the memory of this computer can hold.<br>Please check the keys, or "
                                  "join parts of the data");
    py::tuple inputs = py::make_tuple(self.attr("get_code")(), tbn::builtin("id")(left), tbn::builtin("id")(right),
                                      nl, nr);
    if (inputs.equal(self.attr("_confirmed_join"))) return;
    std::string message = made + " A result this large may use up the memory of the computer.<br>Please "
                                 "check the keys, or click \"Execute\" again to run it anyway.";
    self.attr("_confirmed_join") = inputs;
    self.attr("_join_question") = py::str(message);
    tbnreshape::raise_tabulon(message);
}

py::object merge_get_exception_message(py::object self, py::object exception) {
    // The question before a huge join is a warning, not a failure.
    if (py::isinstance(exception, helper("TabulonError")) &&
        py::str(exception).equal(py::getattr(self, "_join_question", py::none())))
        return helper("notification")(py::str(exception), "type"_a = "warning");
    std::string gap = "\n" + std::string(16, ' ');
    // pandas' MergeError (a ValueError) says itself what is wrong, e.g. a clash of suffixes.
    if (py::isinstance(exception, tbn::import("pandas.errors", "MergeError"))) return py::none();
    if (py::isinstance(exception, py::handle(PyExc_ValueError)))
        return helper("notification")(
            "It seems like the columns of the two dataframes do not have the same data types.<br><br>" + gap +
                "Please make sure that the columns have the same or compatible data types. You might want to use "
                "<b>Change data type</b> for this",
            "type"_a = "error");
    if (py::isinstance(exception, py::handle(PyExc_KeyError)))
        return helper("notification")(
            "It seems like one of the key columns does not exist any more in one of the dataframes. This can "
            "happen if you changed the dataframes while the user interface was still open.<br><br>" +
                gap + "Please close the \"Join dataframes\" window and open it again in order to refresh the user "
                      "interface.",
            "type"_a = "error");
    return py::none();
}

}  // namespace

TBN_MODULE(merge_transformation, m) {
    // A join that would make more rows than both limits is run only when asked twice.
    m.attr("JOIN_ROWS_LIMIT") = 10000000;
    // Bytes a join's result may take, asked or not (None: half of the physical memory).
    m.attr("RESULT_BYTES_LIMIT") = py::none();
    m.attr("JOIN_GROWTH_LIMIT") = 10;
    m.def("estimate_join_rows", &estimate_join_rows, py::arg("left"), py::arg("right"), py::arg("left_on"),
          py::arg("right_on"), py::arg("how"),
          "The number of rows pd.merge(left, right, how=how, left_on=left_on, right_on=right_on) makes, counted "
          "from the keys.");
    m.attr("KEEP_ALL_COLUMNS") = KEEP_ALL_COLUMNS;
    m.attr("SELECT_SOME_COLUMNS") = SELECT_SOME_COLUMNS;
    m.attr("DROP_SOME_COLUMNS") = DROP_SOME_COLUMNS;
    py::object VBox = tbn::ipywidgets("VBox");
    py::object HBox = tbn::ipywidgets("HBox");

    KeyPair.set(tbn::Class(m, "KeyPair", {component("SelectorMixin"), HBox},
                           "One pair of key columns: a column of the current and one of the other dataframe.")
                    .def_init(&key_pair_init, py::arg("left_options"), py::arg("right_options"),
                              py::arg("show_delete_button") = py::none())
                    .def("set_options", &key_pair_set_options, py::arg("side"), py::arg("options"),
                         py::arg("focus_left_after_init") = false)
                    .def("render", &key_pair_render)
                    .def("_maybe_set_right_value", &key_pair_maybe_set_right_value, py::arg("value"))
                    .finish());

    KeyPairSection.set(tbn::Class(m, "KeyPairSection", {component("SelectorGroupMixin"), VBox},
                                  "The pairs of key columns of a join, with a button that adds a pair.")
                           .def_init(&section_init, py::arg("left_df"), py::arg("right_df"))
                           .def("create_selector", &section_create_selector,
                                py::arg("show_delete_button") = py::none())
                           .def("change_df", &section_change_df, py::arg("side"), py::arg("df"))
                           .def("_update_key_pair_options", &section_update_key_pair_options)
                           .def("get_keys", &section_get_keys, py::arg("side") = "left")
                           .finish());

    TableSelector.set(
        tbn::Class(m, "TableSelector", {VBox}, "The choice of the dataframe that the current one is joined with.")
            .def_init(&table_selector_init, py::arg("transformation"), py::arg("symbols"))
            .def("get_dataframes", &table_selector_get_dataframes)
            .def("get_name_of_right_dataframe",
                 [](py::object self) { return self.attr("right_df_dropdown").attr("value"); })
            .def("set_change_df_callback", [](py::object self, py::object callback) { self.attr("change_df") = callback; },
                 py::arg("callback"))
            .def("update_right_df", &table_selector_update_right_df, py::arg("widget"))
            .finish());

    ColumnPicker.set(tbn::Class(m, "ColumnPicker", {VBox},
                                "The columns of the other dataframe that a join keeps: all, some, or all but some.")
                         .def_init(&picker_init, py::arg("transformation"), py::arg("df"))
                         .def("_create_columns", &picker_create_columns)
                         .def("update_layout", &picker_update_layout)
                         .def("get_subset_code", &picker_get_subset_code, py::arg("needed_columns"))
                         .finish());

    MergeTransformation.set(tbn::Class(m, "MergeTransformation", {helper("Transformation")}, "Join two dataframes.")
                                .def_init(&merge_init)
                                .def("update_column_picker", &merge_update_column_picker)
                                .def("render", &merge_render)
                                .def("get_code", &merge_get_code)
                                .def("_get_key_code", &merge_key_code)
                                .def("_join_on_single_key", &merge_join_on_single_key)
                                .def("get_description", &merge_get_description)
                                .def("is_valid_transformation", &merge_is_valid)
                                .def("get_exception_message", &merge_get_exception_message, py::arg("exception"))
                                .def("reset_preview_columns_selection", [](py::object) { return true; })
                                .finish());
}
