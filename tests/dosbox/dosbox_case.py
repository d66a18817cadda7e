#!/usr/bin/env python3
"""dosbox_case.py — one end-to-end case: run the carrier in DOSBox, compare its output and exit code.

The expected texts are read from the program's own sources (the message store in
console/messages.cpp and the copyright line in console/), so a reworded message
changes the expectation with it.

  dosbox_case.py --exe SELFDISK.EXE --root SOURCE_DIR --exit N
                 [--append CASE] [--version "M N"] [--reserve KB] [--floppy 1440] [--keys TEXT]
                 [--expect PIECE]... [--exact] [--sign TEXT] [--name NAME] [--never-runs]

  --append CASE   a 33-byte image header appended to a copy of the program:
                  good       a sound header (worked example: 1.44M, 80 x 2 x 10 x 1024 bytes)
                  bad-crc    the same with its header CRC off by one bit
                  bad-magic  the same with "QX" for "QZ" and a CRC that matches
                  short      only the first 20 bytes of the sound header
  --reserve KB   take KB KiB of conventional memory away first (run-in-dosbox -m)
  --timeout S    give DOSBox S seconds (default 60)
  --keys TEXT     standard input, C escapes allowed ("\r" Enter, "\x1b" Esc)
  --floppy SIZE   mount a blank FAT floppy of SIZE KiB (mformat) as A:
  --expect PIECE  MSG_xxx (a stored message), COPYRIGHT, START_TEXT:xxx (a start-up text:
                  DOS or MEMORY), or any other literal text; the pieces must appear in order
  --exact         the output must be the pieces and nothing else
  --sign TEXT     the text that proves the program ran (run-in-dosbox -e); default: its title
                  line, or the start-up text when one is expected
  --name NAME     the program's DOS file name (run-in-dosbox -n)
  --never-runs    DOS must refuse to start the program (e.g. a name that is not 8.3): the case
                  passes only when run-in-dosbox says the program never ran, whatever DOS's
                  own exit code
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import casekit  # noqa: E402  (message store, copyright line, output checks)

START_TEXTS = {
    "DOS": "\r\nRequires at least DOS 3.3\r\n",
    "MEMORY": "\r\nNot enough memory to execute.\r\n",
}


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def header(case):
    body = struct.pack("<2sBHBBBBBBbBBBHHHH4sHH", b"QX" if case == "bad-magic" else b"QZ", 0,
                       10240, 10, 2, 80, 80, 0, 1, 0, 3, 4, 1, 0, 0, 0, 0, b"\0" * 4,
                       0x536A, 0x2771)
    assert len(body) == 31
    crc = crc16(body)
    if case == "bad-crc":
        crc ^= 0x0100
    full = body + struct.pack("<H", crc)
    return full[:20] if case == "short" else full


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--exit", type=int)
    ap.add_argument("--append", choices=["good", "bad-crc", "bad-magic", "short"])
    ap.add_argument("--version")
    ap.add_argument("--reserve", type=int)
    ap.add_argument("--timeout", type=int, default=60)
    ap.add_argument("--floppy", type=int)
    ap.add_argument("--keys")
    ap.add_argument("--expect", action="append", default=[])
    ap.add_argument("--exact", action="store_true")
    ap.add_argument("--sign")
    ap.add_argument("--name")
    ap.add_argument("--never-runs", action="store_true")
    args = ap.parse_args()
    if (args.exit is None) == (not args.never_runs):
        raise SystemExit("dosbox_case: give --exit N or --never-runs")

    texts = casekit.messages(args.root)
    pieces = []
    sign = args.sign
    for p in args.expect:
        if p == "COPYRIGHT":
            pieces.append(casekit.copyright_line(args.root))
        elif p.startswith("START_TEXT:"):
            pieces.append(START_TEXTS[p.split(":", 1)[1]])
            sign = sign or pieces[-1].strip()
        elif re.fullmatch(r"MSG_[A-Z0-9_]+", p):
            pieces.append(texts[p])
        else:
            pieces.append(p)

    with tempfile.TemporaryDirectory() as work:
        program = os.path.join(work, "SELFDISK.EXE")
        with open(args.exe, "rb") as f, open(program, "wb") as g:
            g.write(f.read())
            if args.append:
                g.write(header(args.append))
        run = [os.path.join(HERE, "run-in-dosbox"), "-t", str(args.timeout)]
        if sign:
            run += ["-e", sign]
        if args.name:
            run += ["-n", args.name]
        if args.version:
            run += ["-v", args.version]
        if args.reserve:
            run += ["-m", str(args.reserve)]
        if args.floppy:
            image = os.path.join(work, "a.img")
            subprocess.run(["mformat", "-C", "-f", str(args.floppy), "-i", image, "::"], check=True)
            run += ["-a", image]
        if args.keys is not None:
            keys = os.path.join(work, "keys.txt")
            with open(keys, "w", newline="") as f:
                f.write(args.keys.encode("latin-1").decode("unicode_escape"))
            run += ["-k", keys]
        result = subprocess.run(run + [program], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if args.never_runs:
        return casekit.never_ran(result, "run-in-dosbox")
    ran = casekit.program_output(result, args.exit)
    if ran is None:
        return 1
    output, failures = ran
    failures += casekit.missing_in_order(output, pieces)
    expected = "".join(pieces)
    if args.exact and output not in (expected, expected + "\n"):
        failures.append(f"output differs from the expected {expected!r}")
    return casekit.report(output, failures)


if __name__ == "__main__":
    sys.exit(main())
