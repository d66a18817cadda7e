#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz programs from small diskettes run through `selfdisk make`.

Usage: fuzz/make_seeds.py SELFDISK_TOOL OUTPUT_DIR
Writes OUTPUT_DIR/{carrier,lzhuf,run_length,imd}/seed-*. Small geometries keep every seed
below a few kilobytes.
"""
import os
import struct
import subprocess
import sys
import tempfile


def imd(cylinders, heads, sectors, size_code, mode=5, first=1, order=None, content=None,
        compress=True):
    out = bytearray(b"IMD 1.18: 01/02/2003 04:05:06\r\nseed\r\n\x1a")
    size = 128 << size_code
    for c in range(cylinders):
        for h in range(heads):
            ids = order(c, h) if order else [first + k for k in range(sectors)]
            out += bytes([mode, c, h, sectors, size_code]) + bytes(ids)
            for r in ids:
                data = bytes(content(c, h, r, i) for i in range(size))
                if compress and data == bytes([data[0]]) * size:
                    out += bytes([2, data[0]])
                else:
                    out += bytes([1]) + data
    return bytes(out)


def text(c, h, r, i):
    words = b"the quick brown fox jumps over the lazy dog "
    return words[(c * 7 + h * 3 + r * 11 + i) % len(words)]


def noise(c, h, r, i):
    x = (c * 131 + h * 71 + r * 37 + i * 13) & 0xFFFF
    return (x * 2654435761 >> 13) & 0xFF


def fill(c, h, r, i):
    return 0xF6 if c else (r if i < 8 else 0)


def carrier_image(path):
    data = open(path, "rb").read()
    last, pages = struct.unpack_from("<HH", data, 2)
    start = (pages - 1) * 512 + last if last else pages * 512
    return data[start:]


def records(image):
    """(ts, [(crc, length, block)]) of an unprotected image."""
    ts = struct.unpack_from("<H", image, 3)[0]
    heads, ctf, cwd = image[6], image[7], image[8]
    comment = struct.unpack_from("<H", image, 19)[0]
    at = 33 + (comment if 1 <= comment <= 1024 else 0)
    out = []
    for _ in range(min(ctf, cwd) * heads):
        crc, length = struct.unpack_from("<Hh", image, at)
        m = abs(length)
        out.append((crc, length, image[at + 4:at + 4 + m]))
        at += 4 + m
    return ts, out


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    for name in ("carrier", "lzhuf", "run_length", "imd"):
        os.makedirs(os.path.join(outdir, name), exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="selfdisk-seeds-")
    with open(os.path.join(tmp, "pw"), "w") as f:
        f.write("PASSWORD\n")
    with open(os.path.join(tmp, "comment"), "w") as f:
        f.write("Seed diskette\nsecond line\n")
    cases = [
        # name, imd arguments, make options, flags byte of the carrier seed
        ("text-lzhuf", dict(cylinders=2, heads=1, sectors=4, size_code=0, content=text), [], 0),
        ("text-rle", dict(cylinders=2, heads=1, sectors=4, size_code=0, content=text),
         ["--coding", "rle"], 0),
        ("noise-2heads", dict(cylinders=2, heads=2, sectors=2, size_code=1, content=noise), [], 0),
        ("fill-partial", dict(cylinders=3, heads=1, sectors=2, size_code=0, content=fill),
         ["--cylinders-with-data", "1"], 0),
        ("interleave-skew", dict(cylinders=2, heads=2, sectors=5, size_code=0, content=text),
         ["--interleave", "2", "--skew", "-1"], 0x10),
        ("comment-password", dict(cylinders=1, heads=2, sectors=2, size_code=0, content=text),
         ["--comment-file", os.path.join(tmp, "comment"), "--password-file",
          os.path.join(tmp, "pw")], 0),
        ("first-sector-0", dict(cylinders=1, heads=1, sectors=3, size_code=2, first=0,
                                content=text), [], 0),
    ]
    for name, shape, options, flags in cases:
        src = os.path.join(tmp, name + ".imd")
        exe = os.path.join(tmp, name + ".exe")
        source = imd(**shape)
        with open(src, "wb") as f:
            f.write(source)
        with open(os.path.join(outdir, "imd", "seed-" + name), "wb") as f:
            f.write(source)
        subprocess.run([tool, "make", src, "-o", exe, "--force"] + options, check=True,
                       stdout=subprocess.DEVNULL)
        image = carrier_image(exe)
        with open(os.path.join(outdir, "carrier", "seed-" + name), "wb") as f:
            f.write(bytes([flags]) + image)
        if "--password-file" in options:
            continue
        ts, recs = records(image)
        lz = [r for r in recs if r[1] >= 0]
        rl = [r for r in recs if r[1] < 0]
        if lz:
            first = lz[0][2]
            second = lz[1][2] if len(lz) > 1 else b""
            with open(os.path.join(outdir, "lzhuf", "seed-" + name), "wb") as f:
                f.write(struct.pack("<HH", ts, len(first)) + first + second)
        if rl:
            with open(os.path.join(outdir, "run_length", "seed-" + name), "wb") as f:
                f.write(struct.pack("<H", ts) + rl[0][2])
    # Hand-made run-length seeds: a repeat run, a literal run, a zero count.
    with open(os.path.join(outdir, "run_length", "seed-runs"), "wb") as f:
        f.write(struct.pack("<HhBhh", 16, -8, 0xAA, 0, 8) + bytes(range(8)))


if __name__ == "__main__":
    main()
