// Work done without the GIL, safe when the interpreter shuts down meanwhile.
//
// Header-only, on Python's C API alone: the score library, which does not link the
// support library, uses it too.
//
// Once the interpreter has begun to shut down, a thread that asks for the GIL back is
// ended by Python from inside that call (pthread_exit). Inside a destructor, as in
// pybind11's gil_scoped_release, that unwinding cannot go on and the process aborts
// with "terminate called without an active exception": a kernel shut down, or a script
// ended, while a background view slept or counted. Only daemon threads outlive the
// start of the shutdown (Python joins the others first), so such a thread waits here
// for the process to end instead.
#pragma once

#include <Python.h>

#include <chrono>
#include <thread>
#include <type_traits>

namespace tbn {

inline bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

inline void take_back_gil(PyThreadState *state) {
    while (interpreter_finalizing()) std::this_thread::sleep_for(std::chrono::hours(1));
    PyEval_RestoreThread(state);
}

// body() with the GIL released, then taken back (also when body throws); body's value.
// body must not touch Python objects.
template <typename Body>
auto without_gil(Body &&body) -> decltype(body()) {
    using Result = decltype(body());
    PyThreadState *state = PyEval_SaveThread();
    if constexpr (std::is_void_v<Result>) {
        try {
            body();
        } catch (...) {
            take_back_gil(state);
            throw;
        }
        take_back_gil(state);
    } else {
        Result result = [&]() -> Result {
            try {
                return body();
            } catch (...) {
                take_back_gil(state);
                throw;
            }
        }();
        take_back_gil(state);
        return result;
    }
}

}  // namespace tbn
