#!/usr/bin/env bash
# Figures that do not depend on the machine: instructions per call of FormatNumber and ParseNumber
# over the number benchmarks' mix, and per file for the batch's work on one old file (read
# through the batch's file source, the new-structure check, the 255 records read, the new file's
# text into memory), counted by callgrind;
# beside them the time ratios against snprintf("%.16Lg") and strtold (medians of 5 repetitions
# in one run) and the time per file, of one file read again and again and of 1,000 distinct
# files in turn (as a batch meets them, with branches its predictor cannot learn).
#
# Usage: bench/number_instructions.sh [BUILD_FOLDER]
# Build first, in Release: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release
set -euo pipefail

build=${1:-build-release}
bench_program=$build/powconv_bench
[[ -x "$bench_program" ]] || { echo "no powconv_bench in $build; build it first" >&2; exit 1; }
command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null ||
  { echo "valgrind is not installed (Debian package valgrind)" >&2; exit 1; }
bench=$(dirname "$(realpath "$0")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v seed=20240611 -v folder="$work" -v count=1000 -f "$bench/old_files.awk"
export POWCONV_BENCH_OLD_FILE=$work/file0.pow POWCONV_BENCH_OLD_FOLDER=$work

# Instructions per call of the function named $2 (as callgrind names it, up to its "(") when
# benchmark $1 calls it: its inclusive cost from the benchmark's loop over the calls counted there.
instructions_per_call() {
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" "$bench_program" \
    --benchmark_filter="^$1\$" --benchmark_min_time=0.01 >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --tree=caller "$work/$1.out" 2>/dev/null |
    awk -v loop="$1(" -v callee="$2(" '
      function number(text) { gsub(",", "", text); return text + 0 }
      index($0, " < ") && index($0, loop) { cost = number($1); calls = $0; next }
      cost != "" && index($0, " * ") && index($0, callee) {
        sub(/.*\(/, "", calls); sub(/x\).*/, "", calls)
        total += cost; count += number(calls)
      }
      { cost = "" }
      END { if (count == 0) exit 1; printf "%.1f", total / count }'
}

format=$(instructions_per_call BM_FormatNumber "powconv::FormatNumber")
parse=$(instructions_per_call BM_ParseNumber "powconv::ParseNumber")
# An older build has no per-file benchmark.
per_file=$(instructions_per_call BM_ConvertOldFile "powconv::(anonymous namespace)::ConvertOldFile" ||
  echo none)

"$bench_program" --benchmark_filter='^BM_(FormatNumber|SnprintfLongDouble|ParseNumber|Strtold|ConvertOldFiles?)$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv \
  2>/dev/null >"$work/times.csv"
# The median CPU time of benchmark $1, in nanoseconds per iteration.
median_ns() { awk -F, -v name="\"$1_median\"" '$1 == name { print $4 }' "$work/times.csv"; }

awk -v format="$format" -v parse="$parse" -v per_file="$per_file" \
    -v fn="$(median_ns BM_FormatNumber)" -v sn="$(median_ns BM_SnprintfLongDouble)" \
    -v pn="$(median_ns BM_ParseNumber)" -v st="$(median_ns BM_Strtold)" \
    -v file_ns="$(median_ns BM_ConvertOldFile)" -v files_ns="$(median_ns BM_ConvertOldFiles)" 'BEGIN {
  printf "                    instructions   time ratio (median of 5)\n"
  printf "FormatNumber:       %7.1f/call   %5.1fx snprintf(\"%%.16Lg\")\n", format, sn / fn
  printf "ParseNumber:        %7.1f/call   %5.1fx strtold\n", parse, st / pn
  if (per_file == "none") print "one old file:       not in this build"
  else printf "one old file:       %7.0f/file   %.1f us per file\n", per_file, file_ns / 1000
  if (files_ns != "") printf "1,000 old files:                   %.1f us per file\n", files_ns / 1000
}'
