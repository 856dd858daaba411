#!/bin/sh
# brief-run.sh FUZZER WORK RUNS SECONDS CORPUS...
# A short fuzzing run from the given corpora: every corpus file is run first, then inputs
# from a fixed random seed up to RUNS in all. New inputs and anything found go to WORK,
# which starts empty, so the corpora stay as they are.
set -eu
fuzzer=$1 work=$2 runs=$3 seconds=$4
shift 4
rm -rf "$work"
mkdir -p "$work/new" "$work/tmp"
export TMPDIR="$work/tmp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$fuzzer" -seed=1 -runs="$runs" -max_total_time="$seconds" -timeout=60 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/" "$work/new" "$@"
