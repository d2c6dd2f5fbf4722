# Sourced by the README tests. readme_block README WORK PATTERN: the path of
# the one fenced sh block of the README that holds PATTERN, written to a file
# of its own in WORK; the caller's fail() when there is none or more than one.
readme_block() {
  awk -v dir="$2" '
    /^ *```sh$/ { n++; on = 1; next }
    /^ *```$/ { on = 0; next }
    on { sub(/^  /, ""); print > (dir "/block-" n ".sh") }' "$1"
  local found
  found=$(grep -l -e "$3" "$2"/block-*.sh) || fail "no sh block of the README holds $3"
  [ "$(printf '%s\n' "$found" | wc -l)" -eq 1 ] || fail "more than one sh block of the README holds $3"
  printf '%s\n' "$found"
}
