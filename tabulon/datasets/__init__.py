"""tabulon.datasets"""
