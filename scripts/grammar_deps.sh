#!/usr/bin/env bash
# Installs what the grammar tests check grammars with: Debian's python3-lark (Lark's Earley
# parser, linked for every CPython by scripts/test_python.sh) and the npm packages that
# tests/grammar/package-lock.json pins (node-llama-cpp with its CPU build for Linux x64 only, about
# 80 MB: llama.cpp's own GBNF engine). Does nothing when they are there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh python3-lark
command -v npm >/dev/null || { echo "npm is not installed"; exit 1; }
cd tests/grammar
if node -e 'require.resolve("node-llama-cpp"); require.resolve("@node-llama-cpp/linux-x64/package.json")' 2>/dev/null; then
  exit 0
fi
# No optional packages: they are the GPU builds. No install scripts: nothing is fetched or built
# beyond the pinned packages.
timeout 600 npm ci --omit=optional --ignore-scripts --no-audit --no-fund --fetch-retries=2
