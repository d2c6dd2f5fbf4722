#!/bin/sh
# Runs a command with a /tmp of its own: the wlroots portal writes each picture
# to the fixed /tmp/out.png, which runs at the same time would otherwise share.
# Under root the command is tests/support/as-nobody.sh, which runs the test as
# user nobody (the session's bus lets in its own user only); otherwise it runs
# as the caller, in user namespaces of the caller's own (the outer one's root
# mounts the new /tmp, the inner one is the caller again), whose mounts never
# reach back. A tree checked out or built under /tmp stays in sight: each
# folder of the old /tmp that the working folder or an argument lies in is
# mounted again at its place in the new one.
own_tmp='
  exec 3</tmp
  mount -t tmpfs -o mode=1777 vorn-tmp /tmp || exit 1
  for path in "$PWD" "$@"; do
    case $path in
      /tmp/?*)
        name=${path#/tmp/} && name=${name%%/*}
        if [ -d "/proc/self/fd/3/$name" ] && [ ! -e "/tmp/$name" ]; then
          mkdir "/tmp/$name" && mount --bind --no-canonicalize "/proc/self/fd/3/$name" "/tmp/$name" || exit 1
        fi ;;
    esac
  done
  exec 3<&-'
if [ "$(id -u)" = 0 ]; then
  # The new /tmp must not be seen outside: what holds it is made private first
  # (the root folder, or /tmp itself where the root folder is no mount point,
  # as in a chroot).
  exec unshare --mount --propagation unchanged sh -c '
    { mount --make-rprivate / 2>/dev/null || mount --make-rprivate /tmp; } || exit 1
    '"$own_tmp"'
    exec "$@"' sh "$@"
fi
exec unshare --user --map-root-user --mount --propagation unchanged sh -c '
  user=$1 group=$2
  shift 2
  '"$own_tmp"'
  exec unshare --user --map-user="$user" --map-group="$group" "$@"' \
  sh "$(id -u)" "$(id -g)" "$@"
