#!/bin/sh
# The compiled help carries its keyword index and full-text search, the pages
# that desktops without a viewer of compiled help get instead are beside it, and
# compiling the same pages again, twice, gives the build's file byte for byte,
# whatever the locale of the one who builds (the help compiler's text depends
# on it).
# Usage: test_help_file.sh COMPILE_CHM CHMCMD BUILD_FOLDER
set -e
compile=$1 chmcmd=$2 build=$3
for entry in '/$FIftiMain' '/$WWKeywordLinks' /Vorn.hhk /index.html; do
  grep -qaF "$entry" "$build/Vorn.chm" || { echo "Vorn.chm lacks $entry"; exit 1; }
done
test -s "$build/help/index.html" || { echo "help/index.html is missing or empty"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for copy in C C.UTF-8; do
  cp -r "$build/chm-build" "$work/$copy"
  rm -f "$work/$copy/Vorn.chm"
  env LANG=$copy LC_ALL=$copy "$compile" "$chmcmd" "$work/$copy/Vorn.hhp"
  cmp "$build/Vorn.chm" "$work/$copy/Vorn.chm" ||
    { echo "compiled under LANG=$copy, the same pages differ from the build's Vorn.chm"; exit 1; }
done
