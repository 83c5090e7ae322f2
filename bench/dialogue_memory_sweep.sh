#!/usr/bin/env bash
# The headless dialogue under address-space limits (prlimit --as) from below the smallest at
# which the program loads up to where every run completes, in steps. For each limit and each
# script it prints how the run ended: "no load" (the loader gave up: status 127), "too big" (the start-up
# message), "ended on N" (the run ended on error N), "keys ended after N" (error N was trapped
# and the script's keys ran out), "done" (the normal end), and fails loudly on anything else (an
# abort, std::terminate, a crash).
#
# Usage: bench/dialogue_memory_sweep.sh [POWCONV_BINARY [FROM_KIB [TO_KIB [STEP_KIB]]]]
set -euo pipefail

powconv=${1:-build/powconv}
from=${2:-4096}
to=${3:-9216}
step=${4:-64}
[[ -x "$powconv" ]] || { echo "no powconv program at $powconv; build it first" >&2; exit 1; }
powconv=$(realpath "$powconv")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for ((field = 0; field < 1530; field++)); do
  printf '%s' "$((field % 6 + 1))"
  if ((field % 6 == 5)); then printf '\r\n'; else printf ','; fi
done >template.pow

# A conversion with the listing, and one that fails twice (the trap's report, then the end).
scripts=($'xY\r\rDATA.POW\rN\rN\r' $'xN\rMISSING.POW\rxN\rMISSING.POW\r')
bad=0
for ((kib = from; kib <= to; kib += step)); do
  line="$kib KiB:"
  for script in "${scripts[@]}"; do
    cp template.pow DATA.POW
    status=0
    printf '%s' "$script" | prlimit --as=$((kib * 1024)) "$powconv" >out.txt 2>err.txt || status=$?
    if ((status == 127)); then  # the loader's own failures, before the program runs
      outcome="no load"
    elif grep -q 'Program too big to fit in memory' out.txt && ((status == 1)); then
      outcome="too big"
    elif ((status == 1)) && grep -q 'the run ended on error' err.txt; then
      outcome="ended on $(sed -n 's/.*the run ended on error \([0-9]*\).*/\1/p' err.txt)"
    elif ((status == 1)) && grep -q 'the keyboard input ended' err.txt; then
      outcome="keys ended after $(sed -n 's/.*: error \([0-9]*\).*survived.*/\1/p' err.txt)"
    elif ((status == 0)) && ! grep -q . err.txt; then
      outcome="done"
    else
      outcome="FAULT (status $status: $(head -c 200 err.txt))"
      bad=1
    fi
    line+=" [$outcome]"
  done
  echo "$line"
done
exit $bad
