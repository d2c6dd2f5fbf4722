#!/usr/bin/env bash
# The Windows zip as a user gets it: vorn.exe, Vorn.chm, the licence and the
# notices of the libraries built into the program (libjpeg-turbo, the MinGW
# runtime); the program a
# 64-bit GUI-subsystem executable that needs no DLL beyond the system's, with
# its version record, icon and manifest (common controls 6, per-monitor dpi, long paths).
# Usage: check-package.sh ZIP VERSION
set -euo pipefail
zip=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cmake -E tar xf "$zip")
[ "$(cd "$work" && LC_ALL=C ls | sort | tr '\n' ' ')" = "LICENSE.txt THIRD-PARTY.txt Vorn.chm vorn.exe " ] ||
  fail "zip holds: $(ls "$work")"
grep -q '^MIT License' "$work/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
for notice in 'libjpeg-turbo' 'Independent JPEG Group' 'MinGW-w64' 'GCC Runtime Library Exception'; do
  grep -q "$notice" "$work/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt lacks $notice"
done
exe=$work/vorn.exe
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'file format pei-x86-64' <<<"$headers" || fail "not a 64-bit PE"
grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$headers" || fail "not the GUI subsystem: $(grep Subsystem <<<"$headers")"
system='^(KERNEL32|USER32|GDI32|SHELL32|COMCTL32|ADVAPI32|ole32|msvcrt|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r dll; do
  grep -Eiq "$system" <<<"$dll" || fail "imports $dll"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
[ -z "$(x86_64-w64-mingw32-objdump -h "$exe" | grep -E '\.debug_')" ] || fail "debugging data left in"

# Read whole first: grep -q ends at the first match, and strings, cut off, would
# fail the pipeline.
wide=$(x86_64-w64-mingw32-strings -e l "$exe")
narrow=$(x86_64-w64-mingw32-strings "$exe")
grep -qx "$version" <<<"$wide" || fail "no version record $version"
grep -q 'Microsoft.Windows.Common-Controls' <<<"$narrow" || fail "no common controls 6 manifest"
grep -q 'PerMonitorV2' <<<"$narrow" || fail "not per-monitor dpi aware"
grep -q 'longPathAware.*true' <<<"$narrow" || fail "not long path aware"
x86_64-w64-mingw32-objdump -s -j .rsrc "$exe" >/dev/null || fail "no resources"
# The icon at every size the shell asks for, up to 256 (drawn from resources/icons/vorn.svg).
ico=$(dirname "$0")/../../resources/windows/vorn.ico
count=$(od -An -tu2 -j4 -N2 "$ico" | tr -d ' ')
sizes=$(for i in $(seq 0 $((count - 1))); do
  width=$(od -An -tu1 -j$((6 + 16 * i)) -N1 "$ico" | tr -d ' ')
  echo $((width == 0 ? 256 : width))  # 256 is written as 0
done | tr '\n' ' ')
[ "$sizes" = "16 20 24 32 40 48 64 256 " ] || fail "the icon's pictures: $sizes"
echo "vorn.exe: $(stat -c %s "$exe") bytes"
