#!/usr/bin/env bash
# Installs the real components some tests hold tarnwick to, pinned: Debian's python3-lark (Lark's
# Earley parser, linked for every CPython by scripts/test_python.sh), and into tests/grammar and
# tests/mcp the npm packages their package-lock.json files pin: node-llama-cpp with its CPU build
# for Linux x64 only (about 80 MB: llama.cpp's own GBNF engine) and the public reference MCP
# servers. Does nothing for what is there already.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh python3-lark
command -v npm >/dev/null || { echo "npm is not installed"; exit 1; }
for folder in tests/grammar tests/mcp; do
  # Installed when every dependency the package file names is in the folder's node_modules.
  if (cd "$folder" && node -e '
      const fs = require("fs");
      for (const name of Object.keys(require("./package.json").dependencies)) {
        if (!fs.existsSync(`node_modules/${name}/package.json`)) process.exit(1);
      }' 2>/dev/null); then
    continue
  fi
  # No optional packages (for node-llama-cpp, the GPU builds) and no install scripts: nothing is
  # fetched or built beyond the pinned packages.
  (cd "$folder" && timeout 600 npm ci --omit=optional --ignore-scripts --no-audit --no-fund --fetch-retries=2)
done
