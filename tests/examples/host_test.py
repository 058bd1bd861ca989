#!/usr/bin/env python3
"""End to end: examples/host.py against the simulated platforms.

Usage: host_test.py FOCUSCOPE_SIM ORVANE_SPEECH_SIM EXAMPLES_DIR
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

FOCUSCOPE, SPEECH, EXAMPLES = sys.argv[1:4]
HOST = os.path.join(EXAMPLES, "host.py")
AUDIO = os.path.join(EXAMPLES, "speech-demo.wav")

# Slow results, so that the host's cancel always reaches the running
# transcription; fr-FR is installed but refuses its reservation.
SCENARIO = {
    "supportedLocales": ["de-DE", "en-US", "fr-FR", "it-IT"],
    "equivalents": {"de": "de-DE", "en": "en-US", "fr": "fr-FR", "it": "it-IT"},
    "installed": ["en-US", "fr-FR"],
    "install": {"de-DE": {"steps": [[0, 0.0], [250, 0.5], [500, 1.0]], "totalUnitCount": 100}},
    "reserve": {"fr-FR": False},
    "transcription": {"results": ["Guten Tag", ", das ist", " eine Demo."], "resultDelayMs": 300},
}


class HostTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.scenario = os.path.join(self.dir.name, "scenario.json")
        with open(self.scenario, "w") as f:
            json.dump(SCENARIO, f)
        self.log = os.path.join(self.dir.name, "desktop.log")

    def tearDown(self):
        self.dir.cleanup()

    def host(self, *arguments, world=None, scenario=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ("FOCUSCOPE_SIM_DESKTOP", "ORVANE_SPEECH_SIM")}
        env["FOCUSCOPE_SIM_LOG"] = self.log
        if world:
            env["FOCUSCOPE_SIM_DESKTOP"] = os.path.join(EXAMPLES, world)
        if scenario:
            env["ORVANE_SPEECH_SIM"] = scenario
        done = subprocess.run([sys.executable, HOST, "--focuscope", FOCUSCOPE, "--speech", SPEECH,
                               *arguments], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stderr, "")
        return done.stdout.splitlines()

    def test_dictation_with_context_install_and_every_fault(self):
        lines = self.host("--language", "de", "--audio", AUDIO, "--faults", "--uninstalled", "it",
                          "--paste",
                          world="mail-compose.json", scenario=self.scenario)
        for expected in [
                "focuscope: full capture: app = 'Mail'",
                "focuscope: full capture: subject = 'Lunch on Friday?'",
                "focuscope: --focused-only: selectedText = 'Are you free for lunch on Friday?'",
                "focuscope: watch: value 'Hi team,\\n\\nAre you free for lunch on Frid', "
                "still focused True",
                "focuscope: [focuscope] paste: posted Cmd+V -> the paste keystroke was sent",
                "speech: status available=True supported=True ready=False state=needs-download "
                "locale=de-DE",
                "speech: ended with exit status 0"]:
            self.assertIn(expected, lines)
        # One progress line per event, in order, before the install's result.
        progress = [int(l.split()[-2]) for l in lines if l.startswith("speech: installing de-DE:")]
        self.assertGreaterEqual(len(progress), 2, lines)
        self.assertEqual(progress, sorted(progress))
        self.assertLess(lines.index("speech: installing de-DE: 0 %"),
                        [i for i, l in enumerate(lines) if l.startswith("speech: installed ")][0])
        transcript = [l for l in lines if l.startswith("speech: transcript ")]
        self.assertEqual(len(transcript), 1, lines)
        self.assertTrue(transcript[0].startswith(
            "speech: transcript 'Guten Tag, das ist eine Demo.' (de-DE, apple,"), transcript)
        # Each fault reported by its code, in the order sent.
        codes = [l.split()[2].rstrip(":") for l in lines if l.startswith("speech: error ")]
        self.assertEqual(codes, ["MODEL_NOT_READY", "INVALID_AUDIO", "NATIVE_SPEECH_ERROR",
                                 "UNSUPPORTED", "INVALID_REQUEST", "BUSY", "CANCELLED"])
        # The paste reached the simulated keyboard: V down and up.
        with open(self.log) as f:
            keys = [e for e in map(json.loads, f) if e["op"] == "key" and e["code"] == 9]
        self.assertEqual([k["down"] for k in keys], [True, False])

    def test_the_transcript_is_inserted_or_shown(self):
        lines = self.host("--language", "de", "--audio", AUDIO, "--insert",
                          world="mail-compose.json", scenario=self.scenario)
        self.assertIn("focuscope: insert: 'Guten Tag, das ist eine Demo.' arrived by paste", lines)
        with open(self.log) as f:
            pastes = [e for e in map(json.loads, f) if e["op"] == "paste"]
        self.assertEqual([p["text"] for p in pastes], ["Guten Tag, das ist eine Demo."])
        # Without a focused field the paste lands nowhere: the host shows it.
        lines = self.host("--language", "de", "--audio", AUDIO, "--insert",
                          scenario=self.scenario)
        self.assertIn("focuscope: insert: not inserted (not_taken) -> the focused control took "
                      "nothing: show the text (do not insert it again unless the user asks)", lines)
        self.assertIn("focuscope: [focuscope] insert: the focused application did not read the "
                      "text in time -> see the reason of the insertion", lines)

    def test_a_refused_reservation_is_reported(self):
        lines = self.host("--language", "fr", "--audio", AUDIO, world="browser-page.json",
                          scenario=self.scenario)
        self.assertIn("speech: status available=True supported=True ready=True state=ready "
                      "locale=fr-FR", lines)
        errors = [l for l in lines if l.startswith("speech: error ")]
        self.assertEqual(len(errors), 1, lines)
        self.assertTrue(errors[0].startswith("speech: error RESERVATION_FAILED: "), errors)
        self.assertIn("focuscope: full capture: url = 'https://bistro.example/menu/today?lang=en'",
                      lines)

    def test_no_desktop_and_no_recogniser(self):
        lines = self.host("--audio", AUDIO)
        self.assertIn("focuscope: [focuscope] no frontmost app -> no application is in front: "
                      "dictate without context", lines)
        self.assertIn("focuscope: full capture: no context", lines)
        self.assertIn("focuscope: watch: no frontmost app: nothing to watch", lines)
        self.assertIn("speech: recognition is unavailable here: dictation is off", lines)
        self.assertFalse([l for l in lines if l.startswith("speech: transcript")])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
