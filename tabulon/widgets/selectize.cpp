// Select widgets: `Singleselect` (one choice) and `Multiselect` (several).
//
// The options and their values stay in the kernel; the browser view sees only the
// labels and the positions of the options, and asks for a choice by position (the
// message contract is written down at the top of button.cpp). A chosen option
// therefore gives back exactly the Python object that the caller put in, whether
// it is a text, a number, a tuple or None.
#include "tbn/tbn.hpp"
#include <cmath>
#include "frame.hpp"
#include "select_label.hpp"
#include "tbn/bind.hpp"

// Keeps the options as kernel-side Python lists and a choice only as positions in the synced
// traits `index` and `indices`; `value` and `label` are looked up from those positions at each
// read. New options pass through normalize and the select's own set_options, which carries the old
// choice over. A choice made in Python is turned into positions by find_index, while one from the
// browser arrives as positions and is checked against the option count. Both kinds end in
// single_choose or multi_choose, which write the trait and run the change callbacks.
static tbn::Ref Singleselect, Multiselect;

namespace {

// Options given as plain values, (label, value) pairs or {"label", "value",
// "description"} dicts become three parallel lists.
struct Normalized {
    // The lists have the same length and order, so one position is valid in each. `values` holds
    // the caller's objects, `labels` their full texts, and `trait` the dicts that go to the
    // browser.
    py::list values, labels, trait;
};

// Works in one pass over any iterable; None gives empty lists. For example 3 becomes the label "3"
// with the value 3, ("Low", 1) the label "Low" with the value 1, and a tuple of three items is a
// plain value labelled with its own text.
Normalized normalize(py::handle options) {
    Normalized n;
    if (options.is_none()) return n;
    for (py::handle entry : options) {
        py::object label, value, description = py::str("");
        if (PyDict_Check(entry.ptr())) {
            py::dict d = py::reinterpret_borrow<py::dict>(entry);
            // Each key stands in for the other when one is absent, so {"value": 5} has the label
            // "5". With neither key the lookup of "label" raises KeyError.
            value = d.contains("value") ? py::object(d["value"]) : py::object(d["label"]);
            label = d.contains("label") ? py::object(d["label"]) : value;
            if (d.contains("description") && !py::object(d["description"]).is_none())
                description = py::str(d["description"]);
        } else if ((PyTuple_Check(entry.ptr()) || PyList_Check(entry.ptr())) &&
                   py::len(entry) == 2) {
            label = entry[py::int_(0)];
            value = entry[py::int_(1)];
        } else {
            label = py::reinterpret_borrow<py::object>(entry);
            value = label;
        }
        py::str label_text = py::str(label);
        n.values.append(value);
        n.labels.append(label_text);
        py::dict item;
        // the page's copy: blanks at the ends shown, text it cannot be sent with U+FFFD in place
        item["label"] = tbn::sendable_text(tbnw::select_label(label_text));
        item["description"] = tbn::sendable_text(description);
        n.trait.append(item);
    }
    return n;
}

// The position of `value` among the option values: the same object first, then an
// equal object of the same type (so that 1 does not choose True; a NaN chooses a NaN,
// though it equals nothing), then any equal one.
long find_index(py::handle values_h, py::handle value) {
    // Three passes, from strict to loose, each returning its first hit. With the values [True,
    // 1.0] and the value 1, the first two passes find nothing and the third gives 0, because True
    // == 1. The result is -1 when nothing matches.
    py::list values = py::reinterpret_borrow<py::list>(values_h);
    const long n = static_cast<long>(values.size());
    for (long i = 0; i < n; ++i)
        if (values[i].ptr() == value.ptr()) return i;
    auto equal = [&](py::handle a) {
        // A comparison can raise, for instance when == gives an array without a single truth
        // value. That counts as not equal, and the exception has to be cleared, since further
        // Python calls must not run with one pending.
        int r = PyObject_RichCompareBool(a.ptr(), value.ptr(), Py_EQ);
        if (r < 0) {
            PyErr_Clear();
            return false;
        }
        return r == 1;
    };
    auto nan = [](py::handle a) { return PyFloat_Check(a.ptr()) && std::isnan(PyFloat_AsDouble(a.ptr())); };
    for (long i = 0; i < n; ++i)
        if (Py_TYPE(values[i].ptr()) == Py_TYPE(value.ptr()) && (equal(values[i]) || (nan(values[i]) && nan(value))))
            return i;
    for (long i = 0; i < n; ++i)
        if (equal(values[i])) return i;
    return -1;
}

long option_count(py::handle self) { return static_cast<long>(py::len(self.attr("_option_values"))); }

// Replaces the kernel's lists together, since a position is resolved in both of them. The synced
// `_options` is left to the callers.
void store_options(py::handle self, py::object options, const Normalized &n) {
    self.attr("_options_given") = options;
    self.attr("_option_values") = n.values;
    self.attr("_option_labels") = n.labels;
}

void fire_change(py::handle self) { self.attr("_on_change_callbacks")(self); }

void add_width_class(py::handle self, py::handle width) {
    if (width.is_none()) return;
    self.attr("add_class")(py::str("tabulon-width-") + py::str(width));
}

// ---------------------------------------------------------------- single

long single_index(py::handle self) {
    // `index` is a synced trait, so it can be set past these functions to a number that fits no
    // option. Each read therefore checks the range: with three options 0 to 2 pass, and 3 counts
    // as -1.
    long idx = self.attr("index").cast<long>();
    return (idx >= 0 && idx < option_count(self)) ? idx : -1;
}

// Chooses position `idx` (-1: none); runs the change callbacks when the choice changed.
bool single_choose(py::handle self, long idx, bool notify) {
    // The raw trait is compared as well as the checked position. If `index` holds 7 with three
    // options, single_index gives -1; choosing -1 must still write the trait, or the stray 7 would
    // stay.
    if (idx == single_index(self) && idx == self.attr("index").cast<long>()) return false;
    self.attr("index") = idx;
    if (notify) fire_change(self);
    return true;
}

// None stands for no options, in the constructors and in `options` assignments alike.
py::object options_or_empty(py::object options) {
    return options.is_none() ? py::object(py::list()) : options;
}

// Keeps the chosen value where it still exists, at its new position: with "c" chosen in ["a", "b",
// "c"], the options ["c", "d"] give index 0. The change callbacks do not run, even when the choice
// is lost.
void single_set_options(py::handle self, py::object options) {
    options = options_or_empty(options);
    // Read before store_options, because `value` is resolved in the old lists. It is None both for
    // no choice and for a chosen option whose value is None; `had_value` tells the two apart.
    py::object old_value = self.attr("value");
    bool had_value = single_index(self) >= 0;
    // Runs before anything is stored, so options that raise while being read leave the select as
    // it was.
    Normalized n = normalize(options);
    // Holding the sync sends options and position together; otherwise the browser could see the
    // new options with the old position.
    tbn::with_hold_sync(self, [&] {
        store_options(self, options, n);
        self.attr("_options") = n.trait;
        long idx = had_value ? find_index(n.values, old_value) : -1;
        if (idx < 0 && py::bool_(self.attr("set_soft_value")) && py::len(n.values) > 0) idx = 0;
        self.attr("index") = idx;
    });
}

// ---------------------------------------------------------------- multiple

py::list multi_indices(py::handle self) {
    py::list out;
    long n = option_count(self);
    for (py::handle i : self.attr("indices")) {
        long idx = i.cast<long>();
        if (idx >= 0 && idx < n) out.append(idx);
    }
    return out;
}

// Positions from values (or from positions when `as_positions`), without unknown
// entries and repeats, cut to max_items.
py::list multi_clean(py::handle self, py::handle items, bool as_positions) {
    // The order of first appearance is kept. With three options, max_items 2 and the positions [2,
    // 2, 9, 0, 1], the second 2 is a repeat, 9 is out of range and 1 meets the limit, so the
    // result is [2, 0].
    py::list out;
    if (items.is_none()) return out;
    py::object values = self.attr("_option_values");
    long n = option_count(self);
    py::object max_items = self.attr("max_items");
    for (py::handle item : items) {
        long idx;
        if (as_positions) {
            // Checked before the cast, which would throw for a text or None in the browser's list.
            if (!tbnw::is_plain_int(item)) continue;
            idx = item.cast<long>();
            if (idx < 0 || idx >= n) continue;
        } else {
            idx = find_index(values, item);
            if (idx < 0) continue;
        }
        if (out.contains(py::int_(idx))) continue;
        if (!max_items.is_none() && static_cast<long>(out.size()) >= max_items.cast<long>()) break;
        out.append(idx);
    }
    return out;
}

bool multi_choose(py::handle self, py::list indices, bool notify) {
    // The lists are compared with their order, so going from [0, 2] to [2, 0] counts as a change.
    py::list old = py::list(self.attr("indices"));
    if (old.equal(indices)) return false;
    self.attr("indices") = indices;
    if (notify) fire_change(self);
    return true;
}

void multi_set_options(py::handle self, py::object options) {
    options = options_or_empty(options);
    py::object old_values = self.attr("value");
    Normalized n = normalize(options);
    tbn::with_hold_sync(self, [&] {
        store_options(self, options, n);
        self.attr("_options") = n.trait;
        self.attr("indices") = py::list();
        // Has to follow store_options, because multi_clean searches the stored values. Values that
        // are gone drop out: with "a" and "c" chosen, the options ["c", "d"] leave [0]. No
        // callbacks run.
        self.attr("indices") = multi_clean(self, old_values, false);
    });
}

// The members both selects share; `set_options` is the select's own way of taking
// new options (the `options` setter).
template <typename ClassBuilder>
void common_members(ClassBuilder &cls, void (*set_options)(py::handle, py::object)) {
    cls.attr("_options", tbn::traitlets("List")().attr("tag")("sync"_a = true))
        .attr("placeholder", tbn::sync_trait("Unicode", py::str("")))
        .attr("enabled", tbn::sync_trait("Bool", py::bool_(true)))
        .attr("focus_after_init", tbn::sync_trait("Bool", py::bool_(false)))
        .def("focus", [](py::object self) {
            // A message, not a trait: each call is sent, whereas setting a trait to the value it
            // already has sends nothing.
            py::dict msg;
            msg["type"] = "focus";
            self.attr("send")(msg);
        })
        .property(
            "options", [](py::object self) { return self.attr("_options_given"); },
            [set_options](py::object self, py::object options) { set_options(self, options); });
    tbnw::callback_method(cls, "on_change", "_on_change_callbacks");
}

// Steps shared by both constructors before the options are set.
void common_init_start(py::handle self, py::handle placeholder, bool focus_after_init,
                       bool enabled) {
    // The lists must exist before the options are set, because that step first reads the old
    // `value`, which Multiselect looks up in `_option_values`.
    self.attr("_on_change_callbacks") = tbnw::dispatcher();
    self.attr("_options_given") = py::list();
    self.attr("_option_values") = py::list();
    self.attr("_option_labels") = py::list();
    self.attr("placeholder") = placeholder.is_none() ? py::str("") : py::str(placeholder);
    self.attr("focus_after_init") = focus_after_init;
    self.attr("enabled") = enabled;
}

void common_init_end(py::handle self, py::object on_change, py::handle width,
                     py::handle css_classes) {
    // Runs after the first choice has been made: the handler finds complete state, and a callback
    // given to the constructor is not called for the initial value.
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
    if (!on_change.is_none()) self.attr("on_change")(on_change);
    add_width_class(self, width);
    tbnw::add_classes(self, css_classes);
}

}  // namespace

TBN_MODULE(selectize, m) {
    tbn::Class single(m, "Singleselect", {tbn::ipywidgets("DOMWidget")},
                      "A select for one value. `options` holds plain values, (label, value) "
                      "pairs or dicts with \"label\", \"value\" and an optional "
                      "\"description\"; `value` is the chosen value or None.");
    tbnw::frame(single, "TbnSingleselectView", "TbnSingleselectModel");
    common_members(single, &single_set_options);
    Singleselect.set(
        single.attr("index", tbn::sync_trait("Int", py::int_(-1)))
            .attr("set_soft_value", tbn::sync_trait("Bool", py::bool_(false)))
            .def_init(
                [](py::object self, py::object options, py::object value, py::object placeholder,
                   bool set_soft_value, bool focus_after_init, py::object width, bool enabled,
                   py::object on_change, py::object css_classes, py::kwargs kwargs) {
                    tbn::super(Singleselect.handle(), self).attr("__init__")(**kwargs);
                    common_init_start(self, placeholder, focus_after_init, enabled);
                    // Must be set before the options, since single_set_options reads it to decide
                    // whether to fall back to the first option.
                    self.attr("set_soft_value") = set_soft_value;
                    single_set_options(self, options);
                    // None here means that no value was given, so it is not looked up: with the
                    // options [None, "a"] and no soft value nothing is chosen, while assigning
                    // None to `value` later chooses position 0. The result replaces the position
                    // that single_set_options chose.
                    long idx = value.is_none() ? -1 : find_index(self.attr("_option_values"), value);
                    if (idx < 0 && set_soft_value && option_count(self) > 0) idx = 0;
                    single_choose(self, idx, false);
                    common_init_end(self, on_change, width, css_classes);
                },
                py::kw_only(), py::arg("options") = py::none(), py::arg("value") = py::none(),
                py::arg("placeholder") = "", py::arg("set_soft_value") = false,
                py::arg("focus_after_init") = false, py::arg("width") = py::none(),
                py::arg("enabled") = true, py::arg("on_change") = py::none(),
                py::arg("css_classes") = py::none())
            .property(
                "value",
                [](py::object self) -> py::object {
                    long idx = single_index(self);
                    if (idx < 0) return py::none();
                    return self.attr("_option_values")[py::int_(idx)];
                },
                [](py::object self, py::object value) {
                    // A value among the options chooses it; None clears the choice
                    // (unless the select always holds one); any other value leaves
                    // the choice as it was.
                    long idx = find_index(self.attr("_option_values"), value);
                    if (idx < 0 && (!value.is_none() || py::bool_(self.attr("set_soft_value"))))
                        return;
                    single_choose(self, idx, true);
                })
            .property("label",
                      [](py::object self) -> py::object {
                          long idx = single_index(self);
                          if (idx < 0) return py::none();
                          return self.attr("_option_labels")[py::int_(idx)];
                      })
            .def("_handle_message_from_js",
                 [](py::object self, py::object widget, py::object content, py::object buffers) {
                     if (tbnw::message_type(content) != "on_change") return;
                     py::dict d = py::reinterpret_borrow<py::dict>(content);
                     bool changed = false;
                     if (d.contains("index") && tbnw::is_plain_int(d["index"]) &&
                         py::bool_(self.attr("enabled"))) {
                         long idx = py::object(d["index"]).cast<long>();
                         long n = option_count(self);
                         // With three options the browser may choose -1 to 2, where -1 clears. A
                         // select that always holds a value refuses -1, except when it has no
                         // options and -1 is its only possible state.
                         bool refused = idx < -1 || idx >= n ||
                                        (idx == -1 && py::bool_(self.attr("set_soft_value")) && n > 0);
                         if (!refused) changed = single_choose(self, idx, true);
                     }
                     // When the kernel keeps its index, the trait does not change and nothing is
                     // synced by itself, so the state is sent back to correct a view that already
                     // shows another choice.
                     if (!changed) self.attr("send_state")("index");
                 },
                 py::arg("widget"), py::arg("content"), py::arg("buffers") = py::none())
            .finish());
    tbn::register_widget(Singleselect.get());

    tbn::Class multi(m, "Multiselect", {tbn::ipywidgets("DOMWidget")},
                     "A select for several values. `options` as for Singleselect; `value` is "
                     "the list of chosen values, empty when nothing is chosen; `max_items` "
                     "limits the number of choices (None: no limit).");
    tbnw::frame(multi, "TbnMultiselectView", "TbnMultiselectModel");
    common_members(multi, &multi_set_options);
    Multiselect.set(
        multi.attr("indices", tbnw::sync_list("Int"))
            .attr("max_items", tbn::traitlets("Int")(py::none(), "allow_none"_a = true)
                                   .attr("tag")("sync"_a = true))
            .attr("select_on_tab", tbn::sync_trait("Bool", py::bool_(false)))
            .def_init(
                [](py::object self, py::object options, py::object value, py::object placeholder,
                   py::object max_items, bool focus_after_init, py::object width, bool enabled,
                   bool select_on_tab, py::object on_change, py::object css_classes,
                   py::kwargs kwargs) {
                    tbn::super(Multiselect.handle(), self).attr("__init__")(**kwargs);
                    common_init_start(self, placeholder, focus_after_init, enabled);
                    // Needed before the options and the value are set, because multi_clean reads
                    // the limit each time it runs.
                    self.attr("max_items") = max_items;
                    self.attr("select_on_tab") = select_on_tab;
                    multi_set_options(self, options);
                    multi_choose(self, multi_clean(self, value, false), false);
                    common_init_end(self, on_change, width, css_classes);
                },
                py::kw_only(), py::arg("options") = py::none(), py::arg("value") = py::none(),
                py::arg("placeholder") = "", py::arg("max_items") = py::none(),
                py::arg("focus_after_init") = false, py::arg("width") = py::none(),
                py::arg("enabled") = true, py::arg("select_on_tab") = false,
                py::arg("on_change") = py::none(), py::arg("css_classes") = py::none())
            .property(
                "value",
                [](py::object self) {
                    // A new list at each read, so changing it in place does not alter the choice;
                    // `value` has to be assigned.
                    py::list out;
                    py::object values = self.attr("_option_values");
                    for (py::handle i : multi_indices(self)) out.append(values[i]);
                    return out;
                },
                [](py::object self, py::object value) {
                    // Unknown values are dropped and the rest becomes the whole choice; None or an
                    // empty list clears it. In Singleselect an unknown value leaves the choice
                    // alone.
                    multi_choose(self, multi_clean(self, value, false), true);
                })
            .property("label",
                      [](py::object self) {
                          py::list out;
                          py::object labels = self.attr("_option_labels");
                          for (py::handle i : multi_indices(self)) out.append(labels[i]);
                          return out;
                      })
            .def("_handle_message_from_js",
                 [](py::object self, py::object widget, py::object content, py::object buffers) {
                     if (tbnw::message_type(content) != "on_change") return;
                     py::dict d = py::reinterpret_borrow<py::dict>(content);
                     bool changed = false;
                     if (d.contains("indices") && PyList_Check(py::object(d["indices"]).ptr()) &&
                         py::bool_(self.attr("enabled")))
                         changed = multi_choose(self, multi_clean(self, d["indices"], true), true);
                     // With max_items 2 and [0, 1] chosen, a request for [0, 1, 2] is cut to [0,
                     // 1] and changes nothing; sending the state back takes the surplus choice out
                     // of the view.
                     if (!changed) self.attr("send_state")("indices");
                 },
                 py::arg("widget"), py::arg("content"), py::arg("buffers") = py::none())
            .finish());
    tbn::register_widget(Multiselect.get());
}
