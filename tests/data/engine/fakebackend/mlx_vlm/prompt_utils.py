# Stand-in for mlx-vlm's prompt helpers: the prompt passes through unchanged.


def apply_chat_template(processor, config, prompt, num_images=1):
    return prompt
