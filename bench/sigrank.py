"""Predictor scores of `sigrank` against the same scores computed with scikit-learn.

The reference below follows the design written at the top of sigrank.cpp, step by
step, in pandas and scikit-learn: the same rows (shuffled with
`DataFrame.sample(frac=1, random_state=seed)`, rows without a target dropped, the
first 5,000 kept), the same encoding, 4 consecutive folds (`KFold(4)`), the same tree
(`DecisionTreeRegressor`/`DecisionTreeClassifier` with `min_samples_leaf=0.0025`)
under `cross_val_score`, the same metric (mean absolute error / accuracy) and
baseline (`DummyRegressor(strategy="mean")` / `DummyClassifier(strategy="most_frequent")`).

As the score heatmap of the explore screens does, every column of a 100,000-row x
20-column frame of mixed kinds (numbers, nullable integers, text, categories,
booleans, datetimes with a time zone, missing values) is scored as a predictor of
each of a few targets with `sig_rank_features` of the exploration module (one
library call after the other, with the configured seed), then by the reference, in
the same run. The script prints both times, the ratio and the largest
score difference. Goal: at least 10x faster, every score within 0.01.

    .venv/bin/python bench/sigrank.py [--rows N] [--targets N] [--seed N]

(the seed goes to the "global.random_seed" option, which `sig_rank_features` reads)
"""

import argparse
import sys
import time
import warnings
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from pandas.api import types  # noqa: E402

import sigrank  # noqa: E402
import tabulon.config  # noqa: E402
from tabulon.explore.__modules__ import sig_rank_features  # noqa: E402

SAMPLE_ROWS = 5000
FOLDS = 4
MIN_LEAF_SHARE = 0.0025


def encode(s):
    """The values of a column as numbers (NaN for missing ones) and its kind."""
    if isinstance(s.dtype, pd.CategoricalDtype):
        codes = s.cat.codes.to_numpy().astype("float64")
        codes[codes < 0] = np.nan
        return codes, "category"
    if types.is_bool_dtype(s.dtype):
        return s.to_numpy(dtype="float64", na_value=np.nan), "boolean"
    if types.is_datetime64_any_dtype(s.dtype) or types.is_timedelta64_dtype(s.dtype):
        values = (s.dt.tz_convert(None) if isinstance(s.dtype, pd.DatetimeTZDtype) else s).to_numpy()
        units = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}[np.datetime_data(values.dtype)[0]]
        ints = values.view("i8")
        out = ints / units  # a new array
        out[ints == np.iinfo("i8").min] = np.nan
        return out, "number"
    if types.is_numeric_dtype(s.dtype) and not types.is_complex_dtype(s.dtype):
        return s.to_numpy(dtype="float64", na_value=np.nan), "number"
    codes, _ = pd.factorize(s, sort=True)
    return np.where(codes < 0, np.nan, codes).astype("float64"), "category"


def reference_score(df, x, y, seed=0):
    """(case, score) of x predicting y, with pandas and scikit-learn."""
    from sklearn.dummy import DummyClassifier, DummyRegressor
    from sklearn.model_selection import KFold, cross_val_score
    from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

    if x == y:
        return "predict_itself", 1.0
    rows = df[[x, y]].sample(frac=1, random_state=seed)
    if encode(rows[y])[1] == "number":
        rows = rows[np.isfinite(encode(rows[y])[0])]
    else:
        rows = rows[rows[y].notna()]
    rows = rows.head(SAMPLE_ROWS)
    if not len(rows):
        return "error", None
    yv, ykind = encode(rows[y])
    xv, xkind = encode(rows[x])
    if len(np.unique(yv)) == 1 and df[y].nunique() <= 1:
        return "target_is_constant", 1.0
    if ykind == "category" and len(np.unique(yv)) == len(yv):
        return "target_is_id", 0.0
    if xkind == "category" and not np.isnan(xv).any() and len(np.unique(xv)) == len(xv):
        return "feature_is_id", 0.0
    xv = xv.copy()
    missing = np.isnan(xv)
    xv[missing] = np.nanmin(xv) - 1 if not missing.all() else 0.0
    xv = xv.reshape(-1, 1)
    cv = KFold(min(FOLDS, len(rows)))
    if ykind == "number":
        tree = DecisionTreeRegressor(min_samples_leaf=MIN_LEAF_SHARE)
        model = -cross_val_score(tree, xv, yv, cv=cv, scoring="neg_mean_absolute_error").mean()
        baseline = -cross_val_score(
            DummyRegressor(strategy="mean"), xv, yv, cv=cv, scoring="neg_mean_absolute_error"
        ).mean()
        score = 0.0 if baseline <= 0 else 1 - model / baseline
        return "regression", min(1.0, max(0.0, score))
    tree = DecisionTreeClassifier(min_samples_leaf=MIN_LEAF_SHARE)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # folds with classes missing from training
        model = cross_val_score(tree, xv, yv, cv=cv, scoring="accuracy").mean()
        baseline = cross_val_score(
            DummyClassifier(strategy="most_frequent"), xv, yv, cv=cv, scoring="accuracy"
        ).mean()
    score = 0.0 if baseline >= 1 else (model - baseline) / (1 - baseline)
    return "classification", min(1.0, max(0.0, score))


def make_df(rows, seed=0):
    rng = np.random.default_rng(seed)
    a = rng.random(rows)
    b = rng.normal(0, 1, rows)
    city = rng.integers(0, 40, rows)
    effect = rng.normal(0, 1, 40)
    words = np.array(["apple", "banana", "cherry", "date", "elder", "fig", "grape", "kiwi"], dtype=object)
    df = pd.DataFrame(
        {
            "a": a,
            "b": b,
            "a_plus_noise": 2 * a + rng.normal(0, 0.3, rows),
            "sine_of_b": np.sin(2 * b) + rng.normal(0, 0.2, rows),
            "count": rng.poisson(3, rows),
            "city": pd.Categorical.from_codes(city, [f"city {i}" for i in range(40)]),
            "city_effect": effect[city] + rng.normal(0, 0.3, rows),
            "fruit": pd.Series(words[rng.integers(0, len(words), rows)]).astype("str"),
            "fruit_object": words[(rng.integers(0, len(words), rows))],
            "big": np.where(a > 0.7, "big", "small"),
            "flag": b > 0.5,
            "nullable_int": pd.array(rng.integers(0, 50, rows), dtype="Int64"),
            "when": pd.Timestamp("2024-01-01", tz="Europe/Paris")
            + pd.to_timedelta(rng.integers(0, 365 * 24, rows), unit="h"),
            "noise": rng.random(rows),
            "noise_text": pd.Series(rng.integers(0, 1000, rows)).map("code {}".format),
            "with_missing": np.where(rng.random(rows) < 0.2, np.nan, a * 10),
            "level": pd.Categorical(np.where(b > 1, "high", np.where(b < -1, "low", "mid")), ordered=True),
            "duration": pd.to_timedelta(rng.integers(0, 10_000, rows), unit="s"),
            "constant": 1,
            "id": np.arange(rows),
        }
    )
    df.loc[rng.random(rows) < 0.05, "fruit"] = None
    df.loc[rng.random(rows) < 0.05, "nullable_int"] = pd.NA
    return df


def main():
    from common import record as report_result  # the script's own folder (the tests import bench.sigrank)

    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--targets", type=int, default=6)
    parser.add_argument("--seed", type=int, default=0)
    args = parser.parse_args()

    df = make_df(args.rows)
    targets = ["a_plus_noise", "big", "city", "flag", "fruit", "city_effect", "when", "level"][: args.targets]
    pairs = [(x, y) for y in targets for x in df.columns]
    print(f"{len(df):,} rows x {df.shape[1]} columns, {len(targets)} targets, {len(pairs)} scores")

    tabulon.config.OPTIONS["global.random_seed"] = args.seed
    sigrank.score(df, x="a", y="b", random_seed=args.seed)  # warm-up
    start = time.perf_counter()
    ranked = {y: {e["feature"]: e["score"] for e in sig_rank_features(df, y)} for y in targets}
    ours_time = time.perf_counter() - start
    # the cases, which the ranked scores do not carry (outside the timing)
    ours = [dict(sigrank.score(df, x=x, y=y, random_seed=args.seed), sigrank=ranked[y][x]) for x, y in pairs]

    start = time.perf_counter()
    theirs = [reference_score(df, x, y, args.seed) for x, y in pairs]
    theirs_time = time.perf_counter() - start

    worst, worst_pair = 0.0, None
    for (x, y), record, (case, score) in zip(pairs, ours, theirs):
        if record["case"] != case:
            print(f"  case differs for {x} -> {y}: {record['case']} / {case}")
            worst, worst_pair = float("inf"), (x, y)
            continue
        diff = abs(record["sigrank"] - score)
        if diff > worst:
            worst, worst_pair = diff, (x, y)
    print(f"sigrank:      {ours_time:8.3f} s  ({ours_time / len(pairs) * 1e3:.2f} ms a score)")
    print(f"scikit-learn: {theirs_time:8.3f} s  ({theirs_time / len(pairs) * 1e3:.2f} ms a score)")
    print(f"ratio scikit-learn / sigrank: {theirs_time / ours_time:.1f}x (goal: at least 10x)")
    report_result(f"predictor scores, {len(pairs)} scores", ours_time, theirs_time, 0.1)
    print(f"largest score difference: {worst:.4f} ({worst_pair[0]} -> {worst_pair[1]}; goal: at most 0.01)"
          if worst_pair else "largest score difference: 0")


if __name__ == "__main__":
    main()
