// The concatenation transformation: `Concat` stacks the current DataFrame with
// other DataFrames of the user's namespace, below each other or side by side.
//
// Generated code: DF_NEW = pd.concat([DF_OLD, a, b], axis=0, ignore_index=True)
// or, side by side, every frame with .reset_index(drop=True) and axis=1. The other
// DataFrames are named by their variables, which must be identifiers.
#include "tbn/tbn.hpp"
#include "reshape_common.hpp"

using tbnreshape::helper;
using tbnreshape::widgets;

// Builds a pandas concat statement from two widgets, one holding the names of other DataFrames and
// one the direction. The constructor takes a snapshot of the available DataFrames in df_dict; its
// keys become the options, and the multi-index checks later look the chosen names up in it. Code,
// description and validation each read the widgets afresh, so they follow the current choice.
// Validation reports a problem by raising an error with an HTML message, not by returning false.
static tbn::Ref Concat;

// Module globals are read when a function runs (defined by TBN_MODULE below).
static py::object tbn_global(const char *attr);

namespace {

// These values are what the direction widget holds and what is_horizontal compares with; the
// labels shown to the user are paired with them in CONCAT_DIRECTIONS.
const char *const VERTICAL = "vertical";
const char *const HORIZONTAL = "horizontal";

std::string esc(py::handle obj) { return tbn::html_escape(tbn::str(obj)); }

// Any value other than "horizontal" counts as vertical, so a further direction would need its own
// branch in the code and the description.
bool is_horizontal(py::object self) { return tbn::str(self.attr("concat_direction").attr("value")) == HORIZONTAL; }
py::list chosen_names(py::object self) { return py::list(self.attr("dfs_to_concat").attr("value")); }

void concat_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(Concat.handle(), self).attr("__init__")(*args, **kwargs);
    // Runs after the base initialiser because other_dataframes reads df_manager, which nothing in
    // this class sets. The result must be stored before the Multiselect is made, as its keys are
    // the options.
    self.attr("df_dict") = self.attr("_get_other_df_names_from_symbols")();
    self.attr("dfs_to_concat") =
        widgets("Multiselect")("options"_a = py::list(self.attr("df_dict")), "placeholder"_a = "Select dataframe(s)",
                               "focus_after_init"_a = true, "width"_a = "lg");
    self.attr("concat_direction") = widgets("Singleselect")(
        "options"_a = tbn_global("CONCAT_DIRECTIONS"), "placeholder"_a = "Choose direction",
        "set_soft_value"_a = true, "width"_a = "lg");
}

// Bound as _get_other_df_names_from_symbols, yet it returns a dict from variable name to
// DataFrame, not just names: check_multi_index needs the DataFrames themselves.
py::dict other_dataframes(py::object self) {
    py::object manager = self.attr("df_manager");
    return tbnreshape::namespace_dataframes(manager.attr("symbols"), manager.attr("get_current_df_name")());
}

void concat_render(py::object self) {
    py::object html = tbn::ipywidgets("HTML");
    self.attr("set_title")("Concatenate");
    self.attr("set_content")(html("Concatenate the dataframe(s)"), self.attr("dfs_to_concat"),
                             self.attr("concat_direction"), html("to the current dataframe"),
                             self.attr("rename_df_group"));
}

py::object concat_get_code(py::object self) {
    bool horizontal = is_horizontal(self);
    // With axis=1 pandas aligns rows by index label. Resetting every frame's index makes row 0
    // meet row 0 instead; with frames of 3 and 2 rows, the third row gets missing values in the
    // shorter frame's columns.
    std::string suffix = horizontal ? ".reset_index(drop=True)" : "";
    std::string frames = tbn::str(helper("DF_OLD")) + suffix;
    // The current DataFrame stays first and the others follow in the order the widget lists them.
    // Names go in unquoted because they are variables in the generated code.
    for (py::handle name : chosen_names(self)) frames += ", " + tbn::str(name) + suffix;
    // Stacked rows are renumbered from 0 by ignore_index, so labels that occur in several frames
    // do not repeat. Side by side it is left out, since on axis=1 it would replace the column
    // names with numbers.
    return py::str(tbn::str(helper("DF_NEW")) + " = pd.concat([" + frames + "], axis=" + (horizontal ? "1" : "0") +
                   (horizontal ? "" : ", ignore_index=True") + ")");
}

py::object concat_get_description(py::object self) {
    return py::str(std::string("Concatenate dataframes ") + (is_horizontal(self) ? "horizontally" : "vertically"));
}

// The closing sentence about support: the address is a setting; without it the
// sentence is left out.
std::string support_sentence(const std::string &lead) {
    py::object address = tbn::import("tabulon.config", "get_setting")("TABULON_SUPPORT_ADDRESS");
    if (address.is_none()) return "";
    return lead + "<a href='mailto:" + esc(address) + "'>support team</a> for help.";
}

// Stands in for the space between two words of a message: HTML shows the line break and the 20
// spaces as a single space.
const std::string GAP = "\n" + std::string(20, ' ');

void check_multi_index(py::object self, py::object selected_df_names, const char *axis) {
    py::dict dfs = self.attr("df_dict");
    py::object multi_index = tbn::import("pandas", "MultiIndex");
    // Made a std::string first, because comparing two char pointers with == would compare
    // addresses and not text.
    bool columns = std::string(axis) == "columns";
    for (py::handle name : py::list(selected_df_names)) {
        // A name that is not in the snapshot is skipped, as the lookup below would otherwise fail
        // with a KeyError.
        if (!dfs.contains(name)) continue;
        if (!py::isinstance(py::object(dfs[name]).attr(axis), multi_index)) continue;
        std::string n = esc(name);
        std::string message;
        if (columns) {
            message = "<b>" + n + "</b>'s column index is a multi-index which is why we cannot combine" + GAP +
                      "it with the other dataframes.<br>Please flatten <b>" + n + "</b>'s columns.";
            // Here the lead goes through support_sentence, so that it disappears together with the
            // link when no address is set.
            std::string support = support_sentence("Contact our ");
            if (!support.empty()) message += GAP + support;
        } else {
            message = "<b>" + n + "</b>'s row index is a multi-index which is why we cannot combine" + GAP +
                      "it with the other dataframes.<br>Please reset the row index first.";
            // The lead is empty because the words "Contact our" are added below, before the line
            // break; the empty result still tells that there is no address.
            std::string support = support_sentence("");
            if (!support.empty()) message += " Contact our" + GAP + support;
        }
        // Raised inside the loop, so only the first chosen DataFrame with a multi-index is named.
        tbnreshape::raise_tabulon(message);
    }
}

bool concat_is_valid(py::object self) {
    py::list selected = chosen_names(self);
    if (py::len(selected) == 0)
        tbnreshape::raise_tabulon(
            "You did not select any dataframes for the concatenation.<br>Please select at least 1 dataframe.");
    // Both checks are called through self, so a Python subclass can override them. Columns are
    // checked in either direction, the row index only when the frames go side by side.
    self.attr("_check_column_index_is_not_multi_index")(selected);
    if (is_horizontal(self)) self.attr("_check_row_index_is_not_multi_index")(selected);
    return true;
}

void concat_test_set_direction(py::object self, py::object direction) {
    py::list values;
    // Each option is a (label, value) pair; item 1 is the value, so "vertical" is accepted and
    // "vertically (below each other)" is not.
    for (py::handle option : tbn_global("CONCAT_DIRECTIONS")) values.append(option[py::int_(1)]);
    if (!values.contains(direction)) tbn::raise_value_error("direction must be one of " + tbn::repr(values));
    self.attr("concat_direction").attr("value") = direction;
}

}  // namespace

TBN_MODULE(concat, m) {
    py::list directions;
    directions.append(py::make_tuple("vertically (below each other)", VERTICAL));
    directions.append(py::make_tuple("horizontally (side by side)", HORIZONTAL));
    m.attr("CONCAT_DIRECTIONS") = directions;

    // The Ref must be set before an instance is made, since concat_init finds its base class
    // through it.
    Concat.set(tbn::Class(m, "Concat", {helper("Transformation")},
                          "Concatenate (union / stack) multiple dataframes vertically or horizontally.")
                   .def_init(&concat_init)
                   .def("_get_other_df_names_from_symbols", &other_dataframes)
                   .def("render", &concat_render)
                   .def("get_code", &concat_get_code)
                   .def("get_description", &concat_get_description)
                   .def("is_valid_transformation", &concat_is_valid)
                   .def("_check_column_index_is_not_multi_index",
                        [](py::object self, py::object selected_df_names) {
                            check_multi_index(self, selected_df_names, "columns");
                        },
                        py::arg("selected_df_names"))
                   .def("_check_row_index_is_not_multi_index",
                        [](py::object self, py::object selected_df_names) {
                            check_multi_index(self, selected_df_names, "index");
                        },
                        py::arg("selected_df_names"))
                   .def("test_set_dfs_to_concat",
                        [](py::object self, py::object df_names) {
                            self.attr("dfs_to_concat").attr("value") = df_names;
                        },
                        py::arg("df_names"))
                   .def("test_set_concat_direction", &concat_test_set_direction, py::arg("direction"))
                   .finish());
}
