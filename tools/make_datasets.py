#!/usr/bin/env python3
"""Writes the example datasets of tabulon: tabulon/datasets/titanic.csv and sales.csv.

Both are made up by this script from a fixed random seed (numpy), so that the same
files come out on every run; tests/datasets/test_example_datasets.py regenerates them
and compares with the committed files. Rerun it after changing it:

    .venv/bin/python tools/make_datasets.py [--out FOLDER]

- titanic.csv: one row per passenger of the liner: an id, the survival (0/1), the
  class (1/2/3), the name (free text), sex, age (missing for some), family aboard,
  ticket number, fare, cabin (mostly missing), port and date of boarding.
- sales.csv: one row per monthly sales figure of a product: an id, the month, the
  product, its category, the region, units sold (missing for some), unit price,
  revenue, whether the product was on promotion, and a note now and then.
"""

import argparse
import csv
import io
from pathlib import Path

import numpy as np

SEED = 1912
ROOT = Path(__file__).resolve().parents[1]
OUT = ROOT / "tabulon" / "datasets"

# 826 passengers: 1211 copies of them make about one million rows
# (tabulon.datasets.example_datasets.get_1mio_rows_titanic_df).
PASSENGERS = 826

SURNAMES = [
    "Abbott", "Ahlin", "Allison", "Andersson", "Baxter", "Beckwith", "Bishop", "Brown", "Carter",
    "Chambers", "Collyer", "Connolly", "Cornell", "Davies", "Dean", "Douglas", "Duff", "Ellis",
    "Fleming", "Ford", "Fortune", "Goldsmith", "Graham", "Hagland", "Harper", "Hart", "Hays",
    "Hocking", "Holm", "Hughes", "Jensen", "Johnson", "Kelly", "Kink", "Lahtinen", "Lindqvist",
    "Marvin", "McCarthy", "Moran", "Murphy", "Nakid", "Newell", "Nilsson", "O'Brien", "O'Connell",
    "Palsson", "Peters", "Quick", "Rice", "Richards", "Rosblom", "Ryan", "Sage", "Sandstrom",
    "Skoog", "Smith", "Spencer", "Strom", "Taylor", "Thomas", "Turpin", "Vander Planke", "Ward",
    "Watt", "West", "White", "Wick", "Williams", "Yasbeck", "Zabour",
]
MALE_NAMES = [
    "Albert", "Alfred", "Arthur", "Charles", "Edward", "Ernst", "Frank", "Frederick", "George",
    "Harry", "Henry", "Jacques", "James", "John", "Johan", "Joseph", "Karl", "Leo", "Michael",
    "Patrick", "Richard", "Samuel", "Thomas", "Walter", "William",
]
FEMALE_NAMES = [
    "Ada", "Alice", "Anna", "Bridget", "Catherine", "Clara", "Edith", "Elin", "Elizabeth", "Ellen",
    "Emily", "Florence", "Grace", "Helen", "Ida", "Jane", "Kate", "Lily", "Margaret", "Marie",
    "Mary", "Nora", "Rose", "Ruth", "Sarah",
]
# Port of boarding: (code, date of boarding, share of the passengers)
PORTS = [("S", "1912-04-10", 0.72), ("C", "1912-04-10", 0.19), ("Q", "1912-04-11", 0.09)]


def fmt_number(value, decimals):
    """A number as the CSV writes it: fixed decimals without trailing zeros."""
    text = f"{value:.{decimals}f}"
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def titanic_rows(rng):
    header = ["PassengerId", "Survived", "Pclass", "Name", "Sex", "Age", "SibSp", "Parch", "Ticket",
              "Fare", "Cabin", "Embarked", "Boarded"]
    rows = [header]
    classes = rng.choice([1, 2, 3], size=PASSENGERS, p=[0.24, 0.21, 0.55])
    for i in range(PASSENGERS):
        pclass = int(classes[i])
        female = rng.random() < 0.35
        age = None
        if rng.random() > 0.2:  # one in five ages is unknown
            if rng.random() < 0.08:
                age = round(float(rng.uniform(0.4, 12)) * 2) / 2  # children, in half years
            else:
                age = float(round(float(np.clip(rng.normal(30 + (3 - pclass) * 6, 13), 13, 80))))
        title = ("Miss" if (age is not None and age < 18) or rng.random() < 0.45 else "Mrs") if female else (
            "Master" if age is not None and age < 13 else rng.choice(["Mr"] * 12 + ["Dr", "Rev"]))
        first = rng.choice(FEMALE_NAMES if female else MALE_NAMES)
        middle = rng.choice(FEMALE_NAMES if female else MALE_NAMES) if rng.random() < 0.3 else None
        name = f"{rng.choice(SURNAMES)}, {title}. {first}" + (f" {middle}" if middle else "")
        sibsp = int(rng.choice([0, 0, 0, 0, 1, 1, 2, 3, 4]))
        parch = int(rng.choice([0, 0, 0, 0, 0, 1, 1, 2]))
        base_fare = {1: 85.0, 2: 21.0, 3: 12.0}[pclass]
        fare = max(0.0, rng.lognormal(np.log(base_fare), 0.45)) if rng.random() > 0.01 else 0.0
        ticket_prefix = rng.choice(["", "", "", "PC ", "A/5 ", "STON/O2. ", "C.A. ", "SOTON/OQ "])
        ticket = f"{ticket_prefix}{int(rng.integers(1000, 400000))}"
        cabin = ""
        if pclass == 1 and rng.random() < 0.8 or pclass > 1 and rng.random() < 0.05:
            cabin = f"{rng.choice(list('ABCDEF'))}{int(rng.integers(2, 130))}"
        port_index = int(rng.choice(len(PORTS), p=[p[2] for p in PORTS]))
        port, boarded = PORTS[port_index][0], PORTS[port_index][1]
        if rng.random() < 0.005:
            port, boarded = "", ""  # a few passengers with unknown boarding
        chance = 0.18 + 0.55 * female + {1: 0.2, 2: 0.08, 3: -0.08}[pclass] + (0.2 if age is not None and age < 10 else 0)
        survived = int(rng.random() < min(max(chance, 0.02), 0.97))
        rows.append([
            str(i + 1), str(survived), str(pclass), name, "female" if female else "male",
            "" if age is None else fmt_number(age, 1), str(sibsp), str(parch), ticket,
            fmt_number(fare, 4), cabin, port, boarded,
        ])
    return rows


# (product, category, base units per month, unit price)
PRODUCTS = [
    ("Trail Running Shoes", "Footwear", 320, 119.0),
    ("City Sneakers", "Footwear", 540, 79.0),
    ("Rain Jacket", "Apparel", 210, 149.0),
    ("Merino T-Shirt", "Apparel", 480, 39.5),
    ("Wool Socks (3 pack)", "Apparel", 900, 14.9),
    ("Daypack 20L", "Equipment", 150, 89.0),
    ("Headlamp", "Equipment", 260, 34.99),
    ("Water Bottle", "Equipment", 700, 19.0),
]
REGIONS = ["North", "South"]
NOTES = [
    "Stock-out for two weeks", "Price test in online shop", "Featured in newsletter",
    "Returns above normal", "New colour added", "Supplier delay",
]
MONTHS = [f"{year}-{month:02d}-01" for year in (2021, 2022, 2023) for month in range(1, 13)]


def sales_rows(rng):
    header = ["RecordId", "Month", "Product", "Category", "Region", "UnitsSold", "UnitPrice", "Revenue",
              "OnPromotion", "Note"]
    rows = [header]
    record = 0
    for product, category, base_units, price in PRODUCTS:
        for region in REGIONS:
            region_factor = 1.0 if region == "North" else 0.7
            for m, month in enumerate(MONTHS):
                record += 1
                season = 1 + 0.35 * np.sin(2 * np.pi * ((m % 12) - 3) / 12)
                if category == "Apparel" and "Jacket" in product:
                    season = 1 + 0.5 * np.cos(2 * np.pi * ((m % 12) - 10) / 12)
                trend = 1 + 0.012 * m
                promotion = rng.random() < 0.15
                units = base_units * region_factor * season * trend * (1.3 if promotion else 1.0)
                units = max(0, int(round(rng.normal(units, units * 0.12))))
                unit_price = round(price * (0.85 if promotion else 1.0), 2)
                missing = rng.random() < 0.03  # a few months were not reported
                note = rng.choice(NOTES) if rng.random() < 0.08 else ""
                rows.append([
                    str(record), month, product, category, region,
                    "" if missing else str(units), fmt_number(unit_price, 2),
                    "" if missing else fmt_number(units * unit_price, 2),
                    "yes" if promotion else "no", note,
                ])
    return rows


def csv_text(rows):
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    writer.writerows(rows)
    return buffer.getvalue()


def generate():
    """{file name: CSV text} of both datasets."""
    rng = np.random.default_rng(SEED)
    return {"titanic.csv": csv_text(titanic_rows(rng)), "sales.csv": csv_text(sales_rows(rng))}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=OUT)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    for name, text in generate().items():
        (args.out / name).write_text(text, encoding="utf-8", newline="")
        print(f"wrote {args.out / name} ({text.count(chr(10)) - 1} rows)")


if __name__ == "__main__":
    main()
