#!/usr/bin/python3
"""The Linux backend's test window: a GTK window with a title, labels, a
single-line entry, a multi-line text view, a password field, a check box and a
button.

    testwin.py CONTROL_FILE [--labels N] [--title TEXT] [--app-id ID] [--prgname NAME]
               [--second-registration NAME] [--no-accessibility] [--hostile MODE]
               [--terminal LOG [--terminal-group]]

It writes "ready" to CONTROL_FILE.ready once the window is shown with the text
view focused, then follows commands appended to CONTROL_FILE, one a line:
    title TEXT              retitle the window
    focus WIDGET            move the keyboard focus (entry, text, password, check, button,
                            canvas: a panel that copies "canvas selection" on Control-C
                            without reporting any selection to accessibility)
    select WIDGET START END select characters START..END (caret at END)
    set WIDGET TEXT         replace the widget's text
    disown                  stop taking the clipboard at key presses (its
                            data stays served)
    own N                   make the window the clipboard's owner with three
                            types: text/plain;charset=utf-8 "the user's clip",
                            text/html "<b>the user's clip</b>" and
                            application/x-focuscope-blob, N bytes of every
                            byte value (the same for the same N); taken
                            again at the next key press (on Wayland the
                            toolkit needs a recent input event to take it)
    linecopy on|off         make the text view copy the caret's whole line (with
                            its line break) on Control-C when nothing is
                            selected, as KWrite and many code editors do
    labels N                replace the generated labels by N new ones
    quit                    close the window and exit
After each command it appends "done N" (N counts the commands) to
CONTROL_FILE.ready. --labels N adds N more labels, for a large window.

--prgname NAME sets the program name, which is the instance part of the
window's WM_CLASS (default focuscope-testwin).

--no-accessibility keeps the window off the accessibility bus, as an
application without accessibility (GTK's bridge is not loaded).

--hostile MODE keeps the window off the accessibility bus and registers in
its place an application that answers as hostile_atspi.py's MODE says
(huge counts, slow answers, a looping cache, a huge name, a wide fan-out).

--second-registration NAME registers a second, bare application named NAME
on the accessibility desktop from the same process before the window's own
(a root without windows on a connection of its own), as some applications
register two.

--terminal LOG makes a terminal window instead: one VTE terminal (the widget
"term") running ttyrecord.py LOG in front, which records every byte and
interrupt that reaches it. As terminal applications do, the window copies the
terminal's selection on Control-Shift-C when there is one and pastes on
Control-Shift-V; every other key goes to the terminal. Each key press with
Control is noted in LOG as "key NAME" (NAME in Gtk's accelerator form).
--terminal-group makes the terminal report the role of a panel to
accessibility, as some toolkits report a terminal's focus. "ready" waits for
the recorder to start. Commands: focus term, select term (select all of it),
unselect term, quit.
"""
import os
import sys

import gi

# GTK loads its accessibility bridge at start, before the options are read.
if "--no-accessibility" in sys.argv[2:] or "--hostile" in sys.argv[2:]:
    os.environ["NO_AT_BRIDGE"] = "1"

gi.require_version("Atk", "1.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Atk, Gdk, GLib, Gtk  # noqa: E402

PASSWORD = "hunter2-secret-pw"


def settle():
    """Lets what a command set off finish before it is reported done: the
    window system's answers (a focus change the compositor confirms) and the
    toolkit's pending work, such as the accessibility bridge's notifications
    on idle. A client that reads the window right after "done" then sees the
    command's effect, however fast it is."""
    Gdk.Display.get_default().sync()
    while Gtk.events_pending():
        Gtk.main_iteration_do(False)
BARE_ROOT = "/org/a11y/atspi/accessible/root"
ATSPI_ROLE_APPLICATION = 75
BARE_XML = """<node>
<interface name="org.a11y.atspi.Accessible">
 <property name="Name" type="s" access="read"/>
 <property name="Description" type="s" access="read"/>
 <property name="Parent" type="(so)" access="read"/>
 <property name="ChildCount" type="i" access="read"/>
 <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
 <method name="GetRole"><arg direction="out" type="u"/></method>
 <method name="GetState"><arg direction="out" type="au"/></method>
 <method name="GetInterfaces"><arg direction="out" type="as"/></method>
</interface>
<interface name="org.a11y.atspi.Application">
 <property name="ToolkitName" type="s" access="read"/>
 <property name="Version" type="s" access="read"/>
 <property name="AtspiVersion" type="s" access="read"/>
</interface>
</node>"""


def register_bare_application(name):
    """Registers a root named NAME without children on the accessibility bus
    through a connection of its own; returns the connection, to keep."""
    from gi.repository import Gio

    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), 0, -1, None).unpack()[0]
    conn = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    values = {"Name": GLib.Variant("s", name), "Description": GLib.Variant("s", ""),
              "Parent": GLib.Variant("(so)", ("org.a11y.atspi.Registry", BARE_ROOT)),
              "ChildCount": GLib.Variant("i", 0), "ToolkitName": GLib.Variant("s", "bare"),
              "Version": GLib.Variant("s", "1"), "AtspiVersion": GLib.Variant("s", "2.1")}
    replies = {"GetChildren": GLib.Variant("(a(so))", ([],)),
               "GetRole": GLib.Variant("(u)", (ATSPI_ROLE_APPLICATION,)),
               "GetState": GLib.Variant("(au)", ([0, 0],)),
               "GetInterfaces": GLib.Variant("(as)", (["org.a11y.atspi.Accessible",
                                                        "org.a11y.atspi.Application"],))}

    def call(_conn, _sender, _path, _iface, method, _params, invocation):
        reply = replies.get(method)
        if reply is None:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        else:
            invocation.return_value(reply)

    def get(_conn, _sender, _path, _iface, prop):
        return values.get(prop)

    for iface in Gio.DBusNodeInfo.new_for_xml(BARE_XML).interfaces:
        conn.register_object(BARE_ROOT, iface, call, get, None)
    conn.call_sync("org.a11y.atspi.Registry", BARE_ROOT, "org.a11y.atspi.Socket", "Embed",
                   GLib.Variant("((so))", ((conn.get_unique_name(), BARE_ROOT),)),
                   GLib.VariantType("((so))"), 0, -1, None)
    return conn


def main():
    control = sys.argv[1]
    extra_labels = 0
    title = "Focuscope test window"
    app_id = "org.focuscope.TestWindow"
    terminal_log = None
    terminal_group = False
    prgname = "focuscope-testwin"
    bare = None
    hostile_mode = None
    args = sys.argv[2:]
    while args:
        if args[0] == "--labels":
            extra_labels = int(args[1])
            args = args[2:]
        elif args[0] == "--app-id":
            app_id = args[1]
            args = args[2:]
        elif args[0] == "--prgname":
            prgname = args[1]
            args = args[2:]
        elif args[0] == "--second-registration":
            bare = register_bare_application(args[1])
            args = args[2:]
        elif args[0] == "--no-accessibility":
            args = args[1:]
        elif args[0] == "--hostile":
            hostile_mode = args[1]
            args = args[2:]
        elif args[0] == "--terminal-group":
            terminal_group = True
            args = args[1:]
        elif args[0] == "--terminal":
            terminal_log = args[1]
            args = args[2:]
        elif args[0] == "--title":
            title = args[1]
            args = args[2:]
        else:
            sys.exit("testwin.py: unknown option " + args[0])

    if hostile_mode:
        from hostile_atspi import register_hostile_application
        bare = register_hostile_application(hostile_mode, title)
    GLib.set_prgname(prgname)
    GLib.set_application_name("Focuscope Test Window")
    app = Gtk.Application(application_id=app_id)
    state = {"offset": 0, "count": 0}

    def activate(app):
        win = Gtk.ApplicationWindow(application=app, title=title)
        win.set_default_size(640, 480)
        win.move(40, 40)
        if terminal_log:
            terminal_window(app, win, control, terminal_log, terminal_group, state)
            return
        grid = Gtk.Grid(row_spacing=6, column_spacing=6, margin=12)
        win.add(grid)

        grid.attach(Gtk.Label(label="Name:"), 0, 0, 1, 1)
        entry = Gtk.Entry(text="a new user")
        entry.set_hexpand(True)
        grid.attach(entry, 1, 0, 1, 1)

        grid.attach(Gtk.Label(label="Notes:"), 0, 1, 1, 1)
        view = Gtk.TextView()
        view.get_buffer().set_text("First line of notes\nSecond line here\nThird line")
        scroll = Gtk.ScrolledWindow()
        scroll.set_min_content_height(120)
        scroll.set_vexpand(True)
        scroll.add(view)
        grid.attach(scroll, 1, 1, 1, 1)

        grid.attach(Gtk.Label(label="Password:"), 0, 2, 1, 1)
        password = Gtk.Entry(text=PASSWORD, visibility=False)
        grid.attach(password, 1, 2, 1, 1)

        check = Gtk.CheckButton(label="Remember me")
        grid.attach(check, 1, 3, 1, 1)
        button = Gtk.Button(label="Send")
        grid.attach(button, 1, 4, 1, 1)
        canvas = Gtk.DrawingArea(can_focus=True)
        canvas.set_size_request(60, 20)
        canvas.get_accessible().set_role(Atk.Role.PANEL)

        def canvas_key(widget, event):
            if event.state & Gdk.ModifierType.CONTROL_MASK and event.keyval == Gdk.KEY_c:
                Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text("canvas selection", -1)
                return True
            return False

        canvas.add_events(Gdk.EventMask.KEY_PRESS_MASK)
        canvas.connect("key-press-event", canvas_key)
        grid.attach(canvas, 0, 4, 1, 1)
        generated = []

        def make_labels(n):
            for label in generated:
                label.destroy()
            generated.clear()
            for i in range(n):
                label = Gtk.Label(label="Generated label number %d" % i)
                grid.attach(label, i % 4, 5 + i // 4, 1, 1)
                label.show()
                generated.append(label)

        make_labels(extra_labels)

        widgets = {"entry": entry, "text": view, "password": password, "check": check,
                   "button": button, "canvas": canvas}

        def select(widget, start, end):
            if isinstance(widget, Gtk.TextView):
                buf = widget.get_buffer()
                buf.select_range(buf.get_iter_at_offset(end), buf.get_iter_at_offset(start))
            else:
                widget.select_region(start, end)

        def set_text(widget, text):
            if isinstance(widget, Gtk.TextView):
                widget.get_buffer().set_text(text)
            else:
                widget.set_text(text)

        owned = {}

        def own_clipboard(size=None):
            if size is not None:
                pattern = bytes((i * 7) % 256 for i in range(256)) + bytes(range(255, -1, -1))
                blob = (pattern * (size // len(pattern) + 1))[:size]
                owned.clear()
                owned.update({"text/plain;charset=utf-8": "the user's clip".encode(),
                              "text/html": "<b>the user's clip</b>".encode(),
                              "application/x-focuscope-blob": blob})
            clipboard = Gdk.Atom.intern("CLIPBOARD", False)
            # Owner first, then the targets (on Wayland the owner change
            # starts a new data source, which the targets are offered on).
            Gtk.selection_owner_set(win, clipboard, Gdk.CURRENT_TIME)
            Gtk.selection_clear_targets(win, clipboard)
            for info, target in enumerate(owned):
                Gtk.selection_add_target(win, clipboard, Gdk.Atom.intern(target, False), info)

        def selection_get(widget, data, info, time):
            target = data.get_target().name()
            if target in owned:
                data.set(data.get_target(), 8, owned[target])

        win.connect("selection-get", selection_get)

        def key_owns(widget, event):
            if state.get("owning"):
                own_clipboard()
            return False

        win.connect("key-press-event", key_owns)

        def view_key(widget, event):
            buf = widget.get_buffer()
            if (state.get("linecopy") and event.state & Gdk.ModifierType.CONTROL_MASK
                    and event.keyval == Gdk.KEY_c and not buf.get_has_selection()):
                start = buf.get_iter_at_mark(buf.get_insert())
                start.set_line_offset(0)
                end = start.copy()
                end.forward_line()
                text = buf.get_text(start, end, True)
                if not text.endswith("\n"):
                    text += "\n"
                Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(text, -1)
                return True
            return False

        view.connect("key-press-event", view_key)

        def report(line):
            with open(control + ".ready", "a") as f:
                f.write(line + "\n")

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
                if word == "title":
                    win.set_title(rest)
                elif word == "focus":
                    win.present()
                    widgets[rest].grab_focus()
                elif word == "select":
                    name, start, end_ = rest.split()
                    widgets[name].grab_focus()
                    select(widgets[name], int(start), int(end_))
                elif word == "set":
                    name, _, text = rest.partition(" ")
                    set_text(widgets[name], text.replace("\\n", "\n"))
                elif word == "own":
                    state["owning"] = True
                    own_clipboard(int(rest))
                elif word == "disown":
                    state["owning"] = False
                elif word == "linecopy":
                    state["linecopy"] = rest == "on"
                elif word == "labels":
                    make_labels(int(rest))
                elif word == "quit":
                    app.quit()
                    return False
                state["count"] += 1
                settle()
                report("done %d" % state["count"])
            return True

        win.show_all()
        view.grab_focus()
        buf = view.get_buffer()
        buf.place_cursor(buf.get_iter_at_offset(6))

        def ready():
            report("ready")
            return False

        GLib.timeout_add(200, ready)
        GLib.timeout_add(20, poll)

    app.connect("activate", activate)
    app.run([sys.argv[0]])


def terminal_window(app, win, control, log, group, state):
    gi.require_version("Vte", "2.91")
    from gi.repository import Vte

    term = Vte.Terminal()
    if group:
        term.get_accessible().set_role(Atk.Role.PANEL)
    win.add(term)

    def keys(widget, event):
        if event.state & Gdk.ModifierType.CONTROL_MASK:
            with open(log, "a") as f:
                f.write("key %s\n" % Gtk.accelerator_name(event.keyval, event.state))
        mods = event.state & (Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK)
        if mods != Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK:
            return False
        if event.keyval in (Gdk.KEY_C, Gdk.KEY_c) and term.get_has_selection():
            term.copy_clipboard_format(Vte.Format.TEXT)
            return True
        if event.keyval in (Gdk.KEY_V, Gdk.KEY_v):
            term.paste_clipboard()
            return True
        return False

    term.connect("key-press-event", keys)
    recorder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ttyrecord.py")
    term.spawn_async(Vte.PtyFlags.DEFAULT, None, ["/usr/bin/python3", recorder, log], None,
                     GLib.SpawnFlags.DEFAULT, None, None, -1, None, None, None)

    def report(line):
        with open(control + ".ready", "a") as f:
            f.write(line + "\n")

    def poll():
        try:
            with open(control) as f:
                f.seek(state["offset"])
                data = f.read()
        except FileNotFoundError:
            return True
        end = data.rfind("\n") + 1
        state["offset"] += len(data[:end].encode())
        for line in data[:end].splitlines():
            word, _, rest = line.partition(" ")
            if word == "focus":
                win.present()
                term.grab_focus()
            elif word == "select":
                term.grab_focus()
                term.select_all()
            elif word == "unselect":
                term.unselect_all()
            elif word == "quit":
                app.quit()
                return False
            state["count"] += 1
            report("done %d" % state["count"])
        return True

    def ready():
        try:
            with open(log) as f:
                started = "started\n" in f.read()
        except FileNotFoundError:
            started = False
        if started:
            report("ready")
        return not started

    win.show_all()
    term.grab_focus()
    term.feed(b"focuscope test terminal\r\n")
    GLib.timeout_add(100, ready)
    GLib.timeout_add(20, poll)


if __name__ == "__main__":
    main()
