# Candidate forms of the description line of a tool made from JSON Schema, written for the tools
# of definitions.json, to choose the form that keeps parameter descriptions, enum values, defaults
# and the types the notation cannot say at the fewest tokens. Prints {form: catalogue text} as
# JSON, plus the compact JSON of the definitions; count them with
#
#     python3 bench/tokens/desc_forms.py | node bench/count_texts.mjs
#
# Each note is NAME, a type hint (bool, array, object) when the form has hints, the enum values
# joined by ENUM, DEFAULT + the default, then ": " + the description; notes are joined by SEP
# after the tool's description. Types and required flags are simplified (no Schema blocks): the
# forms differ only in the description line.
import json
from pathlib import Path

definitions = json.loads((Path(__file__).resolve().parent / "definitions.json").read_text())


def shape(d):
    if d.get("type") == "function":
        d = d["function"]
    p = d.get("parameters") or d.get("input_schema") or d.get("inputSchema") or {}
    return d["name"], d.get("description", ""), p, d.get("outputSchema")


def base_type(s):
    t = s.get("type")
    if isinstance(t, list):
        t = [x for x in t if x != "null"]
        t = t[0] if len(t) == 1 else None
    return t


def text(v):
    return v if isinstance(v, str) else json.dumps(v)


def note(name, s, enum_joiner, default_mark, hints):
    d, e, df = s.get("description", ""), s.get("enum"), s.get("default")
    if enum_joiner == "prose":  # NAME: DESCRIPTION; one of A, B; default D
        parts = [d] + (["one of " + ", ".join(map(text, e))] if e else []) + ([f"default {text(df)}"] if df is not None else [])
        parts = [p for p in parts if p]
        return f"{name}: " + "; ".join(parts) if parts else None
    hint = {"boolean": "bool", "array": "array", "object": "object"}.get(base_type(s)) if hints else None
    if not (d or e or df is not None or hint):
        return None
    head = " ".join([name] + ([hint] if hint else []) + ([enum_joiner.join(map(text, e))] if e else [])
                    + ([default_mark + text(df)] if df is not None else []))
    return head + (": " + d if d else "")


def catalogue(enum_joiner=None, default_mark=None, sep=None, hints=False):
    out = ["[FUNCTIONS]"]
    for d in definitions:
        name, desc, p, o = shape(d)
        props, req = p.get("properties", {}), set(p.get("required", []))
        notes = [] if sep is None else [n for n in (note(k, s, enum_joiner, default_mark, hints) for k, s in props.items()) if n]
        line = desc.rstrip(".") + ". " + sep.join(notes) if notes else desc
        kinds = {"integer": "int", "number": "float", "string": "str"}
        ins = "|".join(f"{k}:{kinds.get(base_type(s), 'any')}{'*' if k in req else ''}" for k, s in props.items())
        outs = "|".join(f"{k}:{kinds.get(base_type(s), 'any')}" for k, s in (o or {}).get("properties", {}).items())
        out += [f"[{name}]", f"DESC[{line}]", f"IN[{ins}]", f"OUT[{outs or 'result:any'}]", ""]
    return "\n".join(out) + "\n"


forms = {"names, types and required flags only": catalogue()}
for enum_joiner in ["/", "|", ", "]:
    for default_mark in ["=", "default "]:
        for sep in ["; ", ". "]:
            for hints in [False, True]:
                key = f"enum {enum_joiner!r}, default {default_mark!r}, notes joined by {sep!r}, type hints {hints}"
                forms[key] = catalogue(enum_joiner, default_mark, sep, hints)
forms["prose notes (NAME: DESCRIPTION; one of A, B; default D) joined by '. '"] = catalogue("prose", None, ". ")
forms["compact JSON of the definitions"] = json.dumps(definitions, separators=(",", ":"))
json.dump(forms, __import__("sys").stdout)
