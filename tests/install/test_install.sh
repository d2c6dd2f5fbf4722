#!/usr/bin/env bash
# Installing into a folder, registering autostart for a user whose autostart
# folder does not exist yet, and registering again after the folder moved.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/one place" >/dev/null
for f in Vorn vorn-program.so Vorn.chm vorn.png vorn.desktop help/index.html register-autostart; do
  [ -e "$work/one place/$f" ] || fail "$f not installed"
done

export HOME="$work/home" XDG_CONFIG_HOME=
mkdir -p "$HOME"
"$work/one place/register-autostart" >/dev/null
desktop="$HOME/.config/autostart/vorn.desktop"
grep -qx "Exec=\"$work/one place/Vorn\"" "$desktop" || fail "autostart entry: $(grep Exec "$desktop")"
grep -qx "Icon=$work/one place/vorn.png" "$desktop" || fail "icon: $(grep Icon "$desktop")"

mv "$work/one place" "$work/other"
"$work/other/register-autostart" >/dev/null
grep -qx "Exec=\"$work/other/Vorn\"" "$desktop" || fail "after the move: $(grep Exec "$desktop")"
[ "$(ls "$HOME/.config/autostart")" = vorn.desktop ] || fail "left behind: $(ls "$HOME/.config/autostart")"

mkdir "$work/a\$b" && cp -r "$work/other/." "$work/a\$b/"
if "$work/a\$b/register-autostart" 2>/dev/null; then fail "a path with \$ was written into the desktop file"; fi
