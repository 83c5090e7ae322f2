#!/usr/bin/env bash
# How fast the dialogue stops where the host is slow, and what it leaves:
#  1. the old file a FIFO whose writer gives a byte every 0.5 s: the time from SIGTERM, SIGINT
#     and SIGSTKFLT to the end of the process, and the signal it ended by;
#  2. SIGINT one second into a save slowed to 3 ms a write (an LD_PRELOAD shim): the old file
#     must be byte-identical, no other file there, the status 130;
#  3. keys typed slowly, the transcript piped to `head -c 10`: powconv's status must be 1 and
#     the old file unchanged.
# Usage: bench/dialogue_stop_bench.sh path/to/powconv
set -u
powconv=$(realpath "${1:?usage: $0 path/to/powconv}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

old_file() { for _ in $(seq 255); do printf '1,2,3,4,12.5,0.25\r\n'; done; }
now() { date +%s.%N; }

# Starts the dialogue in folder $1 (with the environment given after it), its keys from a FIFO
# held open on descriptor 4 so that they never run out; sets `program` to its process id.
start() {
  local folder=$1
  shift
  rm -f "$work/keys" && mkfifo "$work/keys"
  (cd "$folder" && exec env "$@" "$powconv" < "$work/keys" > "$work/out.txt" 2> "$work/err.txt") &
  program=$!
  exec 4> "$work/keys"
}

# Waits until `file` holds `text` (up to 10 s).
await() {
  for _ in $(seq 1000); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.01; done
  echo "never saw '$2' in $1" >&2
  return 1
}

echo "1. a signal during a slow read of a FIFO"
for signal in TERM INT STKFLT; do
  rm -f PIPE.POW && mkfifo PIPE.POW
  (exec 3<>PIPE.POW; while printf 1 >&3 2>/dev/null; do sleep 0.5; done) &
  writer=$!
  start . && printf 'xN\rPIPE.POW\r' >&4
  await out.txt "LOADING DATA FROM DISK" && sleep 0.3
  start=$(now)
  kill -s "$signal" "$program"
  wait "$program"
  status=$?
  exec 4>&-
  echo "   SIG$signal: ended after $(echo "$(now) - $start" | bc) s, status $status;" \
       "stderr: $(cat err.txt)"
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
done
rm -f PIPE.POW

echo "2. SIGINT one second into a save at 3 ms a write"
cat > slow_write.c <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
ssize_t write(int fd, const void* buf, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    struct timespec pause = {0, 3000000};
    nanosleep(&pause, 0);
  }
  return real(fd, buf, n);
}
EOF
cc -shared -fPIC -O2 -o slow_write.so slow_write.c -ldl || exit 1
mkdir data && old_file > data/DATA.POW && cp data/DATA.POW original
for name in kept new; do
  answer=$([ "$name" = kept ] && printf 'N\r' || printf 'Y\rNEW.POW\r')
  start data LD_PRELOAD="$work/slow_write.so" && printf 'xN\rDATA.POW\r%s' "$answer" >&4
  await out.txt "RECORDING DATA TO DISK" && sleep 1
  start=$(now)
  kill -INT "$program"
  wait "$program"
  status=$?
  exec 4>&-
  same=$(cmp -s data/DATA.POW original && echo identical || echo CHANGED)
  echo "   name $name: ended after $(echo "$(now) - $start" | bc) s, status $status, old file" \
       "$same, files: $(ls -A data | tr '\n' ' ')"
  grep -q "DATA NOW RECORDED" out.txt && echo "   ... but it said DATA NOW RECORDED"
done

echo "3. keys typed slowly, the transcript through head -c 10"
(printf x; sleep 0.3; printf 'N\r'; sleep 0.3; printf 'DATA.POW\r'; sleep 0.3; printf 'N\r'
 sleep 0.3; printf 'N\r'; sleep 0.3) | (cd data && exec "$powconv" 2> "$work/err.txt") |
  head -c 10 > /dev/null
echo "   powconv's status ${PIPESTATUS[1]}, old file" \
     "$(cmp -s data/DATA.POW original && echo identical || echo CHANGED); stderr: $(cat err.txt)"
