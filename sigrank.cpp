// sigrank: how well one column of a DataFrame predicts another, as a score from 0 to 1.
//
//     import sigrank
//     sigrank.score(df, x="feature", y="target", invalid_score=0, random_seed=None,
//                   catch_errors=True) -> dict
//
// The score is the skill of a cross-validated decision tree that predicts the target
// from the feature alone, measured against a naive baseline that ignores the feature:
//
//   regression      (numeric, datetime and timedelta targets)
//                   metric "mean absolute error"; the baseline predicts the mean of
//                   the training rows, as the tree's root would, so that a feature
//                   without information (a constant one) scores exactly 0;
//                   score = 1 - model error / baseline error.
//   classification  (every other target: text, categories, booleans, mixed objects)
//                   metric "accuracy" (the share of rows whose class is right); the
//                   baseline predicts the most frequent class of the training rows
//                   (the first in sorted order on a tie);
//                   score = (model accuracy - baseline accuracy) / (1 - baseline accuracy),
//                   so a feature without information scores 0 however unequal the
//                   classes are.
//   Both are clipped to [0, 1]. A baseline that is already perfect gives 0.
//   "model_score" and "baseline_score" are the means over the folds.
//
// Special cases, tested in this order, come before any model:
//   predict_itself      x and y are the same column: score 1.
//   target_is_constant  the target has a single value (missing values left out): score 1.
//   target_is_id        a text or category target whose kept values are all distinct: score 0.
//   feature_is_id       a text or category feature whose kept values are all distinct: score 0.
// For them "model_score", "metric" and "baseline_score" are None.
//
// Rows. All rows are shuffled as numpy's RandomState(seed).permutation shuffles them
// (its Mersenne Twister and shuffle are reproduced here); rows whose target is
// missing (or infinite, for a numeric target) are passed over, and the first 5,000
// others are kept: exactly the rows and the order of
//     df.sample(frac=1, random_state=seed).dropna(subset=[y]).head(5000)
// The seed is `random_seed` modulo 2**32, 0 when it is None, so a seed always gives
// the same score. Only the kept rows are read and encoded (the target's missing values
// are looked for only as far as needed), and the start of the shuffled order is
// kept for the next call on a frame of the same length and seed, so scoring every
// column of a large frame costs little more than its sample.
//
// Folds. 4 consecutive folds of the shuffled rows, the first ones one row longer when
// the rows do not divide evenly (fewer folds when there are fewer than 4 rows); the
// tree and the baseline are fitted on three folds and measured on the fourth. From
// 1,000 kept rows on, the folds are shared between the calling thread and a pool of
// at most 3 helper threads (fewer on fewer cores) that all calls use; a call claims
// folds itself rather than wait for a helper, so a busy machine costs it nothing.
// Everything after reading the pandas objects (shuffling, binning, trees, measures)
// runs without the GIL, so other Python threads (the kernel) keep running while
// scores are computed on background threads.
//
// Encoding, once per call, of the kept rows only. Every value becomes a number:
//   numbers as they are; booleans 0/1; datetimes (time zones included, as instants)
//   and timedeltas in seconds; categories by their category code; text and other
//   objects by their rank in sorted order (their text form when they cannot be
//   compared). A missing feature value becomes one more value, below every other
//   (the smallest kept value minus 1); infinities are values like any other.
// The feature is then binned: one bin per distinct value of the kept rows, which is
// exact, so the tree sees the same splits as a tree on the raw numbers.
//
// Tree. One feature, so every node is an interval of bins and a split is a cut
// between two neighbouring bins. Growth is depth first, each node scanning its
// training rows in bin order, in runs (the rows of one bin, or of one bin and one
// class): squared error for regression (leaves predict the mean), Gini for
// classification (leaves predict the most frequent class, the first on a tie). The
// best cut is the first with the highest gain (a cut without gain is still taken
// while a node is impure). A cut lies halfway between the two neighbouring values
// seen in training, so values seen only in the measured fold fall on the side of the
// nearer training value. Limits: no depth limit, but a leaf holds at least 0.25% of
// the training rows, rounded up (10 rows of 3,750; 1 row below 400): this keeps the
// tree from learning noise on large samples, while a few hundred categories can
// still each get a leaf of their own. This is the tree of
//     DecisionTreeRegressor/DecisionTreeClassifier(min_samples_leaf=0.0025)
// of scikit-learn, which the tests and bench/sigrank.py use as the reference.
//
// Errors. With catch_errors true, a pair that cannot be scored gives a record with
// "is_valid_score" false, "sigrank" = invalid_score and the reason in "error"; only
// KeyboardInterrupt and SystemExit go through. With catch_errors false, the error is
// raised.
//
// The record: "x", "y" (as passed), "sigrank", "is_valid_score", "case",
// "model_score", "metric", "baseline_score", "error" (None for a valid score).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <tbn/gil.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <numeric>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace py = pybind11;

namespace {

constexpr int kFolds = 4;
constexpr int64_t kSampleRows = 5000;
constexpr double kMinLeafShare = 0.0025;  // a leaf holds at least this share of the training rows
constexpr int64_t kMinSamplesSplit = 2;
constexpr int64_t kThreadedRows = 1000;  // from this many kept rows on, the folds run on threads
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// An error of the input, reported as the reason of an invalid score.
struct ScoreError : py::value_error {
    using py::value_error::value_error;
};

// ------------------------------------------------------------------ pandas side

enum class Kind {
    Number,    // ordered numbers: numeric, datetime and timedelta columns
    Boolean,   // 0/1
    Category,  // category codes or ranks of text and other objects
};

py::object pandas() { return py::module_::import("pandas"); }
py::object numpy() { return py::module_::import("numpy"); }
py::object ptypes() { return py::module_::import("pandas.api.types"); }

bool is_true(py::handle obj) {
    int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Codes with -1 for missing, as doubles with NaN for missing.
std::vector<double> codes_to_doubles(py::handle codes) {
    auto a = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(codes);
    if (!a) throw py::error_already_set();
    std::vector<double> out(a.size());
    const int64_t *p = a.data();
    for (py::ssize_t i = 0; i < a.size(); ++i)
        out[i] = p[i] < 0 ? std::nan("") : static_cast<double>(p[i]);
    return out;
}

// Units of a numpy datetime64/timedelta64 array in one second.
double units_per_second(py::handle array) {
    std::string unit = py::str(numpy().attr("datetime_data")(array.attr("dtype"))[py::int_(0)]);
    if (unit == "ns") return 1e9;
    if (unit == "us") return 1e6;
    if (unit == "ms") return 1e3;
    if (unit == "s") return 1;
    if (unit == "m") return 1.0 / 60;
    if (unit == "h") return 1.0 / 3600;
    if (unit == "D") return 1.0 / 86400;
    throw ScoreError("unsupported time unit: " + unit);
}

Kind kind_of(py::handle series) {
    py::object dtype = series.attr("dtype");
    py::object t = ptypes();
    if (py::isinstance(dtype, pandas().attr("CategoricalDtype"))) return Kind::Category;
    if (is_true(t.attr("is_bool_dtype")(dtype))) return Kind::Boolean;
    if (is_true(t.attr("is_datetime64_any_dtype")(dtype)) || is_true(t.attr("is_timedelta64_dtype")(dtype)))
        return Kind::Number;
    if (is_true(t.attr("is_numeric_dtype")(dtype)) && !is_true(t.attr("is_complex_dtype")(dtype)))
        return Kind::Number;
    return Kind::Category;
}

// A column as the score reads it: its numbers when they come cheaply (numbers,
// booleans, datetimes, category codes), otherwise its objects; either is read only
// at the rows that are kept.
struct Source {
    enum class Store { Numbers, Codes, Times, Objects, Series };
    Kind kind = Kind::Number;
    Store store = Store::Series;
    py::array array;        // numbers, codes (numpy integers), times (int64) or objects
    char type = 'd';        // Numbers and Codes: the numpy type of `array`
    double per_second = 1;  // Times: units in one second
    py::object series;      // Series: read through take()

    bool numeric() const { return store == Store::Numbers || store == Store::Codes || store == Store::Times; }
    // The number at a row, NaN for a missing value (numeric stores only).
    double number(int64_t i) const {
        const void *data = array.data();
        if (store == Store::Times) {
            int64_t v = static_cast<const int64_t *>(data)[i];
            return v == std::numeric_limits<int64_t>::min() ? std::nan("") : static_cast<double>(v) / per_second;
        }
        double v = raw(data, i);
        return store == Store::Codes && v < 0 ? std::nan("") : v;
    }

private:
    double raw(const void *data, int64_t i) const {
        switch (type) {
            case 'd': return static_cast<const double *>(data)[i];
            case 'f': return static_cast<const float *>(data)[i];
            case 'b': return static_cast<const int8_t *>(data)[i];
            case 'B': return static_cast<const uint8_t *>(data)[i];
            case 'h': return static_cast<const int16_t *>(data)[i];
            case 'H': return static_cast<const uint16_t *>(data)[i];
            case 'i': return static_cast<const int32_t *>(data)[i];
            case 'I': return static_cast<const uint32_t *>(data)[i];
            case 'q': return static_cast<double>(static_cast<const int64_t *>(data)[i]);
            case 'Q': return static_cast<double>(static_cast<const uint64_t *>(data)[i]);
            case '?': return static_cast<const uint8_t *>(data)[i] ? 1.0 : 0.0;
        }
        return std::nan("");
    }
};

py::array contiguous(py::object a, const char *dtype = nullptr) {
    if (!dtype) return numpy().attr("ascontiguousarray")(a);
    return numpy().attr("ascontiguousarray")(a, py::arg("dtype") = dtype);
}

// Numbers read in place from a numpy array of a plain type, else converted to float64.
void set_numbers(Source &src, py::object values) {
    py::object dtype = values.attr("dtype");
    std::string kind = py::str(dtype.attr("kind"));
    int size = py::int_(dtype.attr("itemsize")).cast<int>();
    char type = 0;
    if (kind == "f") type = size == 8 ? 'd' : size == 4 ? 'f' : 0;
    if (kind == "i") type = size == 1 ? 'b' : size == 2 ? 'h' : size == 4 ? 'i' : size == 8 ? 'q' : 0;
    if (kind == "u") type = size == 1 ? 'B' : size == 2 ? 'H' : size == 4 ? 'I' : size == 8 ? 'Q' : 0;
    if (kind == "b" && size == 1) type = '?';
    if (type && is_true(dtype.attr("isnative"))) {
        src.type = type;
        src.array = contiguous(values);
    } else {
        src.type = 'd';
        src.array = contiguous(values, "float64");
    }
}

Source load(py::handle series) {
    Source src;
    src.kind = kind_of(series);
    src.series = py::reinterpret_borrow<py::object>(series);
    py::object dtype = series.attr("dtype");
    py::object t = ptypes();
    py::object np = numpy();
    if (py::isinstance(dtype, pandas().attr("CategoricalDtype"))) {
        src.store = Source::Store::Codes;
        set_numbers(src, series.attr("cat").attr("codes").attr("to_numpy")());
    } else if (src.kind != Kind::Category) {
        if (is_true(t.attr("is_datetime64_any_dtype")(dtype)) || is_true(t.attr("is_timedelta64_dtype")(dtype))) {
            // with a time zone, the instants (UTC)
            py::object naive = py::isinstance(dtype, pandas().attr("DatetimeTZDtype"))
                                   ? series.attr("dt").attr("tz_convert")(py::none())
                                   : py::reinterpret_borrow<py::object>(series);
            py::object values = naive.attr("to_numpy")();
            src.store = Source::Store::Times;
            src.per_second = units_per_second(values);
            src.array = contiguous(values.attr("view")("i8"), "int64");
        } else {
            // numpy-backed columns in place; nullable ones converted, NA as NaN
            src.store = Source::Store::Numbers;
            if (py::isinstance(dtype, np.attr("dtype")))
                set_numbers(src, series.attr("to_numpy")());
            else
                set_numbers(src, series.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = np.attr("nan")));
        }
    } else {
        // numpy object arrays and text kept as Python objects come without a copy;
        // other storages (Arrow...) are read at the kept rows only
        std::string kind = py::str(dtype.attr("kind"));
        std::string storage = py::str(py::getattr(dtype, "storage", py::none()));
        if (kind == "O" || storage == "python") {
            src.store = Source::Store::Objects;
            src.array = contiguous(series.attr("to_numpy")(py::arg("dtype") = "object"), "object");
        }
    }
    return src;
}

// The objects of the column at the given rows, as a numpy object array.
py::array objects_at(const Source &src, const int64_t *pos, int64_t n) {
    if (src.store != Source::Store::Objects) {
        py::array_t<int64_t> p(n);
        std::copy(pos, pos + n, p.mutable_data());
        return src.series.attr("take")(p).attr("to_numpy")(py::arg("dtype") = "object");
    }
    auto items = reinterpret_cast<PyObject *const *>(src.array.data());
    py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
    auto dst = reinterpret_cast<PyObject **>(out.mutable_data());
    for (int64_t i = 0; i < n; ++i) {
        PyObject *o = items[pos[i]];
        Py_INCREF(o);
        Py_XDECREF(dst[i]);
        dst[i] = o;
    }
    return out;
}

// Missing objects as pandas sees them (None, NaN, NA, NaT...): the common ones
// decided here, the rare ones by pandas.isna.
class MissingTest {
public:
    MissingTest() {
        py::object pd = pandas();
        na_ = pd.attr("NA");
        nat_ = pd.attr("NaT");
        isna_ = pd.attr("isna");
    }
    bool operator()(PyObject *o) const {
        if (o == Py_None) return true;
        if (PyFloat_Check(o)) return std::isnan(PyFloat_AS_DOUBLE(o));
        if (PyUnicode_Check(o) || PyLong_Check(o)) return false;
        if (o == na_.ptr() || o == nat_.ptr()) return true;
        py::object r = isna_(py::handle(o));
        return py::isinstance<py::bool_>(r) && r.cast<bool>();
    }

private:
    py::object na_, nat_, isna_;
};

// Ranks of the distinct objects in sorted order, NaN for missing ones. Text is
// ranked here by code points, as Python sorts it; other objects through
// pandas.factorize, by their text form when they cannot be compared.
std::vector<double> ranks_of(py::array objects, const MissingTest &missing) {
    int64_t n = objects.size();
    auto items = reinterpret_cast<PyObject *const *>(objects.data());
    std::vector<double> out(n, std::nan(""));
    // distinct texts first (hashed once each), then only those are sorted
    std::unordered_map<std::string_view, int64_t> distinct;
    std::vector<int64_t> which(n, -1);
    bool all_text = true;
    for (int64_t i = 0; i < n; ++i) {
        PyObject *o = items[i];
        if (missing(o)) continue;
        Py_ssize_t size = 0;
        const char *utf8 = PyUnicode_Check(o) ? PyUnicode_AsUTF8AndSize(o, &size) : nullptr;
        if (!utf8) {
            PyErr_Clear();
            all_text = false;
            break;
        }
        auto it = distinct.emplace(std::string_view(utf8, size), static_cast<int64_t>(distinct.size())).first;
        which[i] = it->second;
    }
    if (all_text) {
        std::vector<std::pair<std::string_view, int64_t>> keys(distinct.begin(), distinct.end());
        std::sort(keys.begin(), keys.end());
        std::vector<double> rank(keys.size());
        for (size_t k = 0; k < keys.size(); ++k) rank[keys[k].second] = static_cast<double>(k);
        for (int64_t i = 0; i < n; ++i)
            if (which[i] >= 0) out[i] = rank[which[i]];
        return out;
    }
    py::object pd = pandas();
    try {
        py::tuple r = pd.attr("factorize")(objects, py::arg("sort") = true);
        return codes_to_doubles(r[0]);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    py::tuple r = pd.attr("factorize")(objects, py::arg("sort") = false);
    py::object uniques = r[1];
    py::ssize_t k = py::len(uniques);
    std::vector<std::string> forms(k);
    for (py::ssize_t i = 0; i < k; ++i) forms[i] = py::str(uniques[py::int_(i)]);
    std::vector<int64_t> order(k);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return forms[a] < forms[b]; });
    std::vector<int64_t> rank(k);
    for (py::ssize_t i = 0; i < k; ++i) rank[order[i]] = i;
    std::vector<double> codes = codes_to_doubles(r[0]);
    for (double &c : codes)
        if (!std::isnan(c)) c = static_cast<double>(rank[static_cast<int64_t>(c)]);
    return codes;
}

// The values of the column at the given rows, NaN for missing ones.
std::vector<double> values_at(const Source &src, const std::vector<int64_t> &pos, const MissingTest &missing) {
    if (src.numeric()) {
        std::vector<double> out(pos.size());
        for (size_t i = 0; i < pos.size(); ++i) out[i] = src.number(pos[i]);
        return out;
    }
    return ranks_of(objects_at(src, pos.data(), static_cast<int64_t>(pos.size())), missing);
}

// numpy's legacy generator (RandomState): the 32-bit Mersenne Twister with its
// classic seeding.
class MersenneTwister {
public:
    explicit MersenneTwister(uint32_t seed) {
        s_[0] = seed;
        for (uint32_t i = 1; i < kN; ++i) s_[i] = 1812433253u * (s_[i - 1] ^ (s_[i - 1] >> 30)) + i;
    }
    uint32_t operator()() {
        if (i_ >= kN) twist();
        uint32_t y = s_[i_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

private:
    static constexpr uint32_t kN = 624, kM = 397;
    static uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
        uint32_t y = (a & 0x80000000u) | (b & 0x7fffffffu);
        return c ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    }
    void twist() {
        uint32_t k = 0;
        for (; k < kN - kM; ++k) s_[k] = mix(s_[k], s_[k + 1], s_[k + kM]);
        for (; k < kN - 1; ++k) s_[k] = mix(s_[k], s_[k + 1], s_[k + kM - kN]);
        s_[kN - 1] = mix(s_[kN - 1], s_[0], s_[kM - 1]);
        i_ = 0;
    }
    uint32_t s_[kN];
    uint32_t i_ = kN;
};

// numpy's RandomState(seed).permutation(n): its Fisher-Yates shuffle from the end,
// with masked rejection sampling, so that the rows come in the order of
// DataFrame.sample(frac=1, random_state=seed). Only the first `keep` are returned.
std::vector<int64_t> legacy_permutation(uint32_t seed, int64_t n, int64_t keep) {
    std::vector<int64_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    MersenneTwister mt(seed);
    for (int64_t i = n - 1; i > 0; --i) {
        uint64_t max = static_cast<uint64_t>(i), mask = max, value;
        mask |= mask >> 1;
        mask |= mask >> 2;
        mask |= mask >> 4;
        mask |= mask >> 8;
        mask |= mask >> 16;
        mask |= mask >> 32;
        if (max <= 0xffffffffULL) {
            do value = mt() & mask;
            while (value > max);
        } else {
            do {
                uint64_t hi = mt(), lo = mt();
                value = ((hi << 32) | lo) & mask;
            } while (value > max);
        }
        std::swap(perm[i], perm[value]);
    }
    perm.resize(std::min(n, keep));
    return perm;
}

// The shuffled order of the rows, from its start. The scores of one DataFrame share
// it (same length, same seed), so the start of the last one is kept.
class ShuffledRows {
public:
    static constexpr int64_t kKept = 1 << 16;

    // The first `want` shuffled rows (all of them when fewer).
    std::shared_ptr<const std::vector<int64_t>> first(uint32_t seed, int64_t n, int64_t want) {
        if (want > kKept) return std::make_shared<const std::vector<int64_t>>(legacy_permutation(seed, n, want));
        std::lock_guard<std::mutex> lock(mutex_);
        if (!rows_ || seed_ != seed || n_ != n) {
            rows_ = std::make_shared<const std::vector<int64_t>>(legacy_permutation(seed, n, kKept));
            seed_ = seed;
            n_ = n;
        }
        return rows_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const std::vector<int64_t>> rows_;
    uint32_t seed_ = 0;
    int64_t n_ = -1;
};

ShuffledRows shuffled_rows;

// ------------------------------------------------------------------ the model

struct Problem {
    bool classification = false;
    std::vector<uint32_t> bin;      // feature bin of each row
    std::vector<double> bin_value;  // value of each bin, ascending
    std::vector<int64_t> by_bin;    // rows in bin order
    std::vector<double> y;          // regression target
    std::vector<int32_t> cls;       // class index of each row (sorted class order)
    int n_classes = 0;
};

struct FoldResult {
    double model = 0, baseline = 0;
};

// Share of the rows whose class is predicted right.
double accuracy(const std::vector<int32_t> &truth, const std::vector<int32_t> &pred) {
    int64_t right = 0;
    for (size_t i = 0; i < truth.size(); ++i) right += truth[i] == pred[i];
    return truth.empty() ? 0.0 : static_cast<double>(right) / truth.size();
}

// Grows the tree on the training rows and returns the prediction for every bin:
// a regression value, or a class index stored as a double. The rows are scanned as
// runs: the training rows of one bin (regression), or of one bin and one class
// (classification), so that a feature with few distinct values costs little.
class TreeGrower {
public:
    // `rows`: the training rows in bin order.
    TreeGrower(const Problem &p, const std::vector<int64_t> &rows)
        : p_(p), min_leaf_(static_cast<int64_t>(std::ceil(kMinLeafShare * static_cast<double>(rows.size())))) {
        size_t n = rows.size();
        std::vector<int32_t> classes;
        for (size_t start = 0; start < n;) {
            uint32_t bin = p_.bin[rows[start]];
            size_t end = start;
            while (end < n && p_.bin[rows[end]] == bin) ++end;
            if (p_.classification) {
                classes.clear();
                for (size_t i = start; i < end; ++i) classes.push_back(p_.cls[rows[i]]);
                std::sort(classes.begin(), classes.end());
                for (size_t i = 0; i < classes.size();) {
                    size_t j = i;
                    while (j < classes.size() && classes[j] == classes[i]) ++j;
                    run_bin_.push_back(bin);
                    run_count_.push_back(static_cast<int64_t>(j - i));
                    run_cls_.push_back(classes[i]);
                    i = j;
                }
            } else {
                double sum = 0, sq = 0;
                for (size_t i = start; i < end; ++i) {
                    double v = p_.y[rows[i]];
                    sum += v;
                    sq += v * v;
                }
                run_bin_.push_back(bin);
                run_count_.push_back(static_cast<int64_t>(end - start));
                run_sum_.push_back(sum);
                run_sq_.push_back(sq);
            }
            start = end;
        }
        if (p_.classification) {
            left_.assign(p_.n_classes, 0);
            total_.assign(p_.n_classes, 0);
        }
    }

    std::vector<double> grow() {
        std::vector<double> out(p_.bin_value.size(), 0.0);
        struct Node {
            int64_t lo, hi;    // runs
            int64_t blo, bhi;  // bins, inclusive
        };
        std::vector<Node> stack{{0, static_cast<int64_t>(run_bin_.size()), 0,
                                 static_cast<int64_t>(p_.bin_value.size()) - 1}};
        while (!stack.empty()) {
            Node n = stack.back();
            stack.pop_back();
            double leaf_value = 0;
            int64_t split = p_.classification ? scan_classes(n.lo, n.hi, leaf_value)
                                              : scan_values(n.lo, n.hi, leaf_value);
            if (split < 0) {
                for (int64_t b = n.blo; b <= n.bhi; ++b) out[b] = leaf_value;
                continue;
            }
            // The cut lies halfway between the neighbouring training values; bins
            // between them (values seen only outside the training rows) follow it.
            uint32_t bl = run_bin_[split - 1], br = run_bin_[split];
            double vl = p_.bin_value[bl], vr = p_.bin_value[br];
            double t = vl / 2.0 + vr / 2.0;
            if (t == vr || std::isinf(t) || std::isnan(t)) t = vl;
            int64_t s = bl;
            while (s + 1 < static_cast<int64_t>(br) && p_.bin_value[s + 1] <= t) ++s;
            stack.push_back({split, n.hi, s + 1, n.bhi});
            stack.push_back({n.lo, split, n.blo, s});
        }
        return out;
    }

private:
    bool too_small(int64_t rows) const { return rows < kMinSamplesSplit || rows < 2 * min_leaf_; }

    // Squared error. Returns the run where the right side starts, or -1 for a leaf.
    int64_t scan_values(int64_t lo, int64_t hi, double &leaf_value) {
        double sum = 0, sq = 0;
        int64_t rows = 0;
        for (int64_t r = lo; r < hi; ++r) {
            sum += run_sum_[r];
            sq += run_sq_[r];
            rows += run_count_[r];
        }
        double n = static_cast<double>(rows);
        leaf_value = sum / n;
        double impurity = sq / n - (sum / n) * (sum / n);
        if (too_small(rows) || impurity <= kEpsilon) return -1;
        double best = -std::numeric_limits<double>::infinity();
        int64_t best_split = -1;
        double sum_left = 0;
        int64_t nl = 0;
        for (int64_t r = lo + 1; r < hi; ++r) {
            sum_left += run_sum_[r - 1];
            nl += run_count_[r - 1];
            int64_t nr = rows - nl;
            if (nl < min_leaf_ || nr < min_leaf_) continue;
            double sum_right = sum - sum_left;
            double proxy = sum_left * sum_left / static_cast<double>(nl) + sum_right * sum_right / static_cast<double>(nr);
            if (proxy > best) {
                best = proxy;
                best_split = r;
            }
        }
        return best_split;
    }

    // Gini. Returns the run where the right side starts, or -1 for a leaf.
    int64_t scan_classes(int64_t lo, int64_t hi, double &leaf_value) {
        int64_t rows = 0;
        touched_.clear();
        for (int64_t r = lo; r < hi; ++r) {
            int c = run_cls_[r];
            if (total_[c] == 0) touched_.push_back(c);
            total_[c] += run_count_[r];
            rows += run_count_[r];
        }
        int best_class = -1;
        int64_t sq_total = 0;
        for (int c : touched_) {
            if (best_class < 0 || total_[c] > total_[best_class] || (total_[c] == total_[best_class] && c < best_class))
                best_class = c;
            sq_total += total_[c] * total_[c];
        }
        leaf_value = best_class;
        double n = static_cast<double>(rows);
        double impurity = 1.0 - static_cast<double>(sq_total) / (n * n);
        int64_t best_split = -1;
        if (!too_small(rows) && impurity > kEpsilon) {
            double best = -std::numeric_limits<double>::infinity();
            int64_t sq_left = 0, sq_right = sq_total, nl = 0;
            for (int64_t r = lo + 1; r < hi; ++r) {
                int c = run_cls_[r - 1];
                int64_t k = run_count_[r - 1];
                int64_t right = total_[c] - left_[c];
                sq_left += 2 * left_[c] * k + k * k;
                sq_right += k * k - 2 * right * k;
                left_[c] += k;
                nl += k;
                if (run_bin_[r] == run_bin_[r - 1]) continue;
                int64_t nr = rows - nl;
                if (nl < min_leaf_ || nr < min_leaf_) continue;
                double dl = static_cast<double>(nl), dr = static_cast<double>(nr);
                double gini_left = 1.0 - static_cast<double>(sq_left) / (dl * dl);
                double gini_right = 1.0 - static_cast<double>(sq_right) / (dr * dr);
                double proxy = -dr * gini_right - dl * gini_left;
                if (proxy > best) {
                    best = proxy;
                    best_split = r;
                }
            }
        }
        for (int c : touched_) {
            left_[c] = 0;
            total_[c] = 0;
        }
        return best_split;
    }

    const Problem &p_;
    int64_t min_leaf_;  // rows at least in a leaf
    std::vector<uint32_t> run_bin_;
    std::vector<int64_t> run_count_;
    std::vector<double> run_sum_, run_sq_;  // regression: sums of the targets and of their squares
    std::vector<int32_t> run_cls_;          // classification: the class
    std::vector<int64_t> left_, total_;     // classification: counts by class
    std::vector<int> touched_;              // classification: the classes of a node
};

FoldResult run_fold(const Problem &p, int64_t test_lo, int64_t test_hi) {
    int64_t n = p.classification ? static_cast<int64_t>(p.cls.size()) : static_cast<int64_t>(p.y.size());
    std::vector<int64_t> train;  // in bin order
    train.reserve(n - (test_hi - test_lo));
    for (int64_t i : p.by_bin)
        if (i < test_lo || i >= test_hi) train.push_back(i);
    FoldResult r;
    if (p.classification) {
        std::vector<int64_t> counts(p.n_classes, 0);
        for (int64_t i : train) ++counts[p.cls[i]];
        int32_t majority = static_cast<int32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
        std::vector<double> by_bin = TreeGrower(p, train).grow();
        std::vector<int32_t> truth, pred, base;
        for (int64_t i = test_lo; i < test_hi; ++i) {
            truth.push_back(p.cls[i]);
            pred.push_back(static_cast<int32_t>(by_bin[p.bin[i]]));
            base.push_back(majority);
        }
        r.model = accuracy(truth, pred);
        r.baseline = accuracy(truth, base);
    } else {
        double mean = 0;
        for (int64_t i = 0; i < n; ++i)
            if (i < test_lo || i >= test_hi) mean += p.y[i];
        mean /= static_cast<double>(train.size());
        std::vector<double> by_bin = TreeGrower(p, train).grow();
        double err = 0, base = 0;
        for (int64_t i = test_lo; i < test_hi; ++i) {
            err += std::fabs(p.y[i] - by_bin[p.bin[i]]);
            base += std::fabs(p.y[i] - mean);
        }
        r.model = err / (test_hi - test_lo);
        r.baseline = base / (test_hi - test_lo);
    }
    return r;
}

// Helper threads shared by all scores. A call hands its folds to them and works on
// the folds itself too: the folds are claimed one by one, so a call never waits for
// a helper that has not started yet (on a busy machine the caller simply does more
// of the work), only for folds already under way.
class FoldPool {
public:
    static FoldPool &get() {
        // never freed (no destruction while detached helpers wait at exit); a forked
        // child, which has none of the parent's threads, starts a pool of its own
        static std::atomic<FoldPool *> pool{nullptr};
        static std::mutex creating;
        FoldPool *p = pool.load();
        if (!p || p->pid_ != getpid()) {
            std::lock_guard<std::mutex> lock(creating);
            p = pool.load();
            if (!p || p->pid_ != getpid()) {
                p = new FoldPool();
                pool.store(p);
            }
        }
        return *p;
    }

    // Runs task(0) ... task(count - 1), each once; `task` must not throw.
    void run(int count, const std::function<void(int)> &task) {
        auto job = std::make_shared<Job>();
        job->task = &task;
        job->count = count;
        if (helpers_ > 0 && count > 1) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                queue_.push_back(job);
            }
            work_.notify_all();
        }
        for (int f; (f = job->next.fetch_add(1)) < count;) {
            task(f);
            std::lock_guard<std::mutex> lock(mutex_);
            ++job->finished;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        auto at = std::find(queue_.begin(), queue_.end(), job);
        if (at != queue_.end()) queue_.erase(at);
        done_.wait(lock, [&] { return job->finished == count; });
    }

private:
    struct Job {
        const std::function<void(int)> *task = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        int finished = 0;  // under the pool's mutex
    };

    FoldPool() : pid_(getpid()) {
        unsigned cores = std::thread::hardware_concurrency();
        int wanted = static_cast<int>(std::min<unsigned>(kFolds - 1, cores > 1 ? cores - 1 : 0));
        for (int i = 0; i < wanted; ++i) {
            try {
                std::thread([this] { help(); }).detach();
                ++helpers_;
            } catch (const std::system_error &) {
                break;  // fewer helpers: the callers do the rest
            }
        }
    }

    void help() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return !queue_.empty(); });
            std::shared_ptr<Job> job = queue_.front();
            int f = job->next.fetch_add(1);
            if (f >= job->count) {
                queue_.pop_front();
                continue;
            }
            lock.unlock();
            (*job->task)(f);
            lock.lock();
            if (++job->finished == job->count) done_.notify_all();
        }
    }

    pid_t pid_;
    int helpers_ = 0;
    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::deque<std::shared_ptr<Job>> queue_;
};

// Cross-validated model and baseline measures, the folds spread over the pool.
FoldResult cross_validate(const Problem &p, int64_t n) {
    int folds = static_cast<int>(std::min<int64_t>(kFolds, n));
    std::vector<int64_t> bounds(folds + 1, 0);
    for (int f = 0; f < folds; ++f) bounds[f + 1] = bounds[f] + n / folds + (f < n % folds ? 1 : 0);
    std::vector<FoldResult> results(folds);
    std::vector<std::exception_ptr> errors(folds);
    std::function<void(int)> fold = [&](int f) {
        try {
            results[f] = run_fold(p, bounds[f], bounds[f + 1]);
        } catch (...) {
            errors[f] = std::current_exception();
        }
    };
    if (n >= kThreadedRows) {
        FoldPool::get().run(folds, fold);
    } else {
        for (int f = 0; f < folds; ++f) fold(f);  // small samples: quicker than any hand-over
    }
    for (auto &e : errors)
        if (e) std::rethrow_exception(e);
    FoldResult mean;
    for (const auto &r : results) {
        mean.model += r.model / folds;
        mean.baseline += r.baseline / folds;
    }
    return mean;
}

// ------------------------------------------------------------------ score

struct Outcome {
    std::string case_;
    double score = 0;
    bool modelled = false;
    double model_score = 0, baseline_score = 0;
    std::string metric;
};

uint32_t seed_of(py::handle random_seed) {
    if (random_seed.is_none()) return 0;
    if (py::isinstance<py::bool_>(random_seed) || py::isinstance<py::float_>(random_seed) ||
        py::isinstance<py::str>(random_seed))
        throw py::type_error("random_seed must be an integer or None");
    py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(random_seed.ptr()));
    if (!i) throw py::error_already_set();
    py::object m = i.attr("__mod__")(py::int_(4294967296LL));
    return m.cast<uint32_t>();
}

py::object column(py::handle df, py::handle label, const char *which) {
    py::object columns = df.attr("columns");
    if (!is_true(columns.attr("__contains__")(label)))
        throw py::key_error(std::string(which) + " is not a column of the DataFrame: " + std::string(py::repr(label)));
    py::object col = df.attr("__getitem__")(label);
    if (!py::isinstance(col, pandas().attr("Series")))
        throw ScoreError(std::string(which) + " names more than one column: " + std::string(py::repr(label)));
    return col;
}

bool all_distinct(const std::vector<double> &v) {
    std::vector<double> s;
    s.reserve(v.size());
    for (double d : v) {
        if (std::isnan(d)) return false;
        s.push_back(d);
    }
    std::sort(s.begin(), s.end());
    return std::adjacent_find(s.begin(), s.end()) == s.end();
}

Outcome compute(py::handle df, py::handle x, py::handle y, py::handle random_seed) {
    if (!py::isinstance(df, pandas().attr("DataFrame"))) throw py::type_error("df must be a pandas DataFrame");
    uint32_t seed = seed_of(random_seed);
    py::object sx = column(df, x, "x");
    py::object sy = column(df, y, "y");
    Outcome out;
    if (x.equal(y)) {
        out.case_ = "predict_itself";
        out.score = 1;
        return out;
    }

    // The kept rows: the rows in shuffled order whose target has a value (a finite
    // one for numbers), at most kSampleRows of them.
    Source ys = load(sy);
    Source xs = load(sx);
    MissingTest missing;
    int64_t total = static_cast<int64_t>(py::len(sy));
    std::shared_ptr<const std::vector<int64_t>> order;
    tbn::without_gil([&] {
        order = shuffled_rows.first(seed, total, kSampleRows);
    });
    std::vector<int64_t> kept;
    kept.reserve(std::min<int64_t>(total, kSampleRows));
    int64_t at = 0;
    bool finite = ys.kind == Kind::Number;
    while (at < total && static_cast<int64_t>(kept.size()) < kSampleRows) {
        if (at == static_cast<int64_t>(order->size())) {
            // many missing targets: the whole shuffled order
            tbn::without_gil([&] {
                order = shuffled_rows.first(seed, total, total);
            });
        }
        const int64_t *perm = order->data();
        int64_t end = static_cast<int64_t>(order->size());
        if (ys.numeric()) {
            for (; at < end && static_cast<int64_t>(kept.size()) < kSampleRows; ++at) {
                double v = ys.number(perm[at]);
                if (finite ? std::isfinite(v) : !std::isnan(v)) kept.push_back(perm[at]);
            }
        } else {
            int64_t chunk = std::min<int64_t>(end - at, kSampleRows);
            py::array items = objects_at(ys, perm + at, chunk);
            auto objs = reinterpret_cast<PyObject *const *>(items.data());
            int64_t k = 0;
            for (; k < chunk && static_cast<int64_t>(kept.size()) < kSampleRows; ++k)
                if (!missing(objs[k])) kept.push_back(perm[at + k]);
            at += k;
        }
    }
    int64_t n = static_cast<int64_t>(kept.size());
    if (n == 0) throw ScoreError("the target has no values");
    bool rows_left = at < total;
    std::vector<double> yv = values_at(ys, kept, missing);
    std::vector<double> xv = values_at(xs, kept, missing);

    // A target with a single value; checked on the whole column when the kept rows
    // show only one but are not all the rows.
    {
        bool one = true;
        for (int64_t i = 1; i < n && one; ++i) one = yv[i] == yv[0];
        if (one && rows_left) {
            if (ys.numeric()) {
                for (int64_t i = 0; i < total && one; ++i) {
                    double v = ys.number(i);
                    if ((ys.kind == Kind::Number ? std::isfinite(v) : !std::isnan(v)) && v != yv[0]) one = false;
                }
            } else {
                one = py::int_(sy.attr("nunique")(py::arg("dropna") = true)).cast<int64_t>() <= 1;
            }
        }
        if (one) {
            out.case_ = "target_is_constant";
            out.score = 1;
            return out;
        }
    }
    if (ys.kind == Kind::Category && all_distinct(yv)) {
        out.case_ = "target_is_id";
        return out;
    }
    if (xs.kind == Kind::Category && all_distinct(xv)) {
        out.case_ = "feature_is_id";
        return out;
    }

    Problem p;
    p.classification = ys.kind != Kind::Number;
    tbn::without_gil([&] {
        // feature bins: one per distinct value, missing values below every other
        double lowest = std::numeric_limits<double>::infinity();
        for (double v : xv)
            if (!std::isnan(v)) lowest = std::min(lowest, v);
        double missing_value = lowest == std::numeric_limits<double>::infinity() ? 0.0 : lowest - 1;
        for (double &v : xv)
            if (std::isnan(v)) v = missing_value;
        // rows in bin order, within a bin in row order
        std::vector<std::pair<double, int64_t>> sorted(n);
        for (int64_t i = 0; i < n; ++i) sorted[i] = {xv[i], i};
        std::sort(sorted.begin(), sorted.end());
        p.bin.resize(n);
        p.by_bin.resize(n);
        for (int64_t k = 0; k < n; ++k) {
            if (k == 0 || sorted[k].first != sorted[k - 1].first) p.bin_value.push_back(sorted[k].first);
            p.bin[sorted[k].second] = static_cast<uint32_t>(p.bin_value.size() - 1);
            p.by_bin[k] = sorted[k].second;
        }
        if (p.classification) {
            // classes in sorted order
            std::unordered_map<double, int32_t> index;
            for (double v : yv) index.emplace(v, 0);
            std::vector<double> classes;
            classes.reserve(index.size());
            for (const auto &kv : index) classes.push_back(kv.first);
            std::sort(classes.begin(), classes.end());
            for (size_t c = 0; c < classes.size(); ++c) index[classes[c]] = static_cast<int32_t>(c);
            p.n_classes = static_cast<int>(classes.size());
            p.cls.resize(n);
            for (int64_t i = 0; i < n; ++i) p.cls[i] = index[yv[i]];
        } else {
            p.y = std::move(yv);
        }
        FoldResult r = cross_validate(p, n);
        out.modelled = true;
        out.model_score = r.model;
        out.baseline_score = r.baseline;
        if (p.classification) {
            out.case_ = "classification";
            out.metric = "accuracy";
            out.score = r.baseline >= 1 ? 0 : (r.model - r.baseline) / (1 - r.baseline);
        } else {
            out.case_ = "regression";
            out.metric = "mean absolute error";
            out.score = r.baseline <= 0 ? 0 : 1 - r.model / r.baseline;
        }
        out.score = std::min(1.0, std::max(0.0, out.score));
    });
    return out;
}

py::dict record(py::object x, py::object y, bool valid, const Outcome &o, py::object sigrank, py::object error) {
    py::dict d;
    d["x"] = x;
    d["y"] = y;
    d["sigrank"] = sigrank;
    d["is_valid_score"] = py::bool_(valid);
    d["case"] = valid ? py::object(py::str(o.case_)) : py::object(py::str("error"));
    d["model_score"] = o.modelled ? py::object(py::float_(o.model_score)) : py::none();
    d["metric"] = o.modelled ? py::object(py::str(o.metric)) : py::none();
    d["baseline_score"] = o.modelled ? py::object(py::float_(o.baseline_score)) : py::none();
    d["error"] = error;
    return d;
}

py::dict score(py::object df, py::object x, py::object y, py::object invalid_score, py::object random_seed,
               bool catch_errors) {
    if (!catch_errors) {
        Outcome o = compute(df, x, y, random_seed);
        return record(x, y, true, o, py::float_(o.score), py::none());
    }
    std::string reason;
    try {
        Outcome o = compute(df, x, y, random_seed);
        return record(x, y, true, o, py::float_(o.score), py::none());
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_KeyboardInterrupt) || e.matches(PyExc_SystemExit)) throw;
        reason = py::str(e.value());
        std::string type = py::str(e.type().attr("__name__"));
        reason = type + ": " + reason;
    } catch (const std::exception &e) {
        reason = e.what();
    }
    return record(x, y, false, Outcome{}, invalid_score, py::str(reason));
}

}  // namespace

PYBIND11_MODULE(sigrank, m) {
    m.doc() = "How well one column of a DataFrame predicts another: a score from 0 to 1.";
    m.def("score", &score, py::arg("df"), py::kw_only(), py::arg("x") = py::none(), py::arg("y") = py::none(),
          py::arg("invalid_score") = 0, py::arg("random_seed") = py::none(), py::arg("catch_errors") = true,
          "score(df, x, y, invalid_score=0, random_seed=None, catch_errors=True) -> dict\n\n"
          "How well the column x predicts the column y of df, from 0 to 1, with the case,\n"
          "the cross-validated model and baseline measures and the metric.");
}
