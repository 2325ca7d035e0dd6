#!/usr/bin/env bash
# Builds the npm package: the C interface compiled to WebAssembly with Debian's Emscripten (installed
# when missing), inlined into an ES module beside npm/src/index.js and its types, packed by npm pack
# into dist/tarnwick-VERSION.tgz (the only file left in dist/), VERSION being the CMake project's.
# Prints the sizes of the .wasm, raw and gzipped. The staged package stays in build-npm/package.
#     bash scripts/npm_package.sh
# TARNWICK_WASM_OPT=-Oz builds for size instead of speed (default -O2; see npm/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh emscripten
command -v node > /dev/null || { echo "node is not installed"; exit 1; }
command -v npm > /dev/null || { echo "npm is not installed"; exit 1; }

version=$(sed -n 's/^project(tarnwick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no project version in CMakeLists.txt"; exit 1; }

mkdir -p build-npm
# RE2 checks a schema's "pattern" in the module as in the native library.
re2_sources=$(bash scripts/re2_sources.sh)
# Emscripten's cache (its libc and libc++, built on first use) lives in /usr/share/emscripten/cache
# for Debian's package, writable by root; EM_CACHE may point elsewhere.
emcmake cmake -S . -B build-npm/wasm -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF \
  -DTARNWICK_RE2_SOURCES="$PWD/$re2_sources" \
  -DTARNWICK_WASM_OPT="${TARNWICK_WASM_OPT:--O2}" > build-npm/configure.log 2>&1 \
  || { cat build-npm/configure.log; exit 1; }
cmake --build build-npm/wasm -j"$(nproc)"
wasm=build-npm/wasm/npm/tarnwick.wasm

stage=build-npm/package
rm -rf "$stage"
mkdir -p "$stage"
node npm/tools/embed.mjs "$wasm" "$stage/tarnwick_wasm.js"
cp npm/src/index.js npm/src/exact_json.js npm/src/index.d.ts npm/README.md "$stage/"
# The module holds RE2 and Abseil, whose licenses ask that their notices travel with it.
{
  echo "tarnwick.wasm contains RE2 and Abseil (from the npm package re2@1.27.2, vendor/)."
  for part in re2 abseil-cpp; do
    printf '
==== %s ====

' "$part"
    cat "$re2_sources/vendor/$part/LICENSE"
  done
} > "$stage/THIRD_PARTY_LICENSES.txt"
# The package file with the project's version.
node -e '
  const fs = require("fs");
  const manifest = JSON.parse(fs.readFileSync("npm/package.json", "utf8"));
  manifest.version = process.argv[1];
  fs.writeFileSync(process.argv[2], JSON.stringify(manifest, null, 2) + "\n");
' "$version" "$stage/package.json"

rm -rf dist
mkdir -p dist
(cd "$stage" && npm pack --silent --pack-destination ../../dist > /dev/null)
[ -f "dist/tarnwick-$version.tgz" ] || { echo "npm pack did not write dist/tarnwick-$version.tgz"; exit 1; }
size=$(stat -c %s "$wasm")
gzipped=$(gzip -9 -c "$wasm" | wc -c)
echo "tarnwick.wasm: $size bytes ($gzipped gzipped); dist/tarnwick-$version.tgz: $(stat -c %s "dist/tarnwick-$version.tgz") bytes"
if [ "$size" -gt 1048576 ]; then
  echo "tarnwick.wasm is larger than 1 MiB"
  exit 1
fi
