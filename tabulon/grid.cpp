// The data grid of the exploration views, over the grid widget of the `qgridnext`
// package (ipywidgets 8, JupyterLab 4; it sends the browser only the rows in view).
//
// show_grid(df, show_toolbar=False, grid_options=None) -> Grid, a VBox holding the grid.
//   Grid.on("selection_changed", handler): handler(event, grid) with event["new"] the
//     positions of the selected rows in get_changed_df(), event["old"] the previous ones.
//   Grid.get_changed_df(): the rows of df in the order the grid shows them (sorted or
//     filtered by the user), with df's own labels and values.
//   Grid.df: the DataFrame given.
//
// The grid draws column names and text cells as HTML, so it is given a copy for display
// in which labels and text are escaped; get_changed_df() maps back to df by position.
// The grid is read-only: a preview is not the data, and an edit there would change
// nothing the user works with.
//
// The box has a browser view of its own (TbnGridView): on a table wider than the page
// the row index stays at the left edge while the columns scroll sideways under it. The
// index's heading is marked for it (`INDEX_HEADER_CLASS`); its cells carry the grid's
// own mark of the first index column.
#include "tbn/tbn.hpp"
#include "widgets/frame.hpp"

#include <string>

namespace {

tbn::Ref Grid_;

const char *const INDEX_HEADER_CLASS = "tabulon-grid-index";

// A cell or index value as the grid shows it: missing stays missing, anything else
// becomes escaped text (categories, bytes, intervals, lists... are drawn as HTML too).
py::object escape_value(py::handle value) {
    if (value.is_none()) return py::none();
    if (PyUnicode_Check(value.ptr())) return py::str(tbn::html_escape(tbn::str(value)));
    py::object missing = tbn::import("pandas", "isna")(value);
    if (PyBool_Check(missing.ptr()) && missing.ptr() == Py_True) {
        // A complex NaN is a value of its own (NaN+0.0j, 1.0+NaNj): written as pandas
        // writes it, as the main interface's table shows it.
        if (PyComplex_Check(value.ptr())) {
            py::list one;
            one.append(value);
            py::object text = tbn::import("pandas", "Series")(one).attr("to_string")("index"_a = false, "header"_a = false);
            return py::str(tbn::html_escape(tbn::str(text.attr("strip")())));
        }
        return py::none();
    }
    return py::str(tbn::html_escape(tbn::str(value)));
}

// Numbers, booleans, datetimes and durations cannot hold markup and keep their type,
// so that the grid sorts and formats them as such; every other dtype is shown as text.
// Complex numbers are text too: the page has no such number.
bool shown_as_is(py::handle dtype) {
    py::object types = tbn::import("pandas.api.types");
    if (tbn::truthy(types.attr("is_object_dtype")(dtype))) return false;
    if (py::isinstance(dtype, tbn::import("pandas", "CategoricalDtype"))) return false;
    if (tbn::truthy(types.attr("is_complex_dtype")(dtype))) return false;
    return tbn::truthy(types.attr("is_numeric_dtype")(dtype)) || tbn::truthy(types.attr("is_bool_dtype")(dtype)) ||
           tbn::truthy(types.attr("is_datetime64_any_dtype")(dtype)) ||
           tbn::truthy(types.attr("is_timedelta64_dtype")(dtype));
}

py::object escaped_values(py::object values) {
    return values.attr("astype")("object").attr("map")(py::cpp_function(&escape_value));
}

// The page reads numbers as doubles, which hold every integer up to 2**53 and round
// the larger ones. An integer column that holds a larger one is given to the grid as
// Python integers, which it sends as their text and still sorts as numbers.
bool holds_inexact_integers(py::object values) {
    std::string kind = tbn::str(values.attr("dtype").attr("kind"));
    if (kind != "i" && kind != "u") return false;
    py::object limit = py::int_(1).attr("__lshift__")(53);
    return tbn::truthy(values.attr("gt")(limit).attr("any")()) || tbn::truthy(values.attr("lt")(-limit).attr("any")());
}

py::object shown_values(py::object values) {
    if (!shown_as_is(values.attr("dtype"))) return escaped_values(values);
    return holds_inexact_integers(values) ? values.attr("astype")("object") : values;
}

// A copy of df for display: escaped, distinct column names, escaped text cells and an
// escaped index whose name differs from every column's (the grid's JSON needs that).
py::object display_frame(py::object df) {
    py::object pd = tbn::import("pandas");
    py::dict data;
    py::list names;
    py::set seen;
    py::list labels = py::list(df.attr("columns"));
    for (size_t i = 0; i < labels.size(); ++i) {
        std::string name = tbn::html_escape(tbn::str(labels[i]));
        std::string unique = name;
        for (int k = 2; seen.contains(py::str(unique)); ++k) unique = name + " (" + std::to_string(k) + ")";
        seen.add(py::str(unique));
        py::object column = df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))];
        data[py::str(unique)] = shown_values(column).attr("reset_index")("drop"_a = true);
        names.append(py::str(unique));
    }
    py::object index = df.attr("index");
    py::object shown_index;
    if (py::isinstance(index, pd.attr("MultiIndex"))) {
        shown_index = pd.attr("Index")(escaped_values(index.attr("to_flat_index")().attr("to_series")()).attr("tolist")());
    } else if (!shown_as_is(index.attr("dtype")) || holds_inexact_integers(index.attr("to_series")())) {
        // Integers beyond 2**53 in the index are its text (the grid would turn an index
        // of Python integers into text itself, through a call that pandas 3 warns about).
        // As a Series of objects: pandas 3 would read texts with lone surrogates into a
        // str Series, which cannot hold them.
        py::object values = pd.attr("Series")(index, "dtype"_a = "object");
        shown_index = pd.attr("Index")(escaped_values(values).attr("tolist")());
    } else {
        shown_index = index.attr("copy")();
    }
    // The index column of the grid is named after the index (blank without a name); a
    // column of the same name ("index" after reset_index()) gets a blank name instead.
    // An index named "" counts as unnamed: the grid names that column "index" too.
    std::string name;
    bool named = false;
    py::object index_names = index.attr("names");
    for (py::handle n : index_names) named = named || !n.is_none();
    if (named) {
        py::list parts;
        for (py::handle n : index_names) parts.append(n.is_none() ? py::str("") : py::str(tbn::str(n)));
        name = tbn::html_escape(tbn::str(py::str(", ").attr("join")(parts)));
    }
    py::object index_name = py::none();
    if (!name.empty()) {
        std::string unique = name;
        for (int k = 2; seen.contains(py::str(unique)); ++k) unique = name + " (" + std::to_string(k) + ")";
        index_name = py::str(unique);
    } else if (seen.contains(py::str("index"))) {
        std::string blank = " ";
        while (seen.contains(py::str(blank))) blank += " ";
        index_name = py::str(blank);
    }
    shown_index.attr("name") = index_name;
    py::object shown = pd.attr("DataFrame")(data, "columns"_a = names, "index"_a = pd.attr("RangeIndex")(py::len(index)));
    shown.attr("index") = shown_index;
    return shown;
}

// The grid's sorting and filtering still call pandas the pandas-2 way; pandas 3 warns
// about it. The warnings say nothing to the user: keep them out of the notebook.
py::object quiet(py::object handler) {
    return py::cpp_function([handler](py::args args, py::kwargs kwargs) {
        py::object warnings = tbn::import("warnings");
        py::object guard = warnings.attr("catch_warnings")();
        guard.attr("__enter__")();
        py::object result;
        try {
            warnings.attr("simplefilter")("ignore", tbn::builtin("DeprecationWarning"));
            warnings.attr("simplefilter")("ignore", tbn::builtin("FutureWarning"));
            result = handler(*args, **kwargs);
        } catch (...) {
            guard.attr("__exit__")(py::none(), py::none(), py::none());
            throw;
        }
        guard.attr("__exit__")(py::none(), py::none(), py::none());
        return result;
    });
}

void grid_init(py::object self, py::object df, bool show_toolbar, py::object grid_options) {
    py::dict options = grid_options.is_none() ? py::dict() : py::dict(tbn::builtin("dict")(grid_options));
    options["editable"] = false;
    // The grid re-indexes an index of objects with set_index(inplace=True), which
    // pandas 3.1 warns about (an index of missing values alone stays one of objects).
    py::object warnings = tbn::import("warnings");
    py::object guard = warnings.attr("catch_warnings")();
    guard.attr("__enter__")();
    py::object inner;
    try {
        warnings.attr("filterwarnings")("ignore", "message"_a = "The inplace keyword in DataFrame.set_index");
        py::object shown = display_frame(df);
        // The grid names its index column after the index, "index" when it has none.
        py::object index_name = shown.attr("index").attr("name");
        py::object key = tbn::truthy(index_name) ? index_name : py::str("index");
        py::dict index_header;
        index_header["headerCssClass"] = INDEX_HEADER_CLASS;
        py::dict definitions;
        definitions[key] = index_header;
        inner = tbn::import("qgridnext", "show_grid")(shown, "show_toolbar"_a = show_toolbar,
                                                       "grid_options"_a = options, "column_definitions"_a = definitions);
    } catch (...) {
        guard.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    guard.attr("__exit__")(py::none(), py::none(), py::none());
    inner.attr("_handle_qgrid_msg_helper") = quiet(inner.attr("_handle_qgrid_msg_helper"));
    tbn::super(Grid_.handle(), self).attr("__init__")(py::make_tuple(inner));
    self.attr("add_class")("tabulon-grid");
    self.attr("df") = df;
    self.attr("grid") = inner;
}

py::object get_changed_df(py::object self) {
    py::object shown = self.attr("grid").attr("_df");
    py::object df = self.attr("df");
    if (!shown.attr("columns").attr("__contains__")("qgrid_unfiltered_index").cast<bool>()) return df;
    py::object positions = shown["qgrid_unfiltered_index"].attr("to_numpy")();
    return df.attr("iloc")[positions];
}

void grid_on(py::object self, py::str name, py::object handler) {
    py::object weak = tbn::import("weakref", "ref")(self);
    self.attr("grid").attr("on")(name, py::cpp_function([weak, handler](py::object event, py::object) {
        py::object me = weak();
        if (me.is_none()) return;
        handler(py::dict(event), me);
    }));
}

}  // namespace

TBN_MODULE(grid, m) {
    tbn::Class cls(m, "Grid", {tbn::ipywidgets("VBox")}, "A read-only data grid of a DataFrame.");
    tbnw::frame(cls, "TbnGridView", "TbnGridModel");
    Grid_.set(cls.def_init(&grid_init, py::arg("df"), py::arg("show_toolbar") = false,
                           py::arg("grid_options") = py::none())
                  .def("get_changed_df", &get_changed_df)
                  .def("on", &grid_on, py::arg("name"), py::arg("handler"))
                  .finish());
    tbn::register_widget(Grid_.get());
    m.def(
        "show_grid",
        [](py::object df, bool show_toolbar, py::object grid_options) {
            return Grid_.get()(df, "show_toolbar"_a = show_toolbar, "grid_options"_a = grid_options);
        },
        py::arg("df"), py::arg("show_toolbar") = false, py::arg("grid_options") = py::none(),
        "A grid widget showing the rows and columns of df.");
}
