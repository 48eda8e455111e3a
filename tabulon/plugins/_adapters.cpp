// Widgets for plugin authors: `Button`, `CloseButton`, `Multiselect`, `Singleselect`
// and `Text`, subclasses of the widgets of tabulon.widgets that only fix the defaults
// of the arguments plugins use most and pass everything on.
//
// The named parameters may be given by position, in the order of their declaration.
// The empty lists that serve as defaults are made once, when the module loads (one
// list per default), and every adapter made without that argument receives the same
// list. `inspect.signature(<adapter>)` shows the parameters with these very objects.
#include "tbn/tbn.hpp"

#include <string>
#include <utility>
#include <vector>

static tbn::Ref Button_, CloseButton_, Multiselect_, Singleselect_, Text_;
static tbn::Ref MultiselectOptions_, MultiselectValue_, SingleselectOptions_;

namespace {

struct Param {
    const char *name;
    py::object default_value;
};

// Binds positional and keyword arguments to `params` the way Python binds them for
// `def __init__(self, <params>, **kwargs)`; the remaining keywords stay in `kwargs`.
py::dict bind(const char *cls, const std::vector<Param> &params, py::args args, py::kwargs &kwargs) {
    if (args.size() > params.size()) {
        tbn::raise_type_error(std::string(cls) + ".__init__() takes from 1 to " + std::to_string(params.size() + 1) +
                              " positional arguments but " + std::to_string(args.size() + 1) + " were given");
    }
    py::dict bound;
    for (size_t i = 0; i < params.size(); ++i) {
        const char *name = params[i].name;
        if (i < args.size()) {
            if (kwargs.contains(name))
                tbn::raise_type_error(std::string(cls) + ".__init__() got multiple values for argument '" + name +
                                      "'");
            bound[name] = args[i];
        } else if (kwargs.contains(name)) {
            bound[name] = kwargs.attr("pop")(name);
        } else {
            bound[name] = params[i].default_value;
        }
    }
    return bound;
}

// The constructor's signature, with the very default objects, for inspect.signature.
py::object signature_of(const std::vector<Param> &params) {
    py::object inspect = tbn::import("inspect");
    py::object Parameter = inspect.attr("Parameter");
    py::list parameters;
    for (const Param &p : params) {
        parameters.append(Parameter(p.name, Parameter.attr("POSITIONAL_OR_KEYWORD"), "default"_a = p.default_value));
    }
    parameters.append(Parameter("kwargs", Parameter.attr("VAR_KEYWORD")));
    return inspect.attr("Signature")(parameters);
}

// `__signature__` of an adapter: a descriptor that answers for its own class only, so
// that subclasses with constructors of their own are inspected as usual.
tbn::Ref SignatureDescriptor_;

void place_signature(py::object cls, const std::vector<Param> &params) {
    py::object descriptor = SignatureDescriptor_.get()(tbn::import("weakref", "ref")(cls), signature_of(params));
    py::setattr(cls, "__signature__", descriptor);
}

// An adapter that only binds its named parameters (defaults included) and hands them,
// with every other keyword, to its base: the widget of tabulon.widgets it stands for.
void forwarding_adapter(py::module_ &m, tbn::Ref &ref, const char *name, const char *base, const char *doc,
                        std::vector<Param> params) {
    // Kept for the life of the process (never destroyed after the interpreter ends).
    const std::vector<Param> *kept = new std::vector<Param>(std::move(params));
    tbn::Ref *cls = &ref;
    ref.set(tbn::Class(m, name, {m.attr(base)}, doc)
                .def_init([cls, name, kept](py::object self, py::args args, py::kwargs kwargs) {
                    py::dict bound = bind(name, *kept, args, kwargs);
                    tbn::super(cls->handle(), self).attr("__init__")(**bound, **kwargs);
                })
                .finish());
    place_signature(ref.get(), *kept);
}

const char *const BUTTON_DOC =
    "A button.\n"
    "\n"
    ":param description: the text shown inside the button.\n"
    ":param icon: optional, the name of an icon of the Font Awesome 4.7 icon set, e.g. \"refresh\".\n"
    ":param style: \"primary\", \"secondary\" (default) or None. Any other style raises a ValueError.\n"
    "\n"
    "Clicks are observed with `on_click`; the callback receives the button.\n"
    "\n"
    "Example:\n"
    "    button = Button(description=\"Click me\", on_click=lambda button: print(\"clicked\"))";

const char *const CLOSE_BUTTON_DOC =
    "A close button (a small cross).\n"
    "\n"
    "Clicks are observed with `on_click`, as for `Button`.\n"
    "\n"
    "Example:\n"
    "    close = CloseButton(on_click=lambda button: print(\"closed\"))";

const char *const MULTISELECT_DOC =
    "A widget to select none, one or several values.\n"
    "\n"
    ":param options: a list of texts, of (label, value) pairs, or of dicts with \"label\" and\n"
    "    \"value\"; a value can be any hashable object.\n"
    ":param value: the list of preselected values; values that are not among the options are ignored.\n"
    ":param placeholder: the text shown while nothing is selected.\n"
    ":param max_items: an integer or None; with 1 the widget takes the layout of the single select.\n"
    ":param width: \"xs\", \"sm\", \"md\", \"lg\", \"xl\", or None for the full width of the parent.\n"
    "\n"
    "Further keywords: `enabled` (whether the user can select), `focus_after_init` (take the focus\n"
    "after rendering), `select_on_tab` (pressing Tab selects an item), `on_change` (called with the\n"
    "widget when the selected values change), `css_classes` (names of CSS classes to add).\n"
    "\n"
    "`value`, `options` and `max_items` can be read and set; `label` can only be read (set the\n"
    "value that has the wanted label). The recommended way to preset values is a list of\n"
    "(label, value) pairs as options and a list of values as `value`.\n"
    "\n"
    "Example:\n"
    "    select = Multiselect(options=[(\"Age\", \"age\"), (\"Fare\", \"fare\")], value=[\"age\"])\n"
    "    select.value = [\"age\", \"fare\"]";

const char *const SINGLESELECT_DOC =
    "A single-select drop-down.\n"
    "\n"
    ":param options: as for `Multiselect`.\n"
    ":param value: one hashable value, ignored when it is not among the options.\n"
    ":param placeholder: the text shown while nothing is selected.\n"
    ":param width: \"xs\", \"sm\", \"md\", \"lg\", \"xl\", or None for the full width of the parent.\n"
    "\n"
    "Further keywords: `set_soft_value` (keep a value selected at all times), `enabled`,\n"
    "`focus_after_init`, `on_change` and `css_classes`, as for `Multiselect`. The value can be set\n"
    "later by assigning `value`.\n"
    "\n"
    "Example:\n"
    "    select = Singleselect(options=[\"sum\", \"mean\"], value=\"sum\", set_soft_value=True)";

const char *const TEXT_DOC =
    "A text input.\n"
    "\n"
    ":param description: a text shown above the input, or None for no description.\n"
    ":param value: the input's text; read and set it through `value`.\n"
    ":param placeholder: a text shown inside the empty input, or None.\n"
    ":param width: \"xxs\", \"xs\", \"sm\", \"md\", \"lg\" or \"xl\".\n"
    "\n"
    "`on_submit` registers a callback that is called when the user presses Enter in the input.\n"
    "\n"
    "Example:\n"
    "    text = Text(description=\"Suffix\", value=\"_new\", width=\"lg\")\n"
    "    text.on_submit(lambda widget: print(\"Enter\"))";

}  // namespace

TBN_MODULE(_adapters, m) {
    py::object widgets = tbn::import("tabulon.widgets");
    // The widgets under private names: the public names are the adapters'.
    m.attr("_Button") = widgets.attr("Button");
    m.attr("_CloseButton") = widgets.attr("CloseButton");
    m.attr("_Multiselect") = widgets.attr("Multiselect");
    m.attr("_Singleselect") = widgets.attr("Singleselect");
    m.attr("_Text") = widgets.attr("Text");

    SignatureDescriptor_.set(
        tbn::Class(m, "_ConstructorSignature", {},
                   "The signature of an adapter's constructor, shown for the adapter class itself.")
            .def_init(
                [](py::object self, py::object owner_ref, py::object signature) {
                    self.attr("_owner") = owner_ref;
                    self.attr("_signature") = signature;
                },
                py::arg("owner_ref"), py::arg("signature"))
            .def("__get__",
                 [](py::object self, py::object, py::object owner) -> py::object {
                     if (!owner.is_none() && owner.is(self.attr("_owner")())) return self.attr("_signature");
                     return py::none();
                 },
                 py::arg("instance"), py::arg("owner") = py::none())
            .finish());

    // ---------------------------------------------------------------- Button
    // Kept for the life of the process (never destroyed after the interpreter ends).
    static const auto &button_params = *new std::vector<Param>{{"style", py::str("secondary")}};
    Button_.set(tbn::Class(m, "Button", {m.attr("_Button")}, BUTTON_DOC)
                    .def_init([](py::object self, py::args args, py::kwargs kwargs) {
                        py::dict bound = bind("Button", button_params, args, kwargs);
                        py::object style = bound["style"];
                        if (!style.is_none() && !py::isinstance<py::str>(style)) {
                            tbn::raise_type_error("Button(): the argument 'style' must be of type str or None, not " +
                                                  tbn::str(py::type::handle_of(style).attr("__name__")));
                        }
                        tbn::super(Button_.handle(), self).attr("__init__")("style"_a = style, **kwargs);
                    })
                    .finish());
    place_signature(Button_.get(), button_params);

    // ---------------------------------------------------------------- CloseButton
    CloseButton_.set(tbn::Class(m, "CloseButton", {m.attr("_CloseButton")}, CLOSE_BUTTON_DOC).finish());

    // ---------------------------------------------------------------- selects and text
    MultiselectOptions_.set(py::list());
    MultiselectValue_.set(py::list());
    SingleselectOptions_.set(py::list());
    forwarding_adapter(m, Multiselect_, "Multiselect", "_Multiselect", MULTISELECT_DOC,
                       {{"options", MultiselectOptions_.get()},
                        {"value", MultiselectValue_.get()},
                        {"placeholder", py::str("")},
                        {"max_items", py::none()},
                        {"width", py::none()}});
    forwarding_adapter(m, Singleselect_, "Singleselect", "_Singleselect", SINGLESELECT_DOC,
                       {{"options", SingleselectOptions_.get()},
                        {"value", py::none()},
                        {"placeholder", py::str("")},
                        {"width", py::none()}});
    forwarding_adapter(m, Text_, "Text", "_Text", TEXT_DOC,
                       {{"description", py::str("")}, {"value", py::str("")}, {"placeholder", py::none()},
                        {"width", py::none()}});
}
