#!/usr/bin/env bash
# The README's install into a folder of one's own, taken from its text and run
# as it is written there, from the top of the tree, by a user whose home holds
# none of the folders it writes: it builds build/app, lays out the folder, puts
# that folder's Vorn in the menu and starts it at login. Then the README's
# `register-desktop --no-autostart` (run from the folder) stops the start at
# login, and a later register-desktop does not bring it back.
# Usage: test_readme_folder.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The README's fenced sh block that runs scripts/install.
. "$src/tests/install/readme-blocks.sh"
block=$(readme_block "$src/README.md" "$work" 'scripts/install') || exit 1
# The README's inline command that stops the start at login.
stop=$(tr '\n' ' ' <"$src/README.md" | tr -s ' ' | grep -o '`register-desktop --no-autostart[^`]*`' | tr -d '`') ||
  fail "no register-desktop --no-autostart in the README"
[ "$(printf '%s\n' "$stop" | wc -l)" -eq 1 ] || fail "more than one register-desktop --no-autostart: $stop"

export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir "$HOME"
(cd "$src" && bash -e "$block") >"$work/install.log" 2>&1 || fail "$(cat "$block"): $(cat "$work/install.log")"
folder=$HOME/.local/opt/vorn
for f in Vorn vorn-program.so vorn-capture.so Vorn.chm help/index.html vorn.png vorn.desktop register-desktop \
         register-autostart; do
  [ -e "$folder/$f" ] || fail "$f not in $folder after: $(cat "$block")"
done
version=$("$folder/Vorn" --version) || fail "the installed Vorn does not run: $version"
[[ $version == "Vorn "* ]] || fail "the installed Vorn says: $version"

# One entry of the folder's own id in the menu, and the same in autostart,
# naming the installed program.
entries() { (cd "$1" 2>/dev/null && ls) || true; }
menu=$(entries "$HOME/.local/share/applications")
[[ $menu == org.vorn.vorn.folder-*.desktop ]] || fail "menu entries: $menu"
[ "$(entries "$HOME/.config/autostart")" = "$menu" ] || fail "autostart entries: $(entries "$HOME/.config/autostart")"
autostart=$HOME/.config/autostart/$menu
remarks=$(desktop-file-validate "$autostart") || fail "invalid autostart entry: $remarks"
program=$(sed -n 's/^Exec="\(.*\)"$/\1/p' "$autostart")
[ "$program" = "$folder/Vorn" ] || fail "the autostart entry starts: $(grep '^Exec=' "$autostart")"

# The README's command, with the folder on the PATH (its scripts are run from there).
PATH="$folder:$PATH" bash -ec "$stop" >/dev/null || fail "$stop failed"
[ ! -e "$autostart" ] || fail "$stop left the autostart entry"
[ -e "$HOME/.local/share/applications/$menu" ] || fail "$stop took the menu entry"
"$folder/register-desktop" >/dev/null
[ -z "$(entries "$HOME/.config/autostart")" ] || fail "register-desktop after $stop: $(entries "$HOME/.config/autostart")"
[ -e "$HOME/.local/share/applications/$menu" ] || fail "register-desktop after $stop took the menu entry"
echo "installed into $folder as the README says"
