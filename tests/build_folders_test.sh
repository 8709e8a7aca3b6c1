#!/usr/bin/env bash
# The builds leave each other alone: every preset has a folder of its own under build/, none
# of them the README's install folder, and a script configures a folder only where its own
# preset made it (a stand-in cmake records what would have run).
#   build_folders_test.sh SOURCE-DIR
set -euo pipefail
source=$1
scratch=$(mktemp -d /tmp/quill-folders.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Each preset names its own folder, build/PRESET, and only that.
# shellcheck disable=SC2016  # ${...} is CMake's, not the shell's
own='"binaryDir": "${sourceDir}/build/${presetName}"'
presets=$(grep -c '"displayName"' "$source/CMakePresets.json")
[ "$(grep -c '"binaryDir"' "$source/CMakePresets.json")" -eq "$presets" ] ||
  fail "a preset without a folder of its own"
[ "$(grep -cF -- "$own" "$source/CMakePresets.json")" -eq "$presets" ] ||
  fail "a preset builds outside build/PRESET"
# The README's install has a folder no preset takes.
grep -qF -- '-B build/install ' "$source/README.md" || fail "the README's install builds elsewhere"
grep -q '"name": "install"' "$source/CMakePresets.json" && fail "a preset is named install"

mkdir -p "$scratch/bin" "$scratch/tree"
cat >"$scratch/bin/cmake" <<'STAND_IN'
#!/bin/sh
echo "cmake $*" >>"$CMAKE_CALLS"
STAND_IN
chmod +x "$scratch/bin/cmake"
export CMAKE_CALLS="$scratch/calls" PATH="$scratch/bin:$PATH"
cd "$scratch/tree"
# shellcheck source=scripts/preset.sh
. "$source/scripts/preset.sh"

# A folder not made yet is the preset's to make.
configure_preset dev || fail "a new folder was refused"
[ "$(cat "$CMAKE_CALLS")" = "cmake --preset dev" ] || fail "a new folder: $(cat "$CMAKE_CALLS")"
# The preset's own folder is configured again.
mkdir -p build/dev build/windows build/release
printf 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\nQUILL_PRESET:STRING=dev\n' >build/dev/CMakeCache.txt
: >"$CMAKE_CALLS"
configure_preset dev || fail "the preset's own folder was refused"
[ "$(cat "$CMAKE_CALLS")" = "cmake --preset dev" ] || fail "its own folder: $(cat "$CMAKE_CALLS")"
# A folder someone configured by hand, or another preset's copied there, is left alone.
printf 'CMAKE_BUILD_TYPE:STRING=Release\nQUILL_TESTS:BOOL=OFF\n' >build/windows/CMakeCache.txt
printf 'QUILL_PRESET:STRING=release-gcc\n' >build/release/CMakeCache.txt
for preset in windows release; do
  : >"$CMAKE_CALLS"
  if said=$(configure_preset "$preset" 2>&1); then
    fail "build/$preset was configured by the preset $preset over another's build"
  fi
  [ "$said" = "build/$preset was not configured by the preset $preset; move it aside or remove it" ] ||
    fail "the refusal of build/$preset: $said"
  [ ! -s "$CMAKE_CALLS" ] || fail "cmake ran over build/$preset: $(cat "$CMAKE_CALLS")"
done

[ "$failures" -eq 0 ] || exit 1
echo "every preset in a folder of its own; a foreign build folder is never reconfigured"
