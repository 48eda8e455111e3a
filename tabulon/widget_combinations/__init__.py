"""tabulon.widget_combinations"""

from tabulon.widget_combinations.mapping_input import (
    IndentationDictItem,
    MappingInput,
    SideBySideDictItem,
    _BaseDictItem,
)
from tabulon.widget_combinations.sequence_input import ListItem, SequenceInput
