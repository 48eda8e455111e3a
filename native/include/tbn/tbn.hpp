// Support toolkit shared by every extension module of the package.
//
// Classes of this package are ordinary Python classes: they subclass ipywidgets,
// traitlets and each other, and users subclass them. pybind11's class_ cannot make
// such classes, so `tbn::Class` builds them the way Python does: it fills a
// namespace dict (traits, class attributes, C++ functions bound as methods) and
// calls the metaclass of the first base with (name, bases, namespace).
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tbn/gil.hpp>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace tbn {

// ---------------------------------------------------------------- imports
// Imports happen at call time, so that late imports and monkeypatched module
// attributes are honoured.
py::object import(const char *module);
py::object import(const char *module, const char *name);
py::object builtin(const char *name);

// Shortcuts for the libraries that nearly every module uses.
inline py::object ipywidgets(const char *name) { return import("ipywidgets", name); }
inline py::object traitlets(const char *name) { return import("traitlets", name); }

// A trait tagged for synchronisation with the browser: traitlets.<kind>(default, help=...).tag(sync=True)
py::object sync_trait(const char *kind, py::object default_value, const char *help = nullptr);

// ---------------------------------------------------------------- references
// A Python object kept for the whole life of the process. It is never released,
// so it is safe to keep in a static even after the interpreter finalises.
class Ref {
public:
    Ref() = default;
    void set(py::handle h) {
        h.inc_ref();
        p_ = h.ptr();
    }
    py::object get() const {
        if (!p_) throw std::runtime_error("tbn::Ref used before it was set");
        return py::reinterpret_borrow<py::object>(p_);
    }
    py::handle handle() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject *p_ = nullptr;
};

// super(cls, self)
py::object super(py::handle cls, py::handle self);

// ---------------------------------------------------------------- errors
// Raise any Python exception type, with or without a message.
[[noreturn]] void raise(py::handle exc_type, const std::string &message);
[[noreturn]] void raise(py::handle exc_type);
[[noreturn]] void raise_value_error(const std::string &message);
[[noreturn]] void raise_type_error(const std::string &message);
[[noreturn]] void raise_not_implemented();

// The full traceback text of an exception object (traceback.format_exception).
std::string format_exception(py::handle exc);
std::string format_exception(const py::error_already_set &err);
// True when the caught error is an instance of the given Python type.
bool error_is(const py::error_already_set &err, py::handle exc_type);

// ---------------------------------------------------------------- threads
// Sleep without holding the GIL.
void sleep(double seconds);
// threading.Thread(target=fn, args=args, kwargs=kwargs, daemon=daemon).start(); returns the thread.
py::object start_thread(py::object fn, py::tuple args = py::tuple(), py::dict kwargs = py::dict(),
                         bool daemon = false);
// threading.Timer(delay, fn, args).start(); returns the timer.
py::object start_timer(double delay, py::object fn, py::tuple args = py::tuple());

// Python truth, bool(obj); an exception raised while testing it propagates.
inline bool truthy(py::handle obj) {
    int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// ---------------------------------------------------------------- text
// Python semantics for text, taken from Python itself.
// repr() and str() as UTF-8. Text that holds lone surrogates, which UTF-8 cannot
// carry, comes back with them as backslash escapes: such text is for showing only.
std::string repr(py::handle obj);
std::string str(py::handle obj);
// A Python str as UTF-8, lone surrogates as backslash escapes (as str() above).
std::string shown_text(py::handle text);
std::string dedent(const std::string &text);
std::string html_escape(const std::string &text);

// ---------------------------------------------------------------- classes
class Class {
public:
    // `module` gives __module__ and is where finish() stores the class.
    Class(py::module_ module, const char *name, std::vector<py::object> bases,
          const char *doc = nullptr);

    // A class attribute or trait, placed in the namespace before the metaclass runs.
    Class &attr(const char *name, py::object value);

    // A method: a C++ callable whose first parameter is `self` (py::object). It binds
    // to instances like a Python function. `extra` are pybind11 annotations (py::arg...).
    template <typename Func, typename... Extra>
    Class &def(const char *name, Func &&f, const Extra &...extra) {
        return place(name, make_method(name, std::forward<Func>(f), extra...));
    }

    // A method whose __doc__ is exactly `doc` (no pybind11 signature line).
    template <typename Func, typename... Extra>
    Class &def_doc(const char *name, const char *doc, Func &&f, const Extra &...extra) {
        py::options opts;
        opts.disable_function_signatures();
        return place(name, make_method(name, std::forward<Func>(f), py::doc(doc), extra...));
    }

    // Constructor. pybind11 treats functions *named* __init__ as its own constructors,
    // so the function is made under another name and renamed afterwards.
    template <typename Func, typename... Extra>
    Class &def_init(Func &&f, const Extra &...extra) {
        py::object fn = py::cpp_function(std::forward<Func>(f), py::name("__tbn_init__"),
                                         py::is_method(module_), extra...);
        rename_function(fn, "__init__");
        return place("__init__", fn);
    }

    template <typename Func, typename... Extra>
    Class &def_static(const char *name, Func &&f, const Extra &...extra) {
        py::object fn = py::cpp_function(std::forward<Func>(f), py::name(name), extra...);
        return place(name, builtin("staticmethod")(fn));
    }

    // A classmethod: the first parameter receives the class.
    template <typename Func, typename... Extra>
    Class &def_classmethod(const char *name, Func &&f, const Extra &...extra) {
        py::object fn = py::cpp_function(std::forward<Func>(f), py::name(name), extra...);
        return place(name, builtin("classmethod")(fn));
    }

    // A property from a getter (self) -> value and an optional setter (self, value).
    template <typename Get>
    Class &property(const char *name, Get &&getter) {
        py::object g = py::cpp_function(std::forward<Get>(getter), py::name(name));
        return place(name, builtin("property")(g));
    }
    template <typename Get, typename Set>
    Class &property(const char *name, Get &&getter, Set &&setter) {
        py::object g = py::cpp_function(std::forward<Get>(getter), py::name(name));
        py::object s = py::cpp_function(std::forward<Set>(setter), py::name(name));
        return place(name, builtin("property")(g, s));
    }

    py::dict &ns() { return ns_; }

    // Create the class with the metaclass of the first base, store it in the module.
    py::object finish();

private:
    template <typename Func, typename... Extra>
    py::object make_method(const char *name, Func &&f, const Extra &...extra) {
        return py::cpp_function(std::forward<Func>(f), py::name(name), py::is_method(module_),
                                extra...);
    }
    Class &place(const char *name, py::object value);
    static void rename_function(py::handle fn, const char *name);

    py::module_ module_;
    std::string name_;
    py::tuple bases_;
    py::dict ns_;
};

// Apply ipywidgets.register to a class and return it.
py::object register_widget(py::object cls);

namespace detail {
void module_setup(py::module_ &m);
}

}  // namespace tbn

// Defines an extension module. The body gets `m`; `tbn_this_module()` returns the
// module at call time, so module globals can be read when a function runs (tests
// monkeypatch them).
#define TBN_MODULE(name, m)                                                   \
    static PyObject *tbn_module_ptr_ = nullptr;                               \
    [[maybe_unused]] static py::module_ tbn_this_module() {                   \
        return py::reinterpret_borrow<py::module_>(tbn_module_ptr_);          \
    }                                                                         \
    [[maybe_unused]] static py::object tbn_global(const char *attr) {         \
        return tbn_this_module().attr(attr);                                  \
    }                                                                         \
    static void tbn_module_body_(py::module_ &);                              \
    PYBIND11_MODULE(name, mod_) {                                             \
        mod_.inc_ref();                                                       \
        tbn_module_ptr_ = mod_.ptr();                                         \
        tbn::detail::module_setup(mod_);                                      \
        tbn_module_body_(mod_);                                               \
    }                                                                         \
    static void tbn_module_body_(py::module_ &m)
