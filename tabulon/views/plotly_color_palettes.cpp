// The plotly colour names that the plot builder's colour options offer:
//   QUALITATIVE_SEQUENCES  plotly express expressions of the qualitative colour
//                          sequences (they need plotly express bound to px)
//   CONTINUOUS_SCALES      names of the continuous colour scales, lower case, without
//                          the "_r" of their reversed form
// Readers reach them through this module at the moment they need them.
#include "tbn/tbn.hpp"

namespace {

const char *const QUALITATIVE[] = {"Alphabet", "Antique", "Bold",  "D3",     "Dark2", "Dark24", "G10",
                                   "Light24",  "Pastel",  "Pastel1", "Pastel2", "Plotly", "Prism",  "Safe",
                                   "Set1",     "Set2",    "Set3",  "T10",    "Vivid"};

const char *const CONTINUOUS[] = {
    "aggrnyl",  "agsunset", "algae",    "amp",      "armyrose", "balance",    "blackbody", "bluered",
    "blues",    "blugrn",   "bluyl",    "brbg",     "brwnyl",   "bugn",       "bupu",      "burg",
    "burgyl",   "cividis",  "curl",     "darkmint", "deep",     "delta",      "dense",     "earth",
    "edge",     "electric", "emrld",    "fall",     "geyser",   "gnbu",       "gray",      "greens",
    "greys",    "haline",   "hot",      "hsv",      "ice",      "icefire",    "inferno",   "jet",
    "magenta",  "magma",    "matter",   "mint",     "mrybm",    "mygbm",      "oranges",   "orrd",
    "oryel",    "peach",    "phase",    "picnic",   "pinkyl",   "piyg",       "plasma",    "plotly3",
    "portland", "prgn",     "pubu",     "pubugn",   "puor",     "purd",       "purp",      "purples",
    "purpor",   "rainbow",  "rdbu",     "rdgy",     "rdpu",     "rdylbu",     "rdylgn",    "redor",
    "reds",     "solar",    "spectral", "speed",    "sunset",   "sunsetdark", "teal",      "tealgrn",
    "tealrose", "tempo",    "temps",    "thermal",  "tropic",   "turbid",     "twilight",  "viridis",
    "ylgn",     "ylgnbu",   "ylorbr",   "ylorrd"};

}  // namespace

TBN_MODULE(plotly_color_palettes, m) {
    py::list qualitative;
    for (const char *name : QUALITATIVE) qualitative.append(std::string("px.colors.qualitative.") + name);
    m.attr("QUALITATIVE_SEQUENCES") = qualitative;
    py::list continuous;
    for (const char *name : CONTINUOUS) continuous.append(name);
    m.attr("CONTINUOUS_SCALES") = continuous;
}
