#!/bin/sh
# Runs a cross-built Windows program under wine with a private prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
#        wine-run.sh PREFIX          (only makes the prefix)
# The prefix is made once, under a lock, since CTest starts many programs at
# once. Whether it is made is told by a file of our own written after
# wineboot has finished: the registry files are no sign, as a wineserver
# that keeps running (wineserver -p, as CI starts one) writes them late,
# and a second wineboot while programs run makes them fail. A wineserver
# already running for the prefix is reused; otherwise wine starts one.
set -e
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=-all
# No desktop integration, no mono or gecko installers: nothing but the
# programs under test.
WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
made="$prefix/.bmpgrid-made"
if [ ! -f "$made" ]; then
  mkdir -p "$prefix"
  flock "$prefix.lock" sh -c '[ -f "$1" ] || { wineboot -i >/dev/null 2>&1 && touch "$1"; }' sh "$made"
fi
[ $# -gt 0 ] || exit 0
if command -v wine64 >/dev/null 2>&1; then wine=wine64; else wine=wine; fi
exec "$wine" "$@"
