#!/usr/bin/env python3
"""Prints the include graph of src/ by folder and fails on an include that points up a layer, or
on a cycle between files.

Layers, lowest first; a folder may include its own layer and those below it. The faces sit on
top and never include one another.
"""
import re
import sys
from pathlib import Path

LAYERS = [["base"], ["json_text"], ["parser"], ["value_form"], ["document"], ["calls"], ["convert"],
          ["ffi", "cli", "python"]]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def main():
    src = Path(__file__).resolve().parent.parent / "src"
    files = {p.relative_to(src).as_posix(): p for p in src.rglob("*") if p.suffix in (".hpp", ".cpp", ".h")}
    edges = {}  # file -> the project files it includes
    folder_edges = set()
    problems = []
    for name, path in sorted(files.items()):
        folder = name.split("/")[0]
        if folder not in RANK:
            problems.append(f"{name}: folder {folder} has no layer")
            continue
        edges[name] = []
        for target in INCLUDE.findall(path.read_text()):
            if target not in files:
                continue  # the public header and system headers
            edges[name].append(target)
            to = target.split("/")[0]
            if to == folder:
                continue
            folder_edges.add((folder, to))
            if to not in RANK or RANK[to] >= RANK[folder]:
                problems.append(f"{name} includes {target}: {folder} may not include {to}")

    for folder, to in sorted(folder_edges, key=lambda e: (RANK.get(e[0], 99), e)):
        print(f"{folder} -> {to}")

    # Depth-first search for a cycle among files.
    state = {}
    def visit(node, stack):
        state[node] = "open"
        stack.append(node)
        for nxt in edges.get(node, []):
            if state.get(nxt) == "open":
                problems.append("include cycle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, stack)
        stack.pop()
        state[node] = "done"
    for node in sorted(edges):
        if node not in state:
            visit(node, [])

    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
