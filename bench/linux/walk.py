#!/usr/bin/python3
"""The reference for the Linux backend's benchmark: the visible-tree walk of
focuscope's backend, written with pyatspi. It makes the same AT-SPI requests
per object as the backend under focuscope's batched read: role (and the
states of text objects), name, description, text or toggle state or current
value, extents, then the children one by one; breadth first from the
application's active window.

    walk.py PID PASSES

Prints one JSON line: the objects of one walk, and the median seconds of a
walk over PASSES walks in this process.
"""
import json
import statistics
import sys
import time

import pyatspi

TOGGLES = {pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON,
           pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM}


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            # The same client cache as the backend's: interfaces and states.
            app.set_cache_mask(pyatspi.cache.INTERFACES | pyatspi.cache.STATES)
            return app
    sys.exit("walk.py: no application with process id %d" % pid)


def active_window(app):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window.getState().contains(pyatspi.STATE_ACTIVE):
            return window
    return app.getChildAtIndex(0)


def optional(query):
    try:
        return query()
    except NotImplementedError:
        return None


def read(obj):
    role = obj.getRole()
    if role == pyatspi.ROLE_TEXT:
        obj.getState()
    name = obj.name
    description = obj.description
    value = None
    text = optional(obj.queryText)
    if text is not None:
        value = text.getText(0, -1)
    elif role in TOGGLES:
        value = obj.getState().contains(pyatspi.STATE_CHECKED)
    else:
        number = optional(obj.queryValue)
        if number is not None:
            value = number.currentValue
    component = optional(obj.queryComponent)
    extents = component.getExtents(pyatspi.DESKTOP_COORDS) if component is not None else None
    return role, name, description, value, extents


def walk(window):
    queue = [window]
    count = 0
    while queue:
        obj = queue.pop(0)
        read(obj)
        count += 1
        for i in range(obj.childCount):
            child = obj.getChildAtIndex(i)
            if child is not None:
                queue.append(child)
    return count


def main():
    pid, passes = int(sys.argv[1]), int(sys.argv[2])
    window = active_window(application(pid))
    times = []
    count = 0
    for _ in range(passes):
        start = time.perf_counter()
        count = walk(window)
        times.append(time.perf_counter() - start)
    print(json.dumps({"objects": count, "walkSeconds": statistics.median(times)}))


if __name__ == "__main__":
    main()
