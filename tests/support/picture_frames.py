#!/usr/bin/python3
"""Decodes an animated GIF, WebP or PNG with PIL, for the tests: the frames as a viewer shows them (each drawn
over the ones before it, as the file says), at the times asked for.

Usage: picture_frames.py FILE [MS ...]

Writes one line "FRAMES TOTAL_MS LOOP": how many frames the file has, how long they last together, and its
loop count (0: over and over). Then for each time MS (milliseconds from the start) one line "WIDTH HEIGHT
INDEX", INDEX being the frame shown then, and that frame's RGB, three bytes a pixel, rows from the top.
"""

import sys

from PIL import Image


def main(argv):
    image = Image.open(argv[1])
    frames = []  # (start, duration) in ms
    start = 0
    for index in range(image.n_frames):
        image.seek(index)
        image.load()  # WebP's frames say their duration only once decoded
        duration = int(image.info.get("duration", 0))
        frames.append((start, duration))
        start += duration
    out = sys.stdout.buffer
    out.write(f"{image.n_frames} {start} {image.info.get('loop', -1)}\n".encode())
    # Read afresh, and only forwards: PIL draws some kinds wrongly when a seek goes back after a load.
    image = Image.open(argv[1])
    for wanted in (int(a) for a in argv[2:]):
        index = next((i for i, (s, d) in enumerate(frames) if s <= wanted < s + d), len(frames) - 1)
        if index < image.tell():
            image = Image.open(argv[1])
        image.seek(index)
        rgb = image.convert("RGB")
        out.write(f"{rgb.width} {rgb.height} {index}\n".encode())
        out.write(rgb.tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
