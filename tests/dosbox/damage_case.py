#!/usr/bin/env python3
"""damage_case.py — a damaged carrier run by the real SELFDISK.EXE in DOSBox.

  damage_case.py --tool SELFDISK_TOOL --fmtok FMTOK.COM --root SOURCE_DIR --case NAME

A 360K FAT diskette filled by mtools is packed by `selfdisk make` with a comment, then damaged
one way (NAME):

  cut-in-header      the file ends 20 bytes into the image header: refused before any prompt
  cut-in-track-5     the file ends amid the block of track 5: tracks 0-4 written, then refused
  flip-in-comment    one bit of the comment: the comment is not shown, the diskette is written
                     whole and equals its source
  flip-in-crc-of-3   one bit of the stored CRC of track 3: tracks 0-2 written, then refused

A refused image must end with exit code 1 and MSG_BAD_IMAGE, with every track before the
damaged one equal to the source and the damaged one and all behind it untouched (blank).
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import disk_case  # noqa: E402  (the mtools-filled source diskette)
import dosbox_case  # noqa: E402  (message store from the sources)

SIZE = 360
CYLINDERS, HEADS, SECTORS = disk_case.GEOMETRY[SIZE]
TRACK_BYTES = SECTORS * 512
COMMENT = b"Found in a shoe box\nlabel: DISK 2 OF 3"

# name: (how to damage, the first damaged track or None for a harmless damage, exit code)
CASES = {
    "cut-in-header": ("cut", "header", 0, 1),
    "cut-in-track-5": ("cut", "block", 5, 1),
    "flip-in-comment": ("flip", "comment", None, 0),
    "flip-in-crc-of-3": ("flip", "crc", 3, 1),
}


def layout(data):
    """Offsets of the image, the comment and every record of an unprotected carrier."""
    last, pages = struct.unpack_from("<HH", data, 2)
    image = (pages - 1) * 512 + last if last else pages * 512
    assert data[image:image + 2] == b"QZ"
    comment = struct.unpack_from("<H", data, image + 19)[0]
    at = image + 33 + comment
    records = []
    while at + 4 <= len(data):
        length = abs(struct.unpack_from("<h", data, at + 2)[0])
        records.append((at, length))
        at += 4 + length
    assert len(records) == CYLINDERS * HEADS, len(records)
    return image, image + 33, records


def damaged(data, case):
    kind, where, track, _ = CASES[case]
    image, comment_at, records = layout(data)
    data = bytearray(data)
    if kind == "cut":
        if where == "header":
            return bytes(data[:image + 20])
        at, length = records[track]
        return bytes(data[:at + 4 + length // 2])
    if where == "comment":
        data[comment_at + 5] ^= 0x04
    else:
        data[records[track][0]] ^= 0x01
    return bytes(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--fmtok", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--case", required=True, choices=sorted(CASES))
    ap.add_argument("--timeout", type=int, default=90)
    args = ap.parse_args()
    _, _, track, exit_code = CASES[args.case]
    texts = dosbox_case.messages(args.root)

    failures = []
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.img")
        disk_case.fill_source(work, source, SIZE)
        with open(os.path.join(work, "comment"), "wb") as f:
            f.write(COMMENT)
        program = os.path.join(work, "SELFDISK.EXE")
        subprocess.run([args.tool, "make", source, "-o", program, "--comment-file",
                        os.path.join(work, "comment")], check=True, stdout=subprocess.DEVNULL)
        sound = open(program, "rb").read()
        with open(program, "wb") as f:
            f.write(damaged(sound, args.case))

        diskette = os.path.join(work, "a.img")
        subprocess.run(["mformat", "-C", "-f", str(SIZE), "-i", diskette, "::"], check=True)
        blank = open(diskette, "rb").read()
        keys = os.path.join(work, "keys.txt")
        with open(keys, "wb") as f:
            f.write(b"\r")
        run = [os.path.join(HERE, "run-in-dosbox"), "-t", str(args.timeout), "-a", diskette,
               "-k", keys, "-p", args.fmtok, program]
        result = subprocess.run(run, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        written = open(diskette, "rb").read()
        wanted = open(source, "rb").read()

    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode("latin-1"))
        print(f"FAIL: run-in-dosbox ended with {result.returncode}")
        return 1
    # run-in-dosbox puts a line feed behind output that does not end in one, then the exit code
    output, _, last = result.stdout.decode("latin-1")[:-1].rpartition("\n")
    output = output + "\n" if output else ""
    if last != f"exit code: {exit_code}":
        failures.append(f"{last!r}, expected exit code {exit_code}")
    shown = "Found in a shoe box" in output
    if exit_code == 1:
        if texts["MSG_BAD_IMAGE"] not in output:
            failures.append("MSG_BAD_IMAGE not shown")
        if texts["MSG_DONE"] in output:
            failures.append("MSG_DONE shown for a damaged image")
        cut = track * TRACK_BYTES
        if track and wanted[:cut] == blank[:cut]:
            failures.append("fixture: the tracks before the damaged one hold nothing to write")
        if written[:cut] != wanted[:cut]:
            failures.append(f"the {track} tracks before the damaged one differ from the source")
        if written[cut:] != blank[cut:]:
            failures.append("the damaged track or one behind it was written")
        if args.case == "cut-in-header" and (shown or texts["MSG_INSERT_1"] in output):
            failures.append("a refused header still led to the comment or the start prompt")
    else:
        if texts["MSG_DONE"] not in output:
            failures.append("MSG_DONE not shown")
        if shown:
            failures.append("the damaged comment was shown")
        if written != wanted:
            failures.append("the diskette differs from its source")
    print("output:", repr(output))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
