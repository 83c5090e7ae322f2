#!/usr/bin/env bash
# Converting 1,000 old files in place: powconv against dos2unix on the same files, side by side
# in one run. Prints the median time of each over several rounds and their ratio (the goal is at
# most 1.5). dos2unix never syncs; powconv makes every batch durable, so a fresh copy of the files
# is flushed to disk before each timed command and neither pays for the other's writes.
#
# Usage: bench/convert_bench.sh [POWCONV_BINARY [FILE_COUNT [ROUNDS]]]
# Build first, in Release: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release
set -euo pipefail

powconv=${1:-build-release/powconv}
count=${2:-1000}
rounds=${3:-7}

if ! command -v dos2unix >/dev/null; then
  echo "dos2unix is not installed (Debian package dos2unix): benchmark skipped"
  exit 0
fi
[[ -x "$powconv" ]] || { echo "no powconv program at $powconv; build it first" >&2; exit 1; }
powconv=$(realpath "$powconv")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One old file: 255 records of six fields, CR LF line ends (which dos2unix has to change).
mkdir "$work/template"
for ((record = 1; record <= 255; record++)); do
  printf '%d,%d,%d,%d,%d.5,0.25\r\n' "$record" $((record * 3)) $((record - 100)) 7 "$record"
done >"$work/template/file0.pow"
for ((index = 1; index < count; index++)); do
  cp "$work/template/file0.pow" "$work/template/file$index.pow"
done

# Runs "$@" on a fresh copy of the files and prints the nanoseconds it took.
timed_run() {
  rm -rf "$work/files"
  cp -r "$work/template" "$work/files"
  sync
  local start end
  start=$(date +%s%N)
  (cd "$work/files" && "$@" ./*.pow)
  end=$(date +%s%N)
  echo $((end - start))
}

median() { sort -n | awk '{ values[NR] = $1 } END { print values[int((NR + 1) / 2)] }'; }

powconv_times=()
dos2unix_times=()
for ((round = 0; round < rounds; round++)); do
  dos2unix_times+=("$(timed_run dos2unix -q)")
  powconv_times+=("$(timed_run "$powconv" convert -q)")
done

check=$("$powconv" check "$work/files/file0.pow")
[[ "$check" == *"already in the new structure" ]] || { echo "powconv did not convert: $check" >&2; exit 1; }

powconv_ns=$(printf '%s\n' "${powconv_times[@]}" | median)
dos2unix_ns=$(printf '%s\n' "${dos2unix_times[@]}" | median)
awk -v p="$powconv_ns" -v d="$dos2unix_ns" -v n="$count" -v r="$rounds" 'BEGIN {
  printf "%d files, median of %d rounds\n", n, r
  printf "powconv convert:  %8.1f ms\n", p / 1e6
  printf "dos2unix:         %8.1f ms\n", d / 1e6
  printf "ratio powconv/dos2unix: %.2f (goal: at most 1.5)\n", p / d
}'
