"""The data-frame manager: frames and names, the update rule, the code history."""
import types

import numpy as np
import pandas as pd
import pytest

import tabulon._environment as environment
import tabulon.helper.utils as utils
from tabulon.df_manager import DfManager
from tabulon.helper import DF_NEW, DF_OLD, Transformation


@pytest.fixture(autouse=True)
def quiet(monkeypatch):
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
    monkeypatch.setattr(utils, "log_action", lambda *a, **k: None)
    monkeypatch.setattr(utils, "log_view", lambda *a, **k: None)


class Scale(Transformation):
    def __init__(self, *args, factor=2, **kwargs):
        super().__init__(*args, **kwargs)
        self.factor = factor

    def render(self):
        self.set_content()

    def get_description(self):
        return f"Scale by {self.factor}"

    def get_code(self):
        return f"""
            {DF_NEW} = {DF_OLD} * {self.factor}
        """


def run(manager, name, factor=2, transformation=None):
    t = transformation or Scale(df_manager=manager, factor=factor)
    t.factor = factor
    t.new_df_name_input.value = name
    t.execute()
    return t


def test_construction_forms():
    df = pd.DataFrame({"a": [1]})
    symbols = {"df": df}
    manager = DfManager(df, symbols=symbols)
    assert manager.symbols is symbols and manager.wrangler is None
    assert manager.get_current_df() is df and manager.get_current_df_name() == "df"
    assert manager.get_penultimate_df() is df and manager.get_penultimate_df_name() == "df"
    assert manager.get_transformations_code() == "" and manager.get_initial_user_code() is None

    loaded = DfManager(df, symbols, setup_code="data = x\n", df_name="data", initial_user_code="import pandas as pd")
    assert loaded.get_current_df_name() == "data"
    assert loaded.get_initial_user_code() == "import pandas as pd"
    assert isinstance(DfManager(df).symbols, dict)


def test_history_current_penultimate_and_update_rule():
    df = pd.DataFrame({"a": [1, 2]})
    manager = DfManager(df, {"df": df}, df_name="df")
    sections = []
    section = types.SimpleNamespace(df_did_change=lambda: sections.append(1))
    manager.register_tab_section(section)
    manager.register_tab_section(section)

    first = run(manager, "df2", 2)
    assert manager.get_current_df()["a"].tolist() == [2, 4] and manager.get_current_df_name() == "df2"
    assert manager.get_penultimate_df() is df and manager.get_penultimate_df_name() == "df"
    assert sections == [1]

    second = run(manager, "df3", 10)
    assert manager.get_current_df()["a"].tolist() == [20, 40]
    assert manager.get_penultimate_df_name() == "df2"

    # the last transformation executed again: its input is the penultimate frame, and its
    # result takes the place of its former one
    run(manager, "df3b", 3, transformation=second)
    assert manager.get_current_df()["a"].tolist() == [6, 12] and manager.get_current_df_name() == "df3b"
    assert manager.get_penultimate_df_name() == "df2"
    assert [s["new_df_name"] for s in manager.get_transformations()] == ["df2", "df3b"]
    assert manager.get_transformations_code() == "df2 = df * 2\ndf3b = df2 * 3"
    assert sections == [1, 1, 1]

    third = run(manager, "df4", 5)
    assert manager.get_transformations()[-1]["description"] == "Scale by 5"
    assert manager._steps[0]["result_df"] is None  # no longer asked for
    assert manager.get_penultimate_df()["a"].tolist() == [6, 12]
    assert first.result is not None and third.result["old_df_name"] == "df3b"


def test_code_history_starts_with_the_setup_code():
    df = pd.DataFrame({"a": [1]})
    manager = DfManager(df, {}, setup_code="import pandas as pd\ndata = pd.DataFrame({'a': [1]})\n", df_name="data")
    assert manager.get_transformations_code() == ""
    run(manager, "data")
    assert manager.get_transformations_code() == (
        "import pandas as pd\ndata = pd.DataFrame({'a': [1]})\ndata = data * 2"
    )


def test_preview_selection_and_user_imports():
    df = pd.DataFrame({"a": [1]})
    manager = DfManager(df, {"np": np, "alias": pd})
    assert manager.get_preview_columns_selection() is None
    manager.set_preview_columns_selection(["a"])
    assert manager.get_preview_columns_selection() == ["a"]
    assert manager.user_imported(np) and manager.user_imported(pd)
    import json

    assert not manager.user_imported(json)
