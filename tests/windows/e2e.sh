#!/usr/bin/env bash
# quillmeter.exe under Wine on the documented example and the failure cases that matter most,
# compared byte for byte with the files the Linux suite expects.
#   tests/windows/e2e.sh WINDOWS-BUILD LINUX-BUILD     (WINEPREFIX set and booted)
set -euo pipefail
exe="$(cd "$1" && pwd)/quillmeter.exe"
write_example="$(cd "$2" && pwd)/tests/write_example"
scratch=$(mktemp -d /tmp/quill-wine-e2e.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
policy=(Ram3 Llow10 Lnor20 FnorD4 FlowC5 Del30 Kil5 Log)

# Runs the program in $1 with the rest as arguments; status in $status, streams in $1/../out,err.
# $when, when set, is the night it runs on.
# Wine needs a moving clock: libfaketime with "@" starts it at the instant and lets it run.
# File times stay true (NO_FAKE_STAT), or Wine would take its prefix for out of date and
# rebuild it at every start.
run() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && NO_FAKE_STAT=1 timeout 120 faketime -f "${when:-@1990-11-06 02:30:05}" wine "$exe" "$@" \
    </dev/null >"$scratch/out" 2>"$scratch/err") || status=$?
}
# Every file below a directory with its checksum, to see that nothing changed.
state() { (cd "$1" && find . -type f -not -path './expected/*' -exec md5sum {} + | sort); }

# The typical run: every file as on Linux, the log's clock line allowed other seconds.
dir="$scratch/typical"
"$write_example" "$dir" >/dev/null
run "$dir" "${policy[@]}"
[ "$status" -eq 0 ] || fail "typical run: exit $status: $(cat "$scratch/err")"
for f in USERS.BBS LASTREAD.BBS COMBINED.BBS USERS.BAK LASTREAD.BAK COMBINED.BAK quillm.asc quillm.ans; do
  cmp -s "$dir/$f" "$dir/expected/$f" || fail "typical run: $f differs"
done
seconds='s/02:30:[0-9][0-9] 1990/02:30:SS 1990/'
cmp -s <(sed "$seconds" "$dir/RATIO.LOG") <(sed "$seconds" "$dir/expected/RATIO.LOG") ||
  fail "typical run: RATIO.LOG differs"
grep -q $'QUILLMETER - Call/ Message Ratio Checker - vers.: 1.2\r$' "$scratch/out" ||
  fail "typical run: standard output lacks the banner with CR LF"
# Standard output a file, as in the nightly batch: the user lines as text, and what the night
# did as its last lines.
grep -q $'^  > User : .* - Niveau : .* - Ratio : .*\r$' "$scratch/out" ||
  fail "typical run: standard output lacks the user lines"
grep -q $'^Done: .* users read, .*now hold .* users\r$' "$scratch/out" ||
  fail "typical run: standard output lacks the Done line"
grep -q $'^Kept: the user base as it was before this run in USERS.BAK, LASTREAD.BAK and COMBINED.BAK, and 0 earlier in QUILLM.HIS\r$' "$scratch/out" ||
  fail "typical run: standard output lacks the Kept line"
before=$(state "$dir")
run "$dir" --list
[ "$status" -eq 0 ] || fail "--list: exit $status: $(cat "$scratch/err")"
grep -q $'^A plain --restore would put back the user base of 5 users as it was before the run of 1990-11-06, from USERS.BAK, LASTREAD.BAK and COMBINED.BAK\r$' "$scratch/out" ||
  fail "--list: $(cat "$scratch/out")"
[ "$(state "$dir")" = "$before" ] || fail "--list: files changed"

# A MAINT.TMP left over: 255 and nothing changed.
dir="$scratch/leftover"
"$write_example" "$dir" >/dev/null
echo "left over" >"$dir/MAINT.TMP"
before=$(state "$dir")
run "$dir" "${policy[@]}"
[ "$status" -eq 255 ] || fail "MAINT.TMP left over: exit $status"
grep -q "Unable to start: MAINT.TMP exists" "$scratch/err" || fail "MAINT.TMP left over: no message"
[ "$(state "$dir")" = "$before" ] || fail "MAINT.TMP left over: files changed"

# COMBINED.BBS missing: 1 with the system's own message, nothing changed.
dir="$scratch/missing"
"$write_example" "$dir" >/dev/null
rm "$dir/COMBINED.BBS"
before=$(state "$dir")
run "$dir" "${policy[@]}"
[ "$status" -eq 1 ] || fail "COMBINED.BBS missing: exit $status"
# The system's text, without its own line end: one CR before the LF.
grep -qE $'^Unable to open COMBINED.BBS: [^\r]+\r$' "$scratch/err" ||
  fail "COMBINED.BBS missing: message $(cat -A "$scratch/err")"
[ "$(state "$dir")" = "$before" ] || fail "COMBINED.BBS missing: files changed"

# A display-file directory with a drive letter, as CONFIG.RA stores it.
bulletins="$WINEPREFIX/drive_c/quilltest"
rm -rf "$bulletins" && mkdir -p "$bulletins"
dir="$scratch/drive"
"$write_example" "$dir" "C:\\quilltest\\" >/dev/null
run "$dir" "${policy[@]}"
[ "$status" -eq 0 ] || fail "C: bulletins: exit $status: $(cat "$scratch/err")"
cmp -s "$bulletins/quillm.asc" "$dir/expected/quillm.asc" || fail "C: bulletins: quillm.asc"
cmp -s "$bulletins/quillm.ans" "$dir/expected/quillm.ans" || fail "C: bulletins: quillm.ans"
rm -rf "$bulletins"
# That directory missing: the run and the dry run say where the bulletin was looked for.
for mode in --dry-run Ram3; do
  run "$dir" "$mode"
  [ "$status" -eq 1 ] || fail "C: bulletins missing, $mode: exit $status"
  grep -Fq 'QUILLM.ASC is C:\quilltest\quillm.asc, in the display-file directory that CONFIG.RA names' "$scratch/err" ||
    fail "C: bulletins missing, $mode: $(cat "$scratch/err")"
done

# A run, then --restore puts the original back and a second --restore undoes it. The rename
# that never replaces is checked on its own by the Windows unit tests.
dir="$scratch/restore"
"$write_example" "$dir" >/dev/null
run "$dir" "${policy[@]}"
before=$(state "$dir")
run "$dir" --restore --dry-run
[ "$status" -eq 0 ] || fail "restore dry run: exit $status"
grep -q "would put back the previous user base of 5 users" "$scratch/out" ||
  fail "restore dry run: output $(cat "$scratch/out")"
run "$dir" --restore
[ "$status" -eq 0 ] || fail "restore: exit $status: $(cat "$scratch/err")"
cmp -s "$dir/USERS.BBS" "$dir/expected/USERS.BAK" || fail "restore: USERS.BBS is not the original"
run "$dir" --restore
# The same files; the record now says the live files are a generation a restore brought back.
[ "$(state "$dir" | grep -v ' ./QUILLM.GEN$')" = "$(echo "$before" | grep -v ' ./QUILLM.GEN$')" ] ||
  fail "second restore: not back to the run's result"
grep -q $'^live: 1990-11-06\r$' "$dir/QUILLM.GEN" || fail "second restore: the record names no restored generation"

# Without the record of a completed run, nothing is put back.
rm "$dir/QUILLM.GEN"
before=$(state "$dir")
run "$dir" --restore
[ "$status" -eq 1 ] || fail "restore without a record: exit $status"
grep -q "Unable to restore: no record that the .BAK files hold the user base" "$scratch/err" ||
  fail "restore without a record: message $(cat "$scratch/err")"
[ "$(state "$dir")" = "$before" ] || fail "restore without a record: files changed"

# Ten nights: the seven newest generations kept in QUILLM.HIS, one date brought back exactly,
# a plain --restore swapping back, then --keep=2 and --keep=0.
dir="$scratch/kept"
"$write_example" "$dir" >/dev/null
declare -a began
for night in 01 02 03 04 05 06 07 08 09 10; do
  began[10#$night]=$(cat "$dir/USERS.BBS" "$dir/LASTREAD.BBS" "$dir/COMBINED.BBS" | md5sum)
  when="@1990-11-$night 03:00:00" run "$dir" Ram3 Lnor20
  [ "$status" -eq 0 ] || fail "night $night: exit $status: $(cat "$scratch/err")"
  # The BBS's day: a byte of each live file changes.
  for f in USERS.BBS LASTREAD.BBS COMBINED.BBS; do
    printf '%b' "\\x$((40 + 10#$night))" | dd of="$dir/$f" bs=1 seek=60 conv=notrunc status=none
  done
done
kept_folders() { (cd "$dir/QUILLM.HIS" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' '); }
want="19901103 19901104 19901105 19901106 19901107 19901108 19901109 "
[ "$(kept_folders)" = "$want" ] || fail "ten nights: kept $(kept_folders), not $want"
grep -Fq "Removed: QUILLM.HIS\\19901102, the user base as it was before the run of 1990-11-02 (beyond --keep=7)" "$scratch/out" ||
  fail "night 10: no Removed line: $(tail -3 "$scratch/out")"
# The listing, over a damaged folder and UNRECORD, in a copy of the board.
cp -a "$dir" "$scratch/listed"
rm "$scratch/listed/QUILLM.HIS/19901103/COMBINED.BBS"
mkdir "$scratch/listed/QUILLM.HIS/UNRECORD"
echo "nobody's" >"$scratch/listed/QUILLM.HIS/UNRECORD/USERS.BAK"
run "$scratch/listed" --list
[ "$status" -eq 0 ] || fail "--list over a damaged folder: exit $status"
for line in '  QUILLM.HIS\19901103: damaged (its record or its files do not match), left alone' \
  '  QUILLM.HIS\UNRECORD: .BAK files no record vouched for, never restored, 1 KB' \
  '  QUILLM.HIS\19901109: 5 users, the user base as it was before the run of 1990-11-09'; do
  grep -Fq "$line" "$scratch/out" || fail "--list lacks \"$line\": $(cat "$scratch/out")"
done
tonight=$(cat "$dir/USERS.BBS" "$dir/LASTREAD.BBS" "$dir/COMBINED.BBS" | md5sum)
when="@1990-11-11 03:00:00" run "$dir" --restore=1990-11-05
[ "$status" -eq 0 ] || fail "restore of 1990-11-05: exit $status: $(cat "$scratch/err")"
[ "$(cat "$dir/USERS.BBS" "$dir/LASTREAD.BBS" "$dir/COMBINED.BBS" | md5sum)" = "${began[5]}" ] ||
  fail "restore of 1990-11-05: not the generation night 5 began with"
[ -e "$dir/QUILLM.HIS/19901105" ] && fail "restore of 1990-11-05: its folder is still there"
when="@1990-11-11 03:00:00" run "$dir" --restore
[ "$(cat "$dir/USERS.BBS" "$dir/LASTREAD.BBS" "$dir/COMBINED.BBS" | md5sum)" = "$tonight" ] ||
  fail "plain restore after a dated one: not swapped back"
# Put back unchanged, the generation of 1990-11-05 is filed under its own date again, and
# found by it with the same bytes.
when="@1990-11-12 03:00:00" run "$dir" Ram3
[ "$status" -eq 0 ] || fail "night 12: exit $status: $(cat "$scratch/err")"
[ -d "$dir/QUILLM.HIS/19901105" ] || fail "night 12: 1990-11-05 not filed under its date: $(kept_folders)"
when="@1990-11-12 04:00:00" run "$dir" --restore=1990-11-05
[ "$(cat "$dir/USERS.BBS" "$dir/LASTREAD.BBS" "$dir/COMBINED.BBS" | md5sum)" = "${began[5]}" ] ||
  fail "restore of 1990-11-05 again: not the generation night 5 began with"
when="@1990-11-12 04:00:00" run "$dir" --restore
when="@1990-11-13 03:00:00" run "$dir" Ram3 --keep=2
[ "$status" -eq 0 ] || fail "--keep=2: exit $status: $(cat "$scratch/err")"
# As the oldest kept, 1990-11-05 is the first --keep=2 removes.
[ "$(kept_folders)" = "19901110 19901111 " ] || fail "--keep=2: kept $(kept_folders)"
when="@1990-11-14 03:00:00" run "$dir" Ram3 --keep 0
[ "$status" -eq 0 ] || fail "--keep 0: exit $status: $(cat "$scratch/err")"
if [ ! -d "$dir/QUILLM.HIS" ] || [ -n "$(kept_folders)" ]; then fail "--keep 0: kept $(kept_folders)"; fi

# A board that kept nothing yet.
dir="$scratch/new"
"$write_example" "$dir" >/dev/null
run "$dir" --restore
[ "$status" -eq 1 ] || fail "restore on a new board: exit $status"
grep -q "Unable to restore: no earlier user base is kept here yet" "$scratch/err" ||
  fail "restore on a new board: $(cat "$scratch/err")"

# The nightly batch file of examples/, in a board of its own, for a night that completes and
# one that swaps nothing.
nightly="$(cd "$(dirname "$0")/../../examples" && pwd)/NIGHTLY.BAT"
for outcome in "done" notdone; do
  dir="$scratch/nightly-$outcome"
  "$write_example" "$dir" >/dev/null
  [ "$outcome" = notdone ] && rm "$dir/COMBINED.BBS"
  cp "$exe" "$dir/quillmeter.exe"
  # The batch file's own directory in place of C:\BBS; Wine's Z: is the root.
  win="Z:${dir//\//\\}"
  while IFS= read -r line; do
    case "$line" in
      "SET QUILL_BBS=C:\\BBS"*) printf 'SET QUILL_BBS=%s\r\n' "$win" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done <"$nightly" >"$dir/NIGHTLY.BAT"
  # A night that completes, ten times: QUILLM.OUT then tells every night.
  nights=1
  [ "$outcome" = "done" ] && nights=10
  for ((night = 6; night < 6 + nights; night++)); do
    # Wine itself may fail to start cmd on a loaded machine: a night whose batch file never
    # wrote its date line is run once more, and said.
    for attempt in 1 2; do
      before=$(grep -c '^=== ' "$dir/QUILLM.OUT" 2>/dev/null || true)
      (cd "$dir" && NO_FAKE_STAT=1 timeout 300 faketime -f "@1990-11-$(printf %02d $night) 02:30:05" \
        wine cmd /c NIGHTLY.BAT </dev/null >/dev/null 2>&1) || true
      [ "$(grep -c '^=== ' "$dir/QUILLM.OUT" 2>/dev/null || true)" != "$before" ] && break
      echo "NIGHTLY.BAT: Wine did not start the night of 1990-11-$night (attempt $attempt)" >&2
    done
  done
  case $outcome in
    done) want="quillmeter: done, the rewritten user base is in place" ;;
    notdone) want="quillmeter: nothing was swapped" ;;
  esac
  grep -q "$want" "$dir/QUILLM.OUT" 2>/dev/null ||
    fail "NIGHTLY.BAT ($outcome): QUILLM.OUT lacks \"$want\": $(cat "$dir/QUILLM.OUT" 2>&1)"
  if [ "$outcome" = "done" ]; then
    [ "$(grep -c "^$want" "$dir/QUILLM.OUT")" -eq 10 ] || fail "NIGHTLY.BAT: not ten nights done"
    [ "$(grep -c '^Done: ' "$dir/QUILLM.OUT")" -eq 10 ] || fail "NIGHTLY.BAT: not ten Done lines"
    # Each night under its own date line, with the policy and the board.
    [ "$(grep -c '^=== .* quillmeter Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log in Z:' "$dir/QUILLM.OUT")" -eq 10 ] ||
      fail "NIGHTLY.BAT: not ten date lines: $(grep '^===' "$dir/QUILLM.OUT")"
    [ "$(grep '^=== ' "$dir/QUILLM.OUT" | sort -u | wc -l)" -eq 10 ] ||
      fail "NIGHTLY.BAT: the date lines do not tell the nights apart: $(grep '^===' "$dir/QUILLM.OUT")"
    [ "$(grep -c '^Kept: ' "$dir/QUILLM.OUT")" -eq 10 ] || fail "NIGHTLY.BAT: not ten Kept lines"
    [ "$(grep -c '^Removed: ' "$dir/QUILLM.OUT")" -eq 2 ] || fail "NIGHTLY.BAT: not two Removed lines"
    [ "$(grep -c '^  > User : ' "$dir/QUILLM.OUT")" -ge 10 ] || fail "NIGHTLY.BAT: no user lines"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures Windows end-to-end check(s) failed" >&2
  exit 1
fi
echo "Windows end-to-end: every check passed"
