#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang and runs them.
#   fuzz.sh BUILD_DIR smoke          each target a few seconds on its seed corpus (part of make test)
#   fuzz.sh BUILD_DIR build-and-run  each target FUZZ_SECONDS (default 600) seconds, growing
#                                    fuzz/corpus-run/<target> from the seeds
set -euo pipefail
build=$1; mode=$2
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$root/fuzz/CMakeLists.txt" ]; then echo "fuzz: no fuzz targets yet"; exit 0; fi
if ! command -v clang++ >/dev/null; then echo "fuzz: clang++ not found, fuzz targets skipped"; exit 0; fi
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTRA_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
targets=$(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$targets" ] || { echo "fuzz: no fuzz targets built"; exit 0; }
for t in $targets; do
  name=$(basename "$t")
  seeds="$root/fuzz/corpus/$name"
  mkdir -p "$seeds"
  if [ "$mode" = smoke ]; then
    echo "fuzz: $name (smoke, 5 s)"
    log="$build/$name.smoke.log"
    scratch="$build/$name.smoke-corpus"   # new inputs go here, the seeds stay as committed
    rm -rf "$scratch"; mkdir -p "$scratch"
    rc=0
    "$t" -max_total_time=5 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/" "$scratch" "$seeds" >"$log" 2>&1 || rc=$?
    grep -E 'stat::number_of_executed_units' "$log" || true
    if [ $rc -ne 0 ]; then tail -n 40 "$log"; echo "fuzz: $name FAILED"; exit 1; fi
  else
    secs=${FUZZ_SECONDS:-600}
    work="$root/fuzz/corpus-run/$name"; mkdir -p "$work"
    echo "fuzz: $name for $secs s"
    "$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work" "$seeds"
  fi
done
