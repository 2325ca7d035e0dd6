#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere (both package descriptions
# must find their files from where they are), then builds and runs a small C program against it
# with pkg-config and with find_package, and runs the installed command.
# Usage: install_test.sh BUILD_DIR LIBDIR VERSION   (LIBDIR: the install's library folder, e.g. lib)
set -euo pipefail
build=$1
libdir=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/staged" >"$work/install.log"
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
major=${version%%.*}

for file in include/tarnwick.h bin/tarnwick "$libdir/libtarnwick.so.$version" "$libdir/pkgconfig/tarnwick.pc" \
  "$libdir/cmake/tarnwick/tarnwickConfig.cmake" "$libdir/cmake/tarnwick/tarnwickConfigVersion.cmake"; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
# The link chain a linker and a loader expect: .so -> .so.MAJOR -> .so.VERSION, and the soname.
[ "$(readlink "$prefix/$libdir/libtarnwick.so")" = "libtarnwick.so.$major" ] || { echo "bad libtarnwick.so link"; exit 1; }
[ "$(readlink "$prefix/$libdir/libtarnwick.so.$major")" = "libtarnwick.so.$version" ] ||
  { echo "bad libtarnwick.so.$major link"; exit 1; }
soname=$(readelf -d "$prefix/$libdir/libtarnwick.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libtarnwick.so.$major" ] || { echo "soname is '$soname'"; exit 1; }

# pkg-config
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion tarnwick)" = "$version" ] || { echo "pkg-config version mismatch"; exit 1; }
# shellcheck disable=SC2046 # pkg-config prints several flags
cc -Wall -Wextra -Werror "$here/consumer/consumer.c" -o "$work/consumer_pkg" $(pkg-config --cflags --libs tarnwick) \
  -Wl,-rpath,"$(pkg-config --variable=libdir tarnwick)"
"$work/consumer_pkg"

# find_package
cmake -S "$here/consumer" -B "$work/consumer_cmake" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log"
cmake --build "$work/consumer_cmake" >"$work/build.log"
"$work/consumer_cmake/consumer"

# The installed command.
[ "$("$prefix/bin/tarnwick" --version)" = "tarnwick $version" ] || { echo "installed tarnwick does not run"; exit 1; }
printf '[CALL]\n[f]\n' | "$prefix/bin/tarnwick" check
echo "install_test: installed, moved, and used with pkg-config and find_package"
