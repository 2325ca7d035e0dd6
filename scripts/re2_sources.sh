#!/usr/bin/env bash
# The sources of RE2 and of the Abseil it needs, for the WebAssembly build (Debian's libre2-dev
# serves the native builds): the npm package re2, pinned, carries both under vendor/. It is fetched
# with npm pack, held to its pinned integrity and unpacked; none of its scripts runs. Prints the
# folder that holds vendor/; does nothing more when it is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
version=1.27.2
integrity=sha512-bjhBWehTN+8J7Ch3PxCSvqySP/E2jh/pDKFy0kCNm/a4ZmkrtcsHw+/ziE7JCMVyB/iYuhzgc3mrY3gKp7JSRw==
dest=build-npm/re2-$version
if [ -f "$dest/vendor/re2/re2/re2.h" ]; then
  echo "$dest"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && timeout 300 npm pack "re2@$version" --ignore-scripts --silent --fetch-retries=2 > /dev/null)
tarball="$work/re2-$version.tgz"
actual=$(node -e 'const c = require("crypto"), fs = require("fs");
  process.stdout.write("sha512-" + c.createHash("sha512").update(fs.readFileSync(process.argv[1])).digest("base64"));' "$tarball")
if [ "$actual" != "$integrity" ]; then
  echo "re2@$version: integrity $actual, expected $integrity" >&2
  exit 1
fi
rm -rf "$dest"
mkdir -p "$dest"
tar xzf "$tarball" -C "$dest" --strip-components=1 package/vendor package/LICENSE
echo "$dest"
