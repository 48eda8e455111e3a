// Bulk change of data types: `MassRetype`, the plugin, with the target types it offers.
//
// The screen picks columns (ColumnPicker), a target type with its options
// (`DtypeSelector`) and a suffix, and writes one loop over the picked columns:
//     for column_name in <columns>:
//         DF_OLD[column_name (+ suffix)] = <conversion of DF_OLD[column_name]>
// The conversion of one column comes from the handler of the chosen target type
// (`DTYPE_TRANSFORMATION`), which may show an option section (a date format).
//
// Typed option texts enter the code as Python literals. An integer target with
// missing values uses pandas' nullable integer types ('Int64', 'Int32', ...); a date
// conversion without a format lets pandas recognise it.
#include "tbn/tbn.hpp"

#include <cmath>
#include <cstdint>
#include <set>
#include <limits>
#include <optional>
#include "../transformations/column_code.hpp"

#include <string>

// Module globals, read when a function runs (defined by TBN_MODULE below).
static py::object tbn_global(const char *attr);

// These references are filled while the module initialises and are read later, when a constructor
// runs, to find the next constructor with tbn::super. Each must therefore be set before an
// instance of its class is made. DatetimeOptionsEmbeddable_, DefaultHandler_ and ToNullableInt_
// also serve as bases of classes defined further down in TBN_MODULE.
static tbn::Ref DefaultHandler_, ToNullableInt_, AdvancedSection_, DatetimeOptionsEmbeddable_, DtypeSelector_,
    MassRetype_;

namespace {

// The loop variable of the generated code. mass_code writes it in the loop head and the assignment
// target, and the handlers write it inside the conversion, so they must share this one constant or
// the generated loop reads an undefined name.
const char *const COLUMN_NAME_PLACEHOLDER = "column_name";
// Doubles as the dropdown value of the divider row in TARGETS. mass_is_valid compares the chosen
// value with it to refuse the row as a target.
const char *const ADVANCED_SECTION_SEPARATOR = "advanced section separator";
const char *const SEPARATOR_NOTICE = "<b>This is a separator. Please select another data type</b>";

py::object helper(const char *name) { return tbn::import("tabulon.helper", name); }
py::object plugins(const char *name) { return tbn::import("tabulon.plugins", name); }
py::object widgets(const char *name) { return tbn::ipywidgets(name); }
std::string code_of(py::handle value) { return tbn::str(helper("string_to_code")(value)); }
std::string df_old() { return tbncols::df_old(); }

// ---------------------------------------------------------------- frame facts

// The positions of `columns` among the frame's columns (a repeated label: each of its
// columns); labels the frame does not hold are left out.
py::list positions_of(py::object df, py::object columns) {
    py::list out;
    // With nothing picked there is nothing to look up, and selector_init relies on the empty list
    // to put the first column in its place.
    if (py::len(columns) == 0) return out;
    py::object indexer = tbncols::label_indexer(df.attr("columns"), columns);
    for (py::handle i : indexer.attr("tolist")()) {
        // A negative entry marks a label that was not found. Kept, it would reach iloc as a
        // position counted from the end, so -1 would quietly read the last column.
        if (i.cast<long>() >= 0) out.append(i);
    }
    return out;
}

// Whether a numpy array holds a missing value, read in one pass without the GIL and
// without the boolean mask that isna() would allocate; `nullopt` when its kind is
// not one read here (the caller then asks pandas).
template <typename T, typename Missing>
bool any_missing(const py::array &array, Missing missing) {
    // The callers hand over C-contiguous arrays whose kind and item size match T, which is what
    // lets the loop below walk data[0] to data[n-1] as one plain run. Keeping `values` alive keeps
    // that buffer alive.
    py::array_t<T, py::array::forcecast> values = py::array_t<T, py::array::forcecast>::ensure(array);
    const T *data = values.data();
    const py::ssize_t n = values.size();
    bool found = false;
    // Inside this block no Python object may be touched. That is why the pointer and the length
    // are fetched beforehand and `missing` gets plain C++ values.
    tbn::without_gil([&] {
        for (py::ssize_t k = 0; k < n && !found; ++k) found = missing(data[k]);
    });
    return found;
}

// Gives three answers: true, false, or nullopt for "cannot tell here". An object array, for
// example, falls to the default case, and has_na_at then asks isna() instead. A new kind may be
// added only if its missing values can be told from the raw bits.
std::optional<bool> numpy_has_missing(py::handle values) {
    if (!py::isinstance<py::array>(values)) return std::nullopt;
    py::array array = py::reinterpret_borrow<py::array>(values);
    // A strided array has foreign values between its own, and the linear scan would read those. It
    // is left to pandas.
    if (!(array.flags() & py::array::c_style)) return std::nullopt;
    switch (array.dtype().kind()) {
    case 'b': case 'i': case 'u':
        return false;  // integers and booleans of numpy cannot be missing
    case 'f':
        // NaN is the one floating-point value that differs from itself, so x != x finds it without
        // a library call. Compiler options that assume there are no NaNs would break this test.
        if (array.itemsize() == 8) return any_missing<double>(array, [](double x) { return x != x; });
        if (array.itemsize() == 4) return any_missing<float>(array, [](float x) { return x != x; });
        return std::nullopt;
    case 'M': case 'm': {
        // NaT is the smallest 64-bit integer.
        py::array as_int = array.attr("view")("int64");
        return any_missing<long long>(as_int, [](long long x) { return x == std::numeric_limits<long long>::min(); });
    }
    default:
        return std::nullopt;
    }
}

// A categorical's missing values are the code -1.
std::optional<bool> negative_code(py::handle codes) {
    if (!py::isinstance<py::array>(codes)) return std::nullopt;
    py::array array = py::reinterpret_borrow<py::array>(codes);
    if (!(array.flags() & py::array::c_style) || array.dtype().kind() != 'i') return std::nullopt;
    // A generic lambda, so the same test is compiled for each of the four code widths below. For
    // the values a, missing, b the codes are 0, -1, 1 and the scan stops at the second.
    auto negative = [](auto c) { return c < 0; };
    // pandas picks the width of the codes by the number of categories, so small categoricals come
    // as int8 and larger ones as wider integers. The type read must match that width, or
    // neighbouring codes would be merged.
    switch (array.itemsize()) {
    case 1: return any_missing<int8_t>(array, negative);
    case 2: return any_missing<int16_t>(array, negative);
    case 4: return any_missing<int32_t>(array, negative);
    case 8: return any_missing<int64_t>(array, negative);
    default: return std::nullopt;
    }
}

// Whether a column at one of the positions holds a missing value; stops at the first.
// Plain numpy columns and categoricals are read directly (one pass, no mask); every
// other kind asks pandas.
bool has_na_at(py::object df, py::list positions) {
    py::object iloc = df.attr("iloc");
    py::object categorical = tbn::import("pandas", "CategoricalDtype");
    for (py::handle i : positions) {
        // Selecting by position gives one Series even when the label occurs twice; selecting by
        // label would then give a DataFrame, which has no single dtype.
        py::object column = iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), i)];
        py::object dtype = column.attr("dtype");
        std::optional<bool> known;
        // `_values` is a numpy array for plain columns and an extension array for the others, such
        // as categoricals, nullable integers or dates with a time zone. The branch taken thus
        // depends on the storage and not on the dtype's name.
        if (py::isinstance<py::array>(column.attr("_values"))) {
            known = numpy_has_missing(column.attr("_values"));
        } else if (py::isinstance(dtype, categorical)) {
            known = negative_code(column.attr("_values").attr("codes"));
        }
        // An empty `known` means that neither fast reader applied or that the reader declined, so
        // the slower isna() mask decides. A known false is a real answer and must not trigger the
        // fallback, hence the test on the optional and not on its content.
        bool missing = known ? *known : tbn::truthy(column.attr("isna")().attr("any")());
        if (missing) return true;
    }
    return false;
}

// Runs has_na_at over every position, so repeated labels are covered too. A frame without columns
// gives false.
bool has_na(py::object df) {
    py::list all;
    for (long i = 0; i < static_cast<long>(py::len(df.attr("columns"))); ++i) all.append(i);
    return has_na_at(df, all);
}

// The one data type of the columns at the positions, or the text "string" when they
// have several (None when there are none).
py::object source_dtype_at(py::object df, py::list positions) {
    py::object dtypes = df.attr("dtypes");
    py::list distinct;
    for (py::handle i : positions) {
        py::object dtype = dtypes.attr("iloc")[i];
        bool seen = false;
        // Compares with Python equality, since dtype objects of equal meaning need not be the same
        // object. Columns of int64, int64 and float64 leave two distinct types and so give
        // "string"; int64 twice gives the dtype int64 itself.
        for (py::handle d : distinct) seen = seen || d.equal(dtype);
        if (!seen) distinct.append(dtype);
    }
    if (py::len(distinct) == 0) return py::none();
    if (py::len(distinct) > 1) return py::str("string");
    return distinct[0];
}

py::object get_source_dtype(py::object df, py::object columns) {
    // Labels the frame does not hold drop out in positions_of, so a list of unknown labels gives
    // None, just like an empty list.
    return source_dtype_at(df, positions_of(df, columns));
}

// ---------------------------------------------------------------- handlers

void handler_init(py::object self, py::object columns, py::object source_dtype, py::object has_na, py::args,
                  py::kwargs) {
    // These facts describe the picked columns as a whole, not one column each: a single column
    // with a gap sets has_na for the entire loop. Surplus arguments are accepted and ignored.
    self.attr("columns") = columns;
    self.attr("source_dtype") = source_dtype;
    self.attr("has_na") = has_na;
    // Extra keyword arguments for the option section's constructor, which selector_update unpacks.
    // A subclass that needs some must set them after this constructor has run, as advanced_init
    // does, because this line resets them.
    self.attr("embeddable_kwargs") = py::dict();
}

// key=value pairs of the booleans and texts of a mapping (texts as literals).
py::str kwargs_to_string(py::object, py::object mapping) {
    std::string out;
    for (auto item : py::dict(mapping)) {
        std::string value;
        // Booleans become the Python words True and False, texts go through string_to_code, and
        // other values (numbers, None) are skipped without a message. For the entries a: True, b:
        // 3, c: False the result is "a=True, c=False".
        if (PyBool_Check(item.second.ptr())) value = item.second.ptr() == Py_True ? "True" : "False";
        else if (PyUnicode_Check(item.second.ptr())) value = code_of(item.second);
        else continue;
        // The separator goes before each pair but the first one written. Testing `out` and not the
        // item's index keeps the commas right when earlier items were skipped.
        if (!out.empty()) out += ", ";
        out += tbn::str(item.first) + "=" + value;
    }
    return py::str(out);
}

// The leading comma belongs to this text because the result is placed straight after a first
// argument. With no options it is empty, so the call closes as astype('float64') without a
// dangling comma.
std::string option_text(py::object self, py::object option_section) {
    std::string kwargs = tbn::str(self.attr("kwargs_to_string")(option_section.attr("get_kwargs")()));
    return kwargs.empty() ? "" : ", " + kwargs;
}

// The template with the column placeholder and the keyword text (", key=value").
py::object default_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::object templ = self.attr("default_code_template");
    // Python's % operator fills the two %s of the template: first the loop variable, then the
    // option text. "DF_OLD[%s].astype('float64'%s)" with no options becomes
    // "DF_OLD[column_name].astype('float64')". Inserted text is not scanned again, so a date
    // format such as %Y passes through unharmed; a literal percent sign in a template itself would
    // have to be doubled.
    return templ.attr("__mod__")(py::make_tuple(COLUMN_NAME_PLACEHOLDER, option_text(self, option_section)));
}

py::str nullable_int_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    // The base class ToNullableInt holds a text here, which this cast rejects. Only the subclasses
    // made in the loop in TBN_MODULE, with an integer bit_size, can write code.
    long bits = self.attr("bit_size").cast<long>();
    bool with_na = tbn::truthy(self.attr("has_na"));
    // Missing values need the nullable type; 'Int64' names the 64-bit one.
    std::string type = with_na ? "Int" + std::to_string(bits) : (bits == 64 ? "int" : "int" + std::to_string(bits));
    return py::str(df_old() + "[" + COLUMN_NAME_PLACEHOLDER + "].astype('" + type + "'" +
                   option_text(self, option_section) + ")");
}

bool is_datetime(py::object dtype) {
    // source_dtype_at gives None when there is no column to look at, and pandas should not be
    // asked about that.
    if (dtype.is_none()) return false;
    return tbn::truthy(tbn::import("pandas.api.types", "is_datetime64_any_dtype")(dtype));
}

// The format field appears only when the picked columns share one datetime type. Datetime columns
// of differing types are summed up as the text "string" and get the section without options.
py::object to_string_options(py::object self) {
    return is_datetime(self.attr("source_dtype")) ? tbn_global("DatetimeToStringOptionsEmbeddable")
                                                  : tbn_global("NoOptionsEmbeddable");
}

py::str to_string_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    // The section without options returns an empty dict, so the lookup needs its default. An empty
    // format counts as none and leads to the plain conversion below.
    py::object date_format = py::dict(option_section.attr("get_kwargs")()).attr("get")("date_format", "");
    if (is_datetime(self.attr("source_dtype")) && tbn::truthy(date_format))
        return self.attr("_get_datetime_code")(py::str(code_of(date_format)));
    // mass_code compares the conversion with exactly this text to decide whether bytes must be
    // decoded first. Changing the spelling here without changing it there would switch that step
    // off without an error.
    return py::str(df_old() + "[" + COLUMN_NAME_PLACEHOLDER + "].astype('string')");
}

py::str to_string_datetime_code(py::object, py::object date_format) {
    // `date_format` is already a Python literal with its quotes, made by the caller, and is
    // inserted as it stands. The format '%Y' gives
    // DF_OLD[column_name].dt.strftime('%Y').astype('string').
    return py::str(df_old() + "[" + COLUMN_NAME_PLACEHOLDER + "].dt.strftime(" + tbn::str(date_format) +
                   ").astype('string')");
}

void advanced_init(py::object self, py::object columns, py::object source_dtype, py::args args, py::kwargs kwargs) {
    // has_na is not named in this signature; it travels in kwargs to handler_init, which requires
    // it.
    tbn::super(AdvancedSection_.handle(), self).attr("__init__")(columns, source_dtype, *args, **kwargs);
    // Must follow the base constructor, which sets this dict to empty. The key has to be "html",
    // the parameter name of html_options_init.
    self.attr("embeddable_kwargs") = py::dict("html"_a = SEPARATOR_NOTICE);
}

// ---------------------------------------------------------------- option sections

void no_options_init(py::object self, py::kwargs) { tbn::super(tbn_global("NoOptionsEmbeddable"), self).attr("__init__")(); }

// selector_update hands every section the same arguments, `transformation` and `focus_after_init`
// among them. This section has no use for those two, so the trailing kwargs absorb them.
void html_options_init(py::object self, py::object html, py::kwargs) {
    tbn::super(tbn_global("HTMLEmbeddable"), self).attr("__init__")();
    self.attr("html") = html;
    self.attr("children") = py::make_tuple(widgets("HTML")(html));
}

void datetime_options_init(py::object self, py::object focus_after_init, py::object transformation, py::kwargs) {
    tbn::super(DatetimeOptionsEmbeddable_.handle(), self).attr("__init__")();
    // The attribute name is shared: format_kwargs reads it for both datetime sections, and
    // test_set_string_format writes to it.
    self.attr("string_format_text") =
        plugins("Text")("value"_a = "", "placeholder"_a = "Format string (optional)", "width"_a = "lg",
                        "focus_after_init"_a = focus_after_init, "execute"_a = transformation);
    self.attr("children") = py::make_tuple(
        self.attr("string_format_text"),
        widgets("HTML")(tbn::import("tabulon.transformations.dtype_transformer", "DATETIME_FORMAT_HELP_TEXT")));
}

// The same field serves two directions under different keys. "format" is the argument name of
// pd.to_datetime and is written into the call as it is, while "date_format" is looked up by
// to_string_get_code.
py::dict format_kwargs(py::object self, const char *key) {
    py::object text = self.attr("string_format_text").attr("value");
    py::dict out;
    // An empty field adds no key at all. The generated pd.to_datetime call then has no format
    // argument, in place of an empty one that would match nothing.
    if (tbn::truthy(text)) out[key] = text;
    return out;
}

// ---------------------------------------------------------------- DtypeSelector

void selector_init(py::object self, py::object transformation, py::object df, py::object columns) {
    tbn::super(DtypeSelector_.handle(), self).attr("__init__")();
    self.attr("transformation") = transformation;
    self.attr("df") = df;
    // A fresh list, so the selector keeps the labels as they were when it was built, even if the
    // picker's own list changes later.
    py::list picked(columns);
    self.attr("columns") = picked;
    // Nothing picked: the facts are those of the first column (the history still
    // names no column, since none changes).
    py::list positions = positions_of(df, picked);
    if (py::len(picked) == 0 && py::len(df.attr("columns")) > 0) positions.append(0);
    self.attr("has_na") = py::bool_(has_na_at(df, positions));
    py::object source = source_dtype_at(df, positions);
    self.attr("old_column_dtype") = source;
    // The table is keyed by the dtype's text, so a column of type Int64 (capital I) or
    // datetime64[ns, UTC] is not found. This is merely logged; the selector is built all the same,
    // since the conversion depends on the target's handler.
    if (!source.is_none() && !py::dict(tbn_global("DTYPE_TRANSFORMATION")).contains(py::str(source))) {
        helper("log_error")("missing feature", self, "unavailable column dtype: " + tbn::str(source));
    }
    // The dropdown must exist before the call below, because _update_options_section reads its
    // value to choose the first handler.
    self.attr("dropdown") = plugins("Singleselect")("options"_a = tbn_global("DTYPE_CHOICES"), "set_soft_value"_a = true,
                                                    "focus_after_init"_a = false, "width"_a = "md",
                                                    "on_change"_a = self.attr("_dropdown_changed"));
    self.attr("_update_options_section")("focus_after_init"_a = false);
}

void selector_update(py::object self, py::object focus_after_init) {
    // The dropdown's choices and this table are filled from the same TARGETS rows, so a chosen
    // value has its row here.
    py::object row = py::dict(tbn_global("DTYPE_TRANSFORMATION"))[self.attr("dropdown").attr("value")];
    // A new handler is made at each change of target. It receives the facts gathered once in
    // selector_init, so switching targets does not scan the columns again.
    py::object handler = row["handler"]("columns"_a = self.attr("columns"), "source_dtype"_a = self.attr("old_column_dtype"),
                                        "has_na"_a = self.attr("has_na"));
    self.attr("dtype_change_handler") = handler;
    py::object section_cls = handler.attr("get_options_embeddable")();
    // The handler names the section class and may add constructor arguments: AdvancedSection
    // supplies the separator notice this way. Every section class must therefore accept
    // `transformation` and `focus_after_init`.
    self.attr("option_section") = section_cls("transformation"_a = self.attr("transformation"),
                                              "focus_after_init"_a = focus_after_init,
                                              **py::dict(handler.attr("embeddable_kwargs")));
    // Assigning the whole tuple takes the previous section off the screen while the dropdown
    // widget itself stays, along with its value.
    self.attr("children") = py::make_tuple(self.attr("dropdown"), self.attr("option_section"));
}

std::string label_of_choice(py::object self) {
    py::object row = py::dict(tbn_global("DTYPE_TRANSFORMATION"))[self.attr("dropdown").attr("value")];
    return tbn::str(row["name"]);
}

py::str selector_description(py::object self) {
    // The description is HTML, and column labels come from the data: a label such as a<b would
    // otherwise be read as markup.
    return py::str("<b>Change data type</b> of " + tbn::html_escape(tbncols::printed_list(self.attr("columns"))) +
                   " to " + tbn::html_escape(label_of_choice(self)));
}

py::dict selector_metainfos(py::object self) {
    std::string source = tbn::str(self.attr("old_column_dtype"));
    std::string target = tbn::str(self.attr("dropdown").attr("value"));
    py::dict facts;
    // The types are part of the key names. Changing int64 to float64 yields
    // dtype_change_from_int64, dtype_change_to_float64 and the pair "int64 to float64"; columns of
    // several types count as "string", and a frame without columns as "None".
    facts[py::str("dtype_change_from_" + source)] = true;
    facts[py::str("dtype_change_to_" + target)] = true;
    facts["dtype_change_pair"] = py::str(source + " to " + target);
    return facts;
}

// ---------------------------------------------------------------- MassRetype

void mass_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(MassRetype_.handle(), self).attr("__init__")(*args, **kwargs);
    // A fixed box around the selector. The screen holds the box, so mass_update_selector can
    // exchange its content without drawing the screen again.
    self.attr("dtype_selector_wrapper") = widgets("VBox")();
    self.attr("new_column_name_suffix_input") =
        plugins("Text")("description"_a = "Suffix of new column name - empty for overwriting column(s)", "value"_a = "",
                        "placeholder"_a = "Suffix of new column name(s)", "execute"_a = self, "width"_a = "lg");
    self.attr("columns_input") = tbn::import("tabulon.transformations.column_picker", "ColumnPicker")(
        "transformation"_a = self, "focus_after_init"_a = true, "set_all_columns_as_default"_a = false,
        "on_change"_a = self.attr("_update_dtype_selector"));
    py::object html = widgets("HTML");
    self.attr("column_header") = widgets("VBox")(
        py::make_tuple(html("Change data type of column(s)"), self.attr("columns_input"), html("to")));
    // Builds the first selector from the picker's starting value. It has to come after the wrapper
    // and the picker are set, since the method uses both, and it gives get_code and
    // get_description a selector to ask before the user has picked anything.
    self.attr("_update_dtype_selector")();
}

void mass_update_selector(py::object self, py::args, py::kwargs) {
    // Each change of the picked columns builds a whole new selector, because has_na and the source
    // type depend on the columns. The target and the options chosen in the former selector are not
    // carried over by this code.
    py::object selector = DtypeSelector_.get()("transformation"_a = self, "df"_a = self.attr("get_df")(),
                                               "columns"_a = self.attr("columns_input").attr("value"));
    self.attr("dtype_selector") = selector;
    self.attr("dtype_selector_wrapper").attr("children") = py::make_tuple(selector);
}

void mass_render(py::object self) {
    self.attr("set_title")(self.attr("name"));
    self.attr("set_content")(self.attr("column_header"), self.attr("dtype_selector_wrapper"),
                             self.attr("new_column_name_suffix_input"));
}

bool mass_is_valid(py::object self) {
    // An empty frame gets its own message in place of a plain refusal, since no choice on the
    // screen could make the step valid.
    if (py::len(self.attr("get_df")().attr("columns")) == 0)
        tbn::raise(helper("TabulonError"), "The dataframe has no columns.<br>There is no column to change.");
    py::object target = self.attr("dtype_selector").attr("dropdown").attr("value");
    return !target.equal(py::str(ADVANCED_SECTION_SEPARATOR));
}

py::str mass_code(py::object self) {
    py::object suffix = self.attr("new_column_name_suffix_input").attr("value");
    std::string suffix_code = code_of(suffix);
    std::string target = COLUMN_NAME_PLACEHOLDER;
    // Without a suffix the target is the column itself, which is overwritten. With the suffix
    // "_new" it reads column_name + '_new', so each pass of the loop writes a new column, or
    // overwrites one that already has that label.
    if (!suffix.equal(py::str(""))) target += " + " + suffix_code;
    std::string columns = tbn::str(self.attr("columns_input").attr("get_columns_code")());
    std::string conversion = tbn::str(self.attr("dtype_selector").attr("get_code")());
    // Text from bytes that are not UTF-8: the bytes are decoded with escapes first.
    std::string column = df_old() + "[" + COLUMN_NAME_PLACEHOLDER + "]";
    // Only the plain conversion to text is affected; one with a date format has a different text
    // and skips this scan of the data.
    if (conversion == column + ".astype('string')") {
        py::object df = self.attr("get_df")();
        bool undecodable = false;
        py::object columns = df.attr("columns");
        for (py::handle label : py::list(self.attr("columns_input").attr("value"))) {
            bool known = false;
            try {
                // A label that cannot be hashed makes the membership test raise TypeError. It is
                // then treated as not in the frame, so writing the code does not fail on it; other
                // errors go on to the caller.
                known = tbn::truthy(columns.attr("__contains__")(label));
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_TypeError)) throw;
            }
            undecodable = undecodable || (known && tbncols::holds_undecodable_bytes(df[label]));
        }
        // One column with such bytes changes the conversion for the whole loop, because a single
        // expression is written for all the picked columns.
        if (undecodable) conversion = tbncols::decoded_bytes(column) + ".astype('string')";
    }
    // For columns a and b, Float and no suffix, the result is two lines: "for column_name in ['a',
    // 'b']:" and, indented by four spaces, "DF_OLD[column_name] =
    // DF_OLD[column_name].astype('float64')".
    return py::str(std::string("for ") + COLUMN_NAME_PLACEHOLDER + " in " + columns + ":\n    " + df_old() + "[" +
                   target + "] = " + conversion);
}

// ---------------------------------------------------------------- numbers that do not convert

// The chosen target key when it is a number type ("int64", "uint8", "float32" ...),
// else the empty text.
std::string number_target(py::object self) {
    std::string key = tbn::str(self.attr("dtype_selector").attr("dropdown").attr("value"));
    // "uint" needs its own entry because the match is at the start of the key: "uint8" does not
    // begin with "int". A new target whose key begins with one of these words would be treated as
    // a number type here.
    for (const char *prefix : {"int", "uint", "float"}) {
        if (key.rfind(prefix, 0) == 0) return key;
    }
    return "";
}

bool is_integer_target(const std::string &key) { return key.rfind("int", 0) == 0 || key.rfind("uint", 0) == 0; }

// A value as the page shows it in a message: text quoted, other values as Python
// prints them, escaped.
std::string shown_value(py::handle value) {
    // The quotes of repr let the reader tell the text '5' from the number 5. Escaping comes last,
    // so markup inside a value is shown as plain characters.
    if (PyUnicode_Check(value.ptr())) return tbn::html_escape(tbn::repr(value));
    return tbn::html_escape(tbn::str(value));
}

// The first position at which a boolean array holds True, or -1.
long first_true(py::object mask) {
    py::object hits = tbn::import("numpy", "flatnonzero")(mask);
    // flatnonzero lists the hits in ascending order, so entry 0 is the first. The result is a
    // position for iloc, not an index label.
    return py::len(hits) ? hits[py::int_(0)].cast<long>() : -1;
}

py::object as_bools(py::object series) {
    // Nullable Series can hold pd.NA in a comparison result, which has no truth value. Counting it
    // as false means that a missing value is not reported as an offender.
    return series.attr("to_numpy")("dtype"_a = "bool", "na_value"_a = false);
}

// Whether a Series (of numbers, as pd.to_numeric gives them) has an integer type,
// numpy's or pandas' nullable one.
bool has_integer_dtype(py::object series) {
    py::object dtype = series.attr("dtype");
    return tbn::truthy(tbn::import("pandas.api.types", "is_integer_dtype")(dtype)) &&
           !tbn::truthy(tbn::import("pandas.api.types", "is_bool_dtype")(dtype));
}

// What offending_value found: the original cell, not the number read from it, so the message shows
// what the user sees in the frame. `why` selects the wording in mass_exception_message, and
// `works` is filled only for OUT_OF_RANGE.
struct Offender {
    py::object value;
    enum { NO_NUMBER, NOT_WHOLE, OUT_OF_RANGE } why;
    std::string works;  // a 64-bit integer target that holds every value, or empty
};

// The first value of `column` that the number type `key` cannot take, read as
// pd.to_numeric reads the values; nothing when it finds none.
std::optional<Offender> offending_value(py::object column, const std::string &key) {
    // Checks in a fixed order: first values that are no number, then fractions, then the range.
    // The later steps rely on the earlier ones, since a range comparison means something only once
    // each present value has been read as a number.
    py::module_ pd = py::module_::import("pandas");
    py::module_ np = py::module_::import("numpy");
    py::object numbers;
    try {
        // Unreadable values turn into missing ones instead of raising, which is what makes the
        // comparison of `present` and `read` below possible.
        numbers = pd.attr("to_numeric")(column, "errors"_a = "coerce");
    } catch (py::error_already_set &) {
        return std::nullopt;  // values pandas cannot read as numbers at all (lists ...)
    }
    py::object present = as_bools(column.attr("notna")());
    py::object read = as_bools(numbers.attr("notna")());
    // Present in the column but missing after reading means "no number". For '1', 'x', None,
    // `present` is true, true, false and `read` is true, false, false, so position 1 is reported;
    // the real gap at position 2 is not.
    long k = first_true(np.attr("logical_and")(present, np.attr("logical_not")(read)));
    if (k >= 0) return Offender{column.attr("iloc")[py::int_(k)], Offender::NO_NUMBER, ""};
    if (tbn::truthy(tbn::import("pandas.api.types", "is_bool_dtype")(numbers.attr("dtype")))) return std::nullopt;

    // Whether the numbers are held as integers. If so, comparisons are exact; if they are floats,
    // the bounds need the separate treatment below.
    bool exact = has_integer_dtype(numbers);
    // The 64-bit integer type that holds every value (to_numeric reads no whole number
    // beyond 2**64-1 as one).
    auto works = [&]() -> std::string {
        if (!exact) {  // whole numbers read as floats (beside missing values): Integer takes them with gaps
            // Gaps are filled with 0.0, which lies inside the range, so they cannot rule out the
            // suggestion.
            py::object values = numbers.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = 0.0);
            // The upper test is "greater or equal" to 2**63 because the largest int64, 2**63 - 1,
            // has no float64 of its own and would round up to 2**63.
            py::object beyond = np.attr("logical_or")(np.attr("less")(values, -9223372036854775808.0),
                                                      np.attr("greater_equal")(values, 9223372036854775808.0));
            return key != "int64" && first_true(beyond) < 0 ? "int64" : "";
        }
        // Checking the upper end is enough here, because an integer type of numpy or pandas
        // reaches no lower than int64 does. The value 300 refused by int8 thus leads to "int64".
        // The chosen key is excluded so that the message does not suggest what just failed.
        if (key != "int64" && first_true(as_bools(numbers.attr("gt")(std::numeric_limits<long long>::max()))) < 0)
            return "int64";
        // The unsigned type has no missing value: astype('uint64') fails on one.
        bool gaps = first_true(np.attr("logical_not")(present)) >= 0;
        // Reached when a value exceeds the int64 range or int64 itself was the target. A column
        // holding 9223372036854775808 with no negative value and no gap gives "uint64"; with -1
        // beside it, no integer type is suggested.
        if (key != "uint64" && !gaps && first_true(as_bools(numbers.attr("lt")(0))) < 0) return "uint64";
        return "";
    };
    // For a float target the search ends here: fractions are allowed, and the iinfo call below
    // knows integer types only.
    if (!is_integer_target(key)) return std::nullopt;
    if (!exact) {
        py::object values = numbers.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = np.attr("nan"));
        // Missing values become NaN in `values` and are excluded here, as they are gaps and not
        // fractions.
        py::object known = np.attr("logical_not")(np.attr("isnan")(values));
        // 2.0 equals its floor and counts as whole, while 2.5 has the floor 2.0 and does not.
        // Infinity equals its own floor, so isfinite is needed to have it reported as not whole.
        py::object whole = np.attr("logical_and")(np.attr("isfinite")(values),
                                                  np.attr("equal")(values, np.attr("floor")(values)));
        k = first_true(np.attr("logical_and")(known, np.attr("logical_not")(whole)));
        if (k >= 0) return Offender{column.attr("iloc")[py::int_(k)], Offender::NOT_WHOLE, ""};
    }
    // The target key is also numpy's name of the type, so it gives the limits directly: uint8
    // gives 0 and 255.
    py::object info = np.attr("iinfo")(py::str(key));
    py::object outside;
    if (exact) {
        outside = np.attr("logical_or")(as_bools(numbers.attr("lt")(info.attr("min"))),
                                        as_bools(numbers.attr("gt")(info.attr("max"))));
    } else {
        // Float bounds: the smallest value and one more than the largest are powers of two.
        py::object values = numbers.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = np.attr("nan"));
        double low = py::float_(info.attr("min")).cast<double>();
        // One is added as a Python integer, before the change to double, so it cannot overflow.
        // For int8 the bound is 128.0: 127.0 passes and 128.0 is outside. For int64 it is exactly
        // 2**63.
        double high = py::float_(info.attr("max").attr("__add__")(1)).cast<double>();
        // NaN compares false with both bounds, so missing values are not reported.
        outside = np.attr("logical_or")(np.attr("less")(values, low), np.attr("greater_equal")(values, high));
    }
    k = first_true(outside);
    if (k >= 0) return Offender{column.attr("iloc")[py::int_(k)], Offender::OUT_OF_RANGE, works()};
    return std::nullopt;
}

// Declared ahead because the messages below use it, while the TARGETS table it searches follows
// further down.
std::string target_label(const std::string &key);

// The refusal of a conversion to a number type that the values do not allow: the
// column, a value that does not convert and what would work.
py::object mass_exception_message(py::object self, py::object exception) {
    std::string key = number_target(self);
    // None means that this method has no message of its own. That is the answer for targets that
    // are no number type, for exceptions of other kinds and when no offending value is found.
    if (key.empty()) return py::none();
    bool expected = false;
    for (const char *name : {"ValueError", "OverflowError", "TypeError"})
        expected = expected || py::isinstance(exception, tbn::builtin(name));
    if (!expected) return py::none();
    py::object df = self.attr("get_df")();
    // Columns are examined in the order of the picked labels, and the first with an offender
    // supplies the message; later ones are not mentioned.
    for (py::handle i : positions_of(df, self.attr("columns_input").attr("value"))) {
        py::object column = df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), i)];
        std::optional<Offender> found;
        try {
            found = offending_value(column, key);
        } catch (py::error_already_set &) {
            // Explaining one error must not raise another: a column that cannot be examined is
            // passed over, and the next one is tried.
            continue;
        }
        if (!found) continue;
        py::object label = df.attr("columns")[i];
        std::string name = "<b>" + tbn::html_escape(tbn::str(label)) + "</b>";
        std::string target = tbn::html_escape(target_label(key));
        std::string value = "<b>" + shown_value(found->value) + "</b>";
        std::string message;
        if (found->why == Offender::NO_NUMBER) {
            message = "The column " + name + " holds the value " + value + ", which is no number, so the column " +
                      "cannot become " + target + ". Change or drop such values first";
            // The code for the label is built before anything is added to the message, so a
            // failure in label_code leaves the sentence intact and only the suggestion is missing.
            try {
                std::set<std::string> uses;
                std::string code = tbn::str(self.attr("get_name_of_df")()) + "[" + tbncols::label_code(label, uses) + "]";
                message += ", or make every value that is no number a missing value with <code>pd.to_numeric(" +
                           tbn::html_escape(code) + ", errors='coerce')</code>";
            } catch (py::error_already_set &) {
                // a label without a literal: no code to offer
            }
            message += ".";
        } else if (found->why == Offender::NOT_WHOLE) {
            message = "The column " + name + " holds the value " + value + ", which is no whole number, so the " +
                      "column cannot become " + target + ". Choose Float, or round the values first.";
        } else {
            // For 300 with the target int8, the text names the range -128 to 127, and `works` is
            // "int64", so Integer is suggested. An empty `works` leads to Float, with its limited
            // precision stated.
            py::object info = tbn::import("numpy", "iinfo")(py::str(key));
            message = "The column " + name + " holds the value " + value + ", which " + target + " cannot hold (" +
                      tbn::str(info.attr("min")) + " to " + tbn::str(info.attr("max")) + ").";
            if (found->works == "int64")
                message += " Choose Integer: it holds every value of this column.";
            else if (found->works == "uint64")
                message += " Choose Unsigned integer (64-bit): it holds every value of this column (0 to "
                           "18446744073709551615).";
            else
                message += " Choose Float: it holds such values to about 16 significant digits.";
        }
        return helper("notification")(message, "type"_a = "error");
    }
    return py::none();
}

// ---------------------------------------------------------------- whole numbers that a float changes

// The largest whole number up to which every whole number has its own value of the
// float type.
long long exact_float_limit(const std::string &key) {
    // A float16 has 11 significant bits, so 2048 is exact and 2049 is the first whole number it
    // cannot hold. float32 has 24 bits (16777216), and any other key gets the 53 bits of float64.
    if (key == "float16") return 1LL << 11;
    if (key == "float32") return 1LL << 24;
    return 1LL << 53;
}

// A note after a conversion to a float type that changed whole numbers beyond what the
// type holds exactly (9007199254740993 becomes 9007199254740992.0 in float64); the
// result stands.
py::object mass_insight(py::object self) {
    // The answer when there is nothing to tell: an empty box, so the caller receives a widget in
    // either case.
    py::object empty = widgets("VBox")();
    std::string key = number_target(self);
    if (key.rfind("float", 0) != 0) return empty;
    py::object manager = self.attr("df_manager");
    // Relies on the step having just been applied: the last frame but one holds the original
    // values and the current frame the converted ones.
    py::object before = manager.attr("get_penultimate_df")();
    py::object after = manager.attr("get_current_df")();
    py::object suffix = self.attr("new_column_name_suffix_input").attr("value");
    py::module_ pd = py::module_::import("pandas");
    long long limit = exact_float_limit(key);
    py::slice all = py::slice(py::none(), py::none(), py::none());
    for (py::handle i : positions_of(before, self.attr("columns_input").attr("value"))) {
        try {
            py::object column = before.attr("iloc")[py::make_tuple(all, i)];
            py::object label = before.attr("columns")[i];
            // Text such as '9007199254740993' is read as an integer first, so digits lost in its
            // conversion are noticed too.
            py::object exact = has_integer_dtype(column) ? column : pd.attr("to_numeric")(column, "errors"_a = "coerce");
            // Numbers that to_numeric can give only as floats, for instance text digits beside a
            // gap, no longer have their exact value to compare, so the column is passed over.
            if (!has_integer_dtype(exact)) continue;
            // Whole numbers from -limit to limit have their own float value and cannot change, so
            // just the ones beyond are worth comparing one by one.
            py::object big = tbn::import("numpy", "logical_or")(as_bools(exact.attr("gt")(limit)),
                                                                 as_bools(exact.attr("lt")(-limit)));
            py::object hits = tbn::import("numpy", "flatnonzero")(big);
            if (py::len(hits) == 0) continue;
            // An overwritten column keeps its position, so position i fits both frames. With a
            // suffix the result is another column, found by the label built as the generated loop
            // builds it.
            py::object converted = suffix.equal(py::str(""))
                                       ? after.attr("iloc")[py::make_tuple(all, i)]
                                       : after[label.attr("__add__")(suffix)];
            long checked = 0;
            for (py::handle k : hits) {
                // Each comparison below goes through Python objects, which is slow on long
                // columns. The limit of 10000 holds per column, so a change that first appears
                // after that many large numbers is not reported.
                if (++checked > 10000) break;
                py::object original = exact.attr("iloc")[k];
                py::object now = converted.attr("iloc")[k];
                double value = py::float_(now).cast<double>();
                // isfinite must be tested first, because int() of an infinity raises; 70000 in
                // float16 becomes one. Comparing as Python integers is exact: 9007199254740993
                // against 9007199254740992 differs, while 9007199254740994 survives and is
                // skipped.
                bool same = std::isfinite(value) && py::int_(now).equal(py::int_(original));
                if (same) continue;
                std::string message =
                    "Note: " + tbn::html_escape(target_label(key)) + " holds whole numbers exactly only up to " +
                    std::to_string(limit) + ": in the column <b>" + tbn::html_escape(tbn::str(label)) + "</b>, " +
                    tbn::html_escape(tbn::str(original)) + " became " + tbn::html_escape(tbn::repr(py::float_(value))) +
                    ". To keep such numbers exact, choose Integer or, for numbers from 0 to 18446744073709551615, "
                    "Unsigned integer (64-bit).";
                return tbn::import("tabulon.helper.screen_viewables", "_insight_text")(message);
            }
        } catch (py::error_already_set &) {
            continue;  // a note is no reason to fail the step that already ran
        }
    }
    return empty;
}

// (key, label, handler) of the target types, in the order of the dropdown.
struct Target {
    // Both the value of the dropdown and the key of DTYPE_TRANSFORMATION, which selector_init also
    // searches with the text of the source dtype.
    const char *key;
    const char *label;
    // The name of a class in this module, looked up as an attribute when the table is built. A
    // misspelt name makes the import of the module fail.
    const char *handler;
};

// To add a target, add a row here and define its handler class in TBN_MODULE. The key of a number
// type must be numpy's name for it, since number_target and np.iinfo work on the key.
const Target TARGETS[] = {
    {"string", "String/Text", "ToString"},
    {"int64", "Integer", "ToInt64"},
    {"float64", "Float", "ToFloat64"},
    {"bool", "Boolean", "ToBool"},
    {"category", "Categorical/Factor", "ToCategory"},
    {"datetime64[ns]", "Datetime", "ToDatetime"},
    {"timedelta64[ns]", "Timedelta", "ToTimedelta"},
    {ADVANCED_SECTION_SEPARATOR, "---- advanced options ----", "AdvancedSection"},
    {"object", "Object", "ToObject"},
    {"int32", "Integer (32-bit)", "ToInt32"},
    {"int16", "Integer (16-bit)", "ToInt16"},
    {"int8", "Integer (8-bit)", "ToInt8"},
    {"float32", "Float (32-bit)", "ToFloat32"},
    {"float16", "Float (16-bit)", "ToFloat16"},
    {"uint64", "Unsigned integer (64-bit)", "ToUnsignedInt64"},
    {"uint32", "Unsigned integer (32-bit)", "ToUnsignedInt32"},
    {"uint16", "Unsigned integer (16-bit)", "ToUnsignedInt16"},
    {"uint8", "Unsigned integer (8-bit)", "ToUnsignedInt8"},
};

std::string target_label(const std::string &key) {
    for (const Target &t : TARGETS) {
        if (key == t.key) return t.label;
    }
    // A key that is not in the table is shown as it is, so a message still has a name for the
    // type.
    return key;
}

}  // namespace

// The order of definitions matters: base classes come before the classes derived from them, and
// every handler before the loop that fills DTYPE_TRANSFORMATION. The functions look up module
// attributes when they run, so they may refer to names set later.
TBN_MODULE(mass_retype, m) {
    m.attr("COLUMN_NAME_PLACEHOLDER") = COLUMN_NAME_PLACEHOLDER;
    m.attr("ADVANCED_SECTION_SEPARATOR") = ADVANCED_SECTION_SEPARATOR;
    m.def("has_na", &has_na, py::arg("df"), "Whether any cell of the frame is missing.");
    m.def("get_source_dtype", &get_source_dtype, py::arg("df"), py::arg("columns"),
          "The data type of the columns, or the text \"string\" when they have several.");

    // ---------------------------------------------------------------- option sections
    py::object vbox = widgets("VBox");
    tbn::Class(m, "NoOptionsEmbeddable", {vbox}, "No options.")
        .def_init(&no_options_init)
        .def("get_kwargs", [](py::object) { return py::dict(); })
        .finish();
    tbn::Class(m, "HTMLEmbeddable", {vbox}, "A text in place of options.")
        .def_init(&html_options_init, py::arg("html") = "")
        .def("get_kwargs", [](py::object self) { return py::dict("html"_a = self.attr("html")); })
        .finish();
    DatetimeOptionsEmbeddable_.set(
        tbn::Class(m, "DatetimeOptionsEmbeddable", {vbox}, "The optional format of the dates to read.")
            .def_init(&datetime_options_init, py::arg("focus_after_init") = false, py::arg("transformation") = py::none())
            .def("get_kwargs", [](py::object self) { return format_kwargs(self, "format"); })
            .finish());
    // Inherits the constructor, and with it the text field and the help text, and changes only the
    // key under which the format is returned.
    tbn::Class(m, "DatetimeToStringOptionsEmbeddable", {DatetimeOptionsEmbeddable_.get()},
               "The optional format in which dates are written as text.")
        .def("get_kwargs", [](py::object self) { return format_kwargs(self, "date_format"); })
        .finish();

    // ---------------------------------------------------------------- handlers
    DefaultHandler_.set(tbn::Class(m, "DefaultHandler", {}, "Writes the conversion of one column to a target type.")
                            .attr("default_code_template", py::str("TO BE OVERRIDEN"))
                            .def_init(&handler_init, py::arg("columns"), py::arg("source_dtype"), py::arg("has_na"))
                            .def("kwargs_to_string", &kwargs_to_string, py::arg("kwargs"))
                            .def("get_options_embeddable", [](py::object) { return tbn_global("NoOptionsEmbeddable"); })
                            .def("get_code", &default_get_code, py::arg("option_section"))
                            .finish());
    py::object base = DefaultHandler_.get();
    // Makes a handler that differs from DefaultHandler in its template alone; get_code and the
    // section without options are inherited. A template needs exactly two %s, the column first and
    // the option text second.
    auto templated = [&](const char *name, std::string templ) {
        return tbn::Class(m, name, {base}).attr("default_code_template", py::str(templ)).finish();
    };
    std::string old = df_old();
    tbn::Class(m, "ToString", {base})
        .def("get_options_embeddable", &to_string_options)
        .def("get_code", &to_string_get_code, py::arg("option_section"))
        .def("_get_datetime_code", &to_string_datetime_code, py::arg("date_format"))
        .finish();
    ToNullableInt_.set(tbn::Class(m, "ToNullableInt", {base})
                           .attr("bit_size", py::str("TO BE OVERRIDDEN"))
                           .def("get_code", &nullable_int_get_code, py::arg("option_section"))
                           .finish());
    // Produces ToInt64, ToInt32, ToInt16 and ToInt8, the names that TARGETS refers to. Whether
    // 'Int32' or 'int32' is written is decided later, from has_na.
    for (auto bits : {64, 32, 16, 8}) {
        std::string name = "ToInt" + std::to_string(bits);
        tbn::Class(m, name.c_str(), {ToNullableInt_.get()}).attr("bit_size", py::int_(bits)).finish();
    }
    templated("ToFloat64", old + "[%s].astype('float64'%s)");
    templated("ToFloat32", old + "[%s].astype('float32'%s)");
    templated("ToFloat16", old + "[%s].astype('float16'%s)");
    templated("ToBool", old + "[%s].astype(bool%s)");
    templated("ToCategory", old + "[%s].astype('category'%s)");
    // Not made by `templated`, because it also needs its own option section. With a format the
    // code becomes pd.to_datetime(DF_OLD[column_name], format=...), the comma coming from
    // option_text.
    tbn::Class(m, "ToDatetime", {base})
        .attr("default_code_template", py::str("pd.to_datetime(" + old + "[%s]%s)"))
        .def("get_options_embeddable", [](py::object) { return tbn_global("DatetimeOptionsEmbeddable"); })
        .finish();
    templated("ToTimedelta", "pd.to_timedelta(" + old + "[%s]%s)");
    // Exists so that the divider row has a handler like any other and selector_update needs no
    // special case. Its section shows the notice, and mass_is_valid refuses the choice.
    AdvancedSection_.set(tbn::Class(m, "AdvancedSection", {base})
                             .def_init(&advanced_init, py::arg("columns"), py::arg("source_dtype"))
                             .def("get_options_embeddable", [](py::object) { return tbn_global("HTMLEmbeddable"); })
                             .finish());
    templated("ToObject", old + "[%s].astype('object'%s)");
    for (auto bits : {64, 32, 16, 8}) {
        std::string name = "ToUnsignedInt" + std::to_string(bits);
        // Unlike the signed integers, these write the numpy type whether or not values are
        // missing; has_na plays no part.
        templated(name.c_str(), old + "[%s].astype('uint" + std::to_string(bits) + "'%s)");
    }

    py::dict table;
    py::list choices;
    for (const Target &t : TARGETS) {
        // Stores the class itself, not its name, so replacing a handler attribute on the module
        // afterwards does not affect this table.
        table[py::str(t.key)] = py::dict("name"_a = t.label, "handler"_a = m.attr(t.handler));
        // Label first, value second: the user sees "Integer" while the code works with "int64".
        choices.append(py::make_tuple(t.label, t.key));
    }
    m.attr("DTYPE_TRANSFORMATION") = table;
    m.attr("DTYPE_CHOICES") = choices;

    // ---------------------------------------------------------------- selector and screen
    DtypeSelector_.set(
        tbn::Class(m, "DtypeSelector", {vbox}, "The target data type of the picked columns, with its options.")
            .def_init(&selector_init, py::arg("transformation"), py::arg("df"), py::arg("columns"))
            .def("_update_options_section", &selector_update, py::arg("focus_after_init") = py::none())
            .def("_dropdown_changed",
                 [](py::object self, py::object) { self.attr("_update_options_section")("focus_after_init"_a = true); },
                 py::arg("select"))
            .def("get_description", &selector_description)
            .def("get_code", [](py::object self) {
                // The handler and the section are replaced together in selector_update, so the
                // options passed here belong to the handler that reads them.
                return self.attr("dtype_change_handler").attr("get_code")(self.attr("option_section"));
            })
            .def("get_metainfos", &selector_metainfos)
            .finish());

    // The screen leaves the description, the facts about the step and the conversion to the
    // current selector, so those always reflect the latest pick.
    MassRetype_.set(
        tbn::Class(m, "MassRetype", {plugins("TransformationPlugin")}, "The plugin for changing data types in bulk.")
            .attr("name", py::str("Bulk change data types"))
            .attr("description", py::str("Change data types of multiple columns e.g. to boolean, to integer, to "
                                         "float, to string, to category, to datetime, to timedelta"))
            .def_init(&mass_init)
            .def("_update_dtype_selector", &mass_update_selector)
            .def("render", &mass_render)
            .def("is_valid_transformation", &mass_is_valid)
            .def("get_description", [](py::object self) { return self.attr("dtype_selector").attr("get_description")(); })
            .def("get_code", &mass_code)
            .def("get_metainfos", [](py::object self) { return self.attr("dtype_selector").attr("get_metainfos")(); })
            .def("get_exception_message", &mass_exception_message, py::arg("exception"))
            .def("get_transformation_insight", &mass_insight)
            .def("test_set_column_names",
                 [](py::object self, py::object names) { self.attr("columns_input").attr("value") = names; },
                 py::arg("column_names"))
            .def("test_set_target_dtype",
                 [](py::object self, py::object target) {
                     // Set the columns first: a change of the picked columns builds a new
                     // selector, and a target set before it would be lost.
                     self.attr("dtype_selector").attr("dropdown").attr("value") = target;
                 },
                 py::arg("target_dtype"))
            .def("test_set_string_format",
                 [](py::object self, py::object format) {
                     // Works only while a datetime section is shown, since the other sections have
                     // no string_format_text. The target must be chosen first, as changing it
                     // replaces the section.
                     self.attr("dtype_selector").attr("option_section").attr("string_format_text").attr("value") = format;
                 },
                 py::arg("string_format"))
            .finish());
}
