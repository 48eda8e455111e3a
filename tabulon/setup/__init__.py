"""tabulon.setup"""
