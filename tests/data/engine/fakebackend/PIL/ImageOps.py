# Stand-in for Pillow's ImageOps module: the stand-in images carry no orientation tag, so turning
# them upright leaves them as they are.


def exif_transpose(image):
    return image
