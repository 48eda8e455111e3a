"""tabulon.transformations"""

from tabulon.transformations.to_string_transformer import ToStringTransformer
