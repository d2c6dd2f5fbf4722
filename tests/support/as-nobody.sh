#!/bin/sh
# Runs a test program as the unprivileged user nobody when started as root, as
# it is otherwise: as nobody, from a copy in a folder of its own under the
# temporary folder, with copies of the build's helpers it names
# (VORN_BUILD_DIR then points there), since the build folder may be where
# nobody else can go (a clone in /root).
# Usage: as-nobody.sh [HELPER...] -- PROGRAM [ARG...]
set -eu
helpers=
while [ "$1" != "--" ]; do helpers="$helpers $1"; shift; done
shift
[ "$(id -u)" = 0 ] || exec "$@"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
mkdir "$dir/tests"
for helper in $helpers; do cp "$VORN_BUILD_DIR/tests/$helper" "$dir/tests/"; done
program=$1
shift
cp "$program" "$dir/"
status=0
VORN_BUILD_DIR=$dir setpriv --reuid=nobody --regid=nogroup --clear-groups "$dir/$(basename "$program")" "$@" || status=$?
exit $status
