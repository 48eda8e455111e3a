// Switches for tests and debugging, read at call time by their users.
#include "tbn/tbn.hpp"

TBN_MODULE(_environment, m) {
    // Run executions directly on the calling thread (no timer, no modal): errors reach the caller.
    m.attr("DEACTIVATE_ASYNC_CALLS") = false;
    // Always show stack traces, and re-raise errors of figure code.
    m.attr("SHOW_RAW_EXCEPTIONS") = false;
}
