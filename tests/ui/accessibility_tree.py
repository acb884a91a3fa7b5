#!/usr/bin/env python3
"""The Quillon window as a screen reader meets it: the real program on a virtual X server, its
accessible tree read over a private accessibility bus (at-spi2-core), and the keyboard walking
the capture list and the spotted regions.

Usage: accessibility_tree.py --quillon PATH --file PATH
Exits 77 (skipped) where Xvfb, D-Bus, at-spi2-core or python3-pyatspi are missing.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from process_tree import descendants  # noqa: E402

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def stop(process):
    """Ends a process this test started and everything it started in turn, by their ids."""
    if process.poll() is not None:
        return
    family = descendants(process.pid)
    for pid in [process.pid] + family:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    for pid in family:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def start_display(started):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(xvfb)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise AssertionError("Xvfb did not start")
    return ":" + number


def start_bus(started, folder):
    config = os.path.join(folder, "session.conf")
    with open(config, "w") as f:
        f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <servicedir>{folder}/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
    os.makedirs(os.path.join(folder, "services"), exist_ok=True)
    daemon = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    started.append(daemon)
    address = daemon.stdout.readline().strip()
    if not address:
        raise AssertionError("dbus-daemon did not start")
    return address


def name_has_owner(env, name):
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                           env=env, capture_output=True, text=True)
    return "boolean true" in reply.stdout


# --- The tree


def role(node):
    return node.getRoleName()


def states(node):
    return node.getState()


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a node that went away while being read
        return []


def walk(node, depth=0):
    yield node, depth
    for child in children(node):
        if child is not None:
            yield from walk(child, depth + 1)


def describe(node, depth, pyatspi):
    marks = []
    state = states(node)
    for name, mark in (("STATE_FOCUSABLE", "focusable"), ("STATE_FOCUSED", "focused"),
                       ("STATE_SELECTED", "selected"), ("STATE_CHECKED", "checked")):
        if state.contains(getattr(pyatspi, name)):
            marks.append(mark)
    return f"{'  ' * depth}[{role(node)}] {node.name!r}" + (f" ({', '.join(marks)})" if marks else "")


def application(pyatspi, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def showing(node, pyatspi):
    state = states(node)
    return state.contains(pyatspi.STATE_SHOWING) and state.contains(pyatspi.STATE_VISIBLE)


def find(root, pyatspi, predicate):
    return [node for node, _ in walk(root) if predicate(node)]


def focused(root, pyatspi):
    found = find(root, pyatspi, lambda n: states(n).contains(pyatspi.STATE_FOCUSED))
    return found[-1] if found else None


def press(env, key):
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=env, check=True)


def focus_window(env, pid):
    """Gives the process's window the X input focus: there is no window manager to do it, and
    key presses go where the X focus is."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True).stdout.split()
    assert found, "no visible window of the process"
    for window in found:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=False)


def check_tree(app, pyatspi):
    """Every control on screen has a name and a role a screen reader can speak."""
    lines, unnamed = [], []
    for node, depth in walk(app):
        lines.append(describe(node, depth, pyatspi))
        if not showing(node, pyatspi) or not states(node).contains(pyatspi.STATE_FOCUSABLE):
            continue
        if role(node) in ("list item", "table cell"):
            continue  # named through the list below
        if not node.name.strip() or role(node) in ("unknown", "filler", "redundant object"):
            unnamed.append(describe(node, 0, pyatspi))
    print("\n".join(lines))
    assert not unnamed, "controls without a name or a spoken role:\n" + "\n".join(unnamed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillon", required=True)
    parser.add_argument("--file", required=True)
    args = parser.parse_args()

    missing = [tool for tool in ("Xvfb", "dbus-daemon", "dbus-send", "xdotool") if not shutil.which(tool)]
    if missing or not os.access(LAUNCHER, os.X_OK):
        print("skipped: missing", " ".join(missing) or LAUNCHER)
        return SKIP
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        print("skipped: python3-pyatspi is not installed")
        return SKIP

    started = []
    with tempfile.TemporaryDirectory(prefix="quillon-a11y-") as folder:
        try:
            env = dict(os.environ)
            for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "AT_SPI_BUS_ADDRESS"):
                env.pop(name, None)
            env["DISPLAY"] = start_display(started)
            env["DBUS_SESSION_BUS_ADDRESS"] = start_bus(started, folder)
            env["XDG_RUNTIME_DIR"] = folder
            started.append(subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_for(lambda: name_has_owner(env, "org.a11y.Bus"), 20, "the accessibility bus")

            home = os.path.join(folder, "home")
            os.makedirs(home)
            window_env = dict(env, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                              XDG_CACHE_HOME=f"{home}/cache", QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                              QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QUILLON_SCREEN_GRABBER="null",
                              QUILLON_REDUCE_MOTION="1", LANGUAGE="en", LC_ALL="C.UTF-8")
            # libxkbcommon-x11 hands strndup a length beyond its buffer, which strict string
            # checks report on every X11 start; the other checks stay.
            if "ASAN_OPTIONS" in window_env:
                window_env["ASAN_OPTIONS"] = ":".join(
                    o for o in window_env["ASAN_OPTIONS"].split(":") if not o.startswith("strict_string_checks"))
            window = subprocess.Popen([args.quillon, args.file], env=window_env)
            started.append(window)

            os.environ.update(env)
            import pyatspi

            app = wait_for(lambda: application(pyatspi, window.pid), 60, "Quillon on the accessibility bus")
            frame = wait_for(lambda: next((c for c in children(app) if c is not None and role(c) == "frame"), None),
                             60, "the main window")
            # The sample page and the opened document are listed.
            capture_list = wait_for(
                lambda: next(iter(find(frame, pyatspi, lambda n: role(n) == "list" and n.name == "Captures")), None),
                60, "the capture list")
            wait_for(lambda: capture_list.childCount >= 2, 60, "two captures in the list")
            check_tree(app, pyatspi)

            items = [c for c in children(capture_list) if c is not None]
            names = [item.name for item in items]
            assert all(name.strip() for name in names), f"unnamed captures: {names}"
            for required in ("Captures", "Copy Markdown", "Copy LaTeX", "Copy CSV", "Export…", "Screen Snip",
                             "Open File…", "Recognize Again", "Document", "Formula", "Spotting", "Formatted"):
                assert find(frame, pyatspi, lambda n, r=required: n.name == r and role(n) in (
                    "push button", "toggle button", "radio button", "page tab", "check box")), \
                    f"no control named {required!r}"

            # The task and format tabs are tabs a screen reader presses, as a click would.
            def offered(node):
                actions = node.queryAction()
                return [actions.getName(i) for i in range(actions.nActions)]
            def tab(name):
                found = find(frame, pyatspi, lambda n: n.name == name and role(n) == "page tab" and showing(n, pyatspi))
                assert found, f"no tab named {name!r}"
                return found[0]
            for name in ("Document", "Table", "Formula", "Chart", "Spotting", "Formatted", "Markdown", "LaTeX"):
                names = offered(tab(name))
                assert any(n.lower() in ("press", "click") for n in names), f"{name!r} offers no press: {names}"
            for name in ("Markdown", "Formatted"):
                node = tab(name)
                actions = node.queryAction()
                actions.doAction(next(i for i in range(actions.nActions) if actions.getName(i).lower() in ("press", "click")))
                wait_for(lambda: states(node).contains(pyatspi.STATE_SELECTED), 10, f"{name!r} chosen by its press action")

            # The keyboard walks the list: down moves the selection, and the window follows.
            focus_window(window_env, window.pid)
            # A click on the first capture gives the list the keyboard, as a user's would.
            first = children(capture_list)[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", str(first.x + first.width // 2), str(first.y + first.height // 2),
                            "click", "1"], env=window_env, check=True)
            wait_for(lambda: focused(app, pyatspi) is not None, 10, "focus in the list")
            def selected_row():
                rows = [c for c in children(capture_list) if c is not None]
                return next((i for i, c in enumerate(rows) if states(c).contains(pyatspi.STATE_SELECTED)), None)
            before = selected_row()
            print(f"selected row before: {before}")
            press(window_env, "Down")
            wait_for(lambda: selected_row() not in (None, before), 10, "the next capture selected by the Down key")
            press(window_env, "Up")
            wait_for(lambda: selected_row() == before, 10, "the first capture selected again by the Up key")

            # Spotting: chosen with a click, the regions become buttons named by
            # their text, and the arrow keys walk them.
            spotting = find(frame, pyatspi, lambda n: n.name == "Spotting" and showing(n, pyatspi))[0]
            box = spotting.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                            "click", "1"], env=window_env, check=True)
            regions = wait_for(lambda: [n for n in find(frame, pyatspi, lambda n: role(n) == "push button"
                                                          and (n.description or "").startswith("Click to copy"))
                                        if showing(n, pyatspi)] or None, 120, "spotted regions")
            print(f"{len(regions)} spotted regions, first: {regions[0].name!r}")
            assert len(regions) >= 2, "the sample page has more than one region"
            assert all(region.name.strip() for region in regions), "a region without a name"
            regions[0].queryComponent().grabFocus()
            wait_for(lambda: states(regions[0]).contains(pyatspi.STATE_FOCUSED), 10, "focus on the first region")
            press(window_env, "Right")
            wait_for(lambda: states(regions[1]).contains(pyatspi.STATE_FOCUSED), 10,
                     "the Right key moving to the second region")
            print("accessible tree and keyboard walk: ok")
            return 0
        finally:
            for process in reversed(started):
                stop(process)


if __name__ == "__main__":
    sys.exit(main())
