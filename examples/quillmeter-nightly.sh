#!/usr/bin/env bash
# The nightly job of a BBS kept on Linux: runs quillmeter in the BBS directory, appends both
# of its streams to a log under a line with the date, says which outcome the status means, and
# ends with the program's own status, for cron or a systemd timer to see.
#
#   quillmeter-nightly.sh BBS-DIRECTORY [POLICY...]
#
# The policy is the arguments after the directory, or else POLICY= in quillmeter-nightly.conf
# next to this script. That file may also set LOG= (default: QUILLM.OUT in the BBS directory)
# and PROGRAM= (default: quillmeter on the PATH). Its lines are read as KEY=value, never run.
set -u

here=$(cd "$(dirname "$0")" && pwd)
config="$here/quillmeter-nightly.conf"
policy="Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log"
log=""
program="quillmeter"

if [ $# -lt 1 ]; then
  echo "usage: $0 BBS-DIRECTORY [POLICY...]" >&2
  exit 2
fi
bbs="$1"
shift

if [ -f "$config" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      POLICY=*) policy="${line#POLICY=}" ;;
      LOG=*) log="${line#LOG=}" ;;
      PROGRAM=*) program="${line#PROGRAM=}" ;;
    esac
  done <"$config"
fi
if [ $# -gt 0 ]; then
  words=("$@")
else
  read -r -a words <<<"$policy"
fi
[ -n "$log" ] || log="$bbs/QUILLM.OUT"

if ! cd "$bbs"; then
  echo "$(date '+%Y-%m-%d %H:%M:%S') quillmeter-nightly: no BBS directory $bbs" >>"$log"
  exit 1
fi
{
  echo "=== $(date '+%Y-%m-%d %H:%M:%S') $program ${words[*]} in $bbs"
} >>"$log"
"$program" "${words[@]}" </dev/null >>"$log" 2>&1
status=$?
case $status in
  0) outcome="done: the rewritten user base is in place" ;;
  255) outcome="the swap did not complete, or MAINT.TMP was found: see this log and RECOVERING FROM AN INTERRUPTED SWAP in the manual" ;;
  *) outcome="nothing was swapped: the .BBS files are as they were, or as the run's recovery of an earlier swap left them" ;;
esac
echo "=== status $status: $outcome" >>"$log"
exit $status
