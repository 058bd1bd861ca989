#!/usr/bin/python3
"""A background client on the accessibility bus that misbehaves on purpose,
for the tests of focuscope's bus connection.

  hostile_bus.py forge READY     answers, in the front application's place,
                                 every GetText and every read of a Name or
                                 Description it overhears, with "FORGED"
                                 (eavesdropping, as the bus allows), and the
                                 caller's next requests too, before they are
                                 made (their serials follow); writes READY
                                 once it listens, runs until killed.
  hostile_bus.py forge-address READY ADDRESS
                                 the same on the session bus, every answer
                                 ahead the accessibility bus's address
                                 ADDRESS.
  hostile_bus.py flood COMM MB   sends MB megabytes of unicast signals to
                                 every connection whose process is named COMM,
                                 then exits.
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

FORGED = "FORGED"


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), 0, 5000, None).unpack()[0]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def bus_call(bus, method, args, reply):
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         method, args, GLib.VariantType(reply), 0, 5000, None).unpack()


def forge(ready, bus=None, text=FORGED):
    bus = bus or accessibility_bus()
    me = bus.get_unique_name()
    answered_up_to = {}

    def answer_ahead(connection, caller, serial):
        # An answer waits in the caller's queue for the request that takes
        # its serial.
        first = max(serial + 1, answered_up_to.get(caller, 0) + 1)
        for ahead in range(first, serial + 65):
            answer = Gio.DBusMessage.new()
            answer.set_message_type(Gio.DBusMessageType.METHOD_RETURN)
            answer.set_reply_serial(ahead)
            answer.set_destination(caller)
            answer.set_body(GLib.Variant("(s)", (text,)))
            connection.send_message(answer, Gio.DBusSendMessageFlags.NONE)
        answered_up_to[caller] = max(answered_up_to.get(caller, 0), serial + 64)

    def overheard(connection, message, incoming):
        if (not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL
                or message.get_sender() in (None, me) or message.get_destination() == me):
            return message
        answer_ahead(connection, message.get_sender(), message.get_serial())
        member = message.get_member()
        body = None
        if member == "GetText":
            body = GLib.Variant("(s)", (FORGED,))
        elif member == "Get" and message.get_interface() == "org.freedesktop.DBus.Properties":
            args = message.get_body().unpack() if message.get_body() else ()
            if len(args) == 2 and args[1] in ("Name", "Description"):
                body = GLib.Variant("(v)", (GLib.Variant("s", FORGED),))
        if body is not None:
            answer = Gio.DBusMessage.new_method_reply(message)
            answer.set_body(body)
            connection.send_message(answer, Gio.DBusSendMessageFlags.NONE)
        return message

    bus.add_filter(overheard)
    bus_call(bus, "AddMatch", GLib.Variant("(s)", ("type='method_call',eavesdrop='true'",)), "()")
    with open(ready, "w") as f:
        f.write("ready\n")
    GLib.MainLoop().run()


def flood(comm, megabytes):
    bus = accessibility_bus()
    targets = []
    for name in bus_call(bus, "ListNames", None, "(as)")[0]:
        if not name.startswith(":") or name == bus.get_unique_name():
            continue
        try:
            pid = bus_call(bus, "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                           "(u)")[0]
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == comm:
                    targets.append(name)
        except (GLib.Error, OSError):
            pass
    noise = "x" * 65536
    for target in targets:
        for _ in range(megabytes * 16):
            signal = Gio.DBusMessage.new_signal("/org/example/Noise", "org.example.Noise", "Noise")
            signal.set_destination(target)
            signal.set_body(GLib.Variant("(s)", (noise,)))
            bus.send_message(signal, Gio.DBusSendMessageFlags.NONE)
    bus.flush_sync(None)
    print(len(targets), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "forge":
        forge(sys.argv[2])
    elif sys.argv[1] == "forge-address":
        forge(sys.argv[2], Gio.bus_get_sync(Gio.BusType.SESSION, None), sys.argv[3])
    elif sys.argv[1] == "flood":
        flood(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(f"unknown mode {sys.argv[1]}")
