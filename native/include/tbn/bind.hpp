// Callbacks that hold Python objects where the garbage collector sees them.
//
// Objects captured by a C++ lambda inside a py::cpp_function are hidden from the
// collector: a lambda that captures a screen whose widgets hold the lambda makes a
// cycle that is never freed, and with it the screen's DataFrames. `tbn::bind` gives
// the objects to the callback as leading arguments through functools.partial: they
// stay alive as long as the callback does (a screen on show or running is never
// dropped), and a cycle through them is freed once nothing else holds it.
#pragma once

#include "tbn/tbn.hpp"

namespace tbn {

// functools.partial(fn, *args)
template <typename... Args>
py::object bind(py::object fn, Args &&...args) {
    return import("functools", "partial")(std::move(fn), std::forward<Args>(args)...);
}

}  // namespace tbn
