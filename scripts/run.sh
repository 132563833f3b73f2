#!/usr/bin/env bash
# Starts zeltra in a scratch directory holding the bundled sample run.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/$build/src/driver/zeltra"
if [ ! -x "$exe" ]; then echo "zeltra: the program is not built yet (no $build/src/driver/zeltra)"; exit 0; fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-run.XXXXXX")
cp "$root"/examples/*.pik "$scratch"/ 2>/dev/null || true
[ -d "$root/help" ] && export KOVHELP="${KOVHELP:-$root/help/}"
echo "zeltra: working directory $scratch"
cd "$scratch"
exec "$exe"
