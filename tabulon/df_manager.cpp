// The state of the work on one DataFrame: the current and the previous DataFrame with
// their variable names, the user's namespace, the history of executed transformations
// with their code, the main interface, and the tab sections to tell of every change.
//
// DfManager(df, symbols=None, setup_code=None, df_name=None, initial_user_code=None)
//     df                 the DataFrame the work starts from
//     symbols            the user's namespace (kept as the same dict; a new one when None)
//     setup_code         the code that created `df` (a loader's code), or None
//     df_name            the variable name of `df` in generated code ("df" when None)
//     initial_user_code  the code a former manager carried, or None
//
// Reading:  get_current_df(), get_current_df_name(), get_penultimate_df(),
//           get_penultimate_df_name(), get_preview_columns_selection(),
//           get_initial_user_code(), get_transformations_code(), get_transformations(),
//           user_imported(module)
// Changing: update_transformation(transformation)  takes its `result` record
//           register_tab_section(section)          section.df_did_change() after changes
//           set_preview_columns_selection(selection)
// Attributes: symbols, wrangler (the main interface, set by it; None before).
//
// The update rule: a transformation executed again (the same object as the one of the
// last step) computed its result from the penultimate DataFrame, so its new result takes
// the place of the last step. Any other transformation is appended as a new step.
// Only the DataFrames that can still be asked for (the current and the penultimate one)
// are kept; older steps keep their code and description.
#include "tbn/tbn.hpp"

namespace {

tbn::Ref DfManager_;

py::list steps_of(py::object self) { return self.attr("_steps"); }

void df_manager_init(py::object self, py::object df, py::object symbols, py::object setup_code,
                     py::object df_name, py::object initial_user_code) {
    self.attr("symbols") = symbols.is_none() ? py::object(py::dict()) : symbols;
    self.attr("wrangler") = py::none();
    self.attr("_initial_df") = df;
    self.attr("_initial_df_name") = df_name.is_none() ? py::object(py::str("df")) : df_name;
    self.attr("_setup_code") = setup_code;
    self.attr("_initial_user_code") = initial_user_code;
    self.attr("_steps") = py::list();
    self.attr("_tab_sections") = py::list();
    self.attr("_preview_columns_selection") = py::none();
}

// The step `back` places before the end (0: the last step); the start when there is none.
py::object frame_at(py::object self, size_t back, const char *key, const char *initial) {
    py::list steps = steps_of(self);
    size_t n = py::len(steps);
    if (n > back) return steps[n - 1 - back][key];
    return self.attr(initial);
}

py::object get_current_df(py::object self) { return frame_at(self, 0, "result_df", "_initial_df"); }
py::object get_current_df_name(py::object self) {
    return frame_at(self, 0, "new_df_name", "_initial_df_name");
}
py::object get_penultimate_df(py::object self) { return frame_at(self, 1, "result_df", "_initial_df"); }
py::object get_penultimate_df_name(py::object self) {
    return frame_at(self, 1, "new_df_name", "_initial_df_name");
}

void update_transformation(py::object self, py::object transformation) {
    py::object record = transformation.attr("result");
    py::object code = tbn::import("tabulon.helper.utils", "replace_code_placeholder")(
        tbn::dedent(tbn::str(record["code"])), "old_df_name"_a = record["old_df_name"],
        "new_df_name"_a = record["new_df_name"]);
    py::dict step;
    step["transformation"] = transformation;
    step["result_df"] = record["result_df"];
    step["description"] = record["description"];
    step["code"] = code.attr("strip")("\n").attr("rstrip")();
    step["type"] = record["type"];
    step["old_df_name"] = record["old_df_name"];
    step["new_df_name"] = record["new_df_name"];

    py::list steps = steps_of(self);
    size_t n = py::len(steps);
    if (n > 0 && py::object(steps[n - 1]["transformation"]).is(transformation)) {
        steps[n - 1] = step;
    } else {
        steps.append(step);
        n += 1;
        // The step before the penultimate one is no longer asked for its DataFrame, and
        // its transformation can no longer be updated.
        if (n >= 3) {
            steps[n - 3]["result_df"] = py::none();
            steps[n - 3]["transformation"] = py::none();
        }
    }
    self.attr("_preview_columns_selection") = record["preview_columns_selection"];
    for (py::handle section : tbn::builtin("list")(self.attr("_tab_sections"))) section.attr("df_did_change")();
}

void register_tab_section(py::object self, py::object section) {
    py::list sections = self.attr("_tab_sections");
    for (py::handle s : sections)
        if (s.is(section)) return;
    sections.append(section);
}

py::object get_initial_user_code(py::object self) { return self.attr("_initial_user_code"); }

// The code of the whole history; with it, the code that created the start DataFrame.
py::str get_transformations_code(py::object self) {
    py::list steps = steps_of(self);
    if (py::len(steps) == 0) return py::str("");
    py::list parts;
    for (const char *attr : {"_initial_user_code", "_setup_code"}) {
        py::object code = self.attr(attr);
        if (!code.is_none() && py::len(code) > 0)
            parts.append(code.attr("rstrip")("\n"));
    }
    for (py::handle step : steps) parts.append(step["code"]);
    return py::str("\n").attr("join")(parts);
}

py::list get_transformations(py::object self) {
    py::list result;
    for (py::handle step : steps_of(self)) {
        py::dict entry;
        for (const char *key : {"description", "code", "type", "old_df_name", "new_df_name"})
            entry[key] = step[key];
        result.append(entry);
    }
    return result;
}

bool user_imported(py::object self, py::object module) {
    py::object symbols = self.attr("symbols");
    for (py::handle value : symbols.attr("values")())
        if (value.is(module)) return true;
    return false;
}

}  // namespace

TBN_MODULE(df_manager, m) {
    DfManager_.set(
        tbn::Class(m, "DfManager", {},
                   "The state of the work on one DataFrame: the current and the previous DataFrame "
                   "and their names, the user's namespace, and the history of transformations.")
            .def_init(&df_manager_init, py::arg("df"), py::arg("symbols") = py::none(),
                      py::arg("setup_code") = py::none(), py::arg("df_name") = py::none(),
                      py::arg("initial_user_code") = py::none())
            .def("get_current_df", &get_current_df)
            .def("get_current_df_name", &get_current_df_name)
            .def("get_penultimate_df", &get_penultimate_df)
            .def("get_penultimate_df_name", &get_penultimate_df_name)
            .def("update_transformation", &update_transformation, py::arg("transformation"))
            .def("register_tab_section", &register_tab_section, py::arg("tab_section"))
            .def("get_preview_columns_selection",
                 [](py::object self) { return self.attr("_preview_columns_selection"); })
            .def("set_preview_columns_selection",
                 [](py::object self, py::object selection) {
                     self.attr("_preview_columns_selection") = selection;
                 },
                 py::arg("selection"))
            .def("get_initial_user_code", &get_initial_user_code)
            .def("get_transformations_code", &get_transformations_code)
            .def("get_transformations", &get_transformations)
            .def("user_imported", &user_imported, py::arg("module"))
            .finish());
}
