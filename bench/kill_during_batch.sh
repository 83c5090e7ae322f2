#!/usr/bin/env bash
# Kills a batch with SIGKILL at a random moment, again and again, on the disk of the work folder,
# and counts the temporary files each kill leaves (at most one per committing thread may stay:
# the instant between a new file's link and its rename), checks that every file is whole, old
# or new, and that the next run removes what was left.
#   bench/kill_during_batch.sh [BINARY] [ROUNDS] [FILES] [FOLDER]
set -euo pipefail
binary=$(realpath "${1:-build/powconv}")
rounds=${2:-20}
file_count=${3:-3000}
work=$(mktemp -d "${4:-$PWD}/kill-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 -c "import sys; sys.stdout.write(''.join('1,2,3,4,12.5,0.25\r\n' for _ in range(255)))" \
  >"$work/old"
"$binary" convert -o "$work/new" "$work/old" 2>/dev/null
most_left=0
bad=0
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/files" && mkdir "$work/files"
  for ((i = 0; i < file_count; i++)); do cp "$work/old" "$work/files/f$i.pow"; done
  (cd "$work/files" && exec "$binary" convert -q ./*.pow) &
  sleep "0.$((RANDOM % 400 + 20))"
  kill -9 $! 2>/dev/null || true
  wait $! 2>/dev/null || true
  left=$(find "$work/files" -name '.powconv-*' | wc -l)
  ((left > most_left)) && most_left=$left
  for file in "$work"/files/f*.pow; do
    cmp -s "$file" "$work/old" || cmp -s "$file" "$work/new" || bad=$((bad + 1))
  done
  notice=$(cd "$work/files" && "$binary" convert ./*.pow 2>&1 | grep 'temporary file' || true)
  after=$(find "$work/files" -name '.powconv-*' | wc -l)
  echo "round $round: $left temporary files left by the kill; next run: ${notice:-nothing to remove}; $after left after it"
  ((after == 0)) || bad=$((bad + 1))
done
echo "most temporary files left by one kill: $most_left; files neither old nor new, or debris kept: $bad"
((bad == 0))
