#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed programs from there: each
# must find the files it ships with under that prefix, not in the build tree, and the desktop
# entry and AppStream metadata must pass their validators.
#   install_test.sh BUILD_DIR VERSION TEST_DATA_DIR
set -euo pipefail
build=$1 version=$2 data=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/photomend-install-test.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to $2 seconds for the file $1 to hold a line matching $3.
wait_for_line() {
  for _ in $(seq 1 $(($2 * 10))); do
    grep -q -- "$3" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >/dev/null
prefix="$tmp/root/usr"
share="$prefix/share"

for f in bin/photomend bin/photomend-cli bin/photomend-server \
         share/photomend/haarcascade_frontalface_default.xml share/photomend/gallery/LICENSES.md \
         share/applications/photomend.desktop share/metainfo/photomend.metainfo.xml \
         share/icons/hicolor/scalable/apps/photomend.svg \
         share/man/man1/photomend.1.gz share/man/man1/photomend-cli.1.gz share/man/man1/photomend-server.1.gz; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 32 48 64 128 256; do
  icon="$share/icons/hicolor/${size}x${size}/apps/photomend.png"
  [ "$(file -b "$icon" | grep -o "$size x $size")" = "$size x $size" ] || fail "$icon is not a ${size}-pixel PNG"
done

# The menu entry and the metadata pass their validators, and the entry starts an installed program.
desktop-file-validate "$share/applications/photomend.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/photomend.metainfo.xml" >/dev/null || fail "appstreamcli validate"
grep -q '^MimeType=image/jpeg;image/png;image/tiff;image/webp;$' "$share/applications/photomend.desktop" \
  || fail "the desktop entry's MimeType"
exec_line=$(sed -n 's/^Exec=//p' "$share/applications/photomend.desktop")
[ "${exec_line#* }" = "%F" ] || fail "Exec must take the files as %F: $exec_line"
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec names ${exec_line%% *}, which is not installed"

# Every program tells the project's version.
for program in photomend photomend-cli photomend-server; do
  [ "$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" --version)" = "$program $version" ] \
    || fail "$program --version"
done

# The CLI finds its face cascade under the install's prefix.
"$prefix/bin/photomend-cli" automask "$data/messi5.jpg" --resolution 128 -o "$tmp/mask.png" -v 2>"$tmp/cli.log" \
  || { cat "$tmp/cli.log" >&2; fail "the installed photomend-cli automask"; }
grep -q "Face cascade $share/photomend/haarcascade_frontalface_default.xml" "$tmp/cli.log" \
  || { cat "$tmp/cli.log" >&2; fail "the CLI did not use the installed cascade"; }
[ -s "$tmp/mask.png" ] || fail "the CLI wrote no mask"

# The server reports the cascade and gallery it found before it binds its ports. It listens on
# a loopback address of its own (127.253.x.y: the C++ tests' peers stay below 127.251), never on
# 127.0.0.1 where a real server may run; were the ports taken anyway, it would end after the
# line this test needs.
host="127.253.$((($$ >> 8) & 255)).$((1 + ($$ & 255) % 254))"
"$prefix/bin/photomend-server" --host "$host" --data-dir "$tmp/server" 2>"$tmp/server.log" &
pids+=($!)
wait_for_line "$tmp/server.log" 30 "resources:" || { cat "$tmp/server.log" >&2; fail "the server did not start"; }
grep -q "face cascade $share/photomend/haarcascade_frontalface_default.xml, colour gallery $share/photomend/gallery, damage model $share/photomend/models/damage_detector.onnx" \
  "$tmp/server.log" || { cat "$tmp/server.log" >&2; fail "the server did not use the installed resources"; }

# The editor opens a scan offscreen, with its own settings and data in the temporary folder;
# the second photo is named as not opened.
mkdir -p "$tmp/home"
HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
  QT_QPA_PLATFORM=offscreen "$prefix/bin/photomend" --verbose "$data/scan16.tif" "$data/fruits.jpg" \
  >"$tmp/editor.log" 2>&1 &
pids+=($!)
wait_for_line "$tmp/editor.log" 60 "more photos given at start were not opened" \
  || { cat "$tmp/editor.log" >&2; fail "the installed editor did not open the scan"; }
grep -q "Chosen res" "$tmp/editor.log" || fail "the editor did not load the photo"
echo "installed into $tmp/root: every program ran and found its files"
