#!/usr/bin/env bash
# The Debian package built from this build: lintian finds no error or warning,
# the files lie where the Filesystem Hierarchy Standard puts them, the menu
# entry is valid, and the vorn command, unpacked into a throw-away root, loads
# its module from beside the real file (without a display it then says so in
# one line and ends with exit code 0).
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

package=$("$(dirname "$0")/../../scripts/package-deb" "$build")
[ "$(basename "$package")" = vorn_5.0-1_amd64.deb ] || fail "package named $(basename "$package")"
# Packed again, later, from the same build, by someone whose files are private
# (umask 077) and whose locale and time zone differ: the same bytes.
cp "$package" "$work/first.deb"
sleep 1.1
(umask 077 && LANG=C LC_ALL=C TZ=Pacific/Kiritimati "$(dirname "$0")/../../scripts/package-deb" "$build" >/dev/null) ||
  fail "packing under umask 077 failed"
cmp -s "$package" "$work/first.deb" || fail "two packings of the same build differ"
lintian --fail-on error,warning "$package" ||
  fail "lintian: $(lintian "$package" 2>&1)"

dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\./||; s| ->.*||' | sort > "$work/files"
for f in usr/bin/vorn usr/lib/vorn/Vorn usr/lib/vorn/vorn-program.so usr/lib/vorn/vorn-capture.so usr/share/vorn/Vorn.chm \
         usr/share/vorn/help/index.html usr/share/applications/org.vorn.vorn.desktop usr/share/kglobalaccel/org.vorn.vorn.desktop \
         usr/share/icons/hicolor/scalable/apps/org.vorn.vorn.svg \
         usr/share/man/man1/vorn.1.gz usr/share/doc/vorn/copyright usr/share/doc/vorn/changelog.Debian.gz \
         usr/share/doc/vorn/changelog.gz usr/share/metainfo/org.vorn.vorn.metainfo.xml; do
  grep -qx "$f" "$work/files" || fail "$f not in the package"
done
for size in 16 22 24 32 48 64 128 256; do
  grep -qx "usr/share/icons/hicolor/${size}x${size}/apps/org.vorn.vorn.png" "$work/files" || fail "no ${size}px icon"
done
# Nothing outside /usr.
! grep -v '^usr' "$work/files" | grep -v '^$' | grep -q . || fail "outside /usr: $(grep -v '^usr' "$work/files")"

dpkg-deb -x "$package" "$work/root"
[ "$(readlink "$work/root/usr/bin/vorn")" = ../lib/vorn/Vorn ] || fail "usr/bin/vorn leads to $(readlink "$work/root/usr/bin/vorn")"
desktop-file-validate "$work/root/usr/share/applications/org.vorn.vorn.desktop" || fail "invalid menu entry"
# Every remark of the release's validator but the two the metadata expects
# (see its comment): no homepage (AppStream 1.0), and a developer tag that
# validators before 1.0 do not know.
appstreamcli validate --pedantic --no-net "$work/root/usr/share/metainfo/org.vorn.vorn.metainfo.xml" >"$work/as.txt" 2>&1 ||
  true
grep -q 'Validation' "$work/as.txt" || fail "AppStream: $(cat "$work/as.txt")"
! grep -E '^[IWEP]: ' "$work/as.txt" | grep -Evq ': (url-homepage-missing|unknown-tag developer)$' ||
  fail "AppStream remarks: $(cat "$work/as.txt")"
grep -qx 'Exec="/usr/bin/vorn"' "$work/root/usr/share/applications/org.vorn.vorn.desktop" || fail "menu entry: $(grep Exec "$work/root/usr/share/applications/org.vorn.vorn.desktop")"
grep -qx 'Exec="/usr/bin/vorn" --capture' "$work/root/usr/share/applications/org.vorn.vorn.desktop" || fail "no action Capturar"
grep -qx 'Exec="/usr/bin/vorn" --settings' "$work/root/usr/share/applications/org.vorn.vorn.desktop" || fail "no action Configurar"
[ "$(readlink "$work/root/usr/share/kglobalaccel/org.vorn.vorn.desktop")" = ../applications/org.vorn.vorn.desktop ] || fail "KDE's shortcuts do not see the entry"
grep -qx 'Icon=org.vorn.vorn' "$work/root/usr/share/applications/org.vorn.vorn.desktop" || fail "the menu entry's icon is not the theme's"
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$work/root/usr/share/applications/org.vorn.vorn.desktop" ||
  fail "the menu entry asks nothing of KWin"
dpkg-deb -f "$package" Depends | grep -q 'libqt6widgets6' || fail "Depends: $(dpkg-deb -f "$package" Depends)"
# Ajuda needs xdg-open and xdg-mime.
dpkg-deb -f "$package" Depends | grep -q 'xdg-utils' || fail "Depends: $(dpkg-deb -f "$package" Depends)"
[ "$(dpkg-deb -f "$package" Suggests)" = "xchm, gnome-shell-extension-appindicator" ] ||
  fail "Suggests: $(dpkg-deb -f "$package" Suggests)"

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
set +e
output=$(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "$work/root/usr/bin/vorn" 2>&1)
code=$?
set -e
[ $code -eq 0 ] || fail "exit code $code: $output"
case "$output" in
  *"cannot load"*) fail "the module was not found: $output" ;;
  Vorn:*) ;;
  *) fail "unexpected output: $output" ;;
esac
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || fail "more than one line: $output"
echo "package: $(stat -c %s "$package") bytes"
