"""tabulon: an interactive front end for pandas DataFrames in Jupyter."""

__version__ = "0.1.0"
__widgets_version__ = "0.1.0"
