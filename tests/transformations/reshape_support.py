"""Running the code of the screens that combine DataFrames of the user's namespace."""

import warnings

import numpy as np
import pandas as pd

from tabulon.helper import replace_code_placeholder


def run_with(code, df, **symbols):
    """Runs a code template as the execution path does, with `symbols` as the user's
    other variables and every warning an error; returns the result DataFrame."""
    code = replace_code_placeholder(code, old_df_name="df", new_df_name="result")
    namespace = {"pd": pd, "np": np, **symbols, "df": df.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exec(code, namespace)
    return namespace["result"]


def shown_html(widget):
    """The HTML texts that a widget and everything inside it show, in order."""
    texts = []
    value = getattr(widget, "value", None)
    if isinstance(value, str) and type(widget).__name__ == "HTML":
        texts.append(value)
    for child in getattr(widget, "children", ()):
        texts.extend(shown_html(child))
    return texts


def rendered(screen):
    """Renders a screen into a window as the main interface does; returns the window."""
    from tabulon.helper.screen_outlets import Window

    window = Window()
    screen.render_in(window)
    return window
