#!/usr/bin/env bash
# Converting 1,000 old files in place: powconv against dos2unix on the same files, side by side
# in one run. Prints the median wall time of each over several rounds, their ratio (the goal is
# at most 0.35), the CPU each used (user and system seconds, medians) and the ratio of the user
# CPU (the goal is at most 1). dos2unix never syncs; powconv makes every batch durable, so a
# fresh copy of the files is flushed to disk before each timed command and neither pays for the
# other's writes.
#
# The files are like real old files, made by a fixed seed so that every run sees the same bytes
# (bench/old_files.awk). The converted files' digest is printed, so that two builds' outputs
# compare at a glance; given a reference program, each converted file is compared with the
# reference's conversion of it, and any difference fails the benchmark.
#
# Usage: bench/convert_bench.sh [POWCONV_BINARY [FILE_COUNT [ROUNDS [REFERENCE_BINARY]]]]
# Build first, in Release: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release
set -euo pipefail

powconv=${1:-build-release/powconv}
count=${2:-1000}
rounds=${3:-7}
reference=${4:-}

if ! command -v dos2unix >/dev/null; then
  echo "dos2unix is not installed (Debian package dos2unix): benchmark skipped"
  exit 0
fi
[[ -x "$powconv" ]] || { echo "no powconv program at $powconv; build it first" >&2; exit 1; }
powconv=$(realpath "$powconv")
if [[ -n "$reference" ]]; then
  [[ -x "$reference" ]] || { echo "no reference program at $reference" >&2; exit 1; }
  reference=$(realpath "$reference")
fi
bench=$(dirname "$(realpath "$0")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes files file0.pow .. file<count-1>.pow into folder $2 from seed $1.
make_old_files() {
  awk -v seed="$1" -v folder="$2" -v count="$count" -f "$bench/old_files.awk"
}

mkdir "$work/template"
make_old_files 20240611 "$work/template"
sizes=$(stat -c %s "$work/template"/*.pow | sort -n | sed -n '1p;$p' | paste -sd' ')

# Runs "$@" on a fresh copy of the files; prints its wall, user and system seconds.
timed_run() {
  rm -rf "$work/files"
  cp -r "$work/template" "$work/files"
  sync
  local TIMEFORMAT='%R %U %S'
  { time (cd "$work/files" && "$@" ./*.pow) ; } 2>&1
}

median() { sort -g | awk '{ values[NR] = $1 } END { print values[int((NR + 1) / 2)] }'; }

: >"$work/powconv.times"
: >"$work/dos2unix.times"
for ((round = 0; round < rounds; round++)); do
  timed_run dos2unix -q >>"$work/dos2unix.times"
  timed_run "$powconv" convert -q >>"$work/powconv.times"
done

check=$("$powconv" check "$work/files/file0.pow")
[[ "$check" == *"already in the new structure" ]] || { echo "powconv did not convert: $check" >&2; exit 1; }
digest=$(cat "$work/files"/file*.pow | sha256sum | cut -c1-16)
if [[ -n "$reference" ]]; then
  rm -rf "$work/reference"
  cp -r "$work/template" "$work/reference"
  (cd "$work/reference" && "$reference" convert -q ./*.pow)
  differing=0
  for file in "$work/files"/*.pow; do
    cmp -s "$file" "$work/reference/${file##*/}" || differing=$((differing + 1))
  done
  ((differing == 0)) || { echo "$differing of $count files differ from the reference's" >&2; exit 1; }
fi

# The median of column $2 of file $1.
column_median() { awk -v column="$2" '{ print $column }' "$1" | median; }

awk -v n="$count" -v r="$rounds" -v sizes="$sizes" \
    -v pw="$(column_median "$work/powconv.times" 1)" -v dw="$(column_median "$work/dos2unix.times" 1)" \
    -v pu="$(column_median "$work/powconv.times" 2)" -v du="$(column_median "$work/dos2unix.times" 2)" \
    -v ps="$(column_median "$work/powconv.times" 3)" -v ds="$(column_median "$work/dos2unix.times" 3)" \
    -v all="$(awk '{ printf "%s ", $1 }' "$work/powconv.times")" \
    -v dall="$(awk '{ printf "%s ", $1 }' "$work/dos2unix.times")" 'BEGIN {
  split(sizes, size, " ")
  printf "%d files of %d to %d bytes, median of %d rounds\n", n, size[1], size[2], r
  printf "                  wall s   user s   sys s\n"
  printf "powconv convert:  %6.3f   %6.3f   %6.3f\n", pw, pu, ps
  printf "dos2unix:         %6.3f   %6.3f   %6.3f\n", dw, du, ds
  printf "rounds, powconv:  %s\n", all
  printf "rounds, dos2unix: %s\n", dall
  printf "ratio powconv/dos2unix: %.2f (goal: at most 0.35)\n", pw / dw
  printf "user CPU ratio:         %.2f (goal: at most 1)\n", pu / du
}'
same=${reference:+, every file as the reference program wrote it}
echo "digest of the converted files: $digest$same"
