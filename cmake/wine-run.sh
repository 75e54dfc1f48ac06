#!/bin/sh
# Runs a cross-built Windows program under wine with a private prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# The prefix is made on first use (under a lock, since CTest starts many
# programs at once); a wineserver already running for it (wineserver -p, as
# CI starts one) is reused, otherwise wine starts one per run.
set -e
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=-all
# No desktop integration, no mono or gecko installers: nothing but the
# programs under test.
WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1'
fi
if command -v wine64 >/dev/null 2>&1; then wine=wine64; else wine=wine; fi
exec "$wine" "$@"
