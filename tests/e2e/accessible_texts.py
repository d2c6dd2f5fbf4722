"""Prints what a screen reader is told of one process's windows: a line for
each object of its accessibility tree, its role and its name (line breaks in a
name as \\n), read from the accessibility bus that AT_SPI_BUS_ADDRESS names.
Usage: accessible_texts.py PID"""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, out):
    if node is None or depth > 30:
        return
    name = (node.get_name() or "").replace("\n", "\\n")
    out.append(f"{node.get_role_name()}\t{name}")
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue
        walk(app, 0, out)
    print("\n".join(out))


main()
