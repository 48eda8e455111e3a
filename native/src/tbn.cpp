/*
 * Wraps Python facilities for C++ extension code: imports, raising and formatting exceptions,
 * threads, text conversion and building classes at run time. Most helpers look up a
 * standard-library object by name and call it through pybind11, so they need the GIL. Python
 * failures travel as py::error_already_set. A Class gathers its namespace through chained calls,
 * and finish() then turns it into a real Python class stored in the module.
 */
#include "tbn/tbn.hpp"

#include <chrono>
#include <thread>

namespace tbn {

py::object import(const char *module) { return py::module_::import(module); }

py::object import(const char *module, const char *name) {
    return py::module_::import(module).attr(name);
}

py::object builtin(const char *name) { return py::module_::import("builtins").attr(name); }

py::object sync_trait(const char *kind, py::object default_value, const char *help) {
    // A null help leaves the keyword out, so the trait keeps its own default. The sync tag is what
    // makes ipywidgets mirror the trait to the front end.
    py::object trait_type = traitlets(kind);
    py::object trait = help ? trait_type(default_value, "help"_a = help) : trait_type(default_value);
    return trait.attr("tag")("sync"_a = true);
}

// The two-argument form is needed because Python's bare super() reads the calling Python frame,
// which a C++ function does not have.
py::object super(py::handle cls, py::handle self) { return builtin("super")(cls, self); }

void raise(py::handle exc_type, const std::string &message) {
    // The Python error must be set before the throw: error_already_set takes over the pending
    // error when it is constructed.
    PyErr_SetObject(exc_type.ptr(), py::str(message).ptr());
    throw py::error_already_set();
}

void raise(py::handle exc_type) {
    PyErr_SetNone(exc_type.ptr());
    throw py::error_already_set();
}

void raise_value_error(const std::string &message) { raise(PyExc_ValueError, message); }
void raise_type_error(const std::string &message) { raise(PyExc_TypeError, message); }
void raise_not_implemented() { raise(PyExc_NotImplementedError); }

std::string format_exception(py::handle exc) {
    py::object lines = import("traceback", "format_exception")(exc);
    return py::str("").attr("join")(lines).cast<std::string>();
}

std::string format_exception(const py::error_already_set &err) {
    // pybind11 keeps the traceback beside the exception: join them again.
    py::object value = err.value();
    // An existing traceback is kept; one is attached only where the value has none, since the
    // formatter reads it from the exception itself.
    if (err.trace() && py::getattr(value, "__traceback__", py::none()).is_none()) {
        PyException_SetTraceback(value.ptr(), err.trace().ptr());
    }
    return format_exception(value);
}

bool error_is(const py::error_already_set &err, py::handle exc_type) {
    // Subclasses of exc_type match too, and exc_type may be a tuple of types.
    return PyObject_IsInstance(err.value().ptr(), exc_type.ptr()) == 1;
}

void sleep(double seconds) {
    // Other Python threads can run during the wait.
    without_gil([&] { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
}

py::object start_thread(py::object fn, py::tuple args, py::dict kwargs, bool daemon) {
    py::object thread = import("threading", "Thread")("target"_a = fn, "args"_a = args,
                                                     "kwargs"_a = kwargs, "daemon"_a = daemon);
    thread.attr("start")();
    return thread;
}

py::object start_timer(double delay, py::object fn, py::tuple args) {
    py::object timer = import("threading", "Timer")(delay, fn, args);
    timer.attr("start")();
    return timer;
}

std::string shown_text(py::handle text) {
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    // The buffer belongs to the Python string, so it is copied; passing the size keeps embedded
    // null characters.
    if (data) return std::string(data, static_cast<size_t>(size));
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    // Lone surrogates (text read with surrogateescape) have no UTF-8 form: they are
    // shown as their escapes, as Python writes them.
    PyErr_Clear();
    PyObject *bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace");
    if (!bytes) throw py::error_already_set();
    std::string out(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return out;
}

std::string repr(py::handle obj) { return shown_text(py::repr(obj)); }
std::string str(py::handle obj) { return shown_text(py::str(obj)); }

std::string dedent(const std::string &text) {
    return import("textwrap", "dedent")(text).cast<std::string>();
}

std::string html_escape(const std::string &text) {
    return import("html", "escape")(text).cast<std::string>();
}

Class::Class(py::module_ module, const char *name, std::vector<py::object> bases, const char *doc)
    : module_(std::move(module)), name_(name) {
    py::tuple t(bases.size());
    for (size_t i = 0; i < bases.size(); ++i) t[i] = bases[i];
    bases_ = t;
    // Set explicitly, because type would otherwise take the module name from whichever Python
    // frame happens to be running.
    ns_["__module__"] = module_.attr("__name__");
    ns_["__qualname__"] = py::str(name_);
    if (doc) ns_["__doc__"] = py::str(doc);
}

Class &Class::attr(const char *name, py::object value) { return place(name, std::move(value)); }

Class &Class::place(const char *name, py::object value) {
    ns_[py::str(name)] = std::move(value);
    return *this;
}

void Class::rename_function(py::handle fn, const char *name) {
    // An instance method wraps the PyCFunction; the name lives in its PyMethodDef.
    py::handle func = fn;
    if (PyInstanceMethod_Check(fn.ptr())) func = PyInstanceMethod_GET_FUNCTION(fn.ptr());
    if (PyCFunction_Check(func.ptr())) {
        auto *cfunc = reinterpret_cast<PyCFunctionObject *>(func.ptr());
        // The PyMethodDef keeps this pointer without copying the text, and every function object
        // built on the same definition shows the new name.
        cfunc->m_ml->ml_name = name;  // static storage: callers pass literals
    }
}

py::object Class::finish() {
    // As the class statement does: resolve the metaclass over all bases, let it
    // prepare the namespace, then fill it and call the metaclass.
    py::tuple prepared = import("types", "prepare_class")(py::str(name_), bases_);
    py::object metaclass = prepared[0];
    py::object ns = prepared[1];
    // Merged after preparation, so entries gathered here replace those of the same name that the
    // metaclass supplied.
    ns.attr("update")(ns_);
    // The resolved metaclass may differ from type, for instance when a base brings its own.
    py::object cls = metaclass(py::str(name_), bases_, ns);
    module_.attr(name_.c_str()) = cls;
    return cls;
}

py::object register_widget(py::object cls) { return ipywidgets("register")(cls); }

namespace detail {
void module_setup(py::module_ &) {}
}  // namespace detail

}  // namespace tbn
