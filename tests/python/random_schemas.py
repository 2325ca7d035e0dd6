"""Random JSON Schemas and JSON values, for checks that hold a face's calls to a reference."""

PATTERNS = ["^[a-z0-9_-]+$", "^a", "b$", "[0-9]{2}", "^(ab|cd)*$", "é", "^\\d+$", "^$"]
NAMES = ["a", "b", "c", "x-y", "n"]


def number(rng, nested=False):
    """nested: inside an array or object, where python-jsonschema 4.10 compares values with Python's
    ==, for which False == 0 and True == 1 (JSON Schema keeps them apart): 0 and 1 stay out there."""
    plain = [-1, 2, 3, 7, 2.0, -0.0, 0.5, 1.5, 2.5, 10, 100, 1e300, 2**53 + 1, 2**63 - 1, -(2**63), 2**64 - 1,
             0.1, 1e-7, 2**64, 3 * 2**70, -(2**65), 10**20, 1e20]
    return rng.choice(plain if nested else plain + [0, 1])


def value(rng, depth=0):
    kinds = ["null", "bool", "int", "num", "str"] + (["arr", "obj"] if depth < 3 else [])
    kind = rng.choice(kinds)
    if kind == "null":
        return None
    if kind == "bool":
        return rng.random() < 0.5
    if kind in ("int", "num"):
        return number(rng, depth > 0)
    if kind == "str":
        return rng.choice(["", "a", "ab", "abc", "b", " x ", "12", "null", "true", "[1]", "{}", "hello",
                           "../../etc/passwd", "é", "aé", "a b", "\"q\"", "abab", "a|b", "0", "_", "[CALL]",
                           "line\nbreak", "nul\u0000", " "])
    if kind == "arr":
        return [value(rng, depth + 1) for _ in range(rng.randint(0, 4))]
    return {rng.choice(NAMES): value(rng, depth + 1) for _ in range(rng.randint(0, 3))}


def schema(rng, depth=0, refs=True):
    """refs: whether "$ref" to the one definition may appear (not inside the definition itself)."""
    leaves = [True, False, {}, {"type": "string"}, {"type": "integer"}] + ([{"$ref": "#/$defs/d"}] if refs else [])
    if depth > 2 or rng.random() < 0.15:
        return rng.choice(leaves)
    s = {}
    for _ in range(rng.randint(1, 3)):
        k = rng.choice(["type", "types", "enum", "const", "num", "str", "arr", "obj", "comb", "cond", "ref"])
        if k == "type":
            s["type"] = rng.choice(["null", "boolean", "integer", "number", "string", "array", "object"])
        elif k == "types":
            s["type"] = rng.sample(["null", "boolean", "integer", "number", "string", "array", "object"], 2)
        elif k == "enum":
            s["enum"] = [value(rng, 2) for _ in range(rng.randint(1, 3))]
        elif k == "const":
            s["const"] = value(rng, 2)
        elif k == "num":
            s[rng.choice(["minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum"])] = number(rng)
            if rng.random() < 0.3:
                s["multipleOf"] = rng.choice([2, 3, 0.5, 1.5, 0.1])
        elif k == "str":
            s[rng.choice(["minLength", "maxLength"])] = rng.randint(0, 3)
            if rng.random() < 0.6:
                s["pattern"] = rng.choice(PATTERNS)
        elif k == "arr":
            key = rng.choice(["items", "prefixItems", "contains", "minItems", "maxItems", "uniqueItems"])
            if key in ("items", "contains"):
                s[key] = schema(rng, depth + 1, refs)
            elif key == "prefixItems":
                s[key] = [schema(rng, depth + 1, refs) for _ in range(rng.randint(1, 2))]
            elif key == "uniqueItems":
                s[key] = True
            else:
                s[key] = rng.randint(0, 3)
        elif k == "obj":
            key = rng.choice(["properties", "required", "additionalProperties", "patternProperties",
                              "propertyNames", "dependentRequired", "minProperties", "maxProperties"])
            if key == "properties":
                s[key] = {rng.choice(NAMES): schema(rng, depth + 1, refs) for _ in range(rng.randint(1, 2))}
            elif key == "required":
                s[key] = rng.sample(NAMES, rng.randint(1, 2))
            elif key == "additionalProperties":
                s[key] = schema(rng, depth + 1, refs)
            elif key == "patternProperties":
                s[key] = {rng.choice(["^a", "b", "^x-"]): schema(rng, depth + 1, refs)}
            elif key == "propertyNames":
                s[key] = {"maxLength": 1} if rng.random() < 0.5 else {"pattern": "^[a-c]$"}
            elif key == "dependentRequired":
                s[key] = {rng.choice(NAMES): [rng.choice(NAMES)]}
            else:
                s[key] = rng.randint(0, 2)
        elif k == "comb":
            key = rng.choice(["allOf", "anyOf", "oneOf", "not"])
            if key == "not":
                s[key] = schema(rng, depth + 1, refs)
            else:
                s[key] = [schema(rng, depth + 1, refs) for _ in range(rng.randint(1, 3))]
        elif k == "cond":
            s["if"] = schema(rng, depth + 1, refs)
            s[rng.choice(["then", "else"])] = schema(rng, depth + 1, refs)
        elif refs:
            s["$ref"] = "#/$defs/d"
    return s
