"""tabulon.widget_combinations"""
