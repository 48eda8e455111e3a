// Reading a first DataFrame from a file on the kernel's machine.
//
// `FileChooser` browses the kernel's folders: a dropdown of the current folder and
// its ancestors (and on Windows the other drive roots) above a list of the folder's
// subfolders and of the files with an accepted ending. Every update ends with one
// call of `on_update_selected_path(path=...)`. The list and the dropdown are changed
// with the chooser's own handlers detached, and every update attaches them again,
// also when the folder cannot be listed (its error is then shown below the list).
//
// `CSVLoader` and `ExcelLoader` put a chooser beside a `LoaderOptionsSection`, which
// shows the options form of the chosen file (`CSVOptions`, `ExcelOptions`). A form
// hands its owner one pandas expression that reads the file (`pd` is pandas) and the
// typed DataFrame name: `on_open_file(df_name=, code=)`. The file name and the typed
// separators enter that code only as Python literals.
#include "tbn/tbn.hpp"

// Module globals, read when a function runs (tests patch them); defined by
// TBN_MODULE below.
static py::object tbn_global(const char *attr);

// Filled at the end of each class definition in TBN_MODULE. The init functions need them to call
// the base class's `__init__`, and `loader_init` also creates its two parts through them, so no
// instance may be built before they are set.
static tbn::Ref FileChooser, LoaderOptionsSection, CSVOptions, ExcelOptions, CSVLoader, ExcelLoader;

namespace {

using tbn::truthy;

constexpr const char *FOLDER_ICON = "\xF0\x9F\x93\x81 ";  // U+1F4C1 and a space
// Used as a real folder name: joined to the current folder and passed through `realpath`, it leads
// to the parent.
constexpr const char *PARENT_ENTRY = "..";

py::object os_path(const char *name) { return tbn::import("os.path", name); }

// The module globals `os` and `sys` are read at call time, so that tests can patch
// `sys.platform` and `os.path.exists`.
py::object mod_os() { return tbn_global("os"); }
py::object mod_sys() { return tbn_global("sys"); }

// ---------------------------------------------------------------- listing

struct Listing {
    bool has_parent = false;
    py::list folders, files;
};

// A root has an empty last component: "/home" gives "home" and so has a parent, "/" gives "" and
// has none. "/home/" would also give "", so paths must come without a trailing separator, which
// `start_folder` sees to.
bool has_parent(py::object path) { return py::len(os_path("basename")(path)) > 0; }

// Slow path of the ending test, for names or endings that cannot be compared as UTF-8 bytes. An
// empty list of endings accepts nothing.
bool ends_with_any(py::object name, py::list formats) {
    for (py::handle ending : formats) {
        if (truthy(name.attr("endswith")(ending))) return true;
    }
    return false;
}

// The name as UTF-8 text, or false for a name that is no valid text (undecodable
// bytes kept as lone surrogates), which is then tested through Python.
bool utf8_of(py::handle name, std::string_view &out) {
    // The view points into a buffer owned by the Python string, so it is valid only while that
    // string lives. A failed conversion leaves a Python error set, which is cleared here so that
    // later calls do not trip over it.
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
    if (!data) {
        PyErr_Clear();
        return false;
    }
    out = std::string_view(data, size_t(size));
    return true;
}

// One pass over the folder: names beginning with "." are skipped, folders (links to
// folders too) are kept, other entries only with an accepted ending.
Listing list_folder(py::object path, py::object file_formats) {
    Listing listing;
    py::object isdir = os_path("isdir");
    if (!truthy(isdir(path))) return listing;
    py::list formats(file_formats);
    // The endings are converted once, so that the usual entry is tested without a Python call. A
    // single ending that is not valid text sends all names through the Python test, because the
    // byte list would then be incomplete.
    std::vector<std::string> endings;
    bool text_endings = true;
    for (py::handle ending : formats) {
        std::string_view view;
        if (!py::isinstance<py::str>(ending) || !utf8_of(ending, view)) text_endings = false;
        else endings.emplace_back(view);
    }
    py::object scandir = mod_os().attr("scandir");
    py::object entries = scandir(path);
    // Created once and reused for each entry, which avoids building the method name again in large
    // folders.
    py::str is_dir_name("is_dir");
    try {
        for (py::handle entry : entries) {
            py::object name = entry.attr("name");
            std::string_view text;
            bool accepted;
            if (text_endings && utf8_of(name, text)) {
                if (!text.empty() && text[0] == '.') continue;
                accepted = false;
                for (const std::string &ending : endings) {
                    // A byte comparison from the end, so it is case-sensitive and knows nothing of
                    // dots: "csv" matches "data.csv" and also "mycsv", but not "data.CSV". The
                    // size test comes first because the subtraction would wrap around for a name
                    // shorter than the ending.
                    if (text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0) {
                        accepted = true;
                        break;
                    }
                }
            } else {
                if (truthy(name.attr("startswith")("."))) continue;
                accepted = ends_with_any(name, formats);
            }
            // The C call returns null on failure instead of throwing, so an entry that fails its
            // check can be handled without the cost of a C++ exception.
            py::object is_dir = py::reinterpret_steal<py::object>(PyObject_CallMethodNoArgs(entry.ptr(), is_dir_name.ptr()));
            if (!is_dir) {
                // One entry that cannot be checked (a link loop, a link into a folder
                // that may not be entered) is no folder; the rest of the folder lists.
                if (!PyErr_ExceptionMatches(PyExc_OSError)) throw py::error_already_set();
                PyErr_Clear();
                is_dir = py::bool_(false);
            }
            // Folders are kept whatever their ending; the accepted flag matters only for the rest.
            if (is_dir.ptr() == Py_True) {
                listing.folders.append(name);
            } else if (accepted) {
                listing.files.append(name);
            }
        }
    } catch (...) {
        // The scandir iterator holds an open directory handle. It is closed here on failure and
        // below on success, rather than whenever Python collects it.
        entries.attr("close")();
        throw;
    }
    entries.attr("close")();
    // Set only after the pass succeeded; `update_components` sets it itself when the pass fails.
    listing.has_parent = has_parent(path);
    listing.folders.attr("sort")();
    listing.files.attr("sort")();
    return listing;
}

py::list prepend_dir_icons(py::object dir_list) {
    py::list out;
    for (py::handle name : dir_list) out.append(py::str(FOLDER_ICON) + py::str(name));
    return out;
}

// Order is the parent entry, then folders, then files, with or without icons. `update_components`
// calls this twice and pairs the two results by index, so both forms must keep the same order and
// length.
py::list listing_names(const Listing &listing, bool icons) {
    py::list out;
    if (listing.has_parent) out.append(icons ? py::str(std::string(FOLDER_ICON) + PARENT_ENTRY) : py::str(PARENT_ENTRY));
    for (py::handle name : icons ? prepend_dir_icons(listing.folders) : listing.folders) out.append(name);
    for (py::handle name : listing.files) out.append(name);
    return out;
}

// The Python-facing form of the listing; unlike the chooser it lets an OSError from the folder
// through.
py::list get_dir_contents(py::object path, py::object file_formats, bool prepend_icons) {
    return listing_names(list_folder(path, file_formats), prepend_icons);
}

py::list get_drive_letters() {
    py::list drives;
    // Elsewhere the list stays empty, which also keeps `get_subpaths` from adding drives.
    if (!py::str(mod_sys().attr("platform")).equal(py::str("win32"))) return drives;
    py::object exists = mod_os().attr("path").attr("exists");
    // Probes "A:" to "Z:" and returns those that exist in root form, such as "C:\", the form in
    // which `get_subpaths` meets a drive root.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string probe = std::string(1, letter) + ":";
        if (truthy(exists(probe))) drives.append(probe + "\\");
    }
    return drives;
}

// Entries for the dropdown, from the folder itself up to its root. A file is replaced by its
// folder first. The first entry is the given folder unchanged, which `update_path_dropdown` relies
// on when it selects it.
py::list get_subpaths(py::object path) {
    if (truthy(os_path("isfile")(path))) path = os_path("dirname")(path);
    py::list paths;
    paths.append(path);
    py::object split = mod_os().attr("path").attr("split");
    py::tuple parts = split(path);
    // The walk ends when `split` finds no last component. For "/a/b" it yields ("/a", "b"), then
    // ("/", "a"), then ("/", ""), so the list becomes "/a/b", "/a", "/".
    while (py::len(parts[1]) > 0) {
        paths.append(parts[0]);
        parts = split(parts[0]);
    }
    py::list drives = get_drive_letters();
    py::object root = paths[py::len(paths) - 1];
    // The root of the walk is already in the list, so it is taken out of the drives before the
    // others are appended; otherwise it would appear twice. A root that is no drive letter, such
    // as a network share, gets no drives added.
    if (drives.contains(root)) {
        drives.attr("remove")(root);
        for (py::handle drive : drives) paths.append(drive);
    }
    return paths;
}

// The start folder: trailing separators removed, a root kept as the root.
py::object start_folder(py::object path) {
    py::object sep = mod_os().attr("sep");
    py::object stripped = py::str(path).attr("rstrip")(sep);
    if (py::len(stripped) == 0 && py::len(path) > 0) return sep;  // "/" on POSIX
    std::string text = tbn::str(stripped);
    if (text.size() == 2 && text[1] == ':') return py::str(text + tbn::str(sep));  // "C:" -> "C:\"
    return stripped;
}

// ---------------------------------------------------------------- chooser

void attach(py::object self, bool on) {
    const char *method = on ? "observe" : "unobserve";
    self.attr("_path_dropdown").attr(method)(self.attr("_dropdown_handler"), "names"_a = "value");
    self.attr("_folder_item_selector").attr(method)(self.attr("_list_handler"), "names"_a = "value");
}

void chooser_init(py::object self, py::object on_update, py::object path, py::object formats, py::kwargs) {
    tbn::super(FileChooser.handle(), self).attr("__init__")();
    // Stored before the first update below, which already calls it. The owner must therefore be
    // ready to receive a path while the chooser is still being constructed.
    self.attr("on_update_selected_path") = on_update;
    py::object auto_width = tbn::ipywidgets("Layout")("width"_a = "auto");
    self.attr("_path_dropdown") = tbn::ipywidgets("Dropdown")("description"_a = "", "layout"_a = auto_width);
    self.attr("_folder_item_selector") =
        tbn::ipywidgets("Select")("rows"_a = 10, "layout"_a = tbn::ipywidgets("Layout")("width"_a = "auto"));
    // Holds the notice for a folder that cannot be listed; each update replaces its content, so an
    // old error disappears on the next successful one.
    self.attr("_error_outlet") = tbn::ipywidgets("VBox")();
    self.attr("file_formats_to_show") = formats;
    // The very objects given to observe, so that unobserve finds them.
    self.attr("_dropdown_handler") = self.attr("_selected_path_in_dropdown");
    self.attr("_list_handler") = self.attr("_selected_folder_item");
    // Has to come after the widgets, formats and handlers are set, since the update uses all of
    // them, and it is this call that attaches the handlers for the first time.
    self.attr("_update_components")(start_folder(path), tbn_global("NO_FILE_SELECTED"), "first_update"_a = true);
    self.attr("children") = py::make_tuple(self.attr("_path_dropdown"), self.attr("_folder_item_selector"),
                                           self.attr("_error_outlet"));
}

// The one place where the chooser changes state: it lists the folder, fills dropdown and list,
// selects the file if it is shown, and reports the joined path. The Python method is called from
// both handlers and from the constructor.
void update_components(py::object self, py::object path, py::object filename, bool first_update) {
    // On the first update nothing has been attached yet, so there is nothing to detach.
    if (!first_update) attach(self, false);
    try {
        Listing listing;
        py::list error_notice;
        try {
            listing = list_folder(path, self.attr("file_formats_to_show"));
        } catch (py::error_already_set &err) {
            // Only errors of the file system are turned into a notice; anything else leaves
            // through the outer handler, which attaches the observers before rethrowing.
            if (!err.matches(PyExc_OSError)) throw;
            // A folder that cannot be listed (no permission, vanished meanwhile): show
            // why, keep the chooser usable with the parent entry to move on.
            listing = Listing();
            listing.has_parent = has_parent(path);
            error_notice.append(tbn_global("notification")(
                "<b>Error:</b> This folder cannot be listed: " +
                    tbn::html_escape(tbn::str(py::str(err.value()))),
                "type"_a = "error"));
        }
        // The list shows (text, value) pairs: a folder's value is its name with a
        // separator at the end, a file's its name, so that a folder "data.csv" and a
        // file "📁 data.csv", which show the same text, stay two entries.
        py::list names = listing_names(listing, false);
        py::list display = listing_names(listing, true);
        // The parent entry counts as a folder here. With "..", two folders and three files there
        // are 6 names, 6 - 3 = 3, so indexes 0 to 2 get the separator.
        size_t folder_count = names.size() - py::len(listing.files);
        py::str sep(mod_os().attr("sep"));
        py::list options;
        py::dict value_to_real;
        for (size_t i = 0; i < names.size(); ++i) {
            py::object name = names[i];
            py::object value = i < folder_count ? py::object(name + sep) : name;
            options.append(py::make_tuple(display[i], value));
            // Leads from the value of a click back to the name on disk: "data/" to "data", "../"
            // to "..", and a file name to itself.
            value_to_real[value] = name;
        }
        self.attr("_option_value_to_real_name") = value_to_real;
        // Runs before the callback, because `selected_folder_item` later takes the current folder
        // from the dropdown's value.
        self.attr("_update_path_dropdown")(path);
        py::object selected = os_path("join")(path, filename);
        py::object selector = self.attr("_folder_item_selector");
        // Assigning options can move the widget's value by itself, so the wanted value is set
        // afterwards.
        selector.attr("options") = options;
        // A file may exist and still be missing from the list, for example a hidden one or one
        // with another ending. Selecting a value that is not among the options would raise, so the
        // selection is cleared in that case.
        bool highlight = truthy(os_path("isfile")(selected)) && value_to_real.contains(filename);
        selector.attr("value") = highlight ? filename : py::object(py::none());
        self.attr("_error_outlet").attr("children") = error_notice;
        py::object callback = self.attr("on_update_selected_path");
        if (truthy(callback)) callback("path"_a = selected);
    } catch (...) {
        // Without this a failing callback would leave the chooser on screen but deaf to further
        // clicks.
        attach(self, true);
        throw;
    }
    attach(self, true);
}

void update_path_dropdown(py::object self, py::object path) {
    py::object dropdown = self.attr("_path_dropdown");
    // Options come first: the dropdown accepts as value only what its options contain, and `path`
    // is among them when it is a folder.
    dropdown.attr("options") = get_subpaths(path);
    dropdown.attr("value") = path;
}

void selected_path_in_dropdown(py::object self, py::object change) {
    py::object folder = change["new"];
    // The dropdown reports None when its selection is cleared, which names no folder to go to.
    if (folder.is_none()) return;
    self.attr("_update_components")(folder, tbn_global("NO_FILE_SELECTED"));
}

void selected_folder_item(py::object self, py::object change) {
    py::object chosen = change["new"];
    py::dict names = self.attr("_option_value_to_real_name");
    // Clearing the selection also arrives here as None. A value that the current mapping does not
    // know is ignored as well.
    if (chosen.is_none() || !names.contains(chosen)) return;
    py::object name = names[chosen];
    py::object folder = self.attr("_path_dropdown").attr("value");
    // Resolves ".." and links, so going up from "/a/b" gives "/a" rather than "/a/b/..", and the
    // dropdown then shows the ancestors of the real place.
    py::object target = os_path("realpath")(os_path("join")(folder, name));
    if (truthy(os_path("isdir")(target))) {
        self.attr("_update_components")(target, tbn_global("NO_FILE_SELECTED"));
    } else if (truthy(os_path("isfile")(target))) {
        // A file is passed on with the current folder and its listed name, not the resolved
        // target. A link to a file elsewhere thus keeps the user in this folder and can be
        // highlighted in the list. Entries that are neither folder nor file, such as broken links,
        // change nothing.
        self.attr("_update_components")(folder, name);
    }
}

// ---------------------------------------------------------------- options

void section_init(py::object self, py::object factory, py::object on_open_file) {
    tbn::super(LoaderOptionsSection.handle(), self).attr("__init__")();
    // Both must be stored before `_render`, which hands the callback to the factory once a file is
    // chosen. The first call has no path and so shows the request to pick a file.
    self.attr("file_format_options_embeddable") = factory;
    self.attr("on_open_file") = on_open_file;
    self.attr("_render")();
}

// Picks one content for the path: a hint for none or a folder, the form for a readable file, an
// error otherwise. The content is built anew on each call, so text typed into an earlier form is
// not carried over to the next file.
void section_render(py::object self, py::object path) {
    py::object notification = tbn_global("notification");
    py::object content;
    if (path.is_none() || truthy(os_path("isdir")(path))) {
        content = notification("Please click on a file to select it.");
    } else if (truthy(os_path("isfile")(path))) {
        py::object os = mod_os();
        // Checked before the form is built, so that missing permission shows up at selection and
        // not first when the generated code runs.
        if (truthy(os.attr("access")(path, os.attr("R_OK")))) {
            content = self.attr("file_format_options_embeddable")(path, self.attr("on_open_file"));
        } else {
            content = notification("<b>Access Denied:</b> File cannot be read. Please choose a different file",
                                   "type"_a = "error");
        }
    } else {
        content = notification("<b>Error:</b> The selected path seems to be neither a folder nor a file",
                               "type"_a = "error");
    }
    py::list children;
    children.append(content);
    self.attr("children") = children;
}

// The path as a string literal: the raw form r'...' when it can hold the name,
// else the escaped literal of `string_to_code`.
std::string path_literal(py::object path) {
    py::str text(path);
    bool raw_ok = true;
    for (const char *bad : {"'", "\n", "\r"}) {
        if (truthy(text.attr("__contains__")(bad))) raw_ok = false;
    }
    // The NUL is passed as a string with an explicit length. As a plain C string it would arrive
    // empty, and every text contains the empty string, so the raw form would never be used.
    if (truthy(text.attr("__contains__")(py::str(std::string(1, '\0'))))) raw_ok = false;
    // Even in a raw literal a backslash before the closing quote keeps that quote from ending the
    // string.
    if (truthy(text.attr("endswith")("\\"))) raw_ok = false;
    std::string utf8;
    if (raw_ok) {
        try {
            utf8 = text.cast<std::string>();
        } catch (...) {  // lone surrogates of undecodable names
            PyErr_Clear();
            raw_ok = false;
        }
    }
    if (raw_ok) return "r'" + utf8 + "'";
    return tbn::str(tbn_global("string_to_code")(text));
}

// Appends one code point as one to four bytes. For 0xE9, 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives
// 0xA9. Callers must not pass surrogates or values above 0x10FFFF, since nothing is checked here.
void append_utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A typed text read as the inside of an ordinary string literal: the escape
// sequences of Python (\t, \\, \', \x09, \u0009, octal...) become their characters,
// a backslash that starts no valid sequence stays a backslash. Nothing is evaluated.
std::string unescape_typed(const std::string &in) {
    std::string out;
    // Reads exactly `count` hex digits and fails if the text ends sooner or another character
    // turns up. `value` may be partly filled after a failure and must then not be used.
    auto hex = [&](size_t from, size_t count, uint32_t &value) {
        if (from + count > in.size()) return false;
        value = 0;
        for (size_t k = 0; k < count; ++k) {
            char c = in[from + k];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                     : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            value = value * 16 + uint32_t(d);
        }
        return true;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        // Ordinary characters are copied byte by byte, which also carries multi-byte UTF-8 through
        // unchanged. A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 >= in.size()) {
            out += c;
            continue;
        }
        char n = in[i + 1];
        // The two strings run in parallel: the position of a character in the first gives its
        // replacement in the second, so "t" finds the tab. The newline at the end of the first has
        // no partner and is handled separately.
        const char *simple = "\\'\"abfnrtv\n";
        const char *value = "\\'\"\a\b\f\n\r\t\v";
        // `strchr` also finds the terminating NUL, so a NUL after the backslash has to be excluded
        // explicitly.
        if (const char *p = std::strchr(simple, n); p && n != '\0') {
            if (n != '\n') out += value[p - simple];  // backslash-newline: nothing
            ++i;
            continue;
        }
        // Takes up to three octal digits. "\101" builds 1, 8, 65 and gives "A"; "\11" stops after
        // two digits and gives a tab. The index is left on the last digit because the loop steps
        // on by one.
        if (n >= '0' && n <= '7') {
            uint32_t v = 0;
            size_t k = i + 1;
            while (k < in.size() && k < i + 4 && in[k] >= '0' && in[k] <= '7') v = v * 8 + uint32_t(in[k++] - '0');
            append_utf8(out, v);
            i = k - 1;
            continue;
        }
        size_t width = n == 'x' ? 2 : n == 'u' ? 4 : n == 'U' ? 8 : 0;
        uint32_t v;
        // Surrogates and values beyond Unicode have no UTF-8 form, so such a sequence is treated
        // like an incomplete one: the backslash is kept and the following characters are copied in
        // later rounds.
        if (width && hex(i + 2, width, v) && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
            append_utf8(out, v);
            // Skips the letter and the digits. For "\x09" that is 3, and the loop's own step
            // passes the backslash, 4 characters in total.
            i += 1 + width;
            continue;
        }
        out += c;  // not an escape sequence: the backslash stays
    }
    return out;
}

// Decodes first and quotes afterwards, so typing a backslash and "t" gives a literal for a tab
// character, and a typed quote cannot end the literal early.
py::str typed_literal(py::object text_widget) {
    std::string typed = tbn::str(text_widget.attr("value"));
    return py::str(tbn::str(tbn_global("string_to_code")(py::str(unescape_typed(typed)))));
}

py::object make_text(const char *description, const char *placeholder, const char *value, py::object on_submit) {
    return tbn_global("Text")("description"_a = description, "placeholder"_a = placeholder, "value"_a = value,
                                  "width"_a = "lg", "on_submit"_a = on_submit);
}

void csv_options_init(py::object self, py::object path, py::object on_open_file, py::kwargs) {
    tbn::super(CSVOptions.handle(), self).attr("__init__")();
    self.attr("path") = path;
    self.attr("on_open_file") = on_open_file;
    // One bound method serves the text fields and the button, so submitting from a field and
    // clicking do the same. Path and callback are stored before it can run.
    py::object submit = self.attr("_open_csv_file");
    self.attr("df_name_input") = make_text("Dataframe name", "df_new or similar", "df", submit);
    self.attr("column_separator_input") =
        make_text("CSV value separator", "E.g. comma (,), semicolon (;) or others", ",", submit);
    self.attr("decimal_separator_input") = make_text("Decimal separator", "E.g. point (.) in 103.54", ".", submit);
    self.attr("open_csv_button") =
        tbn_global("Button")("description"_a = "Open CSV file", "style"_a = "primary", "on_click"_a = submit);
    py::object vspace = tbn_global("VSpace");
    self.attr("children") =
        py::make_tuple(self.attr("df_name_input"), vspace("xl"), self.attr("column_separator_input"),
                       self.attr("decimal_separator_input"), vspace("xl"), self.attr("open_csv_button"));
}

void open_csv_file(py::object self, py::object) {
    // Decoded here as well because the length test below needs the real separator. A typed "\t" is
    // one character and keeps the default engine, while "\s+" stays three characters and selects
    // the Python engine. Counting is done on a Python string, since "€" is one character but three
    // bytes.
    std::string sep_typed = unescape_typed(tbn::str(self.attr("column_separator_input").attr("value")));
    std::string code = "pd.read_csv(" + path_literal(self.attr("path")) +
                       ", sep=" + tbn::str(typed_literal(self.attr("column_separator_input"))) +
                       ", decimal=" + tbn::str(typed_literal(self.attr("decimal_separator_input")));
    // A separator of several characters is a regular expression, which only the
    // Python engine reads; naming it keeps pandas from warning.
    if (py::len(py::str(sep_typed)) > 1) code += ", engine='python'";
    code += ")";
    // The name goes out as typed, without any check here; the form itself neither runs the code
    // nor binds the frame.
    self.attr("on_open_file")("df_name"_a = self.attr("df_name_input").attr("value"), "code"_a = py::str(code));
}

std::string excel_notice() {
    py::object address = tbn::import("tabulon.config", "get_setting")("TABULON_CONTACT_ADDRESS");
    std::string reach_out;
    // Without a configured address the notice simply lacks its last paragraph.
    if (!address.is_none()) {
        py::object quote = tbn::import("urllib.parse", "quote");
        // Two layers of escaping: `quote` makes the parts fit for a URL, keeping "@" and turning
        // spaces into %20, and `html_escape` below makes the whole address fit for the attribute.
        std::string href = "mailto:" + tbn::str(quote(address, "safe"_a = "@")) + "?subject=" +
                           tbn::str(quote("tabulon - Read Excel feature"));
        reach_out = "\n\nIf you need more flexibility, please reach out to us via <a href=\"" +
                    tbn::html_escape(href) + "\" target=\"_blank\">email</a>.";
    }
    // The contact paragraph is added after `dedent`. It has no indentation, so included in the
    // text it would reduce the common margin to zero and the indentation would stay.
    return tbn::dedent(
               "\n    This feature expects the data you want to read to be stored like this:\n"
               "    <ul>\n"
               "        <li>the data is stored in the first Excel sheet</li>\n"
               "        <li>the data table starts in cell A1</li>\n"
               "        <li>the data contains column names in the first row</li>\n"
               "    </ul>\n"
               "    If your data is stored differently in your Excel file, please manually adjust the file.") +
           reach_out;
}

void excel_options_init(py::object self, py::object path, py::object on_open_file, py::kwargs) {
    tbn::super(ExcelOptions.handle(), self).attr("__init__")();
    self.attr("path") = path;
    self.attr("on_open_file") = on_open_file;
    // As in the CSV form, field and button share this method, and the fixed reading rules in the
    // notice replace the separator fields.
    py::object submit = self.attr("_open_excel_file");
    self.attr("user_notification") = tbn_global("notification")(excel_notice(), "type"_a = "warning");
    self.attr("df_name_input") = make_text("Dataframe name", "df_new or similar", "df", submit);
    self.attr("open_excel_button") =
        tbn_global("Button")("description"_a = "Open Excel file", "style"_a = "primary", "on_click"_a = submit);
    self.attr("children") = py::make_tuple(self.attr("user_notification"), self.attr("df_name_input"),
                                           tbn_global("VSpace")("xl"), self.attr("open_excel_button"));
}

// Adds no reading options, so pandas' defaults apply: first sheet, with the column names in the
// first row.
void open_excel_file(py::object self, py::object) {
    std::string code = "pd.read_excel(" + path_literal(self.attr("path")) + ")";
    self.attr("on_open_file")("df_name"_a = self.attr("df_name_input").attr("value"), "code"_a = py::str(code));
}

// Shared constructor of both loaders. The class is passed in because `super` needs the concrete
// class, and `excel` affects only the layout of the options section.
void loader_init(py::handle cls, py::object self, py::object factory, py::object on_open_file, py::list formats,
                 bool excel) {
    tbn::super(cls, self).attr("__init__")();
    py::object layout = tbn::ipywidgets("Layout");
    // Must exist before the chooser: the chooser takes its `path_changed` and already calls it
    // from its own constructor.
    self.attr("options_section") = LoaderOptionsSection.get()(factory, on_open_file);
    if (excel) self.attr("options_section").attr("layout") = layout("width"_a = "50%", "margin"_a = "0 0 0 0");
    self.attr("file_chooser") = FileChooser.get()(
        "on_update_selected_path"_a = self.attr("options_section").attr("path_changed"),
        "file_formats_to_show"_a = formats);
    self.attr("file_chooser").attr("layout") = layout("width"_a = "50%", "margin"_a = "0 16px 0 0");
    py::list children;
    children.append(self.attr("file_chooser"));
    children.append(self.attr("options_section"));
    self.attr("children") = children;
}

py::list text_list(std::initializer_list<const char *> items) {
    py::list out;
    for (const char *item : items) out.append(item);
    return out;
}

}  // namespace

TBN_MODULE(source_loader, m) {
    m.attr("os") = tbn::import("os");
    m.attr("sys") = tbn::import("sys");
    m.attr("widgets") = tbn::import("ipywidgets");
    for (const char *name : {"notification", "VSpace", "string_to_code"}) m.attr(name) = tbn::import("tabulon.helper", name);
    m.attr("Text") = tbn::import("tabulon.widgets", "Text");
    m.attr("Button") = tbn::import("tabulon.widgets", "Button");
    // Set before any chooser can be built, since its constructor and both of its handlers read it
    // as a module global.
    m.attr("NO_FILE_SELECTED") = "";
    // Taken once: a later change of the working folder does not move the default.
    py::object start_path = tbn::import("os", "getcwd")();
    // Shared as the default of `get_dir_contents` and `FileChooser`, whose code only reads it.
    // With no endings no file is accepted, so the listing holds folders only.
    py::list no_formats;

    m.def("get_subpaths", &get_subpaths, py::arg("path"));
    m.def("has_parent", &has_parent, py::arg("path"));
    m.def("get_dir_contents", &get_dir_contents, py::arg("path"), py::arg_v("file_formats", no_formats, "[]"),
          py::arg("prepend_icons") = false);
    m.def("prepend_dir_icons", &prepend_dir_icons, py::arg("dir_list"));
    m.def("get_drive_letters", &get_drive_letters);
    // The literals of generated code, exposed for tests.
    m.def("_path_literal", [](py::object path) { return py::str(path_literal(path)); }, py::arg("path"));
    m.def("_typed_value", [](py::object text) { return py::str(unescape_typed(tbn::str(text))); }, py::arg("text"));

    // The underscore methods are registered because the C++ code calls them through the Python
    // object, and the handlers given to `observe` are these bound methods.
    FileChooser.set(
        tbn::Class(m, "FileChooser", {tbn::ipywidgets("VBox")},
                   "A widget for choosing a file or path\n"
                   "\n"
                   ":param on_update_selected_path: callback when the selected path changes\n"
                   ":param path: path to start from\n"
                   ":param file_formats_to_show: list of str with file endings e.g. ['.csv', '.pdf']")
            .def_init(&chooser_init, py::arg("on_update_selected_path") = py::none(),
                      py::arg_v("path", start_path, "<working folder at import>"),
                      py::arg_v("file_formats_to_show", no_formats, "[]"))
            .def("_update_components", &update_components, py::arg("path"), py::arg("filename"),
                 py::arg("first_update") = false)
            .def("_update_path_dropdown", &update_path_dropdown, py::arg("path"))
            .def("_selected_path_in_dropdown", &selected_path_in_dropdown, py::arg("change"))
            .def("_selected_folder_item", &selected_folder_item, py::arg("change"))
            .finish());

    // `path_changed` is the entry point for the chooser and forwards to `_render`, whose default
    // of None serves the first call from the constructor.
    LoaderOptionsSection.set(tbn::Class(m, "LoaderOptionsSection", {tbn::ipywidgets("VBox")})
                                 .def_init(&section_init, py::arg("file_format_options_embeddable"),
                                           py::arg("on_open_file"))
                                 .def("path_changed", [](py::object self, py::object path) { self.attr("_render")(path); },
                                      py::arg("path"))
                                 .def("_render", &section_render, py::arg("path") = py::none())
                                 .finish());

    CSVOptions.set(tbn::Class(m, "CSVOptions", {tbn::ipywidgets("VBox")})
                       .def_init(&csv_options_init, py::arg("path"), py::arg("on_open_file"))
                       .def("_open_csv_file", &open_csv_file, py::arg("widget"))
                       .finish());

    ExcelOptions.set(tbn::Class(m, "ExcelOptions", {tbn::ipywidgets("VBox")})
                         .def_init(&excel_options_init, py::arg("path"), py::arg("on_open_file"))
                         .def("_open_excel_file", &open_excel_file, py::arg("widget"))
                         .finish());

    CSVLoader.set(tbn::Class(m, "CSVLoader", {tbn::ipywidgets("HBox")})
                      .def_init(
                          [](py::object self, py::object factory, py::object on_open_file) {
                              // The endings are compared case-sensitively, hence both spellings of
                              // each.
                              loader_init(CSVLoader.handle(), self, factory, on_open_file, text_list({"csv", "CSV", "tsv", "TSV", "txt", "TXT"}), false);
                          },
                          py::arg("csv_options_embeddable"), py::arg("on_open_file"))
                      .finish());

    ExcelLoader.set(tbn::Class(m, "ExcelLoader", {tbn::ipywidgets("HBox")})
                        .def_init(
                            [](py::object self, py::object factory, py::object on_open_file) {
                                // The flag gives the options section half the width with no
                                // margin, next to the chooser's own 50%.
                                loader_init(ExcelLoader.handle(), self, factory, on_open_file,
                                            text_list({"xlsx", "xlsm", "xlsb", "xltx", "xltm", "xls", "xlt"}), true);
                            },
                            py::arg("excel_options_embeddable"), py::arg("on_open_file"))
                        .finish());
}
