// The exploration module's relations of two columns: the column kinds, the entry
// `plot`, the comparison `compare` and its choice of relation functions by the two
// kinds, the relation functions (`relation_<kind>_to_<kind>`), the views for columns
// that cannot be drawn (id, constant, empty, only missing values), the tabbed relation
// views and the column reordering of the drill-down tables. The figures and tables the
// tabs show live in relation_figures.hpp. Included by __modules__.cpp only.
//
// Every function here has a real Python signature (`__signature__`) and refuses wrong
// arguments as a Python function would ("takes 3 positional arguments but 4 were
// given", "got multiple values for argument 'x'"): the decorators and
// `ipywidgets.interactive` inspect them. Relation functions and views are reached
// through the module's names at call time, so replacing one in the module changes what
// the comparison shows.
//
// The score sentence above each relation view is `_model_score_html_statement` of
// scores.hpp, looked up in the module when the relation function runs.
#pragma once

#include "tbn/function.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace explore {

// ---------------------------------------------------------------- signatures

// One parameter of a bound function: required, or with a default.
struct Param {
    // The name is matched against keyword arguments as written, and it is also the parameter name
    // the published signature shows.
    std::string name;
    // Left as a null object for a required parameter. It is read only where `required` is false,
    // so any new reader has to test the flag first.
    py::object default_;
    bool required;
    // A single argument makes the parameter required; adding a second one, even None, makes it
    // optional with that value as its default.
    Param(std::string n) : name(std::move(n)), default_(), required(true) {}
    Param(const char *n) : name(n), default_(), required(true) {}
    Param(std::string n, py::object d) : name(std::move(n)), default_(std::move(d)), required(false) {}
    Param(const char *n, py::object d) : name(n), default_(std::move(d)), required(false) {}
};

using Params = std::vector<Param>;
using Args = std::vector<py::object>;
using Impl = std::function<py::object(const Args &, py::kwargs)>;

// Binds args and kwargs to params as Python does; what is left of kwargs comes back in
// `rest`. Errors are the TypeErrors Python raises, naming the function.
inline Args bind_params(const std::string &fname, const Params &params, const py::args &args,
                        const py::kwargs &kwargs, py::kwargs &rest) {
    // `n` counts the parameters and `given` the positional arguments. `required` counts the
    // parameters without a default, and it shapes the wording of the error for too many arguments.
    size_t n = params.size(), given = py::len(args), required = 0;
    for (auto &p : params)
        if (p.required) ++required;
    if (given > n) {
        // With `plot` (df required, x and y optional) four arguments give "takes from 1 to 3
        // positional arguments but 4 were given". When nothing is optional the range collapses to
        // one number, and a single required parameter gives the singular "takes 1 positional
        // argument".
        std::string takes = required == n ? std::to_string(n) : "from " + std::to_string(required) + " to " + std::to_string(n);
        tbn::raise(tbn::builtin("TypeError"), fname + "() takes " + takes + " positional argument" +
                                                  (n == 1 && required == n ? "" : "s") + " but " +
                                                  std::to_string(given) + (given == 1 ? " was" : " were") + " given");
    }
    // One slot for each parameter, in declaration order. The check above guarantees that the
    // positional arguments fit into them.
    Args values(n);
    // A separate flag records which slots are filled, because None is a legitimate argument and
    // cannot serve as the mark of an absent one.
    std::vector<bool> set(n, false);
    for (size_t i = 0; i < given; ++i) values[i] = args[i], set[i] = true;
    for (auto item : kwargs) {
        std::string key = text(item.first);
        bool found = false;
        for (size_t i = 0; i < n; ++i) {
            if (key != params[i].name) continue;
            found = true;
            // The slot was already filled by position, as in `plot(df, df=other)`: `df` takes slot
            // 0 first and the keyword then finds it set.
            if (set[i]) tbn::raise(tbn::builtin("TypeError"), fname + "() got multiple values for argument '" + key + "'");
            values[i] = py::reinterpret_borrow<py::object>(item.second), set[i] = true;
        }
        // An unknown keyword is no error here. It is handed back in `rest`, and the caller decides
        // whether to pass it on or refuse it.
        if (!found) rest[item.first] = item.second;
    }
    std::vector<std::string> missing;
    // Defaults are filled in after both positional and keyword arguments have been placed, so a
    // default cannot hide a given value. Missing names are collected in declaration order and
    // reported together: `compare(df)` names both x and y in one error.
    for (size_t i = 0; i < n; ++i) {
        if (set[i]) continue;
        if (params[i].required) missing.push_back(params[i].name);
        else values[i] = params[i].default_;
    }
    if (!missing.empty())
        tbn::raise(tbn::builtin("TypeError"), fname + "() missing " + std::to_string(missing.size()) +
                                                  " required positional argument" + (missing.size() == 1 ? "" : "s") +
                                                  ": " + tbn::quoted_names(missing));
    // Every slot now holds a value, either given or default. The implementations rely on this when
    // they read `a[0]`, `a[1]` and so on by parameter position without checking the length.
    return values;
}

// Builds the `inspect.Signature` that matches what `bind_params` accepts. Python refuses a
// signature in which a required parameter follows one with a default, so a parameter list must put
// its required entries first.
inline py::object signature_of(const Params &params, bool var_keyword = true) {
    py::object inspect = tbn::import("inspect");
    py::object Parameter = inspect.attr("Parameter");
    py::list out;
    for (auto &p : params) {
        if (p.required) out.append(Parameter(py::str(p.name), Parameter.attr("POSITIONAL_OR_KEYWORD")));
        else out.append(Parameter(py::str(p.name), Parameter.attr("POSITIONAL_OR_KEYWORD"), "default"_a = p.default_));
    }
    // The catch-all comes last, as Python demands, and tells inspecting code that further keywords
    // are accepted. Its flag must agree with the one given to `bound_function`, or the signature
    // would promise something the call refuses.
    if (var_keyword) out.append(Parameter("kwargs", Parameter.attr("VAR_KEYWORD")));
    return inspect.attr("Signature")(out);
}

// A callable that carries a signature: the functions of the module that no decorator
// wraps are plain pybind11 functions, which cannot hold one.
inline py::object with_signature(py::object fn, py::object signature) {
    // The attribute below is set on this wrapper, and the wrapper is what callers must keep: the
    // bare `fn` still has no signature.
    py::object view = tbn::import("tabulon.explore.base", "ViewFunction")(fn, fn);
    view.attr("__signature__") = signature;
    return view;
}

// A Python callable over impl that binds its arguments to params as Python does.
inline py::cpp_function bound_function(const char *name, const Params &params, Impl impl, bool var_keyword,
                                       py::handle scope) {
    // The name is copied into a string that the lambda owns. Callers may pass a pointer into a
    // temporary, as the loop over the kinds does with `name.c_str()`, and the callable outlives
    // it.
    std::string fname = name;
    // Everything is captured by value because the callable stays in the module long after the
    // defining function has returned.
    return py::cpp_function(
        [fname, params, impl, var_keyword](py::args args, py::kwargs kwargs) -> py::object {
            py::kwargs rest;
            Args values = bind_params(fname, params, args, kwargs, rest);
            // Without a catch-all, leftover keywords are an error. The first one is named even if
            // there are several, as Python does.
            if (!var_keyword && py::len(rest) > 0)
                tbn::raise(tbn::builtin("TypeError"), fname + "() got an unexpected keyword argument '" +
                                                          text(py::list(rest.attr("keys")())[0]) + "'");
            // The implementation gets the bound values by position and the unclaimed keywords
            // separately, so it can forward the latter with `**kwargs` without repeating a
            // declared parameter.
            return impl(values, rest);
        },
        py::name(name), py::scope(scope));
}

// Binds `name` to impl under its parameters, wrapped by the decorators (outermost first).
inline py::object define_params(py::module_ &m, const char *name, std::initializer_list<const char *> decorators,
                                const Params &params, Impl impl, bool var_keyword = true) {
    // The innermost function does the argument binding, so its errors carry the public name even
    // when they surface through several decorators.
    py::object fn = bound_function(name, params, std::move(impl), var_keyword, m);
    py::object signature = signature_of(params, var_keyword);
    std::vector<const char *> stack(decorators);
    // With no decorator there is no wrapper to hold the signature, so one is added here.
    if (stack.empty()) fn = with_signature(fn, signature);
    // Walks the list backwards so that the last decorator is applied first and the first ends up
    // outermost: `compare` becomes
    // log_function(maybe_show_notifications(embeddable_plain_blocking(fn))). The decorators are
    // looked up now, not at call time, so they must already be in the module when this runs.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        fn = m.attr(*it)(fn);
        // Repeated for each wrapper, so that the next decorator and the finished function show the
        // declared parameters instead of a bare `*args, **kwargs`.
        py::setattr(fn, "__signature__", signature);
    }
    // Stores the decorated function under the public name. Lookups through the module, including
    // those between the relation functions, therefore go through the decorators too.
    m.attr(name) = fn;
    return fn;
}

// A local callback with a signature (ipywidgets' interactive reads it).
inline py::object local_function(const char *name, const Params &params, Impl impl, bool var_keyword) {
    return with_signature(bound_function(name, params, std::move(impl), var_keyword, py::none()),
                          signature_of(params, var_keyword));
}

// Appends two optional parameters after the given names. With the three names used throughout (df
// and two columns), the outlet is `a[3]` and loading is `a[4]`; the views index by these
// positions, so adding a name would shift them.
inline Params outlet_params(std::initializer_list<const char *> names) {
    Params p;
    for (auto n : names) p.emplace_back(n);
    p.emplace_back("outlet", py::none());
    p.emplace_back("loading", py::none());
    return p;
}

inline Params plain_params(std::initializer_list<const char *> names) {
    Params p;
    for (auto n : names) p.emplace_back(n);
    return p;
}

// Replaces whatever the outlet showed before and returns the outlet itself, so a view can end with
// this call.
inline py::object set_children(py::object outlet, py::list children) {
    outlet.attr("children") = children;
    return outlet;
}

void define_relation_figures(py::module_ &m);  // relation_figures.hpp

// ---------------------------------------------------------------- column kinds

// By position: a list of the labels True and False would select rows, and a label
// that several columns share stands for each of them once.
inline py::object change_df_column_order(const Args &a, py::kwargs) {
    py::object df = a[0], top_columns = a[1];
    py::list columns(df.attr("columns"));
    size_t n = columns.size();
    // Marks positions that are already placed, so that no column appears twice even when a label
    // is requested twice.
    std::vector<bool> taken(n, false);
    py::list order;
    for (auto column : top_columns) {  // list.remove would find no NaN label
        bool found = false;
        // Does not stop at the first match: with columns a, b, c, b and the request b, positions 1
        // and 3 both move to the front, giving the order 1, 3, 0, 2.
        for (size_t i = 0; i < n; ++i) {
            if (!tbncols::same_label(columns[i], column)) continue;
            found = true;
            if (!taken[i]) taken[i] = true, order.append(i);
        }
        // `found` is distinct from `taken`: a label requested a second time matches columns that
        // are already placed, which is not an error. Only a label that matches nothing is refused.
        if (!found) tbn::raise_value_error(tbn::repr(column) + " is no column of the DataFrame");
    }
    // The columns that were not asked for follow in their original order, so the result has the
    // same columns as the input.
    for (size_t i = 0; i < n; ++i)
        if (!taken[i]) order.append(i);
    return df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), order)];
}

// Sorts a column into one of the kinds that make up the relation function names. The first
// matching test wins, so the order of the tests is part of the result: a column with a single
// distinct date is "constant", not "datetime".
inline py::str semantic_column_class(const Args &a, py::kwargs) {
    py::object series = a[0];
    // The argument says to exclude numbers, the code below asks whether to include them. When
    // numbers are excluded, a numeric column falls through to the category tests and is judged by
    // its number of distinct values.
    bool include_numeric = !tbn::truthy(a[1]);
    py::object series_cc = G("category_count")(series);
    // A count of zero has two causes, told apart by the length: rows without any countable value
    // are "only_nans", no rows at all is "empty".
    if (series_cc.equal(py::int_(0))) return py::str(py::len(series) > 0 ? "only_nans" : "empty");
    if (series_cc.equal(py::int_(1))) return py::str("constant");
    if (tbn::truthy(G("is_datetime64_any_dtype")(series))) return py::str("datetime");
    // Comes before the numeric test because pandas counts bool as a numeric dtype; a True/False
    // column would otherwise be treated as a measurement.
    if (tbn::truthy(G("is_bool_dtype")(series))) return py::str("cat2");
    // complex numbers have no order: their relations are those of categories
    if (include_numeric && tbn::truthy(G("is_numeric_dtype")(series)) &&
        text(series.attr("dtype").attr("kind")) != "c")
        return py::str("numeric");
    // From the narrowest to the widest kind. A text column with two rows and two different values
    // meets both the cat2 and the id condition, and is "cat2" because that is asked first. An
    // integer column of 0 and 1 gets here only if numbers are excluded.
    if (tbn::truthy(G("is_cat2_for_plot")(series, series_cc))) return py::str("cat2");
    if (tbn::truthy(G("is_cat10_for_plot")(series, series_cc))) return py::str("cat10");
    if (tbn::truthy(G("is_id_for_plot")(series, series_cc))) return py::str("id");
    // What remains has too many values for cat10 but was not accepted as an id.
    return py::str("cat300");
}

// ---------------------------------------------------------------- plot and compare

// A label is given whatever its value: 0, False and "" are column labels like any other.
inline py::object plot(const Args &a, py::kwargs kwargs) {
    py::object df = a[0], x = a[1], y = a[2];
    // Remaining keywords travel on unchanged, so options that `plot` does not declare, such as
    // `directional`, are bound by the function it calls.
    if (!x.is_none() && !y.is_none()) return G("compare")(df, x, y, **kwargs);
    if (!x.is_none()) return G("_column_summary")(df, x, **kwargs);
    if (!y.is_none()) return G("_column_summary")(df, y, **kwargs);
    return G("overview")(df, **kwargs);
}

// For these kinds the other column does not matter: one of them is enough to decide the view,
// which is why their functions are named with "any" for the partner.
inline bool is_special(const std::string &kind) {
    return kind == "id" || kind == "constant" || kind == "empty" || kind == "only_nans";
}

// Returns two functions: the first is to be called with (df, a, b), the second with the columns
// exchanged, (df, b, a). For numeric and cat10 these are relation_numeric_to_cat10 and
// relation_cat10_to_numeric.
inline py::object get_compare_functions(const Args &a, py::kwargs) {
    std::string ka = text(a[0]), kb = text(a[1]);
    std::string to, from;
    // If both kinds are special, the first column decides: constant and id give
    // relation_constant_to_any and relation_any_to_constant.
    if (is_special(ka)) {
        to = "relation_" + ka + "_to_any", from = "relation_any_to_" + ka;
    } else if (is_special(kb)) {
        // Here only the second column is special: cat10 and empty give relation_any_to_empty and
        // relation_empty_to_any.
        to = "relation_any_to_" + kb, from = "relation_" + kb + "_to_any";
    } else {
        to = "relation_" + ka + "_to_" + kb, from = "relation_" + kb + "_to_" + ka;
    }
    return py::make_tuple(G(to.c_str()), G(from.c_str()));
}

inline py::dict lazy_tab(const std::string &title, py::object fn, py::tuple args, py::dict kwargs) {
    return tab_item(title, lazy(fn, args, kwargs));
}

inline py::object datetime_bivariate_plot(const Args &a, py::kwargs kwargs) {
    py::object df = a[0], x = a[1], y = a[2], x_desc = a[3], y_desc = a[4];
    // Puts the datetime column first, whichever side it came from, and its kind moves with it.
    // `compare` calls this only when at least one of the two is datetime, so after the exchange
    // `x_desc` is "datetime".
    if (text(x_desc) != "datetime") std::swap(x, y), std::swap(x_desc, y_desc);
    py::tuple funcs = G("get_compare_functions")(x_desc, y_desc);
    // The second function is not needed. If both columns are datetime the two are the same
    // function, and otherwise only the direction from time to value is shown.
    py::object to_func = funcs[0];
    py::list tabs;
    // Two datetime columns have no natural order, so both directions get a tab, made by the same
    // function with the columns exchanged.
    if (text(y_desc) == "datetime") {
        tabs.append(lazy_tab("A predicts B", to_func, py::make_tuple(df, x, y), kwargs));
        tabs.append(lazy_tab("B predicts A", to_func, py::make_tuple(df, y, x), kwargs));
    } else {
        tabs.append(lazy_tab("Over time", to_func, py::make_tuple(df, x, y), kwargs));
    }
    tabs.append(lazy_tab(text(x), G("_column_summary"), py::make_tuple(df, x), kwargs));
    tabs.append(lazy_tab(text(y), G("_column_summary"), py::make_tuple(df, y), kwargs));
    return G("lazy_tabs")(tabs);
}

// The plain message of a pair the relation view cannot show, or None: a label that
// several columns share (the view cannot tell which one is meant) and a column of
// lists or dicts (pandas cannot hash their values to count or group them).
// A label is shared when pandas selects several columns by it: also labels of two types
// that pandas takes for one (np.int64(3) and 3).
inline py::object unusable_pair_notice(py::object df, py::list labels) {
    // Shared labels are ruled out for both columns before any values are looked at, so the second
    // loop works on single columns and not on a DataFrame.
    for (auto label : labels)
        if (py::isinstance(column_of(df, label), G("pd").attr("DataFrame")))
            return G("notification")(tbncols::duplicated_labels_message(df), "type"_a = "warning");
    for (auto label : labels)
        if (holds_unhashable_values(column_of(df, label)))
            return G("notification")("The column <b>" + esc(label) +
                                         "</b> holds values such as lists or dicts, which cannot be compared as they "
                                         "are.<br>Please choose another column, or turn these values into text first",
                                     "type"_a = "warning");
    return py::none();
}

inline py::object compare(const Args &a, py::kwargs kwargs) {
    py::object df = a[0], x = a[1], y = a[2];
    bool directional = tbn::truthy(a[3]);
    std::string hint_text = "tbn.plot(" + df_old() + ", " + label_code(x) + ", " + label_code(y) + ")";
    py::object hint = G("get_function_hint")(hint_text, **kwargs);
    py::list both;
    both.append(x), both.append(y);
    // Has to come before anything that selects the columns. This error, like the summary below, is
    // returned alone, without the hint that the later results are paired with.
    if (tbn::truthy(G("columns_do_not_exist")(df, both)))
        return G("columns_missing_error")(df, both, "Error when trying to show the Bivariate Plot:");
    // A column compared with itself gets its summary. This happens before the pair is checked, so
    // the notice about unusable pairs does not apply to it.
    if (x.equal(y)) return G("_column_summary")(df, x, **kwargs);
    py::object refused = unusable_pair_notice(df, both);
    if (!refused.is_none()) return py::make_tuple(hint, refused);
    // The kinds are decided on the whole `df`, while the callbacks below draw the frame `d` that
    // they are handed. The choice of view therefore does not depend on which rows are drawn.
    py::object x_desc = G("semantic_column_class")(column_of(df, x), "exclude_numeric"_a = a[4]);
    py::object y_desc = G("semantic_column_class")(column_of(df, y), "exclude_numeric"_a = a[5]);
    py::object max_rows = G("get_option")("plotly.row_limit");
    py::object sampler = G("RowsSampler");
    // Pairs with a datetime column take their own path, whatever `directional` says, because there
    // the tabs depend on which side holds the time.
    if (text(x_desc) == "datetime" || text(y_desc) == "datetime") {
        // The frame is the last parameter because the bound values fill the ones before it. The
        // keywords are bound as one dict and unpacked when the callback runs.
        py::object render = tbn::bind(py::cpp_function([](py::object x, py::object y, py::object x_desc,
                                                           py::object y_desc, py::dict kwargs, py::object d) {
                                          return G("_datetime_bivariate_plot")(d, x, y, x_desc, y_desc, **kwargs);
                                      }),
                                      x, y, x_desc, y_desc, kwargs);
        return py::make_tuple(hint, sampler("df"_a = df, "max_rows"_a = max_rows, "on_render"_a = render));
    }
    py::tuple funcs = G("get_compare_functions")(x_desc, y_desc);
    py::object to_func = funcs[0], from_func = funcs[1];
    py::object render;
    // The directional form shows the single view of x predicting y, without tabs and without the
    // column summaries.
    if (directional) {
        render = tbn::bind(py::cpp_function([](py::object to_func, py::object x, py::object y, py::dict kwargs,
                                               py::object d) { return to_func(d, x, y, **kwargs); }),
                           to_func, x, y, kwargs);
    } else {
        render = tbn::bind(py::cpp_function([](py::object to_func, py::object from_func, py::object x, py::object y,
                                               py::dict kwargs, py::object d) {
            py::list tabs;
            tabs.append(lazy_tab("A predicts B", to_func, py::make_tuple(d, x, y), kwargs));
            // The second function is named for the opposite direction, so the columns are
            // exchanged as well. With a numeric price and a cat10 city, the first tab calls
            // relation_numeric_to_cat10(d, price, city) and this one relation_cat10_to_numeric(d,
            // city, price).
            tabs.append(lazy_tab("B predicts A", from_func, py::make_tuple(d, y, x), kwargs));
            tabs.append(lazy_tab(text(x), G("_column_summary"), py::make_tuple(d, x), kwargs));
            tabs.append(lazy_tab(text(y), G("_column_summary"), py::make_tuple(d, y), kwargs));
            return G("lazy_tabs")(tabs);
        }),
                           to_func, from_func, x, y, kwargs);
    }
    return py::make_tuple(hint, sampler("df"_a = df, "max_rows"_a = max_rows, "on_render"_a = render));
}

// ---------------------------------------------------------------- special kinds

inline py::object notice_view(const std::string &before, py::object label, const std::string &after,
                              py::object outlet) {
    py::list children;
    // Only the label is escaped. `before` and `after` go in as HTML, so a caller that builds them
    // from data has to escape that data itself.
    children.append(html(before + esc(label) + after));
    return set_children(outlet, children);
}

// The id column comes first in the table and the other one right after it, followed by all
// remaining columns. Callers pass the id column first, whichever side of the comparison it was on.
inline py::object id_view(py::object df, py::object id_col, py::object any_col, py::object outlet) {
    py::object info = G("_user_info_when_one_column_is_id")(id_col);
    py::list order;
    order.append(id_col), order.append(any_col);
    py::object reordered = G("change_df_column_order")(df, order);
    py::list children;
    children.append(info), children.append(G("preview")(reordered));
    return set_children(outlet, children);
}

// The notice of a pair without a figure ends with the makers' contact address, a
// setting; without one the sentence ends without an address.
inline py::object has_no_visualization_yet(const Args &a, py::kwargs) {
    // The message is markup, so both labels are escaped before they go in.
    std::string message = "So far, we don't provide a visualization of '" + esc(a[1]) + "' and '" + esc(a[2]) +
                          "' yet. If you need this kind of visualization, please contact us";
    py::object contact = tbn::import("tabulon.config", "get_setting")("TABULON_CONTACT_ADDRESS");
    if (!contact.is_none() && !text(contact).empty()) message += " via " + esc(contact);
    else message += ".";
    return G("notification")(message, "type"_a = "info");
}

// ---------------------------------------------------------------- relation functions

inline Impl statement_and_view(std::string view) {
    // The view is captured by name and looked up on each call. The tabbed views are defined after
    // the functions that use them, and this makes that order harmless.
    return [view](const Args &a, py::kwargs kwargs) -> py::object {
        // The second column is the target and the first one the feature, so the score describes
        // how well x predicts y. In relation_numeric_to_cat2 that is the cat2 column predicted
        // from the numeric one.
        py::object statement = G("_model_score_html_statement")(a[0], a[2], "feature"_a = a[1]);
        // The view gets the frame, the two columns and the extra keywords, but not the outlet: its
        // result becomes the second child of this function's outlet, under the score.
        py::object shown = G(view.c_str())(a[0], a[1], a[2], **kwargs);
        py::list children;
        children.append(statement), children.append(shown);
        return set_children(a[3], children);
    };
}

// For the functions whose first column is the datetime one, so `a[1]` is the time and `a[2]` what
// is shown against it. No score sentence is placed above the chart.
inline Impl time_series_chart() {
    return [](const Args &a, py::kwargs kwargs) -> py::object {
        py::list children;
        children.append(G("BivariateTimeSeriesChart")(a[0], a[1], a[2], **kwargs));
        return set_children(a[3], children);
    };
}

// Adapts a public (df, x, y) function to a view that may want the columns the other way round.
// With `swap`, relation_any_to_constant(df, x, y) becomes _relation_constant_to_any(df, y, x), so
// the constant column arrives where the view expects it.
inline Impl forward_to(std::string view, bool swap) {
    return [view, swap](const Args &a, py::kwargs kwargs) -> py::object {
        if (swap) return G(view.c_str())(a[0], a[2], a[1], **kwargs);
        return G(view.c_str())(a[0], a[1], a[2], **kwargs);
    };
}

// ---------------------------------------------------------------- relation views

struct TabRow {
    std::string title;      // "{top}" is replaced by the high-cardinality breakpoint
    // A name in the module, looked up when the view is called. The row keeps the bare pointer, so
    // it must point to a string literal or something else that lives as long as the module.
    const char *function;
    // When set, this also names a module function, which is passed as the first argument, before
    // df, x and y, for `function` to draw with.
    const char *base_plot;  // nullptr: the function is called with df, x, y
    // The name of one fixed keyword for this tab, or nullptr for none; in that case `extra_value`
    // is ignored.
    const char *extra_keyword;
    py::object extra_value;
};

inline Impl tab_view(std::vector<TabRow> rows) {
    // The rows belong to the view and are reused on every call, which is why the title is copied
    // before its placeholder is replaced.
    return [rows](const Args &a, py::kwargs kwargs) -> py::object {
        py::list tab_contents;
        for (auto &row : rows) {
            std::string title = row.title;
            // The placeholder is five characters long, hence the 5 in the replacement. With a
            // breakpoint of 10, "Top {top} SR Plot" becomes "Top 10 SR Plot". The value is read on
            // each call, so a changed breakpoint shows in the title.
            auto at = title.find("{top}");
            if (at != std::string::npos)
                title.replace(at, 5, text(G("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT")));
            py::tuple args = row.base_plot ? py::tuple(py::make_tuple(G(row.base_plot), a[0], a[1], a[2]))
                                           : py::tuple(py::make_tuple(a[0], a[1], a[2]));
            // Fresh for each row: the row's own keyword goes in first, then the caller's keywords,
            // which every tab of the view receives.
            py::dict keywords;
            if (row.extra_keyword) keywords[row.extra_keyword] = row.extra_value;
            for (auto item : kwargs) {
                // A caller may not override a row's fixed keyword: passing `kind` to
                // _relation_numeric_to_numeric clashes with the "hex" of its first tab. The error
                // is raised while the tabs are being put together, so the whole view fails and not
                // just that tab.
                if (keywords.contains(item.first))
                    tbn::raise(tbn::builtin("TypeError"),
                               std::string(row.function) + "() got multiple values for keyword argument '" +
                                   text(item.first) + "'");
                keywords[item.first] = item.second;
            }
            tab_contents.append(tab_item(title, lazy(G(row.function), args, keywords)));
        }
        return G("lazy_tabs")(tab_contents);
    };
}

// Fills the module. The decorators named below must exist in `m` beforehand. The functions that
// these definitions reach through `G` are looked up when called, so their order among themselves
// is free.
inline void define_relations(py::module_ &m) {
    py::object none = py::none();
    define_params(m, "change_df_column_order", {}, plain_params({"df", "top_columns"}), &change_df_column_order);
    // Uses the count alone and ignores the series, which is still a parameter so that the three
    // category tests can be called alike. Counts of 0 and 1 pass as well; `semantic_column_class`
    // has dealt with them before it asks.
    define_params(m, "is_cat2_for_plot", {}, plain_params({"series", "category_count"}),
                  [](const Args &a, py::kwargs) -> py::object { return py::bool_(a[1] <= py::int_(2)); });
    define_params(m, "is_cat10_for_plot", {}, plain_params({"series", "category_count"}),
                  [](const Args &a, py::kwargs) -> py::object {
                      // The breakpoint is inclusive and read from the module on every call, so
                      // changing it there moves the border between cat10 and the larger kinds at
                      // once.
                      return py::bool_(a[1] <= G("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT"));
                  });
    define_params(m, "is_id_for_plot", {}, plain_params({"series", "category_count"}),
                  [](const Args &a, py::kwargs) -> py::object {
                      // With this switch on no column is an id, and those that would have been
                      // become "cat300".
                      if (tbn::truthy(G("EXCLUDE_ID_TYPE"))) return py::bool_(false);
                      // An id needs as many categories as the column has rows: 500 rows with a
                      // count of 500 qualify, a count of 499 does not.
                      return py::bool_(a[1] >= py::int_(py::len(a[0])));
                  });
    // The final `false` makes this function refuse unknown keywords, whereas the tests above
    // accept and ignore them.
    define_params(
        m, "is_datetime_for_plot", {}, plain_params({"series"}),
        [](const Args &a, py::kwargs) -> py::object { return py::bool_(tbn::truthy(G("is_datetime64_any_dtype")(a[0]))); },
        false);
    define_params(m, "semantic_column_class", {}, {Param("series"), Param("exclude_numeric", py::bool_(false))},
                  &semantic_column_class);
    define_params(m, "plot", {"user_exposed_function", "catch_empty_df", "embeddable_plain_blocking"},
                  {Param("df"), Param("x", none), Param("y", none)}, &plot);
    define_params(m, "compare", {"log_function", "maybe_show_notifications", "embeddable_plain_blocking"},
                  {Param("df"), Param("x"), Param("y"), Param("directional", py::bool_(false)),
                   Param("x_not_numeric", py::bool_(false)), Param("y_not_numeric", py::bool_(false))},
                  &compare);
    define_params(m, "get_compare_functions", {}, plain_params({"col_a_desc", "col_b_desc"}), &get_compare_functions,
                  false);
    define_params(m, "_datetime_bivariate_plot", {"embeddable_plain_blocking"},
                  plain_params({"df", "x", "y", "x_desc", "y_desc"}), &datetime_bivariate_plot);

    // The views of columns that cannot be drawn.
    const std::string no_vis = "There are no reasonable visualizations because the column '";
    // The common start of the sentence is captured by value, because the views run after this
    // function has returned.
    define_params(m, "_relation_only_nans_to_any", {"embeddable_with_outlet_blocking"},
                  outlet_params({"df", "only_nans_col", "any_col"}), [no_vis](const Args &a, py::kwargs) {
                      return notice_view(no_vis, a[1], "' only contains missing values.", a[3]);
                  });
    define_params(m, "_relation_empty_to_any", {"embeddable_with_outlet_blocking"},
                  outlet_params({"df", "empty_col", "any_col"}), [no_vis](const Args &a, py::kwargs) {
                      return notice_view(no_vis, a[1], "' is empty. It contains no values.", a[3]);
                  });
    define_params(m, "_relation_constant_to_any", {"embeddable_with_outlet_blocking"},
                  outlet_params({"df", "constant_col", "any_col"}), [no_vis](const Args &a, py::kwargs) {
                      py::object value = column_of(a[0], a[1]).attr("iloc")[py::int_(0)];
                      // The value is escaped here since `notice_view` inserts this part as it
                      // stands; a text value may contain characters that HTML would read as
                      // markup.
                      return notice_view(no_vis, a[1],
                                         "' only has a single, constant value:<br>" + tbn::html_escape(formatted(value)) +
                                             "<br>",
                                         a[3]);
                  });
    define_params(m, "_relation_id_to_any", {"embeddable_with_outlet_blocking"}, outlet_params({"df", "id_col", "any_col"}),
                  [](const Args &a, py::kwargs) { return id_view(a[0], a[1], a[2], a[3]); });
    // The same table as the view above, with the positions exchanged: the id is the second column
    // here, yet it still leads the table.
    define_params(m, "_relation_any_to_id", {"embeddable_with_outlet_blocking"}, outlet_params({"df", "any_col", "id_col"}),
                  [](const Args &a, py::kwargs) { return id_view(a[0], a[2], a[1], a[3]); });
    define_params(m, "_relation_has_no_visualization_yet", {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}),
                  &has_no_visualization_yet);

    // The relation functions of the regular kinds, in module order.
    const char *kinds[] = {"numeric", "cat2", "cat10", "cat300", "datetime"};
    // Each pair of the five kinds gets a function, 25 in all, so every name that
    // `get_compare_functions` can build from two regular kinds exists.
    for (const char *ka : kinds) {
        for (const char *kb : kinds) {
            std::string a = ka, b = kb, name = "relation_" + a + "_to_" + b;
            // Tested before the second kind, so that datetime to datetime is also drawn as a time
            // series.
            if (a == "datetime") {
                define_params(m, name.c_str(), {"embeddable_with_outlet_blocking"}, outlet_params({"df", "x", "y"}),
                              time_series_chart());
            } else if (b == "datetime") {
                define_params(m, name.c_str(), {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}),
                              forward_to(a == "numeric" ? "_relation_id_to_any" : "_relation_has_no_visualization_yet",
                                         false));
            } else {
                // Two columns of one kind need distinct names, since a signature rejects
                // duplicates and keywords are bound by name. Thus relation_cat2_to_cat2 takes
                // cat2_a and cat2_b, while relation_numeric_to_cat2 takes numeric and cat2.
                std::string first = a == b ? a + "_a" : a, second = a == b ? b + "_b" : b;
                // Has the same layout as `outlet_params`, which `statement_and_view` needs to find
                // the outlet at `a[3]`.
                Params params{Param("df"), Param(first), Param(second), Param("outlet", none),
                              Param("loading", none)};
                // The view has the same name with a leading underscore: relation_cat10_to_cat2
                // shows _relation_cat10_to_cat2. A new pair of kinds therefore needs a view of
                // that name below, or the call fails at the lookup.
                define_params(m, name.c_str(), {"embeddable_with_outlet_blocking"}, params,
                              statement_and_view("_" + name));
            }
        }
    }
    // The relation functions of the special kinds: (name, view, swap the columns).
    struct Special {
        const char *name, *view;
        bool swap;
    };
    for (auto s : {Special{"relation_id_to_any", "_relation_id_to_any", false},
                   Special{"relation_any_to_id", "_relation_id_to_any", true},
                   Special{"relation_id_to_id", "_relation_any_to_id", false},
                   Special{"relation_constant_to_any", "_relation_constant_to_any", false},
                   Special{"relation_any_to_constant", "_relation_constant_to_any", true},
                   Special{"relation_constant_to_id", "_relation_constant_to_any", true},
                   Special{"relation_empty_to_any", "_relation_empty_to_any", false},
                   Special{"relation_any_to_empty", "_relation_empty_to_any", true},
                   Special{"relation_only_nans_to_any", "_relation_only_nans_to_any", false},
                   Special{"relation_any_to_only_nans", "_relation_only_nans_to_any", true}})
        define_params(m, s.name, {"embeddable_plain_blocking"}, plain_params({"df", "x", "y"}), forward_to(s.view, s.swap));

    define_relation_figures(m);

    // The tabbed relation views.
    py::object yes = py::bool_(true);
    // Shorthand for a view of (df, x, y) whose content is given as rows. The rows appear as tabs
    // in the order listed.
    auto view = [&m](const char *name, std::vector<TabRow> rows, Params params = plain_params({"df", "x", "y"})) {
        define_params(m, name, {"embeddable_plain_blocking"}, params, tab_view(std::move(rows)));
    };
    view("_relation_numeric_to_numeric", {{"Density plot", "hexbin", nullptr, "kind", py::str("hex")},
                                          {"Signal Rank Plot", "numeric_to_numeric_srplot", nullptr, nullptr, none},
                                          {"Scatter", "scatter", nullptr, nullptr, none}});
    view("_relation_numeric_to_cat2", {{"Stacked Histogram", "stacked_histogram", nullptr, nullptr, none},
                                       {"Signal Rank Plot", "numeric_to_cat2_srplot", nullptr, nullptr, none}});
    view("_relation_numeric_to_cat10", {{"Stacked Histogram", "stacked_histogram", nullptr, nullptr, none}});
    view("_relation_numeric_to_cat300", {{"Drilldown", "numeric_to_cat_drilldown", nullptr, nullptr, none}});
    view("_relation_cat2_to_numeric", {{"Box Plot", "boxplot", nullptr, nullptr, none}});
    view("_relation_cat10_to_numeric", {{"Boxplot", "boxplot", nullptr, nullptr, none}});
    // The base plot is handed over as a function: the tab calls
    // cat300_downsample_cat10_plot(boxplot, df, x, y).
    view("_relation_cat300_to_numeric", {{"Top{top}", "cat300_downsample_cat10_plot", "boxplot", nullptr, none}});
    view("_relation_cat2_to_cat2", {{"Mosaic", "mosaic_plot", nullptr, nullptr, none}});
    view("_relation_cat2_to_cat10", {{"Signal Rank Plot", "cat2_to_cat10_srplot", nullptr, nullptr, none}});
    view("_relation_cat10_to_cat2", {{"Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", nullptr, nullptr, none},
                                     {"Signal Rank Plot", "cat10_to_cat2_srplot", nullptr, nullptr, none}});
    view("_relation_cat10_to_cat10", {{"Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", nullptr, nullptr, none},
                                      {"Signal Rank Plot", "cat10_to_cat10_srplot", nullptr, nullptr, none}});
    // The same table function serves cat10 to cat300 below; the flag is passed for this pair
    // alone.
    view("_relation_cat2_to_cat300", {{"Drilldown", "cat_to_cat_uniques_table", nullptr, "y_is_high_cat", yes}});
    view("_relation_cat10_to_cat300", {{"Drilldown", "cat_to_cat_uniques_table", nullptr, nullptr, none}});
    // Both tabs call the same function and differ only in the plot they hand to it.
    view("_relation_cat300_to_cat2",
         {{"Stacked Bar Chart", "cat300_downsample_cat10_plot", "stacked_bar_chart_sorted_by_x", nullptr, none},
          {"Top {top} SR Plot", "cat300_downsample_cat10_plot", "cat10_to_cat2_srplot", nullptr, none}});
    view("_relation_cat300_to_cat10",
         {{"Top{top}", "cat300_downsample_cat10_plot", "cat10_to_cat10_srplot", nullptr, none}});
    // The parameter names matter only to callers that use keywords. `tab_view` reads by position,
    // so renaming them leaves the tabs unchanged.
    view("_relation_cat300_to_cat300",
         {{"Drilldown", "cat300_downsample_cat10_plot", "cat_to_cat_uniques_table", nullptr, none}},
         plain_params({"df", "cat300_a", "cat300_b"}));
}

}  // namespace explore
