#!/usr/bin/env python3
"""A real Wayland desktop for tests: sway without a screen, a private session bus, PipeWire and
WirePlumber, xdg-desktop-portal with its wlroots back end. Runs one command inside it and stops
every process the session started, on every way out.

  wayland_session.py [--portal full|no-screenshot|none] [--timeout SECONDS] [--grant PATH]...
                     -- COMMAND [ARGUMENT...]

--portal    full: the portal with its Screenshot interface (the default);
            no-screenshot: the portal without one (only the wlroots back end installed, so no
            Access dialog: what Debian's xdg-desktop-portal 1.16 then offers);
            none: no portal on the bus at all, nothing activatable.
--timeout   how long the command may run (default 600 seconds).
--grant     a path the session's user must be able to read (the programs under test and their
            data); when it cannot, it is opened up for the run and restored afterwards.

Sway refuses to run as root: started as root, the session runs as the system user
"quillon-desktop" (created when missing); started as anyone else it runs as that user. The
portal's wlroots back end writes every screenshot to /tmp/out.png, so one session runs at a time
(CTest's RESOURCE_LOCK) and a /tmp/out.png left by another user stops the session.

The command gets the session's environment: WAYLAND_DISPLAY, SWAYSOCK, DBUS_SESSION_BUS_ADDRESS,
XDG_RUNTIME_DIR, HOME and the XDG folders inside a scratch home, XDG_CURRENT_DESKTOP=sway, and
  QUILLON_SESSION_OUTPUT          the output's size, "1280x720"
  QUILLON_SESSION_COMPOSITOR_PID  sway's process id
  QUILLON_SESSION_LOGS            the folder with the services' logs

Exit status: the command's; 77 when this machine cannot have the session (a program missing,
no way to run unprivileged), with the reason on standard output; 1 when the session did not come
up or the command ran out of time.
"""

import argparse
import glob
import ctypes
import os
import pwd
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from process_tree import descendants  # noqa: E402

SKIP = 77
SESSION_USER = "quillon-desktop"
OUTPUT_SIZE = (1280, 720)
PORTAL = "/usr/libexec/xdg-desktop-portal"
PORTAL_WLR = "/usr/libexec/xdg-desktop-portal-wlr"
PORTALS_DIR = "/usr/share/xdg-desktop-portal/portals"
# Program, and the Debian package that brings it.
PROGRAMS = [
    ("sway", "sway"), ("swaymsg", "sway"), ("grim", "grim"), ("slurp", "slurp"), ("wtype", "wtype"),
    ("wl-paste", "wl-clipboard"), ("pipewire", "pipewire"), ("wireplumber", "wireplumber"),
    ("dbus-daemon", "dbus"), ("dbus-send", "dbus-bin"),
    ("dbus-update-activation-environment", "dbus-bin"),
    (PORTAL, "xdg-desktop-portal"), (PORTAL_WLR, "xdg-desktop-portal-wlr"),
    ("/usr/libexec/xdg-desktop-portal-gtk", "xdg-desktop-portal-gtk"),
]
# Each wait of the start-up is bounded: a service that is not up by then will not come.
START_LIMIT = 20
STOP_GRACE = 3
PR_SET_CHILD_SUBREAPER = 36
PORTAL_SCREENSHOT = "/tmp/out.png"
# Variables of the desktop this was started from; the session sets its own.
FOREIGN = (
    "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK", "I3SOCK",
    "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_SESSION_DESKTOP",
    "DESKTOP_SESSION", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
    "HOME", "USER", "LOGNAME", "TMPDIR", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
)


class SessionError(Exception):
    pass


def say(text):
    print(f"wayland_session: {text}", flush=True)


def libc():
    return ctypes.CDLL(None, use_errno=True)


def become_subreaper():
    # Daemons double-fork (sway's exec, the bus's activated services); as the subreaper this
    # process inherits every orphan, so all of them can be found and stopped by their ids.
    libc().prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def stop_descendants(grace=STOP_GRACE):
    """Ends every process below this one: asked first, killed after `grace` seconds."""
    me = os.getpid()
    for pid in descendants(me):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    while descendants(me) and time.monotonic() < deadline:
        reap()
        time.sleep(0.05)
    for _ in range(20):
        left = descendants(me)
        if not left:
            break
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)
        reap()
    reap()


def wait_for(condition, what, limit=START_LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise SessionError(f"{what} did not come up within {limit} seconds")


def missing_packages():
    missing = []
    for program, package in PROGRAMS:
        found = os.access(program, os.X_OK) if program.startswith("/") else shutil.which(program)
        if not found and package not in missing:
            missing.append(package)
    return missing


# ---- as root: the user, the private /tmp, access to the programs under test ----

def session_account():
    try:
        return pwd.getpwnam(SESSION_USER)
    except KeyError:
        pass
    result = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                             "--shell", "/usr/sbin/nologin", SESSION_USER], capture_output=True, text=True)
    try:
        return pwd.getpwnam(SESSION_USER)
    except KeyError:
        raise SessionError(f"could not create the user {SESSION_USER}: {result.stderr.strip()}") from None


def clear_portal_screenshot(account):
    """Removes a screenshot an earlier session left where the portal writes the next one."""
    try:
        owner = os.lstat(PORTAL_SCREENSHOT).st_uid
    except FileNotFoundError:
        return
    if owner != account.pw_uid:
        raise SessionError(f"{PORTAL_SCREENSHOT} belongs to another user, and the portal's back end cannot write there")
    os.remove(PORTAL_SCREENSHOT)


def grant(paths):
    """Lets others reach and read `paths`; returns what to restore."""
    changed = {}

    def widen(path, bits):
        mode = stat.S_IMODE(os.stat(path).st_mode)
        if mode & bits != bits:
            changed.setdefault(path, mode)
            os.chmod(path, mode | bits)

    for path in paths:
        path = os.path.realpath(path)
        if not os.path.exists(path):
            continue
        parent = os.path.dirname(path)
        ancestors = []
        while parent != "/":
            ancestors.append(parent)
            parent = os.path.dirname(parent)
        for directory in reversed(ancestors):
            widen(directory, stat.S_IXOTH)
        mode = os.stat(path).st_mode
        if stat.S_ISDIR(mode):
            widen(path, stat.S_IROTH | stat.S_IXOTH)
        else:
            widen(path, stat.S_IROTH | (stat.S_IXOTH if mode & stat.S_IXUSR else 0))
    return changed


def restore(changed):
    for path, mode in changed.items():
        try:
            os.chmod(path, mode)
        except OSError as error:
            say(f"could not restore the mode of {path}: {error}")


# ---- the session itself, run as the unprivileged user ----

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  {servicedirs}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

SWAY_CONFIG = """xwayland disable
output HEADLESS-1 resolution {width}x{height} position 0,0 bg #3a4048 solid_color
default_border pixel 1
focus_on_window_activation focus
bar {{
  position top
  tray_output *
}}
"""


class Session:
    def __init__(self, scratch, portal, logs):
        self.scratch = scratch
        self.portal = portal
        self.logs = logs
        self.home = os.path.join(scratch, "home")
        self.run = os.path.join(scratch, "run")
        self.env = {k: v for k, v in os.environ.items() if k not in FOREIGN}
        account = pwd.getpwuid(os.getuid())
        self.env.update({
            "HOME": self.home, "USER": account.pw_name, "LOGNAME": account.pw_name,
            "XDG_RUNTIME_DIR": self.run,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "TMPDIR": os.path.join(scratch, "tmp"),
            "XDG_CURRENT_DESKTOP": "sway", "XDG_SESSION_TYPE": "wayland",
        })
        self.env.setdefault("LANG", "C.UTF-8")
        self.compositor = None

    def start(self, name, argv, extra=None):
        env = dict(self.env, **(extra or {}))
        log = open(os.path.join(self.logs, f"{name}.log"), "wb")
        process = subprocess.Popen(argv, env=env, cwd=self.home, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        log.close()
        return process

    def quick(self, argv, limit=10):
        """Runs a short helper to its end; whether it succeeded."""
        try:
            return subprocess.run(argv, env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=limit).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def owned(self, name):
        return self.quick(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.GetNameOwner", f"string:{name}"])

    def up(self):
        for folder in (self.home, self.env["TMPDIR"], os.path.join(self.env["XDG_CONFIG_HOME"]), self.env["XDG_DATA_HOME"]):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(self.run, mode=0o700, exist_ok=True)
        os.chmod(self.run, 0o700)
        self.start_bus()
        self.start_compositor()
        if self.portal != "none":
            self.start_portal()

    def start_bus(self):
        config = os.path.join(self.scratch, "bus.conf")
        servicedirs = "" if self.portal == "none" else "<standard_session_servicedirs/>"
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=os.path.join(self.run, "bus"), servicedirs=servicedirs))
        # The address comes through a pipe of its own: the services the bus starts inherit its
        # standard output, which goes to the log rather than to a pipe nobody drains.
        address_read, address_write = os.pipe()
        with open(os.path.join(self.logs, "dbus.log"), "wb") as log:
            subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", f"--print-address={address_write}"],
                             env=self.env, cwd=self.home, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                             pass_fds=(address_write,))
        os.close(address_write)
        with os.fdopen(address_read, "rb") as pipe:
            ready, _, _ = select.select([pipe], [], [], START_LIMIT)
            address = pipe.readline().decode().strip() if ready else ""
        if not address:
            raise SessionError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start_compositor(self):
        config = os.path.join(self.scratch, "sway.conf")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=OUTPUT_SIZE[0], height=OUTPUT_SIZE[1]))
        self.compositor = self.start("sway", ["sway", "--config", config],
                                     {"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"})

        def sockets():
            if self.compositor.poll() is not None:
                raise SessionError("sway exited at start")
            displays = [p for p in glob.glob(os.path.join(self.run, "wayland-*")) if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(self.run, f"sway-ipc.*.{self.compositor.pid}.sock"))
            return (displays[0], ipc[0]) if displays and ipc else None

        display, ipc = wait_for(sockets, "sway")
        self.env["WAYLAND_DISPLAY"] = os.path.basename(display)
        self.env["SWAYSOCK"] = ipc
        wait_for(lambda: self.quick(["swaymsg", "-t", "get_outputs"]), "sway's output")

    def start_portal(self):
        self.start("pipewire", ["pipewire"])
        wait_for(lambda: os.path.exists(os.path.join(self.run, "pipewire-0")), "PipeWire")
        self.start("wireplumber", ["wireplumber"])
        # What a sway session's config does, so services the bus starts find the display.
        if not self.quick(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"]):
            raise SessionError("dbus-update-activation-environment failed")
        self.start("xdg-desktop-portal-wlr", [PORTAL_WLR, "--replace"])
        wait_for(lambda: self.owned("org.freedesktop.impl.portal.desktop.wlr"), "xdg-desktop-portal-wlr")
        extra = {}
        if self.portal == "no-screenshot":
            only_wlr = os.path.join(self.scratch, "portals")
            os.makedirs(only_wlr, exist_ok=True)
            shutil.copy(os.path.join(PORTALS_DIR, "wlr.portal"), only_wlr)
            extra["XDG_DESKTOP_PORTAL_DIR"] = only_wlr
        self.start("xdg-desktop-portal", [PORTAL, "--replace"], extra)
        wait_for(lambda: self.owned("org.freedesktop.portal.Desktop"), "xdg-desktop-portal")
        screenshots = self.quick(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
                                  "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties.Get",
                                  "string:org.freedesktop.portal.Screenshot", "string:version"])
        if screenshots != (self.portal == "full"):
            raise SessionError("the portal's Screenshot interface is " + ("missing (xdg-desktop-portal 1.16 offers it only "
                               "with an Access back end, such as xdg-desktop-portal-gtk)" if self.portal == "full" else "there"))

    def run_command(self, argv, limit):
        env = dict(self.env, QUILLON_SESSION_OUTPUT=f"{OUTPUT_SIZE[0]}x{OUTPUT_SIZE[1]}",
                   QUILLON_SESSION_COMPOSITOR_PID=str(self.compositor.pid), QUILLON_SESSION_LOGS=self.logs)
        command = subprocess.Popen(argv, env=env, cwd=self.home, stdin=subprocess.DEVNULL)
        try:
            return command.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            say(f"the command ran out of its {limit} seconds")
            return 1


def print_logs(logs):
    for path in sorted(glob.glob(os.path.join(logs, "*.log"))):
        with open(path, "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()[-25:]
        if lines:
            print(f"---- {os.path.basename(path)} (last lines) ----")
            print("\n".join(lines), flush=True)


def run_session(scratch, portal, argv, limit):
    """Runs as the session's user; returns the exit status."""
    become_subreaper()
    logs = os.path.join(scratch, "logs")
    os.makedirs(logs, exist_ok=True)
    session = Session(scratch, portal, logs)
    status = 1
    try:
        session.up()
        status = session.run_command(argv, limit)
    except SessionError as error:
        say(str(error))
    finally:
        stop_descendants()
        if status != 0:
            print_logs(logs)
    return status


def interrupted(signum, _frame):
    raise SystemExit(128 + signum)


def main():
    parser = argparse.ArgumentParser(description="Runs a command in a headless sway session with the desktop portal.")
    parser.add_argument("--portal", choices=("full", "no-screenshot", "none"), default="full")
    parser.add_argument("--timeout", type=int, default=600)
    parser.add_argument("--grant", action="append", default=[])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    argv = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not argv:
        parser.error("no command given")

    missing = missing_packages()
    if missing:
        say(f"skipped: needs {' '.join(missing)} (installed by scripts/bootstrap)")
        return SKIP

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, interrupted)
    become_subreaper()
    as_root = os.geteuid() == 0
    restored = {}
    scratch = None
    try:
        if as_root:
            try:
                account = session_account()
            except SessionError as error:
                say(f"skipped: sway will not run as root and {error}")
                return SKIP
            restored = grant(options.grant + [argv[0]])
        else:
            account = pwd.getpwuid(os.getuid())
        try:
            clear_portal_screenshot(account)
        except SessionError as error:
            say(str(error))
            return 1
        scratch = tempfile.mkdtemp(prefix="quillon-wayland-")
        os.chmod(scratch, 0o755)
        if as_root:
            os.chown(scratch, account.pw_uid, account.pw_gid)
        child = os.fork()
        if child == 0:
            status = 1
            try:
                if as_root:
                    os.setgroups([])
                    os.setgid(account.pw_gid)
                    os.setuid(account.pw_uid)
                status = run_session(scratch, options.portal, argv, options.timeout)
            except BaseException as error:  # the child must never return into the parent's code
                say(f"session failed: {error!r}")
            finally:
                sys.stdout.flush()
                os._exit(status)
        try:
            _, code = os.waitpid(child, 0)
            return os.waitstatus_to_exitcode(code) if os.WIFEXITED(code) else 1
        except SystemExit:
            # Interrupted: the session's own clean-up runs on SIGTERM; give it its moment.
            os.kill(child, signal.SIGTERM)
            deadline = time.monotonic() + 2 * STOP_GRACE + 2
            while time.monotonic() < deadline and os.waitpid(child, os.WNOHANG) == (0, 0):
                time.sleep(0.05)
            raise
    finally:
        # Whatever outlived the session (it was interrupted, or something escaped it) ends here.
        stop_descendants()
        restore(restored)
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
