#!/usr/bin/env bash
# The README's commands for GNOME's keys, run as they are written there, in a
# home of their own (GSettings' key file in place of the desktop's dconf):
# each sets what the README says it sets, under GNOME's own schemas.
# Usage: test_readme.sh README
set -euo pipefail
readme=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config GSETTINGS_BACKEND=keyfile
unset DBUS_SESSION_BUS_ADDRESS

# The README's fenced sh block that binds the GNOME key.
. "$(dirname "$0")/readme-blocks.sh"
block=$(readme_block "$readme" "$work" 'custom-keybinding') || exit 1
bash -e "$block" || fail "the key binding block failed: $(cat "$block")"
keys=org.gnome.settings-daemon.plugins.media-keys
path=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vorn/
[ "$(gsettings get $keys custom-keybindings)" = "['$path']" ] ||
  fail "custom-keybindings: $(gsettings get $keys custom-keybindings)"
for setting in "name 'Vorn'" "command 'vorn --capture'" "binding 'Print'"; do
  [ "$(gsettings get "$keys.custom-keybinding:$path" "${setting%% *}")" = "${setting#* }" ] ||
    fail "${setting%% *}: $(gsettings get "$keys.custom-keybinding:$path" "${setting%% *}")"
done

# Print freed from GNOME's own screenshot tool: the command in the text.
free=$(grep -o '`gsettings set org.gnome.shell.keybindings [^`]*`' "$readme" | tr -d '`') ||
  fail "no command that frees Print"
[ "$(gsettings get org.gnome.shell.keybindings show-screenshot-ui)" != "@as []" ] || fail "Print was free already"
bash -ec "$free" || fail "$free failed"
[ "$(gsettings get org.gnome.shell.keybindings show-screenshot-ui)" = "@as []" ] ||
  fail "show-screenshot-ui: $(gsettings get org.gnome.shell.keybindings show-screenshot-ui)"
echo "GNOME key commands: as written, they bind Print to vorn --capture"
