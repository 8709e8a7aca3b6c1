# shellcheck shell=bash
# Sourced by the scripts: configures a preset of CMakePresets.json in its own folder,
# build/PRESET, and refuses a folder there that something else configured (a build of the
# README's install command, or one made by hand), so that no script turns a sysop's or a
# developer's own build into another.
configure_preset() {
  local preset=$1 folder="build/$1"
  if [ -f "$folder/CMakeCache.txt" ] &&
    ! grep -qxE "QUILL_PRESET:[A-Z]+=$preset" "$folder/CMakeCache.txt"; then
    echo "$folder was not configured by the preset $preset; move it aside or remove it" >&2
    return 1
  fi
  cmake --preset "$preset" >/dev/null
}
