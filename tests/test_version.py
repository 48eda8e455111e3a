"""The new-version notice. The package index is never reached: requests is replaced."""
import ipywidgets
import packaging.version
import pytest

from tabulon import version

INDEX = "https://index.example.test"


class Response:
    def __init__(self, body=None, status=200, error=None):
        self.body, self.status_code, self.error = body, status, error

    def json(self):
        if self.error is not None:
            raise self.error
        return self.body


class Index:
    """A stand-in for requests: answers every GET with one response."""

    def __init__(self, response=None, error=None):
        self.response, self.error, self.requests = response, error, []

    def get(self, url, timeout=None):
        self.requests.append((url, timeout))
        if self.error is not None:
            raise self.error
        return self.response


@pytest.fixture
def index(monkeypatch):
    def install(response=None, error=None, installed="1.0.0"):
        fake = Index(response, error)
        monkeypatch.setattr(version, "requests", fake)
        monkeypatch.setenv("TABULON_PACKAGE_INDEX_URL", INDEX + "/")
        monkeypatch.setattr(version, "__version__", installed)
        return fake

    return install


@pytest.fixture(autouse=True)
def flag(monkeypatch):
    import tabulon.config as config

    monkeypatch.setattr(config, "SHOW_NEW_VERSION_NOTIFICATION", True)
    return config


def is_notice(widget):
    return isinstance(widget, ipywidgets.HTML) and "A new tabulon version is available." in widget.value


def test_cleared_flag_sends_no_request(index, flag):
    fake = index(Response({"info": {"version": "9.0.0"}}))
    flag.SHOW_NEW_VERSION_NOTIFICATION = False
    widget = version.maybe_show_new_version_notification()
    assert isinstance(widget, ipywidgets.HTML) and widget.value == ""
    assert fake.requests == []


@pytest.mark.parametrize(
    "installed, latest, shown",
    [
        ("1.0.0", "1.0.0", False),
        ("1.1.0.dev3", "1.0.0", False),
        ("1.0.0rc1", "1.0.0", True),
        ("0.9.9", "0.10.0", True),
    ],
)
def test_notice_only_for_a_newer_release(index, installed, latest, shown):
    fake = index(Response({"info": {"version": latest}}), installed=installed)
    assert is_notice(version.maybe_show_new_version_notification()) is shown
    assert fake.requests == [(INDEX + "/pypi/tabulon/json", 1)]


def test_error_status_with_a_version_is_used(index):
    index(Response({"info": {"version": "2.0.0"}}, status=503))
    assert version._should_show_new_version_notification() is True


@pytest.mark.parametrize(
    "response, error",
    [
        (Response({"releases": {}}), None),
        (Response(error=ValueError("not JSON")), None),
        (Response({"info": {"version": "not a version"}}), None),
        (None, ConnectionError("offline")),
        (None, TimeoutError("slow")),
    ],
)
def test_any_failure_shows_no_notice(index, response, error):
    index(response, error)
    assert version._should_show_new_version_notification() is False
    widget = version.maybe_show_new_version_notification()
    assert isinstance(widget, ipywidgets.HTML) and widget.value == ""


def test_unexpected_response_error_keeps_the_cause(index):
    index(Response({"releases": {}}))
    with pytest.raises(RuntimeError) as info:
        version._get_latest_tabulon_version()
    message, cause = info.value.args
    assert message == "Got unexpected response from PyPI" and isinstance(cause, KeyError)


def test_index_is_only_queried_over_https(index, monkeypatch):
    fake = index(Response({"info": {"version": "9.0.0"}}))
    for host in ("http://index.example.test", " "):
        monkeypatch.setenv("TABULON_PACKAGE_INDEX_URL", host)
        assert version._should_show_new_version_notification() is False
    assert fake.requests == []


def test_versions_and_message(monkeypatch):
    assert version._version_str_to_obj("1.2.3") == packaging.version.Version("1.2.3")
    assert version._get_installed_tabulon_version() == packaging.version.Version(version.__version__)
    monkeypatch.setenv("TABULON_PACKAGE_INDEX_URL", "https://pkgs.example.org")
    monkeypatch.setenv("TABULON_DOCS_URL", "https://docs.example.org/")
    assert version.PYPI_TABULON_URL == "https://pkgs.example.org/pypi/tabulon/json"
    assert version.TABULON_RELEASE_HISTORY_URL == "https://docs.example.org/etc/release-history"
    message = version.NEW_VERSION_MESSAGE
    assert message.startswith("\n    A new tabulon version is available. <a href=\"")
    assert message.endswith('" target="_blank">click here to upgrade</a>.\n')
    assert f'<a href="{version.TABULON_RELEASE_HISTORY_URL}" target="_blank">See what\'s new</a> and ' in message
    assert version._should_show_new_version_notification.__doc__ == (
        "Return True if we have a newer version and haven't informed the user yet."
    )
    assert version._version_str_to_obj.__doc__ == "Convert the release version string into a version object."


def test_without_a_documentation_site_the_notice_has_no_links(monkeypatch):
    monkeypatch.delenv("TABULON_DOCS_URL", raising=False)
    assert version.NEW_VERSION_MESSAGE == "\n    A new tabulon version is available.\n"
    with pytest.raises(AttributeError):
        version.NO_SUCH_CONSTANT
