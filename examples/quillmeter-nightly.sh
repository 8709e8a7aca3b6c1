#!/usr/bin/env bash
# The nightly job of a BBS kept on Linux: runs quillmeter in the BBS directory, appends both
# of its streams to a log under a line with the date, says which outcome the status means, and
# ends with the program's own status, for cron or a systemd timer to see.
#
#   quillmeter-nightly.sh [--conf FILE] [--verbose] BBS-DIRECTORY [POLICY...]
#
# The policy is the arguments after the directory, or else POLICY= in the conf file: the one
# --conf names, else $QUILLMETER_CONF, else /etc/quillmeter/nightly.conf, else
# quillmeter-nightly.conf next to this script. The conf may also set LOG= (default: QUILLM.OUT
# in the BBS directory) and PROGRAM= (default: quillmeter on the PATH). Its lines are read as
# KEY=value, never run.
#
# Quiet when the night completes, so cron mails nothing; on any other status the night's block
# of the log also goes to the error stream, for cron's mail or systemd's journal. --verbose
# prints it every night. A log that cannot be appended to is said on the error stream, and the
# program still runs, its output going there instead.
set -u

usage="usage: $0 [--conf FILE] [--verbose] BBS-DIRECTORY [POLICY...]"
conf=""
verbose=0
while [ $# -gt 0 ]; do
  case "$1" in
    --conf)
      [ $# -ge 2 ] || {
        echo "$usage" >&2
        exit 2
      }
      conf=$2
      shift 2
      ;;
    --conf=*)
      conf=${1#--conf=}
      shift
      ;;
    --verbose)
      verbose=1
      shift
      ;;
    --)
      shift
      break
      ;;
    -*)
      echo "$usage" >&2
      exit 2
      ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "$usage" >&2
  exit 2
fi

# The board as given, relative or absolute, resolved once.
if ! board=$(cd -- "$1" 2>/dev/null && pwd -P); then
  echo "quillmeter-nightly: $1 is no directory to run in" >&2
  exit 2
fi
shift

# The conf: named, else from the environment, else the system's, else beside this script.
here=$(cd -- "$(dirname -- "$0")" && pwd)
if [ -z "$conf" ] && [ -n "${QUILLMETER_CONF:-}" ]; then
  conf=$QUILLMETER_CONF
fi
if [ -n "$conf" ]; then
  if [ ! -f "$conf" ] || [ ! -r "$conf" ]; then
    echo "quillmeter-nightly: cannot read the conf $conf" >&2
    exit 2
  fi
elif [ -f /etc/quillmeter/nightly.conf ]; then
  conf=/etc/quillmeter/nightly.conf
elif [ -f "$here/quillmeter-nightly.conf" ]; then
  conf="$here/quillmeter-nightly.conf"
fi
policy="Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log"
log=""
program="quillmeter"
if [ -n "$conf" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      POLICY=*) policy="${line#POLICY=}" ;;
      LOG=*) log="${line#LOG=}" ;;
      PROGRAM=*) program="${line#PROGRAM=}" ;;
    esac
  done <"$conf"
fi
if [ $# -gt 0 ]; then
  words=("$@")
else
  read -r -a words <<<"$policy"
fi
[ -n "$log" ] || log="$board/QUILLM.OUT"
case "$log" in
  /*) ;;
  *) log="$board/$log" ;;
esac

# Run as root, a new log is the board's, as USERS.BBS is: a later night as the BBS's user must
# still append to it.
if [ ! -e "$log" ] && [ "$(id -u)" -eq 0 ] && [ -f "$board/USERS.BBS" ]; then
  if (umask 077 && : >>"$log") 2>/dev/null; then
    chown --reference="$board/USERS.BBS" -- "$log" 2>/dev/null
    chmod --reference="$board/USERS.BBS" -- "$log" 2>/dev/null
  fi
fi
# The night goes to the log as it happens; where the log cannot be appended to, to the error
# stream, and the night still happens.
if { : >>"$log"; } 2>/dev/null; then
  logged=1
  exec 3>>"$log"
  start=$(stat -c %s -- "$log")
else
  echo "quillmeter-nightly: cannot append to the log $log; this night's output follows here" >&2
  logged=0
  exec 3>&2
fi

# The program as it would be run: a path as given, else the first on the PATH.
missing=""
case "$program" in
  */*)
    if [ ! -e "$program" ]; then
      missing="not found"
    elif [ -d "$program" ] || [ ! -x "$program" ]; then
      missing="not executable"
    fi
    ;;
  *)
    if ! type -P -- "$program" >/dev/null; then
      missing="not found"
      IFS=: read -r -a dirs <<<"$PATH"
      for dir in "${dirs[@]}"; do
        [ -f "${dir:-.}/$program" ] && missing="not executable"
      done
    fi
    ;;
esac

{
  echo "=== $(date '+%Y-%m-%d %H:%M:%S') $program ${words[*]} in $board"
  echo "=== conf: ${conf:-none, the built-in policy}"
} >&3
if [ -n "$missing" ]; then
  echo "quillmeter-nightly: could not run $program: $missing" >&3
  [ "$missing" = "not found" ] && status=127 || status=126
elif ! cd -- "$board"; then
  echo "quillmeter-nightly: cannot enter $board" >&3
  status=2
else
  "$program" "${words[@]}" </dev/null >&3 2>&1
  status=$?
fi
case $status in
  0) outcome="done: the rewritten user base is in place" ;;
  255) outcome="the swap did not complete, or MAINT.TMP was found: see this log and RECOVERING FROM AN INTERRUPTED SWAP in the manual" ;;
  2 | 126 | 127) outcome="the program did not run: nothing was changed" ;;
  *) outcome="nothing was swapped: the .BBS files are as they were, or as the run's recovery of an earlier swap left them" ;;
esac
echo "=== status $status: $outcome" >&3
exec 3>&-

# Quiet on success; otherwise the night's block for cron's mail or the journal too.
if [ "$logged" -eq 1 ] && { [ "$status" -ne 0 ] || [ "$verbose" -eq 1 ]; }; then
  tail -c +$((start + 1)) -- "$log" >&2
fi
exit "$status"
