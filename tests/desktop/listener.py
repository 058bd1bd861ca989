#!/usr/bin/python3
"""An assistive technology on the test desktop: it registers an event
listener with the accessibility registry, as a screen reader does, and stays
until it is ended. GTK's accessibility bridge offers its object cache
(org.a11y.atspi.Cache) and keeps it current only while some client listens
for events.

    listener.py READY_FILE

Writes "registered" to READY_FILE once registered, then sleeps until ended.
"""
import signal
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def main():
    listener = Atspi.EventListener.new(lambda event: None)
    listener.register("object:state-changed:focused")
    with open(sys.argv[1], "w") as ready:
        ready.write("registered\n")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
