"""casekit.py — what the DOSBox cases share: the program's own texts read from its sources, the
mtools-filled source diskette, `selfdisk make`, a run of run-in-dosbox and the check of its output.

The expected texts are read from the message store in console/messages.cpp and the copyright
line in console/, so a reworded message changes the expectation with it.
"""
import os
import random
import re
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# KiB -> (cylinders, heads, sectors per track) of the standard 512-byte-sector diskettes.
GEOMETRY = {360: (40, 2, 9), 720: (80, 2, 9), 1200: (80, 2, 15), 1440: (80, 2, 18), 2880: (80, 2, 36)}
SOURCE_TIME = (1999, 11, 17, 10, 27, 20)
DATE_TEXT = "Nov 17, 1999  10:27:20"  # SOURCE_TIME as the program shows the creation date


def c_literals(text):
    """The decoded contents of the C string literals in text, in order."""
    out = []
    for lit in re.findall(r'"((?:[^"\\]|\\.)*)"', text):
        out.append(lit.encode("latin-1").decode("unicode_escape"))
    return out


def expand(entry):
    """A stored entry as the program prints it: LF as CR LF, "`" count char as a run."""
    out = []
    i = 0
    while i < len(entry):
        c = entry[i]
        if c == "`":
            out.append(entry[i + 2] * (ord(entry[i + 1]) - 0x30))
            i += 3
            continue
        out.append("\r\n" if c == "\n" else c)
        i += 1
    return "".join(out)


def messages(root):
    ids = re.search(r"enum MessageId[^{]*{([^}]*)}", open(os.path.join(root, "console/console.h")).read())
    names = [n.strip() for n in re.sub(r"//[^\n]*", "", ids.group(1)).split(",") if n.strip()]
    source = open(os.path.join(root, "console/messages.cpp")).read()
    store = re.search(r"kMessages\[\]\s*=(.*?);", source, re.S).group(1)
    store = re.sub(r"//[^\n]*", "", store)
    entries = "".join(c_literals(store)).split("\0")
    return {name: expand(entries[i]) for i, name in enumerate(names) if name != "MESSAGE_COUNT"}


def copyright_line(root):
    folder = os.path.join(root, "console")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".cpp"):
            m = re.search(r"CopyrightLine\[\][^=;]*=([^;]*);", open(os.path.join(folder, name)).read())
            if m:
                return "".join(c_literals(m.group(1)))
    raise SystemExit("CopyrightLine not found in console/")


def unescape(text):
    """bytes of text with its C escapes ("\\r", "\\x1b") decoded."""
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def expected_pieces(root, expects):
    """The texts the output must show, in order: MSG_xxx is a stored message, COPYRIGHT the
    copyright line, DATE the creation date of the source diskette, anything else literal text
    with C escapes."""
    texts = messages(root)
    pieces = []
    for p in expects:
        if p == "COPYRIGHT":
            pieces.append(copyright_line(root))
        elif p == "DATE":
            pieces.append(DATE_TEXT)
        elif p in texts:
            pieces.append(texts[p])
        elif p.startswith("MSG_"):
            raise SystemExit(f"casekit: no message {p}")
        else:
            pieces.append(unescape(p).decode("latin-1"))
    return pieces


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


def make_carrier(tool, work, source, program, comment=None, password=None, coding=None,
                 options=()):
    """`selfdisk make` of the source diskette into program; comment (bytes) and password go
    through files in work; options are further arguments of make."""
    make = [tool, "make", source, "-o", program] + list(options)
    if password is not None:
        with open(os.path.join(work, "pw"), "w") as f:
            f.write(password + "\n")
        make += ["--password-file", os.path.join(work, "pw")]
    if comment is not None:
        with open(os.path.join(work, "comment"), "wb") as f:
            f.write(comment)
        make += ["--comment-file", os.path.join(work, "comment")]
    if coding:
        make += ["--coding", coding]
    subprocess.run(make, check=True, stdout=subprocess.DEVNULL)


def image_at(data):
    """Where the image starts in a carrier: behind the program's load image (MZ header)."""
    last, pages = struct.unpack_from("<HH", data, 2)
    return (pages - 1) * 512 + last if last else pages * 512


def damage_track(program, track):
    """Flips a byte in the middle of the block of the record of track (cylinder-major, head-minor,
    counted from 0) of the unprotected carrier program, in place."""
    data = bytearray(open(program, "rb").read())
    at = image_at(data)
    if data[at:at + 2] != b"QZ" or struct.unpack_from("<H", data, at + 15)[0] != 0:
        raise SystemExit("casekit: damaging a track needs an unprotected image")
    comment = struct.unpack_from("<H", data, at + 19)[0]
    at += 33 + (comment if 1 <= comment <= 1024 else 0)
    for _ in range(track):
        length = struct.unpack_from("<h", data, at + 2)[0]
        at += 4 + abs(length)
    length = abs(struct.unpack_from("<h", data, at + 2)[0])
    if length < 2:
        raise SystemExit("casekit: the record of that track has no block to damage")
    data[at + 4 + length // 2] ^= 0x40
    open(program, "wb").write(bytes(data))


def run_on_blank(work, size, keys, fmtok, program, timeout, reserve=None):
    """Runs program in DOSBox, FMTOK.COM loaded first, with a blank diskette of size KiB as A:
    and keys (bytes) as standard input. Returns the run, the blank diskette, the diskette
    afterwards and the seconds DOSBox took."""
    diskette = os.path.join(work, "a.img")
    subprocess.run(["mformat", "-C", "-f", str(size), "-i", diskette, "::"], check=True)
    blank = open(diskette, "rb").read()
    keys_file = os.path.join(work, "keys.txt")
    with open(keys_file, "wb") as f:
        f.write(keys)
    run = [os.path.join(HERE, "run-in-dosbox"), "-t", str(timeout), "-a", diskette,
           "-k", keys_file]
    if reserve:
        run += ["-m", str(reserve)]
    run += ["-p", fmtok, program]
    started = time.monotonic()
    result = subprocess.run(run, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.monotonic() - started
    return result, blank, open(diskette, "rb").read(), seconds


def program_output(result, exit_code):
    """The program's output from a run of run-in-dosbox, with a failure if it did not end with
    exit_code; None, reported, when run-in-dosbox itself failed."""
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode("latin-1"))
        print(f"FAIL: run-in-dosbox ended with {result.returncode}")
        return None
    # run-in-dosbox adds a line feed behind output that does not end in one, then the exit code
    output, _, last = result.stdout.decode("latin-1")[:-1].rpartition("\n")
    failures = []
    m = re.fullmatch(r"exit code: (\d+)", last)
    if not m:
        failures.append(f"no exit code line, got {last!r}")
    elif int(m.group(1)) != exit_code:
        failures.append(f"exit code {m.group(1)}, expected {exit_code}")
    return (output + "\n" if output else ""), failures


def written_case_output(result, exit_code, pieces, wanted, blank):
    """program_output for a case that writes a diskette, with a failure for every expected piece
    missing in order and for a source that equals the blank target (a fixture that proves
    nothing); None when the harness itself failed."""
    ran = program_output(result, exit_code)
    if ran is None:
        return None
    output, failures = ran
    failures += missing_in_order(output, pieces)
    if wanted == blank:
        failures.append("fixture: the source diskette equals the blank one")
    return output, failures


NEVER_RAN = 4  # the harnesses' status when the program's sign of life is not in the output


def never_ran(result, harness):
    """The exit status of a case in which DOS must refuse to start the program: passes only when
    the harness reported that the program never ran."""
    sys.stderr.write(result.stderr.decode("latin-1"))
    print("harness output:", repr(result.stdout.decode("latin-1")))
    if result.returncode != NEVER_RAN:
        print(f"FAIL: {harness} ended with {result.returncode}, expected {NEVER_RAN} (never ran)")
        return 1
    return 0


def missing_in_order(output, pieces):
    """A failure for every piece not found in output after the ones before it."""
    failures = []
    at = 0
    for p in pieces:
        found = output.find(p, at)
        if found < 0:
            failures.append(f"missing (in order) {p!r}")
            continue
        at = found + len(p)
    return failures


def stopped_before(track, track_bytes, wanted, blank, written):
    """Failures unless the diskette holds the source before track and is blank from it on."""
    failures = []
    cut = track * track_bytes
    if track and wanted[:cut] == blank[:cut]:
        failures.append("fixture: the tracks before the damaged one hold nothing to write")
    if written[:cut] != wanted[:cut]:
        failures.append(f"the {track} tracks before the damaged one differ from the source")
    if written[cut:] != blank[cut:]:
        failures.append("the damaged track or one behind it was written")
    return failures


def report(output, failures):
    """Prints the output and every failure; the case's exit status."""
    print("output:", repr(output))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0
