// Shared constants of the exploration views: colours, heatmap colour scales, slider
// bounds, figure sizes, the transparent figure background and the cardinality
// boundary. A wildcard import of this module hands over exactly these names.
#include "tbn/tbn.hpp"

#include <cstdio>
#include <cstdlib>

namespace {

// Stop k of 20 lies at k/19, stored as its 15-significant-digit decimal value; the
// ends are the integers 0 and 1.
py::object stop_position(int k) {
    if (k == 0) return py::int_(0);
    if (k == 19) return py::int_(1);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", k / 19.0);
    return py::float_(std::strtod(buf, nullptr));
}

py::list colorscale(const int (&rgb)[20][3]) {
    py::list scale;
    for (int k = 0; k < 20; ++k) {
        py::list stop;
        stop.append(stop_position(k));
        stop.append(py::str("rgb(" + std::to_string(rgb[k][0]) + ", " + std::to_string(rgb[k][1]) +
                            ", " + std::to_string(rgb[k][2]) + ")"));
        scale.append(stop);
    }
    return scale;
}

const int CORRELATION_RGB[20][3] = {
    {151, 20, 38},   {161, 44, 60},   {172, 69, 83},   {183, 94, 106},  {194, 118, 129},
    {205, 143, 152}, {216, 168, 175}, {227, 193, 197}, {238, 217, 220}, {249, 242, 243},
    {241, 244, 246}, {215, 222, 230}, {189, 200, 213}, {162, 178, 196}, {136, 156, 180},
    {110, 135, 163}, {83, 113, 146},  {57, 91, 130},   {31, 69, 113},   {5, 48, 97}};

const int PATTERNS_RGB[20][3] = {
    {255, 255, 255}, {249, 242, 243}, {244, 230, 232}, {238, 217, 220}, {233, 205, 209},
    {227, 193, 197}, {222, 180, 186}, {216, 168, 175}, {211, 156, 163}, {205, 143, 152},
    {200, 131, 140}, {194, 118, 129}, {189, 106, 117}, {183, 94, 106},  {178, 81, 95},
    {172, 69, 83},   {167, 57, 72},   {161, 44, 60},   {156, 32, 49},   {151, 20, 38}};

}  // namespace

TBN_MODULE(constants, m) {
    m.attr("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT") = 20;
    // The score library's public project page is a deployment setting; without one
    // the score's name is shown without a link (the empty text).
    m.attr("SIGRANK_REPO_LINK") =
        tbn::import("tabulon.config", "get_setting")("TABULON_SIGRANK_REPO_LINK", "");
    m.attr("PANDAS_DATETIME") = "datetime64[ns]";
    m.attr("COLOR_GREEN") = "#5fba7d";
    m.attr("COLOR_RED") = "#d65f5f";
    m.attr("COLOR_BLUE_LIGHT") = "#A1D8FF";
    m.attr("MARGINAL_DENSITY_COLOR") = "#3C78D8";
    m.attr("CORRELATION_HEATMAP_COLORSCALE") = colorscale(CORRELATION_RGB);
    m.attr("PATTERNS_HEATMAP_COLORSCALE") = colorscale(PATTERNS_RGB);
    m.attr("BAR_OPACITY") = 0.8;
    m.attr("DEFAULT_N_BINS") = 10;
    m.attr("HEATMAP_TILE_PADDING") = 0.5;
    m.attr("MULTIPLOT_FIGURE_HEIGHT") = 500;
    m.attr("MIN_N_BINS") = 1;
    m.attr("MIN_N_BINS_HEXBIN") = 10;
    m.attr("MAX_N_BINS") = 100;
    py::dict background;
    background["paper_bgcolor"] = "rgba(0,0,0,0)";
    background["plot_bgcolor"] = "rgba(0,0,0,0)";
    m.attr("PLOTLY_BACKGROUND") = background;
}
