"""tabulon.transformations"""
