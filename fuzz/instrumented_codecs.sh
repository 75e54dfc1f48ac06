#!/usr/bin/env bash
# Builds Debian's libspng and libjpeg-turbo from their Debian source
# packages, static, with the fuzzers' coverage and sanitizers, into
# build/fuzz-codecs/prefix, where the fuzz preset's configure finds them
# before the system's. Debian's binary packages carry no coverage, so
# without this a PNG or JPEG target sees only the tool's side of the
# decoder and stops gaining edges within its first minute.
#
# The sources come through apt with a private configuration (deb-src lines
# made from the machine's own deb lines, lists and cache under
# build/fuzz-codecs), so nothing of the system's apt state changes and no
# root is needed. The versions are those of the installed -dev packages,
# so the fuzzed code is the code the tool links everywhere else.
# Usage: fuzz/instrumented_codecs.sh   (exit 0 once the prefix is complete)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/fuzz-codecs
prefix=$root/prefix
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g"

installed() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }
spng=$(installed libspng-dev)
jpeg=$(installed libjpeg62-turbo-dev)
stamp="$spng $jpeg $flags"
if [ -f "$prefix/.complete" ] && [ "$(cat "$prefix/.complete")" = "$stamp" ]; then
  echo "instrumented codecs: $spng, $jpeg (built before)"
  exit 0
fi
rm -rf "$root"
mkdir -p "$root/apt/lists/partial" "$root/apt/cache/archives/partial" "$root/apt/parts" "$root/src"

# deb-src twins of every deb source the machine lists, in either format.
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" > "$root/apt/parts/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sed -n 's/^deb /deb-src /p' "$file" >> "$root/apt/parts/machine.list"
done
cat > "$root/apt/apt.conf" <<EOF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$root/apt/parts";
Dir::State::Lists "$root/apt/lists";
Dir::State::Status "/var/lib/dpkg/status";
Dir::Cache "$root/apt/cache";
Debug::NoLocking "true";
APT::Sandbox::User "$(id -un)";
EOF
export APT_CONFIG=$root/apt/apt.conf
apt-get update -q >"$root/apt.log" 2>&1 || { tail -n 20 "$root/apt.log" >&2; exit 1; }
(cd "$root/src" && apt-get source -q "$spng" "$jpeg") >>"$root/apt.log" 2>&1 ||
  { tail -n 20 "$root/apt.log" >&2; exit 1; }

# libspng is one C file; zlib stays the system's (inflating is zlib's code,
# not the PNG reader's).
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$root/obj"
spng_src=$(echo "$root"/src/libspng-*/spng)
# shellcheck disable=SC2086
clang $flags -DSPNG_STATIC -c "$spng_src/spng.c" -o "$root/obj/spng.o"
ar rcs "$prefix/lib/libspng.a" "$root/obj/spng.o"
cp "$spng_src/spng.h" "$prefix/include/"
cat > "$prefix/lib/pkgconfig/spng.pc" <<EOF
prefix=$prefix
Name: spng
Description: libspng, built for fuzzing
Version: ${spng#*=}
Requires.private: zlib
Cflags: -I\${prefix}/include -DSPNG_STATIC
Libs: -L\${prefix}/lib -lspng -lm
EOF

# libjpeg-turbo without its assembly (which no coverage would see), so
# that its C paths are the ones fuzzed.
jpeg_src=$(echo "$root"/src/libjpeg-turbo-*/)
cmake -S "$jpeg_src" -B "$root/jpeg-build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_COMPILER=clang "-DCMAKE_C_FLAGS=$flags" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
  >"$root/jpeg-build.log" 2>&1 || { tail -n 20 "$root/jpeg-build.log" >&2; exit 1; }
cmake --build "$root/jpeg-build" --target install >>"$root/jpeg-build.log" 2>&1 ||
  { tail -n 20 "$root/jpeg-build.log" >&2; exit 1; }
[ -f "$prefix/lib/pkgconfig/libjpeg.pc" ] || { echo "libjpeg-turbo installed no libjpeg.pc" >&2; exit 1; }
echo "$stamp" > "$prefix/.complete"
echo "instrumented codecs: $spng, $jpeg"
