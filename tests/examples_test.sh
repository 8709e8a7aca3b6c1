#!/usr/bin/env bash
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
expect 0 "a policy from the config file" "quillmeter Ram5 Del90 in $bbs" -- "$bbs"

command -v shellcheck >/dev/null && { shellcheck "$source/examples/quillmeter-nightly.sh" ||
  fail "shellcheck"; }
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
