#!/usr/bin/python3
"""A plain GTK 4 window for focuscope's application tests: a heading label, a
single-line entry, a multi-line text view and a label that is never shown.

    gtk4win.py CONTROL_FILE

It follows commands appended to CONTROL_FILE, one a line, and appends
"done N" (N counts the commands) to CONTROL_FILE.ready after each:
    focus WIDGET            move the keyboard focus (entry, text)
    select WIDGET START END select characters START..END of the widget
    quit                    close the window and exit
"""
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

NOTES = "First line of the GTK 4 notes\nSecond line of the notes\nThird line of the notes\n"


def main():
    control = sys.argv[1]
    app = Gtk.Application(application_id="org.focuscope.Gtk4Notes")
    state = {"offset": 0, "count": 0}

    def activate(application):
        win = Gtk.ApplicationWindow(application=application, title="GTK 4 notes window")
        win.set_default_size(520, 360)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        box.append(Gtk.Label(label="Heading of the GTK 4 notes"))
        entry = Gtk.Entry()
        entry.set_text("Subject of the GTK 4 notes")
        box.append(entry)
        view = Gtk.TextView()
        view.get_buffer().set_text(NOTES)
        view.set_vexpand(True)
        box.append(view)
        hidden = Gtk.Label(label="Label that is never shown")
        hidden.set_visible(False)
        box.append(hidden)
        win.set_child(box)
        widgets = {"entry": entry, "text": view}

        def select(name, start, end):
            widget = widgets[name]
            widget.grab_focus()
            if isinstance(widget, Gtk.Entry):
                widget.select_region(start, end)
            else:
                buffer = widget.get_buffer()
                buffer.select_range(buffer.get_iter_at_offset(start),
                                    buffer.get_iter_at_offset(end))

        def poll():
            try:
                with open(control) as f:
                    f.seek(state["offset"])
                    data = f.read()
            except FileNotFoundError:
                return True
            # Only whole lines are commands.
            end = data.rfind("\n") + 1
            state["offset"] += len(data[:end].encode())
            for line in data[:end].splitlines():
                word, _, rest = line.partition(" ")
                if word == "focus":
                    win.present()
                    widgets[rest].grab_focus()
                elif word == "select":
                    name, start, stop = rest.split()
                    select(name, int(start), int(stop))
                elif word == "quit":
                    application.quit()
                    return False
                state["count"] += 1
                with open(control + ".ready", "a") as f:
                    f.write("done %d\n" % state["count"])
            return True

        win.present()
        view.grab_focus()
        GLib.timeout_add(50, poll)

    app.connect("activate", activate)
    app.run([])


if __name__ == "__main__":
    main()
