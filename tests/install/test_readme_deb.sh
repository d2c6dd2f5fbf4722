#!/usr/bin/env bash
# The README's commands for the Debian package, taken from its text and run as
# they are written there, from the top of the tree: ./scripts/package-deb
# builds build/app and packs the package in it; apt-get installs that package
# and removes it again. The installing and removing happen in a throw-away
# copy of this very system (an overlay over its root, in namespaces of their
# own), so that its package database stays as it was and the package's
# dependencies are those that the system that built it has.
# Installed, the program, its menu entry, icon, manual page and metadata are in
# place and `vorn --capture` captures a screen of the test's own with the
# user's options; removed, all of that is gone and nothing of it runs, and the
# user's pictures, options and autostart copy stay.
# Usage: test_readme_deb.sh SOURCE_DIR
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

# Inside the throw-away root (see the end of this file): $1 the tree, then the
# README's commands.
in_root() {
  src=$1 install=$2 remove=$3 autostart=$4 manual=$5
  mkdir -p "$HOME"
  cd "$src"
  # Nothing else to install (this system built the package), so apt-get asks nothing.
  bash -ec "$install" </dev/null >"$HOME/install.log" 2>&1 || fail "$install: $(cat "$HOME/install.log")"
  [ "$(dpkg-query -W -f='${Status}' vorn)" = "install ok installed" ] || fail "not installed by: $install"
  for f in /usr/bin/vorn /usr/lib/vorn/Vorn /usr/share/applications/org.vorn.vorn.desktop \
           /usr/share/icons/hicolor/scalable/apps/org.vorn.vorn.svg /usr/share/icons/hicolor/48x48/apps/org.vorn.vorn.png \
           /usr/share/man/man1/vorn.1.gz /usr/share/metainfo/org.vorn.vorn.metainfo.xml /usr/share/vorn/Vorn.chm \
           /usr/share/doc/vorn/copyright; do
    [ -e "$f" ] || fail "$f not installed"
  done
  dpkg-query -L vorn >"$HOME/files"
  page=$(bash -ec "$manual" 2>&1) || fail "$manual: $page"
  grep -Eq 'vorn +- +full-screen +snapshots' <<<"$page" || fail "$manual shows: $(head -n 5 <<<"$page")"

  # A user of the machine (nobody, in a home of its own) captures, with the
  # options that the installed program keeps in ~/.config/vorn.
  user=/tmp/user
  mkdir -p "$user/run"
  chmod 700 "$user/run"
  chown -R nobody:nogroup "$user"
  Xvfb -displayfd 3 -screen 0 320x200x24 -nolisten tcp 3>"$HOME/display" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 100); do [ -s "$HOME/display" ] && break; sleep 0.1; done
  [ -s "$HOME/display" ] || fail "Xvfb did not start"
  as_user() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$user" XDG_RUNTIME_DIR="$user/run" \
      DISPLAY=":$(head -n 1 "$HOME/display")" "$@"
  }
  as_user sh -ec 'mkdir -p ~/.config/vorn ~/fotos && printf "[Opcoes]\nDestino=%s/fotos/\nQualidade=45\n" ~ >~/.config/vorn/Vorn.ini'
  picture=$(as_user vorn --capture) || fail "vorn --capture failed: $picture"
  [ "$picture" = "$user/fotos/00000000.jpg" ] || fail "vorn --capture wrote $picture"
  [ "$(djpeg "$picture" | head -n 2 | tr '\n' ' ')" = "P6 320 200 " ] || fail "not a picture of the screen: $picture"

  as_user bash -ec "$autostart" || fail "$autostart"
  cmp -s /usr/share/applications/org.vorn.vorn.desktop "$user/.config/autostart/org.vorn.vorn.desktop" ||
    fail "no autostart copy after: $autostart"

  # apt-get asks before it removes; the user says yes.
  bash -ec "$remove" <<<y >"$HOME/remove.log" 2>&1 || fail "$remove: $(cat "$HOME/remove.log")"
  [ "$(dpkg-query -W -f='${Status}' vorn 2>/dev/null)" != "install ok installed" ] || fail "still installed after: $remove"
  while IFS= read -r f; do
    [ -d "$f" ] || [ ! -e "$f" ] || fail "$f stayed after: $remove"
  done <"$HOME/files"
  for f in /usr/lib/vorn /usr/share/vorn /usr/share/doc/vorn; do [ ! -e "$f" ] || fail "$f stayed after: $remove"; done
  ! bash -c "$manual" >/dev/null 2>&1 || fail "$manual still works after: $remove"
  # Nothing of the package runs on (the capture's signal ends by itself).
  running() { for p in /proc/[0-9]*; do readlink "$p/exe" 2>/dev/null; done | grep '^/usr/lib/vorn/'; }
  for _ in $(seq 100); do running >/dev/null || break; sleep 0.1; done
  ! running || fail "still running: $(running)"
  for f in "$picture" "$user/.config/vorn/Vorn.ini" "$user/.config/autostart/org.vorn.vorn.desktop"; do
    [ -e "$f" ] || fail "$f went with the package"
  done
  echo "installed and removed as the README says ($(grep -c . "$HOME/files") paths)"
}

# In namespaces of its own ($1 the scratch folder, $2 the tree): this system's
# root with a throw-away layer over it, the tree bound in read-only where it
# is, and fresh /proc, /tmp and /run. Everything started in it ends with it.
in_namespace() {
  work=$1 src=$2
  shift 2
  # No mount made here reaches the system's own. In a chroot, whose root is no
  # mount point, what it lies in must not pass mounts on already.
  if ! mount --make-rprivate / 2>/dev/null; then
    ! grep -q ' shared:' /proc/self/mountinfo || fail "the mounts here are shared with the system's"
  fi
  mkdir -p "$work/layers" "$work/root"
  mount -t tmpfs -o mode=755 tmpfs "$work/layers"
  mkdir "$work/layers/upper" "$work/layers/work"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/work" "$work/root"
  root=$work/root
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mount -t tmpfs -o mode=755 tmpfs "$root/run"
  mkdir -p "$root$src"
  mount --rbind "$src" "$root$src"
  mount -o remount,bind,ro "$root$src"
  exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/tmp/home LANG=C.UTF-8 bash "$src/tests/install/$(basename "$0")" --in-root "$src" "$@"
}

case "${1:-}" in
  --in-root) shift; in_root "$@"; exit ;;
  --in-namespace) shift; in_namespace "$@" ;;
esac

src=$(cd "$1" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "installing a package needs root: not run" >&2; exit 77; }
# A command given inline in the README, its lines joined as a reader reads them.
readme_command() {
  found=$(tr '\n' ' ' <"$src/README.md" | tr -s ' ' | grep -o "\`$1[^\`]*\`" | tr -d '`') || fail "no \`$1...\` in the README"
  [ "$(printf '%s\n' "$found" | wc -l)" -eq 1 ] || fail "more than one \`$1...\` in the README: $found"
  printf '%s' "$found"
}
pack=$(readme_command './scripts/package-deb')
install=$(readme_command 'sudo apt-get install ')
remove=$(readme_command 'sudo apt-get remove ')
autostart=$(readme_command 'mkdir -p ~/.config/autostart')
manual=$(readme_command 'man vorn')

cd "$src"
package=$(bash -ec "$pack") || fail "$pack failed"
# The install command names the package just packed.
[ "$(realpath -m "${install##* }")" = "$package" ] || fail "$pack packed $package, and the README installs ${install##* }"
# It built what it packed: build/app was up to date with the tree.
ninja -C build/app | grep -q '^ninja: no work to do' || fail "$pack left build/app out of date"

work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT
unshare --mount --pid --fork --net --propagation unchanged -- \
  bash "$0" --in-namespace "$work" "$src" "$install" "$remove" "$autostart" "$manual"
