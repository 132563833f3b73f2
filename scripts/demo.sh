#!/usr/bin/env bash
# Runs the demonstration session examples/demo.cmd through zeltra's batch mode in a scratch
# directory and lists the files the session leaves there.
#   demo.sh BUILD_DIR [DIR]
# BUILD_DIR holds the built zeltra and pikgen. DIR (created when missing; it must be empty, so
# that no file of yours is overwritten) defaults to a new directory under TMPDIR. It receives
# the bundled run sample.pik, the command files demo.cmd and scan.cmd, and the four runs of the
# field scan, made by the pikgen commands written at the top of scan.cmd. The session's
# transcript is shown and kept in DIR/demo.log.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: demo.sh BUILD_DIR [DIR]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
zeltra=$build/src/driver/zeltra
pikgen=$build/tools/pikgen
for p in "$zeltra" "$pikgen"; do
  [ -x "$p" ] || { echo "demo: $p is not built (make build)" >&2; exit 1; }
done

if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  dir=$(cd "$2" && pwd)
  if [ -n "$(ls -A "$dir")" ]; then echo "demo: $dir is not empty" >&2; exit 1; fi
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-demo.XXXXXX")
fi
cp "$root/examples/sample.pik" "$root/examples/demo.cmd" "$root/examples/scan.cmd" "$dir/"
cd "$dir"

# The scan's runs. xargs splits each command's arguments as the shell splits quoted words
# ("Field scan: 100 G" is one) without running anything else the line might hold.
runs=0
while IFS= read -r args; do
  printf '%s\n' "$args" | xargs "$pikgen" >/dev/null
  runs=$((runs + 1))
done < <(sed -n 's/^!   pikgen //p' scan.cmd)
[ "$runs" -gt 0 ] || { echo "demo: scan.cmd names no pikgen commands" >&2; exit 1; }
inputs=$(ls -A)

echo "demo: working directory $dir"
"$zeltra" < demo.cmd | tee demo.log
echo
echo "demo: the session wrote, in $dir:"
written=()
while IFS= read -r f; do
  grep -qxF -- "$f" <<<"$inputs" || written+=("$f")
done < <(ls -A)
ls -l -- "${written[@]}"
echo "demo: what each file holds: README.md, \"Result files\"; to run it again there:"
echo "demo:   cd $dir && $zeltra < demo.cmd"
