#!/usr/bin/env bash
# Runs every benchmark program built under bench/; each prints its ratios against a reference
# measured in the same run.
set -euo pipefail
build=$1
progs=$(find "$build/bench" -maxdepth 1 -type f -name 'bench_*' -perm -u+x 2>/dev/null | sort || true)
[ -n "$progs" ] || { echo "bench: no benchmarks built yet"; exit 0; }
for p in $progs; do echo "== $(basename "$p")"; "$p"; done
