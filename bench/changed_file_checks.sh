#!/usr/bin/env bash
# What the changed-file check and the leftover cleanup do on a real folder:
#   - rewrite: while a batch of 400 files converts in place, another process rewrites the first
#     file in place with the same size and puts its modification time back (as rsync --inplace
#     -t does), at a random moment; counts the runs in which that rewrite was lost silently;
#   - backups: convert -b of 200 files, half of them hard links of the other half: no file may
#     be reported "changed while being converted";
#   - leftovers: a planted .powconv-ABCDEFGH of other text, owned by user 65534, must survive a
#     convert in its folder; a real leftover (the new structure under a temporary name) and a
#     backup's leftover link must be removed.
#   bench/changed_file_checks.sh [BINARY] [RUNS]
set -euo pipefail
binary=$(realpath "${1:-build/powconv}")
runs=${2:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c "import sys; sys.stdout.write(''.join('1,2,3,4,12.5,0.25\r\n' for _ in range(255)))" \
  >"$work/old"
failed=0

lost=0
reported=0
before_read=0
after_commit=0
for ((run = 1; run <= runs; run++)); do
  rm -rf "$work/files" && mkdir "$work/files"
  for ((i = 0; i < 400; i++)); do cp "$work/old" "$work/files/f$i.pow"; done
  # The run starts first; the rewrite follows at a random moment while it runs.
  err=$(cd "$work/files" && python3 - "$binary" <<'EOF'
import glob, os, random, subprocess, sys, time
path = "f0.pow"
before = os.stat(path)
run = subprocess.Popen([sys.argv[1], "convert", "-q"] + sorted(glob.glob("./*.pow")),
                       stderr=subprocess.PIPE)
time.sleep(random.uniform(0, 0.1))
with open(path, "r+b") as f:
    f.write(b"9")  # record 1, field 1: 1 becomes 9, the size stays
os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
sys.stdout.write(run.communicate()[1].decode())
EOF
  ) || true
  if [[ $err == *"f0.pow: changed while being converted"* ]]; then
    reported=$((reported + 1))
  elif [[ $(head -c 1 "$work/files/f0.pow") == 9 ]]; then
    after_commit=$((after_commit + 1))  # the rewrite went into the new file
  elif [[ $(sed -n 11p "$work/files/f0.pow") == " 9 "* ]]; then
    before_read=$((before_read + 1))  # converted from the rewritten bytes
  else
    lost=$((lost + 1))  # converted from the bytes before the rewrite, and nothing said
  fi
done
echo "rewrite with the time put back: runs $runs, before the reading $before_read, after the" \
  "commit $after_commit, reported changed $reported, lost silently $lost"
((lost == 0)) || failed=1

rm -rf "$work/files" && mkdir "$work/files"
for ((i = 0; i < 100; i++)); do
  cp "$work/old" "$work/files/f$i.pow"
  ln "$work/files/f$i.pow" "$work/files/g$i.pow"
done
err=$(cd "$work/files" && "$binary" convert -b ./*.pow 2>&1) || true
changed=$(grep -c 'changed while being converted' <<<"$err" || true)
echo "convert -b of 200 names of 100 files: $(tail -n 1 <<<"$err"); false changes: $changed"
((changed == 0)) || failed=1

rm -rf "$work/files" && mkdir "$work/files"
cp "$work/old" "$work/files/a.pow"
cp "$work/old" "$work/files/b.pow"
echo "not a temporary file" >"$work/files/.powconv-ABCDEFGH"
chown 65534:65534 "$work/files/.powconv-ABCDEFGH"
"$binary" convert -o "$work/files/.powconv-REAL0001" "$work/old" 2>/dev/null
ln "$work/files/b.pow" "$work/files/.powconv-old-REAL0002"
err=$(cd "$work/files" && "$binary" convert ./a.pow ./b.pow 2>&1) || true
left=$(cd "$work/files" && ls -A | tr '\n' ' ')
echo "leftovers: $err; left: $left"
[[ -f $work/files/.powconv-ABCDEFGH && ! -e $work/files/.powconv-REAL0001 &&
  ! -e $work/files/.powconv-old-REAL0002 ]] || failed=1
exit "$failed"
