#!/usr/bin/env bash
# Builds the programs and starts zeltra in a scratch directory holding the bundled sample run.
#   run.sh BUILD_DIR [JOBS]
# The build is quiet: its output goes to BUILD_DIR/run-build.log and is shown only when the
# build fails. The help texts are found by the program itself (the source tree's help/ for a
# program in its build tree); a KOVHELP set by the user still wins.
set -euo pipefail
build=$1
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/$build"
log="$root/$build/run-build.log"
if ! { cmake -S "$root" -B "$root/$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$root/$build" -j "$jobs" --target zeltra pikgen pikdump; } >"$log" 2>&1; then
  cat "$log"
  echo "zeltra: the build failed (the log above is in $log)"
  exit 1
fi
exe="$root/$build/src/driver/zeltra"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-run.XXXXXX")
cp "$root"/examples/*.pik "$scratch"/ 2>/dev/null || true
echo "zeltra: working directory $scratch"
cd "$scratch"
exec "$exe"
