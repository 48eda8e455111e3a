import tabulon._environment as env


def test_switches_are_off_by_default():
    assert env.DEACTIVATE_ASYNC_CALLS is False
    assert env.SHOW_RAW_EXCEPTIONS is False
