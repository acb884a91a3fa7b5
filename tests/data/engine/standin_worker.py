#!/usr/bin/env python3
# Stand-in recognition worker that misbehaves on cue. The model id "standin/SCENARIO[#tag]"
# picks the start-up behaviour; a request's "task" picks the reply's behaviour.
import json
import os
import sys
import time

out = sys.stdout.buffer


def emit(raw):
    out.write(raw)
    out.flush()


def line(obj, end=b"\n"):
    emit(json.dumps(obj).encode() + end)


def noise():
    # Everything a real worker might print before it is ready; none of it may count.
    emit(b"Loading weights from the cache\n")
    emit(b"   \n")
    emit(b"{not json at all\n")
    emit(b"[\"an array\", 1]\n")
    emit(b"\xff\xfe{\"ready\": true}\n")  # not UTF-8: skipped although it would parse
    emit(b"{\"ready\": true\n")           # truncated object


model = sys.argv[sys.argv.index("--model") + 1]
scenario = model.split("/", 1)[1].split("#", 1)[0]
offline = os.environ.get("HF_HUB_OFFLINE") == "1"

if scenario == "never-ready":
    noise()
    while True:
        time.sleep(60)
if scenario == "silent-start":
    while True:  # not a word on either stream: a hung start
        time.sleep(60)
if scenario == "chatty-start":
    for _ in range(int(os.environ.get("STANDIN_CHATTY_LINES", "12"))):
        sys.stderr.write("Downloading shard\n")
        sys.stderr.flush()
        time.sleep(0.25)
if scenario == "exit-before-ready":
    noise()
    sys.exit(1)
if scenario == "fail-start-error":
    line({"ready": False, "error": "CUDA out of memory"})
    time.sleep(600)  # must be terminated by the application, not left running
    sys.exit(0)
if scenario == "fail-start-bare":
    line({"status": "loading"})
    sys.exit(0)
if scenario == "offline-fails" and offline:
    line({"error": "offline: model is not in the cache"})
    sys.exit(1)
if scenario == "offline-exits" and offline:
    sys.exit(1)
if scenario == "close-stdin":
    os.close(0)  # before "ready", so the first request already meets a closed pipe
if scenario == "ready-crlf":
    line({"ready": True}, b"\r\n")
elif scenario == "ready-split":
    emit(b"{\"rea")
    time.sleep(0.05)
    emit(b"dy\": tr")
    time.sleep(0.05)
    emit(b"ue}\n")
else:
    noise()
    line({"ready": True, "model": model})

if scenario == "close-stdin":
    while True:
        time.sleep(60)

silent_next = False
for raw in sys.stdin.buffer:
    if silent_next:
        silent_next = False
        continue
    request = json.loads(raw)
    cue = request.get("task")
    if scenario == "requests-fail":
        cue = "fail"
    elif scenario == "dies-on-request":
        cue = "exit"
    echo = {"model": model, "raw": raw.decode().rstrip("\n"), "request": request,
            "types": {k: type(v).__name__ for k, v in request.items()}, "offline": offline,
            "pid": os.getpid()}
    text = json.dumps(echo)
    if cue == "fail":
        line({"ok": False, "error": "model exploded"})
    elif cue == "fail-bare":
        line({"ok": False})
    elif cue == "ok-no-text":
        line({"ok": True, "elapsed_ms": 3})
    elif cue == "ok-no-text-error":
        line({"ok": True, "error": "no text produced"})
    elif cue == "text-not-string":
        line({"ok": True, "text": 42})
    elif cue == "split":
        reply = json.dumps({"ok": True, "text": "split reply", "elapsed_ms": 7.5}).encode() + b"\n"
        for part in (reply[:5], reply[5:17], reply[17:]):
            emit(part)
            time.sleep(0.05)
    elif cue == "double":
        emit(json.dumps({"ok": True, "text": "first"}).encode() + b"\n"
             + json.dumps({"ok": True, "text": "second"}).encode() + b"\n")
        silent_next = True
    elif cue == "crlf":
        line({"ok": True, "text": "crlf reply", "elapsed_ms": 1}, b"\r\n")
    elif cue == "garbage":
        noise()
        emit(b"\x00\x01\x02 binary junk\n")
        line({"ok": True, "text": "after garbage"})
    elif cue == "huge":
        emit(b"{\"ok\": true, \"text\": \"" + b"x" * (70 * 1024 * 1024) + b"\"}\n")
        line({"ok": True, "text": "after huge"})
    elif cue == "elapsed-string":
        line({"ok": True, "text": "t", "elapsed_ms": "fast"})
    elif cue == "exit":
        emit(b"{\"ok\": tr")
        sys.exit(3)
    elif cue == "hang":
        while True:
            time.sleep(60)
    elif cue == "slow":
        time.sleep(0.2)
        line({"ok": True, "text": text, "elapsed_ms": 200})
    else:
        line({"ok": True, "text": text, "elapsed_ms": 12.5})
