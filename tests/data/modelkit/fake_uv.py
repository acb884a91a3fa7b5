#!/usr/bin/env python3
# Stands in for uv: checks the command line and environment the kit's worker client builds,
# then runs the script with this Python. A wrong shape is reported as a worker error line.
import os
import sys


def fail(message):
    sys.stdout.write('{"error": "fake uv: %s"}\n' % message.replace('"', "'"))
    sys.stdout.flush()
    sys.exit(3)


args = sys.argv[1:]
if not args or args[0] != "run":
    fail("first argument must be run: %r" % args)
i = 1
requirements = []
while i < len(args) and args[i] == "--with":
    if i + 1 >= len(args):
        fail("--with without a requirement")
    requirements.append(args[i + 1])
    i += 2
rest = args[i:]
if len(rest) != 5 or rest[0] != "python" or rest[1] != "-u" or rest[3] != "--model":
    fail("unexpected arguments %r" % rest)
script = rest[2]
if not os.path.isabs(script):
    fail("script path is not absolute: %r" % script)

home = os.environ.get("HOME", "")
expected_path = home + "/.local/bin:/usr/local/bin:/usr/bin:/bin"
if os.environ.get("PATH") != expected_path:
    fail("PATH is %r" % os.environ.get("PATH"))
if os.environ.get("TOKENIZERS_PARALLELISM") != "false":
    fail("TOKENIZERS_PARALLELISM not false")
if os.environ.get("PYTORCH_MPS_HIGH_WATERMARK_RATIO") != "0.0":
    fail("PYTORCH_MPS_HIGH_WATERMARK_RATIO not 0.0")

os.environ["FAKE_UV_REQUIREMENTS"] = "\n".join(requirements)
os.execv(sys.executable, [sys.executable, "-u", script, "--model", rest[4]])
