#!/usr/bin/env bash
# The program under the host's limits:
#   - every address-space limit (prlimit --as) from FROM_MB to TO_MB in 1 MB steps, over
#     --version, check and convert of 300 and of 3,000 files, and the headless dialogue: no run
#     may end in std::terminate (status 134, "terminate called");
#   - open-file limits (prlimit --nofile) of 8, 12, 20 and 40: a convert of 200 files must
#     convert every one and exit 0;
#   - one process for a normal user (prlimit --nproc=1 as user 65534): check and convert of one
#     file must succeed though no thread can be had.
# Needs root and setpriv for the last part.
#   bench/host_limits_sweep.sh [BINARY] [FROM_MB] [TO_MB]
set -euo pipefail
binary=$(realpath "${1:-build/powconv}")
from_mb=${2:-4}
to_mb=${3:-64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
python3 -c "import sys; sys.stdout.write(''.join('1,2,3,4,12.5,0.25\r\n' for _ in range(255)))" \
  >"$work/old"

# A folder of COUNT old files.
make_files() {
  rm -rf "$work/$1" && mkdir "$work/$1"
  for ((i = 0; i < $2; i++)); do cp "$work/old" "$work/$1/f$i.pow"; done
}
make_files template300 300
make_files template3000 3000

aborts=0
# Runs "$@" under the limit; counts an abort.
run_limited() {
  local limit=$1 status=0
  shift
  "$@" >/dev/null 2>"$work/err" || status=$?
  if ((status == 134)) || grep -q 'terminate called' "$work/err"; then
    aborts=$((aborts + 1))
    echo "  ABORT at $limit MB: $* (status $status)"
  fi
  echo -n " $status"
}

echo "address-space limits, exit statuses of: --version, check 300, check 3000, convert 300,"
echo "convert 3000, dialogue"
cp "$work/old" "$work/DATA.POW"
for ((mb = from_mb; mb <= to_mb; mb++)); do
  as=(prlimit --as=$((mb << 20)))
  echo -n "$mb MB:"
  run_limited "$mb" "${as[@]}" "$binary" --version
  for count in 300 3000; do
    (cd "$work/template$count" && run_limited "$mb" "${as[@]}" "$binary" check -q ./*.pow)
  done
  for count in 300 3000; do
    rm -rf "$work/files" && cp -r "$work/template$count" "$work/files"
    (cd "$work/files" && run_limited "$mb" "${as[@]}" "$binary" convert -q ./*.pow)
  done
  cp "$work/old" "$work/DATA.POW"
  (cd "$work" && printf 'xY\r\rDATA.POW\rN\rN\r' | run_limited "$mb" "${as[@]}" "$binary")
  echo
done
echo "aborts: $aborts"

failures=0
echo "open-file limits, convert of 200 files:"
for nofile in 8 12 20 40; do
  make_files files 200
  status=0
  (cd "$work/files" && prlimit --nofile=$nofile "$binary" convert ./*.pow) >/dev/null \
    2>"$work/err" || status=$?
  converted=$( (grep -l '^ 60 ' "$work"/files/*.pow || true) | wc -l)
  echo "  nofile $nofile: exit $status, $converted of 200 converted; $(tail -n 1 "$work/err")"
  ((status == 0 && converted == 200)) || failures=$((failures + 1))
done

echo "one process for user 65534:"
mkdir "$work/user" && cp "$work/old" "$work/user/one.pow" && chown -R 65534:65534 "$work/user"
for command in check convert; do
  status=0
  (cd "$work/user" && setpriv --reuid=65534 --regid=65534 --clear-groups \
    prlimit --nproc=1 "$binary" "$command" one.pow) >"$work/out" 2>"$work/err" || status=$?
  echo "  $command: exit $status; $(cat "$work/out" "$work/err" | tr '\n' ' ')"
  ((status == 0)) || failures=$((failures + 1))
done
echo "aborts: $aborts, failed limit runs: $failures"
((aborts == 0 && failures == 0))
