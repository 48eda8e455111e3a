"""tabulon.loaders"""
