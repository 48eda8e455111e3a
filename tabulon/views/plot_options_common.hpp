// Helpers shared by the headers of the option catalogue (included by
// plot_builder_options.cpp inside its own namespace, after its helpers).
#pragma once

using ClassAttrs = std::vector<std::pair<const char *, py::object>>;

// A class of the catalogue that only declares class attributes on one base.
inline py::object declare_option(py::module_ &m, const char *name, std::vector<py::object> bases,
                                 const ClassAttrs &attrs) {
    tbn::Class cls(m, name, std::move(bases));
    for (const auto &attr : attrs) cls.attr(attr.first, attr.second);
    return cls.finish();
}

// A value written as a literal of the figure code, with the imports it needs.
struct Literal {
    std::string text;
    py::list imports;
};

inline Literal literal_of(py::handle value) {
    std::string text = py::str(module_global("string_to_code")(value)).cast<std::string>();
    return {text, imports_for_literal(text)};
}

// Chosen column labels written as literals, refused with a message when the code
// cannot name one: one label or a list of them, in pandas code or (`keyword`) as the
// value of a plotly express keyword.
inline Literal column_literal(py::handle label, bool keyword) {
    std::string text = keyword ? keyword_column_code(label) : column_code(label);
    return {text, imports_for_literal(text)};
}

inline Literal columns_literal(py::handle labels, bool keyword) {
    std::string text = columns_code(labels, keyword);
    return {text, imports_for_literal(text)};
}

// The record of one keyword argument.
inline py::object keyword_code(py::handle self, const std::string &kwarg, const Literal &value) {
    py::kwargs kw;
    kw["kwargs"] = py::str(kwarg + "=" + value.text);
    if (!value.imports.empty()) kw["imports"] = value.imports;
    return make_code(kw);
}

// A ticked check box (CSS class "tabulon-checkbox") whose changes ask for a new figure.
inline py::object figure_checkbox(py::object self, bool value, const char *description) {
    py::object box = widget("Checkbox")("value"_a = value, "description"_a = description);
    box.attr("add_class")("tabulon-checkbox");
    box.attr("observe")(self.attr("_request_figure_update"), "names"_a = "value");
    return box;
}

inline py::object plot_widgets(const char *name) { return tbn::import("tabulon.widgets", name); }
inline py::object combinations(const char *name) { return tbn::import("tabulon.widget_combinations", name); }
