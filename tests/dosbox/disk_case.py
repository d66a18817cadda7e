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
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import casekit  # noqa: E402  (texts from the sources, source diskette, make, run, checks)
from casekit import GEOMETRY  # noqa: E402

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

    pieces = casekit.expected_pieces(args.root, args.expect)

    cylinders, heads, sectors = GEOMETRY[args.size]
    track_bytes = sectors * 512
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.img")
        casekit.fill_source(work, source, args.size)
        program = os.path.join(work, "SELFDISK.EXE")
        casekit.make_carrier(args.tool, work, source, program,
                             comment=None if args.comment is None else casekit.unescape(args.comment),
                             password=args.password, coding=args.coding)
        if args.damage is not None:
            casekit.damage_track(program, args.damage)

        result, blank, written, seconds = casekit.run_on_blank(
            work, args.size, casekit.unescape(args.keys), args.fmtok, program, args.timeout, args.reserve)
        print(f"dosbox seconds: {seconds:.2f}")
        wanted = open(source, "rb").read()

    ran = casekit.written_case_output(result, args.exit, pieces, wanted, blank)
    if ran is None:
        return 1
    output, failures = ran
    if args.diskette == "source" and written != wanted:
        failures.append("the diskette differs from its source")
    if args.diskette == "blank" and written != blank:
        failures.append("the diskette was changed")
    if args.diskette == "damaged":
        failures += casekit.stopped_before(args.damage, track_bytes, wanted, blank, written)
    return casekit.report(output, failures)


if __name__ == "__main__":
    sys.exit(main())
