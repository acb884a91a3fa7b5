# Stand-in for Pillow's Image module: opens only files that start with the PNG signature.


class UnidentifiedImageError(OSError):
    pass


class _Image:
    def __init__(self, path, mode):
        self.path = path
        self.mode = mode

    def convert(self, mode):
        return _Image(self.path, mode)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def open(path):
    import builtins
    with builtins.open(path, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            raise UnidentifiedImageError("cannot identify image file %r" % path)
    return _Image(path, "P")
