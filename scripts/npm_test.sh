#!/usr/bin/env bash
# The npm package's tier: builds the package (scripts/npm_package.sh), installs what its tests need
# (Debian's chromium, the root's pinned npm packages koffi and gpt-tokenizer, npm/test's pinned
# TypeScript and esbuild), unpacks dist/tarnwick-VERSION.tgz into npm/test/node_modules/tarnwick as
# an application would have it, type-checks a TypeScript file against the shipped types and runs
# the Node tests: the package against the C library of the dev build (build/libtarnwick.so; those
# tests skip without it: run after `cmake --workflow --preset dev`), the memory loop, the README
# example, the package bundled by esbuild and the playground in headless Chromium. scripts/test.sh
# runs it after the dev build.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/npm_package.sh
bash scripts/deps.sh chromium
bash scripts/node_deps.sh
if [ ! -f npm/test/node_modules/typescript/package.json ] || [ ! -f npm/test/node_modules/esbuild/package.json ]; then
  (cd npm/test && timeout 600 npm ci --ignore-scripts --no-audit --no-fund --fetch-retries=2)
fi
# After npm ci, which empties node_modules.
version=$(node -p 'require("./build-npm/package/package.json").version')
rm -rf npm/test/node_modules/tarnwick
mkdir -p npm/test/node_modules/tarnwick
tar xzf "dist/tarnwick-$version.tgz" -C npm/test/node_modules/tarnwick --strip-components=1
if [ ! -f build/libtarnwick.so ]; then
  # In CI the dev build has run first: a missing library is a fault there, not a reason to skip.
  [ -z "${CI:-}" ] || { echo "build/libtarnwick.so is missing"; exit 1; }
  echo "build/libtarnwick.so is missing: the comparisons with the C library skip"
fi

cd npm/test
# The shipped types, with the libraries of a Node project (ES2022) and of a bundler (ESNext).
timeout 300 ./node_modules/.bin/tsc -p types/tsconfig.json
timeout 300 ./node_modules/.bin/tsc -p types/tsconfig.esnext.json
echo "types: tsc --noEmit passed"
# The tests read the C library's numbers exactly through JSON.parse's source text, which older
# Node versions keep behind a flag.
flags=()
node -e 'JSON.parse("[1]", (k, v, c) => { if (k === "0" && !c) process.exit(1); return v; })' \
  || flags=(--harmony-json-parse-with-source)
timeout 900 node "${flags[@]}" --test api.test.mjs toolbox.test.mjs heap.test.mjs readme.test.mjs bundle.test.mjs playground.test.mjs
echo "npm tier: $((SECONDS - started)) s"
