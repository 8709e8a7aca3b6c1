#!/usr/bin/env bash
# The morning after, as a sysop sees it through the built program: ten nights through the
# nightly script of examples/ on a board whose users call between nights, then what the log
# holds, --list over a damaged folder, a link and UNRECORD, a restore of a date and back that
# keeps the generation's name (and one written to in between that does not), the dry run's
# lines about the history, where a bulletin was looked for, and a board that kept nothing.
#   morning_test.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d /tmp/quill-morning.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/job"
ln -s "$build/quillmeter" "$scratch/bin/quillmeter"
export PATH="$scratch/bin:$PATH"
cp "$source/examples/quillmeter-nightly.sh" "$scratch/job/"
job="$scratch/job/quillmeter-nightly.sh"
bbs="$scratch/bbs"
log="$bbs/QUILLM.OUT"
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Under AddressSanitizer, libfaketime is loaded before its runtime, which is harmless here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# The program on 2027-01-DAY at 03:00, as the clock of a night reads; the stat calls are the
# system's own, which libfaketime would otherwise change.
on() {
  local day=$1
  shift
  NO_FAKE_STAT=1 faketime -f "@2027-01-$day 03:00:00" "$@" </dev/null
}

# A caller's session: a byte of the first user's record the policy never reads.
call() {
  printf '%s' "$1" | dd of="$bbs/USERS.BBS" bs=1 seek=60 conv=notrunc status=none
}

# Whether the log (or a file) holds the text.
holds() {
  grep -Fq -- "$2" "$1"
}

mkdir "$bbs"
"$build/make_userbase" "$bbs" --users 300 --seed 1990 --today 2026-12-31 >/dev/null
for day in 01 02 03 04 05 06 07 08 09 10; do
  on "$day" "$job" "$bbs" >/dev/null || fail "night $day: status $?"
  call "${day: -1}"
done

# Every night has its user lines, what it did and what it kept, and no empty line per user.
[ "$(grep -c '^=== status 0' "$log")" -eq 10 ] || fail "not ten completed nights in the log"
[ "$(grep -c '^Done: ' "$log")" -eq 10 ] || fail "not ten Done lines"
[ "$(grep -c '^Kept: ' "$log")" -eq 10 ] || fail "not ten Kept lines"
# Nine generations moved aside, seven kept: the two oldest removed, each said once.
[ "$(grep -c '^Removed: ' "$log")" -eq 2 ] || fail "not two Removed lines"
holds "$log" 'Removed: QUILLM.HIS\20270102, the user base as it was before the run of 2027-01-02 (beyond --keep=7)' ||
  fail "the first removal is not said"
awk '/^=== [0-9]/ { users = 0; empty = 0 }
     /^  > User : / { users++ }
     /^$/ { empty++ }
     /^=== status/ { if (users < 100 || empty > 20) { print users, empty; bad = 1 } }
     END { exit bad }' "$log" || fail "a night without its user lines, or with an empty line per user"
holds "$log" "Kept: the user base as it was before this run in USERS.BAK, LASTREAD.BAK and COMBINED.BAK, and 7 earlier in QUILLM.HIS" ||
  fail "the tenth night's Kept line"

# The listing, with what a sysop or another program may leave in QUILLM.HIS.
cp -a "$bbs" "$scratch/listed"
rm "$scratch/listed/QUILLM.HIS/20270103/COMBINED.BBS"
ln -s /tmp "$scratch/listed/QUILLM.HIS/19990101"
mkdir "$scratch/listed/QUILLM.HIS/UNRECORD"
echo "nobody's" >"$scratch/listed/QUILLM.HIS/UNRECORD/USERS.BAK"
before=$(cd "$scratch/listed" && find . -printf '%p %s %T@\n' | sort)
(cd "$scratch/listed" && on 11 quillmeter --list) >"$scratch/list" || fail "--list: status $?"
after=$(cd "$scratch/listed" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "--list changed the board"
for line in 'Kept in QUILLM.HIS, newest first:' \
  '  QUILLM.HIS\20270109: ' \
  '  QUILLM.HIS\20270103: damaged (its record or its files do not match), left alone' \
  '  QUILLM.HIS\19990101: not a folder, left alone' \
  '  QUILLM.HIS\UNRECORD: .BAK files no record vouched for, never restored, 1 KB' \
  'QUILLM.HIS takes ' \
  'USERS.BAK, LASTREAD.BAK and COMBINED.BAK: ' \
  'A plain --restore would put back the user base of '; do
  holds "$scratch/list" "$line" || fail "--list lacks \"$line\""
done
[ "$(grep -n 'QUILLM.HIS\\20270109' "$scratch/list" | cut -d: -f1)" -lt \
  "$(grep -n 'QUILLM.HIS\\20270104' "$scratch/list" | cut -d: -f1)" ] || fail "--list is not newest first"

# A restore of a date and back, then a night: the date finds the same bytes again.
cd "$bbs"
on 10 quillmeter --restore=2027-01-05 >/dev/null || fail "--restore=2027-01-05: status $?"
cp USERS.BBS "$scratch/users-0105"
on 10 quillmeter --restore >/dev/null || fail "the plain --restore back: status $?"
on 11 "$job" "$bbs" >/dev/null || fail "night 11: status $?"
[ -d QUILLM.HIS/20270105 ] || fail "the generation of 2027-01-05 is not filed under its date again"
on 11 quillmeter --restore=2027-01-05 >/dev/null || fail "--restore=2027-01-05 again: status $?"
cmp -s USERS.BBS "$scratch/users-0105" || fail "--restore=2027-01-05 brought back other bytes"

# The same with the BBS writing between: another user base, filed under the day it was
# displaced (the unchanged one of 2027-01-10 kept its name too, as 20270110.2), and
# 2027-01-05 is no longer kept. The restore says what it takes out of use.
call X
on 11 quillmeter --restore --dry-run >"$scratch/dry" || fail "the restore's dry run: status $?"
holds "$scratch/dry" "USERS.BBS was written to since the run of 2027-01-11; the restore moves it, with those writes, into the .BAK files" ||
  fail "the restore's dry run does not say USERS.BBS was written to"
on 11 quillmeter --restore >"$scratch/out" || fail "the restore over a write: status $?"
holds "$scratch/out" "USERS.BBS was written to since the run of 2027-01-11" ||
  fail "the restore does not say USERS.BBS was written to"
on 12 "$job" "$bbs" >/dev/null || fail "night 12: status $?"
status=0
on 12 quillmeter --restore=2027-01-05 >/dev/null 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || fail "--restore=2027-01-05 after a write: status $status"
holds "$scratch/err" "Unable to restore: no kept generation of 2027-01-05 (see --list)" ||
  fail "--restore=2027-01-05 after a write: $(cat "$scratch/err")"
if [ ! -f QUILLM.HIS/20270111/USERS.BBS ] || cmp -s QUILLM.HIS/20270111/USERS.BBS "$scratch/users-0105"; then
  fail "the written generation is not filed under the day it was displaced: $(ls QUILLM.HIS)"
fi

# The dry run says what the night would do to the history.
on 13 quillmeter --dry-run --keep=2 Ram3 >"$scratch/dry" || fail "the dry run: status $?"
holds "$scratch/dry" "After the swap, --keep=2 would remove QUILLM.HIS\\" ||
  fail "the dry run does not foretell the pruning"
mv QUILLM.GEN "$scratch/QUILLM.GEN"
on 13 quillmeter --dry-run Ram3 >"$scratch/dry" || fail "the dry run without a record: status $?"
holds "$scratch/dry" "USERS.BAK, LASTREAD.BAK and COMBINED.BAK hold no generation this program recorded: the run moves them into QUILLM.HIS\\UNRECORD" ||
  fail "the dry run does not say the .BAK files go to UNRECORD"
mv "$scratch/QUILLM.GEN" QUILLM.GEN
cd "$scratch"

# Where a bulletin was looked for, in the run and the dry run.
mkdir "$scratch/txt"
"$build/make_userbase" "$scratch/txt" --users 5 --seed 2 --display-dir "TXT\\" >/dev/null
for mode in --dry-run Ram3; do
  status=0
  (cd "$scratch/txt" && quillmeter "$mode" </dev/null >/dev/null 2>"$scratch/err") || status=$?
  [ "$status" -eq 1 ] || fail "$mode with no display folder: status $status"
  holds "$scratch/err" "QUILLM.ASC is TXT/quillm.asc, in the display-file directory that CONFIG.RA names" ||
    fail "$mode does not say where QUILLM.ASC was looked for: $(cat "$scratch/err")"
done

# A board that kept nothing yet.
mkdir "$scratch/new"
"$build/make_userbase" "$scratch/new" --users 5 --seed 4 >/dev/null
status=0
(cd "$scratch/new" && quillmeter --restore </dev/null >/dev/null 2>"$scratch/err") || status=$?
[ "$status" -eq 1 ] || fail "a restore on a new board: status $status"
holds "$scratch/err" "Unable to restore: no earlier user base is kept here yet" ||
  fail "a restore on a new board: $(cat "$scratch/err")"

[ "$failures" -eq 0 ] || exit 1
echo "the morning after: ten nights told, the history listed, a restored date kept, the dry run's lines"
