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
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import casekit  # noqa: E402  (texts from the sources, source diskette, make, run, checks)

SIZE = 360
CYLINDERS, HEADS, SECTORS = casekit.GEOMETRY[SIZE]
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
    image = casekit.image_at(data)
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
    texts = casekit.messages(args.root)

    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.img")
        casekit.fill_source(work, source, SIZE)
        program = os.path.join(work, "SELFDISK.EXE")
        casekit.make_carrier(args.tool, work, source, program, comment=COMMENT)
        sound = open(program, "rb").read()
        with open(program, "wb") as f:
            f.write(damaged(sound, args.case))

        result, blank, written, _ = casekit.run_on_blank(work, SIZE, b"\r", args.fmtok, program,
                                                         args.timeout)
        wanted = open(source, "rb").read()

    ran = casekit.program_output(result, exit_code)
    if ran is None:
        return 1
    output, failures = ran
    shown = "Found in a shoe box" in output
    if exit_code == 1:
        if texts["MSG_BAD_IMAGE"] not in output:
            failures.append("MSG_BAD_IMAGE not shown")
        if texts["MSG_DONE"] in output:
            failures.append("MSG_DONE shown for a damaged image")
        failures += casekit.stopped_before(track, TRACK_BYTES, wanted, blank, written)
        if args.case == "cut-in-header" and (shown or texts["MSG_INSERT_1"] in output):
            failures.append("a refused header still led to the comment or the start prompt")
    else:
        if texts["MSG_DONE"] not in output:
            failures.append("MSG_DONE not shown")
        if shown:
            failures.append("the damaged comment was shown")
        if written != wanted:
            failures.append("the diskette differs from its source")
    return casekit.report(output, failures)


if __name__ == "__main__":
    sys.exit(main())
