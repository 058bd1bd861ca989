#!/usr/bin/python3
"""A program for the test terminal to run in front: it records what reaches
it through the terminal.

    ttyrecord.py LOG

Appends "started" to LOG, then one line per input byte ("byte HH", hex) and
"SIGINT" for every interrupt the terminal's line discipline delivers. The
terminal stays in its interrupting mode (ISIG on); only line editing and echo
are off, so that every byte arrives as it is typed or pasted.
"""
import os
import signal
import sys
import termios

log = sys.argv[1]


def note(line):
    with open(log, "a") as f:
        f.write(line + "\n")


def interrupted(signum, frame):
    note("SIGINT")


signal.signal(signal.SIGINT, interrupted)
attrs = termios.tcgetattr(0)
attrs[3] &= ~(termios.ICANON | termios.ECHO)
attrs[3] |= termios.ISIG
attrs[6][termios.VMIN] = 1
attrs[6][termios.VTIME] = 0
termios.tcsetattr(0, termios.TCSANOW, attrs)
note("started")
while True:
    try:
        data = os.read(0, 4096)
    except InterruptedError:
        continue
    if not data:
        break
    for b in data:
        note("byte %02x" % b)
