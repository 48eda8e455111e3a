"""tabulon.explore"""
