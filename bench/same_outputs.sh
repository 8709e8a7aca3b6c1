#!/usr/bin/env bash
# Every output of a fixed sequence of runs, as digests, to tell whether a change kept the
# program's behaviour byte for byte: on a board of USERS users (100,000 by default), for each
# policy (A, B, K and Del10 Kil20 Log, as bench/run.sh names them) two nights a day apart, a
# dry run, --list, --restore and its dry run, and --restore=DATE of the first night's
# generation; after each, the digest of every file of the board (QUILLM.HIS included), of
# standard output and error, and the exit status. Records (QUILLM.GEN) are compared without
# the inodes and times they name.
#   bench/same_outputs.sh QUILLMETER MAKE_USERBASE OUT-FILE [USERS]
# Compare the OUT-FILEs of two builds with cmp. Needs libfaketime (Debian package faketime).
set -euo pipefail
bin=$(realpath "$1")
make=$(realpath "$2")
out=$3
users=${4:-100000}
work=$(mktemp -d /tmp/quill-same.XXXXXX)
trap 'rm -rf "$work"' EXIT
: >"$out"

# Runs the program on the board at a fixed time, then writes what it left.
run() {
  local when=$1 label=$2
  shift 2
  local status=0
  (cd "$work/bbs" && NO_FAKE_STAT=1 faketime -f "@$when" "$bin" "$@" \
    </dev/null >"$work/stdout" 2>"$work/stderr") || status=$?
  {
    echo "== $label: $* -> $status"
    echo "stdout $(sha256sum <"$work/stdout" | cut -c1-16) stderr $(sha256sum <"$work/stderr" | cut -c1-16)"
    (cd "$work/bbs" && find . -type f | LC_ALL=C sort | while read -r f; do
      case "$f" in
        # A record names files by inode and modification time, which differ from one run
        # of the sequence to the next: those and its checksum are left out.
        */QUILLM.GEN) echo "$(sed -E 's/ modified-ns [0-9]+ file [0-9]+\/[0-9]+//; /^checksum: /d' "$f" |
          sha256sum | cut -c1-16) $f (without inodes and times)" ;;
        *) echo "$(sha256sum <"$f" | cut -c1-16) $f" ;;
      esac
    done)
  } >>"$out"
}

declare -A policies=(
  [A]="Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log"
  [B]="Pass"
  [K]="Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del32767 Kil-32768 Log"
  [D]="Del10 Kil20 Log"
)
for name in A B D K; do
  rm -rf "$work/bbs"
  mkdir -p "$work/bbs/TXT"
  "$make" "$work/bbs" --users "$users" --seed 1990 --today 2027-01-04 --display-dir "TXT\\" >/dev/null
  read -r -a words <<<"${policies[$name]}"
  run "2027-01-04 03:00:00" "$name first night" "${words[@]}"
  run "2027-01-05 03:00:00" "$name second night" "${words[@]}" --keep=1
  run "2027-01-05 09:00:00" "$name dry run" --dry-run "${words[@]}"
  run "2027-01-05 09:01:00" "$name list" --list
  run "2027-01-05 09:02:00" "$name restore's dry run" --restore --dry-run
  run "2027-01-05 09:03:00" "$name restore" --restore
  run "2027-01-05 09:04:00" "$name restore by date" --restore=2027-01-04
done
echo "$(grep -c '^== ' "$out") runs described in $out"
