"""tabulon.transformation_plugins"""
