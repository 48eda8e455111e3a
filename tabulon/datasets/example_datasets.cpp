// The example datasets that ship with the package: their paths and readers.
//
// titanic.csv holds one row per passenger, sales.csv one row per monthly sales figure
// of a product; both are made by tools/make_datasets.py.
#include "tbn/tbn.hpp"

// Module globals, read when a function runs (defined by TBN_MODULE below).
static py::object tbn_global(const char *attr);

namespace {

py::object read_csv(const char *path_name) {
    return tbn::import("pandas", "read_csv")(tbn_global(path_name));
}

py::object get_1mio_rows_titanic_df() {
    py::object df = tbn_global("get_titanic_df")();
    py::list copies;
    for (int i = 0; i < 1211; ++i) copies.append(df);
    return tbn::import("pandas", "concat")(copies).attr("reset_index")("drop"_a = true);
}

}  // namespace

TBN_MODULE(example_datasets, m) {
    py::object root = tbn::import("tabulon._path", "TABULON_LIBRARY_ROOT_PATH");
    py::object folder = root.attr("__truediv__")("datasets");
    m.attr("titanic_csv") = folder.attr("__truediv__")("titanic.csv");
    m.attr("sales_csv") = folder.attr("__truediv__")("sales.csv");

    m.def("get_sales_df", [] { return read_csv("sales_csv"); },
          "The sales dataset: one row per monthly sales figure of a product.");
    m.def("get_titanic_df", [] { return read_csv("titanic_csv"); },
          "The titanic dataset: one row per passenger.");
    m.def("get_1mio_rows_titanic_df", &get_1mio_rows_titanic_df,
          "The titanic dataset 1211 times over (about one million rows), with a fresh index.");
}
