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

for file in bin/morrowlark bin/morrowlark-thumbnailer share/applications/morrowlark.desktop share/icons/hicolor/scalable/apps/morrowlark.svg \
            etc/pam.d/morrowlark; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done
[ -x "$prefix/bin/morrowlark" ] || fail "bin/morrowlark is not executable"
[ -x "$prefix/bin/morrowlark-thumbnailer" ] || fail "bin/morrowlark-thumbnailer is not executable"

# The installed decoding worker, started as the application starts it (its socket on descriptor 3), draws a picture:
# a PNG of 2 x 1 pixels asked for at 8 x 8 comes back as 2 x 1.
python3 - "$prefix/bin/morrowlark-thumbnailer" <<'PYTHON' || fail "the installed decoding worker did not draw a picture"
import fcntl, os, socket, struct, subprocess, sys, zlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00\x00\x00\xff")) + chunk(b"IEND", b""))
first, second = socket.socketpair()
# Above the descriptor the worker's end takes.
ours = socket.socket(fileno=fcntl.fcntl(first.fileno(), fcntl.F_DUPFD_CLOEXEC, 10))
first.close()
os.dup2(second.fileno(), 3)
second.close()
worker = subprocess.Popen([sys.argv[1]], stdin=subprocess.DEVNULL, pass_fds=[3])
os.close(3)
payload = struct.pack("<II", 8, 8) + png
ours.sendall(struct.pack("<II", 4, len(payload)) + payload)
answer = b""
while len(answer) < 16:
    more = ours.recv(65536)
    if not more:
        break
    answer += more
ours.close()
worker.wait(timeout=60)
kind, length, width, height = struct.unpack("<IIII", answer[:16])
sys.exit(0 if (kind, width, height) == (17, 2, 1) else 1)
PYTHON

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
