// One-hot encoding: `DummyEncodingTransformation` replaces the chosen columns by one
// indicator column per distinct value (pd.get_dummies) in the same DataFrame.
//
// The result holds a cell for every row and every distinct value: a column of nearly
// as many values as rows makes a square of the rows. Before it runs, the screen counts
// the distinct values and, above `ENCODING_CELLS_LIMIT` new cells and
// `ENCODING_GROWTH_LIMIT` times the cells of the input, asks once: a second Execute
// with the same inputs runs it.
#include "tbn/tbn.hpp"
#include "column_code.hpp"

#include <algorithm>
#include <string>

static py::object tbn_global(const char *attr);

static tbn::Ref DummyEncodingTransformation;

namespace {

py::object checkbox(const char *description) {
    py::object box = tbn::ipywidgets("Checkbox")("value"_a = false, "description"_a = description);
    box.attr("add_class")("tabulon-checkbox");
    return box;
}

void dummy_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(DummyEncodingTransformation.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("column") = py::none();
    self.attr("column_picker") = tbn::import("tabulon.widgets", "Multiselect")(
        "options"_a = tbncols::widget_options(self.attr("get_df")().attr("columns")),
        "placeholder"_a = "Choose column(s)", "focus_after_init"_a = true);
    self.attr("drop_first_dummy_checkbox") = checkbox("Remove the first dummy (k-1 instead of k dummies)");
    self.attr("create_na_dummy_checkbox") = checkbox("Create dummy for missing values");
}

void dummy_render(py::object self) {
    self.attr("set_title")("One Hot Encode column(s)");
    self.attr("set_content")(self.attr("column_picker"), tbn::ipywidgets("HTML")("<br>"),
                             self.attr("drop_first_dummy_checkbox"), self.attr("create_na_dummy_checkbox"));
}

const char *flag(py::handle checkbox) { return tbn::truthy(checkbox.attr("value")) ? "True" : "False"; }

std::string dummy_get_code(py::object self) {
    std::string df_old = tbncols::df_old();
    py::list picked(self.attr("column_picker").attr("value"));
    std::string options = ", drop_first=" + std::string(flag(self.attr("drop_first_dummy_checkbox"))) +
                          ", dummy_na=" + flag(self.attr("create_na_dummy_checkbox")) + ")";
    // pandas cannot encode pyarrow's dictionary-encoded text with missing values: such
    // columns are encoded as text
    std::string source = df_old, texts;
    py::object df = self.attr("get_df")();
    for (py::handle label : picked) {
        if (!tbn::truthy(df.attr("columns").attr("__contains__")(label))) continue;
        py::object column = df.attr("__getitem__")(label);
        if (tbncols::arrow_dictionary_text(py::getattr(column, "dtype", py::none())) &&
            tbn::truthy(column.attr("isna")().attr("any")()))
            texts += (texts.empty() ? "" : ", ") + tbncols::label_literal(label) + ": 'string'";
    }
    if (!texts.empty()) source += ".astype({" + texts + "})";
    if (!tbncols::reads_as_mask(picked))
        return df_old + " = pd.get_dummies(" + source + ", columns=" + tbncols::printed_list(picked) + options;
    // pandas reads a list of only True and False as a row mask, also inside get_dummies:
    // the columns are encoded under their positions, with their labels' text as the
    // prefix get_dummies gives, and joined after the other columns as get_dummies does.
    py::list positions, prefixes;
    for (size_t i = 0; i < picked.size(); ++i) {
        positions.append(py::int_(i));
        prefixes.append(py::str(picked[i]));
    }
    std::string count = std::to_string(picked.size());
    return "encoded_columns = pd.get_dummies(" + source + ".reindex(columns=" + tbncols::printed_list(picked) +
           ").set_axis(range(" + count + "), axis=1), columns=" + tbncols::printed_list(positions) +
           ", prefix=" + tbncols::printed_list(prefixes) + options + "\n" + df_old + " = pd.concat([" + df_old +
           ".drop(columns=" + tbncols::printed_list(picked) + "), encoded_columns], axis=1)";
}

std::string thousands(long long n) { return tbn::str(tbn::builtin("format")(n, ",")); }

// The number of distinct values of a column (missing counted as one), or without a
// pass over the values: the categories of a categorical column (a column each), two for
// booleans, the span of a column of numpy integers where it is no more than `enough`.
long long distinct_values_at_most(py::object column, long long enough) {
    py::object dtype = column.attr("dtype");
    if (tbn::str(dtype) == "category") return py::len(column.attr("cat").attr("categories"));
    if (tbn::str(dtype) == "bool") return 2;
    py::object np_dtype = tbn::import("numpy", "dtype");
    if (py::isinstance(dtype, np_dtype) && tbn::str(dtype.attr("kind")) == "i" && py::len(column) > 0) {
        py::object values = column.attr("to_numpy")();
        py::object span = tbn::builtin("int")(values.attr("max")()).attr("__sub__")(tbn::builtin("int")(values.attr("min")()));
        if (span.cast<double>() + 1 <= static_cast<double>(enough)) return span.cast<long long>() + 1;
    }
    return py::object(column.attr("nunique")("dropna"_a = false)).cast<long long>();
}

// Refuses once, with the counts and the columns, an encoding that would make far more
// cells than the input holds; the same inputs executed again run.
void ask_before_a_huge_encoding(py::object self) {
    py::object df = self.attr("get_df")();
    long long rows = py::len(df), width = py::len(df.attr("columns"));
    py::list picked(self.attr("column_picker").attr("value"));
    long long limit = std::max(tbn_global("ENCODING_CELLS_LIMIT").cast<long long>(),
                               tbn_global("ENCODING_GROWTH_LIMIT").cast<long long>() * rows * std::max(width, 1LL));
    // At most one column per row and chosen column.
    if (static_cast<double>(rows) * rows * picked.size() <= static_cast<double>(limit)) return;
    long long columns = 0;
    std::string names, largest;
    long long most = -1;
    try {
        py::object frame_type = tbn::import("pandas", "DataFrame");
        for (py::handle label : picked) {
            py::object column = df.attr("__getitem__")(label);
            long long values = py::isinstance(column, frame_type)
                                   ? py::object(column.attr("nunique")("dropna"_a = false).attr("sum")()).cast<long long>()
                                   : distinct_values_at_most(column, limit / std::max(rows, 1LL));
            columns += values;
            if (values > most) {
                most = values;
                largest = tbn::html_escape(tbn::str(label));
            }
        }
    } catch (py::error_already_set &) {
        return;  // values pandas cannot count: get_dummies says so itself
    }
    long long cells = columns * rows;
    if (static_cast<double>(columns) * rows <= static_cast<double>(limit)) return;
    py::tuple inputs = py::make_tuple(self.attr("get_code")(), tbn::builtin("id")(df), rows);
    if (inputs.equal(self.attr("_confirmed_encoding"))) return;
    std::string message = "This encoding would make about " + thousands(columns) + " columns of " +
                          thousands(rows) + " rows (" + thousands(cells) + " cells): the column <b>" + largest +
                          "</b> alone holds " + thousands(most) +
                          " different values, and each becomes a column. A result this large may use up the "
                          "memory of the computer.<br>Please choose columns of fewer values, or click "
                          "\"Execute\" again to run it anyway.";
    self.attr("_confirmed_encoding") = inputs;
    self.attr("_encoding_question") = py::str(message);
    tbn::raise(tbn::import("tabulon.helper", "TabulonError"), message);
}

std::string dummy_get_description(py::object self) {
    py::list names;
    for (py::handle name : py::list(self.attr("column_picker").attr("value"))) names.append(py::str(name));
    return "<b>OneHotEncode column(s)</b> " + tbn::html_escape(tbn::str(py::str(", ").attr("join")(names)));
}

}  // namespace

TBN_MODULE(dummy_encoding_transformation, m) {
    // An encoding that would make more new cells than both limits is run only when asked twice.
    m.attr("ENCODING_CELLS_LIMIT") = 100000000;
    m.attr("ENCODING_GROWTH_LIMIT") = 10;
    DummyEncodingTransformation.set(
        tbn::Class(m, "DummyEncodingTransformation", {tbn::import("tabulon.helper", "Transformation")},
                   "Create a column for each unique value indicating its presence or absence.")
            .def_init(&dummy_init)
            .def("render", &dummy_render)
            .attr("_confirmed_encoding", py::none())
            .attr("_encoding_question", py::none())
            .def("is_valid_transformation",
                 [](py::object self) {
                     std::string message = tbncols::unhashable_column_message(
                         self.attr("get_df")(), self.attr("column_picker").attr("value"));
                     if (!message.empty()) tbn::raise(tbn::import("tabulon.helper", "TabulonError"), message);
                     ask_before_a_huge_encoding(self);
                     return true;
                 })
            .def("get_exception_message",
                 [](py::object self, py::object exception) -> py::object {
                     // The question before a huge encoding is a warning, not a failure.
                     py::object helper = tbn::import("tabulon.helper", "notification");
                     if (py::isinstance(exception, tbn::import("tabulon.helper", "TabulonError")) &&
                         py::str(exception).equal(self.attr("_encoding_question")))
                         return helper(py::str(exception), "type"_a = "warning");
                     return py::none();
                 },
                 py::arg("exception"))
            .def("get_code", &dummy_get_code)
            .def("get_description", &dummy_get_description)
            .finish());
}
