// The gates of plugin transformations (the text and the numeric gate): a base that
// stands before TransformationPlugin, finds the columns of some data types when it is
// made, builds the plugin's inputs only when there are such columns, and otherwise
// draws an error notice alone in place of the screen.
#pragma once

#include "tbn/tbn.hpp"
#include "../transformations/column_code.hpp"

#include <cstring>
#include <initializer_list>

namespace tbngate {

// The labels of the frame's columns that select_dtypes(include=kinds) selects, in
// column order (an empty frame of the same columns is enough to ask).
// pyarrow's decimals are numbers that select_dtypes leaves out: "number" takes them too.
inline py::list columns_of_kinds(py::object df, std::initializer_list<const char *> kinds) {
    py::list include;
    bool numbers = false;
    for (const char *kind : kinds) {
        include.append(kind);
        numbers = numbers || std::strcmp(kind, "number") == 0;
    }
    py::list selected(df.attr("head")(0).attr("select_dtypes")("include"_a = include).attr("columns"));
    if (!numbers) return selected;
    py::list labels(df.attr("columns")), dtypes(df.attr("dtypes")), out;
    bool decimals = false;
    for (size_t i = 0; i < labels.size(); ++i) {
        bool decimal = tbncols::arrow_type_is(dtypes[i], "decimal");
        decimals = decimals || decimal;
        if (decimal || selected.contains(labels[i])) out.append(labels[i]);
    }
    return decimals ? out : selected;
}

// The gate's constructor: the next constructor among the bases, then the columns in
// `field`, then the init hook when `has` answers true.
inline void init(py::handle gate, py::object self, py::args args, py::kwargs kwargs, const char *field,
                 std::initializer_list<const char *> kinds, const char *has, const char *init_hook) {
    tbn::super(gate, self).attr("__init__")(*args, **kwargs);
    self.attr(field) = columns_of_kinds(self.attr("get_df")(), kinds);
    if (tbn::truthy(self.attr(has)())) self.attr(init_hook)();
}

// The gate's render: the render hook when `has` answers true; else the error notice,
// straight into the outlet (no title, no Execute button).
inline void render(py::object self, const char *has, const char *render_hook, const char *notice) {
    if (tbn::truthy(self.attr(has)())) {
        self.attr(render_hook)();
        return;
    }
    self.attr("outlet").attr("set_content")(tbn::import("tabulon.helper", "notification")(notice, "type"_a = "error"));
}

}  // namespace tbngate
