#!/usr/bin/env bash
# As root, converts a file in a sticky world-writable folder while another user (65534) swaps
# the file for a link to a file that user cannot write, again and again; counts the runs after
# which the protected file was replaced. Needs root and setpriv.
#   bench/link_swap_race.sh [BINARY] [RUNS]
set -euo pipefail
binary=$(realpath "${1:-build/powconv}")
runs=${2:-300}
work=$(mktemp -d)
attacker=
trap '[[ -n $attacker ]] && kill -KILL "$attacker" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/shared" "$work/protected"
chmod 1777 "$work/shared"
python3 -c "import sys; sys.stdout.write(''.join('1,2,3,4,12.5,0.25\r\n' for _ in range(255)))" \
  >"$work/old"
echo "PROTECTED" >"$work/protected/victim"
chmod 644 "$work/protected/victim"

hits=0
refused=0
changed=0
for ((run = 1; run <= runs; run++)); do
  rm -f "$work/shared/"{x.POW,x.link,x.file}
  setpriv --reuid=65534 --regid=65534 --clear-groups cp "$work/old" "$work/shared/x.POW"
  # The other user flips x.POW between the file and a link to the protected file.
  setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "cd '$work/shared'; while :; do
      ln -sfn '$work/protected/victim' x.link; mv -f x.link x.POW
      cp '$work/old' x.file; mv -f x.file x.POW; done" </dev/null >/dev/null 2>&1 &
  attacker=$!
  sleep 0.00$((RANDOM % 9 + 1))
  err=$("$binary" convert "$work/shared/x.POW" 2>&1 || true)
  kill -KILL "$attacker" 2>/dev/null || true
  wait "$attacker" 2>/dev/null || true
  [[ $err == *"not following a link"* ]] && refused=$((refused + 1))
  [[ $err == *"changed while being converted"* ]] && changed=$((changed + 1))
  if [[ $(cat "$work/protected/victim") != PROTECTED || -L "$work/protected/victim" ]]; then
    hits=$((hits + 1))
    echo "PROTECTED" >"$work/protected/victim"
  fi
done
echo "runs: $runs, protected file replaced: $hits, link refused: $refused, changed meanwhile: $changed"
((hits == 0))
