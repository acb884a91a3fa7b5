#!/usr/bin/env python3
# The real recognition worker script against stand-in backend packages (a fake transformers
# and Pillow on PYTHONPATH): protocol, prompts per task, and error paths.
import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("QUILLON_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.environ.get("QUILLON_TEST_DATA", os.path.join(SOURCE, "tests", "data"))
WORKER = os.path.join(SOURCE, "resources", "workers", "ocr_worker.py")
FAKE = os.path.join(DATA, "engine", "fakebackend")
PNG = b"\x89PNG\r\n\x1a\n" + b"\0" * 32
REVISION = "0123456789abcdef0123456789abcdef01234567"
LOAD_VARIABLES = ("QUILLON_MODEL_REVISION", "QUILLON_TRUST_REMOTE_CODE")
# Runs the worker as if on Apple hardware, where it loads through mlx-vlm.
AS_DARWIN = ("import runpy, sys; sys.platform = 'darwin'; sys.argv = sys.argv[1:]; "
             "runpy.run_path(sys.argv[0], run_name='__main__')")


class Worker:
    def __init__(self, *args, env=None, darwin=False, script=WORKER):
        environ = {k: v for k, v in os.environ.items() if k not in LOAD_VARIABLES}
        environ.update(env or {}, PYTHONPATH=FAKE, PYTHONUNBUFFERED="1")
        command = [sys.executable] + (["-c", AS_DARWIN] if darwin else []) + [script] + list(args)
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=environ)

    def line(self):
        raw = self.proc.stdout.readline()
        if not raw:
            return None
        return json.loads(raw)  # every line on stdout must be one JSON object

    def ask(self, request):
        data = request if isinstance(request, bytes) else json.dumps(request).encode()
        self.proc.stdin.write(data + b"\n")
        self.proc.stdin.flush()
        return self.line()

    def close(self):
        self.proc.stdin.close()
        rest = self.proc.stdout.read()
        err = self.proc.stderr.read().decode("utf-8", "replace")
        code = self.proc.wait(timeout=60)
        self.dispose()
        return code, rest, err

    def dispose(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=60)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()


class WorkerProtocolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.image = self.image_file("page.png")

    def tearDown(self):
        self.dir.cleanup()

    def image_file(self, name, data=PNG):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def start(self, model="Qwen/Qwen3-VL-2B-Instruct", env=None, darwin=False):
        worker = Worker("--model", model, env=env, darwin=darwin)
        self.addCleanup(worker.dispose)
        return worker

    def test_ready_first_and_only_json_on_stdout(self):
        worker = self.start()
        self.assertEqual(worker.line(), {"ready": True, "model": "Qwen/Qwen3-VL-2B-Instruct",
                                         "backend": "transformers"})
        reply = worker.ask({"image_path": self.image, "task": "ocr", "max_new_tokens": 2048})
        self.assertTrue(reply["ok"])
        self.assertIsInstance(reply["elapsed_ms"], float)
        code, rest, err = worker.close()
        self.assertEqual(code, 0)
        self.assertEqual(rest, b"")
        self.assertIn("stray stdout", err)  # the libraries' prints went to stderr

    def test_each_task_asks_for_the_markup_normalization_reads(self):
        expectations = {
            "ocr": ["Markdown", "$...$", "$$...$$", "pipe tables", "<table>"],
            "table": ["Markdown pipe table", "<table>"],
            "formula": ["LaTeX only", "no $"],
            "chart": ["Markdown pipe table"],
            "spotting": ["<|LOC_x1|><|LOC_y1|><|LOC_x2|><|LOC_y2|>", "0 to 1000", "top-left"],
        }
        worker = self.start()
        worker.line()
        prompts = set()
        for task, phrases in expectations.items():
            reply = worker.ask({"image_path": self.image, "task": task, "max_new_tokens": 77})
            self.assertTrue(reply["ok"], reply)
            answer = json.loads(reply["text"])  # prompt tokens were cut off and the text trimmed
            for phrase in phrases:
                self.assertIn(phrase, answer["prompt"], task)
            prompts.add(answer["prompt"])
            self.assertEqual(answer["image"], self.image)
            self.assertEqual(answer["mode"], "RGB")
            self.assertEqual(answer["max_new_tokens"], 77)
            self.assertEqual(answer["generate_kwargs"], {"do_sample": False})
            self.assertIn("add_generation_prompt", answer["template_kwargs"])
            self.assertIs(answer["load_kwargs"]["trust_remote_code"], False)
        self.assertEqual(len(prompts), len(expectations))

    def test_paddle_models_get_their_task_instructions(self):
        worker = self.start("PaddlePaddle/PaddleOCR-VL")
        worker.line()
        for task, prompt in [("ocr", "OCR:"), ("table", "Table Recognition:"),
                             ("formula", "Formula Recognition:"), ("chart", "Chart Recognition:")]:
            reply = worker.ask({"image_path": self.image, "task": task, "max_new_tokens": 2048})
            self.assertEqual(json.loads(reply["text"])["prompt"], prompt)

    def test_only_a_pinned_repository_runs_its_own_code(self):
        pinned = {"QUILLON_MODEL_REVISION": REVISION}
        remote = {"QUILLON_MODEL_REVISION": REVISION, "QUILLON_TRUST_REMOTE_CODE": "1"}
        cases = [
            # (model, environment, on Apple hardware, what both loads get besides dtype/device)
            ("Qwen/Qwen3-VL-2B-Instruct", {}, False, {"trust_remote_code": False}),
            ("Qwen/Qwen2.5-VL-3B-Instruct", pinned, False,
             {"trust_remote_code": False, "revision": REVISION}),
            ("Qwen/Qwen3-VL-4B-Instruct", {"QUILLON_MODEL_REVISION": REVISION.upper()}, False,
             {"trust_remote_code": False, "revision": REVISION}),
            ("Qwen/Qwen3-VL-2B-Instruct", {"QUILLON_TRUST_REMOTE_CODE": "true"}, False,
             {"trust_remote_code": False}),
            ("PaddlePaddle/PaddleOCR-VL", remote, False,
             {"trust_remote_code": True, "revision": REVISION}),
            ("mlx-community/Qwen3-VL-8B-Instruct-4bit", {}, True, {"trust_remote_code": False}),
            ("mlx-community/Qwen2.5-VL-7B-Instruct-4bit", pinned, True,
             {"trust_remote_code": False, "revision": REVISION}),
            ("PaddlePaddle/PaddleOCR-VL", remote, True,
             {"trust_remote_code": True, "revision": REVISION}),
        ]
        for model, env, darwin, expected in cases:
            with self.subTest(model=model, env=env, darwin=darwin):
                worker = self.start(model, env=env, darwin=darwin)
                ready = worker.line()
                self.assertEqual(ready["backend"], "mlx-vlm" if darwin else "transformers")
                reply = worker.ask({"image_path": self.image, "task": "ocr", "max_new_tokens": 9})
                answer = json.loads(reply["text"])
                self.assertEqual(answer["model"], model)
                if darwin:
                    self.assertEqual(answer["load_kwargs"], expected)
                else:
                    self.assertEqual(answer["processor_kwargs"], expected)
                    self.assertEqual(answer["load_kwargs"],
                                     dict(expected, dtype="auto", device_map="auto"))
                worker.close()

    def test_remote_code_without_a_pinned_commit_is_refused_before_loading(self):
        model = "PaddlePaddle/PaddleOCR-VL"
        cases = [
            ({"QUILLON_TRUST_REMOTE_CODE": "1"},
             "Refusing to run the code of %s without a pinned revision" % model),
            ({"QUILLON_TRUST_REMOTE_CODE": "1", "QUILLON_MODEL_REVISION": "  "},
             "Refusing to run the code of %s without a pinned revision" % model),
            ({"QUILLON_TRUST_REMOTE_CODE": "1", "QUILLON_MODEL_REVISION": "main"},
             "Model revision is not a full commit hash: main"),
            ({"QUILLON_MODEL_REVISION": REVISION[:39]},
             "Model revision is not a full commit hash: " + REVISION[:39]),
            ({"QUILLON_MODEL_REVISION": "../../" + REVISION[6:]},
             "Model revision is not a full commit hash: ../../" + REVISION[6:]),
        ]
        for env, error in cases:
            for darwin in (False, True):
                with self.subTest(env=env, darwin=darwin):
                    worker = self.start(model, env=env, darwin=darwin)
                    self.assertEqual(worker.line(), {"ready": False, "error": error})
                    code, rest, err = worker.close()
                    self.assertEqual(code, 2)
                    self.assertEqual(rest, b"")
                    self.assertNotIn("fake transformers", err)  # nothing was imported or loaded

    def test_failed_requests_are_answered_and_the_worker_keeps_serving(self):
        not_image = self.image_file("notes.txt", b"plain text")
        exploding = self.image_file("explode.png")
        cases = [
            (b"this is not json", "Request is not valid JSON"),
            (b"[1, 2]", "Request is not a JSON object"),
            (b"\xff\xfe\n", "Request is not UTF-8"),
            ({"task": "ocr", "max_new_tokens": 10}, "Request has no image_path"),
            ({"image_path": self.image, "task": "poetry", "max_new_tokens": 10}, "Unknown task: poetry"),
            ({"image_path": self.image, "task": "ocr", "max_new_tokens": "many"},
             "max_new_tokens must be a positive integer"),
            ({"image_path": self.image, "task": "ocr", "max_new_tokens": 0},
             "max_new_tokens must be a positive integer"),
            ({"image_path": "/nonexistent/page.png", "task": "ocr", "max_new_tokens": 10},
             "Image not found: /nonexistent/page.png"),
            ({"image_path": not_image, "task": "ocr", "max_new_tokens": 10},
             "Recognition failed: cannot identify image file %r" % not_image),
            ({"image_path": exploding, "task": "ocr", "max_new_tokens": 10},
             "Recognition failed: CUDA error: device-side assert triggered"),
        ]
        worker = self.start()
        worker.line()
        for request, error in cases:
            self.assertEqual(worker.ask(request), {"ok": False, "error": error}, request)
        self.assertTrue(worker.ask({"image_path": self.image, "task": "table", "max_new_tokens": 5})["ok"])

    def test_a_model_that_cannot_load_reports_why_and_exits(self):
        worker = self.start("fake/fail-load")
        self.assertEqual(worker.line(), {
            "ready": False,
            "error": "Could not load fake/fail-load: We couldn't connect to 'https://huggingface.co' "
                     "to load the files,"})
        code, rest, _ = worker.close()
        self.assertEqual(code, 1)
        self.assertEqual(rest, b"")

    def test_a_worker_whose_application_is_gone_stops_loading_and_exits(self):
        worker = self.start("fake/slow-load")
        # The application ends: its end of the worker's input closes while the model loads.
        code, rest, err = worker.close()
        self.assertEqual(code, 0)
        self.assertEqual(rest, b"")
        self.assertIn("standard input closed while loading", err)

    def test_the_prompts_come_from_the_file_beside_the_script(self):
        # The application reads the same file for recognition on a model server.
        with open(os.path.join(os.path.dirname(WORKER), "ocr_prompts.json"), encoding="utf-8") as handle:
            shipped = json.load(handle)
        worker = self.start("fake/model")
        worker.line()
        for task in ("ocr", "table", "formula", "chart"):
            reply = worker.ask({"image_path": self.image, "task": task, "max_new_tokens": 5})
            self.assertIn(shipped["default"][task], json.loads(reply["text"])["prompt"], task)

        cases = [
            (None, "Could not read the task prompts"),
            ("{not json", "Could not read the task prompts"),
            (json.dumps({"paddleocr": shipped["paddleocr"]}), "The task prompts have no default set"),
            (json.dumps({"default": shipped["default"], "paddleocr": {"ocr": "OCR:"}}),
             "The task prompts of paddleocr are incomplete"),
        ]
        for content, error in cases:
            with tempfile.TemporaryDirectory() as folder:
                script = os.path.join(folder, "ocr_worker.py")
                with open(WORKER, "rb") as source, open(script, "wb") as copy:
                    copy.write(source.read())
                if content is not None:
                    with open(os.path.join(folder, "ocr_prompts.json"), "w", encoding="utf-8") as prompts:
                        prompts.write(content)
                worker = Worker("--model", "fake/model", script=script)
                self.addCleanup(worker.dispose)
                reply = worker.line()
                self.assertFalse(reply["ready"], content)
                self.assertTrue(reply["error"].startswith(error), reply)
                self.assertEqual(worker.close()[0], 2)

    def test_without_a_model_the_start_fails(self):
        worker = Worker()
        self.addCleanup(worker.dispose)
        self.assertEqual(worker.line(), {"ready": False, "error": "No model given (--model MODEL_ID)"})
        self.assertEqual(worker.close()[0], 2)

    def test_awkward_model_ids_and_image_paths_arrive_intact(self):
        worker = self.start("-dash/model id with 'quotes'")
        self.assertEqual(worker.line()["model"], "-dash/model id with 'quotes'")
        for name in ["with space.png", "it's \"quoted\".png", "line\nbreak.png", "-leading-dash.png",
                     "Grüße ∑.png"]:
            path = self.image_file(name)
            reply = worker.ask({"image_path": path, "task": "ocr", "max_new_tokens": 5})
            self.assertEqual(json.loads(reply["text"])["image"], path)


if __name__ == "__main__":
    unittest.main(verbosity=2)
