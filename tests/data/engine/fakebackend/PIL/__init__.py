# Stand-in for Pillow: only Image.open and convert, enough for the recognition worker.
