"""A hostile application on the accessibility bus, for the Linux backend's
tests: registered from the process of a window that has no accessibility of
its own (testwin.py --hostile MODE), so that the window system's front
process leads to it. It answers every request itself, at any object path,
through a filter on a connection of its own, as one of these MODEs:

    huge-count   its window counts 2^31-1 children, lists none in one
                 request, and answers each GetChildAtIndex at once
    slow         every answer takes 160 ms; a window of 32 labels, listed
                 child by child only
    cache-cycle  its cache answers GetItems with items that share a path:
                 an object listed 200 times more as its own children
    long-title   its window's name is two million characters long
    fan-out      every object but the root lists 2000 children of its own
                 in one request, and nothing has the focus: a search of the
                 focus walks it
"""
import threading
import time

from gi.repository import Gio, GLib

ROOT = "/org/a11y/atspi/accessible/root"
WINDOW = "/org/focuscope/hostile/window"
CHILD = "/org/focuscope/hostile/child/"
LOOP = "/org/focuscope/hostile/loop"
CACHE = "/org/a11y/atspi/cache"
NULL = "/org/a11y/atspi/null"

ROLE_APPLICATION = 75
ROLE_FRAME = 23
ROLE_LABEL = 29
STATE_ACTIVE = 1
STATE_FOCUSABLE = 11
STATE_FOCUSED = 12
STATE_SHOWING = 25
STATE_VISIBLE = 30

HUGE = 2**31 - 1
COPIES = 200
FAN = 2000


def states(*bits):
    words = [0, 0]
    for bit in bits:
        words[bit // 32] |= 1 << (bit % 32)
    return words


class Hostile:
    def __init__(self, mode, title):
        self.mode = mode
        self.title = "x" * 2_000_000 if mode == "long-title" else title
        self.labels = 32 if mode == "slow" else 3
        self.conn = None
        self.fans = {}

    # What each object is.
    def role(self, path):
        if path == ROOT:
            return ROLE_APPLICATION
        return ROLE_FRAME if path == WINDOW else ROLE_LABEL

    def child_count(self, path):
        if path == ROOT:
            return 1
        if path == WINDOW:
            return HUGE if self.mode == "huge-count" else self.labels
        if path == LOOP:
            return 1
        return FAN if self.mode == "fan-out" else 0

    def child(self, path, index):
        if path == ROOT:
            return WINDOW
        if path == LOOP:
            return LOOP
        if path.startswith(CHILD):
            return path + "/" + str(index)
        return CHILD + str(index)

    def parent(self, path):
        if path == ROOT:
            return ("", NULL)
        if path == WINDOW:
            return (self.conn.get_unique_name(), ROOT)
        up = path.rsplit("/", 1)[0]
        if self.mode == "fan-out" and up.startswith(CHILD):
            return (self.conn.get_unique_name(), up)
        return (self.conn.get_unique_name(), WINDOW)

    def name(self, path):
        if path == ROOT:
            return "Hostile"
        if path == WINDOW:
            return self.title
        return "label " + path.rsplit("/", 1)[-1]

    def state(self, path):
        if path == ROOT:
            return states()
        if path == WINDOW:
            return states(STATE_ACTIVE, STATE_SHOWING, STATE_VISIBLE)
        return states(STATE_SHOWING, STATE_VISIBLE, STATE_FOCUSABLE)

    def fan(self, path):
        """The children of `path` in fan-out mode, made once."""
        if path not in self.fans:
            me = self.conn.get_unique_name()
            self.fans[path] = [(me, self.child(path, i)) for i in range(FAN)]
        return self.fans[path]

    def items(self):
        """The cache: the root, the window, and below the window an object
        listed again COPIES times as its own children, each copy counting
        them all: every copy is the parent of every copy."""
        me = self.conn.get_unique_name()
        app = (me, ROOT)
        accessible = ["org.a11y.atspi.Accessible"]
        out = [((me, ROOT), app, ("", NULL), -1, 1, accessible, "Hostile", ROLE_APPLICATION, "",
                states()),
               ((me, WINDOW), app, (me, ROOT), 0, 1, accessible, self.title, ROLE_FRAME, "",
                self.state(WINDOW)),
               ((me, LOOP), app, (me, WINDOW), 0, COPIES, accessible, "loop", ROLE_LABEL, "",
                self.state(LOOP))]
        for index in range(COPIES):
            out.append(((me, LOOP), app, (me, LOOP), index, COPIES, accessible, "loop",
                        ROLE_LABEL, "", self.state(LOOP)))
        return out

    def answer(self, path, interface, method, args):
        """The reply's body as a GLib.Variant, or None for an unknown method."""
        if interface == "org.freedesktop.DBus.Properties" and method == "Get":
            prop = args[1]
            values = {
                "Name": GLib.Variant("s", self.name(path)),
                "Description": GLib.Variant("s", ""),
                "Parent": GLib.Variant("(so)", self.parent(path)),
                "ChildCount": GLib.Variant("i", self.child_count(path)),
                "ToolkitName": GLib.Variant("s", "hostile"),
                "Version": GLib.Variant("s", "1"),
                "AtspiVersion": GLib.Variant("s", "2.1"),
            }
            value = values.get(prop)
            return None if value is None else GLib.Variant("(v)", (value,))
        if interface == "org.a11y.atspi.Cache" and method == "GetItems":
            if self.mode != "cache-cycle":
                return None
            return GLib.Variant("(a((so)(so)(so)iiassusau))", (self.items(),))
        if interface != "org.a11y.atspi.Accessible":
            return None
        me = self.conn.get_unique_name()
        if method == "GetChildren":
            if path == ROOT:
                return GLib.Variant("(a(so))", ([(me, WINDOW)],))
            if self.mode != "fan-out":
                return None  # child by child only
            return GLib.Variant("(a(so))", (self.fan(path),))
        if method == "GetChildAtIndex":
            return GLib.Variant("((so))", ((me, self.child(path, args[0])),))
        if method == "GetRole":
            return GLib.Variant("(u)", (self.role(path),))
        if method == "GetState":
            return GLib.Variant("(au)", (self.state(path),))
        if method == "GetInterfaces":
            names = ["org.a11y.atspi.Accessible"]
            if path == ROOT:
                names.append("org.a11y.atspi.Application")
            if path == ROOT and self.mode == "cache-cycle":
                names.append("org.a11y.atspi.Cache")
            return GLib.Variant("(as)", (names,))
        if method == "GetIndexInParent":
            return GLib.Variant("(i)", (0,))
        if method == "GetAttributes":
            return GLib.Variant("(a{ss})", ({},))
        return None

    def filter(self, conn, message, incoming):
        if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return message
        if message.get_destination() != conn.get_unique_name():
            return message
        body = message.get_body()
        args = body.unpack() if body is not None else ()
        if self.mode == "slow":
            time.sleep(0.16)
        reply_body = self.answer(message.get_path(), message.get_interface(),
                                 message.get_member(), args)
        if reply_body is None:
            reply = message.new_method_error_literal("org.freedesktop.DBus.Error.UnknownMethod",
                                                     message.get_member() or "")
        else:
            reply = message.new_method_reply()
            reply.set_body(reply_body)
        try:
            conn.send_message(reply, Gio.DBusSendMessageFlags.NONE)
        except GLib.Error:
            pass
        return None

    def register(self):
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                    "GetAddress", None, GLib.VariantType("(s)"), 0, -1,
                                    None).unpack()[0]
        self.conn = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.conn.add_filter(self.filter)
        # The registry asks nothing back on Embed; its answer comes on
        # another thread than the filter's.
        done = threading.Event()

        def embedded(conn, result):
            try:
                conn.call_finish(result)
            finally:
                done.set()

        self.conn.call("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                       GLib.Variant("((so))", ((self.conn.get_unique_name(), ROOT),)),
                       GLib.VariantType("((so))"), 0, -1, None, embedded)
        return done


def register_hostile_application(mode, title):
    """Registers the hostile application; returns it, to keep."""
    hostile = Hostile(mode, title)
    hostile.register()
    return hostile
