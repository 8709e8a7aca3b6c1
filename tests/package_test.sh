#!/usr/bin/env bash
# Builds the .deb of the program and its manual page, unpacks it into a scratch root and runs
# the installed binary once on a sample user base. The manual page must render without
# warnings.
set -euo pipefail
build="$1"
source="$2"
scratch=$(mktemp -d /tmp/quill-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# groff and man report warnings but still exit 0: any text on the error stream fails.
warnings=$(groff -ww -z -man "$source/doc/quillmeter.1" 2>&1)
warnings+=$(MANWIDTH=80 man --warnings -l "$source/doc/quillmeter.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "the manual page renders with warnings: $warnings" >&2; exit 1; }
(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/quillmeter_*.deb)
contents=$(dpkg-deb --contents "$deb")
grep -q './usr/bin/quillmeter$' <<<"$contents"
grep -q './usr/share/man/man1/quillmeter.1.gz$' <<<"$contents"
grep -q './usr/share/doc/quillmeter/copyright$' <<<"$contents"
grep -q './usr/share/doc/quillmeter/changelog.gz$' <<<"$contents"
for example in quillmeter-nightly.sh quillmeter-nightly.conf quillmeter-nightly.service \
  quillmeter-nightly.timer NIGHTLY.BAT; do
  grep -q "./usr/share/doc/quillmeter/examples/$example\$" <<<"$contents" ||
    { echo "the package lacks the example $example" >&2; exit 1; }
done
# The nightly script's conf, where the script looks first, kept across upgrades as a conffile.
grep -q './etc/quillmeter/nightly.conf$' <<<"$contents" ||
  { echo "the package lacks /etc/quillmeter/nightly.conf" >&2; exit 1; }
dpkg-deb -e "$deb" "$scratch/control"
grep -qx /etc/quillmeter/nightly.conf "$scratch/control/conffiles" ||
  { echo "/etc/quillmeter/nightly.conf is no conffile of the package" >&2; exit 1; }
# Debian's own checks: no error and no warning (root's run prints a notice, not a tag).
lintian --fail-on error,warning --suppress-tags-from-file /dev/null "$deb" 2>/dev/null
dpkg -x "$deb" "$scratch/root"

mkdir "$scratch/bbs"
"$build/make_userbase" "$scratch/bbs" --users 50 --seed 2
cp "$scratch/bbs/USERS.BBS" "$scratch/users.before"
(cd "$scratch/bbs" && setsid "$scratch/root/usr/bin/quillmeter" Ram3 Del30 Kil5 Log </dev/null >/dev/null)
cmp -s "$scratch/bbs/USERS.BAK" "$scratch/users.before"
test -s "$scratch/bbs/RATIO.LOG"
echo "installed $(basename "$deb") and ran it"
