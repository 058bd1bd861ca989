#!/usr/bin/python3
"""A small accessible application for the desktop-size benchmark: a GTK
window with a heading, an entry and LABELS labels that never takes the
keyboard focus, so that the test window stays in front while these pile up
on the accessibility bus.

    idle_app.py READY_FILE LABELS

Appends "ready" to READY_FILE once the window is shown; runs until killed.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    ready, labels = sys.argv[1], int(sys.argv[2])
    GLib.set_prgname("focuscope-idle-app")
    win = Gtk.Window(title="Idle application")
    # Never the active window: the window manager leaves the focus where it is.
    win.set_accept_focus(False)
    win.set_focus_on_map(False)
    win.set_default_size(300, 300)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.add(Gtk.Label(label="Idle application"))
    box.add(Gtk.Entry(text="some text"))
    for i in range(labels):
        box.add(Gtk.Label(label="Idle label %d" % i))
    scroll = Gtk.ScrolledWindow()
    scroll.add(box)
    win.add(scroll)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()

    def report():
        with open(ready, "a") as out:
            out.write("ready\n")
        return False

    GLib.timeout_add(300, report)
    Gtk.main()


if __name__ == "__main__":
    main()
