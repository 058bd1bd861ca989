#!/usr/bin/python3
"""The reference for the Linux backend's benchmark: the visible-tree walk of
focuscope's backend, written with pyatspi's library (Atspi through GObject
introspection). It makes the same AT-SPI requests per object as the backend
under focuscope's batched read: role (and the states of text objects), name,
description, text or toggle state or current value, extents, then the
children one by one; breadth first from the application's active window.

    walk.py PID PASSES

Prints one JSON line: the objects of one walk, and the median seconds of a
walk over PASSES walks in this process.
"""
import json
import statistics
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TOGGLES = {Atspi.Role.CHECK_BOX, Atspi.Role.RADIO_BUTTON, Atspi.Role.TOGGLE_BUTTON,
           Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM}


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            # The same client cache as the backend's: interfaces and states.
            app.set_cache_mask(Atspi.Cache.INTERFACES | Atspi.Cache.STATES)
            return app
    sys.exit("walk.py: no application with process id %d" % pid)


def active_window(app):
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window.get_state_set().contains(Atspi.StateType.ACTIVE):
            return window
    return app.get_child_at_index(0)


def read(obj):
    role = obj.get_role()
    if role == Atspi.Role.TEXT:
        obj.get_state_set()
    name = obj.get_name()
    description = obj.get_description()
    value = None
    text = obj.get_text_iface()
    if text is not None:
        value = text.get_text(0, -1)
    elif role in TOGGLES:
        value = obj.get_state_set().contains(Atspi.StateType.CHECKED)
    elif obj.get_value_iface() is not None:
        value = obj.get_value_iface().get_current_value()
    extents = obj.get_component_iface().get_extents(Atspi.CoordType.SCREEN) \
        if obj.get_component_iface() is not None else None
    return role, name, description, value, extents


def walk(window):
    queue = [window]
    count = 0
    while queue:
        obj = queue.pop(0)
        read(obj)
        count += 1
        for i in range(obj.get_child_count()):
            child = obj.get_child_at_index(i)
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
    import warnings
    warnings.simplefilter("ignore")
    main()
