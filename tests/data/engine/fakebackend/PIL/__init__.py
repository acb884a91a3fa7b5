# Stand-in for Pillow: only Image.open and convert, and ImageOps.exif_transpose, enough for the
# recognition worker.
