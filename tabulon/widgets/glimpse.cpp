// The rows of the glimpse table: `GlimpseRow`, one line per column with its
// figures as ready-made texts, and `GlimpseHeader`. Messages: see button.cpp.
#include "tbn/tbn.hpp"
#include "frame.hpp"

// Keeps the figures of a table row as finished texts, so number formatting happens in the kernel
// and the browser only displays the result. Raw numbers enter through the constructor or later
// through set_unique_and_missings, and pass count_text or share_text before they reach the
// synchronised traits. Clicks travel the other way: the view's "on_click" message reaches the
// shared handler, which runs the registered callbacks with the row. The header is a styled box
// without figures or click handling.
static tbn::Ref GlimpseRow, GlimpseHeader;

// Groups the digits by thousands: 1234567 becomes "1,234,567". The argument must be a number,
// since Python refuses the "," format for None and for texts.
static py::object count_text(py::handle n) { return tbn::builtin("format")(n, ","); }
// Expects a percentage, not a fraction, because nothing is multiplied by 100: 12.5 gives "12.5%"
// and 0.125 gives "0.1%". A small share that is not zero, such as 0.04, reads "0.0%".
static py::object share_text(py::handle x) { return py::str("{0:.1f}%").attr("format")(x); }

TBN_MODULE(glimpse, m) {
    tbn::Class row(m, "GlimpseRow", {tbn::ipywidgets("Box")},
                   "One row of the glimpse table: a column's name, type, unique and missing "
                   "values.");
    tbnw::frame(row, "TbnGlimpseRowView", "TbnGlimpseRowModel");
    tbnw::click_message_handler(row);
    tbnw::callback_method(row, "on_click", "_click_callbacks");
    GlimpseRow.set(
        row.attr("name", tbn::sync_trait("Unicode", py::str("")))
            .attr("dtype", tbn::sync_trait("Unicode", py::str("")))
            .attr("unique_count", tbn::sync_trait("Unicode", py::str("")))
            .attr("unique_percent", tbn::sync_trait("Unicode", py::str("")))
            .attr("missings_count", tbn::sync_trait("Unicode", py::str("")))
            .attr("missings_percent", tbn::sync_trait("Unicode", py::str("")))
            .attr("loading", tbn::sync_trait("Bool", py::bool_(false)))
            .attr("sample_size", tbn::sync_trait("Unicode", py::str("")))
            .def_init(
                [](py::object self, py::object name, py::object dtype, py::object unique_count,
                   py::object unique_percent, py::object missings_count,
                   py::object missings_percent, py::object loading, py::object sample_size,
                   py::kwargs kwargs) {
                    // Only keywords other than the eight named ones are left in kwargs. The
                    // figures are assigned afterwards, because their Unicode traits would reject
                    // raw numbers.
                    tbn::super(GlimpseRow.handle(), self).attr("__init__")(**kwargs);
                    self.attr("add_class")("tabulon-glimpse-row");
                    self.attr("name") = name;
                    self.attr("dtype") = dtype;
                    // Shares the formatting with later updates; the defaults of 0 turn the traits'
                    // initial empty texts into "0" and "0.0%".
                    self.attr("set_unique_and_missings")(unique_count, unique_percent,
                                                         missings_count, missings_percent);
                    self.attr("loading") = loading;
                    self.attr("sample_size") = count_text(sample_size);
                    self.attr("_click_callbacks") = tbnw::dispatcher();
                    self.attr("on_msg")(self.attr("_handle_message_from_js"));
                },
                py::arg("name") = "", py::arg("dtype") = "", py::arg("unique_count") = 0,
                py::arg("unique_percent") = 0, py::arg("missings_count") = 0,
                py::arg("missings_percent") = 0, py::arg("loading") = false,
                py::arg("sample_size") = 0)
            .def("set_unique_and_missings",
                 [](py::object self, py::object unique_count, py::object unique_percent,
                    py::object missings_count, py::object missings_percent) {
                     // All four texts are rewritten on each call, so an omitted argument resets
                     // its figure to zero instead of keeping the earlier one. The loading flag and
                     // sample_size stay as they are.
                     self.attr("unique_count") = count_text(unique_count);
                     self.attr("unique_percent") = share_text(unique_percent);
                     self.attr("missings_count") = count_text(missings_count);
                     self.attr("missings_percent") = share_text(missings_percent);
                 },
                 py::arg("unique_count") = 0, py::arg("unique_percent") = 0,
                 py::arg("missings_count") = 0, py::arg("missings_percent") = 0)
            .finish());
    tbn::register_widget(GlimpseRow.get());

    tbn::Class header(m, "GlimpseHeader", {tbn::ipywidgets("Box")},
                      "The header row of the glimpse table.");
    tbnw::frame(header, "TbnGlimpseHeaderView", "TbnGlimpseHeaderModel");
    GlimpseHeader.set(header.def_init([](py::object self, py::kwargs kwargs) {
                                tbn::super(GlimpseHeader.handle(), self).attr("__init__")(**kwargs);
                                self.attr("add_class")("tabulon-glimpse-header");
                            })
                          .finish());
    tbn::register_widget(GlimpseHeader.get());
}
