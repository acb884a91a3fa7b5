#!/usr/bin/env python3
"""A stand-in OpenAI-compatible model server on 127.0.0.1 for the engine's tests.

    standin_server.py --mode MODE --log FILE [--redirect-to URL] [--cert FILE --key FILE]

Prints {"port": N} on its first line once it listens, then serves until it is killed. Every
request is logged to FILE as one JSON line: method, path, the Authorization header and the
request body (the image data URL shortened to its first bytes and its length).

Modes: ok (every page answered), slow (every page answered after 200 ms; the log notes how many
pages were being answered at once), drop-once (the first connection is closed without an answer),
busy (the first page gets 429 with Retry-After: 1), busy-always (every page gets that),
busy-long (429 asking to wait two minutes), stall (headers, a few bytes, then silence),
error500, invalid-json, no-choices, huge (a 50 MB answer announced by Content-Length),
huge-unsized (the same without a length), redirect (302 to --redirect-to), key-echo (500 whose
message repeats the Authorization header), trickle (a chunked answer, one byte every 200 ms,
complete after 30 s), endless (a chunked answer streamed as fast as the client takes it, up to
1 GB), controls (an answer laced with terminal control sequences, a NUL and 8-bit controls),
reset, reset-unsized and reset-chunked (the first bytes of an answer announced by its length, ended
by the connection's close or sent in chunks, then a TCP reset), close-sized and close-chunked (the
same cut short by an orderly close instead of a reset). For huge, huge-unsized and endless
the log notes how many bytes of the answer went out before the client stopped reading.
"""
import argparse
import json
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ANSWER = "# Server page\n\nRecognized on the server."
# A window title, a bell, a cleared screen, a clipboard write, a NUL and 8-bit controls.
CONTROLS = ("# Report\x1b]0;owned\x07\n\nTotal\x00 due\x07 now\x1b[2J\x1b]52;c;cm0gLXJmIH4=\x07.\r\n\n"
            "| Item\x1b[31m | Cost\x9b2J |\n|---|---|\n| Tea\x1b[0m | 3\x9d0;t\x9c |\n")
# A table answer as models give it: a caption, a table, a note, and a second table.
TABLES = ("**Table 1.** Prices\n\n| Item | Price |\n|---|---|\n| Tea | 3.50 |\n\nAll prices include tax.\n\n"
          "| Site | Rooms |\n|---|---|\n| Oslo | 12 |\n")
HUGE = 50 * 1024 * 1024
ENDLESS = 1024 * 1024 * 1024


class State:
    lock = threading.Lock()
    pages = 0
    active = 0


def completion(text):
    return {"id": "c1", "object": "chat.completion", "model": "m",
            "choices": [{"index": 0, "finish_reason": "stop",
                         "message": {"role": "assistant", "content": text}}]}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body, active=None):
        entry = {"method": self.command, "path": self.path,
                 "authorization": self.headers.get("Authorization")}
        if active is not None:
            entry["active"] = active
        if body:
            try:
                request = json.loads(body)
                for message in request.get("messages", []):
                    for part in message.get("content", []):
                        if part.get("type") == "image_url":
                            url = part["image_url"]["url"]
                            part["image_url"]["url"] = url[:40]
                            part["image_url"]["length"] = len(url)
                entry["body"] = request
            except ValueError:
                entry["body"] = None
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    def log_sent(self, sent):
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"sent": sent}) + "\n")

    def reply(self, status, payload, headers=()):
        data = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def send_chunked_head(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()

    def send_chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def do_GET(self):
        self.record(b"")
        if self.path.rstrip("/") == "/v1/models":
            return self.reply(200, {"object": "list", "data": [{"id": "m", "object": "model"}]})
        self.reply(404, {"error": {"message": "no such path"}})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        mode = self.server.mode
        with State.lock:
            State.pages += 1
            first = State.pages == 1
            State.active += 1
            active = State.active
        try:
            self.record(body, active)
            self.answer(mode, first)
        finally:
            with State.lock:
                State.active -= 1

    def answer(self, mode, first):
        if mode == "slow":
            time.sleep(0.2)
        if mode == "drop-once" and first:
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if (mode == "busy" and first) or mode == "busy-always":
            return self.reply(429, {"error": {"message": "slow down"}}, [("Retry-After", "1")])
        if mode == "busy-long":
            return self.reply(429, {"error": {"message": "slow down"}}, [("Retry-After", "120")])
        if mode == "stall":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b'{"choices": [')
            self.wfile.flush()
            time.sleep(3600)
            return
        if mode == "error500":
            return self.reply(500, {"error": {"message": "model crashed"}})
        if mode == "key-echo":
            return self.reply(500, {"error": {"message": "bad header " + str(self.headers.get("Authorization"))}})
        if mode == "invalid-json":
            return self.reply(200, b'{"choices": [ not json')
        if mode == "no-choices":
            return self.reply(200, {"id": "c1", "choices": []})
        if mode in ("huge", "huge-unsized"):
            # A small send buffer keeps what the sockets hold from blurring what the client read.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 64 * 1024)
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            if mode == "huge":
                self.send_header("Content-Length", str(HUGE))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            chunk = b"a" * (64 * 1024)
            sent = 0
            try:
                for _ in range(HUGE // len(chunk)):
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass  # the client stopped reading, as it should
            self.log_sent(sent)
            return
        if mode == "trickle":
            # Every byte arrives well within any silence limit; only a limit on the whole
            # answer ends it early. Blanks are JSON whitespace, so the answer is valid in the end.
            self.send_chunked_head()
            try:
                for _ in range(150):
                    self.send_chunk(b" ")
                    time.sleep(0.2)
                self.send_chunk(json.dumps(completion(ANSWER)).encode())
                self.send_chunk(b"")
            except OSError:
                pass
            return
        if mode == "endless":
            self.send_chunked_head()
            chunk = b" " * (1024 * 1024)
            sent = 0
            try:
                while sent < ENDLESS:
                    self.send_chunk(chunk)
                    sent += len(chunk)
                self.send_chunk(b"")
            except OSError:
                pass
            self.log_sent(sent)
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", self.server.redirect_to)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode in ("reset", "reset-unsized", "reset-chunked", "close-sized", "close-chunked"):
            part = json.dumps(completion(ANSWER)).encode()[:30]
            if mode in ("reset-chunked", "close-chunked"):
                self.send_chunked_head()
                self.send_chunk(part)
            else:
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                if mode in ("reset", "close-sized"):
                    self.send_header("Content-Length", "1000")
                else:
                    self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(part)
                self.wfile.flush()
            time.sleep(0.2)
            if mode.startswith("reset"):
                # A linger time of zero makes the close a reset rather than an orderly end.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                self.connection.shutdown(socket.SHUT_RDWR)
            self.connection.close()
            self.close_connection = True
            return
        if mode == "controls":
            return self.reply(200, completion(CONTROLS))
        if mode == "tables":
            return self.reply(200, completion(TABLES))
        self.reply(200, completion(ANSWER))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="ok")
    parser.add_argument("--log", required=True)
    parser.add_argument("--redirect-to", default="")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.mode = args.mode
    server.log_path = args.log
    server.redirect_to = args.redirect_to
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
