"""The score library: how well one column of a DataFrame predicts another."""

import math
import multiprocessing
import os
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pandas as pd
import pytest

import sigrank
from bench.sigrank import reference_score

KEYS = {"x", "y", "sigrank", "is_valid_score", "case", "model_score", "metric", "baseline_score", "error"}


@pytest.fixture(scope="module")
def df():
    rng = np.random.default_rng(0)
    n = 240
    a = rng.random(n)
    side = np.where(a > 0.5, "high", "low")
    df = pd.DataFrame(
        {
            "a": a,
            "twice_a": a * 2 + rng.normal(0, 0.05, n),
            "noise": rng.random(n),
            "side": side,
            "side_category": pd.Categorical(side),
            "side_text": pd.Series(side, dtype="str"),
            "side_flag": a > 0.5,
            "side_boolean": pd.array(a > 0.5, dtype="boolean"),
            "a_when": pd.Timestamp("2024-03-01", tz="America/New_York") + pd.to_timedelta(a * 1000, unit="h"),
            "a_naive_when": pd.Timestamp("2024-03-01") + pd.to_timedelta(a * 1000, unit="h"),
            "a_duration": pd.to_timedelta(a * 1000, unit="s"),
            "a_int": pd.array((a * 100).astype(int), dtype="Int64"),
            "a_float": pd.array(a, dtype="Float64"),
            "a_byte": (a * 200).astype(np.uint8),
            "a_short": (a * 200 - 100).astype(np.int16),
            "a_single": a.astype(np.float32),
            "a_big_unsigned": (a * 1e6).astype(np.uint64) + np.uint64(2**63),
            "a_holes": np.where(np.arange(n) % 5 == 0, np.nan, a),
            "constant": 1,
            "all_missing": np.nan,
            "id": [f"row {i}" for i in range(n)],
            "number_id": np.arange(n),
        }
    )
    df["side_holes"] = df["side"].where(np.arange(n) % 4 != 0)
    df.loc[np.arange(n) % 7 == 0, "side_boolean"] = pd.NA
    df["twice_a_holes"] = df["twice_a"].where(np.arange(n) % 6 != 0)
    df["mixed"] = pd.Series([1, "one", 2.5, None] * (n // 4), dtype=object)
    df["a_inf"] = np.select([np.arange(n) % 10 == 1, np.arange(n) % 10 == 2, np.arange(n) % 10 == 3],
                            [-np.inf, np.inf, np.nan], a)
    df["side_string"] = pd.Series(side, dtype="string").where(np.arange(n) % 9 != 0)  # holes are pd.NA
    df["a_month"] = pd.Series(pd.period_range("2020-01", periods=12, freq="M")).take((a * 12).astype(int)).to_numpy()
    return df


# (feature, target, case, lowest score, highest score)
CASES = [
    ("a", "twice_a", "regression", 0.8, 1),
    ("noise", "twice_a", "regression", 0, 0.1),
    ("a", "side", "classification", 0.9, 1),
    ("noise", "side", "classification", 0, 0.15),
    ("a", "a", "predict_itself", 1, 1),
    ("a", "constant", "target_is_constant", 1, 1),
    ("a", "id", "target_is_id", 0, 0),
    ("id", "a", "feature_is_id", 0, 0),
    # missing values, in the feature and in the target
    ("a_holes", "twice_a", "regression", 0.6, 0.95),
    ("a", "twice_a_holes", "regression", 0.8, 1),
    ("a", "side_holes", "classification", 0.9, 1),
    ("all_missing", "twice_a", "regression", 0, 0),
    ("a_inf", "twice_a", "regression", 0.5, 0.9),  # infinities are values of their own
    ("a", "a_inf", "regression", 0.8, 1),  # rows with an infinite target are dropped
    # feature kinds
    ("side_text", "twice_a", "regression", 0.4, 0.8),
    ("side_category", "twice_a", "regression", 0.4, 0.8),
    ("side_flag", "twice_a", "regression", 0.4, 0.8),
    ("side_boolean", "twice_a", "regression", 0.3, 0.8),
    ("side_string", "twice_a", "regression", 0.3, 0.8),
    ("a_month", "twice_a", "regression", 0.8, 1),
    ("a_when", "twice_a", "regression", 0.8, 1),
    ("a_naive_when", "twice_a", "regression", 0.8, 1),
    ("a_duration", "twice_a", "regression", 0.8, 1),
    ("a_int", "twice_a", "regression", 0.8, 1),
    ("a_float", "twice_a", "regression", 0.8, 1),
    ("a_byte", "twice_a", "regression", 0.8, 1),
    ("a_short", "twice_a", "regression", 0.8, 1),
    ("a_single", "twice_a", "regression", 0.8, 1),
    ("a_big_unsigned", "twice_a", "regression", 0.8, 1),
    ("mixed", "twice_a", "regression", 0, 0.1),
    ("constant", "twice_a", "regression", 0, 0),  # no information: exactly 0
    ("number_id", "twice_a", "regression", 0, 0.1),
    # target kinds
    ("a", "side_text", "classification", 0.9, 1),
    ("a", "side_category", "classification", 0.9, 1),
    ("a", "side_flag", "classification", 0.9, 1),
    ("a", "side_boolean", "classification", 0.9, 1),
    ("a", "side_string", "classification", 0.9, 1),
    ("a", "a_when", "regression", 0.8, 1),
    ("a", "a_int", "regression", 0.8, 1),
    ("a", "a_byte", "regression", 0.8, 1),
    ("a", "a_single", "regression", 0.8, 1),
    ("side", "mixed", "classification", 0, 0.1),
]


@pytest.mark.parametrize("x, y, case, low, high", CASES)
def test_cases(df, x, y, case, low, high):
    r = sigrank.score(df, x=x, y=y, random_seed=1)
    assert set(r) == KEYS
    assert (r["x"], r["y"], r["case"], r["is_valid_score"], r["error"]) == (x, y, case, True, None)
    assert low <= r["sigrank"] <= high
    if case in ("regression", "classification"):
        assert r["metric"] == {"regression": "mean absolute error", "classification": "accuracy"}[case]
        assert math.isfinite(r["model_score"]) and math.isfinite(r["baseline_score"])
    else:
        assert (r["model_score"], r["metric"], r["baseline_score"]) == (None, None, None)


def test_small_frames():
    one_row = pd.DataFrame({"a": [1.0], "b": ["x"]})
    assert sigrank.score(one_row, x="a", y="b")["case"] == "target_is_constant"
    two_rows = pd.DataFrame({"a": [1.0, 2.0], "b": [3.0, 4.0]})
    r = sigrank.score(two_rows, x="a", y="b")
    assert (r["case"], r["is_valid_score"]) == ("regression", True)
    assert 0 <= r["sigrank"] <= 1
    # labels that are numbers, and the same label given as another integer type
    numbered = pd.DataFrame({0: [1.0, 2.0, 3.0], 1: [1.0, 1.0, 1.0]})
    assert sigrank.score(numbered, x=np.int64(0), y=0)["case"] == "predict_itself"
    assert sigrank.score(numbered, x=0, y=1)["case"] == "target_is_constant"


def test_constant_target_is_decided_on_the_whole_column():
    # 6,000 rows, one of them different: the kept 5,000 may all hold 0, the column does not
    y = np.zeros(6000)
    y[123] = 1.0
    df = pd.DataFrame({"x": np.arange(6000.0), "y": y, "t": np.where(y > 0, "b", "a")})
    for target in ("y", "t"):
        r = sigrank.score(df, x="x", y=target, random_seed=0)
        assert r["is_valid_score"] and r["case"] != "target_is_constant"


@pytest.mark.parametrize(
    "make, expected_error",
    [
        (lambda df: dict(df=df, x="nope", y="a"), KeyError),
        (lambda df: dict(df=df, x="a", y="nope"), KeyError),
        (lambda df: dict(df=df, x="a", y="all_missing"), ValueError),
        (lambda df: dict(df=df.head(0), x="a", y="twice_a"), ValueError),
        (lambda df: dict(df=df[["a", "a", "twice_a"]], x="a", y="twice_a"), ValueError),
        (lambda df: dict(df=df.to_dict(), x="a", y="twice_a"), TypeError),
        (lambda df: dict(df=df, x="a", y="twice_a", random_seed=1.5), TypeError),
        (lambda df: dict(df=pd.DataFrame({"l": [[1], [2]] * 5, "y": range(10)}), x="l", y="y"), TypeError),
    ],
)
def test_errors(df, make, expected_error):
    kwargs = make(df)
    r = sigrank.score(**kwargs, invalid_score=-1, catch_errors=True)
    assert (r["is_valid_score"], r["sigrank"], r["case"]) == (False, -1, "error")
    assert r["error"] and (r["x"], r["y"]) == (kwargs["x"], kwargs["y"])
    assert sigrank.score(**kwargs)["sigrank"] == 0  # the default invalid score
    with pytest.raises(expected_error):
        sigrank.score(**kwargs, catch_errors=False)


def test_seed_gives_the_same_score(df):
    first = sigrank.score(df, x="noise", y="twice_a", random_seed=7)
    assert sigrank.score(df, x="noise", y="twice_a", random_seed=7) == first
    assert sigrank.score(df, x="noise", y="twice_a", random_seed=np.int64(7)) == first
    assert sigrank.score(df, x="noise", y="twice_a", random_seed=2**32 + 7) == first
    assert sigrank.score(df, x="noise", y="twice_a") == sigrank.score(df, x="noise", y="twice_a", random_seed=0)
    others = {sigrank.score(df, x="noise", y="twice_a", random_seed=s)["model_score"] for s in range(5)}
    assert len(others) > 1  # the seed does choose the folds


def agreement_frames():
    rng = np.random.default_rng(3)
    n = 400
    a = rng.random(n)
    small = pd.DataFrame(
        {
            "a": a,
            "y": np.sin(6 * a) + rng.normal(0, 0.2, n),
            "levels": pd.Categorical(rng.choice(list("abcdefg"), n)),
            "words": pd.Series(rng.choice(["kiwi", "fig", "lime", "élan"], n), dtype="str"),
            "holes": np.where(rng.random(n) < 0.2, np.nan, np.round(a, 1)),
            "when": pd.Timestamp("2020-01-01", tz="UTC") + pd.to_timedelta(rng.integers(0, 50, n), unit="D"),
            "flag": a > 0.3,
        }
    )
    small["class"] = np.where(small["y"] > 0, "up", "down")
    small.loc[rng.random(n) < 0.1, "class"] = None
    # more rows than are kept, to check that the same rows are kept
    m = 6000
    b = rng.random(m)
    large = pd.DataFrame({"b": b, "z": b**2 + rng.normal(0, 0.1, m), "g": rng.choice(["p", "q", "r"], m)})
    # most targets missing: the kept rows lie far into the shuffled order
    k = 70_000
    sparse = pd.DataFrame({"c": rng.random(k)})
    sparse["t"] = np.where(rng.random(k) < 0.002, sparse["c"] * 3, np.nan)
    return [
        (small, [("a", "y"), ("levels", "y"), ("words", "y"), ("holes", "y"), ("when", "y"), ("flag", "y"),
                 ("a", "class"), ("levels", "class"), ("words", "class"), ("holes", "class"), ("y", "levels")], 0),
        (large, [("b", "z"), ("z", "g")], 11),
        (sparse, [("c", "t")], 5),
    ]


def test_agrees_with_the_scikit_learn_reference():
    pytest.importorskip("sklearn")
    for frame, pairs, seed in agreement_frames():
        for x, y in pairs:
            r = sigrank.score(frame, x=x, y=y, random_seed=seed)
            case, expected = reference_score(frame, x, y, seed)
            assert r["case"] == case, (x, y)
            assert r["sigrank"] == pytest.approx(expected, abs=0.01), (x, y, seed)


def test_several_scores_at_once_on_threads():
    # 3,000 rows: the folds of every call go to the shared helper threads too
    rng = np.random.default_rng(2)
    n = 3000
    a = rng.random(n)
    df = pd.DataFrame({"a": a, "noise": rng.random(n), "y": np.sin(5 * a) + rng.normal(0, 0.1, n)})
    df["side"] = np.where(df["y"] > 0.5, "up", "down")
    df["when"] = pd.Timestamp("2021-06-01", tz="Asia/Tokyo") + pd.to_timedelta(a, unit="D")
    pairs = [(x, y) for y in ("y", "side", "when") for x in ("a", "noise", "side", "when", "y")]
    alone = [sigrank.score(df, x=x, y=y, random_seed=3) for x, y in pairs]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda p: sigrank.score(df, x=p[0], y=p[1], random_seed=3), pairs * 3))
    assert together == alone * 3


def score_in_child(df, queue):
    queue.put(sigrank.score(df, x="a", y="b", random_seed=4))


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork on this system")
def test_scores_in_a_forked_child():
    # the folds of 2,000 rows go to the helper threads, which a forked child lacks
    rng = np.random.default_rng(5)
    df = pd.DataFrame({"a": rng.random(2000)})
    df["b"] = df["a"] * 3 + rng.normal(0, 0.1, 2000)
    expected = sigrank.score(df, x="a", y="b", random_seed=4)
    context = multiprocessing.get_context("fork")
    queue = context.Queue()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # fork of a process with threads
        child = context.Process(target=score_in_child, args=(df, queue))
        child.start()
    assert queue.get(timeout=60) == expected
    child.join(timeout=60)
    assert child.exitcode == 0
