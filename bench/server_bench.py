#!/usr/bin/env python3
"""bench/server_bench: `quillon recognize` on many pages against a model server.

Starts a stand-in OpenAI-compatible server of its own on 127.0.0.1 that answers every page after
a fixed delay and serves a fixed number of pages at once, points a fresh Quillon home at it with
`quillon engine --server`, and times `quillon recognize` over the pages at several concurrencies.
Prints, per concurrency, the whole command's time and CPU (start-up and the import of every page
included: the import writes each page into the library's folder and waits for the disk), and
the recognition phase as the server sees it, from the first page request to the last answer,
with the client's CPU time in that phase read from /proc. The speed-up and `RESULT
server_pages_per_s` (at the default concurrency) are of the recognition phase.

    server_bench.py --quillon build/dev/quillon [--pages 40] [--delay-ms 500] [--slots 8] [--levels 1,2,4,8]
"""
import argparse
import json
import os
import resource
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_CONCURRENCY = 4
ANSWER = "# Page\n\nRecognized on the bench server."


INK = bytes(b & 0x3F for b in range(256))  # random bytes to dark greys


def page_png(index, width=1275, height=1650):
    """A letter page at 150 dpi in grey: white with dark, grainy text-like bars (a scan does not
    compress to nothing), different per page."""
    rows = []
    for y in range(height):
        line = bytearray(b"\xff" * width)
        if 120 <= y < height - 120 and (y // 18) % 2 == 0 and (y % 18) < 11:
            seed = (y // 18) * 7919 + index * 104729
            x = 110
            while x < width - 110:
                word = 20 + (seed % 70)
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                end = min(x + word, width - 110)
                line[x:end] = os.urandom(end - x).translate(INK)
                x += word + 14
        rows.append(b"\x00" + bytes(line))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 6))
            + chunk(b"IEND", b""))


def process_cpu_seconds(pid):
    """User and system time of a running process, from /proc; 0 when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as handle:
            fields = handle.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Phase:
    """The recognition phase of one run: first request in, last answer out, client CPU at both."""

    def __init__(self, pid=0):
        self.lock = threading.Lock()
        self.pid = pid
        self.first = self.last = None
        self.cpu_first = self.cpu_last = 0.0

    def request(self):
        with self.lock:
            if self.first is None:
                self.first = time.monotonic()
                self.cpu_first = process_cpu_seconds(self.pid)

    def answered(self):
        with self.lock:
            self.last = time.monotonic()
            self.cpu_last = process_cpu_seconds(self.pid)


def make_server(delay_s, slots):
    gate = threading.BoundedSemaphore(slots)
    body = json.dumps({"id": "b", "object": "chat.completion", "choices": [
        {"index": 0, "finish_reason": "stop", "message": {"role": "assistant", "content": ANSWER}}]}).encode()
    models = json.dumps({"object": "list", "data": [{"id": "bench-model", "object": "model"}]}).encode()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # As real model servers do: headers and body leave at once, not a delayed ACK apart.
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def send(self, data):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            self.send(models)

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.server.phase.request()
            # A server that batches `slots` pages: more wait for a free slot.
            with gate:
                time.sleep(delay_s)
            self.send(body)
            self.server.phase.answered()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.phase = Phase()
    server.daemon_threads = True
    server.request_queue_size = 64
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run_level(quillon, server, url, pages, concurrency, work):
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), QT_QPA_PLATFORM="offscreen")
    subprocess.run([quillon, "engine", "--server", url, "--model", "bench-model", "--concurrency", str(concurrency)],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    out = os.path.join(home, "out")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    process = subprocess.Popen([quillon, "recognize", "-o", out, "--"] + pages, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    server.phase = Phase(process.pid)
    _, stderr = process.communicate()
    elapsed = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.CompletedProcess(process.args, process.returncode, None, stderr)
    if done.returncode != 0 or "instead of the model" in done.stderr:
        sys.exit("server_bench: recognize did not use the server:\n" + done.stderr)
    answered = sum(1 for name in os.listdir(out) if ANSWER.split("\n")[-1] in open(os.path.join(out, name)).read())
    if answered != len(pages):
        sys.exit("server_bench: %d of %d pages came from the server" % (answered, len(pages)))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    phase = server.phase
    return elapsed, cpu, phase.last - phase.first, phase.cpu_last - phase.cpu_first


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillon", default=os.path.join(os.path.dirname(__file__), "..", "build", "dev", "quillon"))
    parser.add_argument("--pages", type=int, default=40)
    parser.add_argument("--delay-ms", type=int, default=500)
    parser.add_argument("--slots", type=int, default=8)
    parser.add_argument("--levels", default="1,2,4,8")
    args = parser.parse_args()
    levels = [int(level) for level in args.levels.split(",")]

    with tempfile.TemporaryDirectory(prefix="server-bench-") as work:
        pages = []
        for i in range(args.pages):
            path = os.path.join(work, "page-%02d.png" % (i + 1))
            with open(path, "wb") as handle:
                handle.write(page_png(i))
            pages.append(path)
        size_kb = sum(os.path.getsize(p) for p in pages) / len(pages) / 1024
        server = make_server(args.delay_ms / 1000.0, args.slots)
        url = "http://127.0.0.1:%d/v1" % server.server_address[1]
        print("%d pages of 1275 x 1650 (%.0f KB PNG each); the server answers after %d ms, %d pages at once"
              % (args.pages, size_kb, args.delay_ms, args.slots))
        print("%-11s | %-29s | %-38s" % ("", "whole command", "recognition phase"))
        print("%-11s | %8s %8s %11s | %8s %8s %8s %11s" % ("concurrency", "seconds", "pages/s", "CPU ms/page",
                                                          "seconds", "pages/s", "speedup", "CPU ms/page"))
        results = {}
        for level in levels:
            elapsed, cpu, phase, phase_cpu = run_level(os.path.abspath(args.quillon), server, url, pages, level, work)
            results[level] = (args.pages / phase, phase_cpu * 1000 / args.pages)
            base = results[levels[0]][0]
            print("%-11d | %8.2f %8.2f %11.1f | %8.2f %8.2f %7.2fx %11.1f"
                  % (level, elapsed, args.pages / elapsed, cpu * 1000 / args.pages, phase, results[level][0],
                     results[level][0] / base, results[level][1]))
        server.shutdown()
        default = results.get(DEFAULT_CONCURRENCY, results[levels[-1]])
        print("RESULT server_cpu_ms_per_page %.1f" % default[1])
        print("RESULT server_pages_per_s %.2f" % default[0])


if __name__ == "__main__":
    main()
