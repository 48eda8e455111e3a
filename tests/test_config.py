import pytest

import tabulon.config as config


@pytest.mark.parametrize(
    "key, kind",
    [("global.random_seed", int), ("plotly.row_limit", int), ("global.log_errors", bool)],
)
def test_options_have_defaults_of_their_kind(key, kind):
    assert type(config.get_option(key)) is kind


def test_row_limit_is_positive_and_seed_seeds_numpy():
    import numpy as np

    assert config.get_option("plotly.row_limit") > 0
    np.random.RandomState(config.get_option("global.random_seed"))


def test_unknown_option_fails_with_the_known_keys():
    with pytest.raises(KeyError, match="plotly.row_limit"):
        config.get_option("plotly.no_such_option")


def test_options_and_flags_are_read_at_call_time(monkeypatch):
    monkeypatch.setitem(config.OPTIONS, "plotly.row_limit", 5)
    assert config.get_option("plotly.row_limit") == 5
    # The flags are plain module attributes that their users read at every call.
    assert config.SHOW_TABULON_UI is False
    assert config.SHOW_NEW_VERSION_NOTIFICATION is True
    config.SHOW_TABULON_UI = True
    try:
        assert config.SHOW_TABULON_UI is True
    finally:
        config.SHOW_TABULON_UI = False


@pytest.mark.parametrize("value, key", [(None, None), ("", None), ("  ", None), (" k3y ", "k3y")])
def test_analytics_write_key_comes_from_the_environment(monkeypatch, value, key):
    if value is None:
        monkeypatch.delenv(config.ANALYTICS_WRITE_KEY_ENV, raising=False)
    else:
        monkeypatch.setenv(config.ANALYTICS_WRITE_KEY_ENV, value)
    assert config.get_analytics_write_key() == key


@pytest.mark.parametrize(
    "value, default, expected",
    [
        (None, None, None),
        ("", "fallback", "fallback"),
        ("   ", None, None),
        ("  help@example.org \n", None, "help@example.org"),
        ("https://docs.example.org", "x", "https://docs.example.org"),
    ],
)
def test_settings_are_read_from_the_environment_at_call_time(monkeypatch, value, default, expected):
    if value is None:
        monkeypatch.delenv("TABULON_SOME_SETTING", raising=False)
    else:
        monkeypatch.setenv("TABULON_SOME_SETTING", value)
    assert config.get_setting("TABULON_SOME_SETTING", default) == expected
