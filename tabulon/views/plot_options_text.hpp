// The text-field, range and hint options.
#pragma once

namespace text_catalogue {

// Turns tables into Python option classes for typed values, ranges and hints: each row sets class
// attributes on an existing base, which supplies the behaviour. define_text_options walks the
// tables in order, and a text row may name the class of an earlier row as its base, as
// XAxisNumberOfBins does with FigureNumberOfBins, so such a row must come later. A null
// placeholder or value leaves the attribute unset and the base's one in force. The midpoint option
// alone gets a method of its own here, its is_valid check.
struct TextOption {
    const char *cls, *base, *name, *description, *kwarg, *placeholder, *value;
};

// Set on FigureNumberOfBins only; the two axis variants leave their placeholder null and inherit
// it.
const char *const BINS_PLACEHOLDER = "Positive integer e.g. 10";

// The base decides which input is accepted, so a new row needs the base that fits its keyword.
// Start values are text even for numbers: FigureHeight has "600", not 600.
const std::vector<TextOption> TEXT_OPTIONS = {
    {"FigureWidth", "PositiveIntegerKwarg", "Figure: width", "Set plot width in pixel (size)", "width",
     "Width in pixel e.g. 400", ""},
    {"FigureHeight", "PositiveIntegerKwarg", "Figure: height", "Set plot height in pixel (size)", "height",
     "Height in pixel e.g. 600", "600"},
    {"FigureNumberOfBins", "PositiveIntegerKwarg", "Figure: number of bins", "Set the number of bins", "nbins",
     BINS_PLACEHOLDER, ""},
    {"XAxisNumberOfBins", "FigureNumberOfBins", "xAxis: number of bins", "Set the number of bins", "nbinsx", nullptr,
     nullptr},
    {"YAxisNumberOfBins", "FigureNumberOfBins", "yAxis: number of bins", "Set the number of bins", "nbinsy", nullptr,
     nullptr},
    {"MarkMaxSize", "PositiveIntegerKwarg", "Mark: max size", "Set the maximum size of a marker", "size_max",
     "Positive integer e.g. 20", "20"},
    {"FacetColumnWrap", "PositiveIntegerKwarg", "Facet: column wrap", "Limit maximum number of columns in a row",
     "facet_col_wrap", "Number of columns e.g. 3", "3"},
    {"TreemapMaxDepth", "PositiveIntegerKwarg", "Treemap: max depth", "Set the number of hierarchies to display at once",
     "maxdepth", "Maximal depth e.g. 3", "3"},
    {"ColorContinuousThemeMidpoint", "TextfieldKwarg", "Color: continuous theme midpoint",
     "Set the midpoint of the continuous color scale", "color_continuous_midpoint", "Number of midpoint e.g. 3.5", ""},
    {"ColorOpacity", "FloatBetween0And1Kwarg", "Color: opacity", "Set opacity of plot markers (points, bars, etc.)",
     "opacity", "Number between 0 and 1 e.g. 0.3", ""},
    {"FacetRowSpacing", "FloatBetween0And1Kwarg", "Facet: row spacing", "During faceting: set space between rows",
     "facet_row_spacing", "Number between 0 and 1 e.g. 0.02", "0.02"},
    {"FacetColumnSpacing", "FloatBetween0And1Kwarg", "Facet: column spacing",
     "During faceting: set space between columns", "facet_col_spacing", "Number between 0 and 1 e.g. 0.03", "0.03"},
    {"FigureTitle", "StringTextfieldKwarg", "Figure: title", "Set figure title", "title", "Figure title", ""},
    {"TrendlineColor", "StringTextfieldKwarg", "Trendline: color", "Set the trendline color",
     "trendline_color_override", "CSS color e.g. green or #DC143C", ""},
};

// Has no base field, unlike TextOption, because all ranges derive from
// AnyDimensionMinMaxRangeKwarg.
struct RangeOption {
    const char *cls, *name, *description, *kwarg;
};

const char *const AXIS_RANGE = "Set the minimum and maximum values of the axis";

// The last entry of a row is the plotly express keyword and has to be spelled exactly so.
const std::vector<RangeOption> RANGE_OPTIONS = {
    {"XAxisMinMaxRange", "xAxis: min & max range", AXIS_RANGE, "range_x"},
    {"YAxisMinMaxRange", "yAxis: min & max range", AXIS_RANGE, "range_y"},
    {"ZAxisMinMaxRange", "zAxis: min & max range", AXIS_RANGE, "range_z"},
    {"ColorContinuousThemeRange", "Color: continuous theme range", "Set the minimum and maximum values of color scale",
     "range_color"},
};

// Any number that the figure code can read as typed.
bool midpoint_is_valid(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    // Two tests are needed because Python's float() also accepts words such as nan or inf, which
    // would be plain names in the figure code. The midpoint may be negative or fractional, so none
    // of the integer bases would fit.
    return !to_float(text).is_none() && reads_as_number_literal(text);
}

}  // namespace text_catalogue

void define_text_options(py::module_ &m) {
    using namespace text_catalogue;
    // Each class is finished before the next row is read, which lets option_base find it when a
    // later row derives from it.
    for (const TextOption &option : TEXT_OPTIONS) {
        tbn::Class cls(m, option.cls, {option_base(option.base)});
        cls.attr("name", py::str(option.name))
            .attr("description", py::str(option.description))
            .attr("kwarg", py::str(option.kwarg));
        // The null test protects py::str, which cannot be built from a null pointer, and lets the
        // base's text show through.
        if (option.placeholder) cls.attr("placeholder", py::str(option.placeholder));
        // Tested separately from the placeholder, since a row may set one and inherit the other.
        if (option.value) cls.attr("value", py::str(option.value));
        // Compared as std::string, because == on two char pointers would compare addresses and not
        // text. The method has to be added before finish.
        if (std::string(option.cls) == "ColorContinuousThemeMidpoint") cls.def("is_valid", &midpoint_is_valid);
        cls.finish();
    }
    // These rows need attributes only, so declare_option is enough; the text rows above build
    // their class by hand for the optional attributes and the extra method.
    for (const RangeOption &option : RANGE_OPTIONS)
        declare_option(m, option.cls, {option_base("AnyDimensionMinMaxRangeKwarg")},
                       {{"name", py::str(option.name)},
                        {"description", py::str(option.description)},
                        {"kwarg", py::str(option.kwarg)}});

    // Hints carry no kwarg: they only set the text to show.
    declare_option(m, "TreemapHint", {option_base("HTMLHint")},
                   {{"name", py::str("Treemap: hint")},
                    {"description", py::str("")},
                    {"html", py::str("\n        <p>Per default the sector size is the row count for each cluster.</p>"
                                     "\n        <p>You can click on clusters to zoom in and click on the top to zoom "
                                     "out.</p>\n    ")}});
    declare_option(
        m, "TreemapAggregationFunctionHint", {option_base("HTMLHint")},
        {{"name", py::str("Treemap: aggregation function")},
         {"description", py::str("Use min, mean, max, median as groupby function")},
         {"html", py::str("\n        <p>A treemap does not support aggregation functions like min, mean, max or "
                          "median.</p>\n        <p>The sector size is calculated either via the row count or the sum "
                          "of the <b>sector size</b> column.</p>\n        <p>Maybe you can achieve your goal with a "
                          "box plot or a bar chart?</p>\n    ")}});
    // Sets only the two texts; all behaviour comes from the base.
    declare_option(m, "Animation_DemandTest", {option_base("FakeDoorDemandTest")},
                   {{"name", py::str("Figure: add animation")},
                    {"description", py::str("Add one or more animations")}});
}
