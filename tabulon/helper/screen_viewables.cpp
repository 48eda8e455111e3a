// Screens: the base classes of everything that is drawn into an outlet, the tab section
// that holds the screens of one DataFrame, and the transformation and loader screens with
// the road by which their code runs.
//
// Viewable(*, df_manager=None, df=None, symbols=<shared {}>, **kwargs)
//     Base of every screen; keyword arguments only (a positional one is a ValueError).
//     Given `df`, it makes its own DfManager(df, symbols=symbols). Other keywords are
//     kept in `kwargs`. Attributes: df_manager, kwargs, spacer (VSpace "lg"), outlet.
//     Hooks:     render()                      must draw with set_title / set_content
//                get_exception_message(exc)    widget for the error modal, or None
//     Use:       render_in(outlet, *a, **kw)   make it the outlet's only view, render, show
//                add_to(outlet, *a, **kw)      push it on the outlet's stack (back button)
//                update()                      re-render if it is its outlet's current view
//                set_title(title), set_content(*widgets), hide()
//                on_did_render(callback, remove=False)   callback(viewable) after renders
//                is_displayed(), is_visible(), get_df()
//
// TabViewable(*, parent_tabs=None, ...)  a Viewable that lives in a tab of a TabSection.
//     df_did_change() marks it outdated; tab_got_selected() re-renders it when outdated.
//     render_in(outlet): a Window shows it as its only view; anything else is taken to
//     be a TabSection and gets it as a new closable tab. Displayed in a cell, it shows a
//     new TabSection with the main interface and itself.
//
// TabSection(df_manager)  a VBox of a tab header and an OutletManager (pool of boxes).
//     add_tab(viewable, closable=True)  new active tab; renders the viewable into it
//     activate_tab(tab_window), remove_tab(tab_window), df_did_change(), show_ui()
//     Attributes: df_manager, tab_windows, active_window, header, main_outlet.
//
// Transformation(*, df_manager or df/symbols, ...)  a Viewable that makes a new DataFrame.
//     Hooks: render(), get_code() (template with DF_OLD / DF_NEW), get_description()
//            (HTML), is_valid_transformation(), get_metainfos(),
//            get_transformation_insight(), reset_preview_columns_selection(),
//            get_exception_message(exc).
//     Widgets: new_df_name_input, rename_df_group, new_column_name_input,
//              column_renamer_group, execute_button, code_preview_group,
//              code_preview_outlet, _tbn_transformation_insight_outlet.
//     set_content(*widgets) appends the spacer and the execute button, in a FocusFrame;
//     the code preview follows every input drawn there, and shows nothing while the
//     code fails or takes None or '' as a key (an input not filled in yet).
//     execute() runs it (under the loading / error modals of its outlet unless
//     tabulon._environment.DEACTIVATE_ASYNC_CALLS is true). The final code runs on a
//     copy of the user's namespace with pd, np and a copy of the input DataFrame; the
//     result record is stored in `result` and handed to df_manager.update_transformation.
//     A transformation executed again is an update: its input is the manager's
//     penultimate DataFrame and name.
//     get_final_code(), get_result_df(), eval_code(code), get_df(),
//     _code_copies_its_input() (true for code that deep-copies its input first and
//     changes only the copy: without copy-on-write, the run copies nothing more).
//
// Loader(*, symbols=<shared {}>, parent_outlet=<shared VBox>, ...)  a TabViewable that
//     creates a first DataFrame: get_code() returns code that binds DF_NEW. execute()
//     runs it in `symbols`, makes a DfManager and puts a new TabSection (the loader's
//     tab, then the main interface's tab) into the parent outlet.
//
// Hooks and overridable operations are always called through Python attribute lookup.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"
#include "tbn/pandas_mode.hpp"

// This module, whose globals are read when a function runs (defined by TBN_MODULE below).
static py::module_ tbn_this_module();

namespace {

tbn::Ref Viewable_, TabViewable_, TabSection_, OutletManager_, Transformation_, Loader_;
tbn::Ref DefaultSymbols_, LoaderSymbols_, LoaderParentOutlet_, Partial_;
py::object widget(const char *name) { return tbn::ipywidgets(name); }
py::object utils(const char *name) { return tbn::import("tabulon.helper.utils", name); }
py::object tbn_widget(const char *name) { return tbn::import("tabulon.widgets", name); }
py::object outlets(const char *name) { return tbn::import("tabulon.helper.screen_outlets", name); }
py::object display(py::handle obj) { return tbn::import("IPython.display", "display")(obj); }

using tbn::truthy;

bool async_calls_deactivated() {
    return truthy(tbn::import("tabulon._environment", "DEACTIVATE_ASYNC_CALLS"));
}

py::str class_name(py::handle obj) { return py::type::handle_of(obj).attr("__name__"); }

py::object vbox(py::list children) { return widget("VBox")("children"_a = children); }

[[noreturn]] void raise_tabulon_error(const std::string &message) {
    tbn::raise(utils("TabulonError"), message);
}

// The new name must be one that a DataFrame may be bound to in the user's namespace;
// the input frame's own name may always be overwritten.
void check_df_name(py::object self, py::object symbols, py::object current_name) {
    utils("check_df_name")(self.attr("_get_new_df_name")(), symbols, current_name);
}

// ------------------------------------------------------------------ Viewable

void viewable_init(py::object self, py::args args, py::kwargs kwargs) {
    if (py::len(args) > 0) {
        std::string cls = class_name(self);
        tbn::raise_value_error(cls + " only accepts keyword arguments, e.g. " + cls + "(df=df)");
    }
    py::object df_manager = kwargs.attr("pop")("df_manager", py::none());
    py::object df = kwargs.attr("pop")("df", py::none());
    py::object symbols = kwargs.attr("pop")("symbols", DefaultSymbols_.get());
    if (!df.is_none()) {
        if (!py::isinstance(df, tbn::import("pandas", "DataFrame")))
            tbn::raise_value_error(
                "The df keyword-argument needs to be a pandas.DataFrame or None but it is a " +
                tbn::str(py::type::handle_of(df)));
        df_manager = tbn::import("tabulon.df_manager", "DfManager")(df, "symbols"_a = symbols);
    }
    self.attr("df_manager") = df_manager;
    self.attr("kwargs") = kwargs;
    self.attr("spacer") = utils("VSpace")("lg");
    self.attr("_did_render_callbacks") = widget("CallbackDispatcher")();
}

void viewable_start_render_lifecycle(py::object self, py::args args, py::kwargs kwargs) {
    self.attr("render")(*args, **kwargs);
    utils("log_view")("views", self, "render view");
    self.attr("_did_render_callbacks")(self);
}

void viewable_setup_outlet(py::object self, py::object outlet, py::args args, py::kwargs kwargs) {
    bool push = truthy(kwargs.attr("pop")("push", false));
    self.attr("outlet") = outlet;
    if (push)
        outlet.attr("push_view")(self);
    else
        outlet.attr("show_view")(self);
    self.attr("_start_render_lifecycle")(*args, **kwargs);
    outlet.attr("show")();
}

void viewable_on_did_render(py::object self, py::object callback, bool remove) {
    self.attr("_did_render_callbacks").attr("register_callback")(callback, "remove"_a = remove);
}

void viewable_render_in(py::object self, py::object outlet, py::args args, py::kwargs kwargs) {
    self.attr("_setup_outlet")(outlet, *args, **kwargs);
}

void viewable_add_to(py::object self, py::object outlet, py::args args, py::kwargs kwargs) {
    kwargs["push"] = true;
    self.attr("_setup_outlet")(outlet, *args, **kwargs);
}

void viewable_update(py::object self) {
    if (truthy(self.attr("is_displayed")())) self.attr("_start_render_lifecycle")();
}

void viewable_set_content(py::object self, py::args embeddables, py::kwargs) {
    self.attr("outlet").attr("set_content")(vbox(py::list(embeddables)));
}

py::object viewable_is_visible(py::object self) {
    py::object displayed = self.attr("is_displayed")();
    if (!truthy(displayed)) return displayed;
    return self.attr("outlet").attr("is_visible")();
}

py::object viewable_get_df(py::object self) {
    py::object manager = self.attr("df_manager");
    if (manager.is_none())
        raise_tabulon_error("get_df() is not available because this viewable does not have a DataframeManager");
    return manager.attr("get_current_df")();
}

// ------------------------------------------------------------------ TabViewable

void tab_viewable_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object parent_tabs = kwargs.attr("pop")("parent_tabs", py::none());
    tbn::super(TabViewable_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("parent_tabs") = parent_tabs;
    self.attr("_df_is_outdated") = false;
}

void tab_viewable_tab_got_selected(py::object self) {
    if (truthy(self.attr("_df_is_outdated"))) {
        self.attr("_df_is_outdated") = false;
        self.attr("render")();
    }
}

void tab_viewable_render_in(py::object self, py::object outlet) {
    if (py::isinstance(outlet, outlets("Window")))
        tbn::super(TabViewable_.handle(), self).attr("render_in")(outlet);
    else
        outlet.attr("add_tab")(self);
}

void tab_viewable_set_content(py::object self, py::args embeddables, py::kwargs) {
    py::object box = widget("VBox")("children"_a = py::list(embeddables),
                                    "_dom_classes"_a = py::make_tuple("tabulon-min-height-for-tab-viewables"));
    self.attr("outlet").attr("set_content")(box);
}

void tab_viewable_ipython_display(py::object self, py::args, py::kwargs) {
    py::object wrangler_cls = tbn::import("tabulon.wrangler", "Wrangler");
    py::object manager = self.attr("df_manager");
    py::object section = TabSection_.get()(manager);
    section.attr("add_tab")(wrangler_cls("df_manager"_a = manager, "parent_tabs"_a = section),
                            "closable"_a = false);
    section.attr("add_tab")(self, "closable"_a = false);
    display(section);
}

// ------------------------------------------------------------------ TabSection

// A class list for a widget made with its classes (no message to change them after).
py::list css_classes(std::initializer_list<const char *> names) {
    py::list classes;
    for (const char *name : names) classes.append(name);
    return classes;
}

// The section, its header and the boxes of its tabs share layouts (no code changes
// them): every widget model costs time before the section can show.
void tab_section_init(py::object self, py::object df_manager) {
    py::object layout = widget("Layout")();
    // Made hidden, as render leaves a header of no or one tab.
    py::object header = widget("HBox")("layout"_a = layout,
                                       "_dom_classes"_a = css_classes({"tabulon-tab-header", "tabulon-hidden"}));
    py::object main_outlet = OutletManager_.get()();
    tbn::super(TabSection_.handle(), self)
        .attr("__init__")("children"_a = py::make_tuple(header, main_outlet), "layout"_a = layout,
                          "_dom_classes"_a = css_classes({"tabulon-ui"}));
    self.attr("df_manager") = df_manager;
    df_manager.attr("register_tab_section")(self);
    self.attr("tab_windows") = py::list();
    self.attr("active_window") = py::none();
    self.attr("header") = header;
    self.attr("main_outlet") = main_outlet;
    self.attr("render")();
}

void tab_section_render(py::object self) {
    py::list windows = self.attr("tab_windows");
    py::list tabs;
    for (py::handle w : windows) tabs.append(w.attr("tab"));
    py::object header = self.attr("header");
    header.attr("children") = tabs;
    if (py::len(windows) <= 1)
        header.attr("add_class")("tabulon-hidden");
    else
        header.attr("remove_class")("tabulon-hidden");
}

void tab_section_activate_tab(py::object self, py::object tab_window) {
    py::object active = self.attr("active_window");
    if (!active.is_none()) {
        active.attr("tab").attr("remove_class")("tabulon-tab-active");
        active.attr("outlet").attr("add_class")("tabulon-hidden");
    }
    tab_window.attr("tab").attr("add_class")("tabulon-tab-active");
    tab_window.attr("outlet").attr("remove_class")("tabulon-hidden");
    tab_window.attr("tab_got_selected")();
    self.attr("active_window") = tab_window;
    self.attr("render")();
}

// The right-hand neighbour takes over; the left one when the rightmost tab closes.
// None when no other tab is left.
py::object tab_section_get_new_active_tab_window(py::object self, py::object closed) {
    py::list windows = self.attr("tab_windows");
    size_t n = py::len(windows);
    size_t p = 0;
    bool found = false;
    for (; p < n; ++p) {
        if (py::object(windows[p]).is(closed)) {
            found = true;
            break;
        }
    }
    if (!found || n <= 1) return py::none();
    if (p >= n - 1) return windows[n - 2];
    return windows[p + 1];
}

void tab_section_remove_tab(py::object self, py::object tab_window) {
    if (py::object(self.attr("active_window")).is(tab_window)) {
        py::object next = self.attr("_get_new_active_tab_window")(tab_window);
        if (next.is_none())
            self.attr("active_window") = py::none();
        else
            self.attr("activate_tab")(next);
    }
    tab_window.attr("outlet").attr("children") = py::list();
    try {
        self.attr("tab_windows").attr("remove")(tab_window);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_ValueError)) throw;
    }
    self.attr("render")();
}

// Tab callbacks, bound with functools.partial to their section and tab window.
void tab_clicked(py::object section, py::object tab_window, py::object /*tab*/) {
    section.attr("activate_tab")(tab_window);
}
void tab_closed(py::object section, py::object tab_window, py::object /*tab*/) {
    section.attr("remove_tab")(tab_window);
}

void tab_section_add_tab(py::object self, py::object viewable, py::object closable) {
    // A view that says it shows what an open tab shows brings that tab forward instead
    // of opening a second one (viewables without `shows_same_view_as` always open).
    py::object same_view = py::getattr(viewable, "shows_same_view_as", py::none());
    if (!same_view.is_none()) {
        for (py::handle window : tbn::builtin("list")(self.attr("tab_windows"))) {
            if (truthy(same_view(window.attr("tab_viewable")))) {
                self.attr("activate_tab")(window);
                return;
            }
        }
    }
    py::object tab = tbn_widget("Tab")("closable"_a = closable, "layout"_a = self.attr("layout"));
    py::object outlet = self.attr("main_outlet").attr("get_new_outlet")();
    py::object tab_window = outlets("TabWindow")(self, viewable, tab, outlet);
    py::module_ m = tbn_this_module();
    tab.attr("on_click")(Partial_.get()(m.attr("_tab_clicked"), self, tab_window));
    tab.attr("on_close")(Partial_.get()(m.attr("_tab_closed"), self, tab_window));
    viewable.attr("render_in")(tab_window);
}

void tab_section_register_window(py::object self, py::object tab_window) {
    py::list windows = self.attr("tab_windows");
    for (py::handle w : windows)
        if (w.is(tab_window)) return;  // registered already: one tab per window
    windows.append(tab_window);
}

void tab_section_df_did_change(py::object self) {
    for (py::handle w : tbn::builtin("list")(self.attr("tab_windows"))) w.attr("df_did_change")();
}

void tab_section_show_ui(py::object self) {
    py::object active = self.attr("active_window");
    if (!active.is_none()) active.attr("tab_got_selected")();
}

// ------------------------------------------------------------------ OutletManager
// Each tab has a box of its own, so that adding, switching and closing tabs never
// rewrites the children of a box that holds other tabs' content. The pool grows in
// batches of 10 nested in the last box of the batch before; that box is never handed out.

void outlet_manager_init(py::object self) {
    // The first boxes are made before the pool opens: its first state carries them.
    self.attr("layout") = widget("Layout")();
    py::list outlets_list = self.attr("_new_outlets")();
    tbn::super(OutletManager_.handle(), self)
        .attr("__init__")("children"_a = outlets_list, "layout"_a = self.attr("layout"));
    self.attr("outlets") = outlets_list;
}

py::object outlet_manager_get_new_outlet(py::object self) {
    py::object index = self.attr("_get_index_of_empty_outlet")();
    py::list pool = self.attr("outlets");
    size_t p = index.cast<size_t>();
    if (p == py::len(pool) - 1) {
        py::list batch = self.attr("_new_outlets")();
        pool[p].attr("children") = batch;
        py::list grown;
        for (py::handle o : pool) grown.append(o);
        for (py::handle o : batch) grown.append(o);
        self.attr("outlets") = grown;
        pool = grown;
        p += 1;
    }
    return pool[p];
}

py::list outlet_manager_new_outlets(py::object self) {
    py::list batch;
    py::object layout = self.attr("layout");
    for (int i = 0; i < 10; ++i) batch.append(widget("VBox")("layout"_a = layout));
    return batch;
}

py::object outlet_manager_get_index_of_empty_outlet(py::object self) {
    py::list pool = self.attr("outlets");
    for (size_t i = 0; i < py::len(pool); ++i)
        if (py::len(pool[i].attr("children")) == 0) return py::int_(i);
    return py::none();
}

// ------------------------------------------------------------------ Transformation

// The layout and style that the insights of the steps share: an insight is made on
// every execution; with its own layout and style it would be three widget models.
py::object shared_insight_part(const char *attr, const char *module_name, const char *cls) {
    return tbn::shared_widget(tbn_this_module(), attr, tbn::import(module_name, cls));
}

py::object insight_layout() { return shared_insight_part("_insight_layout", "ipywidgets", "Layout"); }

// The text of a step's insight (HTML).
py::object insight_text(py::object value) {
    return widget("HTML")("value"_a = value, "layout"_a = insight_layout(),
                          "style"_a = shared_insight_part("_insight_style", "ipywidgets.widgets.widget_string", "HTMLStyle"));
}

void refresh_preview_after_render(py::object viewable) {
    viewable.attr("_maybe_update_code_preview")();
}

void transformation_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(Transformation_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("result") = py::none();
    py::object spacer = self.attr("spacer");
    self.attr("_tbn_transformation_insight_outlet") = widget("VBox")();
    self.attr("code_preview_outlet") = widget("HTML")("value"_a = "");
    py::object button = tbn_widget("Button");
    self.attr("code_preview_update_button") =
        button("icon"_a = "refresh", "on_click"_a = self.attr("update_code_preview"));
    self.attr("code_preview_group") = widget("VBox")(
        "children"_a = py::make_tuple(
            spacer,
            widget("HBox")("children"_a = py::make_tuple(
                               self.attr("code_preview_update_button"),
                               widget("HTML")("value"_a = "<b>Code preview:</b>"))),
            self.attr("code_preview_outlet")));
    py::object text = tbn_widget("Text");
    self.attr("new_df_name_input") =
        text("value"_a = self.attr("get_name_of_df")(), "description"_a = "New dataframe name",
             "on_change"_a = self.attr("_maybe_update_code_preview"), "width"_a = "lg",
             "execute"_a = self);
    self.attr("rename_df_group") =
        widget("VBox")("children"_a = py::make_tuple(spacer, self.attr("new_df_name_input")));
    self.attr("new_column_name_input") =
        text("description"_a = "New column name", "on_change"_a = self.attr("_maybe_update_code_preview"),
             "width"_a = "lg", "execute"_a = self);
    self.attr("column_renamer_group") =
        widget("VBox")("children"_a = py::make_tuple(spacer, self.attr("new_column_name_input")));
    self.attr("execute_button") =
        button("description"_a = "Execute", "style"_a = "primary", "on_click"_a = self.attr("_execute_from_button"));
    self.attr("on_did_render")(tbn_this_module().attr("_refresh_preview_after_render"));
}

void transformation_set_column(py::object self, py::object column) {
    self.attr("column") = column;
    // Column labels may be numbers; the input shows their text.
    py::object text = column.is_none() ? py::str("") : py::str(column);
    self.attr("new_column_name_input").attr("value") = text;
}

// Whether code is a finished step: it parses, and no subscript takes None or the empty
// text, which is what an input that is not filled in yet gives (df[None], df['']).
bool code_is_complete(const std::string &code) {
    py::module_ ast = py::module_::import("ast");
    py::object tree;
    try {
        tree = ast.attr("parse")(code);
    } catch (py::error_already_set &err) {
        if (!tbn::error_is(err, PyExc_Exception)) throw;
        return false;
    }
    py::object subscript = ast.attr("Subscript"), tuple = ast.attr("Tuple"), constant = ast.attr("Constant");
    for (py::handle node : ast.attr("walk")(tree)) {
        if (!py::isinstance(node, subscript)) continue;
        py::object index = node.attr("slice");
        py::list keys;
        if (py::isinstance(index, tuple))
            keys = py::list(index.attr("elts"));
        else
            keys.append(index);
        for (py::handle key : keys) {
            if (!py::isinstance(key, constant)) continue;
            py::object value = key.attr("value");
            if (value.is_none() || (py::isinstance<py::str>(value) && py::len(value) == 0)) return false;
        }
    }
    return true;
}

py::object transformation_get_code_preview_value(py::object self) {
    // The code as text: escaped, so that what the preview shows is exactly the code
    // that runs; its line breaks and indentation are kept. While the inputs do not
    // make a step yet, it shows nothing.
    std::string code = tbn::str(self.attr("get_final_code")());
    if (!code_is_complete(code)) return py::str("");
    return py::str("<code style=\"white-space: pre-wrap\">" + tbn::html_escape(code) + "</code>");
}

void transformation_update_code_preview(py::object self, py::args, py::kwargs) {
    self.attr("code_preview_outlet").attr("value") = self.attr("_get_code_preview_value")();
}

void transformation_maybe_update_code_preview(py::object self, py::args, py::kwargs) {
    try {
        self.attr("update_code_preview")();
    } catch (py::error_already_set &err) {
        if (!tbn::error_is(err, PyExc_Exception)) throw;
        // The inputs do not make a step yet: no code is shown.
        self.attr("code_preview_outlet").attr("value") = py::str("");
    }
}

void watch_inputs(py::object self, py::handle input);

// The preview follows the screen's inputs: every widget drawn by `set_content` that
// holds a value (a `value`, `index` or `indices` trait; not the HTML and label widgets
// that only show text) refreshes it when that value changes, and every box watches its
// children, so that inputs added later (a new condition row) are followed too.
void watch_inputs(py::object self, py::handle input) {
    if (!py::hasattr(input, "has_trait")) return;
    py::object watched = py::getattr(self, "_tbn_watched_inputs", py::none());
    if (watched.is_none()) {
        watched = tbn::import("weakref", "WeakSet")();
        self.attr("_tbn_watched_inputs") = watched;
    }
    if (tbn::truthy(watched.attr("__contains__")(input))) return;
    watched.attr("add")(input);
    py::object weak = tbn::import("weakref", "ref")(self);
    for (const char *shows_text : {"HTML", "HTMLMath", "Label", "Output"}) {
        if (py::isinstance(input, widget(shows_text))) return;
    }
    py::list names;
    for (const char *name : {"value", "index", "indices"})
        if (tbn::truthy(input.attr("has_trait")(name))) names.append(name);
    if (py::len(names) > 0) {
        input.attr("observe")(py::cpp_function([weak](py::object) {
                                   py::object me = weak();
                                   if (!me.is_none()) me.attr("_maybe_update_code_preview")();
                               }),
                               "names"_a = names);
    }
    if (tbn::truthy(input.attr("has_trait")("children"))) {
        input.attr("observe")(py::cpp_function([weak](py::object change) {
                                   py::object me = weak();
                                   if (me.is_none()) return;
                                   for (py::handle child : change["new"]) watch_inputs(me, child);
                               }),
                               "names"_a = "children");
        for (py::handle child : input.attr("children")) watch_inputs(self, child);
    }
}

void transformation_set_content(py::object self, py::args embeddables, py::kwargs) {
    py::list content(embeddables);
    content.append(self.attr("spacer"));
    content.append(self.attr("execute_button"));
    py::list frame_children;
    frame_children.append(vbox(content));
    py::object frame = tbn_widget("FocusFrame")(frame_children);
    watch_inputs(self, frame);
    self.attr("outlet").attr("set_content")(frame);
}

// The Execute button's callback: `execute()` through attribute lookup, without the
// button, as Enter in a text field calls it (a subclass may define `execute(self)`).
void execute_from_button(py::object self, py::object /*button*/) { self.attr("execute")(); }

void transformation_execute(py::object self, py::args args, py::kwargs kwargs) {
    if (async_calls_deactivated())
        self.attr("_execute_internal")(*args, **kwargs);
    else
        self.attr("_execute_asynchronously_and_with_error_catching")(*args, **kwargs);
}

// The execution writes the step's code once: the run, the record and a plugin's check
// each ask for it, and some steps look at the data to write it (a trial of their
// calculation for the floating-point warnings it meets). For the rest of the execution
// the instance's get_code gives that code.
class CodeWrittenOnce {
  public:
    explicit CodeWrittenOnce(py::object self) : self_(self) {
        py::object code = self.attr("get_code")();
        dict_ = self.attr("__dict__");
        dict_["get_code"] = py::cpp_function([code]() { return code; });
    }
    ~CodeWrittenOnce() {
        py::error_scope keep;  // a failure on its way up stays as it is
        if (PyDict_DelItemString(dict_.ptr(), "get_code") != 0) PyErr_Clear();
    }
    CodeWrittenOnce(const CodeWrittenOnce &) = delete;
    CodeWrittenOnce &operator=(const CodeWrittenOnce &) = delete;

  private:
    py::object self_, dict_;
};

py::object transformation_execute_internal(py::object self, py::args, py::kwargs) {
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    if (!truthy(self.attr("is_valid_transformation")())) return py::bool_(false);
    py::object is_update = self.attr("_is_update")();
    CodeWrittenOnce once(self);
    py::dict record;
    record["result_df"] = self.attr("get_result_df")();
    record["description"] = self.attr("get_description")();
    record["code"] = self.attr("get_code")();
    record["type"] = self.attr("_get_type")();
    record["old_df_name"] = self.attr("_get_old_df_name")();
    record["new_df_name"] = self.attr("_get_new_df_name")();
    record["preview_columns_selection"] = self.attr("get_preview_columns_selection")();
    // The step counts (and a next execution is an update) only once the manager holds it.
    py::object previous = self.attr("result");
    self.attr("result") = record;
    try {
        self.attr("df_manager").attr("update_transformation")(self);
    } catch (...) {
        self.attr("result") = previous;
        throw;
    }
    self.attr("_log_metainfos")("is_update"_a = is_update);
    py::list insight;
    insight.append(self.attr("get_transformation_insight")());
    py::object outlet = self.attr("_tbn_transformation_insight_outlet");
    py::tuple former = outlet.attr("children");
    outlet.attr("children") = insight;
    // The former insight left the page: closed, so that its model goes there too.
    for (py::handle old : former)
        if (!old.is(insight[0])) old.attr("close")();
    return py::bool_(true);
}

void transformation_log_metainfos(py::object self, bool is_update) {
    py::object result = self.attr("result");
    const char *action = is_update ? "execute update" : "execute first time";
    py::dict facts = tbn::builtin("dict")(self.attr("get_metainfos")());  // a new dict
    // Whether this execution renamed the DataFrame: the names of the record just made.
    facts["renamed_df"] = py::bool_(!result["old_df_name"].equal(result["new_df_name"]));
    utils("log_action")("transformation", result["type"], action, **facts);
}

py::object transformation_is_update(py::object self) { return py::bool_(!self.attr("result").is_none()); }

py::object transformation_get_old_df_name(py::object self) {
    py::object manager = self.attr("df_manager");
    if (truthy(self.attr("_is_update")())) return manager.attr("get_penultimate_df_name")();
    return manager.attr("get_current_df_name")();
}

py::object get_new_df_name(py::object self) {
    return self.attr("new_df_name_input").attr("value").attr("strip")();
}

py::object transformation_df_was_renamed(py::object self) {
    py::object old_name = self.attr("_get_old_df_name")();
    py::object new_name = self.attr("_get_new_df_name")();
    return py::bool_(!old_name.equal(new_name));
}

py::object transformation_get_df(py::object self) {
    py::object manager = self.attr("df_manager");
    if (manager.is_none())
        raise_tabulon_error("get_df() is not available because this viewable does not have a DataframeManager");
    if (truthy(self.attr("_is_update")())) return manager.attr("get_penultimate_df")();
    return manager.attr("get_current_df")();
}

py::object transformation_get_final_code(py::object self) {
    std::string code = tbn::dedent(tbn::str(self.attr("get_code")()));
    return utils("replace_code_placeholder")(code, "old_df_name"_a = self.attr("_get_old_df_name")(),
                                              "new_df_name"_a = self.attr("_get_new_df_name")());
}

// The namespace in which generated code runs: the user's variables (a new dict of the
// same objects), pandas as pd, numpy as np and the input DataFrame under its name.
py::dict run_namespace(py::object self, py::object old_name, py::object df) {
    py::dict ns = tbn::builtin("dict")(self.attr("df_manager").attr("symbols"));
    ns["pd"] = tbn::import("pandas");
    ns["np"] = tbn::import("numpy");
    ns[old_name] = df;
    return ns;
}

py::object transformation_eval_code(py::object self, py::object code) {
    py::object old_name = self.attr("_get_old_df_name")();
    py::dict ns = run_namespace(self, old_name, self.attr("get_df")());
    py::object filled = utils("replace_code_placeholder")(code, "old_df_name"_a = old_name);
    return tbn::builtin("eval")(filled, ns, ns);
}

// The input DataFrame as the generated code gets it: a copy, so that code which
// changes its input in place never reaches the user's DataFrame. Under copy-on-write
// (always on from pandas 3) a shallow copy is already safe and costs nothing; without
// it, the data is copied, unless the step's own code starts with a deep copy of its
// input and changes only that copy (`_code_copies_its_input`): its result then shares
// no data with the input either, and one copy is enough.
py::object private_input_copy(py::object self, py::object df) {
    if (tbn::pandas_copy_on_write()) return df.attr("copy")("deep"_a = false);
    if (truthy(self.attr("_code_copies_its_input")())) return df;
    return df.attr("copy")();
}

py::object transformation_get_result_df(py::object self) {
    py::object old_name = self.attr("_get_old_df_name")();
    py::dict ns = run_namespace(self, old_name, private_input_copy(self, self.attr("get_df")()));
    py::object code = self.attr("get_final_code")();
    if (truthy(utils("DEBUG_CODE"))) display(code);
    tbn::builtin("exec")(code, ns, ns);
    return ns.attr("__getitem__")(self.attr("_get_new_df_name")());
}

py::object transformation_get_preview_columns_selection(py::object self) {
    if (truthy(self.attr("reset_preview_columns_selection")())) return py::none();
    return self.attr("df_manager").attr("get_preview_columns_selection")();
}

void transformation_ipython_display(py::object self, py::args, py::kwargs) {
    py::object manager = self.attr("df_manager");
    py::object section = TabSection_.get()(manager);
    py::object wrangler =
        tbn::import("tabulon.wrangler", "Wrangler")("df_manager"_a = manager, "parent_tabs"_a = section);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    wrangler.attr("display_transformation")(self);
    display(section);
}

// ------------------------------------------------------------------ Loader

void loader_init(py::object self, py::args args, py::kwargs kwargs) {
    py::object symbols = kwargs.attr("pop")("symbols", LoaderSymbols_.get());
    py::object parent_outlet = kwargs.attr("pop")("parent_outlet", LoaderParentOutlet_.get());
    tbn::super(Loader_.handle(), self).attr("__init__")(*args, **kwargs);
    self.attr("symbols") = symbols;
    self.attr("_parent_outlet") = parent_outlet;
    self.attr("df_manager") = py::none();
    self.attr("new_df_name_input") =
        tbn_widget("Text")("value"_a = self.attr("new_df_name_placeholder"),
                           "description"_a = "Dataframe name", "width"_a = "lg", "execute"_a = self);
    self.attr("new_df_name_group") =
        widget("VBox")("children"_a = py::make_tuple(self.attr("spacer"), self.attr("new_df_name_input")));
    self.attr("execute_button") = tbn_widget("Button")("description"_a = "Execute", "style"_a = "primary",
                                                        "on_click"_a = self.attr("_execute_from_button"));
}

void loader_execute(py::object self, py::args args, py::kwargs kwargs) {
    if (async_calls_deactivated())
        self.attr("_execute_internal")(*args, **kwargs);
    else
        self.attr("_execute_asynchronously_and_with_error_catching")(*args, **kwargs);
}

void loader_execute_internal(py::object self, py::args, py::kwargs) {
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    py::object manager = self.attr("df_manager");
    py::object initial_user_code =
        manager.is_none() ? py::object(py::none()) : manager.attr("get_initial_user_code")();
    py::object name = self.attr("_get_new_df_name")();
    py::object code = self.attr("get_final_code")();
    py::object df = utils("exec_code")(code, "symbols"_a = self.attr("symbols"), "result_name"_a = name,
                                       "manipulate_symbols"_a = true);
    // A loader shown in a window of its own without a parent outlet: the new tab section
    // takes that window's place rather than a box that nothing displays.
    py::object outlet = self.attr("outlet");
    if (py::object(self.attr("_parent_outlet")).is(LoaderParentOutlet_.get()) &&
        py::isinstance(outlet, outlets("Window")) &&
        !py::isinstance(outlet, outlets("WindowToBeOverriden")) &&
        !py::isinstance(outlet, outlets("TabWindow"))) {
        self.attr("_parent_outlet") = outlet;
    }
    py::object new_manager = tbn::import("tabulon.df_manager", "DfManager")(
        df, self.attr("symbols"), "setup_code"_a = code, "df_name"_a = name,
        "initial_user_code"_a = initial_user_code);
    self.attr("df_manager") = new_manager;
    py::object section = TabSection_.get()(new_manager);
    section.attr("add_tab")(self, "closable"_a = false);
    py::object wrangler =
        tbn::import("tabulon.wrangler", "Wrangler")("df_manager"_a = new_manager, "parent_tabs"_a = section);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    py::list children;
    children.append(section);
    self.attr("_parent_outlet").attr("children") = children;
}

py::object loader_get_final_code(py::object self) {
    std::string code = tbn::dedent(tbn::str(self.attr("get_code")()));
    return utils("replace_code_placeholder")(code, "new_df_name"_a = self.attr("_get_new_df_name")());
}

void loader_ipython_display(py::object self, py::args, py::kwargs) {
    self.attr("symbols") = tbn::import("tabulon.setup.user_symbols", "get_user_symbols")();
    py::object window = outlets("WindowWithLoaderAndErrorModal")();
    self.attr("_parent_outlet") = window;
    self.attr("render_in")(window);
    display(window);
}

// ------------------------------------------------------------------ decorated methods

// `_execute_asynchronously_and_with_error_catching`: the work, wrapped once when the
// class is made.
py::object wrapped_execution(py::module_ m) {
    py::object work = py::cpp_function(
        [](py::object self, py::args args, py::kwargs kwargs) {
            return self.attr("_execute_internal")(*args, **kwargs);
        },
        py::name("_execute_asynchronously_and_with_error_catching"), py::is_method(m));
    return outlets("show_loader_and_maybe_error_modal")(work);
}

const char *const VIEWABLE_DOC =
    "Content that is shown within a window (an outlet).\n"
    "\n"
    "A subclass:\n"
    "- must override `render`, which defines the visual output by calling `set_title` and\n"
    "  `set_content`;\n"
    "- is put into a displayed window by calling `render_in` (as the window's only view) or\n"
    "  `add_to` (on top of the window's current view);\n"
    "- may override `get_exception_message` to show its own message when an execution run\n"
    "  under the loading and error modals fails.\n"
    "\n"
    "Meant for use by subclasses: `set_content`, `set_title`, `on_did_render`, `update`,\n"
    "`hide`, `is_displayed`, `is_visible` and `get_df`.\n"
    "\n"
    "The constructor takes keyword arguments only: `df_manager`, or `df` (a pandas DataFrame)\n"
    "with `symbols`; every other keyword is kept in `self.kwargs`.";

}  // namespace

TBN_MODULE(screen_viewables, m) {
    Partial_.set(tbn::import("functools", "partial"));
    DefaultSymbols_.set(py::dict());
    LoaderSymbols_.set(py::dict());
    LoaderParentOutlet_.set(widget("VBox")());

    m.def("_refresh_preview_after_render", &refresh_preview_after_render, py::arg("viewable"));
    m.attr("_insight_layout") = py::none();
    m.attr("_insight_style") = py::none();
    m.def("_insight_text", &insight_text, py::arg("value"), "The text of a step's insight, as an HTML widget.");
    m.def("_tab_clicked", &tab_clicked);
    m.def("_tab_closed", &tab_closed);

    Viewable_.set(
        tbn::Class(m, "Viewable", {}, VIEWABLE_DOC)
            .attr("outlet", outlets("WindowToBeOverriden")())
            .def("render", [](py::object) { tbn::raise_not_implemented(); })
            .def("get_exception_message", [](py::object, py::object) { return py::none(); },
                 py::arg("exception"))
            .def_init(&viewable_init)
            .def("_start_render_lifecycle", &viewable_start_render_lifecycle)
            .def("_setup_outlet", &viewable_setup_outlet, py::arg("outlet"))
            .def("on_did_render", &viewable_on_did_render, py::arg("callback"), py::arg("remove") = false)
            .def("render_in", &viewable_render_in, py::arg("outlet"))
            .def("add_to", &viewable_add_to, py::arg("outlet"))
            .def("update", &viewable_update)
            .def("set_content", &viewable_set_content)
            .def("set_title",
                 [](py::object self, py::object title) { self.attr("outlet").attr("set_title")(title); },
                 py::arg("title"))
            .def("hide", [](py::object self) { self.attr("outlet").attr("hide")(); })
            .def("is_displayed",
                 [](py::object self) { return self.attr("outlet").attr("does_display")(self); })
            .def("is_visible", &viewable_is_visible)
            .def("get_df", &viewable_get_df)
            .finish());

    TabViewable_.set(
        tbn::Class(m, "TabViewable", {Viewable_.get()},
                   "A screen that lives in one tab of a tab section. A change of the DataFrame marks "
                   "it outdated (`df_did_change`); it re-renders when its tab is next selected "
                   "(`tab_got_selected`).")
            .def_init(&tab_viewable_init)
            .def("df_did_change", [](py::object self) { self.attr("_df_is_outdated") = true; })
            .def("tab_got_selected", &tab_viewable_tab_got_selected)
            .def("render_in", &tab_viewable_render_in, py::arg("outlet"))
            .def("set_content", &tab_viewable_set_content)
            .def("_ipython_display_", &tab_viewable_ipython_display)
            .finish());

    TabSection_.set(
        tbn::Class(m, "TabSection", {widget("VBox")},
                   "The tabbed container of the screens of one DataFrame: a row of tabs above the "
                   "content of the active tab.")
            .def_init(&tab_section_init, py::arg("df_manager"))
            .def("render", &tab_section_render)
            .def("activate_tab", &tab_section_activate_tab, py::arg("tab_window"))
            .def("_get_new_active_tab_window", &tab_section_get_new_active_tab_window,
                 py::arg("closed_tab_window"))
            .def("remove_tab", &tab_section_remove_tab, py::arg("tab_window"))
            .def("add_tab", &tab_section_add_tab, py::arg("viewable"), py::arg("closable") = true)
            .def("register_window", &tab_section_register_window, py::arg("tab_window"))
            .def("df_did_change", &tab_section_df_did_change)
            .def("show_ui", &tab_section_show_ui)
            .finish());

    OutletManager_.set(tbn::Class(m, "OutletManager", {widget("VBox")},
                                  "The body of a tab section: a growing pool of boxes, one per tab.")
                           .def_init(&outlet_manager_init)
                           .def("get_new_outlet", &outlet_manager_get_new_outlet)
                           .def("_new_outlets", &outlet_manager_new_outlets)
                           .def("_get_index_of_empty_outlet", &outlet_manager_get_index_of_empty_outlet)
                           .finish());

    Transformation_.set(
        tbn::Class(m, "Transformation", {Viewable_.get()},
                   "A screen that turns the input DataFrame into a new one with generated pandas code.\n"
                   "\n"
                   "A subclass defines `render`, `get_code` (the code template, with DF_OLD for the "
                   "input and DF_NEW for the result) and `get_description` (HTML), and may define "
                   "`is_valid_transformation`, `get_metainfos`, `get_transformation_insight`, "
                   "`reset_preview_columns_selection` and `get_exception_message`.")
            .def_init(&transformation_init)
            .def("set_column", &transformation_set_column, py::arg("column"))
            .def("get_name_of_df", [](py::object self) { return self.attr("_get_old_df_name")(); })
            .def("_get_code_preview_value", &transformation_get_code_preview_value)
            .def("update_code_preview", &transformation_update_code_preview)
            .def("_maybe_update_code_preview", &transformation_maybe_update_code_preview)
            .def("set_content", &transformation_set_content)
            .def("execute", &transformation_execute)
            .def("_execute_from_button", &execute_from_button)
            .attr("_execute_asynchronously_and_with_error_catching", wrapped_execution(m))
            .def("_execute_internal", &transformation_execute_internal)
            .def("_log_metainfos", &transformation_log_metainfos, py::arg("is_update") = false)
            .def("get_metainfos", [](py::object) { return py::dict(); })
            .def("_is_update", &transformation_is_update)
            .def("_get_old_df_name", &transformation_get_old_df_name)
            .def("_get_new_df_name", &get_new_df_name)
            .def("df_was_renamed", &transformation_df_was_renamed)
            .def("is_valid_transformation", [](py::object) { return true; })
            .def("_if_new_df_name_is_invalid_raise_error",
                 [](py::object self) {
                     check_df_name(self, self.attr("df_manager").attr("symbols"), self.attr("_get_old_df_name")());
                 })
            .def("get_df", &transformation_get_df)
            .def("get_final_code", &transformation_get_final_code)
            .def("eval_code", &transformation_eval_code, py::arg("code"))
            .def("get_result_df", &transformation_get_result_df)
            // True when the code's first line is DF_NEW = DF_OLD.copy() and no later line
            // changes DF_OLD: the run then needs no copy of its own on pandas 2.2.
            .def("_code_copies_its_input", [](py::object) { return false; })
            .def("get_description", [](py::object) { tbn::raise_not_implemented(); })
            .def("get_code", [](py::object) { tbn::raise_not_implemented(); })
            .def("get_transformation_insight", [](py::object) { return widget("VBox")("layout"_a = insight_layout()); })
            .def("get_preview_columns_selection", &transformation_get_preview_columns_selection)
            .def("reset_preview_columns_selection", [](py::object) { return false; })
            .def("_get_type", [](py::object self) { return class_name(self); })
            .def("_ipython_display_", &transformation_ipython_display)
            .finish());

    Loader_.set(
        tbn::Class(m, "Loader", {TabViewable_.get()},
                   "A screen that creates a first DataFrame by running loader code.\n"
                   "\n"
                   "A subclass defines `render` and `get_code` (code that binds the new DataFrame to "
                   "DF_NEW); `execute` runs it in `symbols` and opens the result in a new tab section "
                   "in the parent outlet.")
            .attr("new_df_name_placeholder", py::str("data"))
            .def_init(&loader_init)
            .def("execute", &loader_execute)
            .def("_execute_from_button", &execute_from_button)
            .attr("_execute_asynchronously_and_with_error_catching", wrapped_execution(m))
            .def("_execute_internal", &loader_execute_internal)
            .def("_get_new_df_name", &get_new_df_name)
            .def("_if_new_df_name_is_invalid_raise_error",
                 [](py::object self) {
                     py::object manager = self.attr("df_manager");
                     py::object current =
                         manager.is_none() ? py::object(py::none()) : manager.attr("get_current_df_name")();
                     check_df_name(self, self.attr("symbols"), current);
                 })
            .def("get_final_code", &loader_get_final_code)
            .def("get_code", [](py::object) { tbn::raise_not_implemented(); })
            .def("_ipython_display_", &loader_ipython_display)
            .finish());
}
