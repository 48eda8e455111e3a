// Outlets: the windows, modals and tab windows that screens are drawn into, and the
// decorator that runs a screen's work between a loading modal and an error modal.
//
// The outlet protocol (what every screen may call on its `outlet`):
//   show_view(view)      the view becomes the only view of the outlet (no redraw)
//   push_view(view)      the view opens on top of the current one; the header then
//                        offers a back button (no redraw)
//   set_title(title)     title of the current view; plain text, shown escaped
//   set_content(widget)  content of the current view; redraws the window
//   show() / hide()      show the outlet / hide it (a window's hide empties its stack,
//                        a tab window's hide closes its tab)
//   does_display(view)   true when `view` is the current view
//   is_visible()         true while the outlet is shown
// Outlets that can run work under `show_loader_and_maybe_error_modal` further offer
//   show_loader(), hide_loader(), show_error_modal(widget).
// A screen draws itself in this order: show_view or push_view, then set_title and
// set_content any number of times (inside its `render`), then show.
//
// Classes:
//   Window(embeddable_content, on_show, on_hide, title, show_header, css_classes)
//       a VBox with a header (back button, title, close button), the content of its
//       current view record and its registered modals. Visibility is the CSS class
//       "tabulon-active-window"; on_show / on_hide are called after show / hide.
//   WindowToBeOverriden   the never-displayed placeholder outlet of new viewables.
//   LoaderModal           "Loading ..." overlay (CSS classes only).
//   ErrorModal            full-size modal window that shows the output of a failure.
//   WindowWithLoaderAndErrorModal
//       a Window that owns a LoaderModal and an ErrorModal:
//       show_loader(), hide_loader(), show_error_modal(widget), hide_error_modal().
//   FullParentModal, SideWindow   styled variants of the above.
//   TabWindow(tab_section, tab_viewable, tab, outlet)
//       the outlet of one tab of a TabSection: the title goes to the tab, the content
//       into the tab's box, show activates the tab, hide closes it.
//
// Every call between these classes and the screens goes through Python attribute
// lookup, so Python subclasses (plugins) take effect.
#include "tbn/tbn.hpp"
#include "tbn/bind.hpp"
#include "lone_surrogates.hpp"

// This module, whose globals are read when a function runs (defined by TBN_MODULE below).
static py::module_ tbn_this_module();

namespace {

tbn::Ref Window_, WindowToBeOverriden_, LoaderModal_, ErrorModal_, WindowWithModals_,
    FullParentModal_, SideWindow_, TabWindow_;
tbn::Ref DefaultContent_, DefaultCssClasses_, Noop_, Partial_;
py::object widget(const char *name) { return tbn::ipywidgets(name); }
py::object utils(const char *name) { return tbn::import("tabulon.helper.utils", name); }
py::object tbn_widget(const char *name) { return tbn::import("tabulon.widgets", name); }
py::object partial(py::object fn, py::args args) { return Partial_.get()(fn, *args); }

using tbn::truthy;

py::dict new_record(py::object view) {
    py::dict record;
    record["view"] = view;
    record["title"] = py::str("");
    record["content"] = widget("VBox")();
    return record;
}

py::list stack_of(py::object self) { return self.attr("_view_stack"); }

// The last record of the view stack: the current view.
py::object current_record(py::object self) {
    py::list stack = stack_of(self);
    return stack[py::len(stack) - 1];
}

// ------------------------------------------------------------------ Window

void window_init(py::object self, py::object embeddable_content, py::object on_show,
                 py::object on_hide, py::object title, py::object show_header,
                 py::object css_classes) {
    // The constructor's content and title seed no record: every record starts empty.
    (void)embeddable_content;
    (void)title;
    // Made with its classes: no message to change them after.
    tbn::super(Window_.handle(), self).attr("__init__")("_dom_classes"_a = py::tuple(css_classes));
    self.attr("on_show") = on_show;
    self.attr("on_hide") = on_hide;
    self.attr("show_header") = show_header;
    self.attr("_registered_modals") = py::list();
    self.attr("_view_stack") = py::list();
    self.attr("_is_visible") = false;
    self.attr("_last_viewable") = py::none();
}

void window_set_title(py::object self, py::object title) {
    self.attr("_maybe_add_default_view")();
    current_record(self)["title"] = title;
    self.attr("_render_view")();
}

void window_set_content(py::object self, py::object content) {
    self.attr("_maybe_add_default_view")();
    current_record(self)["content"] = content;
    self.attr("_render_view")();
}

void window_render_view(py::object self) {
    py::list children;
    py::object old_header = py::getattr(self, "_tbn_header", py::none());
    py::object header = py::none();
    if (truthy(self.attr("show_header"))) {
        header = self.attr("_create_view_header")();
        children.append(header);
    }
    children.append(current_record(self)["content"]);
    for (py::handle modal : py::list(self.attr("_registered_modals"))) children.append(modal);
    self.attr("children") = children;
    self.attr("_tbn_header") = header;
    // The former header left the page: close its widgets so that their browser models go too.
    if (!old_header.is_none() && !old_header.is(header)) {
        for (py::handle part : py::tuple(old_header.attr("children"))) part.attr("close")();
        old_header.attr("close")();
    }
}

void window_go_back(py::object self) {
    py::list stack = stack_of(self);
    if (py::len(stack) <= 1) return;
    stack.attr("pop")();
    self.attr("_last_viewable") = current_record(self)["view"];
    self.attr("_render_view")();
}

// Click callbacks of the header; bound with functools.partial to their window.
void header_log_click(py::object window, py::object description, py::object /*button*/) {
    utils("log_view")("views", window.attr("_last_viewable"), description);
}
void header_hide(py::object window, py::object /*button*/) { window.attr("hide")(); }
void header_go_back(py::object window, py::object /*button*/) { window.attr("_go_back")(); }

py::object window_create_view_header(py::object self) {
    py::list stack = stack_of(self);
    py::object title = current_record(self)["title"];
    // Titles are plain text (screen names, column names): escaped into the heading.
    py::object middle = widget("HTML")(
        "value"_a = "<h4>" + tbn::html_escape(tbn::str(title)) + "</h4>");

    py::module_ m = tbn_this_module();
    py::object close = tbn_widget("CloseButton")();
    close.attr("on_click")(partial(m.attr("_header_log_click"), py::make_tuple(self, "click close button")));
    close.attr("on_click")(partial(m.attr("_header_hide"), py::make_tuple(self)));

    py::object left;
    if (py::len(stack) > 1) {
        left = tbn_widget("BackButton")();
        left.attr("on_click")(partial(m.attr("_header_log_click"), py::make_tuple(self, "click back button")));
        left.attr("on_click")(partial(m.attr("_header_go_back"), py::make_tuple(self)));
    } else {
        left = widget("HTML")("value"_a = "");
    }
    py::object layout = widget("Layout")("align_items"_a = "center", "justify_content"_a = "space-between",
                                         "width"_a = "100%", "padding"_a = "0rem 0rem 1.5rem 0rem");
    return widget("Box")("children"_a = py::make_tuple(left, middle, close), "layout"_a = layout);
}

void window_show(py::object self) {
    self.attr("add_class")("tabulon-active-window");
    self.attr("_is_visible") = true;
    self.attr("on_show")();
}

void window_hide(py::object self) {
    self.attr("remove_class")("tabulon-active-window");
    self.attr("_is_visible") = false;
    self.attr("_reset_view_stack_history")();
    self.attr("on_hide")();
}

void window_reset_view_stack_history(py::object self) { self.attr("_view_stack") = py::list(); }

void window_register_modal(py::object self, py::object modal) {
    self.attr("_registered_modals").attr("append")(modal);
}

void window_maybe_add_default_view(py::object self) {
    if (py::len(stack_of(self)) == 0) self.attr("_add_default_view")();
}

void window_add_default_view(py::object self) { stack_of(self).append(new_record(py::none())); }

void window_show_view(py::object self, py::object view) {
    self.attr("_reset_view_stack_history")();
    self.attr("_add_default_view")();
    current_record(self)["view"] = view;
    self.attr("_last_viewable") = view;
}

void window_push_view(py::object self, py::object view) {
    stack_of(self).append(new_record(view));
    self.attr("_last_viewable") = view;
}

bool window_does_display(py::object self, py::object viewable) {
    py::list stack = stack_of(self);
    if (py::len(stack) == 0) return false;
    py::object view = current_record(self)["view"];
    return truthy(py::reinterpret_steal<py::object>(
        [&] {
            PyObject *r = PyObject_RichCompare(view.ptr(), viewable.ptr(), Py_EQ);
            if (!r) throw py::error_already_set();
            return r;
        }()));
}

py::object window_is_visible(py::object self) { return self.attr("_is_visible"); }

// ------------------------------------------------------------------ modals

// Every window with modals makes one: its text shares the modal's layout and the
// classes come with the widgets (fewer models and messages before a screen shows).
void loader_modal_init(py::object self) {
    py::list classes;
    classes.append("tabulon-loader-modal");
    py::object layout = widget("Layout")();
    tbn::super(LoaderModal_.handle(), self)
        .attr("__init__")("children"_a = py::make_tuple(widget("HTML")("value"_a = "Loading ...", "layout"_a = layout)),
                          "layout"_a = layout, "_dom_classes"_a = classes);
}
// Both classes change in one message to the page.
void loader_modal_show(py::object self) {
    tbn::with_hold_sync(self, [&] {
        self.attr("add_class")("tabulon-active-modal");
        self.attr("add_class")("tabulon-active-window");
    });
}
void loader_modal_hide(py::object self) {
    tbn::with_hold_sync(self, [&] {
        self.attr("remove_class")("tabulon-active-modal");
        self.attr("remove_class")("tabulon-active-window");
    });
}

// A window class that adds `own` at construction and `active` around show/hide:
// defines its constructor, show and hide, and makes the class.
template <tbn::Ref *Cls>
py::object styled_window(tbn::Class cls, const char *own, const char *active) {
    return cls
        .def_init([own](py::object self, py::args args, py::kwargs kwargs) {
            // Its own class comes with the window's classes (no message to add it after).
            // A new list: the caller's and the default list stay as they are.
            py::list classes = tbn::builtin("list")(kwargs.contains("css_classes") ? py::object(kwargs["css_classes"])
                                                                                   : DefaultCssClasses_.get());
            classes.append(own);
            kwargs["css_classes"] = classes;
            tbn::super(Cls->handle(), self).attr("__init__")(*args, **kwargs);
        })
        // The window's classes change in one message to the page.
        .def("show",
             [active](py::object self) {
                 tbn::with_hold_sync(self, [&] {
                     self.attr("add_class")(active);
                     tbn::super(Cls->handle(), self).attr("show")();
                 });
             })
        .def("hide",
             [active](py::object self) {
                 tbn::with_hold_sync(self, [&] {
                     self.attr("remove_class")(active);
                     tbn::super(Cls->handle(), self).attr("hide")();
                 });
             })
        .finish();
}

void with_modals_init(py::object self, py::args args, py::kwargs kwargs) {
    tbn::super(WindowWithModals_.handle(), self).attr("__init__")(*args, **kwargs);
    py::object loader = LoaderModal_.get()();
    self.attr("__loader_modal__") = loader;
    self.attr("register_modal")(loader);
    py::object error = ErrorModal_.get()("title"_a = "There is a tiny error",
                                          "on_hide"_a = self.attr("hide_error_modal"));
    self.attr("__error_modal__") = error;
    self.attr("register_modal")(error);
}

void with_modals_show_loader(py::object self) { self.attr("__loader_modal__").attr("show")(); }
void with_modals_hide_loader(py::object self) { self.attr("__loader_modal__").attr("hide")(); }

void with_modals_show_error_modal(py::object self, py::object embeddable) {
    self.attr("add_class")("tabulon-min-height-for-error-modal");
    py::object error = self.attr("__error_modal__");
    error.attr("set_content")(embeddable);
    error.attr("show")();
    // The loading sign stays for a moment together with the error, then goes.
    double pause = py::float_(tbn_this_module().attr("_ERROR_MODAL_PAUSE_SECONDS"));
    tbn::sleep(pause);
    self.attr("__loader_modal__").attr("hide")();
}

void with_modals_hide_error_modal(py::object self) {
    self.attr("remove_class")("tabulon-min-height-for-error-modal");
}

// ------------------------------------------------------------------ tab window

void tab_window_init(py::object self, py::object tab_section, py::object tab_viewable, py::object tab,
                     py::object outlet) {
    tbn::super(TabWindow_.handle(), self).attr("__init__")();
    self.attr("tab_section") = tab_section;
    self.attr("tab_viewable") = tab_viewable;
    self.attr("tab") = tab;
    self.attr("outlet") = outlet;
}

void tab_window_set_content(py::object self, py::object content) {
    py::list children;
    children.append(content);
    for (py::handle modal : py::list(self.attr("_registered_modals"))) children.append(modal);
    self.attr("outlet").attr("children") = children;
}

// ------------------------------------------------------------------ execution decorator

py::object exception_of(const py::error_already_set &err) {
    py::object value = err.value();
    if (err.trace() && py::getattr(value, "__traceback__", py::none()).is_none())
        PyException_SetTraceback(value.ptr(), err.trace().ptr());
    return value;
}

void raise_error_if_requirements_are_not_met(py::object obj) {
    py::object exception = tbn::builtin("Exception");
    if (!py::hasattr(obj, "outlet")) tbn::raise(exception, tbn::str(obj) + " does not have an outlet");
    py::object outlet = obj.attr("outlet");
    for (const char *name : {"show_loader", "hide_loader", "show_error_modal"}) {
        if (!py::hasattr(outlet, name))
            tbn::raise(exception, "The outlet of " + tbn::str(obj) +
                                      " does not support showing loaders and error_modals");
    }
    if (!py::hasattr(obj, "get_exception_message"))
        tbn::raise(exception, "The object does not have a 'get_exception_message' method");
}

py::object create_stacktrace(py::object obj, py::object exception) {
    py::object output = widget("Output")();
    output.attr("add_class")("tabulon-output-wrap-text");
    auto append = [&](const std::string &text) { output.attr("append_stderr")(text); };
    append(py::str(py::type::handle_of(exception).attr("__name__")).cast<std::string>() + ": " +
           tbn::str(exception));
    append("\n\n\n\n");
    try {
        py::object code = obj.attr("get_final_code")();
        append("Code that produced the error:\n");
        append("-----------------------------\n");
        append(tbn::str(code));
        append("\n\n\n\n");
    } catch (py::error_already_set &) {
        // No code to show: the report goes on without its code section.
    }
    append("Full stack trace:\n");
    append("-----------------------------\n");
    append(tbn::format_exception(exception));
    return output;
}

py::object create_notification_from_tabulonerror(py::object exception) {
    return utils("notification")(py::str(exception), "type"_a = "error");
}

// The widget that the error modal shows for a failure.
py::object error_output(py::object obj, py::object exception) {
    py::module_ m = tbn_this_module();
    if (truthy(tbn::import("tabulon._environment", "SHOW_RAW_EXCEPTIONS")))
        return m.attr("create_stacktrace")(obj, exception);
    py::object own = obj.attr("get_exception_message")(exception);
    if (truthy(own)) return own;
    if (py::isinstance(exception, utils("TabulonError")))
        return m.attr("create_notification_from_tabulonerror")(exception);
    if (tbntext::is_lone_surrogate_error(exception))
        return utils("notification")(
            tbntext::lone_surrogates_notice("This step cannot run on this DataFrame: it holds text"), "type"_a = "error");
    return m.attr("create_stacktrace")(obj, exception);
}

void hide_loader_quietly(py::object outlet) {
    try {
        if (!outlet.is_none()) outlet.attr("hide_loader")();
    } catch (py::error_already_set &) {
    }
}

// pandas' failure on text with lone surrogates as the plain message that names the
// column of the screen's DataFrame holding it (a TabulonError, from the failure); any
// other failure as it is.
py::object plain_failure(py::object obj, py::object exception) {
    if (!tbntext::is_lone_surrogate_error(exception)) return exception;
    std::string column;
    try {
        py::object manager = py::getattr(obj, "df_manager", py::none());
        if (!manager.is_none()) column = tbntext::lone_surrogate_column(manager.attr("get_current_df")());
    } catch (py::error_already_set &) {
    }
    std::string subject = "This step cannot run on this DataFrame: " + (column.empty() ? std::string("it holds text") : column);
    py::object plain = utils("TabulonError")(py::str(tbntext::lone_surrogates_notice(subject)));
    plain.attr("__cause__") = exception;
    return plain;
}

// The failure path. A failure inside it must not leave the loading sign up forever:
// each step falls back to a simpler one, and the loader is hidden in any case.
void show_failure(py::object obj, py::object exception, py::object first_outlet) {
    try {
        exception = plain_failure(obj, exception);
    } catch (py::error_already_set &) {
    }
    try {
        utils("log_error")("catched error", obj, "show error modal", "error"_a = exception);
    } catch (py::error_already_set &) {
    }
    py::object output;
    try {
        output = error_output(obj, exception);
    } catch (py::error_already_set &) {
        try {
            output = tbn_this_module().attr("create_stacktrace")(obj, exception);
        } catch (py::error_already_set &) {
            output = widget("HTML")("value"_a = tbn::html_escape(tbn::str(exception)));
        }
    }
    py::object outlet = py::getattr(obj, "outlet", first_outlet);
    try {
        outlet.attr("show_error_modal")(output);
    } catch (py::error_already_set &) {
        hide_loader_quietly(outlet);
    }
    if (!outlet.is(first_outlet)) hide_loader_quietly(first_outlet);
}

void safe_execution(py::object execute_function, py::set running, py::args args, py::kwargs kwargs) {
    py::object obj = args[0];
    py::tuple rest(py::len(args) - 1);
    for (size_t i = 1; i < py::len(args); ++i) rest[i - 1] = args[i];
    py::object key = tbn::builtin("id")(obj);
    py::object first_outlet = py::none();
    try {
        try {
            first_outlet = obj.attr("outlet");
            first_outlet.attr("show_loader")();
            py::object result = execute_function(obj, *rest, **kwargs);
            // Read anew: the work may have given the screen another outlet.
            py::object outlet = obj.attr("outlet");
            outlet.attr("hide_loader")();
            if (truthy(result)) obj.attr("outlet").attr("hide")();
            if (!outlet.is(first_outlet)) hide_loader_quietly(first_outlet);
        } catch (py::error_already_set &err) {
            if (!err.matches(PyExc_Exception)) {
                // An interrupt or an exit request ends the thread, without a loading sign left.
                hide_loader_quietly(py::getattr(obj, "outlet", py::none()));
                hide_loader_quietly(first_outlet);
                throw;
            }
            py::object exception = exception_of(err);
            show_failure(obj, exception, first_outlet);
        }
    } catch (...) {
        running.attr("discard")(key);
        throw;
    }
    running.attr("discard")(key);
}

py::object show_loader_and_maybe_error_modal(py::object execute_function) {
    // Objects whose work (of this method) runs right now: a second call while the
    // first still runs is ignored, so that one click never runs the work twice.
    py::set running;
    py::object safe = py::cpp_function(
        [execute_function, running](py::args args, py::kwargs kwargs) {
            safe_execution(execute_function, running, args, kwargs);
        },
        py::name("safe_execution"));
    return py::cpp_function(
        [safe, running](py::object self, py::args args, py::kwargs kwargs) -> py::object {
            tbn_this_module().attr("raise_error_if_requirements_are_not_met")(self);
            py::object key = tbn::builtin("id")(self);
            if (running.contains(key)) return py::none();
            py::list timer_args;
            timer_args.append(self);
            for (py::handle a : args) timer_args.append(a);
            running.attr("add")(key);
            try {
                // At once: a delay here is time the user waits for every screen's work.
                py::object timer = tbn::import("threading", "Timer")(0.0, safe, timer_args, kwargs);
                timer.attr("start")();
            } catch (...) {
                running.attr("discard")(key);
                throw;
            }
            return py::none();
        },
        py::name("async_execution"), py::is_method(tbn_this_module()));
}

}  // namespace

TBN_MODULE(screen_outlets, m) {
    Partial_.set(tbn::import("functools", "partial"));
    DefaultContent_.set(widget("VBox")("children"_a = py::list()));
    py::list default_css;
    default_css.append("tabulon-window");
    DefaultCssClasses_.set(default_css);
    Noop_.set(py::cpp_function([]() {}, py::name("noop")));
    m.attr("_ERROR_MODAL_PAUSE_SECONDS") = 1.0;

    m.def("_header_log_click", &header_log_click);
    m.def("_header_hide", &header_hide);
    m.def("_header_go_back", &header_go_back);

    Window_.set(
        tbn::Class(m, "Window", {widget("VBox")},
                   "A window that shows the current view of its stack of views below a header with a "
                   "back button, the title and a close button, followed by its registered modals.")
            .def_init(&window_init, py::arg("embeddable_content") = DefaultContent_.get(),
                      py::arg("on_show") = Noop_.get(), py::arg("on_hide") = Noop_.get(),
                      py::arg("title") = "", py::arg("show_header") = true,
                      py::arg("css_classes") = DefaultCssClasses_.get())
            .def("set_title", &window_set_title, py::arg("title"))
            .def("set_content", &window_set_content, py::arg("embeddable_content"))
            .def("_render_view", &window_render_view)
            .def("_go_back", &window_go_back)
            .def("_create_view_header", &window_create_view_header)
            .def("show", &window_show)
            .def("hide", &window_hide)
            .def("_reset_view_stack_history", &window_reset_view_stack_history)
            .def("register_modal", &window_register_modal, py::arg("modal"))
            .def("_maybe_add_default_view", &window_maybe_add_default_view)
            .def("_add_default_view", &window_add_default_view)
            .def("show_view", &window_show_view, py::arg("view"))
            .def("push_view", &window_push_view, py::arg("view"))
            .def("does_display", &window_does_display, py::arg("viewable"))
            .def("is_visible", &window_is_visible)
            .finish());

    WindowToBeOverriden_.set(
        tbn::Class(m, "WindowToBeOverriden", {Window_.get()},
                   "The outlet of a viewable until it is shown in a real window; never displayed.")
            .finish());

    LoaderModal_.set(tbn::Class(m, "LoaderModal", {widget("VBox")},
                                "The loading sign shown over a window while work runs.")
                         .def_init(&loader_modal_init)
                         .def("show", &loader_modal_show)
                         .def("hide", &loader_modal_hide)
                         .finish());

    ErrorModal_.set(styled_window<&ErrorModal_>(
        tbn::Class(m, "ErrorModal", {Window_.get()}, "A full-size modal window that shows an error."),
        "tabulon-full-modal", "tabulon-active-modal"));

    WindowWithModals_.set(
        tbn::Class(m, "WindowWithLoaderAndErrorModal", {Window_.get()},
                   "A window with its own loading modal and error modal.")
            .def_init(&with_modals_init)
            .def("show_loader", &with_modals_show_loader)
            .def("hide_loader", &with_modals_hide_loader)
            .def("show_error_modal", &with_modals_show_error_modal, py::arg("embeddable"))
            .def("hide_error_modal", &with_modals_hide_error_modal)
            .finish());

    FullParentModal_.set(styled_window<&FullParentModal_>(
        tbn::Class(m, "FullParentModal", {WindowWithModals_.get()},
                   "A window with loading and error modal that covers its whole parent window."),
        "tabulon-full-modal", "tabulon-active-modal"));

    SideWindow_.set(styled_window<&SideWindow_>(
        tbn::Class(m, "SideWindow", {WindowWithModals_.get()},
                   "A window with loading and error modal that covers the right side of its parent."),
        "tabulon-side-window", "tabulon-active-side-window"));

    TabWindow_.set(
        tbn::Class(m, "TabWindow", {WindowWithModals_.get()},
                   "The outlet of one tab of a tab section: the title names the tab, the content fills "
                   "the tab's box, show activates the tab and hide closes it.")
            .def_init(&tab_window_init, py::arg("tab_section"), py::arg("tab_viewable"), py::arg("tab"),
                      py::arg("outlet"))
            .def("set_title",
                 [](py::object self, py::object title) { self.attr("tab").attr("title") = title; },
                 py::arg("title"))
            .def("set_content", &tab_window_set_content, py::arg("embeddable_content"))
            .def("df_did_change",
                 [](py::object self) { self.attr("tab_viewable").attr("df_did_change")(); })
            .def("tab_got_selected",
                 [](py::object self) { self.attr("tab_viewable").attr("tab_got_selected")(); })
            .def("show", [](py::object self) { self.attr("tab_section").attr("activate_tab")(self); })
            .def("hide", [](py::object self) { self.attr("tab_section").attr("remove_tab")(self); })
            .def("show_view",
                 [](py::object self, py::object) { self.attr("tab_section").attr("register_window")(self); },
                 py::arg("view"))
            .def("push_view", [](py::object self, py::object view) { self.attr("show_view")(view); },
                 py::arg("view"))
            .def("does_display", [](py::object, py::object) { return true; }, py::arg("viewable"))
            .def("register_modal",
                 [](py::object self, py::object modal) {
                     self.attr("_registered_modals").attr("append")(modal);
                 },
                 py::arg("modal"))
            // A tab is visible while it is the active tab of its section.
            .def("is_visible",
                 [](py::object self) -> bool {
                     return py::object(self.attr("tab_section").attr("active_window")).is(self);
                 })
            .def("show_error_modal",
                 [](py::object self, py::object embeddable) {
                     self.attr("outlet").attr("add_class")("tabulon-min-height-for-error-modal");
                     tbn::super(TabWindow_.handle(), self).attr("show_error_modal")(embeddable);
                 },
                 py::arg("embeddable"))
            .def("hide_error_modal",
                 [](py::object self) {
                     self.attr("outlet").attr("remove_class")("tabulon-min-height-for-error-modal");
                     tbn::super(TabWindow_.handle(), self).attr("hide_error_modal")();
                 })
            .finish());

    m.def("raise_error_if_requirements_are_not_met", &raise_error_if_requirements_are_not_met,
          py::arg("obj"));
    m.def("create_stacktrace", &create_stacktrace, py::arg("obj"), py::arg("exception"));
    m.def("create_notification_from_tabulonerror", &create_notification_from_tabulonerror,
          py::arg("exception"));
    m.def("show_loader_and_maybe_error_modal", &show_loader_and_maybe_error_modal,
          py::arg("execute_function"),
          "Decorate the execute method of a screen whose outlet has a loading and an error modal: "
          "the call returns at once; 0.01 s later a thread shows the loading modal, runs the "
          "method, hides the loading modal and, when the method returned a true value, hides the "
          "outlet. A failure is logged and shown in the error modal: the screen's own "
          "get_exception_message, a notification for TabulonError, or the error with the code "
          "(get_final_code) and the stack trace. A call while the work of an earlier call on the "
          "same object still runs is ignored.");
}
