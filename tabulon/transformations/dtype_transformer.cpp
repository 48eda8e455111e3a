// What the data-type screens share: the help text on date format codes, shown beside
// the format inputs of date conversions.
#include "tbn/tbn.hpp"

// Publishes one constant HTML string as a module attribute, with nothing computed.
TBN_MODULE(dtype_transformer, m) {
    // Adjacent literals join without a separator, so a space needed at a seam must stand inside
    // the quotes. The date examples describe the same moment, Tuesday 31 December 2024 at 23:59,
    // and should be changed together to stay consistent.
    m.attr("DATETIME_FORMAT_HELP_TEXT") = py::str(
        "<details><summary>Format codes</summary>"
        "<p>A format describes how a date is written, e.g. <code>%d.%m.%Y</code> for 31.12.2024 or "
        "<code>%Y-%m-%d %H:%M</code> for 2024-12-31 23:59.</p>"
        "<ul>"
        "<li><code>%Y</code> year (2024), <code>%y</code> year without century (24)</li>"
        "<li><code>%m</code> month (12), <code>%B</code> month name (December), <code>%b</code> short name (Dec)</li>"
        "<li><code>%d</code> day of the month (31), <code>%A</code> weekday (Tuesday), <code>%a</code> short (Tue)</li>"
        "<li><code>%H</code> hour (23), <code>%I</code> hour of 12 (11) with <code>%p</code> (PM)</li>"
        "<li><code>%M</code> minute, <code>%S</code> second, <code>%f</code> microsecond</li>"
        "<li><code>%z</code> offset from UTC (+0100), <code>%%</code> a percent sign</li>"
        "</ul>"
        "<p>Leave the format empty to let pandas recognise it.</p></details>");
}
