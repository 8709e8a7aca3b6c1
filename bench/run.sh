#!/usr/bin/env bash
# Times whole runs of a Release build against the cost of merely copying the user base:
#   A  the typical nightly run with every option
#   B  a pass-through run (one unrecognised argument, defaults only)
#   F  the floor: cat the three record files to new names and sync the copies
# For each size: one warm-up, then RUNS rounds of A, B and F on fresh copies of the same user
# base; A/F and B/F are taken round by round and their median printed, with users per second
# of A and the peak resident memory of A and B (GNU time's %M).
#
#   bench/run.sh [SIZES...]      default: 10000 100000 1000000
# Needs GNU time (Debian package time). Work files go to BENCH_DIR (default /tmp/quillmeter-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000 1000000)
runs="${RUNS:-5}"
work="${BENCH_DIR:-/tmp/quillmeter-bench}"

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quillmeter make_userbase >/dev/null
bin="$top/build-release/quillmeter"
mkdir -p "$work"

# Runs a command in a fresh copy of the user base; prints "seconds peak-KB".
timed() {
  local base="$1"; shift
  rm -rf "$work/run" && cp -r "$base" "$work/run"
  sync
  local start end
  start=$EPOCHREALTIME
  (cd "$work/run" && /usr/bin/time -f "%M" -o "$work/mem" "$@" </dev/null >/dev/null 2>"$work/err") || true
  end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }') $(cat "$work/mem")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

floor_copy='cat USERS.BBS > U.copy && cat LASTREAD.BBS > L.copy && cat COMBINED.BBS > C.copy && sync U.copy L.copy C.copy'
printf '%-9s %7s %7s %8s %8s %8s %12s %8s %8s\n' users A/F B/F "A s" "B s" "F s" "A users/s" "A KB" "B KB"
for n in "${sizes[@]}"; do
  base="$work/base-$n"
  if [ ! -f "$base/USERS.BBS" ]; then
    mkdir -p "$base"
    "$top/build-release/make_userbase" "$base" --users "$n" --seed 1990 --today "$(date +%F)"
  fi
  timed "$base" setsid "$bin" Ram3 >/dev/null  # warm-up
  : >"$work/rounds"
  for _ in $(seq "$runs"); do
    read -r a am < <(timed "$base" setsid "$bin" Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log)
    read -r b bm < <(timed "$base" setsid "$bin" X)
    read -r f _ < <(timed "$base" sh -c "$floor_copy")
    echo "$a $b $f $am $bm" >>"$work/rounds"
  done
  af=$(awk '{ print $1 / $3 }' "$work/rounds" | median)
  bf=$(awk '{ print $2 / $3 }' "$work/rounds" | median)
  as=$(awk '{ print $1 }' "$work/rounds" | median)
  bs=$(awk '{ print $2 }' "$work/rounds" | median)
  fs=$(awk '{ print $3 }' "$work/rounds" | median)
  am=$(awk '{ print $4 }' "$work/rounds" | median)
  bm=$(awk '{ print $5 }' "$work/rounds" | median)
  printf '%-9s %7.2f %7.2f %8.3f %8.3f %8.3f %12.0f %8d %8d\n' "$n" "$af" "$bf" "$as" "$bs" "$fs" \
    "$(awk -v n="$n" -v s="$as" 'BEGIN { print n / s }')" "$am" "$bm"
done
