"""tabulon.widgets: the package's own browser-backed widgets.

The message contract between these widgets and their browser views is written
down at the top of tabulon/widgets/button.cpp.
"""

from tabulon.widgets.button import BaseButton, Button, ButtonList
from tabulon.widgets.selectize import Multiselect, Singleselect
from tabulon.widgets.text import Text, TextBaseWidget
from tabulon.widgets.suggest_text import TbnSuggestTextTextV0, TbnSuggestTextTextV1
from tabulon.widgets.icon_button import BackButton, CloseButton, IconButton
from tabulon.widgets.clipboard_button import BaseClipboardButton, ClipboardButton
from tabulon.widgets.tabs import Tab
from tabulon.widgets.clickable import ClickableWidget
from tabulon.widgets.focus_marker import FocusMarker
from tabulon.widgets.focus_frame import FocusFrame
from tabulon.widgets.glimpse import GlimpseHeader, GlimpseRow
