#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs a small C
# program against it twice: through find_package and through pkg-config.
# Usage: run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== find_package"
cmake -S "$source" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
mkdir "$work/run1"
(cd "$work/run1" && LD_LIBRARY_PATH="$prefix/lib" "$work/cmake-build/consumer")

echo "== pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion tessivo)" = 1.0.0.1 ]
[ "$(pkg-config --modversion mosarel)" = 1.0.0.1 ]
# shellcheck disable=SC2046
cc -std=c11 -o "$work/consumer-pc" "$source/consumer.c" $(pkg-config --cflags --libs tessivo mosarel)
mkdir "$work/run2"
(cd "$work/run2" && LD_LIBRARY_PATH="$prefix/lib" "$work/consumer-pc")

echo "== pkg-config, the library folder written into the program (as the README says)"
# shellcheck disable=SC2046
cc -std=c11 -o "$work/consumer-rpath" "$source/consumer.c" $(pkg-config --cflags --libs tessivo mosarel) \
    -Wl,-rpath,"$(pkg-config --variable=libdir tessivo)"
mkdir "$work/run3"
(cd "$work/run3" && env -u LD_LIBRARY_PATH "$work/consumer-rpath")

echo "== installed tool"
"$prefix/bin/bmpgrid" --version

echo "== manual page and bash completion"
[ -f "$prefix/share/man/man1/bmpgrid.1" ]
[ -f "$prefix/share/bash-completion/completions/bmpgrid" ]
bash -n "$prefix/share/bash-completion/completions/bmpgrid"
