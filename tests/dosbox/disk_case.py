#!/usr/bin/env python3
"""disk_case.py — one end-to-end case of the whole job: a FAT diskette filled by mtools, packed
by `selfdisk make`, written by the real SELFDISK.EXE in DOSBox onto a blank diskette; the output,
the exit code and the written diskette are compared with what they must be.

  disk_case.py --tool SELFDISK_TOOL --fmtok FMTOK.COM --root SOURCE_DIR --size KB --exit N
               [--password TEXT] [--comment TEXT] [--coding auto|lzhuf|rle] [--damage TRACK]
               [--keys TEXT] [--reserve KB] [--expect PIECE]... --diskette source|blank|damaged

  --size KB        360, 720, 1200, 1440 or 2880: the source and the blank diskette
  --password TEXT  protect the image (selfdisk make --password-file)
  --comment TEXT   the image's comment, C escapes allowed ("\\n" between lines)
  --damage TRACK   flip one byte in the middle of the block of TRACK's record (cylinder-major,
                   head-minor, counted from 0) after make; the image must be unprotected
  --keys TEXT      standard input, C escapes allowed ("\\r" Enter, "\\x1b" Esc)
  --reserve KB     take KB KiB of conventional memory away first (run-in-dosbox -m)
  --expect PIECE   as dosbox_case.py: MSG_xxx, COPYRIGHT, or literal text (C escapes allowed), in
                   order; DATE is the
                   creation date the image must show (the source is dated 17 Nov 1999 10:27:20)
  --diskette       what the diskette must hold afterwards: the source; the blank it was
                   (untouched); or, with --damage, the source before TRACK and the blank from it on

The time DOSBox took is printed ("dosbox seconds: S").
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dosbox_case  # noqa: E402  (message store and copyright line from the sources)

# KiB -> (cylinders, heads, sectors per track) of the standard 512-byte-sector diskettes.
GEOMETRY = {360: (40, 2, 9), 720: (80, 2, 9), 1200: (80, 2, 15), 1440: (80, 2, 18), 2880: (80, 2, 36)}
SOURCE_TIME = (1999, 11, 17, 10, 27, 20)
DATE_TEXT = "Nov 17, 1999  10:27:20"


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def fill_source(work, image, size):
    """A FAT12 diskette of size KiB: two text files, a binary, and empty space behind them."""
    rng = random.Random(size)
    words = ["diskette", "track", "sector", "cylinder", "head", "format", "verify", "the", "a",
             "of", "image", "program", "drive", "density", "write"]
    files = {
        "README.TXT": "".join(f"Line {i}: the quick brown fox jumps over the lazy dog.\r\n"
                              for i in range(300)).encode(),
        "NOTES.TXT": " ".join(rng.choice(words) for _ in range(7000)).encode(),
        "PROGRAM.BIN": bytes(rng.randrange(256) for _ in range(24000)),
    }
    subprocess.run(["mformat", "-C", "-f", str(size), "-i", image, "::"], check=True)
    for name, data in files.items():
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run(["mcopy", "-i", image, path, "::"], check=True)
    stamp = time.mktime(SOURCE_TIME + (0, 0, -1))
    os.utime(image, (stamp, stamp))


def damage(program, track):
    """Flips a byte in the middle of the block of the record of track (unprotected images)."""
    data = bytearray(open(program, "rb").read())
    last, pages = struct.unpack_from("<HH", data, 2)
    at = (pages - 1) * 512 + last if last else pages * 512
    if data[at:at + 2] != b"QZ" or struct.unpack_from("<H", data, at + 15)[0] != 0:
        raise SystemExit("disk_case: --damage needs an unprotected image")
    comment = struct.unpack_from("<H", data, at + 19)[0]
    at += 33 + (comment if 1 <= comment <= 1024 else 0)
    for _ in range(track):
        length = struct.unpack_from("<h", data, at + 2)[0]
        at += 4 + abs(length)
    length = abs(struct.unpack_from("<h", data, at + 2)[0])
    if length < 2:
        raise SystemExit("disk_case: the record of that track has no block to damage")
    data[at + 4 + length // 2] ^= 0x40
    open(program, "wb").write(bytes(data))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--fmtok", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--size", type=int, required=True, choices=sorted(GEOMETRY))
    ap.add_argument("--exit", type=int, required=True)
    ap.add_argument("--password")
    ap.add_argument("--comment")
    ap.add_argument("--coding")
    ap.add_argument("--damage", type=int)
    ap.add_argument("--keys", default="")
    ap.add_argument("--reserve", type=int)
    ap.add_argument("--timeout", type=int, default=90)
    ap.add_argument("--expect", action="append", default=[])
    ap.add_argument("--diskette", required=True, choices=["source", "blank", "damaged"])
    args = ap.parse_args()
    if (args.diskette == "damaged") != (args.damage is not None):
        raise SystemExit("disk_case: --diskette damaged goes with --damage")

    texts = dosbox_case.messages(args.root)
    pieces = []
    for p in args.expect:
        if p == "COPYRIGHT":
            pieces.append(dosbox_case.copyright_line(args.root))
        elif p == "DATE":
            pieces.append(DATE_TEXT)
        elif p in texts:
            pieces.append(texts[p])
        elif p.startswith("MSG_"):
            raise SystemExit(f"disk_case: no message {p}")
        else:
            pieces.append(unescape(p).decode("latin-1"))

    cylinders, heads, sectors = GEOMETRY[args.size]
    track_bytes = sectors * 512
    failures = []
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.img")
        fill_source(work, source, args.size)
        program = os.path.join(work, "SELFDISK.EXE")
        make = [args.tool, "make", source, "-o", program]
        if args.password is not None:
            with open(os.path.join(work, "pw"), "w") as f:
                f.write(args.password + "\n")
            make += ["--password-file", os.path.join(work, "pw")]
        if args.comment is not None:
            with open(os.path.join(work, "comment"), "wb") as f:
                f.write(unescape(args.comment))
            make += ["--comment-file", os.path.join(work, "comment")]
        if args.coding:
            make += ["--coding", args.coding]
        subprocess.run(make, check=True, stdout=subprocess.DEVNULL)
        if args.damage is not None:
            damage(program, args.damage)

        diskette = os.path.join(work, "a.img")
        subprocess.run(["mformat", "-C", "-f", str(args.size), "-i", diskette, "::"], check=True)
        blank = open(diskette, "rb").read()
        keys = os.path.join(work, "keys.txt")
        with open(keys, "wb") as f:
            f.write(unescape(args.keys))
        run = [os.path.join(HERE, "run-in-dosbox"), "-t", str(args.timeout), "-a", diskette,
               "-k", keys]
        if args.reserve:
            run += ["-m", str(args.reserve)]
        run += ["-p", args.fmtok, program]
        started = time.monotonic()
        result = subprocess.run(run, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        print(f"dosbox seconds: {time.monotonic() - started:.2f}")
        written = open(diskette, "rb").read()
        wanted = open(source, "rb").read()

    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode("latin-1"))
        print(f"FAIL: run-in-dosbox ended with {result.returncode}")
        return 1
    # run-in-dosbox adds a line feed behind output that does not end in one, then the exit code
    output, _, last = result.stdout.decode("latin-1")[:-1].rpartition("\n")
    output = output + "\n" if output else ""
    if last != f"exit code: {args.exit}":
        failures.append(f"{last!r}, expected exit code {args.exit}")
    at = 0
    for p in pieces:
        found = output.find(p, at)
        if found < 0:
            failures.append(f"missing (in order) {p!r}")
            continue
        at = found + len(p)

    if wanted == blank:
        failures.append("fixture: the source diskette equals the blank one")
    if args.diskette == "source" and written != wanted:
        failures.append("the diskette differs from its source")
    if args.diskette == "blank" and written != blank:
        failures.append("the diskette was changed")
    if args.diskette == "damaged":
        cut = args.damage * track_bytes
        if wanted[:cut] == blank[:cut]:
            failures.append("fixture: the tracks before the damaged one hold nothing to write")
        if written[:cut] != wanted[:cut]:
            failures.append(f"the {args.damage} tracks before the damaged one differ from the source")
        if written[cut:] != blank[cut:]:
            failures.append("the damaged track or one behind it was written")
    print("output:", repr(output))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
