#!/usr/bin/env python3
# Selects characters START..END of the focused text object of the running
# application named APP through AT-SPI, as a user's mouse drag would, for
# applications the tests cannot drive otherwise (LibreOffice). Exit 1 when
# there is no such object or the application refuses.
#
#   atspi_select.py APP START END
import sys

import pyatspi


def focused_text(node, depth=0):
    if node is None or depth > 16:
        return None
    states = node.getState()
    if states.contains(pyatspi.STATE_FOCUSED) and "Text" in node.get_interfaces():
        return node
    if depth > 0 and not states.contains(pyatspi.STATE_SHOWING):
        return None
    for i in range(node.childCount):
        found = focused_text(node.getChildAtIndex(i), depth + 1)
        if found is not None:
            return found
    return None


def main():
    name, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != name:
            continue
        target = focused_text(app)
        if target is None:
            continue
        text = target.queryText()
        done = text.setSelection(0, start, end) if text.getNSelections() else text.addSelection(start, end)
        if done:
            return 0
    print("no focused text in " + name, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
