"""Random schemas and values, each value written as the one argument of a tool with that schema,
against python-jsonschema (Draft 2020-12) as the reference, through the Python Toolbox and the C
toolbox, which must agree call for call. Run under an interpreter that has jsonschema (Debian's);
prints one JSON line: the counts, and the first few faults of each kind.
Usage: schema_differential.py SEED COUNT"""
import json
import random
import sys

import jsonschema
import tarnwick

from c_toolbox import CBox, load
from random_schemas import schema, value


def exact(v):
    return json.dumps(v, sort_keys=True)  # tells 1 from 1.0 and from True


def main(seed, count):
    rng = random.Random(seed)
    counts = {"calls": 0, "valid": 0, "refused_invalid": 0, "read_otherwise": 0, "invalid_reached": 0,
              "valid_changed": 0, "valid_refused": 0, "faces_differ": 0}
    faults = {"invalid_reached": [], "valid_changed": [], "valid_refused": [], "faces_differ": []}
    lib = load()
    while counts["calls"] < count:
        arg = schema(rng)
        definitions = {"d": schema(rng, 1, refs=False)}
        root = {"type": "object", "properties": {"v": arg}, "required": ["v"], "$defs": definitions}
        reference = {"$defs": definitions, **(arg if isinstance(arg, dict) else {"allOf": [arg]})}
        validator = jsonschema.Draft202012Validator(reference)
        definition = {"name": "t", "parameters": root}
        box = tarnwick.Toolbox(tarnwick.from_json_schema(definition))
        c_box = CBox(lib, definition)
        for _ in range(8):
            v = value(rng)
            counts["calls"] += 1
            valid = validator.is_valid(v)
            counts["valid"] += valid
            reply = "[CALL]\n[t]\nv:" + json.dumps(v, ensure_ascii=False) + "\n"
            try:
                got = box.calls(reply)[0].arguments["v"]
                refused = None
            except tarnwick.CallError as error:
                refused = str(error)
            [c_call] = c_box.calls(reply)["calls"]
            if (c_call["error"]["message"] if "error" in c_call else None) != refused or (
                    refused is None and exact(c_call["arguments"]["v"]) != exact(got)):
                counts["faces_differ"] += 1
                faults["faces_differ"].append({"schema": reference, "value": v, "c": c_call})
            case = {"schema": reference, "value": v}
            if refused is not None:
                if not valid:
                    counts["refused_invalid"] += 1
                else:
                    counts["valid_refused"] += 1
                    faults["valid_refused"].append({**case, "error": refused})
            elif exact(got) == exact(v):
                if not valid:
                    counts["invalid_reached"] += 1
                    faults["invalid_reached"].append(case)
            elif valid:
                counts["valid_changed"] += 1
                faults["valid_changed"].append({**case, "got": got})
            elif validator.is_valid(got):
                counts["read_otherwise"] += 1
            else:
                counts["invalid_reached"] += 1
                faults["invalid_reached"].append({**case, "got": got})
        c_box.close()
    print(json.dumps({"counts": counts, "faults": {k: v[:5] for k, v in faults.items()}}))


if __name__ == "__main__":
    main(int(sys.argv[1]), int(sys.argv[2]))
