"""Prints the JSON document of a notation file, using the installed Python module.

    python3 examples/to_document.py examples/conversation.twk
"""

import json
import sys

import tarnwick

with open(sys.argv[1], encoding="utf-8") as source:
    print(json.dumps(tarnwick.to_json(source.read()), indent=2, ensure_ascii=False))
