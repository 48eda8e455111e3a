// Buttons of the package: `BaseButton`, the bare clickable base, and `Button`,
// the push button with a caption, a style, an icon and a disabled state.
//
// ============================================================================
// MESSAGE CONTRACT between the kernel-side widgets of tabulon.widgets and their
// browser views (module "tabulon"). Every user event travels as a custom widget
// message whose content is a dict with a "type" entry; the kernel ignores types
// it does not know, a missing "type" and every further key it does not name.
// Synchronised traits are ordinary widget state (both directions).
//
// Button-like widgets: BaseButton (TbnBaseButtonView/Model), Button
// (TbnButtonView/Model), IconButton with BackButton and CloseButton
// (IconButtonView/Model), BaseClipboardButton with ClipboardButton
// (TbnClipboardButtonView/Model), and every subclass with its own view:
//   browser -> kernel  {"type": "on_click"}  once per click of the user.
//                      The kernel runs the on_click callbacks with the button,
//                      unless the button's `disabled` trait is true.
//   kernel -> browser  nothing.
//   Button traits: description (text, plain text: show it as text, never as
//   HTML), style (null | "primary" | "secondary"), icon (a Font Awesome 4.7
//   name without the "fa-" prefix, "" for none), disabled (bool).
//   IconButton traits: svg_size, view_box, path (texts). BaseClipboardButton:
//   copy_string (text): the view writes it to the clipboard at the click and
//   then sends {"type": "on_click"} as every button does.
//
// Selects (tabulon.widgets.selectize). Options and values stay in the kernel,
// so that any Python object (numbers, tuples, None) comes back unchanged; the
// browser only sees labels and positions.
//   Singleselect (TbnSingleselectView/Model), traits:
//     _options: list of {"label": text, "description": text} in display order;
//               an option is named by its position in this list.
//     index: integer, the position of the chosen option, -1 for none.
//     placeholder (text), set_soft_value (bool: the user cannot clear the
//     choice), enabled (bool: false shows the choice but does not let the user
//     change it), focus_after_init (bool: take the keyboard focus once, after
//     the first drawing).
//   Multiselect (TbnMultiselectView/Model), traits:
//     _options: as above.  indices: list of integers, the chosen positions in
//     the order of choosing.  placeholder, enabled, focus_after_init,
//     max_items (integer or null for no limit; 1 draws as a single select),
//     select_on_tab (bool: Tab chooses the highlighted option).
//   browser -> kernel  Singleselect: {"type": "on_change", "index": <int>}
//                      Multiselect:  {"type": "on_change", "indices": [<int>...]}
//                      The view never writes `index`/`indices` itself: it asks
//                      with this message and the kernel answers with the state
//                      it accepted (always sent back, also when the request was
//                      refused or changed nothing, so the view shows the
//                      kernel's choice).
//   kernel -> browser  {"type": "focus"}: move the keyboard focus into the select.
//   Width tokens arrive as the CSS class "tabulon-width-<token>" of the widget.
//   Labels and descriptions are plain text: show them as text, never as HTML.
//
// Other widgets. Traits are synchronised both ways unless marked "kernel sets".
//   TextBaseWidget (TbnTextView/Model): value (text; the view writes every edit
//     back), placeholder (text), focus_after_init (bool), _did_focus_after_init
//     (bool; the view sets it once it has taken the focus after the first
//     drawing, the kernel only resets it at construction).
//     browser -> kernel {"type": "on_press_enter", "value": <the input's text>} when
//     Enter is pressed in it (the text is taken as the value first: the page may
//     still hold back the update of the last edit).
//     The CSS classes jupyter-widgets, widget-inline-hbox, widget-text and
//     tabulon-input / tabulon-width-<token> arrive in _dom_classes.
//   Text: an ipywidgets VBox of an ipywidgets HTML label (class
//     tabulon-text-label; the package's own fixed HTML) and a TextBaseWidget.
//   TbnSuggestTextTextV0/V1 (TbnSuggestTextTextView/Model): value, placeholder
//     (texts), margin_top (int, px), nrows (int, text rows), focus_after_init.
//     browser -> kernel {"type": "completion_request", "input": <whole text>,
//     "cursor_position": <int offset in that text>, "request": <the browser's number
//     of the request>} and {"type": "on_press_enter", "value": <whole text>}.
//     kernel -> browser {"type": "completion", "completions": [{"label": <the
//     whole name, shown>, "completion": <text to insert at the cursor>}, ...],
//     "request": <the request's number, when it had one>} (at most 10; possibly
//     empty; only for the newest request the kernel has received).
//   Tab (TbnTabView/Model): title (text, plain text), closable (bool; the view
//     hides the close control when false). browser -> kernel {"type": "on_click"}
//     (a click on the tab but not on its close control), {"type": "on_close"}
//     (a click on the close control). The active tab carries the CSS class
//     tabulon-tab-active in _dom_classes.
//   ClickableWidget (TbnClickableView/Model): a box; browser -> kernel
//     {"type": "on_click"} once per click anywhere within it, children included.
//   GlimpseRow (TbnGlimpseRowView/Model): name, dtype, unique_count,
//     unique_percent, missings_count, missings_percent, sample_size (ready-made
//     texts, kernel sets; plain text), loading (bool, kernel sets: show a loader
//     bar while true). browser -> kernel {"type": "on_click"} per click on the row.
//   GlimpseHeader (TbnGlimpseHeaderView/Model): a box, no traits, no messages.
//   FocusMarker (TbnFocusMarkerView/Model): a box; takes the focus at its first
//     display; kernel -> browser {} (no keys at all): take the focus again.
//   FocusFrame (TbnFocusFrameView/Model): a box laid out as a vertical box whose
//     keyboard events stay inside it (Tab still leaves it); no messages.
// ============================================================================
#include "tbn/tbn.hpp"
#include "frame.hpp"

static tbn::Ref BaseButton, Button, ButtonList;

static void check_style(py::handle style) {
    if (style.is_none()) return;
    if (py::isinstance<py::str>(style)) {
        std::string s = style.cast<std::string>();
        if (s == "primary" || s == "secondary") return;
    }
    tbn::raise_value_error("The button style must be \"primary\", \"secondary\" or None, not " +
                           tbn::repr(style));
}

TBN_MODULE(button, m) {
    tbn::Class base(m, "BaseButton", {tbn::ipywidgets("DOMWidget")},
                    "A clickable widget: its browser view reports each click and the "
                    "on_click callbacks run with the button.");
    tbnw::frame(base, "TbnBaseButtonView", "TbnBaseButtonModel");
    tbnw::callback_method(base, "on_click", "_click_callbacks");
    BaseButton.set(
        base.def_init(
                [](py::object self, py::kwargs kwargs) {
                    py::object on_click = kwargs.contains("on_click") ? kwargs.attr("pop")("on_click")
                                                                      : py::none();
                    py::object css_classes = kwargs.contains("css_classes")
                                                 ? kwargs.attr("pop")("css_classes")
                                                 : py::none();
                    tbn::super(BaseButton.handle(), self).attr("__init__")(**kwargs);
                    self.attr("_click_callbacks") = tbnw::dispatcher();
                    self.attr("on_msg")(self.attr("_handle_message_from_js"));
                    if (!on_click.is_none()) self.attr("on_click")(on_click);
                    tbnw::add_classes(self, css_classes);
                })
            .def("_handle_message_from_js",
                 [](py::object self, py::object widget, py::object content, py::object buffers) {
                     if (tbnw::message_type(content) != "on_click") return;
                     if (py::bool_(py::getattr(self, "disabled", py::bool_(false)))) return;
                     self.attr("_click_callbacks")(self);
                 },
                 py::arg("widget"), py::arg("content"), py::arg("buffers") = py::none())
            .finish());
    tbn::register_widget(BaseButton.get());

    tbn::Class button(m, "Button", {BaseButton.get()},
                      "A push button with a caption (`description`), a `style` (\"primary\", "
                      "\"secondary\" or None), an optional Font Awesome `icon` and a "
                      "`disabled` state.");
    tbnw::frame(button, "TbnButtonView", "TbnButtonModel");
    Button.set(
        button.attr("description", tbn::sync_trait("Unicode", py::str("")))
            .attr("style", tbnw::sync_optional_text(py::none()))
            .attr("icon", tbn::sync_trait("Unicode", py::str("")))
            .attr("disabled", tbn::sync_trait("Bool", py::bool_(false)))
            .attr("_validate_style",
                  tbn::traitlets("validate")("style")(py::cpp_function(
                      [](py::object self, py::object proposal) {
                          py::object value = proposal["value"];
                          check_style(value);
                          return value;
                      },
                      py::name("_validate_style"))))
            .def_init([](py::object self, py::args args, py::kwargs kwargs) {
                // The caption may come first by position; everything else by keyword.
                if (args.size() > 1)
                    tbn::raise_type_error("Button() takes at most 1 positional argument (" +
                                          std::to_string(args.size()) + " given)");
                if (args.size() == 1) {
                    if (kwargs.contains("description"))
                        tbn::raise_type_error(
                            "Button() got multiple values for argument 'description'");
                    kwargs["description"] = args[0];
                }
                if (kwargs.contains("style")) check_style(kwargs["style"]);
                tbn::super(Button.handle(), self).attr("__init__")(**kwargs);
            })
            .finish());
    tbn::register_widget(Button.get());

    // A list's buttons cost the browser one model instead of one per button, so that
    // a screen with many of them shows at once.
    tbn::Class list(m, "ButtonList", {tbn::ipywidgets("DOMWidget")},
                    "A row of push buttons drawn from one widget model: `labels` and `tooltips` "
                    "name every button, `shown` holds the positions of the buttons drawn, in "
                    "order. A click runs the on_click callbacks with the list and the position "
                    "of the button.");
    tbnw::frame(list, "TbnButtonListView", "TbnButtonListModel");
    tbnw::callback_method(list, "on_click", "_click_callbacks");
    ButtonList.set(
        list.attr("labels", tbnw::sync_list("Unicode"))
            .attr("tooltips", tbnw::sync_list("Unicode"))
            .attr("shown", tbnw::sync_list("Int"))
            .def_init([](py::object self, py::kwargs kwargs) {
                tbn::super(ButtonList.handle(), self).attr("__init__")(**kwargs);
                self.attr("_click_callbacks") = tbnw::dispatcher();
                self.attr("on_msg")(self.attr("_handle_message_from_js"));
            })
            .def(
                "click",
                [](py::object self, py::object index) {
                    // As the user's click on the button at that position, shown or not.
                    self.attr("_click_callbacks")(self, index);
                },
                py::arg("index"), "Runs the on_click callbacks as a click on the button at `index` would.")
            .def("_handle_message_from_js",
                 [](py::object self, py::object widget, py::object content, py::object buffers) {
                     if (tbnw::message_type(content) != "on_click") return;
                     py::object index = py::dict(content).attr("get")("index");
                     if (!tbnw::is_plain_int(index)) return;
                     // A click that crossed a change of the list names a button no longer drawn.
                     if (!py::list(self.attr("shown")).contains(index)) return;
                     self.attr("_click_callbacks")(self, index);
                 },
                 py::arg("widget"), py::arg("content"), py::arg("buffers") = py::none())
            .finish());
    tbn::register_widget(ButtonList.get());
}
