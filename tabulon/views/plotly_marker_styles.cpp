// The marker symbols that the plot builder offers wherever the user picks a marker
// style, exactly as plotly names them: MARKERS, a list of 158 names in the order the
// selects show them. Readers reach it through this module at the moment they need it.
#include "tbn/tbn.hpp"

namespace {

// Each base is followed by its variants: "-open", and for the four-variant bases also
// "-dot" and "-open-dot".
struct Bases {
    bool dotted;
    std::vector<const char *> names;
};

const std::vector<Bases> MARKER_BASES = {
    {true, {"circle", "square", "diamond", "cross", "x", "triangle-up", "triangle-down", "triangle-left",
            "triangle-right", "triangle-ne", "triangle-se", "triangle-sw", "triangle-nw", "pentagon", "hexagon",
            "hexagon2", "octagon", "star", "hexagram", "star-triangle-up", "star-triangle-down", "star-square",
            "star-diamond", "diamond-tall", "diamond-wide"}},
    {false, {"hourglass", "bowtie", "circle-cross", "circle-x", "square-cross", "square-x", "diamond-cross",
             "diamond-x", "cross-thin", "x-thin", "asterisk"}},
    {true, {"hash"}},
    {false, {"y-up", "y-down", "y-left", "y-right", "line-ew", "line-ns", "line-ne", "line-nw", "arrow-up",
             "arrow-down", "arrow-left", "arrow-right", "arrow-bar-up", "arrow-bar-down", "arrow-bar-left",
             "arrow-bar-right"}},
};

}  // namespace

TBN_MODULE(plotly_marker_styles, m) {
    py::list markers;
    for (const Bases &group : MARKER_BASES) {
        for (const char *base : group.names) {
            std::string name(base);
            markers.append(name);
            markers.append(name + "-open");
            if (group.dotted) {
                markers.append(name + "-dot");
                markers.append(name + "-open-dot");
            }
        }
    }
    m.attr("MARKERS") = markers;
}
