#!/usr/bin/env python3
"""The local HTTPS server of the network tests.

Two origins on 127.0.0.1 share one certificate: the primary answers by path, the other origin only counts what
reaches it. Every connection and request is appended to a log of JSON lines before it is answered.
Paths of the primary:
  /status/<code>                    answers with that status
  /hang                             reads the request and never answers
  /cut                              answers 200 but closes the connection inside the promised body
  /drip/<milliseconds>              answers 200 and sends its long body one byte at a time, one every <milliseconds>
  /redirect/<code>/other/<path>     redirects to <path> on the other origin
  /redirect/<code>/same/<path>      redirects to <path> on the primary
  /file/<name>                      answers 200 with the file <name> of the files folder
"""
import argparse
import base64
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

arguments = None
log_lock = threading.Lock()
other_base = ""


def record(entry):
    with log_lock:
        with open(arguments.log, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record({
            "origin": self.server.origin,
            "event": "request",
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
        })
        if self.server.origin == "other":
            self.send(200, b"other origin")
            return
        parts = self.path.split("?")[0].strip("/").split("/")
        if parts[0] == "status" and len(parts) == 2:
            code = int(parts[1])
            self.send(code, b"" if code in (204, 304) else b"answer " + parts[1].encode())
        elif parts[0] == "hang":
            threading.Event().wait()
        elif parts[0] == "cut":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"only a part")
            self.wfile.flush()
            self.close_connection = True
        elif parts[0] == "drip" and len(parts) == 2:
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            # Ends when the client gives up and the next write fails.
            while True:
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(int(parts[1]) / 1000)
        elif parts[0] == "redirect" and len(parts) >= 3:
            rest = "/".join(parts[3:])
            location = (other_base if parts[2] == "other" else "") + "/" + rest
            # Closed after the redirect: on a connection kept alive Qt 6.4 at times sent the redirected GET twice.
            self.send(int(parts[1]), b"", [("Location", location), ("Connection", "close")])
            self.close_connection = True
        elif parts[0] == "file" and len(parts) == 2 and parts[1] not in ("", ".", ".."):
            try:
                with open(os.path.join(arguments.files, parts[1]), "rb") as file:
                    self.send(200, file.read(), [("Content-Type", "application/rss+xml")])
            except OSError:
                self.send(404, b"no such file")
        else:
            self.send(404, b"no such path")

    def send(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)


class TLSServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, origin, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.origin = origin
        self.context = context

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a client that never completes it blocks nobody.
        record({"origin": self.origin, "event": "connection"})
        request.settimeout(30)
        try:
            connection = self.context.wrap_socket(request, server_side=True)
        except OSError:
            return
        try:
            self.RequestHandlerClass(connection, client_address, self)
        except OSError:
            pass
        finally:
            connection.close()

    def handle_error(self, request, client_address):
        pass


def main():
    global arguments, other_base
    parser = argparse.ArgumentParser()
    for name in ("--cert", "--key", "--log", "--files"):
        parser.add_argument(name, required=True)
    arguments = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    primary = TLSServer("primary", context)
    other = TLSServer("other", context)
    other_base = "https://127.0.0.1:%d" % other.server_address[1]
    for server in (primary, other):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d %d" % (primary.server_address[1], other.server_address[1]), flush=True)
    # Runs until the test stops it or closes its standard input.
    sys.stdin.read()


if __name__ == "__main__":
    main()
