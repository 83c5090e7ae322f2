#!/usr/bin/env bash
# The dialogue in a large folder of long names: the directory listing ("*.*", every name shown by
# its 8.3 name) and the loading of one file typed by its alias, each against `ls` sorting the same
# folder in byte order (aliases are numbered in byte order, so one listing and one sort is the
# least the work can cost). Prints the median time of each over several rounds and the ratios.
#
# Usage: bench/dos_listing_bench.sh [POWCONV_BINARY [NAME_COUNT [ROUNDS]]]
# Build first, in Release: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release
set -euo pipefail

powconv=${1:-build-release/powconv}
count=${2:-20000}
rounds=${3:-5}

[[ -x "$powconv" ]] || { echo "no powconv program at $powconv; build it first" >&2; exit 1; }
powconv=$(realpath "$powconv")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Long lower-case names that share their first six characters, and one old file among them that
# sorts first, so that its alias is LONGFI~1.POW.
for ((record = 1; record <= 255; record++)); do
  printf '%d,%d,%d,%d,%d.5,0.25\r\n' "$record" $((record * 3)) $((record - 100)) 7 "$record"
done >"$work/longfile-00000.pow"
(cd "$work" && seq -f 'longfile-%05g.pow' 1 $((count - 1)) | xargs touch)

# Runs "$@" in the folder with `keys` on standard input and prints the nanoseconds it took. The
# dialogue ends when the keys run out, right after the step measured.
timed_run() {
  local keys=$1 start end
  shift
  start=$(date +%s%N)
  (cd "$work" && printf '%b' "$keys" | "$@" >/dev/null 2>&1) || true
  end=$(date +%s%N)
  echo $((end - start))
}

median() { sort -n | awk '{ values[NR] = $1 } END { print values[int((NR + 1) / 2)] }'; }

listing=() loading=() reference=()
for ((round = 0; round < rounds; round++)); do
  listing+=("$(timed_run 'xY\r*.*\r' "$powconv")")
  loading+=("$(timed_run 'xN\rLONGFI~1.POW\r' "$powconv")")
  reference+=("$(timed_run '' env LC_ALL=C ls -a)")
done

listing_ns=$(printf '%s\n' "${listing[@]}" | median)
loading_ns=$(printf '%s\n' "${loading[@]}" | median)
reference_ns=$(printf '%s\n' "${reference[@]}" | median)
echo "names:          $count"
echo "listing *.*:    $((listing_ns / 1000000)) ms"
echo "load by alias:  $((loading_ns / 1000000)) ms"
echo "ls -a, sorted:  $((reference_ns / 1000000)) ms"
awk -v l="$listing_ns" -v o="$loading_ns" -v r="$reference_ns" \
  'BEGIN { printf "ratios to ls:   listing %.2f, load by alias %.2f\n", l / r, o / r }'
