// The running pandas' copy-on-write mode, read when it is needed.
#pragma once

#include "tbn/tbn.hpp"

#include <cstdlib>

namespace tbn {

// True when pandas copies on write: always from pandas 3, or when a pandas 2 user
// turned the option on (its "warn" setting does not copy on write).
inline bool pandas_copy_on_write() {
    py::object pd = import("pandas");
    if (std::atoi(str(pd.attr("__version__")).c_str()) >= 3) return true;
    return pd.attr("options").attr("mode").attr("copy_on_write").ptr() == Py_True;
}

}  // namespace tbn
