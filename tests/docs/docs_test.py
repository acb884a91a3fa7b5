#!/usr/bin/env python3
"""Checks that the user documentation says what the built program does.

  docs_test.py readme QUILLON SOURCE_DIR    runs every ```sh checked block of README.md
  docs_test.py manual QUILLON MAN_PAGE      every command and option of --help is in the manual
  docs_test.py completion COMPLETION_FILE   the bash completion offers what it should
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# A fence opened with "```sh checked" and closed by the next fence: the README's checked examples.
CHECKED_BLOCK = re.compile(r"^```sh checked[ \t]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)


def checked_blocks(readme_text):
    return [match.group(1) for match in CHECKED_BLOCK.finditer(readme_text)]


def isolated_environment(scratch, quillon):
    """A home of its own, no display, no session bus, no uv and no model cache: the examples
    must work offline on a bare machine, with `quillon` meaning the built program."""
    bin_dir = os.path.join(scratch, "bin")
    os.makedirs(bin_dir)
    os.symlink(os.path.abspath(quillon), os.path.join(bin_dir, "quillon"))
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    env = {
        "HOME": home,
        "PATH": bin_dir + ":/usr/bin:/bin",
        "LANG": "C.UTF-8",
        "QT_QPA_PLATFORM": "offscreen",
        "XDG_RUNTIME_DIR": scratch,
    }
    for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def run_readme(quillon, source_dir):
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        blocks = checked_blocks(f.read())
    if not blocks:
        print("README.md has no ```sh checked examples")
        return 1
    scratch = tempfile.mkdtemp(prefix="quillon-readme-")
    try:
        env = isolated_environment(scratch, quillon)
        work = os.path.join(env["HOME"], "work")
        os.makedirs(work)
        # The examples name files as a reader in the source folder would.
        os.symlink(os.path.join(source_dir, "examples"), os.path.join(work, "examples"))
        failures = 0
        # One shell per block, in order, sharing the home: later examples may use earlier results.
        for number, block in enumerate(blocks, 1):
            try:
                done = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=work, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
                status, out, err = done.returncode, done.stdout, done.stderr
            except subprocess.TimeoutExpired as expired:
                status, out, err = "timeout", expired.stdout or "", expired.stderr or ""
            if status != 0:
                failures += 1
                print(f"--- README example {number} failed ({status}):\n{block}"
                      f"--- stdout:\n{out}--- stderr:\n{err}")
        print(f"{len(blocks) - failures} of {len(blocks)} README examples ran")
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def manual_text(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # Roff spells a dash \- and switches fonts with \fB, \fI, \fR, \fP.
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\")


def run_manual(quillon, man_page):
    help_text = subprocess.run([quillon, "--help"], capture_output=True, text=True, check=True).stdout
    version = subprocess.run([quillon, "--version"], capture_output=True, text=True, check=True).stdout
    manual = manual_text(man_page)
    missing = []
    options = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", help_text))
    commands = set(re.findall(r"^  ([a-z]+)\b", help_text.split("Commands:", 1)[1].split("Options:", 1)[0],
                              re.MULTILINE))
    for word in sorted(options | commands):
        if not re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", manual):
            missing.append(word)
    if missing:
        print("not in the manual page: " + ", ".join(missing))
    if not commands or not options:
        print("the help text lists no commands or options:\n" + help_text)
        return 1
    match = re.fullmatch(r"quillon (\S+)\n", version)
    if not match:
        print(f"--version should print one line 'quillon VERSION', not {version!r}")
        return 1
    if f"Quillon {match.group(1)}" not in manual:
        print(f"the manual page does not carry the version {match.group(1)}")
        return 1
    return 1 if missing else 0


# (words on the line, files in the folder, completions that must be offered, ones that must not)
COMPLETION_CASES = [
    (["quillon", ""], [], ["snip", "recognize", "library", "math", "engine", "help"], []),
    (["quillon", "rec"], [], ["recognize"], ["library"]),
    (["quillon", "--ver"], [], ["--version"], []),
    (["quillon", "rep"], ["report.pdf"], ["report.pdf"], []),
    (["quillon", "recognize", "--task", ""], [], ["document", "table", "formula", "chart", "spotting"], []),
    (["quillon", "recognize", "--format", "c"], [], ["csv"], ["markdown"]),
    (["quillon", "recognize", "--t"], [], ["--task"], ["--format"]),
    (["quillon", "recognize", "--task", "table", "--fo"], [], ["--format"], []),
    (["quillon", "recognize", "-o", "out", "--p"], ["out/"], ["--per-page"], []),
    (["quillon", "recognize", "sc"], ["scan.png", "scans/"], ["scan.png", "scans"], []),
    (["quillon", "recognize", "-o", ""], ["notes/", "report.pdf"], ["notes"], ["report.pdf"]),
    (["quillon", "snip", "--to", ""], [], ["markdown", "latex"], ["csv"]),
    (["quillon", "math", "--d"], [], ["--dark"], []),
    (["quillon", "library", "--s"], [], ["--search", "--show"], []),
    (["quillon", "library", "--search", "mu"], ["music.png"], [], ["music.png", "--show"]),
    (["quillon", "math", "--svg", "f"], ["formula.svg"], ["formula.svg"], []),
    (["quillon", "engine", "--"], [], ["--server", "--model", "--api-key-env", "--concurrency"], []),
    (["quillon", "--snapshot-dir", "shots", "engine", "--m"], ["shots/"], ["--model"], []),
]


def completions(completion_file, words, folder, with_package):
    script = ""
    if with_package:
        script += "source /usr/share/bash-completion/bash_completion\n"
    line = " ".join(words)
    script += (f"source {shlex_quote(completion_file)}\n"
               f"COMP_WORDS=({' '.join(shlex_quote(w) for w in words)})\n"
               f"COMP_CWORD={len(words) - 1}\nCOMP_LINE={shlex_quote(line)}\nCOMP_POINT={len(line)}\n"
               "_quillon\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")
    done = subprocess.run(["bash", "-c", script], cwd=folder, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        return None, done.stderr
    return [w for w in done.stdout.splitlines() if w], done.stderr


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def run_completion(completion_file):
    completion_file = os.path.abspath(completion_file)
    variants = [False]
    # With the bash-completion package the same cases go through its word splitting.
    if os.path.exists("/usr/share/bash-completion/bash_completion"):
        variants.append(True)
    failures = 0
    for with_package in variants:
        for words, files, wanted, unwanted in COMPLETION_CASES:
            with tempfile.TemporaryDirectory(prefix="quillon-completion-") as folder:
                for name in files:
                    if name.endswith("/"):
                        os.makedirs(os.path.join(folder, name))
                    else:
                        open(os.path.join(folder, name), "w").close()
                offered, err = completions(completion_file, words, folder, with_package)
            label = " ".join(words) + "|" + (" (with bash-completion)" if with_package else "")
            if offered is None:
                print(f"{label}: the completion failed: {err}")
                failures += 1
                continue
            lacking = [w for w in wanted if w not in offered]
            extra = [w for w in unwanted if w in offered]
            if lacking or extra:
                failures += 1
                print(f"{label}: offered {offered}; lacking {lacking}; should not offer {extra}")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "readme":
        return run_readme(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "manual":
        return run_manual(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "completion":
        return run_completion(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
