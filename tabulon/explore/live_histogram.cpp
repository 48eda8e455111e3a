// The live histogram of a numeric column: an exploration view that the user zooms
// in the figure, re-limits with two number inputs and re-bins with a bin-width
// input and slider, and whose plotting code can be copied.
//
// All state lives in one dictionary, `_state` (14 keys, see init_embeddable). Every
// handled control event runs one update cycle (the decorator `triggers_rendering`):
// request number + 1, the handler, the code export, the control update, then the
// figure update off the kernel thread. Two drawings: an interactive plotly figure,
// or, for more than 100,000 values or a span above 1e9, a static SVG picture drawn
// in the kernel from bin counts (the browser never receives the values).
//
// The bin arithmetic is Python's: ints stay ints, true division, math.ceil, log10 as
// ln(x)/ln(10), built-in round. Only the counting of the static picture is done here
// on the numpy buffer, with the GIL released.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../transformations/column_code.hpp"

static tbn::Ref LiveHistogram, ThisModule;

namespace {

// The most bins a typed bin width may ask for.
const long MAX_NUMBER_OF_BINS = 10000;

// More values than this are drawn as the static picture.
const long STATIC_PICTURE_ABOVE = 100000;

// Values this near the largest float overflow in the arithmetic of the drawing (the
// axis' pixels, the bars' widths): the static picture and its exported code then
// show them divided by a power of ten, which the axis' title names.
const double LARGEST_DRAWN_MAGNITUDE = 1e300;

py::object math(const char *name) { return tbn::import("math", name); }
py::object widgets(const char *name) { return tbn::ipywidgets(name); }
py::object builtin(const char *name) { return tbn::builtin(name); }

py::dict state_of(py::handle self) { return self.attr("_state"); }

py::object log10_(py::object x) { return math("log")(x) / math("log")(10); }

// numpy scalars become the interpreter's numbers, so that the arithmetic, the inputs
// and the exported code see plain ints and floats.
py::object plain(py::object value) {
    if (py::isinstance(value, tbn::import("numpy", "generic"))) return value.attr("item")();
    return value;
}

bool is_finite_number(py::handle value) {
    if (!PyNumber_Check(value.ptr()) || PyBool_Check(value.ptr())) return false;
    try {
        return tbn::truthy(math("isfinite")(value));
    } catch (py::error_already_set &) {
        return false;
    }
}

// ---------------------------------------------------------------- bin arithmetic

py::object get_max_bin_width(py::object self, py::object range_size) {
    py::object power = math("ceil")(log10_(range_size));
    py::object scale = py::reinterpret_steal<py::object>(
        PyNumber_Power(py::int_(10).ptr(), (power - py::int_(1)).ptr(), Py_None));
    if (!scale) throw py::error_already_set();
    py::object onesy = py::int_(1) * scale;
    py::object fivesy = py::float_(0.5) * scale;
    py::object two_point_fivesy = py::float_(0.25) * scale;
    py::int_ five(5);
    if (range_size / onesy >= five) return onesy;
    if (range_size / fivesy >= five) return fivesy;
    if (range_size / two_point_fivesy >= five) return two_point_fivesy;
    return onesy / py::int_(10);
}

py::object get_min_bin_width(py::object self, py::object range_size) {
    return self.attr("_get_max_bin_width")(range_size) / py::int_(10);
}

py::object round_relatively(py::object self, py::object target, py::object relative, py::object precision) {
    if (relative.is_none()) relative = target;
    py::object magnitude = relative.equal(py::int_(0)) ? py::object(py::int_(0))
                                                       : math("ceil")(log10_(builtin("abs")(relative)));
    py::object rounding = precision - magnitude;
    return builtin("round")(target, rounding);
}

// The width of the limits: at most the largest float, where values near both ends of
// the floats would overflow to infinity, which no bin width can divide.
py::object span_of(py::dict st) {
    py::object span = builtin("abs")(py::object(st["limit_max"]) - py::object(st["limit_min"]));
    py::object largest = tbn::import("sys", "float_info").attr("max");
    return tbn::truthy(math("isinf")(span)) ? largest : span;
}

// The bins cover the limits also where their width overflows a float: each limit is
// divided by the bin width first.
py::object number_of_bins_for(py::object self, py::object new_bin_width) {
    py::dict st = state_of(self);
    py::object low = st["limit_min"], high = st["limit_max"];
    py::object span = builtin("abs")(high - low);
    py::object bins = tbn::truthy(math("isinf")(span)) ? high / new_bin_width - low / new_bin_width
                                                       : span / new_bin_width;
    return builtin("max")(1, math("ceil")(bins));
}

void update_zoom_stack(py::object self) {
    py::dict st = state_of(self);
    py::list pair;
    pair.append(st["limit_min"]);
    pair.append(st["limit_max"]);
    py::list stack = st["zoom_history"];
    if (py::len(stack) > 0 && py::object(stack[py::len(stack) - 1]).equal(pair)) return;
    stack.append(pair);
    if (py::len(stack) >= 2) st["undo_zoom_disabled"] = false;
}

void derive_state(py::object self) {
    py::dict st = state_of(self);
    py::object old_number_of_bins = st["number_of_bins"];
    py::object range_ = span_of(st);
    py::object step_size = self.attr("_get_min_bin_width")(range_);
    py::object steps = builtin("max")(1, math("ceil")(range_ / old_number_of_bins / step_size));
    py::object bin_width_rough = steps * step_size;
    py::object bin_width_rounded = self.attr("round_relatively")(bin_width_rough);
    self.attr("_update_zoom_stack")();
    st["bin_width_value"] = bin_width_rounded;
    st["bin_width_min"] = self.attr("_get_min_bin_width")(range_);
    st["bin_width_max"] = self.attr("_get_max_bin_width")(range_);
    st["bin_width_step"] = step_size;
    st["number_of_bins"] = self.attr("_calculate_new_number_of_bins")(bin_width_rounded);
}

// ---------------------------------------------------------------- messages
// Refused input is reported below the figure; the state and the figure stay.

void show_message(py::handle self, const std::string &html, const char *type = "warning") {
    if (!py::hasattr(self, "message_outlet")) return;
    py::object notice = tbn::import("tabulon.helper", "notification")(html, "type"_a = type);
    self.attr("message_outlet").attr("children") = py::make_tuple(notice);
}

void clear_message(py::handle self) {
    if (py::hasattr(self, "message_outlet")) self.attr("message_outlet").attr("children") = py::tuple();
}

void show_error(py::handle self, const py::error_already_set &err) {
    show_message(self,
                 "The histogram could not be drawn: " +
                     tbn::html_escape(tbn::str(err.type().attr("__name__")) + ": " + tbn::str(err.value())),
                 "error");
}

// ---------------------------------------------------------------- handlers

void change_limits(py::object self, py::object change) {
    py::dict st = state_of(self);
    py::object low = self.attr("min_value_input").attr("value");
    py::object high = self.attr("max_value_input").attr("value");
    if (!is_finite_number(low) || !is_finite_number(high) || !(low < high)) {
        show_message(self, "The minimum must be a number below the maximum.");
        return;
    }
    st["limit_min"] = low;
    st["limit_max"] = high;
    self.attr("_calculate_and_set_new_derived_state")();
}

void change_bin_width(py::object self, py::object change) {
    py::dict st = state_of(self);
    py::object width = change["new"];
    if (!is_finite_number(width) || !(width > py::int_(0))) {
        show_message(self, "The bin width must be a number greater than 0.");
        return;
    }
    py::object bins = self.attr("_calculate_new_number_of_bins")(width);
    if (bins > py::int_(MAX_NUMBER_OF_BINS)) {
        show_message(self, "This bin width is too small: it would make more than " +
                               std::to_string(MAX_NUMBER_OF_BINS) + " bins.");
        return;
    }
    st["bin_width_value"] = width;
    st["number_of_bins"] = bins;
}

void zoom_histogram(py::object self, py::object xaxis, py::object xrange) {
    // A range without two distinct, finite, ascending ends (autorange, a click
    // without a drag) keeps the previous limits.
    if (xrange.is_none() || py::len(xrange) != 2) return;
    py::object low = xrange[py::int_(0)], high = xrange[py::int_(1)];
    if (!is_finite_number(low) || !is_finite_number(high) || !(low < high)) return;
    py::dict st = state_of(self);
    py::object range_ = builtin("abs")(high - low);
    py::object new_min = self.attr("round_relatively")(low, "relative"_a = range_);
    py::object new_max = self.attr("round_relatively")(high, "relative"_a = range_);
    if (!(new_min < new_max)) return;
    st["limit_min"] = new_min;
    st["limit_max"] = new_max;
    self.attr("_calculate_and_set_new_derived_state")();
}

void undo_zoom(py::object self, py::object button) {
    py::dict st = state_of(self);
    py::list stack = st["zoom_history"];
    if (py::len(stack) < 2) return;
    stack.attr("pop")();
    py::object top = stack[py::len(stack) - 1];
    st["limit_min"] = top[py::int_(0)];
    st["limit_max"] = top[py::int_(1)];
    if (py::len(stack) == 1) st["undo_zoom_disabled"] = true;
    self.attr("_calculate_and_set_new_derived_state")();
}

void reset_zoom(py::object self, py::object button) {
    py::dict st = state_of(self);
    py::list stack = st["zoom_history"];
    py::object first = stack[0];
    st["limit_min"] = first[py::int_(0)];
    st["limit_max"] = first[py::int_(1)];
    stack.attr("clear")();
    stack.append(first);
    st["undo_zoom_disabled"] = true;
    self.attr("_calculate_and_set_new_derived_state")();
}

// The update cycle around a handler. Events that arrive while the view is being
// built, or while _update_gui writes into the controls, are dropped.
py::object triggers_rendering(py::object handler) {
    py::object wrapper = py::cpp_function(
        [handler](py::object self, py::args args, py::kwargs kwargs) {
            py::dict st = state_of(self);
            if (tbn::truthy(st["rendering"])) return;
            py::object rendering_id = py::object(st["rendering_id"]) + py::int_(1);
            st["rendering_id"] = rendering_id;
            clear_message(self);
            handler(self, *args, **kwargs);
            self.attr("_update_code_export")();
            self.attr("_update_gui")(rendering_id);
        },
        py::name(tbn::str(py::getattr(handler, "__name__", py::str("handler"))).c_str()),
        py::is_method(ThisModule.handle()));
    return wrapper;
}

// ---------------------------------------------------------------- update cycle

void update_gui(py::object self, py::object rendering_id) {
    py::dict st = state_of(self);
    if (tbn::truthy(st["rendering"])) return;
    st["rendering"] = true;
    try {
        self.attr("min_value_input").attr("value") = st["limit_min"];
        self.attr("max_value_input").attr("value") = st["limit_max"];
        self.attr("bin_width_input").attr("value") = st["bin_width_value"];
        py::object slider = self.attr("bin_width_slider");
        slider.attr("step") = st["bin_width_step"];
        // The slider's minimum never exceeds its maximum between two writes.
        if (py::object(st["bin_width_min"]) > slider.attr("max")) {
            slider.attr("max") = st["bin_width_max"];
            slider.attr("min") = st["bin_width_min"];
        } else {
            slider.attr("min") = st["bin_width_min"];
            slider.attr("max") = st["bin_width_max"];
        }
        slider.attr("value") = st["bin_width_value"];
        self.attr("undo_zoom_button").attr("disabled") = st["undo_zoom_disabled"];
    } catch (...) {
        st["rendering"] = false;
        throw;
    }
    if (!py::object(st["rendering_id"]).equal(rendering_id)) {
        st["rendering"] = false;
        return;
    }
    try {
        tbn::import("tabulon.helper", "execute_asynchronously")(self.attr("_update_figure_widget"), rendering_id);
    } catch (...) {
        st["rendering"] = false;
        throw;
    }
    st["rendering"] = false;
}

// Runs off the kernel thread, where nobody would see an exception: errors are shown
// in the view.
void update_figure_widget(py::object self, py::object rendering_id) {
    py::dict st = state_of(self);
    try {
        if (py::str(st["plotting_backend"]).equal(py::str("seaborn"))) {
            self.attr("_create_seaborn_svg")(rendering_id);
        } else {
            py::object fig = self.attr("fig_widget");
            py::object batch = fig.attr("batch_update")();
            batch.attr("__enter__")();
            try {
                py::list range;
                range.append(st["limit_min"]);
                range.append(st["limit_max"]);
                fig.attr("layout").attr("xaxis").attr("range") = range;
                py::dict xbins;
                xbins["start"] = st["limit_min"];
                xbins["end"] = st["limit_max"];
                xbins["size"] = st["bin_width_value"];
                self.attr("histogram_trace").attr("xbins") = xbins;
            } catch (py::error_already_set &) {
                batch.attr("__exit__")(py::none(), py::none(), py::none());
                throw;
            }
            batch.attr("__exit__")(py::none(), py::none(), py::none());
        }
    } catch (py::error_already_set &e) {
        show_error(self, e);
        if (py::hasattr(self, "loader_outlet")) self.attr("loader_outlet").attr("children") = py::tuple();
    }
    self.attr("copy_code_button").attr("copy_string") = st["code_export"];
}

// ---------------------------------------------------------------- static picture

// The column's values as float64, kept once per view for the static picture.
py::object float_values(py::object self) {
    if (py::hasattr(self, "_tbn_float_values")) return self.attr("_tbn_float_values");
    py::object values = state_of(self)["series"].attr("to_numpy")("dtype"_a = "float64");
    values = tbn::import("numpy", "ascontiguousarray")(values);
    self.attr("_tbn_float_values") = values;
    return values;
}

// Row counts per bin of the values in [low, high] over the edges, as numpy's
// histogram counts them: bins are closed on the left, the last also on the right.
std::vector<long long> count_bins(const double *data, Py_ssize_t n, const std::vector<double> &edges, double low,
                                  double high) {
    const long nbins = static_cast<long>(edges.size()) - 1;
    std::vector<long long> counts(static_cast<size_t>(nbins), 0);
    if (nbins < 1) return counts;
    const double first = edges.front(), last = edges.back();
    // (limits further apart than the largest float: each is divided first)
    const double width = std::isfinite(last - first) ? (last - first) / nbins : last / nbins - first / nbins;
    // A multiplication instead of a division per value: the estimate is corrected
    // against the edges below, so rounding never puts a value into the wrong bin.
    const double per_width = width > 0 && std::isfinite(1.0 / width) ? 1.0 / width : 0.0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const double x = data[i];
        if (!(x >= low && x <= high && x >= first && x <= last)) continue;
        // x - first is not negative here: truncation is the floor.
        long k = static_cast<long>((x - first) * per_width);
        if (k < 0) k = 0;
        if (k > nbins - 1) k = nbins - 1;
        while (k > 0 && x < edges[static_cast<size_t>(k)]) --k;
        while (k < nbins - 1 && x >= edges[static_cast<size_t>(k + 1)]) ++k;
        ++counts[static_cast<size_t>(k)];
    }
    return counts;
}

// The edge `i` bins above `start`. Between limits further apart than the largest
// float, i * width alone may overflow: the halves are added then. An edge past the
// largest float is that float.
double edge_at(double start, double width, long i) {
    double edge = start + i * width;
    if (!std::isfinite(edge)) edge = 2 * (start / 2 + i * (width / 2));
    const double largest = std::numeric_limits<double>::max();
    return std::max(-largest, std::min(edge, largest));
}

// 1, or the power of ten that brings limits near the largest float to a few units.
double picture_scale(py::dict st) {
    const double low = py::float_(st["limit_min"]).cast<double>(), high = py::float_(st["limit_max"]).cast<double>();
    const double magnitude = std::max(std::fabs(low), std::fabs(high));
    if (!(magnitude > LARGEST_DRAWN_MAGNITUDE)) return 1.0;
    return std::pow(10.0, std::floor(std::log10(magnitude)));
}

std::string scale_text(double scale) { return "1e" + std::to_string(static_cast<int>(std::lround(std::log10(scale)))); }

bool stale(py::handle self, py::handle rendering_id) {
    return !py::object(state_of(self)["rendering_id"]).equal(py::reinterpret_borrow<py::object>(rendering_id));
}

void create_seaborn_svg(py::object self, py::object rendering_id) {
    if (stale(self, rendering_id)) return;
    py::dict st = state_of(self);
    py::object start = st["limit_min"], end = st["limit_max"], width = st["bin_width_value"];
    long nbins = py::int_(st["number_of_bins"]).cast<long>();
    const double start_d = py::float_(start).cast<double>(), width_d = py::float_(width).cast<double>();
    const double low = start_d, high = py::float_(end).cast<double>();
    std::vector<double> edges(static_cast<size_t>(nbins) + 1);
    for (long i = 0; i <= nbins; ++i) edges[static_cast<size_t>(i)] = edge_at(start_d, width_d, i);

    py::object spinner = widgets("HTML")(
        "value"_a = py::str(tbn::import("tabulon.explore.base", "css_spinner")()) + py::str(" Loading ..."));
    self.attr("loader_outlet").attr("children") = py::make_tuple(spinner);

    // Count once over the values between the limits (both included).
    py::array_t<double> values = float_values(self);
    std::vector<long long> counts;
    {
        const double *data = values.data();
        Py_ssize_t n = values.size();
        tbn::without_gil([&] {
            counts = count_bins(data, n, edges, low, high);
        });
    }
    if (stale(self, rendering_id)) return;

    // Each request draws on its own figure: no shared pyplot state between threads.
    py::object np = tbn::import("numpy");
    const double scale = picture_scale(state_of(self));
    // (drawn at the edges that the exported code writes)
    std::vector<double> drawn = edges;
    if (scale != 1.0)
        for (long i = 0; i <= nbins; ++i) drawn[static_cast<size_t>(i)] = start_d / scale + i * (width_d / scale);
    py::object edge_array = np.attr("array")(drawn);
    py::object count_array = np.attr("array")(counts, "dtype"_a = "float64");
    // The tight layout is applied while the figure is saved (one drawing, not two).
    py::object figure = tbn::import("matplotlib.figure", "Figure")("figsize"_a = py::make_tuple(5.12, 3.84),
                                                                   "layout"_a = "tight");
    py::object ax = figure.attr("add_subplot")();
    py::object left_edges = edge_array[py::slice(0, nbins, 1)];
    tbn::import("seaborn", "histplot")("x"_a = left_edges, "weights"_a = count_array,
                                       "bins"_a = edge_array.attr("tolist")(), "ax"_a = ax);
    std::string title = tbn::str(self.attr("column"));
    if (scale != 1.0) title += " (\u00d7" + scale_text(scale) + ")";
    ax.attr("set_xlabel")(title);
    py::object buffer = tbn::import("io", "BytesIO")();
    figure.attr("savefig")(buffer, "format"_a = "svg");
    py::object svg = buffer.attr("getvalue")().attr("decode")("utf-8");
    if (stale(self, rendering_id)) return;

    py::dict data;
    data["image/svg+xml"] = svg;
    py::dict record;
    record["output_type"] = "display_data";
    record["data"] = data;
    record["metadata"] = py::dict();
    self.attr("fig_widget").attr("outputs") = py::make_tuple(record);
    self.attr("loader_outlet").attr("children") = py::tuple();
}

// The first static picture of a process imports seaborn (with scipy's statistics and
// matplotlib: more than a second and a half) and loads matplotlib's fonts. A view of a
// frame with more rows than that picture starts from does it ahead, off the kernel
// thread, while the user reads: a picture of two bins, drawn as the real one is and
// dropped.
void prepare_static_picture() {
    py::object figure = tbn::import("matplotlib.figure", "Figure")("figsize"_a = py::make_tuple(5.12, 3.84),
                                                                   "layout"_a = "tight");
    py::object ax = figure.attr("add_subplot")();
    py::list left, counts, edges;
    for (double x : {0.0, 1.0}) left.append(x);
    for (double x : {1.0, 2.0}) counts.append(x);
    for (double x : {0.0, 1.0, 2.0}) edges.append(x);
    tbn::import("seaborn", "histplot")("x"_a = left, "weights"_a = counts, "bins"_a = edges, "ax"_a = ax);
    ax.attr("set_xlabel")("x");
    figure.attr("savefig")(tbn::import("io", "BytesIO")(), "format"_a = "svg");
}

// ---------------------------------------------------------------- controls

py::object float_text(py::object value, const char *description) {
    py::object input = widgets("FloatText")("value"_a = value, "description"_a = description);
    return input;
}

void add_classes(py::handle widget, std::initializer_list<const char *> classes) {
    for (const char *c : classes) widget.attr("add_class")(c);
}

void init_fig_widget(py::object self) {
    py::dict st = state_of(self);
    if (py::str(st["plotting_backend"]).equal(py::str("seaborn"))) {
        self.attr("fig_widget") = widgets("Output")();
        self.attr("_update_figure_widget")(0);
        return;
    }
    py::object go = tbn::import("plotly.graph_objects");
    py::object w = st["bin_width_value"];
    py::dict xbins;
    // One bin beyond each limit, no further than the largest float: the page is sent no inf.
    const double largest = std::numeric_limits<double>::max();
    auto within = [largest](py::object edge) -> py::object {
        double value = py::float_(edge).cast<double>();
        return std::isinf(value) ? py::object(py::float_(std::copysign(largest, value))) : edge;
    };
    xbins["start"] = within(py::object(st["limit_min"]) - w);
    xbins["end"] = within(py::object(st["limit_max"]) + w);
    xbins["size"] = w;
    py::object trace = go.attr("Histogram")("x"_a = st["series"], "xbins"_a = xbins);
    py::dict yaxis;
    yaxis["title"] = "Count";
    yaxis["fixedrange"] = true;
    py::object layout = go.attr("Layout")(
        "yaxis"_a = yaxis, "bargap"_a = 0.05, "width"_a = 500, "height"_a = 300,
        "margin"_a = go.attr("layout").attr("Margin")("l"_a = 0, "r"_a = 0, "b"_a = 0, "t"_a = 0));
    py::list data;
    data.append(trace);
    py::object fig = tbn::figure_widget("data"_a = data, "layout"_a = layout);
    self.attr("fig_widget") = fig;
    fig.attr("layout").attr("xaxis").attr("on_change")(self.attr("_zoom_histogram"), "range");
    self.attr("histogram_trace") = fig.attr("data")[py::int_(0)];
}

void init_gui(py::object self) {
    py::dict st = state_of(self);
    st["rendering"] = true;

    py::object min_input = float_text(st["limit_min"], "Min:");
    self.attr("min_value_input") = min_input;
    min_input.attr("observe")(self.attr("_change_limits"), "names"_a = "value");
    add_classes(min_input, {"tabulon-input", "tabulon-float-text", "tabulon-input-md"});
    py::object max_input = float_text(st["limit_max"], "Max:");
    self.attr("max_value_input") = max_input;
    max_input.attr("observe")(self.attr("_change_limits"), "names"_a = "value");
    add_classes(max_input, {"tabulon-input", "tabulon-float-text", "tabulon-input-md"});
    py::object width_input = float_text(st["bin_width_value"], "Bin width:");
    self.attr("bin_width_input") = width_input;
    width_input.attr("observe")(self.attr("_change_bin_width"), "names"_a = "value");
    add_classes(width_input, {"tabulon-input", "tabulon-float-text", "tabulon-input-md"});

    py::object slider = widgets("FloatSlider")(
        "description"_a = "Bin width:", "continuous_update"_a = false, "orientation"_a = "horizontal",
        "readout"_a = false, "value"_a = st["bin_width_value"], "min"_a = st["bin_width_min"],
        "max"_a = st["bin_width_max"], "step"_a = st["bin_width_step"]);
    self.attr("bin_width_slider") = slider;
    slider.attr("observe")(self.attr("_change_bin_width"), "names"_a = "value");
    add_classes(slider, {"tabulon-input-md", "tabulon-hide-label"});

    self.attr("copy_code_button") = tbn::import("tabulon.widgets", "ClipboardButton")();
    // Carries the code from the start, also in the interactive drawing.
    self.attr("copy_code_button").attr("copy_string") = st["code_export"];
    self.attr("loader_outlet") = widgets("VBox")();
    self.attr("message_outlet") = widgets("VBox")();

    self.attr("_init_fig_widget")();

    py::object button = tbn::import("tabulon.widgets", "Button");
    self.attr("undo_zoom_button") =
        button("description"_a = "Undo zoom", "disabled"_a = st["undo_zoom_disabled"],
               "on_click"_a = self.attr("_undo_zoom"));
    self.attr("reset_zoom_button") = button("description"_a = "Reset zoom", "on_click"_a = self.attr("_reset_zoom"));
    self.attr("top_buttons") = widgets("HBox")(
        "children"_a = py::make_tuple(self.attr("copy_code_button"), self.attr("undo_zoom_button"),
                                      self.attr("reset_zoom_button")),
        "layout"_a = widgets("Layout")("margin"_a = "0 0 0 42px"));
    self.attr("limit_box") = widgets("VBox")("children"_a = py::make_tuple(min_input, max_input));
    self.attr("bin_width_box") = widgets("VBox")("children"_a = py::make_tuple(width_input, slider));

    size_t left_out = py::int_(py::getattr(self, "_tbn_left_out", py::int_(0))).cast<size_t>();
    std::string heading = "<h4>Histogram</h4>";
    if (left_out > 0)
        heading += "<p>" + std::to_string(left_out) + (left_out == 1 ? " infinite value is" : " infinite values are") +
                   " left out of the histogram.</p>";
    self.attr("set_content")(widgets("HTML")("value"_a = py::str(heading)), self.attr("top_buttons"),
                             self.attr("loader_outlet"), self.attr("fig_widget"),
                             widgets("HBox")("children"_a = py::make_tuple(self.attr("limit_box"),
                                                                           self.attr("bin_width_box"))),
                             self.attr("message_outlet"));
    st["rendering"] = false;
}

// ---------------------------------------------------------------- code export

std::string literal(py::handle value) {
    return tbn::import("tabulon.helper", "string_to_code")(value).cast<std::string>();
}

// The DataFrame's name in the user's code, and whether the user imported a module.
// A view shown from a cell has no manager: the user's namespace answers instead.
std::string df_name(py::object self) {
    py::object manager = py::getattr(self, "df_manager", py::none());
    if (!manager.is_none()) return tbn::str(manager.attr("get_current_df_name")());
    py::object symbols = tbn::import("tabulon.setup.user_symbols", "get_user_symbols")();
    py::list names = tbn::import("tabulon.helper", "get_dataframe_variable_names")(self.attr("df"), symbols);
    for (py::handle name : names) {
        std::string text = tbn::str(name);
        if (tbn::truthy(py::str(text).attr("isidentifier")()) &&
            !tbn::truthy(tbn::import("keyword", "iskeyword")(text)))
            return text;
    }
    return "df";
}

bool user_imported(py::object self, py::object module) {
    py::object manager = py::getattr(self, "df_manager", py::none());
    if (!manager.is_none()) return tbn::truthy(manager.attr("user_imported")(module));
    py::object symbols = tbn::import("tabulon.setup.user_symbols", "get_user_symbols")();
    for (py::handle value : symbols.attr("values")())
        if (value.is(module)) return true;
    return false;
}

bool is_float16(py::handle series) {
    py::object dtype = series.attr("dtype");
    return py::isinstance(dtype, tbn::import("numpy", "dtype")) && tbn::str(dtype.attr("kind")) == "f" &&
           dtype.attr("itemsize").cast<int>() == 2;
}

void update_code_export(py::object self) {
    std::string name = df_name(self);
    py::dict st = state_of(self);
    py::object column = self.attr("column");
    // A label such as an Interval or a date is written as the expression that builds it.
    std::set<std::string> uses;
    std::string label = tbncols::label_code(column, uses);
    std::string selected = name + "[" + label + "]";
    // The page makes no array of float16 values: such a column is drawn as float32.
    if (is_float16(self.attr("df")[column])) selected += ".astype('float32')";
    std::string start = literal(st["limit_min"]), end = literal(st["limit_max"]),
                width = literal(st["bin_width_value"]);
    for (const std::string *number : {&start, &end, &width})
        if (number->rfind("pd.", 0) == 0) uses.insert("pandas as pd");

    std::string code;
    for (const std::string &module : uses)
        if (module != "pandas as pd" || !user_imported(self, tbn::import("pandas"))) code += "import " + module + "\n";
    if (py::str(st["plotting_backend"]).equal(py::str("seaborn"))) {
        if (!user_imported(self, tbn::import("seaborn"))) code += "import seaborn as sns\n";
        // The column's extremes, taken once when the view was built (the series never changes).
        py::tuple extremes = self.attr("_tbn_extremes");
        std::string filter;
        if (!py::object(extremes[0]).equal(st["limit_min"]) || !py::object(extremes[1]).equal(st["limit_max"]))
            filter = ".loc[(" + selected + " >= " + start + ") & (" + selected + " <= " + end + ")]";
        long edges = py::int_(st["number_of_bins"]).cast<long>() + 1;
        std::string edge = start + " + i*" + width;
        std::string values = name + filter + "[" + label + "]";
        const double scale = picture_scale(st);
        if (scale != 1.0) {  // the values, start and width in units of the scale
            py::float_ by(scale);
            edge = literal(py::float_(st["limit_min"]) / by) + " + i*" + literal(py::float_(st["bin_width_value"]) / by);
            values += " / " + scale_text(scale);
        }
        code += "sns.histplot(" + values + ",\n";
        code += "             bins=[" + edge + " for i in range(" + std::to_string(edges) + ")], kde=False)";
    } else {
        if (!user_imported(self, tbn::import("plotly.graph_objects"))) code += "import plotly.graph_objects as go\n";
        code += "go.Figure(\n";
        code += "    data=[go.Histogram(x=" + selected + ", xbins={\"start\": " + start + ", \"end\": " + end +
                ", \"size\": " + width + "})],\n";
        code += "    layout=go.Layout(title=" + literal(py::str("Histogram of ") + py::str(column)) +
                ", yaxis={\"title\": \"Count\"}, bargap=0.05),\n";
        code += "    )";
    }
    st["code_export"] = py::str(code);
}

// ---------------------------------------------------------------- construction

// The smallest and the largest value of a column without missing values. A column of
// plain numpy numbers is read by numpy at once (pandas' reductions would look for
// missing values first); other columns go through pandas.
std::pair<py::object, py::object> smallest_and_largest(py::object series) {
    py::object dtype = series.attr("dtype");
    if (py::isinstance(dtype, tbn::import("numpy", "dtype"))) {
        const std::string kind = tbn::str(dtype.attr("kind"));
        if (kind == "f" || kind == "i" || kind == "u") {
            py::object values = series.attr("to_numpy")();
            return {values.attr("min")(), values.attr("max")()};
        }
    }
    return {series.attr("min")(), series.attr("max")()};
}

// The values a histogram of `column` draws: without missing values, float16 as
// float32 (the page makes no array of float16 values, and float32 holds each of them
// exactly), infinite values left out (they have no place on the axis) and counted.
std::pair<py::object, size_t> drawn_values(py::object column) {
    py::object series = column.attr("dropna")();
    if (is_float16(series)) series = series.attr("astype")("float32");
    py::object finite = tbn::import("numpy", "isfinite")(series.attr("to_numpy")("dtype"_a = "float64"));
    size_t left_out = py::len(series) - py::int_(finite.attr("sum")()).cast<size_t>();
    if (left_out > 0) series = series[finite];
    return {series, left_out};
}

// The first limits of the histogram from the extremes of the drawn values: the
// extremes, but a constant column gets an upper limit one above its value, and a float
// too large to change by one a span of a billionth of itself (below it at the largest
// floats).
std::pair<py::object, py::object> first_limits(py::object low, py::object high) {
    if (low.equal(high)) high = low + py::int_(1);
    if (low.equal(high)) {
        py::object delta = builtin("abs")(low) * py::float_(1e-9);
        py::object above = low + delta;
        if (tbn::truthy(math("isfinite")(above))) high = above;
        else low = low - delta;
    }
    return {low, high};
}

// Many values, or limits further apart than a billion, are drawn as the static picture.
bool draws_static_picture(size_t values, py::object low, py::object high) {
    if (static_cast<long>(values) > STATIC_PICTURE_ABOVE) return true;
    return builtin("abs")(high - low) > py::int_(1000000000);
}

// Whether the histogram of `column` (a Series) is the static picture.
bool column_draws_static_picture(py::object column) {
    py::object series = drawn_values(column).first;
    if (py::len(series) == 0) return false;
    auto extremes = smallest_and_largest(series);
    auto limits = first_limits(plain(extremes.first), plain(extremes.second));
    return draws_static_picture(py::len(series), limits.first, limits.second);
}

// Whether the summary of a column of df draws its histogram as the static picture: a
// frame of more rows than the picture starts from, or a column of numbers whose
// extremes are further apart than a billion (tiny frames too). A head start only: the
// columns are read up to PICTURE_LOOKOUT_CELLS values in all, a short column counting
// as 10,000 (a very wide frame is not read whole), and what pandas cannot reduce counts as no picture (the view itself
// reports it).
const long long PICTURE_LOOKOUT_CELLS = 10000000;

bool frame_draws_static_picture(py::object df) {
    const long long rows = static_cast<long long>(py::len(df.attr("index")));
    if (rows > STATIC_PICTURE_ABOVE) return true;
    py::object types = tbn::import("pandas.api.types");
    py::list dtypes(df.attr("dtypes"));
    long long read = 0;
    for (size_t i = 0; i < dtypes.size() && read < PICTURE_LOOKOUT_CELLS; ++i) {
        py::object dtype = dtypes[i];
        if (!tbn::truthy(types.attr("is_numeric_dtype")(dtype)) || tbn::truthy(types.attr("is_bool_dtype")(dtype)) ||
            tbn::truthy(types.attr("is_complex_dtype")(dtype)))
            continue;
        read += std::max(rows, 10000LL);  // (each column has its fixed cost)
        try {
            py::object column =
                df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))];
            if (column_draws_static_picture(column)) return true;
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_Exception)) throw;
        }
    }
    return false;
}

void init_embeddable(py::object self, py::object df, py::object column, py::kwargs kwargs) {
    self.attr("df") = df;
    self.attr("column") = column;
    auto drawn = drawn_values(df[column]);
    py::object series = drawn.first;
    size_t left_out = drawn.second;
    self.attr("_tbn_left_out") = left_out;
    if (py::len(series) == 0) {
        self.attr("set_content")(tbn::import("tabulon.helper", "notification")(
            "The column has no finite values to draw a histogram of.", "type"_a = "info"));
        return;
    }
    auto extremes = smallest_and_largest(series);
    py::object smallest = plain(extremes.first), largest = plain(extremes.second);
    self.attr("_tbn_extremes") = py::make_tuple(smallest, largest);
    auto limits = first_limits(smallest, largest);
    py::object default_min = limits.first, default_max = limits.second;
    bool use_seaborn = draws_static_picture(py::len(series), default_min, default_max);

    py::dict st;
    st["series"] = series;
    st["plotting_backend"] = use_seaborn ? "seaborn" : "plotly";
    st["rendering_id"] = 0;
    st["undo_zoom_disabled"] = true;
    py::list first_pair;
    first_pair.append(default_min);
    first_pair.append(default_max);
    py::list stack;
    stack.append(first_pair);
    st["zoom_history"] = stack;
    st["limit_min"] = default_min;
    st["limit_max"] = default_max;
    st["bin_width_value"] = 1;
    st["bin_width_min"] = 0;
    st["bin_width_max"] = 10;
    st["bin_width_step"] = 1;
    st["number_of_bins"] = 20;
    st["code_export"] = "";
    st["rendering"] = true;
    self.attr("_state") = st;

    self.attr("_calculate_and_set_new_derived_state")();
    self.attr("_update_code_export")();
    self.attr("_init_gui")();
}

}  // namespace

TBN_MODULE(live_histogram, m) {
    ThisModule.set(m);
    m.def("triggers_rendering", &triggers_rendering, py::arg("handler"),
          "Turns an event handler of the live histogram into one update cycle: drops the event while "
          "the view is busy, else increments the request number, runs the handler, then the code "
          "export and the control update.");
    auto wrapped = [](const char *, py::cpp_function fn) { return triggers_rendering(fn); };
    py::object AsyncEmbeddable = tbn::import("tabulon.explore.base", "AsyncEmbeddable");
    tbn::Class cls(m, "LiveHistogram", {AsyncEmbeddable});
    cls.def("_get_max_bin_width", &get_max_bin_width, py::arg("range_size"))
        .def("_get_min_bin_width", &get_min_bin_width, py::arg("range_size"))
        .def("round_relatively", &round_relatively, py::arg("target"), py::arg("relative") = py::none(),
             py::arg("precision") = 2)
        .attr("_change_limits",
              wrapped("_change_limits", py::cpp_function(&change_limits, py::name("_change_limits"),
                                                         py::arg("self"), py::arg("change"))))
        .attr("_change_bin_width",
              wrapped("_change_bin_width", py::cpp_function(&change_bin_width, py::name("_change_bin_width"),
                                                            py::arg("self"), py::arg("change"))))
        .attr("_zoom_histogram",
              wrapped("_zoom_histogram", py::cpp_function(&zoom_histogram, py::name("_zoom_histogram"),
                                                          py::arg("self"), py::arg("xaxis"), py::arg("xrange"))))
        .attr("_undo_zoom", wrapped("_undo_zoom", py::cpp_function(&undo_zoom, py::name("_undo_zoom"),
                                                                   py::arg("self"), py::arg("button"))))
        .attr("_reset_zoom", wrapped("_reset_zoom", py::cpp_function(&reset_zoom, py::name("_reset_zoom"),
                                                                     py::arg("self"), py::arg("button"))))
        .def("_init_gui", &init_gui)
        .def("_init_fig_widget", &init_fig_widget)
        .def("_update_code_export", &update_code_export)
        .def("_create_seaborn_svg", &create_seaborn_svg, py::arg("rendering_id"))
        .def("_update_figure_widget", &update_figure_widget, py::arg("rendering_id"))
        .def("_update_gui", &update_gui, py::arg("rendering_id"))
        .def("init_embeddable", &init_embeddable, py::arg("df"), py::arg("column"))
        .def("_calculate_new_number_of_bins", &number_of_bins_for, py::arg("new_bin_width"))
        .def("_update_zoom_stack", &update_zoom_stack)
        .def("_calculate_and_set_new_derived_state", &derive_state);
    LiveHistogram.set(cls.finish());
    m.attr("STATIC_PICTURE_ABOVE") = STATIC_PICTURE_ABOVE;
    m.def("draws_static_picture", &frame_draws_static_picture, py::arg("df"),
          "Whether the summary of a column of df draws its histogram as the static picture (many rows, or "
          "numbers further apart than a billion).");
    m.def("prepare_static_picture", &prepare_static_picture,
          "Imports and loads what the first static picture of a process needs, by drawing a small one.");
}
