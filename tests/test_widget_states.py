"""The check run after every kernel-side test: widgets left open must pack as a kernel
sends them."""

import datetime

import ipywidgets
import pytest
import traitlets


class Holder(ipywidgets.DOMWidget):
    value = traitlets.Any().tag(sync=True)


@pytest.mark.xfail(strict=True, reason="the check fails the test that leaves the widget open")
def test_a_widget_left_open_with_a_value_json_cannot_carry_fails_its_test():
    Holder(value=datetime.datetime(2024, 1, 2))  # packed only with a warning: a naive datetime


@pytest.mark.unsendable_state("this test shows the way out")
def test_a_test_holding_such_a_widget_on_purpose_says_so():
    Holder(value=datetime.datetime(2024, 1, 2))


def test_closed_widgets_and_sendable_text_pass():
    Holder(value=object()).close()  # never sent
    Holder(value={"text": "a\udcff", "n": [1, 2.5, None]})  # a kernel sends lone surrogates as they are
