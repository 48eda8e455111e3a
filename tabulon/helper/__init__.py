"""tabulon.helper"""
