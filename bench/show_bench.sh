#!/usr/bin/env bash
# Showing 1,000 old files as CSV: `powconv show --format=csv` against `cat` of the same files,
# side by side in one run, both into /dev/null. Prints the median wall time of each over several
# rounds and their ratio (the goal is at most 3). First it checks what the timing is worth: the
# CSV read back by Python's csv module gives, for every row of every file, reals that round to
# the very binary32 values the reader stores, which the converted files hold in 16 digits; and
# diff finds each file's values in its conversion.
#
# The files are like real old files, made by a fixed seed so that every run sees the same bytes
# (bench/old_files.awk).
#
# Usage: bench/show_bench.sh [POWCONV_BINARY [FILE_COUNT [ROUNDS]]]
# Build first, in Release:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release
set -euo pipefail

powconv=${1:-build-release/powconv}
count=${2:-1000}
rounds=${3:-7}

[[ -x "$powconv" ]] || { echo "no powconv program at $powconv; build it first" >&2; exit 1; }
powconv=$(realpath "$powconv")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir "$work/files" "$work/new"
awk -v seed=20240611 -v folder="$work/files" -v count="$count" -f "$bench/old_files.awk"
cd "$work/files"

# The stored values, as the converted files write them; files the reading rules warn about
# convert too, read as those rules read them.
"$powconv" convert -q --lenient -d "$work/new" ./*.pow 2>/dev/null
"$powconv" show --format=csv ./*.pow >"$work/show.csv" 2>/dev/null
python3 "$bench/csv_read_back.py" "$work/show.csv" "$work/new" "$count"
# Each old file has the same values as its conversion.
for file in ./*.pow; do
  "$powconv" diff -q "$file" "$work/new/${file#./}" || { echo "diff: $file differs" >&2; exit 1; }
done
echo "diff of each file and its conversion: the same values"

# Runs "$@" on the files; prints its wall seconds.
timed_run() {
  local TIMEFORMAT='%R'
  { time "$@" ./*.pow >/dev/null; } 2>&1
}

median() { sort -g | awk '{ values[NR] = $1 } END { print values[int((NR + 1) / 2)] }'; }

: >"$work/show.times"
: >"$work/cat.times"
for ((round = 0; round < rounds; round++)); do
  timed_run cat >>"$work/cat.times"
  timed_run "$powconv" show --format=csv >>"$work/show.times"
done

awk -v n="$count" -v r="$rounds" -v sw="$(median <"$work/show.times")" \
    -v cw="$(median <"$work/cat.times")" 'BEGIN {
  printf "%d files, median wall seconds of %d rounds\n", n, r
  printf "powconv show --format=csv: %6.3f\n", sw
  printf "cat:                       %6.3f\n", cw
  printf "ratio show/cat: %.2f (goal: at most 3)\n", sw / cw
}'
