// Column formulas: the rewriting of column names inside a typed formula.
//
// A formula is Python code typed by the user, for example `age_mean * 2`. The
// names in it that are column labels of the input DataFrame are rewritten into a
// column access on the input placeholder, `DF_OLD['age_mean'] * 2`, so that the
// formula can stand as an operand of generated code. Everything else of the
// formula is kept as typed.
#include "tbn/tbn.hpp"

namespace {

// Offsets of the line starts of `text`, as the tokenizer counts lines (1-based).
std::vector<size_t> line_starts(const std::u32string &text) {
    std::vector<size_t> starts{0, 0};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\n') starts.push_back(i + 1);
    }
    return starts;
}

py::object replace_column_names(py::object formula, py::object column_names) {
    std::string text = py::str(formula).cast<std::string>();
    if (text.empty()) return py::str(text);

    // Only labels that are text and valid identifiers can appear as bare names.
    py::set names;
    py::object iskeyword = tbn::import("keyword", "iskeyword");
    for (py::handle label : column_names) {
        if (!py::isinstance<py::str>(label)) continue;
        if (!label.attr("isidentifier")().cast<bool>()) continue;
        if (iskeyword(label).cast<bool>()) continue;
        names.add(label);
    }
    if (py::len(names) == 0) return py::str(text);

    py::object tokenize = tbn::import("tokenize");
    py::object readline = tbn::import("io", "StringIO")(text).attr("readline");
    py::list tokens;
    try {
        tokens = py::list(tokenize.attr("generate_tokens")(readline));
    } catch (py::error_already_set &) {
        // Not tokenizable (unbalanced brackets, ...): left as typed, so that the
        // error of the generated code names the formula the user wrote.
        return py::str(text);
    }

    const int NAME = tokenize.attr("NAME").cast<int>();
    const int OP = tokenize.attr("OP").cast<int>();
    std::u32string u32 = py::str(text).cast<std::u32string>();
    std::vector<size_t> starts = line_starts(u32);
    std::string df_old = py::str(tbn::import("tabulon.helper", "DF_OLD")).cast<std::string>();
    py::object string_to_code = tbn::import("tabulon.helper", "string_to_code");

    struct Edit {
        size_t begin, end;
        std::u32string replacement;
    };
    std::vector<Edit> edits;
    py::object previous = py::none();
    size_t n = py::len(tokens);
    for (size_t i = 0; i < n; ++i) {
        py::handle tok = tokens[i];
        int type = tok.attr("type").cast<int>();
        py::object string = tok.attr("string");
        bool after_dot = !previous.is_none() && previous.attr("type").cast<int>() == OP &&
                         previous.attr("string").cast<std::string>() == ".";
        bool keyword_argument = false;
        if (i + 1 < n) {
            py::handle next = tokens[i + 1];
            keyword_argument = next.attr("type").cast<int>() == OP &&
                               next.attr("string").cast<std::string>() == "=";
        }
        if (type == NAME && !after_dot && !keyword_argument && names.contains(string)) {
            py::tuple start = tok.attr("start"), end = tok.attr("end");
            size_t b = starts[start[0].cast<size_t>()] + start[1].cast<size_t>();
            size_t e = starts[end[0].cast<size_t>()] + end[1].cast<size_t>();
            std::string code = df_old + "[" + py::str(string_to_code(string)).cast<std::string>() + "]";
            edits.push_back({b, e, py::str(code).cast<std::u32string>()});
        }
        if (type != tokenize.attr("NL").cast<int>() && type != tokenize.attr("COMMENT").cast<int>())
            previous = py::reinterpret_borrow<py::object>(tok);
    }
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        u32.replace(it->begin, it->end - it->begin, it->replacement);
    }
    return py::str(py::cast(u32));
}

}  // namespace

TBN_MODULE(column_formula_transformation, m) {
    m.def("_replace_column_names", &replace_column_names, py::arg("formula"),
          py::arg("column_names"));
}
