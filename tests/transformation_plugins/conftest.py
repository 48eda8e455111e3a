import pytest

import tabulon._environment as environment


@pytest.fixture(autouse=True)
def direct_execution(monkeypatch):
    """Executions run on the calling thread, so a test sees their result at once."""
    monkeypatch.setattr(environment, "DEACTIVATE_ASYNC_CALLS", True)
