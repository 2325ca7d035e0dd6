#!/usr/bin/env bash
# Serves the playground (web/) with the npm package and gpt-tokenizer on http://127.0.0.1:PORT/
# (default 8377), after scripts/npm_package.sh has built the package.
#     bash scripts/npm_package.sh && bash scripts/npm_web.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/node_deps.sh
exec node web/serve.mjs "$@"
