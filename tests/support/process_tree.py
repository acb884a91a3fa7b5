"""The processes below one process, found through /proc, for test scripts that must stop
everything they started, by id."""

import os


def descendants(root):
    """The ids of every living process below `root` (zombies left out: they are already gone)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        if len(fields) < 2 or fields[0] == b"Z":
            continue
        parents.setdefault(int(fields[1]), []).append(int(entry))
    found, queue = [], [root]
    while queue:
        for child in parents.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found
