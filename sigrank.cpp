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
//                   metric "mean absolute error"; the baseline predicts the median of
//                   the training rows; score = 1 - model error / baseline error.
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
//   target_is_id        a text or category target whose scored values are all distinct: score 0.
//   feature_is_id       a text or category feature whose scored values are all distinct: score 0.
// For them "model_score", "metric" and "baseline_score" are None.
//
// Rows. Rows whose target is missing (or infinite, for a numeric target) are dropped.
// The rest is shuffled by numpy's RandomState(seed).permutation and the first 5,000
// rows are kept: exactly the rows and the order of
//     df.dropna(subset=[y]).sample(n=min(5000, len), random_state=seed)
// The seed is `random_seed` modulo 2**32, 0 when it is None, so a seed always gives
// the same score.
//
// Folds. 4 consecutive folds of the shuffled rows, the first ones one row longer when
// the rows do not divide evenly (fewer folds when there are fewer than 4 rows); the
// tree and the baseline are fitted on three folds and measured on the fourth. The
// folds run on threads of their own, without the GIL.
//
// Encoding, once per call, of the kept rows only. Every value becomes a number:
//   numbers as they are; booleans 0/1; datetimes (time zones included, as instants)
//   and timedeltas in seconds; categories by their category code; text and other
//   objects by their rank in sorted order (their text form when they cannot be
//   compared). A missing feature value becomes one more value, below every other
//   (the smallest kept value minus 1).
// The feature is then binned: one bin per distinct value of the kept rows, which is
// exact, so the tree sees the same splits as a tree on the raw numbers.
//
// Tree. One feature, so every node is an interval of bins and a split is a cut
// between two neighbouring bins. Growth is depth first, each node scanning its rows
// sorted by bin: squared error for regression (leaves predict the mean), Gini for
// classification (leaves predict the most frequent class, the first on a tie). The
// best cut is the first with the highest gain (a cut without gain is still taken
// while a node is impure). A cut lies halfway between the two neighbouring values
// seen in training, so values seen only in the measured fold fall on the side of the
// nearer training value. Limits: depth at most 8, at least 1 row per leaf, nodes of
// fewer than 2 rows are leaves. This is the tree of
//     DecisionTreeRegressor/DecisionTreeClassifier(max_depth=8)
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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

constexpr int kFolds = 4;
constexpr int64_t kSampleRows = 5000;
constexpr int kMaxDepth = 8;
constexpr int64_t kMinSamplesLeaf = 1;
constexpr int64_t kMinSamplesSplit = 2;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// An error of the input, reported as the reason of an invalid score.
struct ScoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------------ pandas side

enum class Kind {
    Number,    // ordered numbers: numeric, datetime and timedelta columns
    Boolean,   // 0/1
    Category,  // category codes or ranks of text and other objects
};

struct Encoded {
    Kind kind;
    std::vector<double> values;  // NaN = missing
};

py::object pandas() { return py::module_::import("pandas"); }
py::object numpy() { return py::module_::import("numpy"); }
py::object ptypes() { return py::module_::import("pandas.api.types"); }

bool is_true(py::handle obj) {
    int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

std::vector<double> as_doubles(py::handle array) {
    auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!a) throw py::error_already_set();
    const double *p = a.data();
    return std::vector<double>(p, p + a.size());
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

// Datetime64/timedelta64 values (numpy) in seconds; NaT is missing.
std::vector<double> times_to_seconds(py::handle values) {
    py::object np = numpy();
    py::object arr = np.attr("asarray")(values);
    std::string unit = py::str(np.attr("datetime_data")(arr.attr("dtype"))[py::int_(0)]);
    double per_second = 1e9;
    if (unit == "s") per_second = 1;
    else if (unit == "ms") per_second = 1e3;
    else if (unit == "us") per_second = 1e6;
    else if (unit == "ns") per_second = 1e9;
    else if (unit == "m") per_second = 1.0 / 60;
    else if (unit == "h") per_second = 1.0 / 3600;
    else if (unit == "D") per_second = 1.0 / 86400;
    else throw ScoreError("unsupported time unit: " + unit);
    auto a = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(arr.attr("view")("i8"));
    if (!a) throw py::error_already_set();
    std::vector<double> out(a.size());
    const int64_t *p = a.data();
    for (py::ssize_t i = 0; i < a.size(); ++i)
        out[i] = p[i] == std::numeric_limits<int64_t>::min() ? std::nan("")
                                                               : static_cast<double>(p[i]) / per_second;
    return out;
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

// Text and other objects: ranks of the distinct values in sorted order; values that
// cannot be compared with each other are ranked by their text form.
std::vector<double> ranks_of_objects(py::handle series) {
    py::object pd = pandas();
    try {
        py::tuple r = pd.attr("factorize")(series, py::arg("sort") = true);
        return codes_to_doubles(r[0]);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    py::tuple r = pd.attr("factorize")(series, py::arg("sort") = false);
    py::object uniques = r[1];
    py::ssize_t n = py::len(uniques);
    std::vector<std::string> text(n);
    for (py::ssize_t i = 0; i < n; ++i) text[i] = py::str(uniques[py::int_(i)]);
    std::vector<int64_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return text[a] < text[b]; });
    std::vector<int64_t> rank(n);
    for (py::ssize_t i = 0; i < n; ++i) rank[order[i]] = i;
    std::vector<double> codes = codes_to_doubles(r[0]);
    for (double &c : codes)
        if (!std::isnan(c)) c = static_cast<double>(rank[static_cast<int64_t>(c)]);
    return codes;
}

Encoded encode(py::handle series) {
    Kind kind = kind_of(series);
    py::object np = numpy();
    if (kind == Kind::Category) {
        if (py::isinstance(series.attr("dtype"), pandas().attr("CategoricalDtype")))
            return {kind, codes_to_doubles(series.attr("cat").attr("codes").attr("to_numpy")())};
        return {kind, ranks_of_objects(series)};
    }
    py::object t = ptypes();
    py::object dtype = series.attr("dtype");
    if (is_true(t.attr("is_datetime64_any_dtype")(dtype)) || is_true(t.attr("is_timedelta64_dtype")(dtype)))
        return {kind, times_to_seconds(series.attr("values"))};
    return {kind, as_doubles(series.attr("to_numpy")(py::arg("dtype") = "float64",
                                                       py::arg("na_value") = np.attr("nan")))};
}

// ------------------------------------------------------------------ the model

struct Problem {
    bool classification = false;
    std::vector<uint32_t> bin;      // feature bin of each row
    std::vector<double> bin_value;  // value of each bin, ascending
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

double median_of(std::vector<double> v) {
    size_t n = v.size();
    size_t mid = n / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    double hi = v[mid];
    if (n % 2 == 1) return hi;
    double lo = *std::max_element(v.begin(), v.begin() + mid);
    return lo + (hi - lo) / 2.0;
}

// Grows the tree on the training rows and returns the prediction for every bin:
// a regression value, or a class index stored as a double.
class TreeGrower {
public:
    TreeGrower(const Problem &p, std::vector<int64_t> rows) : p_(p), rows_(std::move(rows)) {
        // rows sorted by bin (stable: within a bin in row order)
        std::stable_sort(rows_.begin(), rows_.end(), [&](int64_t a, int64_t b) { return p_.bin[a] < p_.bin[b]; });
        if (p_.classification) {
            left_.assign(p_.n_classes, 0);
            total_.assign(p_.n_classes, 0);
        }
    }

    std::vector<double> grow() {
        std::vector<double> out(p_.bin_value.size(), 0.0);
        struct Node {
            int64_t lo, hi;       // rows
            int64_t blo, bhi;     // bins, inclusive
            int depth;
        };
        std::vector<Node> stack{{0, static_cast<int64_t>(rows_.size()), 0,
                                 static_cast<int64_t>(p_.bin_value.size()) - 1, 0}};
        while (!stack.empty()) {
            Node n = stack.back();
            stack.pop_back();
            double leaf_value = 0;
            int64_t split_pos = -1;
            bool leaf = n.depth >= kMaxDepth || (n.hi - n.lo) < kMinSamplesSplit ||
                        (n.hi - n.lo) < 2 * kMinSamplesLeaf;
            if (p_.classification)
                split_pos = scan_classes(n.lo, n.hi, leaf, leaf_value);
            else
                split_pos = scan_values(n.lo, n.hi, leaf, leaf_value);
            if (split_pos < 0) {
                for (int64_t b = n.blo; b <= n.bhi; ++b) out[b] = leaf_value;
                continue;
            }
            // The cut lies halfway between the neighbouring training values; bins
            // between them (values seen only outside the training rows) follow it.
            uint32_t bl = p_.bin[rows_[split_pos - 1]], br = p_.bin[rows_[split_pos]];
            double vl = p_.bin_value[bl], vr = p_.bin_value[br];
            double t = vl / 2.0 + vr / 2.0;
            if (t == vr || std::isinf(t) || std::isnan(t)) t = vl;
            int64_t s = bl;
            while (s + 1 < static_cast<int64_t>(br) && p_.bin_value[s + 1] <= t) ++s;
            stack.push_back({split_pos, n.hi, s + 1, n.bhi, n.depth + 1});
            stack.push_back({n.lo, split_pos, n.blo, s, n.depth + 1});
        }
        return out;
    }

private:
    // Squared error. Returns the split position in rows_, or -1 for a leaf.
    int64_t scan_values(int64_t lo, int64_t hi, bool leaf, double &leaf_value) {
        double sum = 0, sq = 0;
        for (int64_t i = lo; i < hi; ++i) {
            double v = p_.y[rows_[i]];
            sum += v;
            sq += v * v;
        }
        double n = static_cast<double>(hi - lo);
        leaf_value = sum / n;
        double impurity = sq / n - (sum / n) * (sum / n);
        if (leaf || impurity <= kEpsilon) return -1;
        double best = -std::numeric_limits<double>::infinity();
        int64_t best_pos = -1;
        double sum_left = 0;
        for (int64_t p = lo + 1; p < hi; ++p) {
            sum_left += p_.y[rows_[p - 1]];
            if (p_.bin[rows_[p]] == p_.bin[rows_[p - 1]]) continue;
            int64_t nl = p - lo, nr = hi - p;
            if (nl < kMinSamplesLeaf || nr < kMinSamplesLeaf) continue;
            double sum_right = sum - sum_left;
            double proxy = sum_left * sum_left / nl + sum_right * sum_right / nr;
            if (proxy > best) {
                best = proxy;
                best_pos = p;
            }
        }
        return best_pos;
    }

    // Gini. Returns the split position in rows_, or -1 for a leaf.
    int64_t scan_classes(int64_t lo, int64_t hi, bool leaf, double &leaf_value) {
        for (int64_t i = lo; i < hi; ++i) ++total_[p_.cls[rows_[i]]];
        int64_t sq_total = 0;
        int best_class = -1;
        for (int64_t i = lo; i < hi; ++i) {
            int c = p_.cls[rows_[i]];
            if (best_class < 0 || total_[c] > total_[best_class] ||
                (total_[c] == total_[best_class] && c < best_class))
                best_class = c;
        }
        leaf_value = best_class;
        // sum of squared counts, each class once
        for (int64_t i = lo; i < hi; ++i) {
            int c = p_.cls[rows_[i]];
            if (left_[c] == 0) {
                sq_total += total_[c] * total_[c];
                left_[c] = 1;
            }
        }
        for (int64_t i = lo; i < hi; ++i) left_[p_.cls[rows_[i]]] = 0;
        double n = static_cast<double>(hi - lo);
        double impurity = 1.0 - static_cast<double>(sq_total) / (n * n);
        int64_t best_pos = -1;
        if (!leaf && impurity > kEpsilon) {
            double best = -std::numeric_limits<double>::infinity();
            int64_t sq_left = 0, sq_right = sq_total;
            for (int64_t p = lo + 1; p < hi; ++p) {
                int c = p_.cls[rows_[p - 1]];
                sq_left += 2 * left_[c] + 1;
                int64_t right = total_[c] - left_[c];
                sq_right -= 2 * right - 1;
                ++left_[c];
                if (p_.bin[rows_[p]] == p_.bin[rows_[p - 1]]) continue;
                double nl = static_cast<double>(p - lo), nr = static_cast<double>(hi - p);
                if (nl < kMinSamplesLeaf || nr < kMinSamplesLeaf) continue;
                double gini_left = 1.0 - static_cast<double>(sq_left) / (nl * nl);
                double gini_right = 1.0 - static_cast<double>(sq_right) / (nr * nr);
                double proxy = -nr * gini_right - nl * gini_left;
                if (proxy > best) {
                    best = proxy;
                    best_pos = p;
                }
            }
        }
        for (int64_t i = lo; i < hi; ++i) {
            int c = p_.cls[rows_[i]];
            left_[c] = 0;
            total_[c] = 0;
        }
        return best_pos;
    }

    const Problem &p_;
    std::vector<int64_t> rows_;
    std::vector<int64_t> left_, total_;
};

FoldResult run_fold(const Problem &p, int64_t test_lo, int64_t test_hi) {
    int64_t n = p.classification ? static_cast<int64_t>(p.cls.size()) : static_cast<int64_t>(p.y.size());
    std::vector<int64_t> train;
    train.reserve(n - (test_hi - test_lo));
    for (int64_t i = 0; i < n; ++i)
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
        std::vector<double> ys;
        ys.reserve(train.size());
        for (int64_t i : train) ys.push_back(p.y[i]);
        double median = median_of(std::move(ys));
        std::vector<double> by_bin = TreeGrower(p, train).grow();
        double err = 0, base = 0;
        for (int64_t i = test_lo; i < test_hi; ++i) {
            err += std::fabs(p.y[i] - by_bin[p.bin[i]]);
            base += std::fabs(p.y[i] - median);
        }
        r.model = err / (test_hi - test_lo);
        r.baseline = base / (test_hi - test_lo);
    }
    return r;
}

// Cross-validated model and baseline measures, the folds on threads of their own.
FoldResult cross_validate(const Problem &p, int64_t n) {
    int folds = static_cast<int>(std::min<int64_t>(kFolds, n));
    std::vector<int64_t> bounds(folds + 1, 0);
    for (int f = 0; f < folds; ++f) bounds[f + 1] = bounds[f] + n / folds + (f < n % folds ? 1 : 0);
    std::vector<FoldResult> results(folds);
    std::vector<std::exception_ptr> errors(folds);
    std::vector<std::thread> threads;
    for (int f = 1; f < folds; ++f)
        threads.emplace_back([&, f] {
            try {
                results[f] = run_fold(p, bounds[f], bounds[f + 1]);
            } catch (...) {
                errors[f] = std::current_exception();
            }
        });
    try {
        results[0] = run_fold(p, bounds[0], bounds[1]);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    for (auto &t : threads) t.join();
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

    // Rows with a target, shuffled; the first kSampleRows of them.
    Kind ykind = kind_of(sy);
    std::vector<int64_t> valid;
    {
        int64_t n = py::len(sy);
        valid.reserve(n);
        if (ykind == Kind::Number) {
            Encoded full = encode(sy);
            for (int64_t i = 0; i < n; ++i)
                if (std::isfinite(full.values[i])) valid.push_back(i);
        } else {
            auto mask = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(
                sy.attr("notna")().attr("to_numpy")(py::arg("dtype") = "bool"));
            if (!mask) throw py::error_already_set();
            const bool *m = mask.data();
            for (int64_t i = 0; i < n; ++i)
                if (m[i]) valid.push_back(i);
        }
    }
    int64_t n_valid = static_cast<int64_t>(valid.size());
    if (n_valid == 0) throw ScoreError("the target has no values");
    py::object rs = numpy().attr("random").attr("RandomState")(seed);
    auto perm = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(
        rs.attr("permutation")(n_valid));
    if (!perm) throw py::error_already_set();
    int64_t n = std::min<int64_t>(n_valid, kSampleRows);
    py::array_t<int64_t> positions(n);
    {
        auto pos = positions.mutable_unchecked<1>();
        const int64_t *pp = perm.data();
        for (int64_t i = 0; i < n; ++i) pos(i) = valid[pp[i]];
    }
    Encoded ey = encode(sy.attr("take")(positions));
    Encoded ex = encode(sx.attr("take")(positions));

    // A target with a single value: checked on the whole column when the kept rows
    // show only one.
    {
        bool one = true;
        for (int64_t i = 1; i < n && one; ++i) one = ey.values[i] == ey.values[0];
        if (one) {
            bool constant = true;
            if (n < n_valid) {
                if (ykind == Kind::Number) {
                    Encoded full = encode(sy);
                    for (int64_t i : valid) constant = constant && full.values[i] == ey.values[0];
                } else {
                    constant = py::int_(sy.attr("nunique")(py::arg("dropna") = true)).cast<int64_t>() <= 1;
                }
            }
            if (constant) {
                out.case_ = "target_is_constant";
                out.score = 1;
                return out;
            }
        }
    }
    if (ey.kind == Kind::Category && all_distinct(ey.values)) {
        out.case_ = "target_is_id";
        return out;
    }
    if (ex.kind == Kind::Category && all_distinct(ex.values)) {
        out.case_ = "feature_is_id";
        return out;
    }

    Problem p;
    p.classification = ykind != Kind::Number;
    {
        py::gil_scoped_release release;
        // feature bins: one per distinct value, missing values below every other
        std::vector<double> xv = std::move(ex.values);
        double lowest = std::numeric_limits<double>::infinity();
        for (double v : xv)
            if (!std::isnan(v)) lowest = std::min(lowest, v);
        double missing = std::isinf(lowest) ? 0.0 : lowest - 1;
        for (double &v : xv)
            if (std::isnan(v)) v = missing;
        p.bin_value = xv;
        std::sort(p.bin_value.begin(), p.bin_value.end());
        p.bin_value.erase(std::unique(p.bin_value.begin(), p.bin_value.end()), p.bin_value.end());
        p.bin.resize(n);
        for (int64_t i = 0; i < n; ++i)
            p.bin[i] = static_cast<uint32_t>(std::lower_bound(p.bin_value.begin(), p.bin_value.end(), xv[i]) -
                                             p.bin_value.begin());
        if (p.classification) {
            std::vector<double> classes = ey.values;
            std::sort(classes.begin(), classes.end());
            classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
            p.n_classes = static_cast<int>(classes.size());
            p.cls.resize(n);
            for (int64_t i = 0; i < n; ++i)
                p.cls[i] = static_cast<int32_t>(std::lower_bound(classes.begin(), classes.end(), ey.values[i]) -
                                                classes.begin());
        } else {
            p.y = std::move(ey.values);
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
    }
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
