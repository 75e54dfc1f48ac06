#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan), makes the seed
# corpus and runs each target for SECONDS seconds. Fails on any finding; the
# input that caused it is left in build/fuzz/findings/ to be added to
# fuzz/regressions/<target>/.
# Usage: fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

# The PNG and JPEG decoders built with coverage, so that the fuzzer sees
# their branches too. Where their sources cannot be fetched (no network),
# the targets fuzz Debian's uninstrumented libraries instead, and say so.
codecs="Debian's binary libspng and libjpeg, without coverage"
if bash fuzz/instrumented_codecs.sh; then
  codecs="libspng and libjpeg built from their Debian sources with coverage"
else
  echo "fuzz/instrumented_codecs.sh failed: the PNG and JPEG targets see only the tool's side of the decoders" >&2
fi
# Configured afresh each time, so that the libraries found are the ones
# there now (a configure remembers what pkg-config found before).
cmake --preset fuzz --fresh >/dev/null
cmake --build --preset fuzz
build=build/fuzz
rm -rf "$build/work" && mkdir -p "$build/work" "$build/findings"
"$build/fuzz/make_corpus" "$build/work/seeds"

# Allocations over 512 MiB fail, as on a device with little memory: headers
# may claim canvases and images of up to 4 GiB, and filling those would only
# make slow runs. The libraries must report such a failure as out of memory,
# which the fuzzer then exercises too.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=512
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
# The PNG and JPEG readers and the EXIF parser exist in a build with the
# image codecs only.
targets="slicer joiner bmp_decode"
[ -x "$build/fuzz/fuzz_stdin" ] && targets="$targets stdin"
for codec in png_decode jpeg_decode exif_orientation; do
  [ -x "$build/fuzz/fuzz_$codec" ] && targets="$targets $codec"
done
# Fuzzes one target; its log goes to $build/work/TARGET.log and its exit
# status to $build/work/TARGET.status.
fuzz_one() {
  local target=$1 seeds=$1 result=0
  mkdir -p "$build/work/$target"
  case $target in
    bmp_decode) seeds=slicer ;;  # the same files, read by the tool
    png_decode | jpeg_decode) seeds=${target%_decode} ;;
    exif_orientation) seeds=exif ;;
  esac
  # Library lines go to /dev/null (-close_fd_mask); sanitizer reports and
  # the fuzzer's own lines still reach the log.
  "$build/fuzz/fuzz_$target" "$build/work/$target" "$build/work/seeds/$seeds" \
      "fuzz/regressions/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 -max_len=4096 -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" > "$build/work/$target.log" 2>&1 || result=$?
  echo "$result" > "$build/work/$target.status"
}
# The targets run side by side, FUZZ_JOBS at a time (half the processors
# by default): with 8 processors or more, all seven in one round of SECONDS.
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1
echo "== fuzzing $targets for $seconds s each, $jobs at a time; codecs: $codecs"
for target in $targets; do
  while [ "$(jobs -r -p | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait
for target in $targets; do
  echo "== fuzz_$target"
  result=$(cat "$build/work/$target.status")
  grep -E '^(#[0-9]+ +DONE|stat::|==[0-9]+==ERROR|SUMMARY|INFO: seed corpus)' "$build/work/$target.log" || true
  if [ "$result" -ne 0 ] || grep -q -E '^==[0-9]+==ERROR|^SUMMARY: |deadly signal' "$build/work/$target.log"; then
    echo "fuzz_$target found a fault (exit $result); the input is in $build/findings/" >&2
    tail -n 60 "$build/work/$target.log" >&2
    status=1
  fi
done
exit $status
