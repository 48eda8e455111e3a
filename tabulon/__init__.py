"""tabulon: an interactive front end for pandas DataFrames in Jupyter.

Every action in tabulon's interface becomes pandas or plotly code that is shown, run
in the kernel and kept for export. In a notebook:

    import tabulon as tbn   installs the display hook in this kernel
    df                      a DataFrame shows with a button that opens the interface
    tbn                     the start screen: read a CSV or Excel file, or example data
    tbn.enable()            the display hook on, also in new kernels (start-up file)
    tbn.disable()           pandas' plain table back, in new kernels too

Exploring a DataFrame (each opens a tab beside its interface; help(tbn.glimpse) etc.
list the keyword arguments):

    tbn.glimpse(df)                   type, distinct and missing values of every column
    tbn.columns(df)                   a button per column that opens its summary
    tbn.plot(df, x=None, y=None)      the overview, a column's summary, or two columns
    tbn.over_time(df, x)              column x over each datetime column
    tbn.predictors(df, target)        the columns that predict target best
    tbn.patterns(df)                  predictor scores of every pair of columns
    tbn.correlations(df)              Pearson correlations of the numeric columns
    tbn.bivariate_plot(df)            two columns to choose, and their relation

Importing tabulon writes its error log, ~/.tabulon/ERROR_LOGS, and a commented-out
start-up file, tabulon_autoimport.py, into the start-up folder of IPython's profile
when that folder exists. Before uninstalling, tbn.disable() comments that file out.
"""

# The version comes first: the widget modules and the version notice read it when
# they are imported.
__version__ = "0.1.0"
__widgets_version__ = "0.1.0"

# Start-up, in this order: the helper package, the error log, the import-time set-up
# (analytics client, the "import tabulon" event, the start-up file's place), then the
# auto-import start-up file, the DataFrame display hook and the views' imports.
import tabulon.helper
from tabulon.setup import log_file_writer
from tabulon.setup import import_
from tabulon.setup.import_ import _enable_rich_pandas_df, disable, enable
from tabulon.setup.notebook_display import extend_pandas_notebook_display, prepare_views_when_idle
from tabulon.viz import bivariate_plot, columns, correlations, glimpse, over_time, patterns, plot, predictors

import_._maybe_add_autostartup_file()
extend_pandas_notebook_display()
# In a kernel, the imports of the first view with a figure, once the kernel is idle.
prepare_views_when_idle()

# The example datasets' paths (the sample-data loader's code reads `tbn.titanic_csv`)
# and the shipped loader plugin, which registers with the plugin registry when
# imported: before the start screen lists the loader plugins. The shipped
# transformation plugins are imported by the main interface when it lists them
# (tabulon.wrangler's PLUGIN_MODULES), not here: the first import does not need them.
from tabulon.datasets.example_datasets import sales_csv, titanic_csv
import tabulon.loaders.sample_data

# Last: displaying the package object (`tbn` in a cell) shows the start screen. The
# package's entry in sys.modules becomes a wrapper that holds every name bound above;
# a name bound after this call is not reachable through `tbn`, so add imports above.
from tabulon.setup.start_screen import setup_start_screen

setup_start_screen(__name__)
