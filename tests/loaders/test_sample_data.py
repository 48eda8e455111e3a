"""The sample-data loader plugin."""

import ipywidgets
import pandas as pd
import pytest

import tabulon
import tabulon._environment as environment
from tabulon.datasets.example_datasets import get_sales_df, get_titanic_df
from tabulon.helper import DF_NEW, Window
from tabulon.loaders.sample_data import SampleData
from tabulon.plugins import LoaderPlugin


@pytest.fixture(autouse=True)
def direct_execution(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)


def test_listed_as_a_loader_plugin_with_its_name():
    assert SampleData in LoaderPlugin.get_plugins()
    assert SampleData.name == "Load dummy data" and SampleData.description == ""


def test_code_template_and_options():
    loader = SampleData()
    assert loader.dataset.value == "pd.read_csv(tbn.titanic_csv)"
    assert loader.get_code() == f"\n{' ' * 20}import pandas as pd\n{' ' * 20}{DF_NEW} = pd.read_csv(tbn.titanic_csv)\n{' ' * 16}"
    loader.dataset.value = "pd.read_csv(tbn.sales_csv)"
    assert loader.get_final_code().splitlines()[-1] == "df = pd.read_csv(tbn.sales_csv)"
    # a new list of options per loader
    assert SampleData().dataset.options is not loader.dataset.options
    window = Window()
    loader.render_in(window)
    with pytest.raises(TypeError):
        SampleData({})


@pytest.mark.parametrize(
    "choice,name,expected",
    [("pd.read_csv(tbn.titanic_csv)", "df", get_titanic_df), ("pd.read_csv(tbn.sales_csv)", "  sales ", get_sales_df)],
)
def test_loading_binds_the_dataset_and_pd_in_the_users_namespace(choice, name, expected):
    symbols = {"tbn": tabulon}
    loader = SampleData(symbols=symbols, parent_outlet=ipywidgets.VBox())
    loader.dataset.value = choice
    loader.new_df_name_input.value = name
    loader.execute()
    pd.testing.assert_frame_equal(symbols[name.strip()], expected())
    assert symbols["pd"] is pd
    assert loader.df_manager.get_current_df() is symbols[name.strip()]


def test_without_tbn_in_the_namespace_the_name_error_surfaces_and_nothing_is_bound():
    symbols = {}
    loader = SampleData(symbols=symbols)
    with pytest.raises(NameError):
        loader.execute()
    assert "df" not in symbols
