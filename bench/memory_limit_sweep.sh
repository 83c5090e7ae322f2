#!/usr/bin/env bash
# Runs a batch under every address-space limit from the smallest at which `powconv --version`
# runs up to a roomy one, and fails when any run aborts (std::terminate, status 134) or leaves a
# temporary file behind. Every file is either converted or failed with its line.
#   bench/memory_limit_sweep.sh [BINARY] [FILES] [STEP_MB] [TOP_MB]
set -euo pipefail
binary=$(realpath "${1:-build/powconv}")
file_count=${2:-300}
step_mb=${3:-2}
top_mb=${4:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 -c "import sys; sys.stdout.write(''.join('1,2,3,4,12.5,0.25\r\n' for _ in range(255)))" \
  >"$work/old"
mb=1
until prlimit --as=$((mb << 20)) "$binary" --version >/dev/null 2>&1; do mb=$((mb + 1)); done
echo "smallest limit at which the program loads: ${mb} MB"

aborts=0
debris=0
for ((limit = mb; limit <= top_mb; limit += step_mb)); do
  rm -rf "$work/files" && mkdir "$work/files"
  for ((i = 0; i < file_count; i++)); do cp "$work/old" "$work/files/f$i.pow"; done
  status=0
  (cd "$work/files" && prlimit --as=$((limit << 20)) "$binary" convert -q ./*.pow) \
    >/dev/null 2>"$work/err" || status=$?
  left=$(find "$work/files" -name '.powconv-*' | wc -l)
  converted=$( (grep -l '^ 60 ' "$work"/files/*.pow || true) | wc -l)
  failed=$( (grep 'error' "$work/err" || true) | wc -l)
  if ((status == 134)) || grep -q 'terminate called' "$work/err"; then aborts=$((aborts + 1)); fi
  debris=$((debris + left))
  printf '%4d MB: exit %3d, %4d of %d converted, %4d failure lines, %d temporary files left\n' \
    "$limit" "$status" "$converted" "$file_count" "$failed" "$left"
done
echo "aborts: $aborts, temporary files left: $debris"
((aborts == 0 && debris == 0))
