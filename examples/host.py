#!/usr/bin/env python3
"""A small dictation host for focuscope and orvane-speech.

It does what a dictation application does with the two programs, with
Python's standard library only:

  - starts orvane-speech once and keeps it for the whole session, asks the
    status of a language, installs its model with a progress line when it
    is not ready, and transcribes an audio file;
  - captures the screen context with focuscope (the full capture and
    --focused-only), reads the focused value once, watches the focused
    field, pastes, and inserts the transcript where the caret is (falling
    back to showing it when it did not arrive);
  - reports every error code of orvane-speech and every standard-error line
    of focuscope as a host should (see SPEECH_ERRORS and FOCUSCOPE_LINES).

Run it on the simulated platforms (what `bash scripts/demo.sh` does):

  FOCUSCOPE_SIM_DESKTOP=examples/mail-compose.json \\
  ORVANE_SPEECH_SIM=examples/speech-demo.json \\
  python3 examples/host.py --focuscope build/bin/focuscope-sim \\
      --speech build/bin/orvane-speech-sim --language de \\
      --audio examples/speech-demo.wav --faults --paste --insert

or on this machine's desktop and recogniser with the installed programs
(the defaults). It exits with status 0 when every step ended as this
program expects a correct service to end it (errors included), 1 when a
program broke its contract.
"""

import argparse
import json
import os
import queue
import select
import subprocess
import sys
import threading

# What a host does about each error code of orvane-speech. The message that
# comes with the code is for the user; the code is for the program.
SPEECH_ERRORS = {
    "BUSY": "another install or transcription is running: wait for its final reply "
    "(or cancel it), then send the request again",
    "INVALID_REQUEST": "the command is unknown to this orvane-speech: a host bug or "
    "a version mismatch, not the user's fault",
    "CANCELLED": "the host cancelled the command: nothing to tell the user",
    "NATIVE_SPEECH_ERROR": "the recogniser failed (message names why): show it; "
    "the service stays usable",
    "UNSUPPORTED": "no model can be installed for this language: offer another one",
    "MODEL_NOT_READY": "the language's model is not installed: run install, then retry",
    "RESERVATION_FAILED": "the model could not be reserved: retry later",
    "INVALID_AUDIO": "the recording is unusable (not an absolute path, empty, or "
    "longer than 30 minutes): record again",
    "OUTPUT_TOO_LARGE": "the text is larger than the service may send: split the "
    "recording",
}

# focuscope's standard-error lines that a host acts on. Their wording is part
# of the programs' contract and is the same on every platform ("Cmd+V" and
# "CGEvents" on Linux too).
FOCUSCOPE_LINES = {
    "[focuscope] no frontmost app": "no application is in front: dictate without context",
    "[focuscope] hard timeout": "the capture ran out of time: dictate without context",
    "[focuscope] paste: posted Cmd+V": "the paste keystroke was sent",
    "[focuscope] paste: failed to create CGEvents": "no keystroke could be made: "
    "tell the user to paste by hand",
}
# "[focuscope] insert: ..." says in words why --insert did not insert; the
# host acts on the reason of its JSON line instead.
INSERT_LINE = "[focuscope] insert: "

# What a host does when --insert did not insert, by its reason. The text is
# still the host's: it shows it (or keeps it) so that nothing dictated is
# lost. The user's clipboard is as it was in every case.
INSERT_FALLBACKS = {
    "empty_input": "nothing was dictated: nothing to show",
    "clipboard_unreadable": "show the text for the user to copy",
    "clipboard_changed": "the user was copying: try once more, then show the text",
    "clipboard_not_restorable": "show the text for the user to copy (their clipboard "
    "cannot be given back whole here)",
    "clipboard_unwatchable": "show the text for the user to copy",
    "clipboard_write_failed": "show the text for the user to copy",
    "paste_refused": "show the text for the user to copy",
    "late": "the application is slow: show the text",
    "not_taken": "the focused control took nothing: show the text (do not insert it again "
    "unless the user asks)",
    "not_editable": "no editable field has the focus: show the text",
}

# The full capture has 0.9 s and a hard timeout 0.2 s later; a host waits
# longer (a loaded machine may be slow to start the process) before it gives
# up on it. The watcher answers a "read" within 0.3 s.
CAPTURE_WAIT_SECONDS = 5
# Waits for one reply of orvane-speech; an install's reply may come later
# (a download), but its progress events come every 200 ms.
REPLY_WAIT_SECONDS = 60


class ContractError(Exception):
    """A program did something its manual page says it never does."""


def say(section, text):
    print(f"{section}: {text}", flush=True)


class Speech:
    """One orvane-speech process, started once, with replies sorted by id."""

    def __init__(self, program):
        self.process = subprocess.Popen(
            [program],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            encoding="utf-8",
            bufsize=1,
        )
        self.replies = {}
        self.lock = threading.Lock()
        self.next_id = 0
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _queue(self, request_id):
        with self.lock:
            return self.replies.setdefault(request_id, queue.Queue())

    def _read(self):
        for line in self.process.stdout:
            reply = json.loads(line)
            self._queue(reply["id"]).put(reply)
        # The end of output: every waiting request learns it.
        with self.lock:
            for waiting in self.replies.values():
                waiting.put(None)

    def send(self, command, **members):
        with self.lock:
            self.next_id += 1
            request_id = str(self.next_id)
        request = {"id": request_id, "command": command, **members}
        self._queue(request_id)
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        return request_id

    def replies_to(self, request_id):
        """Yields the replies to one request up to its final one."""
        waiting = self._queue(request_id)
        while True:
            try:
                reply = waiting.get(timeout=REPLY_WAIT_SECONDS)
            except queue.Empty:
                raise ContractError(f"no reply to request {request_id}")
            if reply is None:
                raise ContractError(f"orvane-speech ended before answering {request_id} "
                                    f"(exit status {self.process.wait()})")
            yield reply
            if "event" not in reply:
                return

    def final(self, request_id):
        for reply in self.replies_to(request_id):
            pass
        return reply

    def close(self):
        """Ends the input; the service cancels what runs and exits with 0."""
        self.process.stdin.close()
        status = self.process.wait(timeout=15)
        if self.process.stderr.read():
            raise ContractError("orvane-speech wrote on standard error")
        if status == 2:
            raise ContractError("a request broke the protocol (exit status 2)")
        if status != 0:
            raise ContractError(f"orvane-speech exited with status {status}")


def report_error(reply):
    code = reply["error"]["code"]
    action = SPEECH_ERRORS.get(code, "an error code this host does not know")
    say("speech", f"error {code}: {reply['error']['message']} -> {action}")
    return code


def describe_status(status):
    text = f"available={status['available']} supported={status['supported']} " \
           f"ready={status['ready']} state={status['state']}"
    if "locale" in status:
        text += f" locale={status['locale']}"
    if "reason" in status:
        text += f" reason={status['reason']!r}"
    return text


def ask_status(speech, language):
    reply = speech.final(speech.send("status", languages=[language]))
    status = reply["result"]
    say("speech", "status " + describe_status(status))
    return status


def install(speech, language):
    """Installs the language's model, one progress line per event."""
    for reply in speech.replies_to(speech.send("install", languages=[language])):
        if "error" in reply:
            return report_error(reply)
        status = reply["result"]
        if "event" in reply:
            progress = status.get("progress")
            shown = "unknown" if progress is None else f"{progress * 100:.0f} %"
            say("speech", f"installing {status.get('locale', language)}: {shown}")
        else:
            say("speech", "installed " + describe_status(status))
    return None


def transcribe(speech, language, audio):
    """The transcript's text; None after an error reply."""
    # The service takes absolute paths only.
    reply = speech.final(speech.send("transcribe", languages=[language],
                                     filePath=os.path.abspath(audio)))
    if "error" in reply:
        report_error(reply)
        return None
    result = reply["result"]
    timings = result["timings"]
    say("speech", f"transcript {result['text']!r} ({result['locale']}, {result['backend']}, "
        f"{timings['totalMs']:.0f} ms)")
    return result["text"]


def dictate(speech, language, audio):
    """The transcript's text, or None when there is none."""
    status = ask_status(speech, language)
    if not status["available"]:
        say("speech", "recognition is unavailable here: dictation is off")
        return None
    if not status["supported"]:
        say("speech", "the language is not supported: offer another one")
        return None
    if not status["ready"] and install(speech, language) is not None:
        return None
    return transcribe(speech, language, audio)


def show_faults(speech, language, uninstalled, audio):
    """Sends requests that fail, to show each error reply and its handling."""
    say("speech", "-- requests that fail, on purpose")
    # A host asks the status first; a transcription without the model fails.
    report_error(speech.final(speech.send("transcribe", languages=[uninstalled],
                                          filePath=os.path.abspath(audio))))
    report_error(speech.final(speech.send("transcribe", languages=[language],
                                          filePath="relative.wav")))
    report_error(speech.final(speech.send("transcribe", languages=[language],
                                          filePath="/nonexistent/recording.wav")))
    report_error(speech.final(speech.send("install", languages=["xx"])))
    report_error(speech.final(speech.send("dictate", languages=[language])))
    # A second long command while one runs is refused at once; cancelling
    # the first makes it end with CANCELLED. cancel itself has no reply.
    running = speech.send("transcribe", languages=[language], filePath=os.path.abspath(audio))
    report_error(speech.final(speech.send("transcribe", languages=[language],
                                          filePath=os.path.abspath(audio))))
    speech.send("cancel", targetId=running)
    reply = speech.final(running)
    if "error" in reply:
        report_error(reply)
    else:
        say("speech", "the transcription ended before the cancel reached it")


def run_focuscope(program, *arguments, stdin_text=None):
    done = subprocess.run([program, *arguments], input=stdin_text, capture_output=True,
                          text=True, encoding="utf-8", timeout=CAPTURE_WAIT_SECONDS)
    if done.returncode != 0:
        raise ContractError(f"focuscope {' '.join(arguments)} exited with {done.returncode}")
    for line in done.stderr.splitlines():
        if line.startswith("[ax-timing]"):
            continue  # a diagnostic line: for logs, not for the user
        if line.startswith(INSERT_LINE):
            say("focuscope", f"{line} -> see the reason of the insertion")
            continue
        say("focuscope", f"{line} -> {FOCUSCOPE_LINES.get(line, 'a line to log')}")
    return done.stdout


def capture(program, *arguments):
    out = run_focuscope(program, *arguments).splitlines()
    if len(out) != 1:
        raise ContractError(f"focuscope printed {len(out)} lines")
    context = json.loads(out[0])
    name = " ".join(arguments) or "full capture"
    if not context:
        say("focuscope", f"{name}: no context")
        return context
    for key in ("app", "bundleId", "windowTitle", "focusedRole", "focusedEditable",
                "selectedText", "focusedText", "url", "recipient", "subject", "axText"):
        if key in context:
            value = context[key]
            if len(value) > 60:
                value = value[:57] + "..."
            say("focuscope", f"{name}: {key} = {value!r}")
    return context


def insert(program, text):
    """Puts the text where the user's caret is; the user's clipboard comes back."""
    out = run_focuscope(program, "--insert", stdin_text=text).splitlines()
    if len(out) != 1:
        raise ContractError(f"focuscope --insert printed {len(out)} lines")
    outcome = json.loads(out[0])
    if outcome["inserted"]:
        say("focuscope", f"insert: {text!r} arrived by {outcome['method']}")
        return True
    action = INSERT_FALLBACKS.get(outcome["reason"], "a reason this host does not know: "
                                  "show the text")
    say("focuscope", f"insert: not inserted ({outcome['reason']}) -> {action}")
    return False


def read_line(process, what):
    """One line of the watcher's output, or ContractError past the wait."""
    ready, _, _ = select.select([process.stdout], [], [], CAPTURE_WAIT_SECONDS)
    if not ready:
        raise ContractError(f"no answer to {what} within {CAPTURE_WAIT_SECONDS} s")
    line = process.stdout.readline()
    if not line:
        raise ContractError(f"the watcher ended before answering {what}")
    return json.loads(line)


def watch(program):
    """Holds on to the focused field and asks for its value once."""
    process = subprocess.Popen([program, "--watch-focused"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, encoding="utf-8", bufsize=1)
    try:
        first = read_line(process, "its start")
        if first.get("fatal"):
            say("focuscope", f"watch: {first['error']}: nothing to watch")
            return
        say("focuscope", f"watch: holding {first.get('focusedRole', '')} of {first['app']}, "
            f"value {first['value'][:40]!r}")
        process.stdin.write("read\n")
        process.stdin.flush()
        answer = read_line(process, "read")
        if answer.get("invalid"):
            say("focuscope", "watch: the field is gone")
        else:
            say("focuscope", f"watch: value {answer['value'][:40]!r}, "
                f"still focused {answer['stillFocused']}")
        process.stdin.write("quit\n")
        process.stdin.flush()
    finally:
        process.stdin.close()
        try:
            status = process.wait(timeout=CAPTURE_WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            raise
    if status != 0:
        raise ContractError("the watcher exited with a status other than 0")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--focuscope", default="focuscope", help="focuscope to run")
    parser.add_argument("--speech", default="orvane-speech", help="orvane-speech to run")
    parser.add_argument("--language", default="en-US", help="the language to dictate in")
    parser.add_argument("--audio", help="an audio file to transcribe (else no transcription)")
    parser.add_argument("--faults", action="store_true",
                        help="also send requests that fail, to show their replies")
    parser.add_argument("--uninstalled", default="fr",
                        help="with --faults: a supported language whose model is not installed")
    parser.add_argument("--paste", action="store_true",
                        help="post the paste keystroke into the focused field")
    parser.add_argument("--insert", action="store_true",
                        help="insert the transcript where the caret is")
    args = parser.parse_args()

    try:
        capture(args.focuscope)
        capture(args.focuscope, "--focused-only")
        value = json.loads(run_focuscope(args.focuscope, "--read-focused-value"))
        if "value" in value:
            say("focuscope", f"focused value {value['value'][:40]!r}")
        watch(args.focuscope)
        if args.paste:
            # A host puts its text on the clipboard itself first; focuscope
            # only posts the keystroke.
            run_focuscope(args.focuscope, "--paste")

        speech = Speech(args.speech)
        if args.audio:
            text = dictate(speech, args.language, args.audio)
            if args.insert and text is not None:
                # focuscope takes the user's clipboard, pastes the text and
                # gives the clipboard back; the host touches no clipboard.
                insert(args.focuscope, text)
        else:
            ask_status(speech, args.language)
        if args.faults:
            show_faults(speech, args.language, args.uninstalled, args.audio or "/nonexistent.wav")
        speech.close()
        say("speech", "ended with exit status 0")
    except (ContractError, subprocess.TimeoutExpired, json.JSONDecodeError, KeyError) as e:
        print(f"host: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
