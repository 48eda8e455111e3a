"""tabulon: an interactive front end for pandas DataFrames in Jupyter."""

# The version comes first: the widget modules and the version notice read it when
# they are imported.
__version__ = "0.1.0"
__widgets_version__ = "0.1.0"

# Start-up, in this order: the helper package, the error log, the import-time set-up
# (analytics client, the "import tabulon" event, the start-up file's place), then the
# auto-import start-up file and the DataFrame display hook.
import tabulon.helper
from tabulon.setup import log_file_writer
from tabulon.setup import import_
from tabulon.setup.import_ import _enable_rich_pandas_df, disable, enable
from tabulon.setup.notebook_display import extend_pandas_notebook_display

import_._maybe_add_autostartup_file()
extend_pandas_notebook_display()
