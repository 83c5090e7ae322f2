#!/usr/bin/env bash
# Peak resident size of the batch on inputs of any size, against `powconv --version` in the same
# run: the batch reads each FILE in blocks and stops after field 1530, so no input may grow the
# process (the goal: a few MB above the reference at most).
#
# Usage: bench/memory_bench.sh [POWCONV_BINARY]
# Needs GNU time (/usr/bin/time, Debian package time), room for sparse files in $TMPDIR and 2 GB
# of real room there for the copies to a file.
set -euo pipefail

powconv=${1:-build-release/powconv}
[[ -x "$powconv" ]] || { echo "no powconv program at $powconv; build it first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is not installed: benchmark skipped"; exit 0; }
powconv=$(realpath "$powconv")

work=$(mktemp -d)
feeder=
cleanup() {
  [[ -n "$feeder" ]] && kill "$feeder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Prints the peak resident size in KB of "$@", whose output is dropped.
peak_kb() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/peak"
}

# Eight sparse files of 2 GB: NUL bytes, so 1,530 fields of 255 bytes each.
for index in 1 2 3 4 5 6 7 8; do truncate -s 2G "$work/huge$index.pow"; done
# A converted file followed by 2 GB, copied unchanged to standard output.
"$powconv" convert -o "$work/new.pow" "$work/huge1.pow"
cp "$work/new.pow" "$work/long-new.pow"
truncate -s 2G "$work/long-new.pow"
mkdir "$work/out"
# A FIFO that never ends.
mkfifo "$work/endless"
cat /dev/zero >"$work/endless" 2>/dev/null &
feeder=$!

reference=$(peak_kb "$powconv" --version)
report() {
  local kb=$1 what=$2
  awk -v kb="$kb" -v ref="$reference" -v what="$what" 'BEGIN {
    printf "%-44s %8d KB  %+7.1f MB  ratio %.2f\n", what, kb, (kb - ref) / 1024, kb / ref
  }'
}
report "$reference" "powconv --version (reference)"
report "$(peak_kb "$powconv" check /dev/zero)" "check /dev/zero"
report "$(peak_kb "$powconv" check "$work"/huge*.pow)" "check of 8 sparse files of 2 GB at once"
report "$(peak_kb "$powconv" check "$work/endless")" "check of an endless FIFO"
report "$(peak_kb "$powconv" convert -o - "$work/long-new.pow")" "convert -o - of a 2 GB converted file (copy)"
# The same copy through a replacement of a file, then into a folder over the first copy, which
# the backup keeps.
report "$(peak_kb "$powconv" convert -o "$work/out/long-new.pow" "$work/long-new.pow")" \
  "convert -o NEW of it (copy to a file)"
report "$(peak_kb "$powconv" convert -b -d "$work/out" "$work/long-new.pow")" \
  "convert -b -d DIR of it (copy, backup)"
