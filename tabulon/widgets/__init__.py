"""tabulon.widgets"""
