# Stand-in for the transformers package: just enough surface for the recognition worker, with
# answers that show the tests what the worker asked for. Model ids choose misbehaviour:
# "fake/fail-load" cannot be loaded, "fake/slow-load" loads for ten minutes; an image whose name contains "explode" fails generation.
# "fake/stubborn" ignores the termination request and, asked to recognize, starts a helper that
# ignores it too, writes both process ids to the file STANDIN_PIDS_FILE names, and never answers.
import json
import os
import signal
import subprocess
import time
import sys

print("fake transformers: loading checkpoint shards (stray stdout)")
sys.stdout.flush()

loaded = []


class _Batch(dict):
    def to(self, device):
        self["device"] = device
        return self


class _Ids(list):
    @property
    def shape(self):
        return (len(self), len(self[0]) if self else 0)


class AutoProcessor:
    def __init__(self, model_id, kwargs):
        self.model_id = model_id
        self.kwargs = kwargs

    @classmethod
    def from_pretrained(cls, model_id, **kwargs):
        if "slow-load" in model_id:
            time.sleep(600)  # a download that takes long; only the worker's own watch ends it
        if "fail-load" in model_id:
            raise OSError("We couldn't connect to 'https://huggingface.co' to load the files,\nand they are not cached")
        return cls(model_id, kwargs)

    def apply_chat_template(self, messages, **kwargs):
        content = messages[0]["content"]
        image = [c["image"] for c in content if c["type"] == "image"][0]
        prompt = [c["text"] for c in content if c["type"] == "text"][0]
        batch = _Batch(input_ids=_Ids([[1, 2, 3]]))
        batch["_request"] = {"prompt": prompt, "image": image.path, "mode": image.mode,
                             "template_kwargs": sorted(kwargs), "processor_kwargs": self.kwargs}
        return batch

    def batch_decode(self, rows, skip_special_tokens=False):
        return [row[0] for row in rows]


class AutoModelForImageTextToText:
    device = "cpu"

    def __init__(self, model_id, kwargs):
        self.model_id = model_id
        self.kwargs = kwargs

    @classmethod
    def from_pretrained(cls, model_id, **kwargs):
        print("fake transformers: model weights loaded (stray stdout)")
        if "stubborn" in model_id:
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
        loaded.append(model_id)
        return cls(model_id, kwargs)

    def eval(self):
        return self

    def generate(self, input_ids=None, _request=None, device=None, max_new_tokens=None, **kwargs):
        if "stubborn" in self.model_id:
            helper = subprocess.Popen(["sleep", "600"])  # inherits the ignored termination request
            target = os.environ["STANDIN_PIDS_FILE"]
            with open(target + ".part", "w", encoding="utf-8") as f:
                json.dump({"worker": os.getpid(), "helper": helper.pid}, f)
            os.rename(target + ".part", target)
            while True:
                time.sleep(60)
        if "explode" in _request["image"]:
            raise RuntimeError("CUDA error: device-side assert triggered\nmore detail")
        answer = dict(_request, model=self.model_id, max_new_tokens=max_new_tokens,
                      load_kwargs=self.kwargs, device=device, generate_kwargs=kwargs)
        # Prompt tokens first, as a real model returns them; the worker must cut them off.
        return [[0, 0, 0, "  " + json.dumps(answer) + "\n"]]
