"""The example datasets: made by tools/make_datasets.py, shipped as CSV files."""

import importlib.util
from pathlib import Path

import pandas as pd
import pytest

import tabulon
from tabulon._path import TABULON_LIBRARY_ROOT_PATH
from tabulon.datasets import example_datasets as ed

ROOT = Path(__file__).resolve().parents[2]


def load_generator():
    found = importlib.util.spec_from_file_location("make_datasets", ROOT / "tools" / "make_datasets.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_the_committed_files_are_what_the_generator_writes():
    for name, text in load_generator().generate().items():
        committed = (ROOT / "tabulon" / "datasets" / name).read_text(encoding="utf-8")
        assert committed == text, f"{name} differs from tools/make_datasets.py's output: rerun it"


def test_paths_and_readers():
    assert ed.titanic_csv == TABULON_LIBRARY_ROOT_PATH / "datasets" / "titanic.csv"
    assert ed.sales_csv == TABULON_LIBRARY_ROOT_PATH / "datasets" / "sales.csv"
    assert tabulon.titanic_csv == ed.titanic_csv and tabulon.sales_csv == ed.sales_csv
    titanic, sales = ed.get_titanic_df(), ed.get_sales_df()
    pd.testing.assert_frame_equal(titanic, pd.read_csv(ed.titanic_csv))
    # one row per passenger; one row per monthly figure of a product and region
    assert titanic["PassengerId"].is_unique
    assert not sales.duplicated(["Month", "Product", "Region"]).any()
    # something to explore: missing numbers, two- and few-valued categories, text, dates
    assert titanic["Age"].isna().any() and sales["UnitsSold"].isna().any()
    assert titanic["Sex"].nunique() == 2 and titanic["Survived"].nunique() == 2
    assert set(titanic["Pclass"]) == {1, 2, 3}
    assert pd.to_datetime(sales["Month"], format="%Y-%m-%d").dt.day.eq(1).all()
    with pytest.raises(TypeError):
        ed.get_titanic_df("extra")


def test_one_million_rows_of_titanic():
    titanic = ed.get_titanic_df()
    big = ed.get_1mio_rows_titanic_df()
    assert len(big) == 1211 * len(titanic)
    assert list(big.columns) == list(titanic.columns)
    assert big.index.equals(pd.RangeIndex(len(big)))
    pd.testing.assert_frame_equal(big.tail(len(titanic)).reset_index(drop=True), titanic)
