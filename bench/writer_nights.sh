#!/usr/bin/env bash
# Nights with the BBS writing all the while: a writer updates one caller's record of USERS.BBS
# five times a second (open, write one record's bytes in place, close, as a BBS does when a
# caller logs off) while the nightly job runs over and over. Afterwards every record must hold
# the last write made to it: a run may refuse or take its swap back, but none may lose a
# completed write. Prints the counts; exits 1 when a write was lost.
#   bench/writer_nights.sh [NIGHTS] [USERS]      (200 and 20000; the dev build's binaries)
set -euo pipefail
cd "$(dirname "$0")/.."
nights=${1:-200}
users=${2:-20000}
bin=$(realpath "${QUILLMETER:-build/dev/quillmeter}")
make=${MAKE_USERBASE:-build/dev/make_userbase}
work=$(mktemp -d /tmp/quill-writer.XXXXXX)
writer=""
cleanup() {
  if [ -n "$writer" ]; then kill "$writer" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/bbs"
"$make" "$work/bbs" --users "$users" --all-stay 1 >/dev/null

# The writer: each write's record, text and the times it began and ended, a line each.
python3 - "$work/bbs/USERS.BBS" "$work/writes" "$users" <<'PY' &
import os, random, sys, time
path, log, users = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(7)
with open(log, "w", buffering=1) as out:
    n = 0
    while True:
        n += 1
        record = random.randrange(users)
        text = b"%08d" % n
        began = time.time()
        fd = os.open(path, os.O_RDWR)
        os.pwrite(fd, text, record * 158 + 60)
        os.close(fd)
        out.write("%d %s %.6f %.6f\n" % (record, text.decode(), began, time.time()))
        time.sleep(0.2)
PY
writer=$!

: >"$work/runs"
for ((night = 1; night <= nights; ++night)); do
  began=$(date +%s.%N)
  status=0
  (cd "$work/bbs" && "$bin" Ram3 Llow10 Lnor20 FnorD4 --keep=2 >/dev/null 2>>"$work/errors") ||
    status=$?
  echo "$status $began $(date +%s.%N)" >>"$work/runs"
done
kill "$writer"
wait "$writer" 2>/dev/null || true
writer=""

echo "refused before the swap: $(grep -c 'during the run' "$work/errors" || true);" \
  "swap taken back after a write in its window: $(grep -c 'during the swap' "$work/errors" || true)"
python3 - "$work/bbs/USERS.BBS" "$work/writes" "$work/runs" <<'PY'
import sys
users, writes, runs = sys.argv[1:4]
data = open(users, "rb").read()
last = {}
overlapping = 0
spans = [tuple(map(float, line.split()[1:])) for line in open(runs)]
statuses = {}
for line in open(runs):
    statuses[line.split()[0]] = statuses.get(line.split()[0], 0) + 1
for line in open(writes):
    record, text, began, ended = line.split()
    last[int(record)] = text
    if any(b <= float(ended) and float(began) <= e for b, e in spans):
        overlapping += 1
lost = [r for r, text in last.items() if data[r * 158 + 60:r * 158 + 68] != text.encode()]
print("nights: %d (exit status: count %s)" % (len(spans), statuses))
print("writes: %d, %d of them during a run; records written: %d; lost: %d"
      % (sum(1 for _ in open(writes)), overlapping, len(last), len(lost)))
sys.exit(1 if lost else 0)
PY
