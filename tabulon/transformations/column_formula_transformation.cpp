// Column formulas: the rewriting of column names inside a typed formula.
//
// A formula is Python code typed by the user, for example `age_mean * 2`. The
// names in it that are column labels of the input DataFrame are rewritten into a
// column access on the input placeholder, `DF_OLD['age_mean'] * 2`, so that the
// formula can stand as an operand of generated code. Everything else of the
// formula is kept as typed.
//
// A label that is no plain name (`my col`, a number, a crafted header) is written in
// backticks, a backtick inside it doubled; the suggestions of the formula input
// insert it so. It becomes `DF_OLD[<literal>]` too: the label enters the code only
// as a literal, whatever it holds.
#include "tbn/tbn.hpp"

namespace {

// Offsets of the line starts of `text`, as the tokenizer counts lines (1-based).
std::vector<size_t> line_starts(py::str text) {
    std::vector<size_t> starts{0, 0};
    for (long i = text.attr("find")("\n").cast<long>(); i >= 0;
         i = text.attr("find")("\n", i + 1).cast<long>())
        starts.push_back(static_cast<size_t>(i) + 1);
    return starts;
}

// Works on Python strings throughout (offsets in code points, any text).
py::object replace_column_names(py::object formula, py::object labels) {
    py::str text = py::str(formula);
    if (py::len(text) == 0) return text;
    py::list column_names = py::isinstance<py::list>(labels) ? py::reinterpret_borrow<py::list>(labels)
                                                             : py::list(labels);
    if (py::len(column_names) == 0) return text;

    // Any label can appear in backticks, by its text (a text label before another label
    // of the same text). The map of texts is made only for a formula that holds a
    // backtick: a frame may have thousands of labels, a formula names a few.
    py::dict quoted;
    bool quoted_made = false;
    auto make_quoted = [&]() {
        quoted_made = true;
        for (py::handle label : column_names)
            if (PyUnicode_Check(label.ptr())) quoted[label] = label;
        for (py::handle label : column_names) {
            if (PyUnicode_Check(label.ptr())) continue;
            py::str key = py::str(label);
            if (!quoted.contains(key)) quoted[key] = label;
        }
    };

    // Each backtick span that names a label is replaced by a name of the same length
    // for tokenizing: where it comes out as a name token (not inside a string), it is
    // a column reference.
    struct Span {
        size_t begin, end;
        py::object label;
    };
    std::vector<Span> spans;
    py::list scan_chars(text);
    if (text.attr("__contains__")("`").cast<bool>()) {
        for (py::handle match : tbn::import("re", "finditer")("`((?:[^`]|``)*)`", text)) {
            py::object inner = match.attr("group")(1).attr("replace")("``", "`");
            if (!quoted_made) make_quoted();
            if (!quoted.contains(inner)) continue;
            size_t b = match.attr("start")().cast<size_t>(), e = match.attr("end")().cast<size_t>();
            spans.push_back({b, e, quoted[inner]});
            for (size_t i = b; i < e; ++i) scan_chars[i] = py::str("_");
        }
    }
    py::str scan = py::str("").attr("join")(scan_chars);

    py::object tokenize = tbn::import("tokenize");
    py::object readline = tbn::import("io", "StringIO")(scan).attr("readline");
    py::list tokens;
    try {
        tokens = py::list(tokenize.attr("generate_tokens")(readline));
    } catch (py::error_already_set &) {
        // Not tokenizable (unbalanced brackets, ...): left as typed, so that the
        // error of the generated code names the formula the user wrote.
        return text;
    }

    const int NAME = tokenize.attr("NAME").cast<int>();
    const int OP = tokenize.attr("OP").cast<int>();
    std::vector<size_t> starts = line_starts(scan);
    std::string df_old = py::str(tbn::import("tabulon.helper", "DF_OLD")).cast<std::string>();
    py::object string_to_code = tbn::import("tabulon.helper", "string_to_code");

    struct Edit {
        size_t begin, end;
        py::str replacement;
    };
    std::vector<Edit> edits;
    // Only labels that are text and valid identifiers can appear as bare names: a name
    // token is looked up among the text labels (their set made at the first one).
    py::object iskeyword = tbn::import("keyword", "iskeyword");
    py::set text_labels;
    bool text_labels_made = false;
    auto is_bare_label = [&](py::handle name) {
        if (!name.attr("isidentifier")().cast<bool>() || iskeyword(name).cast<bool>()) return false;
        if (!text_labels_made) {
            text_labels_made = true;
            for (py::handle label : column_names)
                if (PyUnicode_Check(label.ptr())) text_labels.add(label);
        }
        return text_labels.contains(name);
    };
    py::object previous = py::none();
    size_t n = py::len(tokens);
    for (size_t i = 0; i < n; ++i) {
        py::handle tok = tokens[i];
        int type = tok.attr("type").cast<int>();
        py::object string = tok.attr("string");
        bool after_dot = !previous.is_none() && previous.attr("type").cast<int>() == OP &&
                         py::object(previous.attr("string")).equal(py::str("."));
        bool keyword_argument = false;
        if (i + 1 < n) {
            py::handle next = tokens[i + 1];
            keyword_argument = next.attr("type").cast<int>() == OP && py::object(next.attr("string")).equal(py::str("="));
        }
        if (type == NAME) {
            py::tuple start = tok.attr("start"), end = tok.attr("end");
            size_t b = starts[start[0].cast<size_t>()] + start[1].cast<size_t>();
            size_t e = starts[end[0].cast<size_t>()] + end[1].cast<size_t>();
            py::object label;
            for (const Span &span : spans)
                if (span.begin == b && span.end == e) label = span.label;
            if (!label && !after_dot && !keyword_argument && is_bare_label(string)) label = string;
            if (label) edits.push_back({b, e, py::str(df_old + "[") + py::str(string_to_code(label)) + py::str("]")});
        }
        if (type != tokenize.attr("NL").cast<int>() && type != tokenize.attr("COMMENT").cast<int>())
            previous = py::reinterpret_borrow<py::object>(tok);
    }
    py::object result = text;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        py::object before = result[py::slice(0, static_cast<py::ssize_t>(it->begin), 1)];
        py::object after = result[py::slice(static_cast<py::ssize_t>(it->end), PY_SSIZE_T_MAX, 1)];
        result = before + it->replacement + after;
    }
    return result;
}

}  // namespace

TBN_MODULE(column_formula_transformation, m) {
    m.def("_replace_column_names", &replace_column_names, py::arg("formula"),
          py::arg("column_names"));
}
