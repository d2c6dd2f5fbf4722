#!/usr/bin/env bash
# Installing into a folder, registering the menu entry and autostart for a user
# whose folders for them do not exist yet, registering again after the folder
# moved, and removing both.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/one place" >/dev/null
for f in Vorn vorn-program.so vorn-capture.so Vorn.chm vorn.png vorn.desktop help/index.html register-desktop register-autostart; do
  [ -e "$work/one place/$f" ] || fail "$f not installed"
done

export HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME=
mkdir -p "$HOME"
# A folder's entries bear an id of its own, never the package's.
only_entry() {
  names=$(ls "$1")
  case "$names" in
    org.vorn.vorn.folder-*.desktop) [ "$(printf '%s\n' "$names" | wc -l)" = 1 ] || fail "in $1: $names" ;;
    *) fail "in $1: $names" ;;
  esac
  printf '%s/%s' "$1" "$names"
}
applications="$HOME/.local/share/applications"
# An entry of an earlier register-desktop for this folder goes; another
# folder's stays.
mkdir -p "$applications"
printf '[Desktop Entry]\nExec="%s"\n' "$work/one place/Vorn" > "$applications/vorn.desktop"
printf '[Desktop Entry]\nExec="/elsewhere/Vorn"\n' > "$applications/org.vorn.vorn.desktop"
"$work/one place/register-desktop" >/dev/null
[ ! -e "$applications/vorn.desktop" ] || fail "the earlier entry for this folder stayed"
mv "$applications/org.vorn.vorn.desktop" "$work/package.desktop"
menu=$(only_entry "$applications")
grep -qx "Exec=\"$work/one place/Vorn\"" "$menu" || fail "menu entry: $(grep Exec "$menu")"
grep -qx "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2" "$menu" || fail "the menu entry asks nothing of KWin"
# The action Capturar runs a capture; KDE's shortcuts find the entry in their own folder.
grep -qx "Exec=\"$work/one place/Vorn\" --capture" "$menu" || fail "Capturar: $(grep Exec "$menu")"
# The action Configurar shows the running copy's window.
grep -qx "Exec=\"$work/one place/Vorn\" --settings" "$menu" || fail "Configurar: $(grep Exec "$menu")"
grep -qx "Actions=Capturar;Configurar;" "$menu" || fail "actions: $(grep Actions "$menu")"
shortcuts=$(only_entry "$HOME/.local/share/kglobalaccel")
cmp -s "$menu" "$shortcuts" || fail "no entry for KDE's shortcuts"
[ ! -e "$HOME/.config/autostart" ] || fail "autostart without being asked"
"$work/one place/register-autostart" >/dev/null
desktop=$(only_entry "$HOME/.config/autostart")
grep -qx "Exec=\"$work/one place/Vorn\"" "$desktop" || fail "autostart entry: $(grep Exec "$desktop")"
grep -qx "Icon=$work/one place/vorn.png" "$desktop" || fail "icon: $(grep Icon "$desktop")"

# Moved: the entries name the new place, and those of the old one go.
mv "$work/one place" "$work/other"
"$work/other/register-desktop" >/dev/null
desktop=$(only_entry "$HOME/.config/autostart")
menu=$(only_entry "$applications")
shortcuts=$(only_entry "$HOME/.local/share/kglobalaccel")
grep -qx "Exec=\"$work/other/Vorn\"" "$desktop" || fail "after the move: $(grep Exec "$desktop")"
grep -qx "Exec=\"$work/other/Vorn\"" "$menu" || fail "menu after the move: $(grep Exec "$menu")"

# Two folders registered: two entries; --remove takes only its own folder's.
cp -r "$work/other" "$work/second"
"$work/second/register-desktop" >/dev/null
[ "$(ls "$applications" | wc -l)" = 2 ] || fail "two folders: $(ls "$applications")"
"$work/second/register-desktop" --remove >/dev/null
[ "$(only_entry "$applications")" = "$menu" ] || fail "--remove took another folder's entry"
rm -r "$work/second"

# Folders with characters that desktop files escape: the entry is valid and a
# desktop's launcher (GLib's, as GNOME's session uses) starts the program in it.
# A stand-in program records the path it was started as.
printf '#!/bin/sh\nprintf "%%s" "$0" > "%s/started"\n' "$work" > "$work/other/Vorn"
for name in 'with space' '50% off' 'ação' 'say "cheese"' 'back\slash' 'cost $5 `now`'; do
  mkdir "$work/$name" && cp -r "$work/other/." "$work/$name/"
  rm -f "$work/started"
  before=$(ls "$HOME/.config/autostart")
  "$work/$name/register-autostart" >/dev/null || fail "register-autostart in '$name'"
  entry="$HOME/.config/autostart/$(ls "$HOME/.config/autostart" | grep -vxF "$before")"
  desktop-file-validate "$entry" || fail "invalid entry for '$name': $(grep Exec "$entry")"
  [ "$(grep -c '^Exec=.* --capture$' "$entry")" = 1 ] || fail "Capturar in '$name': $(grep Exec "$entry")"
  gio launch "$entry" || fail "not started from '$name': $(grep Exec "$entry")"
  for _ in $(seq 50); do [ -s "$work/started" ] && break; sleep 0.1; done
  [ "$(cat "$work/started" 2>/dev/null)" = "$work/$name/Vorn" ] ||
    fail "'$name' started $(cat "$work/started" 2>/dev/null) from $(grep Exec "$entry")"
done

"$work/other/register-autostart" --off >/dev/null
[ ! -e "$desktop" ] || fail "--off left the autostart entry"
[ -e "$menu" ] || fail "--off took the menu entry"
"$work/other/register-desktop" --remove >/dev/null
[ ! -e "$menu" ] || fail "--remove left the menu entry"
[ ! -e "$shortcuts" ] || fail "--remove left the shortcuts entry"
