#!/usr/bin/env bash
# Times whole nightly runs of a Release build against the cost of merely writing the same bytes:
#   A  the typical nightly run with every option
#   K  every user stays, with Log: the most text a user can cost
#   B  a pass-through run (one unrecognised argument, defaults only)
# Each run is the second night of a board: a first night, untimed, leaves the .BAK files, their
# record, the bulletins and QUILLM.HIS as a real night finds them, so the move into QUILLM.HIS,
# the staged reports and every sync count. Its floor, timed in the same round, copies the
# three record files with cat and, for A and K, writes a file of the size of the bulletins and
# the log that run wrote, then syncs them. B/Fr sets B against a floor that writes its reports'
# bytes too, as A's and K's do. A second floor, bench/copy_floor.c, is the limit one thread
# reaches: the same record bytes and report bytes in 1 MiB writes, written back every 8 MiB
# and synced once; A/C, K/C and B/C set each run against it, timed in the same round with that
# run's own report bytes. Ratios are taken round by round; medians and ranges are printed,
# with users per second of A and the peak resident memory (GNU time's %M). A size whose runs
# would not fit on the disk of BENCH_DIR is skipped, and said so.
#
#   bench/run.sh [SIZES...]      default: 1000 10000 100000 1000000 10000000
# Needs GNU time (Debian package time). Work files go to BENCH_DIR (default /tmp/quillmeter-bench).
# QUILLMETER=PATH times that build of the program instead of the tree's (the floors and the
# boards are the tree's), for a table of before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 10000 100000 1000000 10000000)
runs="${RUNS:-5}"
work="${BENCH_DIR:-/tmp/quillmeter-bench}"

# shellcheck source=scripts/preset.sh
. scripts/preset.sh
configure_preset release
cmake --build --preset release -j "$(nproc)" --target quillmeter make_userbase copy_floor >/dev/null
bin=$(realpath "${QUILLMETER:-$top/build/release/quillmeter}")
copyFloor="$top/build/release/copy_floor"
mkdir -p "$work"

policyA=(Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log)
policyK=(Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del32767 Kil-32768 Log)
policyB=(X)

# A board of `base` after one untimed night of the policy given, in $work/run.
prepare() {
  local base="$1"
  shift
  rm -rf "$work/run" && cp -r "$base" "$work/run"
  (cd "$work/run" && setsid "$bin" "$@" </dev/null >/dev/null 2>&1) || true
  # Last written by the BBS a minute ago, as a night finds them: a file written within the
  # last two seconds is read a second time before the swap, which a night does not pay.
  touch -d "@$(($(date +%s) - 60))" "$work/run"/USERS.BBS "$work/run"/LASTREAD.BBS "$work/run"/COMBINED.BBS
  sync
}

# Runs a command in $work/run; prints "seconds peak-KB".
timed() {
  local start end
  start=$EPOCHREALTIME
  (cd "$work/run" && /usr/bin/time -f "%M" -o "$work/mem" "$@" </dev/null >/dev/null 2>"$work/err") || true
  end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }') $(cat "$work/mem")"
}

# The bytes of the bulletins and the log a run left in $work/run.
reportBytes() { cat "$work/run"/quillm.as? "$work/run"/quillm.an? "$work/run"/RATIO.LOG 2>/dev/null | wc -c; }

# The floor for a run that wrote `bytes` of reports: the record files copied, and that much more.
floor() {
  local bytes="$1"
  rm -f "$work/run"/U.copy "$work/run"/L.copy "$work/run"/C.copy "$work/run"/R.copy && sync
  timed sh -c "cat USERS.BBS > U.copy && cat LASTREAD.BBS > L.copy && cat COMBINED.BBS > C.copy &&
    head -c $bytes /dev/zero > R.copy && sync U.copy L.copy C.copy R.copy"
}

# The C floor for a run that wrote `bytes` of reports.
cfloor() {
  rm -f "$work/run"/?.floor && sync
  timed "$copyFloor" "$1"
}

stats() {  # median min max of a column of numbers
  sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%.2f [%.2f-%.2f]", m, v[1], v[NR] }'
}

printf '%-9s %-18s %-18s %-18s %-18s %-18s %-18s %-18s %9s %9s %9s %12s %7s %7s %7s\n' users \
  A/F K/F B/F B/Fr A/C K/C B/C "A s" "K s" "B s" "A users/s" "A KB" "K KB" "B KB"
for n in "${sizes[@]}"; do
  base="$work/base-$n"
  # The base, the board, its .BAK files, the kept generation and the floors' copies: about
  # six times the user base's 583 bytes a user, and a tenth more.
  need=$((n * 583 * 66 / 10))
  [ -f "$base/USERS.BBS" ] && need=$((need - n * 583))
  avail=$(df --output=avail -B1 "$work" | tail -n 1)
  if [ "$avail" -lt "$need" ]; then
    echo "$n users: skipped, the runs need $((need >> 30)) GiB and $work has $((avail >> 30)) GiB free"
    continue
  fi
  if [ ! -f "$base/USERS.BBS" ]; then
    mkdir -p "$base"
    "$top/build/release/make_userbase" "$base" --users "$n" --seed 1990 --today "$(date +%F)"
  fi
  prepare "$base" "${policyA[@]}"
  timed setsid "$bin" Ram3 >/dev/null  # warm-up
  : >"$work/rounds"
  for _ in $(seq "$runs"); do
    prepare "$base" "${policyA[@]}"
    read -r a am < <(timed setsid "$bin" "${policyA[@]}")
    read -r fa _ < <(floor "$(reportBytes)")
    read -r ca _ < <(cfloor "$(reportBytes)")
    prepare "$base" "${policyK[@]}"
    read -r k km < <(timed setsid "$bin" "${policyK[@]}")
    read -r fk _ < <(floor "$(reportBytes)")
    read -r ck _ < <(cfloor "$(reportBytes)")
    prepare "$base" "${policyB[@]}"
    read -r b bm < <(timed setsid "$bin" "${policyB[@]}")
    read -r fb _ < <(floor 0)
    read -r fbr _ < <(floor "$(reportBytes)")
    read -r cb _ < <(cfloor "$(reportBytes)")
    echo "$a $fa $k $fk $b $fb $am $km $bm $fbr $ca $ck $cb" >>"$work/rounds"
  done
  af=$(awk '{ print $1 / $2 }' "$work/rounds" | stats)
  kf=$(awk '{ print $3 / $4 }' "$work/rounds" | stats)
  bf=$(awk '{ print $5 / $6 }' "$work/rounds" | stats)
  bfr=$(awk '{ print $5 / $10 }' "$work/rounds" | stats)
  ac=$(awk '{ print $1 / $11 }' "$work/rounds" | stats)
  kc=$(awk '{ print $3 / $12 }' "$work/rounds" | stats)
  bc=$(awk '{ print $5 / $13 }' "$work/rounds" | stats)
  as=$(awk '{ print $1 }' "$work/rounds" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  ks=$(awk '{ print $3 }' "$work/rounds" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  bs=$(awk '{ print $5 }' "$work/rounds" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  am=$(awk '{ print $7 }' "$work/rounds" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  km=$(awk '{ print $8 }' "$work/rounds" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  bm=$(awk '{ print $9 }' "$work/rounds" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  printf '%-9s %-18s %-18s %-18s %-18s %-18s %-18s %-18s %9.3f %9.3f %9.3f %12.0f %7d %7d %7d\n' \
    "$n" "$af" "$kf" "$bf" "$bfr" "$ac" "$kc" "$bc" "$as" "$ks" "$bs" \
    "$(awk -v n="$n" -v s="$as" 'BEGIN { print n / s }')" "$am" "$km" "$bm"
done
