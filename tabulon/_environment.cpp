// Switches for tests and debugging, read at call time by their users.
#include "tbn/tbn.hpp"

TBN_MODULE(_environment, m) {
    // Run executions directly on the calling thread (no timer, no modal): errors reach the caller.
    m.attr("DEACTIVATE_ASYNC_CALLS") = false;
    // Show the stack trace in the error modal even where a screen has its own message
    // (TabulonError, get_exception_message), and write the errors of background calls
    // to stderr. Errors are not re-raised: the modal still catches them.
    m.attr("SHOW_RAW_EXCEPTIONS") = false;
}
