"""tabulon.plugins: what plugin authors import.

The plugin bases (`TransformationPlugin`, `LoaderPlugin`, `ViewPlugin`), the widget
adapters (`Button`, `CloseButton`, `Multiselect`, `Singleselect`, `Text`) and the code
placeholders `DF_OLD` and `DF_NEW`. Every class derived from a base is listed by the
base's `get_plugins()`.
"""

# The registry comes first: the bases register themselves with it when imported.
from tabulon.plugins._registry import create_plugin_base_class
from tabulon.helper import DF_NEW, DF_OLD
from tabulon.plugins._plugin_bases import LoaderPlugin, TransformationPlugin, ViewPlugin
from tabulon.plugins._adapters import Button, CloseButton, Multiselect, Singleselect, Text
