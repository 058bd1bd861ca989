#!/usr/bin/env python3
# Prints, one a line, the object paths of the objects of ROLE (an
# AT-SPI role name such as "password text") in the applications of process
# PID, so that a test watching the accessibility bus can tell which requests
# went to them.
#
#   atspi_paths.py PID ROLE
import sys

import pyatspi


def walk(node, role, depth=0):
    if node is None or depth > 20:
        return
    if node.getRoleName() == role:
        print(node.path)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), role, depth + 1)


def main():
    pid, role = int(sys.argv[1]), sys.argv[2]
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            walk(app, role)
    return 0


if __name__ == "__main__":
    sys.exit(main())
