"""The transformation screens of the table of screens on one frame of 50,000 rows: the
sizes users have, where a step that does its work twice or a default that multiplies
rows shows. The same invariants as the table's small frames (check_screen)."""
import numpy as np
import pandas as pd
import pytest

from tests.screens.test_screens import DRIVERS, check_screen, collectors  # noqa: F401 - the fixture

ROWS = 50_000


def sized_frame(rows=ROWS):
    """A text key of five values with a missing one, hourly dates, numbers (a growth
    factor near 1, whose running product stays finite over the rows). Beyond about
    2,000,000 rows the hours pass the year 2262, past nanoseconds: those dates are held
    in microseconds (pandas 3 holds them so at every size)."""
    rng = np.random.default_rng(47)
    keys = np.array(["north", "south", "east", "west", None], dtype=object)
    return pd.DataFrame(
        {
            "key": keys[rng.integers(0, 5, rows)],
            "when": pd.date_range("2020-01-01", periods=rows, freq="h", unit="us" if rows > 2_000_000 else None),
            "growth": rng.normal(1, 0.01, rows).round(4),
            "count": rng.integers(0, 1000, rows),
            "ratio": np.where(rng.random(rows) < 0.05, np.nan, rng.random(rows)),
        }
    )


# Merge proposes the frame with itself on its first column: a many-to-many join of
# 5 x 10,000^2 rows, which no machine holds.
_LEFT_OUT = {"Merge"}

# (screen) -> (why, the one message): the driver's first pair of columns widens the
# hourly dates over rows that differ anyway, 50,000 x 50,000 cells.
_REFUSED = {
    "Widen": (
        "a variable of 50,000 dates over 50,000 distinct rows",
        "Widening by the variable column 'when' would make about",
    ),
}

SIZED = [
    pytest.param(d, id=d.name)
    for d in DRIVERS
    if getattr(d.drive, "runs_step", False) and d.name not in _LEFT_OUT
]


@pytest.mark.parametrize("driver", SIZED)
def test_transformation_at_size(driver, collectors):
    check_screen(driver, sized_frame(), None, collectors, _REFUSED.get(driver.name))
