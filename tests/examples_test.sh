#!/usr/bin/env bash
# shellcheck disable=SC2015  # A && B || fail: fails when either is false, as meant
# The nightly job of examples/: the Linux script run against a scratch board for each outcome
# (0, 1 for a missing CONFIG.RA and for a directory another run holds, 255 for a MAINT.TMP
# left behind), its log lines and its status; the policy from its arguments and from the
# config file beside it; shellcheck; and the systemd units as systemd-analyze reads them.
#   examples_test.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d /tmp/quill-examples.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/job"
ln -s "$build/quillmeter" "$scratch/bin/quillmeter"
export PATH="$scratch/bin:$PATH"
cp "$source/examples/quillmeter-nightly.sh" "$scratch/job/"
job="$scratch/job/quillmeter-nightly.sh"
bbs="$scratch/bbs"
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

board() {
  rm -rf "$bbs"
  mkdir "$bbs"
  "$build/make_userbase" "$bbs" --users 20 --seed 3 >/dev/null
}

# Runs the job with the arguments given, and checks its status and that its log holds each
# of the patterns, in order, after a date line.
expect() {
  local want=$1 label=$2
  shift 2
  local patterns=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    patterns+=("$1")
    shift
  done
  shift
  local status=0
  "$job" "$@" </dev/null || status=$?
  [ "$status" -eq "$want" ] || fail "$label: status $status, not $want"
  local log="$bbs/QUILLM.OUT"
  grep -Eq '^=== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} quillmeter ' "$log" ||
    fail "$label: no date line in the log"
  for p in "${patterns[@]}"; do
    grep -Fq -- "$p" "$log" || fail "$label: the log lacks \"$p\""
  done
}

board
expect 0 "a night that completes" "=== status 0: done: the rewritten user base is in place" \
  -- "$bbs"
grep -Fq "quillmeter Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log in $bbs" \
  "$bbs/QUILLM.OUT" || fail "the default policy is not the one run"

board
rm "$bbs/CONFIG.RA"
expect 1 "a missing CONFIG.RA" "Unable to open CONFIG.RA: No such file or directory" \
  "=== status 1: nothing was swapped" -- "$bbs"

board
flock "$bbs" sleep 3 &
holder=$!
sleep 0.5
expect 1 "a directory another run holds" \
  "Unable to start: another run of quillmeter is using this directory" \
  "=== status 1: nothing was swapped" -- "$bbs"
wait "$holder"

board
echo "left over" >"$bbs/MAINT.TMP"
expect 255 "a MAINT.TMP left behind" \
  "Unable to start: MAINT.TMP exists, left by a swap that did not complete" \
  "=== status 255: the swap did not complete" -- "$bbs"

# The policy: the arguments first, else the config file beside the script.
board
expect 0 "a policy given as arguments" "quillmeter Pass in $bbs" -- "$bbs" Pass
board
printf 'POLICY=Ram5 Del90\n' >"$scratch/job/quillmeter-nightly.conf"
if [ ! -e /etc/quillmeter/nightly.conf ]; then
  expect 0 "a policy from the config file" "quillmeter Ram5 Del90 in $bbs" \
    "=== conf: $scratch/job/quillmeter-nightly.conf" -- "$bbs"
fi
# The conf named, then the environment's, before the system's and the one beside the script.
printf 'POLICY=Ram7 Del60\n' >"$scratch/named.conf"
printf 'POLICY=Ram8 Del50\n' >"$scratch/env.conf"
board
QUILLMETER_CONF="$scratch/env.conf" expect 0 "--conf FILE" "quillmeter Ram7 Del60 in $bbs" \
  "=== conf: $scratch/named.conf" -- --conf "$scratch/named.conf" "$bbs"
board
QUILLMETER_CONF="$scratch/env.conf" expect 0 "QUILLMETER_CONF" "quillmeter Ram8 Del50 in $bbs" \
  "=== conf: $scratch/env.conf" -- "$bbs"
status=0
"$job" --conf "$scratch/none.conf" "$bbs" 2>"$scratch/err" || status=$?
[ "$status" -eq 2 ] && grep -Fq "cannot read the conf $scratch/none.conf" "$scratch/err" ||
  fail "a --conf that is missing: status $status, $(cat "$scratch/err")"

# The board as given: a relative path is resolved once; anything but a directory is refused.
board
(cd "$scratch" && "$job" bbs Pass </dev/null >"$scratch/out" 2>&1) || fail "a relative board: status $?"
grep -Fq "quillmeter Pass in $bbs" "$bbs/QUILLM.OUT" || fail "a relative board: $(cat "$bbs/QUILLM.OUT")"
[ -s "$scratch/out" ] && fail "a night that completes printed $(cat "$scratch/out")"
status=0
"$job" "$scratch/nowhere" 2>"$scratch/err" || status=$?
[ "$status" -eq 2 ] && grep -Fq "$scratch/nowhere is no directory to run in" "$scratch/err" ||
  fail "no board: status $status, $(cat "$scratch/err")"

# Quiet on success, the night's block on the error stream otherwise, and with --verbose.
board
"$job" --verbose "$bbs" Pass </dev/null >/dev/null 2>"$scratch/err" || fail "--verbose: status $?"
grep -Fq "=== status 0: done" "$scratch/err" || fail "--verbose: $(cat "$scratch/err")"
board
rm "$bbs/CONFIG.RA"
status=0
"$job" "$bbs" </dev/null >/dev/null 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] && grep -Fq "Unable to open CONFIG.RA" "$scratch/err" &&
  grep -Fq "=== status 1: nothing was swapped" "$scratch/err" ||
  fail "a night that fails: status $status, stderr $(cat "$scratch/err")"

# A program that cannot be run says so, with the shell's statuses, never one of the program's.
for case in "$scratch/absent 127 not found" "$scratch/named.conf 126 not executable" \
  "quillmeter-absent 127 not found"; do
  read -r program want why <<<"$case"
  board
  printf 'PROGRAM=%s\n' "$program" >"$scratch/program.conf"
  status=0
  "$job" --conf "$scratch/program.conf" "$bbs" </dev/null 2>"$scratch/err" || status=$?
  [ "$status" -eq "$want" ] && grep -Fq "could not run $program: $why" "$scratch/err" ||
    fail "PROGRAM=$program: status $status, $(cat "$scratch/err")"
done

# A log that cannot be appended to: said, and the night still happens, told on stderr.
board
mkdir "$bbs/QUILLM.OUT"
status=0
"$job" "$bbs" Pass </dev/null 2>"$scratch/err" || status=$?
[ "$status" -eq 0 ] && grep -Fq "cannot append to the log $bbs/QUILLM.OUT" "$scratch/err" &&
  grep -Fq "=== status 0: done" "$scratch/err" ||
  fail "a log that cannot be appended to: status $status, $(cat "$scratch/err")"
[ -f "$bbs/USERS.BAK" ] || fail "a log that cannot be appended to: the night did not happen"

# From cron's environment: no HOME, a bare PATH.
board
env -i PATH="$scratch/bin:/usr/bin:/bin" "$job" "$bbs" Pass </dev/null >/dev/null 2>&1 ||
  fail "from cron's environment: status $?"

# Run as root, the log it creates is the board's, so the BBS's user's nights still append.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod a+rx "$scratch" "$scratch/job" "$scratch/bin"
  board
  chown -R 65534:65534 "$bbs"
  chmod 0660 "$bbs/USERS.BBS"
  "$job" "$bbs" Pass </dev/null >/dev/null 2>&1 || fail "a root night: status $?"
  [ "$(stat -c '%u:%g %a' "$bbs/QUILLM.OUT")" = "65534:65534 660" ] ||
    fail "a root night's log: $(stat -c '%u:%g %a' "$bbs/QUILLM.OUT")"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$job" "$bbs" Pass </dev/null >/dev/null 2>&1 ||
    fail "the BBS user's night after a root night: status $?"
  [ "$(grep -c '^=== status 0' "$bbs/QUILLM.OUT")" -eq 2 ] || fail "the BBS user's night was not logged"
fi

# Every shell script of the project, by shellcheck.
if command -v shellcheck >/dev/null; then
  scripts=()
  for f in "$source"/scripts/* "$source"/.ci/run "$source"/bench/*.sh "$source"/tests/*.sh \
    "$source"/tests/windows/*.sh "$source"/examples/*.sh; do
    [ -f "$f" ] && { head -n 1 "$f" | grep -q '^#!.*sh' || [[ $f == *.sh ]]; } && scripts+=("$f")
  done
  (cd "$source" && shellcheck -x "${scripts[@]}") || fail "shellcheck"
fi
if command -v systemd-analyze >/dev/null; then
  units="$scratch/units"
  mkdir "$units"
  sed "s|/usr/local/bin/quillmeter-nightly.sh|$job|" \
    "$source/examples/quillmeter-nightly.service" >"$units/quillmeter-nightly.service"
  cp "$source/examples/quillmeter-nightly.timer" "$units/"
  systemd-analyze verify --man=no "$units/quillmeter-nightly.service" \
    "$units/quillmeter-nightly.timer" || fail "systemd-analyze verify"
fi
grep -q $'\r$' "$source/examples/NIGHTLY.BAT" || fail "NIGHTLY.BAT lacks CR LF line ends"

[ "$failures" -eq 0 ] || exit 1
echo "the nightly job's examples: every outcome, shellcheck and the systemd units as expected"
