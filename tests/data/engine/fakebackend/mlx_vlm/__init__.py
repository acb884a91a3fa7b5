# Stand-in for mlx-vlm: load() and generate() with answers that show the tests what the
# worker asked for.
import json


class _Model:
    config = {"model_type": "fake"}

    def __init__(self, model_id, kwargs):
        self.model_id = model_id
        self.kwargs = kwargs


def load(path_or_hf_repo, **kwargs):
    return _Model(path_or_hf_repo, kwargs), "processor"


def generate(model, processor, prompt, images, max_tokens=None, **kwargs):
    answer = {"model": model.model_id, "load_kwargs": model.kwargs, "prompt": prompt,
              "image": images[0], "max_new_tokens": max_tokens}
    return json.dumps(answer)
