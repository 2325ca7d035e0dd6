#!/usr/bin/env bash
# Installs the npm packages that package.json pins (koffi for examples/koffi_example.js,
# gpt-tokenizer for bench/token_count.mjs) into node_modules/, which git ignores. Does nothing when
# they are already there. Fails when npm is missing or the registry cannot be reached; the tests
# that need the packages then skip.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v npm >/dev/null || { echo "npm is not installed"; exit 1; }
if node -e 'require.resolve("koffi"); require.resolve("gpt-tokenizer")' 2>/dev/null; then
  exit 0
fi
# npm ci installs exactly the versions in package-lock.json. Few, short retries and a time limit:
# offline, the tests that wait on this should skip within seconds, not minutes.
timeout 300 npm ci --no-audit --no-fund --fetch-retries=1 --fetch-retry-mintimeout=2000 --fetch-retry-maxtimeout=5000
