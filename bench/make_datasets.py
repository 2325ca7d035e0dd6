#!/usr/bin/env python3
"""Writes the benchmark data sets as notation text, deterministically (seeded).

    python3 bench/make_datasets.py OUTDIR
    python3 bench/make_datasets.py OUTDIR --scaled SIZE...


catalogue.twk  a function catalogue of 200 tools with 1-10 parameters each
wide.twk       one schema, 10^5 rows of mixed int/float/str cells, some non-ASCII
nested.twk     orders -> lines -> products with references, 10^4 top records, and a result
varied.twk     one schema, 10^5 rows in which about a third of the cells are empty ("_") and the
               texts run to several words, some non-ASCII

With --scaled, the wide and nested sets are written once per SIZE instead, with SIZE rows or
orders (wide-SIZE.twk, nested-SIZE.twk), to see how each operation grows with its input, and a
reply of SIZE calls, each after the table row its reference names (calls-SIZE.twk, checked
against calls-catalogue.twk).
"""
import os
import random
import sys

TYPES = ["int", "str", "float", "any"]
WORDS = ["alpha", "beta", "gamma", "delta", "order", "customer", "city", "total", "limit", "query"]
CITIES = ["Oslo", "Zürich", "São Paulo", "Kraków", "Lyon", "東京", "Nairobi", "Austin"]


def catalogue(rng):
    lines = ["[FUNCTIONS]"]
    for t in range(200):
        params = []
        for p in range(rng.randint(1, 10)):
            star = "*" if rng.random() < 0.5 else ""
            params.append(f"{rng.choice(WORDS)}_{p}:{rng.choice(TYPES)}{star}")
        lines += [
            f"[tool_{t}]",
            f"DESC[{rng.choice(WORDS).capitalize()} lookup number {t}: returns matching records]",
            "IN[" + "|".join(params) + "]",
            f"OUT[result:@Record_{t}.ID|count:int]",
            "",
        ]
    return "\n".join(lines) + "\n"


def wide(rng, rows=100_000):
    lines = ["[SCHEMA:Measurement]", "ID:int|station:str|city:str|temperature:float|humidity:int|note:str", "[DATA]"]
    for i in range(1, rows + 1):
        note = "_" if rng.random() < 0.3 else f"reading {rng.randint(0, 999)} ok"
        lines.append(
            f"{i}|st-{rng.randint(1, 500)}|{rng.choice(CITIES)}|{rng.uniform(-30, 45):.2f}|{rng.randint(0, 100)}|{note}"
        )
    return "\n".join(lines) + "\n"


def varied(rng, rows=100_000):
    def cell(text):
        return "_" if rng.random() < 0.35 else text

    def words(low, high):
        return " ".join(rng.choice(WORDS + CITIES) for _ in range(rng.randint(low, high)))

    lines = ["[SCHEMA:Ticket]", "ID:int|title:str|body:str|city:str|amount:float|tag:str", "[DATA]"]
    for i in range(1, rows + 1):
        lines.append("|".join([str(i), cell(words(2, 4)), cell(words(3, 12)), cell(rng.choice(CITIES)),
                               cell(f"{rng.uniform(0, 900):.2f}"), cell(rng.choice(WORDS))]))
    return "\n".join(lines) + "\n"


def nested(rng, orders=10_000):
    out = ["[SCHEMA:Product]", "sku:str|name:str|price:float", "[DATA]"]
    for p in range(500):
        out.append(f"sku-{p}|Product {p} {rng.choice(CITIES)}|{rng.uniform(1, 500):.2f}")
    out += ["[SCHEMA:Order]", "ID:int|customer:str|total:float", "[DATA]"]
    for o in range(1, orders + 1):
        out.append(f"{o}|customer-{rng.randint(1, 2000)}|{rng.uniform(5, 900):.2f}")
    out += ["[SCHEMA:Line]", "ID:int|@Order.ID:int|product:@Product.sku|quantity:int", "[DATA]"]
    line_id = 1
    for o in range(1, orders + 1):
        for _ in range(rng.randint(1, 4)):
            out.append(f"{line_id}|{o}|sku-{rng.randint(0, 499)}|{rng.randint(1, 9)}")
            line_id += 1
    out += ["[CALL]", "[find_orders]", "customer:customer-7", "since:2026-01-01"]
    out += ["[RESULT]", "[order:@Order.ID|count:int]"]
    for o in range(1, 51):
        out.append(f"{o}|{rng.randint(1, 9)}")
    out += ["[STATUS:str]", "SUCCESS", "[ERROR:str]"]
    return "\n".join(out) + "\n"


CALLS_CATALOGUE = """[SCHEMA:Customer]
ID:str|name:str|city:str
[FUNCTIONS]
[refund]
DESC[Refund a customer]
IN[customer:@Customer.ID*|amount:float*]
OUT[ok:int]
"""


def alternating_calls(rng, calls):
    lines = []
    for i in range(calls):
        lines += ["[SCHEMA:Customer]", "ID:str|name:str|city:str", "[DATA]", f"c{i}|Name {i}|{rng.choice(CITIES)}", ""]
        lines += ["[CALL]", "[refund]", f"customer:c{i}", f"amount:{i}.5", ""]
    return "\n".join(lines) + "\n"


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "bench/data"
    os.makedirs(outdir, exist_ok=True)
    if len(sys.argv) > 2 and sys.argv[2] == "--scaled":
        for size in map(int, sys.argv[3:]):
            for name, make in (("wide", wide), ("nested", nested), ("calls", alternating_calls)):
                write(os.path.join(outdir, f"{name}-{size}.twk"), make(random.Random(f"tarnwick-{name}"), size))
        write(os.path.join(outdir, "calls-catalogue.twk"), CALLS_CATALOGUE)
        return
    for name, make in (("catalogue", catalogue), ("wide", wide), ("nested", nested), ("varied", varied)):
        write(os.path.join(outdir, f"{name}.twk"), make(random.Random(f"tarnwick-{name}")))


if __name__ == "__main__":
    main()
