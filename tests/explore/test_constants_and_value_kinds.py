"""Exploration constants, the empty legacy module and the value-kind predicates."""

import importlib
import re

import numpy as np
import pandas as pd
import plotly.graph_objects as go
import pytest

from tabulon.explore import constants
from tabulon.explore.value_kinds import is_binary, is_dtype_timedelta, is_numeric, is_object

CONSTANT_NAMES = {
    "CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT",
    "SIGRANK_REPO_LINK",
    "PANDAS_DATETIME",
    "COLOR_GREEN",
    "COLOR_RED",
    "COLOR_BLUE_LIGHT",
    "MARGINAL_DENSITY_COLOR",
    "CORRELATION_HEATMAP_COLORSCALE",
    "PATTERNS_HEATMAP_COLORSCALE",
    "BAR_OPACITY",
    "DEFAULT_N_BINS",
    "HEATMAP_TILE_PADDING",
    "MULTIPLOT_FIGURE_HEIGHT",
    "MIN_N_BINS",
    "MIN_N_BINS_HEXBIN",
    "MAX_N_BINS",
    "PLOTLY_BACKGROUND",
}


def test_wildcard_import_yields_exactly_the_constants():
    namespace = {}
    exec("from tabulon.explore.constants import *", namespace)
    namespace.pop("__builtins__")
    assert set(namespace) == CONSTANT_NAMES
    assert namespace["BAR_OPACITY"] == 0.8
    assert namespace["CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT"] == 20
    assert namespace["PANDAS_DATETIME"] == "datetime64[ns]"


@pytest.mark.parametrize("name", ["CORRELATION_HEATMAP_COLORSCALE", "PATTERNS_HEATMAP_COLORSCALE"])
def test_colour_scales(name):
    scale = getattr(constants, name)
    positions = [stop[0] for stop in scale]
    assert len(scale) == 20
    assert positions[0] == 0 and positions[-1] == 1
    assert type(positions[0]) is int and type(positions[-1]) is int
    assert all(a < b for a, b in zip(positions, positions[1:]))
    assert positions[1] == 0.0526315789473684 and positions[18] == 0.947368421052632
    for _, colour in scale:
        m = re.fullmatch(r"rgb\((\d+), (\d+), (\d+)\)", colour)
        assert m and all(0 <= int(c) <= 255 for c in m.groups())
    # plotly accepts the scale as it stands
    go.Heatmap(z=[[1]], colorscale=scale)


def test_colour_scale_ends():
    assert constants.CORRELATION_HEATMAP_COLORSCALE[0][1] == "rgb(151, 20, 38)"
    assert constants.CORRELATION_HEATMAP_COLORSCALE[-1][1] == "rgb(5, 48, 97)"
    assert constants.PATTERNS_HEATMAP_COLORSCALE[0][1] == "rgb(255, 255, 255)"
    assert constants.PATTERNS_HEATMAP_COLORSCALE[-1][1] == "rgb(151, 20, 38)"


def test_plotly_background_is_transparent():
    layout = go.Layout(**constants.PLOTLY_BACKGROUND)
    assert layout.paper_bgcolor == "rgba(0,0,0,0)" and layout.plot_bgcolor == "rgba(0,0,0,0)"


def test_score_link_is_a_setting():
    # The link comes from the deployment's settings; without one there is no made-up address.
    import os

    assert constants.SIGRANK_REPO_LINK == os.environ.get("TABULON_SIGRANK_REPO_LINK", "").strip()


def test_legacy_shims_binds_nothing():
    first = importlib.import_module("tabulon.explore.legacy_shims")
    again = importlib.reload(first)
    assert [n for n in vars(again) if not n.startswith("__")] == []


TD = pd.Series(pd.to_timedelta([1, 2], unit="D"))
DT = pd.Series(pd.date_range("2021-01-01", periods=2))


@pytest.mark.parametrize(
    "series, timedelta, numeric, object_",
    [
        (pd.Series([1, 2, 3]), False, True, False),
        (pd.Series([1.5, np.nan]), False, True, False),
        (pd.Series([np.nan, np.nan]), False, True, False),
        (pd.Series([1, 2], dtype="uint8"), False, False, False),
        (pd.Series([True, False]), False, False, False),
        (pd.Series([1 + 2j]), False, False, False),
        (pd.Series(["a", "b"], dtype=object), False, False, True),
        (TD, True, False, False),
        (DT, False, False, False),
    ],
)
def test_kind_predicates(series, timedelta, numeric, object_):
    assert is_dtype_timedelta(series) is timedelta
    assert is_numeric(series) is numeric
    assert is_object(series) is object_
    # keywords beside the series change nothing
    assert is_numeric(series=series, df_manager=None, border=False) is numeric


@pytest.mark.parametrize(
    "values, binary",
    [
        ([1, 2, None], True),
        ([1, 1, None], False),
        ([], False),
        ([None, None], False),
        ([1, 2, 3], False),
        ([True, False, True], True),
        (["x", "y"], True),
    ],
)
def test_is_binary(values, binary):
    assert is_binary(pd.Series(values, dtype=object if values and isinstance(values[0], str) else None)) is binary
    assert is_binary(series=pd.Series(values), other=1) is binary


def test_predicates_need_a_series():
    with pytest.raises(TypeError):
        is_numeric()
    with pytest.raises(AttributeError):
        is_numeric([1, 2])
