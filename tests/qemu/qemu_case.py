#!/usr/bin/env python3
"""qemu_case.py — one case of the whole job on a real PC: the real SELFDISK.EXE, started from A:
on FreeDOS in QEMU, writes drive B: through SeaBIOS's INT 13h and QEMU's emulated floppy
controller. Nothing stands in for a BIOS call: format, media type, parameter table and verify
are the BIOS's own. The written diskette is compared with its source byte for byte.

  qemu_case.py --tool SELFDISK_TOOL --poweroff POWEROFF.COM --root SOURCE_DIR --case NAME
               [--require-freedos]

A case (the table CASES below): a FAT diskette filled by mtools (casekit.fill_source), packed
by `selfdisk make` with the case's options, run by run-in-qemu with a blank diskette in B:
whose every sector holds a text no case writes ("never written, sector N"), so a track the
program left alone shows; then the exit code, the output (in order) and the diskette.

Without the FreeDOS boot diskette (run-in-qemu status 5) the case says so and ends with
status 77, which CMake reports as skipped; with --require-freedos (CI) that is a failure.

What QEMU cannot show, so none of it is a fault of the program:
- Its controller keeps 512-byte sectors only: a diskette of 1024-byte sectors cannot be
  written there.
- Its format changes no byte of the diskette image: no fill byte (F6h on a real drive and on
  the virtual PC) is written, so tracks that are formatted only (cylinders without data) keep
  what they held; that they were formatted and verified shows only in the progress reaching
  100 percent. Nor does it keep sector IDs: interleave and skew are accepted, not recorded, so
  the case with them proves only that every sector number formatted and written is valid.
- It has no 360K geometry in a 3.5" drive, and no double stepping: a 360K diskette in a 1.2M
  drive is a 40-cylinder diskette to it, and a 360K image in a 1.44M drive (its second
  alternative, which the virtual PC writes) ends with the write failing (exit 2) there.
- It offers 1.2M, 1.44M and 2.88M drives only: a 360K or 720K drive cannot be had.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dosbox"))
import casekit  # noqa: E402  (texts from the sources, source diskette, make, checks)
from casekit import GEOMETRY  # noqa: E402

SKIPPED = 77
FREEDOS_MISSING = 5  # run-in-qemu's status when the FreeDOS diskette or QEMU is missing

COMMENT = "Backup of the accounts\\nsecond line: 1999"
PASSWORD = "OPEN SESAME 7"
STARTS = ["MSG_TITLE", "COPYRIGHT", "MSG_CREATED", "DATE"]
PROMPT_B = ["MSG_INSERT_2", "B:", "MSG_INSERT_3"]
WRITTEN = PROMPT_B + ["MSG_SEPARATOR", "100 percent", "MSG_DONE"]


def case(size, drive="", keys="\\r", exit=0, expect=WRITTEN, diskette="source", make=(),
         password=None, comment=None, damage=None, name=None):
    """A row of CASES. drive: B:'s drive type for QEMU (120, 144, 288), "" for QEMU's choice by
    the image size, None for no drive B: at all. diskette: what B: holds afterwards — "source";
    "blank" (untouched); "damaged" (the source before track damage, blank from it on);
    "data:N" (the source in cylinders 0 .. N-1, then tracks formatted only, which QEMU leaves
    blank); "never-runs" for a
    case in which DOS must refuse the program."""
    return dict(size=size, drive=drive, keys=keys, exit=exit, expect=STARTS + list(expect),
                diskette=diskette, make=list(make), password=password, comment=comment,
                damage=damage, name=name)


CASES = {
    # The five standard sizes in the drive QEMU gives them: 360K and 1.2M in a 1.2M drive (for
    # the 360K image an alternative type: 9 sectors and 40 cylinders asked of a 1.2M drive),
    # 720K and 1.44M in a 1.44M drive, 2.88M in a 2.88M drive.
    "writes_360k": case(360, expect=["low"] + WRITTEN),
    "writes_1200k": case(1200, expect=["high"] + WRITTEN),
    "writes_720k": case(720, expect=["low"] + WRITTEN),
    "writes_1440k": case(1440, expect=["high"] + WRITTEN),
    "writes_2880k": case(2880, expect=["extended"] + WRITTEN),
    # Images in a drive of an alternative type: the media type call and the format gap come
    # from the drive's row, the sectors per track from the image.
    "writes_720k_in_2880k_drive": case(720, drive="288"),
    "writes_1440k_in_2880k_drive": case(1440, drive="288"),
    # No drive can take the image: a 2.88M image, B: a 1.44M drive, A: the boot drive.
    "no_drive_for_2880k": case(2880, drive="144", keys="", exit=4, diskette="blank",
                               expect=["MSG_NO_DRIVE", "2.88M 3.5\"", "MSG_NO_DRIVE_END"]),
    # No drive B:: the only drive that takes a 1.44M image is A:, which holds the program.
    "only_the_source_drive": case(1440, drive=None, keys="", exit=5, diskette=None,
                                  expect=["MSG_SOURCE_DRIVE"]),
    # Password and comment: a wrong password refused, the right one typed in small letters.
    "password_wrong_then_right": case(
        720, password=PASSWORD, comment=COMMENT, keys="OPEN SESAME 8\\ropen sesame 7\\r\\r",
        expect=["MSG_SEPARATOR", "    Backup of the accounts\\r\\n", "    second line: 1999\\r\\n",
                "MSG_PASSWORD", "*************", "MSG_BAD_PASSWORD", "MSG_PASSWORD",
                "*************"] + WRITTEN),
    # Sectors formatted out of order (interleave 3) and each track turned against the one
    # before (skew -5: per track, not per cylinder).
    "interleave_and_skew": case(1440, make=["--interleave", "3", "--skew", "-5"]),
    # Only cylinders 0 to 9 carry data; 10 to 79 are formatted and verified only.
    "cylinders_with_data": case(1440, make=["--cylinders-with-data", "10"], diskette="data:10"),
    # A flipped byte in the block of track 7: tracks 0 to 6 written, then the bad image reported
    # and nothing more written.
    "damaged_track": case(1440, damage=7, exit=1, diskette="damaged",
                          expect=PROMPT_B + [" 3 percent", "MSG_BAD_IMAGE"]),
    # Esc at the start prompt: nothing written.
    "cancelled_at_start": case(720, keys="\\x1b", exit=2, diskette="blank",
                               expect=PROMPT_B + ["MSG_CANCELLED"]),
    # The harness: a name that is not 8.3 is refused by DOS, whose exit code must not count.
    "name_not_8_3_never_runs": case(1440, name="SELFDISK1.EXE", diskette="never-runs"),
}


def blank_diskette(size):
    """Every 512-byte sector filled with "never written, sector N. " (N its number from 0)."""
    sectors = size * 2
    out = bytearray()
    for n in range(sectors):
        text = b"never written, sector %d. " % n
        out += (text * (512 // len(text) + 1))[:512]
    return bytes(out)


def first_difference(written, wanted, track_bytes):
    for at in range(0, len(wanted), track_bytes):
        if written[at:at + track_bytes] != wanted[at:at + track_bytes]:
            return at // track_bytes
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--poweroff", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--case", required=True, choices=sorted(CASES))
    ap.add_argument("--require-freedos", action="store_true")
    ap.add_argument("--timeout", type=int, default=60)
    args = ap.parse_args()
    c = CASES[args.case]

    pieces = casekit.expected_pieces(args.root, c["expect"])
    cylinders, heads, sectors = GEOMETRY[c["size"]]
    track_bytes = sectors * 512
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.img")
        casekit.fill_source(work, source, c["size"])
        program = os.path.join(work, "SELFDISK.EXE")
        casekit.make_carrier(args.tool, work, source, program,
                             comment=None if c["comment"] is None else casekit.unescape(c["comment"]),
                             password=c["password"], options=c["make"])
        if c["damage"] is not None:
            casekit.damage_track(program, c["damage"])
        keys = os.path.join(work, "keys.txt")
        with open(keys, "wb") as f:
            f.write(casekit.unescape(c["keys"]))
        run = [os.path.join(HERE, "run-in-qemu"), "-t", str(args.timeout), "-p", args.poweroff,
               "-k", keys]
        blank = blank_diskette(c["size"])
        target = os.path.join(work, "b.img")
        if c["drive"] is not None:
            with open(target, "wb") as f:
                f.write(blank)
            run += ["-b", target] + (["-d", c["drive"]] if c["drive"] else [])
        if c["name"]:
            run += ["-n", c["name"]]
        started = time.monotonic()
        result = subprocess.run(run + [program], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        print(f"qemu seconds: {time.monotonic() - started:.2f}")
        wanted = open(source, "rb").read()
        written = open(target, "rb").read() if c["drive"] is not None else None

    if result.returncode == FREEDOS_MISSING:
        sys.stderr.write(result.stderr.decode("latin-1"))
        if args.require_freedos:
            print("FAIL: the QEMU suite cannot run here, and this build requires it")
            return 1
        print("SKIPPED: the QEMU suite cannot run here (see above)")
        return SKIPPED
    if c["diskette"] == "never-runs":
        return casekit.never_ran(result, "run-in-qemu")
    ran = casekit.written_case_output(result, c["exit"], pieces, wanted, blank)
    if ran is None:
        return 1
    output, failures = ran
    kind = c["diskette"]
    if kind == "damaged":
        failures += casekit.stopped_before(c["damage"], track_bytes, wanted, blank, written)
    elif kind is not None:
        if kind == "source":
            expected = wanted
        elif kind == "blank":
            expected = blank
        else:  # data:N — QEMU's format changes no byte: formatted-only tracks stay blank
            cut = int(kind.split(":")[1]) * heads * track_bytes
            expected = wanted[:cut] + blank[cut:]
            if wanted[:cut] == blank[:cut]:
                failures.append("fixture: the cylinders with data hold nothing to write")
        track = first_difference(written, expected, track_bytes)
        if track is not None:
            failures.append(f"the diskette in B: differs from the {kind.split(':')[0]} one, first in "
                            f"track {track} (cylinder {track // heads}, head {track % heads})")
    return casekit.report(output, failures)


if __name__ == "__main__":
    sys.exit(main())
