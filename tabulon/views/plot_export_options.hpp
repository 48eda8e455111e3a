// Plot builder options that save the figure on every run of its code: as a static image
// (plotly's write_image, which needs the kaleido package and a Chrome-family browser;
// without them plotly's own error, naming what to install, shows in the result area),
// as plotly JSON and as a .plotly file. The file name enters the code as a literal.
//
// A name is taken only with an extension of the option's format, so that an export
// never replaces a file of another kind (a JSON export named "data.csv").
// Included by plot_builder_options.cpp after plot_axis_options.hpp.
#pragma once

// The image formats that write_image can produce from the file name's extension.
const char *const STATIC_IMAGE_EXTENSIONS[] = {".png", ".jpg", ".jpeg", ".webp", ".svg", ".pdf"};

inline bool has_extension(const std::string &lowered, const std::string &extension) {
    return lowered.size() > extension.size() &&
           lowered.compare(lowered.size() - extension.size(), extension.size(), extension) == 0;
}

inline bool export_name_is_valid(py::handle self) {
    std::string name = tbn::str(self.attr("file_name").attr("value"));
    if (name.empty()) return false;
    std::string lowered = tbn::str(py::str(name).attr("lower")());
    py::object extension = self.attr("_file_extension");
    if (!extension.is_none()) return has_extension(lowered, tbn::str(extension));
    for (const char *image : STATIC_IMAGE_EXTENSIONS)
        if (has_extension(lowered, image)) return true;
    return false;
}

inline void define_export_options(py::module_ &m) {
    py::object Configuration = option_base("Configuration");
    tbn::Class(m, "FigureExportAsStaticImage", {Configuration})
        .attr("name", py::str("Figure: export as static image"))
        .attr("description", py::str("Save image as png, jpeg, jpg, svg, pdf, webp"))
        .attr("_file_extension", py::none())
        .attr("can_be_added_multiple_times", py::bool_(true))
        .def("init_configuration",
             [](py::object self) {
                 self.attr("info") = widget("HTML")("Supported file types are png, jpeg, svg, pdf, webp");
                 self.attr("info_enter") = widget("HTML")("Press ENTER button to execute");
                 self.attr("file_name") = text_field(self, py::str(""), "File name e.g. fig.png");
             })
        .def("render",
             [](py::object self) {
                 self.attr("set_content")(self.attr("file_name"), self.attr("info_enter"), self.attr("info"));
             })
        .def("get_code",
             [](py::object self) {
                 return figure_adjustment(tbn::str(module_global("FIGURE")) + ".write_image(" +
                                          tbn::str(module_global("string_to_code")(self.attr("file_name").attr("value"))) +
                                          ")");
             })
        .def("is_valid", [](py::object self) { return export_name_is_valid(self); })
        .finish();

    py::object json = tbn::Class(m, "FigureExportAsJSON", {Configuration})
                          .attr("name", py::str("Figure: export as JSON file"))
                          .attr("description", py::str("Save .json file"))
                          .attr("_file_extension", py::str(".json"))
                          .def("init_configuration",
                               [](py::object self) {
                                   std::string extension = tbn::str(self.attr("_file_extension"));
                                   self.attr("info") = widget("HTML")("The file should end with " + extension);
                                   self.attr("info_enter") = widget("HTML")("Press ENTER button to execute");
                                   self.attr("file_name") =
                                       text_field(self, py::str(""), ("File name e.g. fig" + extension).c_str());
                               })
                          .def("render",
                               [](py::object self) {
                                   self.attr("set_content")(self.attr("file_name"), self.attr("info_enter"),
                                                            self.attr("info"));
                               })
                          .def("get_code",
                               [](py::object self) {
                                   std::string literal = tbn::str(
                                       module_global("string_to_code")(self.attr("file_name").attr("value")));
                                   return figure_adjustment("import plotly.io as pio\npio.write_json(" +
                                                            tbn::str(module_global("FIGURE")) + ", " + literal + ")");
                               })
                          .def("is_valid", [](py::object self) { return export_name_is_valid(self); })
                          .finish();

    tbn::Class(m, "FigureExportAsPlotlyFile", {json})
        .attr("name", py::str("Figure: export as .plotly file"))
        .attr("description", py::str("Save figure for plotly chart editor"))
        .attr("_file_extension", py::str(".plotly"))
        .finish();
}
