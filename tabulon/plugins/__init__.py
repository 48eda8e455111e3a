"""tabulon.plugins"""
