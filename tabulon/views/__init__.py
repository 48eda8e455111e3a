"""tabulon.views"""
