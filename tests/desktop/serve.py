#!/usr/bin/python3
"""Serves the test pages on 127.0.0.1 and passes commands to them.

    serve.py PAGES STATE   binds a free port, writes it to STATE/port once
                           it listens, and serves until killed: the files of
                           PAGES; /command, the text of STATE/command (the
                           test's latest command); /done?n=N, which appends
                           "done N" to STATE/report. With ?c=NAME (letters
                           only: one browser's channel) both use
                           STATE/command-NAME and STATE/report-NAME instead.
"""
import functools
import http.server
import os
import sys
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    state = ""

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def reply(self, body):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def channel_file(self, query, base):
        channel = urllib.parse.parse_qs(query).get("c", [""])[0]
        return os.path.join(self.state, base + ("-" + channel if channel.isalpha() else ""))

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/command":
            try:
                with open(self.channel_file(url.query, "command")) as f:
                    self.reply(f.read())
            except FileNotFoundError:
                self.reply("0")
            return
        if url.path == "/done":
            n = urllib.parse.parse_qs(url.query).get("n", ["0"])[0]
            with open(self.channel_file(url.query, "report"), "a") as f:
                f.write("done %s\n" % n)
            self.reply("")
            return
        super().do_GET()


def main():
    Handler.state = sys.argv[2]
    handler = functools.partial(Handler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    port = os.path.join(sys.argv[2], "port")
    with open(port + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port + ".tmp", port)
    server.serve_forever()


if __name__ == "__main__":
    main()
