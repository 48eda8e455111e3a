// Public functions of a module that read and fail as Python functions do.
//
// pybind11's functions are methods of its function record: help() opens with
// "method of pybind11_builtins.pybind11_detail_function_record_v1... instance", and a
// call with a forgotten argument answers "incompatible function arguments", followed
// by the repr of every argument given (a whole DataFrame). `tbn::def_function` makes a
// module function as a C extension module defines one (its __self__ is the module, its
// signature the first line of its documentation), and binds the arguments itself with
// Python's own messages ("glimpse() missing 1 required positional argument: 'df'").
//
//   tbn::def_function(m, "plot", {{"df"}, {"x", py::none()}, {"y", py::none()}}, true,
//                     "The overview of df ...", &plot);
//
// Parameters made with `tbn::keyword_only(name, default)` come last and are taken by
// keyword alone (after `*` in the signature). The body gets the parameters' values in
// order and, with `var_keyword`, the other keyword arguments (a dict of its own);
// without it, an unknown keyword fails as it does in Python ("plot() got an unexpected
// keyword argument 'X'"). Header-only: one module includes it once.
#pragma once

#include "tbn/tbn.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tbn {

struct Parameter {
    std::string name;
    py::object default_;  // empty: required
    bool keyword_only = false;
    Parameter(const char *n) : name(n) {}
    Parameter(const char *n, py::object d) : name(n), default_(std::move(d)) {}
    bool required() const { return !default_; }
};

inline Parameter keyword_only(const char *name, py::object default_) {
    Parameter p(name, std::move(default_));
    p.keyword_only = true;
    return p;
}

using Arguments = std::vector<py::object>;
using FunctionBody = py::object (*)(const Arguments &values, py::dict kwargs);

// 'a', 'a' and 'b', 'a', 'b', and 'c': the names as Python's argument errors list them.
inline std::string quoted_names(const std::vector<std::string> &names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += "'" + names[i] + "'";
    }
    return out;
}

namespace function_detail {

struct Slot {
    PyMethodDef def{};
    std::string name, doc;
    std::vector<Parameter> params;
    bool var_keyword = false;
    FunctionBody body = nullptr;
};

// The functions of the module, never freed: they live as long as the process.
constexpr size_t MAX_FUNCTIONS = 16;
inline Slot *slots[MAX_FUNCTIONS] = {};
inline size_t used = 0;

[[noreturn]] inline void type_error(const Slot &s, const std::string &text) {
    raise(PyExc_TypeError, s.name + "() " + text);
}

inline std::string counted(size_t n, const std::string &what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

inline Arguments bind(const Slot &s, py::tuple args, py::dict kwargs) {
    size_t n = s.params.size(), given = args.size(), positional = 0, required = 0;
    for (auto &p : s.params)
        if (!p.keyword_only) {
            ++positional;
            required += p.required();
        }
    if (given > positional) {
        size_t keywords = 0;
        for (auto &p : s.params)
            if (p.keyword_only && kwargs.contains(py::str(p.name))) ++keywords;
        std::string takes = required == positional ? std::to_string(positional)
                                                   : "from " + std::to_string(required) + " to " + std::to_string(positional);
        std::string were = keywords ? counted(given, "positional argument") + " (and " +
                                          counted(keywords, "keyword-only argument") + ")"
                                    : std::to_string(given);
        type_error(s, "takes " + takes + " positional argument" + (positional == 1 && required == positional ? "" : "s") +
                          " but " + were + (given == 1 && !keywords ? " was" : " were") + " given");
    }
    Arguments values(n);
    for (size_t i = 0; i < given; ++i) values[i] = args[i];
    for (size_t i = 0; i < n; ++i) {
        py::str key(s.params[i].name);
        if (!kwargs.contains(key)) continue;
        if (values[i]) type_error(s, "got multiple values for argument '" + s.params[i].name + "'");
        values[i] = kwargs.attr("pop")(key);
    }
    if (!s.var_keyword && py::len(kwargs) > 0)
        type_error(s, "got an unexpected keyword argument '" + tbn::str(py::list(kwargs)[0]) + "'");
    for (bool keyword : {false, true}) {
        std::vector<std::string> missing;
        for (size_t i = 0; i < n; ++i) {
            if (values[i] || s.params[i].keyword_only != keyword) continue;
            if (s.params[i].required()) missing.push_back(s.params[i].name);
            else values[i] = s.params[i].default_;
        }
        if (!missing.empty())
            type_error(s, "missing " + counted(missing.size(), std::string("required ") +
                                                                   (keyword ? "keyword-only" : "positional") + " argument") +
                              ": " + quoted_names(missing));
    }
    return values;
}

inline PyObject *call(const Slot &s, PyObject *args, PyObject *kwargs) {
    try {
        // A dict of the call's own: the body may take keywords out of it.
        py::dict rest = kwargs ? py::reinterpret_steal<py::dict>(PyDict_Copy(kwargs)) : py::dict();
        if (!rest) throw py::error_already_set();
        Arguments values = bind(s, py::reinterpret_borrow<py::tuple>(args), rest);
        return s.body(values, rest).release().ptr();
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (py::builtin_exception &e) {
        e.set_error();
    } catch (std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

template <size_t N>
PyObject *entry(PyObject *, PyObject *args, PyObject *kwargs) {
    return call(*slots[N], args, kwargs);
}

template <size_t... I>
constexpr std::array<PyCFunctionWithKeywords, sizeof...(I)> entries(std::index_sequence<I...>) {
    return {&entry<I>...};
}

}  // namespace function_detail

// `doc` follows the signature line, which is written from `params`.
inline py::object def_function(py::module_ m, const char *name, std::vector<Parameter> params, bool var_keyword,
                               const std::string &doc, FunctionBody body) {
    using namespace function_detail;
    static constexpr auto table = entries(std::make_index_sequence<MAX_FUNCTIONS>());
    if (used == MAX_FUNCTIONS) throw std::runtime_error("tbn::def_function: too many functions in one module");
    std::string signature;
    bool star = false;
    for (auto &p : params) {
        if (p.keyword_only && !star) {
            signature += (signature.empty() ? "" : ", ") + std::string("*");
            star = true;
        }
        signature += (signature.empty() ? "" : ", ") + p.name + (p.required() ? "" : "=" + tbn::repr(p.default_));
    }
    if (var_keyword) signature += (signature.empty() ? "" : ", ") + std::string("**kwargs");
    Slot *s = new Slot();
    s->name = name;
    s->doc = std::string(name) + "(" + signature + ")\n--\n\n" + doc;
    s->params = std::move(params);
    s->var_keyword = var_keyword;
    s->body = body;
    s->def.ml_name = s->name.c_str();
    s->def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(table[used]));
    s->def.ml_flags = METH_VARARGS | METH_KEYWORDS;
    s->def.ml_doc = s->doc.c_str();
    slots[used++] = s;
    py::object fn = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&s->def, m.ptr(), m.attr("__name__").ptr()));
    if (!fn) throw py::error_already_set();
    m.attr(name) = fn;
    return fn;
}

}  // namespace tbn
