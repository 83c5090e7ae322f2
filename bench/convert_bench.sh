#!/usr/bin/env bash
# Converting 1,000 old files in place: powconv against dos2unix on the same files, side by side
# in one run. Prints the median wall time of each over several rounds, their ratio (the goal is
# at most 0.7) and the CPU each used (user and system seconds, medians). dos2unix never syncs;
# powconv makes every batch durable, so a fresh copy of the files is flushed to disk before each
# timed command and neither pays for the other's writes.
#
# The files are like real old files, made by a fixed seed so that every run sees the same bytes:
# 255 records of four integer fields (plain, signed, base-prefixed, with a fraction or an
# exponent) and two real fields (signed, every binary32 magnitude, exponents after E, e, D or d),
# between commas, blanks, blanks and a comma, blanks and tabs, and CR LF line ends, a record now
# and then running on to the next line; 12 to 13 KB each.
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

# Writes files file0.pow .. file<count-1>.pow into folder $2 from seed $1 (a Lehmer generator,
# exact in awk's doubles, so that every run makes the same bytes).
make_old_files() {
  awk -v seed="$1" -v folder="$2" -v count="$count" '
    function random(n) { seed = (seed * 48271) % 2147483647; return seed % n }
    # One of the words of `list`, at random; "_" stands for the empty text.
    function pick(list,  choices, choice) {
      choice = choices[random(split(list, choices, " ")) + 1]
      return choice == "_" ? "" : choice
    }
    function digits(n,  text) {
      text = random(9) + 1
      while (--n > 0) text = text random(10)
      return text
    }
    # An integer field: mostly plain, some signed, base-prefixed, with a fraction or exponent.
    function integer_text(  form, magnitude, value) {
      form = random(20)
      magnitude = pick("100 1000 10000 32000 32000")
      value = random(magnitude)
      if (form == 0) return sprintf("&H%X", random(65536))
      if (form == 1) return sprintf("&O%o", random(32768))
      if (form == 2) return sprintf("%d.%d", value, random(10))
      if (form == 3) return sprintf("%dE%d", random(32) + 1, random(3))
      if (form == 4) return "+" value
      return (random(2) == 0 ? "-" : "") value
    }
    # A real field: a signed mantissa of 3 to 11 digits with its point anywhere, with or without
    # an exponent, over the whole binary32 range.
    function real_text(  mantissa, point, sign, exponent) {
      mantissa = digits(random(9) + 3)
      point = random(length(mantissa) + 2)
      if (point <= length(mantissa)) {
        mantissa = substr(mantissa, 1, point) "." substr(mantissa, point + 1)
      } else {
        point = length(mantissa)
      }
      sign = pick("- - - + _ _ _ _ _ _")
      if (random(3) == 0) return sign mantissa
      # The magnitude below 10^38 (the largest binary32 is 3.4E38), down to where it reads as 0.
      exponent = random(84) - 46 - (point - 1)
      return sign mantissa pick("E E E e D d") (exponent < 0 ? "-" : pick("+ + _")) \
             sprintf(pick("%d %02d"), exponent < 0 ? -exponent : exponent)
    }
    # Blanks stand as "b" in the list, tabs as "t".
    function delimiter(  text) {
      text = pick(", , , , ,b b b b,b b, bbb bt")
      gsub("b", " ", text)
      gsub("t", "\t", text)
      return text
    }
    BEGIN {
      for (file = 0; file < count; ++file) {
        name = folder "/file" file ".pow"
        for (record = 1; record <= 255; ++record) {
          line = ""
          for (field = 1; field <= 6; ++field) {
            line = line (field <= 4 ? integer_text() : real_text())
            if (field == 6) break
            if (random(40) == 0) { line = line "\r\n"; continue }
            line = line delimiter()
          }
          printf "%s\r\n", line > name
        }
        close(name)
      }
    }'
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
  printf "ratio powconv/dos2unix: %.2f (goal: at most 0.7)\n", pw / dw
}'
