"""Draws the explanation pictures of the widen and lengthen screens.

    .venv/bin/python tools/draw_reshape_pictures.py

writes tabulon/assets/img/long_to_wide.png and wide_to_long.png: a small long
table and the wide table it corresponds to, with an arrow between them.
"""

import pathlib

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import FancyArrowPatch, Rectangle  # noqa: E402

OUT = pathlib.Path(__file__).resolve().parent.parent / "tabulon" / "assets" / "img"

LONG = [
    ["city", "metric", "amount"],
    ["Oslo", "rain", "12"],
    ["Oslo", "sun", "5"],
    ["Rome", "rain", "3"],
    ["Rome", "sun", "9"],
]
WIDE = [
    ["city", "rain", "sun"],
    ["Oslo", "12", "5"],
    ["Rome", "3", "9"],
]

ID_COLOUR = "#dbe9f6"
VARIABLE_COLOUR = "#fde2c4"
VALUE_COLOUR = "#d5efd5"
HEADER_COLOUR = "#4a5568"
CELL_W, CELL_H = 1.25, 0.42


def draw_table(ax, rows, x0, y0, colours):
    """Draws rows (the first one the header) with its top-left corner at (x0, y0)."""
    for r, row in enumerate(rows):
        for c, text in enumerate(row):
            x, y = x0 + c * CELL_W, y0 - (r + 1) * CELL_H
            header = r == 0
            face = colours(r, c)
            ax.add_patch(Rectangle((x, y), CELL_W, CELL_H, facecolor=face, edgecolor="#8a94a6", linewidth=1))
            ax.text(x + CELL_W / 2, y + CELL_H / 2, text, ha="center", va="center", fontsize=11,
                    fontweight="bold" if header else "normal", color=HEADER_COLOUR if header else "#1a202c")


def long_colours(r, c):
    return [ID_COLOUR, VARIABLE_COLOUR, VALUE_COLOUR][c]


def wide_colours(r, c):
    if c == 0:
        return ID_COLOUR
    return VARIABLE_COLOUR if r == 0 else VALUE_COLOUR


def picture(path, left, left_colours, right, right_colours, caption):
    fig, ax = plt.subplots(figsize=(8.4, 2.8), dpi=100)
    ax.set_xlim(0, 10)
    ax.set_ylim(0, 2.8)
    ax.axis("off")
    # Both tables are centred on the arrow's height.
    draw_table(ax, left, 0.2, 1.4 + len(left) * CELL_H / 2, left_colours)
    draw_table(ax, right, 6.05, 1.4 + len(right) * CELL_H / 2, right_colours)
    ax.add_patch(FancyArrowPatch((4.15, 1.4), (5.85, 1.4), arrowstyle="-|>", mutation_scale=22, linewidth=2,
                                 color="#2b6cb0"))
    ax.text(5.0, 1.62, caption, ha="center", va="bottom", fontsize=10, color="#2b6cb0")
    fig.savefig(path, format="png", bbox_inches="tight", pad_inches=0.05, metadata={"Software": None})
    plt.close(fig)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    picture(OUT / "long_to_wide.png", LONG, long_colours, WIDE, wide_colours, "pivot")
    picture(OUT / "wide_to_long.png", WIDE, wide_colours, LONG, long_colours, "melt")


if __name__ == "__main__":
    main()
