#!/usr/bin/env python3
# A stand-in slot worker that misbehaves on cue. The model id picks how it starts; a request's
# "cue" picks how it answers. Standard library only.
import json
import os
import sys
import time

model = sys.argv[sys.argv.index("--model") + 1]
out = sys.stdout


def emit(text):
    out.write(text)
    out.flush()


sys.stderr.write("worker log: loading %s\n" % model)
sys.stderr.flush()

if model == "exit-before-ready":
    sys.exit(1)
if model == "hang":
    time.sleep(3600)
if model == "refuse-with-error":
    emit('{"ready": false, "error": "weights missing for %s"}\n' % model)
    time.sleep(3600)
if model == "refuse-silently":
    emit('{"ready": "yes"}\n')
    time.sleep(3600)
if model == "stderr-flood":
    sys.stderr.write("x" * (4 * 1024 * 1024))
    sys.stderr.flush()

# Noise before readiness: a log line, an empty line, a JSON array, a broken object.
emit("Loading checkpoint shards: 100%\n\n[1, 2]\n{\"ready\": tru\n")
emit(json.dumps({"ready": True, "model": model}) + "\r\n")

for raw in sys.stdin:
    request = json.loads(raw)
    cue = request.get("cue", "echo")
    reply = {"ok": True, "pid": os.getpid(), "model": model, "echo": request,
             "requirements": os.environ.get("FAKE_UV_REQUIREMENTS", "").split("\n"),
             "count": 3, "ratio": 2.5, "name": "worker"}
    line = json.dumps(reply) + "\n"
    if cue == "echo":
        emit(line)
    elif cue == "fail":
        emit(json.dumps({"ok": False, "error": "request failed: bad image"}) + "\n")
    elif cue == "no-ok":
        emit('{"text": "something"}\n')
    elif cue == "split":
        for i in range(0, len(line), 7):
            emit(line[i:i + 7])
            time.sleep(0.005)
    elif cue == "two":
        emit(line + json.dumps({"ok": True, "second": True}) + "\n")
    elif cue == "garbage-first":
        emit("Traceback (most recent call last):\n{not json}\n   \n" + line)
    elif cue == "huge-garbage":
        emit("z" * (70 * 1024 * 1024) + "\n" + line)
    elif cue == "big-reply":
        reply["blob"] = "b" * (5 * 1024 * 1024)
        emit(json.dumps(reply) + "\n")
    elif cue == "die":
        emit('{"ok": tr')
        sys.exit(2)
    elif cue == "close-stdin":
        os.close(0)
        emit(line)
        time.sleep(3600)
