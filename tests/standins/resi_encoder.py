#!/usr/bin/python3
"""A stand-in for the Resi encoder: serves its HTTP interface on 127.0.0.1 at $HTTP_PORT.

Logs as JSON lines to $TAV_STANDIN_LOG: one "start" record with the environment entries the core
sets and the whole environment, one "request" record per request (method, path, headers, the head
as it came: request line and header lines, body). Answers from files beside the log, read at each
request before it is logged: "<log>.status", "<log>.encoderprofiles", "<log>.destinationgroups" and
"<log>.about" (the body as it is); a missing file answers "{}" (status) or "[]" (lists);
"<log>.code.<name>" holds the HTTP status. With "<log>.hangup.<name>" the connection is closed
without an answer; with "<log>.stall.<name>" it is held open without one. With "<log>.crash" it
logs a "crash" record and exits with code 3 at once.
"""
import http.server
import json
import os
import threading

LOG = os.environ.get("TAV_STANDIN_LOG", "")


def log(**record):
    if LOG:
        with open(LOG, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")


def body_of(name, default):
    try:
        with open(f"{LOG}.{name}", "rb") as f:
            return f.read()
    except OSError:
        return default


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        name = self.path.split("?")[0].rsplit("/", 1)[-1]
        reply = {"status": lambda: body_of("status", b"{}"), "about": lambda: body_of("about", b"{}"),
                 "encoderprofiles": lambda: body_of("encoderprofiles", b"[]"),
                 "destinationgroups": lambda: body_of("destinationgroups", b"[]")}.get(name, lambda: b"")()
        hangup = os.path.exists(f"{LOG}.hangup.{name}")
        stall = os.path.exists(f"{LOG}.stall.{name}")
        code = int(body_of(f"code.{name}", b"200"))
        head = self.raw_requestline.decode("latin-1") + "".join(
            f"{key}: {value}\r\n" for key, value in self.headers.raw_items())
        log(event="request", method=self.command, path=self.path, headers=dict(self.headers.items()),
            head=head, body=body.decode("utf-8", "replace"))
        if hangup:
            self.close_connection = True
            return
        if stall:
            threading.Event().wait()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(reply)

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass


def main():
    if os.path.exists(f"{LOG}.crash"):
        log(event="crash", pid=os.getpid())
        os._exit(3)
    port = int(os.environ["HTTP_PORT"])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    log(event="start", pid=os.getpid(), port=os.environ.get("HTTP_PORT"),
        token=os.environ.get("CENTRAL_TOKEN"), version=os.environ.get("CLIENT_VERSION"),
        extra=os.environ.get("EXTRA_KEY"), environment=dict(os.environ))
    server.serve_forever()


if __name__ == "__main__":
    main()
