#!/usr/bin/env python3
"""Quillon's recognition worker.

Loads one vision-language model and answers recognition requests as JSON lines:
standard input carries {"image_path", "task", "max_new_tokens"} objects, standard output
carries exactly one JSON object per line ({"ready": true} once the model is loaded, then one
reply per request). Everything else, including whatever the libraries print, goes to
standard error.

Started by the application through uv:
    uv run [--offline] --no-project --with REQ ... python3 ocr_worker.py --model MODEL_ID

What of the model's repository may be loaded comes through the environment:
QUILLON_MODEL_REVISION, the full commit hash of the repository to load (unset: its newest
files), and QUILLON_TRUST_REMOTE_CODE=1 for a model that needs the Python code in its
repository. That code runs only at a pinned revision, the one whose code was reviewed; every
other model is loaded with the runtime's own code and never runs code from its repository.

Models are fetched by the Hugging Face libraries into the standard hub cache
(HF_HUB_CACHE, else HF_HOME/hub, else ~/.cache/huggingface/hub), which is where the
application looks to decide whether a model is already downloaded. Offline mode is the
libraries' own (HF_HUB_OFFLINE, TRANSFORMERS_OFFLINE).
"""

import json
import os
import re
import sys
import time
import traceback

# Only protocol lines may reach the application's end of standard output. Keep a private
# copy of it and point file descriptor 1 at standard error, so that a stray print() in a
# library, or output from native code, can never break the framing.
_protocol = os.fdopen(os.dup(1), "w", encoding="utf-8", buffering=1)
os.dup2(2, 1)
sys.stdout = sys.stderr

TASKS = ("ocr", "table", "formula", "chart", "spotting")
COMMIT_HASH = re.compile(r"[0-9a-fA-F]{40}")
DEFAULT_MAX_NEW_TOKENS = 2048
MAX_NEW_TOKENS_LIMIT = 16384

# What each task asks for: the markup the application's normalization understands. The prompts
# live in a file beside this script that the application also reads for recognition on a model
# server, so both ask the same. A set named after part of a model id ("paddleocr") serves the
# models whose id contains it: PaddleOCR-VL is trained on fixed task instructions, not free prompts.
PROMPTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ocr_prompts.json")


def load_prompts(path=PROMPTS_FILE):
    """Returns {set name: {task: prompt}} or raises ValueError with the user's text."""
    try:
        with open(path, encoding="utf-8") as handle:
            sets = json.load(handle)
    except (OSError, ValueError) as exc:
        raise ValueError("Could not read the task prompts: %s" % describe(exc))
    if not isinstance(sets, dict) or not isinstance(sets.get("default"), dict):
        raise ValueError("The task prompts have no default set")
    for name, prompts in sets.items():
        if name.startswith("_"):
            continue
        if not isinstance(prompts, dict) or any(
                not isinstance(prompts.get(task), str) for task in TASKS):
            raise ValueError("The task prompts of %s are incomplete" % name)
    return {name: prompts for name, prompts in sets.items() if not name.startswith("_")}


PROMPTS = {}


def log(message):
    print("ocr_worker: " + message, file=sys.stderr, flush=True)


def send(obj):
    _protocol.write(json.dumps(obj, ensure_ascii=False) + "\n")
    _protocol.flush()


def model_argument(argv):
    # Read by hand: a model id may begin with a dash, which argparse would take for an option.
    for i, arg in enumerate(argv):
        if arg == "--model" and i + 1 < len(argv):
            return argv[i + 1]
        if arg.startswith("--model="):
            return arg[len("--model="):]
    return None


def load_options(model_id, environ):
    """Returns (revision or None, trust_remote_code) or raises ValueError with the user's text."""
    revision = environ.get("QUILLON_MODEL_REVISION", "").strip() or None
    if revision is not None:
        # A branch or tag name moves; only a commit fixes what is loaded.
        if not COMMIT_HASH.fullmatch(revision):
            raise ValueError("Model revision is not a full commit hash: %s" % revision[:80])
        revision = revision.lower()
    trust_remote_code = environ.get("QUILLON_TRUST_REMOTE_CODE") == "1"
    if trust_remote_code and revision is None:
        raise ValueError("Refusing to run the code of %s without a pinned revision" % model_id)
    return revision, trust_remote_code


def pretrained_kwargs(revision, trust_remote_code):
    # trust_remote_code is always given, also when false: without it mlx-vlm turns remote code
    # on by itself, and Transformers may stop to ask on the terminal.
    kwargs = {"trust_remote_code": trust_remote_code}
    if revision is not None:
        kwargs["revision"] = revision
    return kwargs


def prompt_for(model_id, task, sets=None):
    sets = PROMPTS if sets is None else sets
    lowered = model_id.lower()
    for name, prompts in sets.items():
        if name != "default" and name in lowered:
            return prompts[task]
    return sets["default"][task]


def describe(exc):
    # One line, short enough to show: the traceback is on standard error.
    text = str(exc).strip() or type(exc).__name__
    return text.splitlines()[0][:500]


class TransformersBackend:
    name = "transformers"

    def __init__(self, model_id, revision, trust_remote_code):
        import transformers
        from transformers import AutoProcessor

        self.model_id = model_id
        model_class = getattr(transformers, "AutoModelForImageTextToText", None) or getattr(
            transformers, "AutoModelForVision2Seq")
        kwargs = pretrained_kwargs(revision, trust_remote_code)
        self.processor = AutoProcessor.from_pretrained(model_id, **kwargs)
        self.model = model_class.from_pretrained(
            model_id, dtype="auto", device_map="auto", **kwargs)
        if hasattr(self.model, "eval"):
            self.model.eval()

    def recognize(self, image_path, task, max_new_tokens):
        from PIL import Image, ImageOps

        # Upright as the file says: a phone photo's pixels are often stored sideways.
        with Image.open(image_path) as opened:
            image = ImageOps.exif_transpose(opened).convert("RGB")
        messages = [{
            "role": "user",
            "content": [
                {"type": "image", "image": image},
                {"type": "text", "text": prompt_for(self.model_id, task)},
            ],
        }]
        inputs = self.processor.apply_chat_template(
            messages, add_generation_prompt=True, tokenize=True, return_dict=True,
            return_tensors="pt")
        inputs = inputs.to(getattr(self.model, "device", "cpu"))
        generated = self.model.generate(**inputs, max_new_tokens=max_new_tokens, do_sample=False)
        prompt_length = inputs["input_ids"].shape[1]
        answer = [row[prompt_length:] for row in generated]
        return self.processor.batch_decode(answer, skip_special_tokens=True)[0].strip()


class MLXBackend:
    name = "mlx-vlm"

    def __init__(self, model_id, revision, trust_remote_code):
        from mlx_vlm import load

        self.model_id = model_id
        self.model, self.processor = load(model_id, **pretrained_kwargs(revision, trust_remote_code))

    def recognize(self, image_path, task, max_new_tokens):
        from mlx_vlm import generate
        from mlx_vlm.prompt_utils import apply_chat_template

        prompt = apply_chat_template(
            self.processor, self.model.config, prompt_for(self.model_id, task), num_images=1)
        result = generate(self.model, self.processor, prompt, [image_path],
                          max_tokens=max_new_tokens, temperature=0.0, verbose=False)
        return str(getattr(result, "text", result)).strip()


def load_backend(model_id, revision, trust_remote_code):
    # MLX only on Apple hardware; everywhere else (and as a fallback) Transformers.
    if sys.platform == "darwin":
        try:
            import mlx_vlm  # noqa: F401
            return MLXBackend(model_id, revision, trust_remote_code)
        except ImportError:
            log("mlx-vlm is not available; using Transformers")
    return TransformersBackend(model_id, revision, trust_remote_code)


def parse_request(line):
    """Returns (image_path, task, max_new_tokens) or raises ValueError with the user's text."""
    try:
        request = json.loads(line)
    except ValueError:
        raise ValueError("Request is not valid JSON")
    if not isinstance(request, dict):
        raise ValueError("Request is not a JSON object")
    image_path = request.get("image_path")
    if not isinstance(image_path, str) or not image_path:
        raise ValueError("Request has no image_path")
    task = request.get("task", "ocr")
    if task not in TASKS:
        raise ValueError("Unknown task: %s" % task)
    max_new_tokens = request.get("max_new_tokens", DEFAULT_MAX_NEW_TOKENS)
    if isinstance(max_new_tokens, bool) or not isinstance(max_new_tokens, int) or max_new_tokens < 1:
        raise ValueError("max_new_tokens must be a positive integer")
    return image_path, task, min(max_new_tokens, MAX_NEW_TOKENS_LIMIT)


def serve(backend, lifeline):
    lifeline.set("idle")
    for raw in sys.stdin.buffer:
        try:
            line = raw.decode("utf-8").strip()
        except UnicodeDecodeError:
            send({"ok": False, "error": "Request is not UTF-8"})
            continue
        if not line:
            continue
        try:
            image_path, task, max_new_tokens = parse_request(line)
        except ValueError as exc:
            send({"ok": False, "error": str(exc)})
            continue
        if not os.path.isfile(image_path):
            send({"ok": False, "error": "Image not found: %s" % image_path})
            continue
        started = time.monotonic()
        lifeline.set("busy")
        try:
            text = backend.recognize(image_path, task, max_new_tokens)
        except Exception as exc:  # one bad request must not end the worker
            traceback.print_exc(file=sys.stderr)
            send({"ok": False, "error": "Recognition failed: %s" % describe(exc)})
            continue
        finally:
            lifeline.set("idle")
        elapsed_ms = round((time.monotonic() - started) * 1000.0, 1)
        send({"ok": True, "text": text, "elapsed_ms": elapsed_ms})


class Lifeline:
    """Ends the worker when the application is gone, whatever the worker is doing.

    The application holds the write end of standard input for as long as it runs; when that end
    closes, nobody will ever read a reply. While idle, the request loop sees the end of its input
    by itself (after the requests before it). While the model loads or a page is recognized,
    nobody reads standard input, so a watcher does: loading ends at once; a request in progress
    ends with everything it started (helpers that may ignore a polite request), since the
    application that would have ended them cannot any more.
    """

    def __init__(self):
        import threading
        self.lock = threading.Lock()
        self.state = "loading"  # then "idle" or "busy"
        self.changed = threading.Event()
        threading.Thread(target=self.watch, daemon=True).start()

    def set(self, state):
        with self.lock:
            self.state = state
        self.changed.set()

    def watch(self):
        import select
        poller = select.poll()
        poller.register(0, 0)  # only hang-up and error are reported; no input is consumed
        while True:
            hung_up = any(events & (select.POLLHUP | select.POLLERR | select.POLLNVAL)
                          for _, events in poller.poll(1000))
            if not hung_up:
                continue
            with self.lock:
                state = self.state
                if state == "loading":
                    quiet_log("standard input closed while loading; the application is gone")
                    os._exit(0)
                if state == "busy":
                    quiet_log("standard input closed during a request; the application is gone")
                    end_process_group()
                    os._exit(0)
            # Idle: the request loop ends by itself; look again once a request begins.
            self.changed.clear()
            self.changed.wait(1.0)


def quiet_log(message):
    # Standard error may have gone with the application; that must not stop the worker ending.
    try:
        log(message)
    except (OSError, ValueError):
        pass


def end_process_group():
    """SIGKILL to this worker's process group when the group is the application's for this
    worker (led by the worker or by the launcher that started it), else to the worker alone."""
    import signal
    group = os.getpgrp()
    if group in (os.getpid(), os.getppid()):
        os.killpg(group, signal.SIGKILL)
    os.kill(os.getpid(), signal.SIGKILL)


def main(argv):
    model_id = model_argument(argv)
    if not model_id:
        send({"ready": False, "error": "No model given (--model MODEL_ID)"})
        return 2
    try:
        revision, trust_remote_code = load_options(model_id, os.environ)
        PROMPTS.update(load_prompts())
    except ValueError as exc:
        send({"ready": False, "error": str(exc)})
        return 2
    lifeline = Lifeline()
    log("loading %s at %s%s" % (model_id, revision or "its newest revision",
                                " with its repository's code" if trust_remote_code else ""))
    try:
        backend = load_backend(model_id, revision, trust_remote_code)
    except Exception as exc:
        # Loading is over before anything is said: once the application has read the reply it
        # may close our input at once, and the watcher must not turn this exit status into 0.
        lifeline.set("idle")
        traceback.print_exc(file=sys.stderr)
        send({"ready": False, "error": "Could not load %s: %s" % (model_id, describe(exc))})
        return 1
    lifeline.set("idle")
    log("ready (%s)" % backend.name)
    send({"ready": True, "model": model_id, "backend": backend.name})
    serve(backend, lifeline)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
