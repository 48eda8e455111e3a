// How a label is written in a select's list: blanks at its start or end are shown,
// so that " pad ", "pad" and "pad " can be told apart. A space there becomes a
// middle dot, any other blank (tab, line break, no-break space ...) its escape as
// Python writes it; the blanks inside the label stay as they are.
#pragma once

#include "tbn/tbn.hpp"

namespace tbnw {

inline py::str select_label(py::handle label_text) {
    py::str text = py::reinterpret_borrow<py::str>(label_text);
    py::ssize_t size = py::len(text);
    py::ssize_t lead = size - static_cast<py::ssize_t>(py::len(text.attr("lstrip")()));
    if (lead == 0 && (size == 0 || !tbn::truthy(text[py::int_(size - 1)].attr("isspace")()))) return text;
    py::ssize_t trail = size - static_cast<py::ssize_t>(py::len(text.attr("rstrip")()));
    if (lead == size) trail = 0;  // all blanks: each is marked once
    auto mark = [&](py::ssize_t from, py::ssize_t to) {
        std::string out;
        for (py::ssize_t i = from; i < to; ++i) {
            py::object ch = text[py::int_(i)];
            if (tbn::str(ch) == " ")
                out += "\u00b7";
            else
                out += tbn::str(ch.attr("encode")("unicode_escape").attr("decode")("ascii"));
        }
        return out;
    };
    py::object middle = text.attr("__getitem__")(py::slice(lead, size - trail, 1));
    return py::str(py::str(mark(0, lead)) + middle + py::str(mark(size - trail, size)));
}

}  // namespace tbnw
