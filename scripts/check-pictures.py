#!/usr/bin/env python3
"""Checks still pictures of the app: each PNG must show the app, not an empty
screen around it, so fewer than 2 % of its pixels may be near black.
    scripts/check-pictures.py FOLDER_OR_PNG...
Prints each picture's share of near-black pixels; exits 1 when one fails."""
import struct
import sys
import zlib
from pathlib import Path

NEAR_BLACK = 16      # every channel at most this
LIMIT = 0.02


def pixels(path):
    """Yields (r, g, b) of every pixel of an 8-bit, non-interlaced PNG."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"unsupported PNG (depth {depth}, colour type {colour}, interlace {interlace})")
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    previous = bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                corner = previous[i - channels] if i >= channels else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + guess) & 0xFF
        previous = line
        for i in range(0, stride, channels):
            if channels >= 3:
                yield line[i], line[i + 1], line[i + 2]
            else:
                yield line[i], line[i], line[i]


def dark_share(path):
    total = dark = 0
    for r, g, b in pixels(path):
        total += 1
        if r <= NEAR_BLACK and g <= NEAR_BLACK and b <= NEAR_BLACK:
            dark += 1
    return dark / total if total else 1.0


def main(arguments):
    files = []
    for argument in arguments:
        path = Path(argument)
        files += sorted(path.glob("*.png")) if path.is_dir() else [path]
    if not files:
        print("check-pictures: no pictures given", file=sys.stderr)
        return 2
    failed = 0
    for path in files:
        share = dark_share(path)
        ok = share < LIMIT
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {share * 100:5.2f}% near black  {path}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
