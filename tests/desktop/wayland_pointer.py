#!/usr/bin/env python3
"""Drives a pointer on a wlroots compositor the way a hand on a mouse would: it speaks the
Wayland wire protocol directly and creates one virtual pointer (zwlr_virtual_pointer_v1), so a
headless session without input devices can still click and drag.

  wayland_pointer.py WIDTH HEIGHT STEP...

Coordinates are in a WIDTH x HEIGHT box laid over the whole output layout. Steps, in order:
  move X Y     put the pointer at X,Y
  drag X Y     move to X,Y in small steps (with the button held, a drag)
  press        press the left button
  release      release it
  click        press and release
  wait MS      pause
The pointer stays the same device from the first step to the last, so a selection tool sees one
continuous gesture.
"""

import os
import socket
import struct
import sys
import time

BTN_LEFT = 0x110


class Connection:
    def __init__(self):
        runtime = os.environ["XDG_RUNTIME_DIR"]
        display = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        path = display if display.startswith("/") else os.path.join(runtime, display)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""
        self.globals = {}  # interface -> (name, version)
        self.done = set()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b""):
        size = 8 + len(payload)
        self.sock.sendall(struct.pack("<II", obj, (size << 16) | opcode) + payload)

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def roundtrip(self, registry=None):
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while callback not in self.done:
            self.read_event(registry)

    def read_event(self, registry):
        while len(self.buffer) < 8:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise SystemExit("wayland_pointer: the compositor closed the connection")
            self.buffer += chunk
        obj, word = struct.unpack_from("<II", self.buffer)
        size, opcode = word >> 16, word & 0xFFFF
        while len(self.buffer) < size:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise SystemExit("wayland_pointer: the compositor closed the connection")
            self.buffer += chunk
        body, self.buffer = self.buffer[8:size], self.buffer[size:]
        if obj == 1 and opcode == 0:  # wl_display.error
            _, code, length = struct.unpack_from("<III", body)
            message = body[12:12 + length - 1].decode(errors="replace")
            raise SystemExit(f"wayland_pointer: protocol error {code}: {message}")
        if obj == registry and opcode == 0:  # wl_registry.global
            name, length = struct.unpack_from("<II", body)
            interface = body[8:8 + length - 1].decode()
            offset = 8 + length + (-length % 4)
            (version,) = struct.unpack_from("<I", body, offset)
            self.globals[interface] = (name, version)
        elif obj != 1 and opcode == 0 and size == 12:  # wl_callback.done
            self.done.add(obj)

    def bind(self, registry, interface, version):
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(registry, 0, struct.pack("<I", name) + self.string(interface)
                  + struct.pack("<II", min(version, offered), obj))
        return obj


def now():
    return int(time.monotonic() * 1000) & 0xFFFFFFFF


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    width, height = int(argv[1]), int(argv[2])
    steps = argv[3:]
    wl = Connection()
    registry = wl.new_id()
    wl.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    wl.roundtrip(registry)
    if "zwlr_virtual_pointer_manager_v1" not in wl.globals:
        print("wayland_pointer: the compositor offers no virtual pointers", file=sys.stderr)
        return 1
    manager = wl.bind(registry, "zwlr_virtual_pointer_manager_v1", 1)
    pointer = wl.new_id()
    wl.send(manager, 0, struct.pack("<II", 0, pointer))  # create_virtual_pointer(seat: default)
    wl.roundtrip(registry)
    # Clients learn of the new pointer through their seat; give them a moment to bind it.
    time.sleep(0.3)

    position = [0, 0]

    def motion(x, y):
        position[:] = [x, y]
        wl.send(pointer, 1, struct.pack("<IIIII", now(), x, y, width, height))  # motion_absolute
        wl.send(pointer, 4)  # frame
        wl.roundtrip(registry)

    def button(pressed):
        wl.send(pointer, 2, struct.pack("<III", now(), BTN_LEFT, 1 if pressed else 0))
        wl.send(pointer, 4)
        wl.roundtrip(registry)
        time.sleep(0.05)

    i = 0
    while i < len(steps):
        step = steps[i]
        if step in ("move", "drag"):
            x, y = int(steps[i + 1]), int(steps[i + 2])
            i += 3
            if step == "drag":
                x0, y0 = position
                for k in range(1, 21):
                    motion(x0 + (x - x0) * k // 20, y0 + (y - y0) * k // 20)
                    time.sleep(0.01)
            else:
                motion(x, y)
                # The surface under the pointer learns of it by an enter event; let it settle.
                time.sleep(0.2)
            time.sleep(0.05)
            continue
        if step == "press":
            button(True)
        elif step == "release":
            button(False)
        elif step == "click":
            button(True)
            button(False)
        elif step == "wait":
            time.sleep(int(steps[i + 1]) / 1000)
            i += 1
        else:
            print(f"wayland_pointer: unknown step {step}", file=sys.stderr)
            return 2
        i += 1
    wl.send(pointer, 8)  # destroy
    wl.roundtrip(registry)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
