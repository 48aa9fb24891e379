#!/usr/bin/env bash
# usage: install_check.sh CMAKE BUILD_DIR DESKTOP_FILE_VALIDATE
set -euo pipefail
cmake=$1 build=$2 validate=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "install_check: $*" >&2
  exit 1
}

for file in bin/morrowlark share/applications/morrowlark.desktop share/icons/hicolor/scalable/apps/morrowlark.svg \
            etc/pam.d/morrowlark; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done
[ -x "$prefix/bin/morrowlark" ] || fail "bin/morrowlark is not executable"

desktop="$prefix/share/applications/morrowlark.desktop"
"$validate" "$desktop" || fail "the launcher entry is not valid"
# A launcher finds the program on PATH and the icon by name in the icon theme, so both names must match the files.
grep -qx 'Exec=morrowlark' "$desktop" || fail "the launcher entry does not start the installed program"
grep -qx 'Icon=morrowlark' "$desktop" || fail "the launcher entry names another icon"

# The installed program starts in a private home, shows its first screen and ends.
home="$work/home"
mkdir -p "$home"
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$home" \
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  QT_QPA_PLATFORM=offscreen MORROWLARK_EXIT_AFTER_FIRST_PAINT=1 PATH="$prefix/bin:$PATH" \
  morrowlark) || fail "the installed program ended with status $?"
[ "$output" = "first paint" ] || fail "the installed program printed '$output' instead of its first paint"
