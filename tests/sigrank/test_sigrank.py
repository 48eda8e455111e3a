"""The score library: how well one column predicts another."""

import numpy as np
import pandas as pd
import pytest

import sigrank

KEYS = {"x", "y", "sigrank", "is_valid_score", "case", "model_score", "metric", "baseline_score", "error"}


@pytest.fixture(scope="module")
def df():
    rng = np.random.default_rng(0)
    n = 200
    a = rng.random(n)
    return pd.DataFrame(
        {
            "a": a,
            "twice_a": a * 2 + rng.normal(0, 0.05, n),
            "noise": rng.random(n),
            "side": np.where(a > 0.5, "high", "low"),
            "constant": 1,
            "id": [f"row {i}" for i in range(n)],
        }
    )


@pytest.mark.parametrize(
    "x, y, case, low, high",
    [
        ("a", "twice_a", "regression", 0.8, 1),
        ("noise", "twice_a", "regression", 0, 0.1),
        ("a", "side", "classification", 0.8, 1),
        ("a", "a", "predict_itself", 1, 1),
        ("a", "constant", "target_is_constant", 1, 1),
        ("a", "id", "target_is_id", 0, 0),
        ("id", "a", "feature_is_id", 0, 0),
    ],
)
def test_cases(df, x, y, case, low, high):
    r = sigrank.score(df, x=x, y=y, random_seed=1)
    assert set(r) == KEYS
    assert (r["x"], r["y"], r["case"], r["is_valid_score"]) == (x, y, case, True)
    assert low <= r["sigrank"] <= high


def test_error_gives_invalid_record(df):
    r = sigrank.score(df=df, x="nope", y="a", invalid_score=-1, random_seed=1, catch_errors=True)
    assert (r["is_valid_score"], r["sigrank"]) == (False, -1)
    assert "nope" in r["error"]
    with pytest.raises(KeyError):
        sigrank.score(df, x="nope", y="a", catch_errors=False)
