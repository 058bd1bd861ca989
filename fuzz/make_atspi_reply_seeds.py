#!/usr/bin/python3
"""Writes the seed corpus of atspi_reply_fuzz: replies of an application on
the accessibility bus in D-Bus's wire format, one a file, as the backend
reads them (a cache's items, among them items that share a path; states,
role, interfaces, children, a box, a text, variants).

    fuzz/make_atspi_reply_seeds.py fuzz/corpus/atspi_reply_fuzz
"""
import os
import sys

from gi.repository import Gio, GLib

BUS = ":1.7"
ROOT = "/org/a11y/atspi/accessible/root"
NULL = "/org/a11y/atspi/null"


def reply(signature, value, serial=2):
    call = Gio.DBusMessage.new_method_call(BUS, "/0", "org.a11y.atspi.Accessible", "GetState")
    call.set_serial(serial)
    message = call.new_method_reply()
    message.set_serial(serial + 1)
    message.set_sender(BUS)
    if signature is not None:
        message.set_body(GLib.Variant("(" + signature + ")", (value,)))
    return bytes(message.to_blob(Gio.DBusCapabilityFlags.NONE))


def item(path, parent, index, count, role, states=(1 << 25, 0), name="", parent_bus=BUS):
    return ((BUS, path), (BUS, ROOT), (parent_bus, parent), index, count,
            ["org.a11y.atspi.Accessible", "org.a11y.atspi.Text"], name, role, "", list(states))


ITEMS = "a((so)(so)(so)iiassusau)"
seeds = {
    "cache-tree": reply(ITEMS, [
        item(ROOT, NULL, -1, 1, 75, (0, 0), "app", ""),
        item("/0", ROOT, 0, 2, 23, (1 << 25 | 1 << 1, 0), "window"),
        item("/1", "/0", 0, 0, 29, name="label"),
        item("/2", "/0", 1, 0, 82, (1 << 25 | 1 << 12, 0), "page")]),
    "cache-shared-path": reply(ITEMS, [
        item("/0", ROOT, 0, 3, 23),
        item("/1", "/0", 0, 3, 29), item("/1", "/1", 1, 3, 29), item("/1", "/1", 2, 3, 29)]),
    "cache-own-parent": reply(ITEMS, [item("/0", "/0", 0, 1, 23), item("/1", "/2", 0, 1, 29),
                                      item("/2", "/1", 0, 1, 29)]),
    "states": reply("au", [1 << 25 | 1 << 12, 1]),
    "role": reply("u", 23),
    "interfaces": reply("as", ["org.a11y.atspi.Accessible", "org.a11y.atspi.Collection"]),
    "children": reply("a(so)", [(BUS, "/1"), (BUS, "/2"), (":1.9", "/3")]),
    "extents": reply("(iiii)", (10, 20, 300, 400)),
    "text": reply("s", "text \ufffc with an embedded object"),
    "count": reply("v", GLib.Variant("i", 2**31 - 1)),
    "name": reply("v", GLib.Variant("s", "window title")),
    "parent": reply("v", GLib.Variant("(so)", (BUS, "/0"))),
    "value": reply("v", GLib.Variant("d", 0.5)),
    "empty": reply(None, None),
}
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
