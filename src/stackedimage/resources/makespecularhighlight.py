#!/usr/bin/env python3
"""Draws HbStackedImageViewSpecularHighlight.png, the framework's specular highlight.

A white disc whose alpha falls off smoothly from the centre (a Gaussian, lowered so that
it reaches 0 at the disc's edge): the container layer shows a window of it that slides
with the tilt, and its transparent border keeps edge-clamped sampling clean when the
window leaves the image. Run it from this folder to redraw the PNG.
"""
import math
import struct
import zlib

SIDE = 256
SIGMA = 0.2  # in units of the side
EDGE = 0.5  # the disc's radius, in units of the side


def alpha(x, y):
    d2 = (x - 0.5) ** 2 + (y - 0.5) ** 2
    floor = math.exp(-EDGE * EDGE / (2 * SIGMA * SIGMA))
    a = (math.exp(-d2 / (2 * SIGMA * SIGMA)) - floor) / (1 - floor)
    return max(0.0, a)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = bytearray()
for j in range(SIDE):
    rows.append(0)  # no filter
    for i in range(SIDE):
        a = alpha((i + 0.5) / SIDE, (j + 0.5) / SIDE)
        rows += bytes((255, 255, 255, round(a * 255)))

png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
png += chunk(b"IEND", b"")
with open("HbStackedImageViewSpecularHighlight.png", "wb") as f:
    f.write(png)
