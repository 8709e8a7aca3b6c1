#!/usr/bin/env bash
# Two builds of the program timed in interleaved rounds on the same second night, to measure
# one change alone: each round prepares the board afresh (a first night, untimed, then the
# live files dated a minute back), times build one, prepares again, times build two; the order
# alternates from round to round. Prints the medians and ranges of each and of their ratio.
#   bench/pair.sh BEFORE AFTER [USERS] [ROUNDS] [POLICY...]
# USERS 1000, ROUNDS 21 and the policy A of bench/run.sh unless given. Work files go to
# BENCH_DIR (default /tmp/quillmeter-bench). Needs make_userbase from a build of the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
one=$(realpath "$1")
two=$(realpath "$2")
users=${3:-1000}
rounds=${4:-21}
shift $(($# < 4 ? $# : 4))
policy=("$@")
[ ${#policy[@]} -eq 0 ] && policy=(Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log)
work="${BENCH_DIR:-/tmp/quillmeter-bench}"
make=build/release/make_userbase
[ -x "$make" ] || make=build/dev/make_userbase
mkdir -p "$work"
base="$work/base-$users"
[ -f "$base/USERS.BBS" ] || { mkdir -p "$base" && "$make" "$base" --users "$users" --seed 1990 --today "$(date +%F)"; }

prepare() {
  rm -rf "$work/pair" && cp -r "$base" "$work/pair"
  (cd "$work/pair" && setsid "$1" "${policy[@]}" </dev/null >/dev/null 2>&1) || true
  touch -d "@$(($(date +%s) - 60))" "$work/pair"/USERS.BBS "$work/pair"/LASTREAD.BBS "$work/pair"/COMBINED.BBS
  sync
}
timed() {  # seconds of one run of build $1
  local start end
  start=$EPOCHREALTIME
  (cd "$work/pair" && setsid "$1" "${policy[@]}" </dev/null >/dev/null 2>&1) || true
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}
stats() {
  sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%.4f [%.4f-%.4f]", m, v[1], v[NR] }'
}
: >"$work/pairs"
for r in $(seq "$rounds"); do
  if [ $((r % 2)) -eq 1 ]; then
    prepare "$one"; a=$(timed "$one"); prepare "$two"; b=$(timed "$two")
  else
    prepare "$two"; b=$(timed "$two"); prepare "$one"; a=$(timed "$one")
  fi
  echo "$a $b" >>"$work/pairs"
done
echo "users $users, $rounds rounds: before $(awk '{ print $1 }' "$work/pairs" | stats) s," \
  "after $(awk '{ print $2 }' "$work/pairs" | stats) s, after/before $(awk '{ print $2 / $1 }' "$work/pairs" | stats)"
