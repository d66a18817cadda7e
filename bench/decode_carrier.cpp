// decode_carrier.cpp — decodes and checks every track of a carrier with the program's own
// reading code: decode-i386 CARRIER.EXE [--password-file F]. Exit 0 when every track decodes
// and matches its CRC, 1 with the fault on stderr.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_platform.h"
#include "image/lzhuf.h"
#include "tests/oracle/cipher.h"

static const u16 kWorkSegment = 0x2000;

static int Fail(const char* file, const char* fault) {
    fprintf(stderr, "%s: %s\n", file, fault);
    return 1;
}

// The key that the password check completes: password CRC XOR the reverse hash, once the
// password's CRC and forward hash match the header.
static bool ApplyPassword(const char* passwordFile) {
    FILE* f = fopen(passwordFile, "rb");
    if (!f) return false;
    char pw[64] = {};
    size_t n = fread(pw, 1, sizeof pw - 1, f);
    fclose(f);
    while (n && (pw[n - 1] == '\n' || pw[n - 1] == '\r')) n--;
    for (size_t i = 0; i < n; i++)
        if (pw[i] >= 'a' && pw[i] <= 'z') pw[i] = (char)(pw[i] - 32);
    const std::string text(pw, n);
    if (Crc16(pw, (u16)n) != Header.passwordCrc || oracle::ForwardHash(text) != Header.passwordHash)
        return false;
    CipherKey ^= oracle::ReverseHash(text);
    return true;
}

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && !strcmp(argv[2], "--password-file"))) {
        fprintf(stderr, "usage: %s CARRIER.EXE [--password-file F]\n", argv[0]);
        return 2;
    }
    const char* file = argv[1];
    BenchSetProgramPath(file);
    i16 handle = OpenImage();
    if (handle < 0) return Fail(file, "cannot be opened as a program file");
    ImageHandle = (u16)handle;
    if (ReadHeader()) return Fail(file, "bad image header");
    if (Header.commentLength && Header.commentLength <= 1024) {
        static u8 comment[1024];
        ReadExact(comment, Header.commentLength);
    }
    if (CipherKey && (argc != 4 || !ApplyPassword(argv[3])))
        return Fail(file, "protected image: password missing or wrong");

    LayOutWorkSegment(kWorkSegment);
    InitDecoder();
    u8 cylinders = Header.cylindersWithData < Header.cylindersToFormat ? Header.cylindersWithData
                                                                       : Header.cylindersToFormat;
    unsigned long bytes = 0;
    for (u8 c = 0; c < cylinders; c++)
        for (u8 h = 0; h < Header.heads; h++) {
            char where[64];
            snprintf(where, sizeof where, "track C%u H%u", c, h);
            TrackVerdict verdict = ReadTrack();
            if (verdict == TRACK_BAD_RECORD)
                return Fail(file, strcat(where, ": record cannot be read or decoded"));
            if (verdict == TRACK_BAD_CRC) return Fail(file, strcat(where, ": CRC differs"));
            bytes += Header.trackBytes;
        }
    printf("%s: %u tracks, %lu bytes decoded and checked\n", file, cylinders * Header.heads, bytes);
    return 0;
}
