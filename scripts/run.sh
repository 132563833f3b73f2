#!/usr/bin/env bash
# Builds the programs and starts zeltra in a scratch directory holding the bundled sample run.
#   run.sh BUILD_DIR [JOBS]
# The build says what it builds and shows its progress (the percentage make reports); its
# output goes to BUILD_DIR/run-build.log and is shown only when the build fails. The help texts
# are found by the program itself (the source tree's help/ for a program in its build tree); a
# KOVHELP set by the user still wins. The session finds pikgen and pikdump on its PATH, so
# "$pikdump sample.pik" at a prompt shows the sample run.
set -euo pipefail
build=$1
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/$build"
log="$root/$build/run-build.log"

# One line that counts up on a terminal, a line per ten percent otherwise. make counts each
# target's share anew, so only a higher figure is shown.
progress() {
  local tty=0 last=-1 p
  [ -t 1 ] && tty=1
  while IFS= read -r line; do
    [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
    p=${BASH_REMATCH[1]}
    [ "$p" -gt "$last" ] || continue
    if [ "$tty" = 1 ]; then
      printf '\rzeltra: building ... %3d%%' "$p"
    elif [ "$last" -lt 0 ] || [ $((p / 10)) -gt $((last / 10)) ]; then
      printf 'zeltra: building ... %3d%%\n' "$p"
    fi
    last=$p
  done
  [ "$tty" = 1 ] && [ "$last" -ge 0 ] && printf '\n'
  return 0
}

echo "zeltra: building zeltra, pikgen and pikdump in $build (the first build takes a minute or two)"
set +e
{ cmake -S "$root" -B "$root/$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$root/$build" -j "$jobs" --target zeltra pikgen pikdump; } 2>&1 |
  tee "$log" | progress
status=${PIPESTATUS[0]}
set -e
if [ "$status" != 0 ]; then
  cat "$log"
  echo "zeltra: the build failed (the log above is in $log)"
  exit 1
fi
exe="$root/$build/src/driver/zeltra"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-run.XXXXXX")
cp "$root"/examples/*.pik "$scratch"/ 2>/dev/null || true
echo "zeltra: working directory $scratch (pikgen and pikdump are on the session's PATH)"
cd "$scratch"
PATH="$root/$build/tools:$PATH" exec "$exe"
