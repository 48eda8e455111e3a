// Block: the box that a panel of blocks (the plot builder's) holds for each of its
// parts. A block is a widget of its own, carries CSS classes (`add_class`, from the
// widget base) and tags that name what it is (`add_tag`), and shows one widget as its
// whole content (`set_content`).
#include "tbn/tbn.hpp"

static tbn::Ref Block;

TBN_MODULE(block_manager, m) {
    Block.set(
        tbn::Class(m, "Block", {tbn::ipywidgets("VBox")},
                   "A part of a panel: a box that shows one widget (`set_content`) and carries "
                   "tags (`add_tag`, read from `tags`) besides its CSS classes.")
            .def_init([](py::object self, py::args args, py::kwargs kwargs) {
                tbn::super(Block.handle(), self).attr("__init__")(*args, **kwargs);
                self.attr("tags") = py::list();
            })
            .def("add_tag",
                 [](py::object self, py::object tag) {
                     py::list tags = self.attr("tags");
                     if (!tags.contains(tag)) tags.append(tag);
                 },
                 py::arg("tag"))
            .def("set_content",
                 [](py::object self, py::object widget) {
                     self.attr("children") = py::make_tuple(widget);
                 },
                 py::arg("widget"))
            .finish());
}
