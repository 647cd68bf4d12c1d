#!/usr/bin/env bash
# `cpack -G DEB` makes photomend_VERSION_amd64.deb holding the programs, their files, the menu
# entry, icons, metadata and manual pages, with dependencies found from the binaries.
#   deb_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) version=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/photomend-deb-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) \
  || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb="$tmp/out/photomend_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$tmp/out" >&2; fail "no $(basename "$deb")"; }

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$tmp/files"
for f in /usr/bin/photomend /usr/bin/photomend-cli /usr/bin/photomend-server \
         /usr/share/photomend/haarcascade_frontalface_default.xml /usr/share/photomend/gallery/LICENSES.md \
         /usr/share/applications/photomend.desktop /usr/share/metainfo/photomend.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/photomend.png /usr/share/icons/hicolor/scalable/apps/photomend.svg \
         /usr/share/man/man1/photomend-cli.1.gz; do
  grep -qx -- "$f" "$tmp/files" || fail "$f is not in the package"
done
! grep -q "$build" "$tmp/files" || fail "the package holds build-tree paths"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libopencv-imgcodecs libqt6widgets6 libcurl4 libexiv2; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version"
echo "$(basename "$deb"): $(wc -l <"$tmp/files") entries; Depends: $depends"
