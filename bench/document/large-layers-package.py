#!/usr/bin/env python3
"""Writes a KST package of seven layers of 11585 x 11585 pixels each (about 512 MB each once
decoded, 3.7 GB together) that is small on disk, for measuring peak memory:

    bench/document/large-layers-package.py /tmp/seven.kst
    /usr/bin/time -v build/release/tools/trelmak/trelmak -c /tmp/seven.kst -o /tmp/seven.kct -s 1 -p sRGB
"""
import json
import struct
import sys
import zipfile
import zlib

SIDE = 11585
LAYERS = 7


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(side, rgb):
    # RGB, 8 bits, one flat colour per image: rows of filter byte 0 and the pixels.
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    row = b"\0" + bytes(rgb) * side
    packer = zlib.compressobj(9)
    parts = [packer.compress(row) for _ in range(side)]
    parts.append(packer.flush())
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"".join(parts))
            + chunk(b"IEND", b""))


def main(path):
    size = {"width": SIDE, "height": SIDE}
    with zipfile.ZipFile(path, "w") as z:
        layers = []
        for i in range(LAYERS):
            folder = "Layer %d.imagestacklayer" % (i + 1)
            layers.append({"filename": folder})
            z.writestr(folder + "/Contents.json", json.dumps(
                {"properties": {"frame-size": size,
                                "frame-center": {"x": SIDE / 2, "y": SIDE / 2}}}))
            z.writestr(folder + "/Content.imageset/Contents.json", json.dumps(
                {"images": [{"filename": "layer%d.png" % i, "scale": "1x", "idiom": "tv"}]}))
            z.writestr(folder + "/Content.imageset/layer%d.png" % i,
                       png(SIDE, (30 * i, 255 - 30 * i, 128)))
        z.writestr("Contents.json", json.dumps(
            {"layers": layers, "properties": {"canvasSize": size}}))


if __name__ == "__main__":
    main(sys.argv[1])
