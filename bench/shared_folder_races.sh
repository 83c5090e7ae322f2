#!/usr/bin/env bash
# As root, converts into and in a sticky world-writable folder while another user (65534) plants
# names there, again and again, each run under a 10 s timeout. Three races:
#   new-file  the other user plants NEW (-o) as a 06777 file of theirs first, and keeps at it;
#   new-fifo  the other user plants NEW as a FIFO of theirs first, keeps at it and reads from it;
#   in-place  the other user keeps swapping their own FILE for a FIFO and back (every other run
#             a batch of that FILE and 20 of root's).
# Counts the outputs with root's converted data that the other user owns or may read (root runs
# with umask 077, so only a plant can make one readable), the bytes the other user read from a
# FIFO, and the runs that hung. Needs root and setpriv.
#   bench/shared_folder_races.sh [BINARY] [RUNS]
set -euo pipefail
binary=$(realpath "${1:-build/powconv}")
runs=${2:-300}
work=$(mktemp -d)
attacker=
trap '[[ -n $attacker ]] && kill -KILL -- "-$attacker" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/shared" "$work/secret" "$work/batch" "$work/loot"
chmod 1777 "$work/shared"
chmod 777 "$work/loot"
chmod 700 "$work/secret"
python3 -c "import sys; sys.stdout.write(''.join('1,2,3,4,12.5,0.25\r\n' for _ in range(255)))" \
  >"$work/old"
cp "$work/old" "$work/secret/s.POW"
chmod 600 "$work/secret/s.POW"
umask 077

as_other() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

# Starts the other user's loop in a process group of its own, so that it ends whole.
start_attacker() {
  setsid bash -c "cd '$work/shared' && exec setpriv --reuid=65534 --regid=65534 --clear-groups \
    bash -c '$1'" </dev/null >/dev/null 2>&1 &
  attacker=$!
  sleep 0.00$((RANDOM % 9 + 1))
}

stop_attacker() {
  kill -KILL -- "-$attacker" 2>/dev/null || true
  wait "$attacker" 2>/dev/null || true
  attacker=
}

# The output holds root's converted data and the other user owns it or may read it.
leaked() {
  local file=$1
  [[ -f $file ]] || return 1
  head -c 4 "$file" | grep -q '^ 60 ' || return 1
  [[ $(stat -c %u "$file") == 65534 ]] || as_other test -r "$file"
}

race() {
  local name=$1 loop=$2
  local leaks=0 hangs=0 stolen=0 refused=0 changed=0 status err
  for ((run = 1; run <= runs; run++)); do
    rm -rf "$work/shared/"* "$work/loot/"*
    case $name in
      new-file)
        as_other cp "$work/old" "$work/shared/out.POW"
        as_other chmod 6777 "$work/shared/out.POW"
        ;;
      new-fifo) as_other mkfifo -m 666 "$work/shared/out.POW" ;;
      in-place)
        as_other cp "$work/old" "$work/shared/x.POW"
        as_other cp "$work/old" "$work/shared/x.file"
        as_other mkfifo "$work/shared/x.fifo"
        ;;
    esac
    start_attacker "$loop"
    status=0
    case $name in
      new-*)
        err=$(timeout 10 "$binary" convert -o "$work/shared/out.POW" "$work/secret/s.POW" 2>&1) ||
          status=$?
        ;;
      in-place)
        files=("$work/shared/x.POW")
        if ((run % 2 == 0)); then
          for ((i = 0; i < 20; i++)); do
            cp "$work/old" "$work/batch/f$i.POW"
            files+=("$work/batch/f$i.POW")
          done
        fi
        err=$(timeout 10 "$binary" convert "${files[@]}" 2>&1) || status=$?
        ;;
    esac
    stop_attacker
    ((status == 124)) && hangs=$((hangs + 1))
    [[ $err == *"owned by another user"* ]] && refused=$((refused + 1))
    [[ $err == *"changed while being converted"* ]] && changed=$((changed + 1))
    [[ -s $work/loot/stolen ]] && stolen=$((stolen + 1))
    for output in "$work/shared/out.POW" "$work/shared/x.POW"; do
      leaked "$output" && [[ $name != in-place ]] && leaks=$((leaks + 1))
    done
  done
  printf '%-9s runs: %d, leaked outputs: %d, FIFO reads with data: %d, hangs: %d, refused: %d, changed meanwhile: %d\n' \
    "$name" "$runs" "$leaks" "$stolen" "$hangs" "$refused" "$changed"
  ((leaks == 0 && stolen == 0 && hangs == 0))
}

failed=0
race new-file "while :; do rm -f out.POW; cp '$work/old' p.tmp && chmod 6777 p.tmp && \
  mv -f p.tmp out.POW; done" || failed=1
race new-fifo "while :; do rm -f out.POW; mkfifo -m 666 out.POW && \
  (timeout 1 cat out.POW >>'$work/loot/stolen' &); done" || failed=1
race in-place "while :; do mv -f x.fifo x.POW; mkfifo x.fifo; cp x.file x.tmp; mv -f x.tmp x.POW; \
  done" || failed=1
exit "$failed"
