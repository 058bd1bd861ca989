#!/usr/bin/python3
"""mutter's remote desktop service for the GNOME test desktop: its keyboard
holder and command-line access to its clipboard.

    gnome_remote.py hold        keeps one session open for the desktop's life
                                and presses Shift once: a headless mutter's
                                seat has no keyboard, and no window gets the
                                keyboard focus, until one sends a key
    gnome_remote.py key SYM     presses and releases the key of an X key
                                symbol name (a fresh input event)
    gnome_remote.py list        the clipboard's MIME types, one a line
    gnome_remote.py read TYPE   the clipboard's data of TYPE on standard output
    gnome_remote.py write TYPE  makes standard input the clipboard as TYPE (a
                                text type: mutter keeps text after the session)
    gnome_remote.py own [--hang]
                                owns the clipboard with text and HTML (as a
                                rich-text editor does: "the user's clip") and
                                serves it until ended; prints "owning" once
                                mutter has announced it. --hang: owns it with
                                text alone and never sends a byte
    gnome_remote.py clear       empties the clipboard (the session owns it with
                                a type mutter does not keep, then ends)

Each command but hold ends its session before it exits.
"""
import os
import select
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib  # noqa: E402

SERVICE = "org.gnome.Mutter.RemoteDesktop"
SESSION = SERVICE + ".Session"
TIMEOUT_MS = 2000


class Session:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        reply = self.bus.call_sync(SERVICE, "/org/gnome/Mutter/RemoteDesktop", SERVICE,
                                   "CreateSession", None, GLib.VariantType("(o)"), 0,
                                   TIMEOUT_MS, None)
        self.path = reply.unpack()[0]
        self.signals = []
        self.bus.signal_subscribe(SERVICE, SESSION, None, self.path, None, 0, self._signal)
        self.call("Start")

    def _signal(self, _bus, _sender, _path, _iface, name, params):
        self.signals.append((name, params.unpack()))

    def call(self, method, args=None, reply_type=None):
        return self.bus.call_with_unix_fd_list_sync(
            SERVICE, self.path, SESSION, method, args,
            GLib.VariantType(reply_type) if reply_type else None, 0, TIMEOUT_MS, None, None)

    def pump(self, seconds):
        context = GLib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            time.sleep(0.01)

    def key(self, name):
        sym = Gdk.keyval_from_name(name)
        self.call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, True)))
        self.call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, False)))

    def enable_clipboard(self):
        self.call("EnableClipboard", GLib.Variant("(a{sv})", ({},)))
        self.pump(0.1)

    def mime_types(self):
        types = []
        for name, params in self.signals:
            if name == "SelectionOwnerChanged":
                listed = params[0].get("mime-types", ([],))
                types = list(listed[0] if isinstance(listed, tuple) else listed)
        return types

    def call_properties(self):
        # A round trip: mutter has handled what came before its answer.
        self.bus.call_sync(SERVICE, self.path, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (SESSION, "SessionId")), None, 0, TIMEOUT_MS,
                           None)

    def stop(self):
        self.call("Stop")


def descriptor(reply, fds):
    """The descriptor a reply names, every other one of its list closed: a
    copy left open would keep a pipe from ending."""
    taken = fds.steal_fds()
    index = reply.unpack()[0]
    for i, fd in enumerate(taken):
        if i != index:
            os.close(fd)
    return taken[index]


def serve(session, serial, data):
    reply, fds = session.call("SelectionWrite", GLib.Variant("(u)", (serial,)), "(h)")
    fd = descriptor(reply, fds)
    rest = memoryview(data)
    while rest:
        rest = rest[os.write(fd, rest):]
    os.close(fd)
    session.call("SelectionWriteDone", GLib.Variant("(ub)", (serial, True)))
    session.call_properties()


def read_all(fd, seconds=5.0):
    data = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            break
        chunk = os.read(fd, 65536)
        if not chunk:
            return data
        data += chunk
    raise SystemExit("gnome_remote.py: the clipboard's owner did not finish")


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    command = argv[1]
    session = Session()
    try:
        if command == "hold":
            session.key("Shift_L")
            GLib.MainLoop().run()
        elif command == "key":
            session.key(argv[2])
        elif command == "list":
            session.enable_clipboard()
            for mime in session.mime_types():
                print(mime)
        elif command == "read":
            session.enable_clipboard()
            if argv[2] not in session.mime_types():
                return
            reply, fds = session.call("SelectionRead", GLib.Variant("(s)", (argv[2],)), "(h)")
            fd = descriptor(reply, fds)
            sys.stdout.buffer.write(read_all(fd))
            os.close(fd)
        elif command == "own":
            hang = argv[2:] == ["--hang"]
            owned = {"text/plain;charset=utf-8": "the user's clip".encode()}
            if not hang:
                owned["text/html"] = "<b>the user's clip</b>".encode()
            session.enable_clipboard()
            session.call("SetSelection", GLib.Variant(
                "(a{sv})", ({"mime-types": GLib.Variant("as", list(owned))},)))
            session.call_properties()
            print("owning", flush=True)
            while True:
                session.pump(0.02)
                for name, params in session.signals:
                    if name == "SelectionTransfer" and not hang:
                        serve(session, params[1], owned.get(params[0], b""))
                session.signals = []
        elif command == "clear":
            session.enable_clipboard()
            session.call("SetSelection", GLib.Variant(
                "(a{sv})", ({"mime-types": GLib.Variant("as", ["application/x-cleared"])},)))
            session.call_properties()
        elif command == "write":
            data = sys.stdin.buffer.read()
            session.enable_clipboard()
            session.call("SetSelection", GLib.Variant(
                "(a{sv})", ({"mime-types": GLib.Variant("as", [argv[2]])},)))
            # mutter takes the text at once and keeps it after the session.
            end = time.monotonic() + 5
            served = False
            while not served and time.monotonic() < end:
                session.pump(0.02)
                for name, params in session.signals:
                    if name == "SelectionTransfer":
                        serve(session, params[1], data)
                        served = True
                session.signals = [s for s in session.signals if s[0] != "SelectionTransfer"]
        else:
            raise SystemExit(__doc__)
    finally:
        session.stop()


if __name__ == "__main__":
    main(sys.argv)
