"""Windows, modals and the execution decorator of tabulon.helper.screen_outlets."""
import threading
import time

import ipywidgets
import pytest

import tabulon._environment as environment
import tabulon.helper.screen_outlets as so
import tabulon.helper.utils as utils

from .conftest import classes, click, error_text, wait_for


def header_parts(window):
    left, middle, close = window.children[0].children
    return left, middle, close


class View:
    """A stand-in view: windows only compare and store views."""


# ---------------------------------------------------------------- Window


def test_new_window_defaults_and_css_classes():
    window = so.Window()
    assert window.children == ()
    assert window._dom_classes == ("tabulon-window",)
    assert window.is_visible() is False
    assert window.does_display(View()) is False

    custom = so.Window(css_classes=["a", "b"])
    assert custom._dom_classes == ("a", "b")
    assert so.Window()._dom_classes == ("tabulon-window",)  # the shared default list is untouched


def test_set_content_on_empty_window_draws_header_and_content():
    window = so.Window()
    content = ipywidgets.HTML("W")
    window.set_content(content)
    assert window.children[1] is content
    left, middle, close = header_parts(window)
    assert isinstance(left, ipywidgets.HTML) and left.value == ""
    assert middle.value == "<h4></h4>"
    assert type(close).__name__ == "CloseButton"
    assert window.does_display(View()) is False
    assert window._view_stack[0]["view"] is None


@pytest.mark.parametrize(
    "title, shown",
    [("Filter rows", "Filter rows"), (3, "3"), ("<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;")],
)
def test_title_is_shown_as_escaped_text(title, shown):
    window = so.Window()
    window.set_title(title)
    assert header_parts(window)[1].value == f"<h4>{shown}</h4>"


def test_view_stack_back_button_and_going_back(events):
    window = so.Window()
    a, b = View(), View()
    content_a = ipywidgets.HTML("A")
    window.push_view(a)
    window.set_title("A title")
    window.set_content(content_a)
    window.push_view(b)
    assert window.children[1] is content_a  # push_view alone does not redraw
    window.set_title("B title")
    left, middle, close = header_parts(window)
    assert type(left).__name__ == "BackButton"
    assert middle.value == "<h4>B title</h4>"
    assert window.does_display(b) and not window.does_display(a)

    click(left)
    assert events == [("log_view", ("views", b, "click back button"), {})]
    assert window._last_viewable is a
    assert header_parts(window)[1].value == "<h4>A title</h4>"
    assert window.children[1] is content_a
    assert isinstance(header_parts(window)[0], ipywidgets.HTML)

    before = list(window.children)
    window._go_back()  # one record left: nothing changes
    assert list(window.children) == before and window._last_viewable is a


def test_show_view_replaces_the_whole_stack():
    window = so.Window()
    for _ in range(3):
        window.push_view(View())
    c = View()
    window.show_view(c)
    window.set_content(ipywidgets.HTML("C"))
    assert len(window._view_stack) == 1 and window.does_display(c)
    assert isinstance(header_parts(window)[0], ipywidgets.HTML)


def test_modals_come_after_content_and_header_can_be_switched_off():
    window = so.Window(show_header=False)
    m1, m2 = ipywidgets.HTML("m1"), ipywidgets.HTML("m2")
    window.register_modal(m1)
    window.register_modal(m2)
    assert window.children == ()
    content = ipywidgets.HTML("c")
    window.set_content(content)
    assert window.children == (content, m1, m2)
    window.show_header = True
    window.set_title("t")
    assert window.children[1:] == (content, m1, m2)


def test_show_and_hide_call_callbacks_and_hide_empties_stack():
    shown, hidden = [], []
    window = so.Window(on_show=lambda: shown.append(1), on_hide=lambda: hidden.append(1))
    window.show()
    window.show()
    assert window._dom_classes.count("tabulon-active-window") == 1 and shown == [1, 1]
    view = View()
    window.show_view(view)
    window.set_content(ipywidgets.HTML("x"))
    children = window.children
    window.hide()
    assert window.is_visible() is False and hidden == [1]
    assert window._view_stack == [] and not window.does_display(view)
    assert window.children == children and window._last_viewable is view
    window.hide()
    assert hidden == [1, 1]


def test_close_button_logs_then_runs_the_subclass_hide(events):
    order = []

    class MyWindow(so.Window):
        def hide(self):
            order.append("hide")
            super().hide()

    window = MyWindow()
    view = View()
    window.show_view(view)
    window.set_title("x")
    window.show()
    click(header_parts(window)[2])
    assert events == [("log_view", ("views", view, "click close button"), {})]
    assert order == ["hide"] and not window.is_visible()


def test_former_header_widgets_are_closed_at_each_render():
    window = so.Window()
    window.set_title("one")
    old_header = window.children[0]
    window.set_title("two")
    assert old_header.comm is None
    assert all(part.comm is None for part in old_header.children)
    assert window.children[0].comm is not None


# ---------------------------------------------------------------- modals and variants


def test_window_with_loader_and_error_modal_layout():
    window = so.WindowWithLoaderAndErrorModal()
    assert window._dom_classes == ("tabulon-window",) and window.children == ()
    content = ipywidgets.HTML("W")
    window.set_content(content)
    loader, error = window.__loader_modal__, window.__error_modal__
    assert window.children[1:] == (content, loader, error)
    assert [c.value for c in loader.children] == ["Loading ..."]
    assert classes(error) == {"tabulon-window", "tabulon-full-modal"}
    other = so.WindowWithLoaderAndErrorModal()
    assert other.__loader_modal__ is not loader and other.__error_modal__ is not error


def test_loader_modal_classes():
    window = so.WindowWithLoaderAndErrorModal()
    loader = window.__loader_modal__
    window.show_loader()
    assert classes(loader) == {"tabulon-loader-modal", "tabulon-active-modal", "tabulon-active-window"}
    window.hide_loader()
    assert classes(loader) == {"tabulon-loader-modal"}


def test_show_error_modal_pauses_then_hides_loader_and_close_restores(monkeypatch, events):
    monkeypatch.setattr(so, "_ERROR_MODAL_PAUSE_SECONDS", 0.3)
    window = so.WindowWithLoaderAndErrorModal()
    window.show_loader()
    error_widget = ipywidgets.HTML("E")
    seen_during_pause = []

    def watch():
        time.sleep(0.15)
        seen_during_pause.append(classes(window.__loader_modal__))

    watcher = threading.Thread(target=watch)
    watcher.start()
    started = time.time()
    window.show_error_modal(error_widget)
    assert time.time() - started >= 0.3
    watcher.join()
    assert "tabulon-active-modal" in seen_during_pause[0]
    assert classes(window.__loader_modal__) == {"tabulon-loader-modal"}
    assert "tabulon-min-height-for-error-modal" in classes(window)
    modal = window.__error_modal__
    assert classes(modal) == {"tabulon-window", "tabulon-full-modal", "tabulon-active-modal", "tabulon-active-window"}
    assert modal.children[1] is error_widget
    assert modal.children[0].children[1].value == "<h4></h4>"

    click(modal.children[0].children[2])
    assert classes(modal) == {"tabulon-window", "tabulon-full-modal"}
    assert "tabulon-min-height-for-error-modal" not in classes(window)
    assert events == [("log_view", ("views", None, "click close button"), {})]


def test_hide_error_modal_only_removes_the_min_height_class():
    window = so.WindowWithLoaderAndErrorModal()
    window.show_error_modal(ipywidgets.HTML("E"))
    window.hide_error_modal()
    assert "tabulon-min-height-for-error-modal" not in classes(window)
    assert "tabulon-active-modal" in classes(window.__error_modal__)


def test_side_window_and_full_parent_modal_classes():
    side = so.SideWindow(css_classes=["x"])
    assert side._dom_classes == ("x", "tabulon-side-window")
    side.show()
    assert {"tabulon-active-side-window", "tabulon-active-window"} <= classes(side)
    side.hide()
    assert classes(side) == {"x", "tabulon-side-window"}

    full = so.FullParentModal()
    full.show()
    assert classes(full) == {"tabulon-window", "tabulon-full-modal", "tabulon-active-modal", "tabulon-active-window"}
    full.hide()
    assert classes(full) == {"tabulon-window", "tabulon-full-modal"}


def test_styled_windows_leave_the_default_and_the_callers_classes_alone():
    mine = ["x"]
    made = [so.SideWindow(), so.FullParentModal(), so.ErrorModal(), so.SideWindow(css_classes=mine), so.Window()]
    made += [so.SideWindow(css_classes=mine), so.FullParentModal()]
    assert [w._dom_classes for w in made] == [
        ("tabulon-window", "tabulon-side-window"),
        ("tabulon-window", "tabulon-full-modal"),
        ("tabulon-window", "tabulon-full-modal"),
        ("x", "tabulon-side-window"),
        ("tabulon-window",),
        ("x", "tabulon-side-window"),
        ("tabulon-window", "tabulon-full-modal"),
    ]
    assert mine == ["x"]


# ---------------------------------------------------------------- execution decorator


class Screen:
    """A screen with a window that has modals, as a plugin author might write one."""

    def __init__(self, work, message=None, final_code=None):
        self.outlet = so.WindowWithLoaderAndErrorModal()
        self.outlet.show()
        self.work = work
        self.message = message
        self.asked = []
        self.done = threading.Event()
        if final_code is not None:
            self.get_final_code = lambda: final_code

    def get_exception_message(self, exception):
        self.asked.append(exception)
        return self.message

    @so.show_loader_and_maybe_error_modal
    def execute(self, *args, **kwargs):
        try:
            return self.work(*args, **kwargs)
        finally:
            self.done.set()


def shown_error(screen):
    """The widget in the error modal once the run has ended there."""
    modal = screen.outlet.__error_modal__
    assert wait_for(lambda: "tabulon-active-modal" in modal._dom_classes and len(modal.children) == 2)
    assert wait_for(lambda: "tabulon-active-modal" not in screen.outlet.__loader_modal__._dom_classes)
    return modal.children[1]


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: type("NoOutlet", (), {"__str__": lambda self: "screen"})(), "screen does not have an outlet"),
        (
            lambda: type("PlainOutlet", (), {"outlet": so.Window(), "__str__": lambda self: "screen"})(),
            "The outlet of screen does not support showing loaders and error_modals",
        ),
        (
            lambda: type("NoHook", (), {"outlet": so.WindowWithLoaderAndErrorModal()})(),
            "The object does not have a 'get_exception_message' method",
        ),
    ],
)
def test_requirements_are_checked_on_the_calling_thread(make, message, events):
    decorated = so.show_loader_and_maybe_error_modal(lambda obj: True)
    with pytest.raises(Exception) as info:
        decorated(make())
    assert type(info.value) is Exception and str(info.value) == message
    assert events == []


def test_success_returns_at_once_and_hides_the_window():
    gate = threading.Event()
    screen = Screen(lambda *a, **k: gate.wait(5) and ("ran", a, k))
    assert screen.execute(1, key=2) is None
    assert wait_for(lambda: "tabulon-active-modal" in screen.outlet.__loader_modal__._dom_classes)
    gate.set()
    assert wait_for(lambda: not screen.outlet.is_visible())
    assert "tabulon-active-modal" not in screen.outlet.__loader_modal__._dom_classes


@pytest.mark.parametrize("result", [None, False, 0])
def test_false_result_keeps_the_window(result):
    screen = Screen(lambda: result)
    screen.execute()
    assert screen.done.wait(5)
    assert wait_for(lambda: "tabulon-active-modal" not in screen.outlet.__loader_modal__._dom_classes)
    time.sleep(0.05)
    assert screen.outlet.is_visible()


def test_arguments_reach_the_work_after_the_object():
    seen = []
    screen = Screen(lambda *a, **k: seen.append((a, k)))
    screen.execute(1, 2, key="v")
    assert screen.done.wait(5)
    assert seen == [((1, 2), {"key": "v"})]


def test_tabulon_error_becomes_an_error_notification(events):
    def work():
        raise utils.TabulonError("<b>bad</b> input")

    screen = Screen(work)
    screen.execute()
    shown = shown_error(screen)
    assert "<b>bad</b> input" in str(shown.children if hasattr(shown, "children") else shown)
    kind, args, kwargs = events[-1]
    assert kind == "log_error" and args == ("catched error", screen, "show error modal")
    assert isinstance(kwargs["error"], utils.TabulonError)
    assert screen.outlet.is_visible()


def test_raw_exceptions_switch_shows_the_report(monkeypatch):
    monkeypatch.setattr(environment, "SHOW_RAW_EXCEPTIONS", True)

    def work():
        raise utils.TabulonError("bad")

    screen = Screen(work, message=ipywidgets.HTML("own"))
    screen.execute()
    shown = shown_error(screen)
    assert isinstance(shown, ipywidgets.Output)
    assert error_text(shown).startswith("TabulonError: bad\n\n\n\n")
    assert screen.asked == []


def test_own_exception_message_wins():
    own = ipywidgets.HTML("own")

    def work():
        raise KeyError("x")

    screen = Screen(work, message=own)
    screen.execute()
    assert shown_error(screen) is own


def test_report_with_and_without_code_section():
    def work():
        raise ValueError("M")

    screen = Screen(work, final_code="df2 = df.copy()")
    screen.execute()
    report = shown_error(screen)
    text = error_text(report)
    assert "tabulon-output-wrap-text" in report._dom_classes
    head = (
        "ValueError: M\n\n\n\n"
        "Code that produced the error:\n" + "-" * 29 + "\n" + "df2 = df.copy()\n\n\n\n"
        "Full stack trace:\n" + "-" * 29 + "\n"
    )
    assert text.startswith(head)
    assert "Traceback (most recent call last)" in text and text.rstrip().endswith("ValueError: M")

    bare = Screen(work)
    bare.execute()
    assert error_text(shown_error(bare)).startswith("ValueError: M\n\n\n\nFull stack trace:\n")


def test_failing_final_code_leaves_out_the_code_section():
    def broken_code():
        raise RuntimeError("no code")

    screen = Screen(lambda: 1 / 0)
    screen.get_final_code = broken_code
    screen.execute()
    text = error_text(shown_error(screen))
    assert text.startswith("ZeroDivisionError: division by zero\n\n\n\nFull stack trace:\n")
    assert "no code" not in text


def test_failures_inside_the_failure_path_still_end_in_the_error_modal(monkeypatch):
    def broken_log(*args, **kwargs):
        raise RuntimeError("analytics down")

    monkeypatch.setattr(utils, "log_error", broken_log)

    class BrokenHook(Screen):
        def get_exception_message(self, exception):
            raise RuntimeError("hook failed")

    screen = BrokenHook(lambda: 1 / 0)
    screen.execute()
    assert error_text(shown_error(screen)).startswith("ZeroDivisionError")


def test_failing_error_modal_still_hides_the_loader():
    screen = Screen(lambda: 1 / 0)

    def broken(widget):
        raise RuntimeError("cannot show")

    screen.outlet.show_error_modal = broken
    screen.execute()
    assert screen.done.wait(5)
    assert wait_for(lambda: "tabulon-active-modal" not in screen.outlet.__loader_modal__._dom_classes)


def test_failing_show_loader_is_reported():
    screen = Screen(lambda: True)

    def broken():
        raise RuntimeError("no loader")

    screen.outlet.show_loader = broken
    screen.execute()
    assert error_text(shown_error(screen)).startswith("RuntimeError: no loader")
    assert not screen.done.is_set()


def test_second_call_while_running_is_ignored():
    gate = threading.Event()
    runs = []
    screen = Screen(lambda: runs.append(1) or gate.wait(5))
    screen.execute()
    assert wait_for(lambda: runs == [1])
    screen.execute()
    gate.set()
    assert wait_for(lambda: not screen.outlet.is_visible())
    time.sleep(0.05)
    assert runs == [1]
    screen.outlet.show()
    screen.done.clear()
    screen.execute()  # once the first run ended, a new call runs again
    assert screen.done.wait(5) and runs == [1, 1]


def test_create_stacktrace_and_notification_helpers():
    try:
        raise KeyError("k")
    except KeyError as exc:
        report = so.create_stacktrace(object(), exc)
    assert error_text(report).startswith("KeyError: 'k'\n\n\n\nFull stack trace:\n")
    note = so.create_notification_from_tabulonerror(utils.TabulonError("<i>x</i>"))
    assert isinstance(note, ipywidgets.Widget)


def test_text_pandas_cannot_hold_is_explained_in_plain_words():
    # pandas 3 with pyarrow, on labels read with encoding_errors="surrogateescape"
    def work():
        "caf\udce9".encode("utf-8")

    screen = Screen(work, final_code="df2 = df[['caf\\udce9']]")
    screen.execute()
    shown = shown_error(screen)
    assert isinstance(shown, ipywidgets.HTML) and "tabulon-notification-error" in shown.value
    assert "no valid UTF-8" in shown.value and 'encoding="latin-1"' in shown.value
    assert "Traceback" not in shown.value

    other = Screen(lambda: "x".encode("ascii", "strict") and "\xe9".encode("ascii"))
    other.execute()  # any other encoding error keeps its report
    assert isinstance(shown_error(other), ipywidgets.Output)
