// make_carrier.cpp — a carrier of a 1.44M diskette with every track LZHUF-coded where an LZHUF
// record fits (the rest as one literal run-length run), for the decoding benchmarks:
// make-bench-carrier DISK.img[.gz] OUT.EXE [--password PW]. The program part is a bare 512-byte
// MZ header; the benchmarks read the image behind it, they never run it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/format.h"
#include "tests/oracle/cipher.h"
#include "tests/oracle/crc16.h"
#include "tests/oracle/lzhuf.h"

namespace {

void Put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && !strcmp(argv[3], "--password"))) {
        fprintf(stderr, "usage: %s DISK.img[.gz] OUT.EXE [--password PW]\n", argv[0]);
        return 2;
    }
    std::string in = argv[1];
    bool gz = in.size() > 3 && in.compare(in.size() - 3, 3, ".gz") == 0;
    FILE* f = gz ? popen(("gzip -dc '" + in + "'").c_str(), "r") : fopen(in.c_str(), "rb");
    if (!f) return fprintf(stderr, "%s: cannot be read\n", argv[1]), 1;
    std::vector<uint8_t> disk(1474560 + 1);
    size_t got = fread(disk.data(), 1, disk.size(), f);
    gz ? pclose(f) : fclose(f);
    if (got != 1474560) return fprintf(stderr, "%s: not a 1.44M image\n", argv[1]), 1;

    const int ts = 9216, spt = 18, heads = 2, cylinders = 80;
    std::string password = argc == 5 ? argv[4] : "";
    for (char& c : password) c = (char)toupper((unsigned char)c);
    const uint16_t pwCrc = password.empty() ? 0 : oracle::Crc16(password);
    const uint16_t forward = password.empty() ? 0 : oracle::ForwardHash(password);

    std::vector<uint8_t> out(512, 0);
    out[0] = 'M', out[1] = 'Z', out[4] = 1;  // 1 page, 0 bytes in the last: image at 512
    std::vector<uint8_t> h;
    h.push_back('Q'), h.push_back('Z'), h.push_back(0);
    Put16(h, ts);
    for (int b : {spt, heads, cylinders, cylinders, 0, 1, 0, 2, 4, 1}) h.push_back(uint8_t(b));
    Put16(h, pwCrc), Put16(h, forward), Put16(h, 0), Put16(h, 0), Put16(h, 0), Put16(h, 0);
    Put16(h, 0x536A), Put16(h, 0x2771);
    Put16(h, oracle::Crc16(h));
    out.insert(out.end(), h.begin(), h.end());

    std::vector<uint8_t> stream;
    uint8_t ring[4096] = {};
    int lzhuf = 0;
    for (int t = 0; t < cylinders * heads; t++) {
        const uint8_t* track = disk.data() + size_t(t) * ts;
        uint8_t saved[4096];
        memcpy(saved, ring, sizeof ring);
        auto block = lzref::Compress(track, ts, ring);
        Put16(stream, oracle::Crc16(track, ts));
        if (block.size() <= size_t(ts + 2)) {
            Put16(stream, unsigned(block.size()));
            stream.insert(stream.end(), block.begin(), block.end());
            lzhuf++;
        } else {
            memcpy(ring, saved, sizeof ring);  // a run-length track leaves the ring alone
            Put16(stream, uint16_t(-(ts + 2)));
            Put16(stream, ts);
            stream.insert(stream.end(), track, track + ts);
        }
    }
    if (pwCrc) oracle::EncipherStream(stream, oracle::StreamKey(password), ReadChunkSize(ts));
    out.insert(out.end(), stream.begin(), stream.end());
    FILE* o = fopen(argv[2], "wb");
    if (!o || fwrite(out.data(), 1, out.size(), o) != out.size() || fclose(o))
        return fprintf(stderr, "%s: cannot be written\n", argv[2]), 1;
    printf("%s: %d LZHUF tracks, %d run-length, %zu bytes\n", argv[2], lzhuf, 160 - lzhuf, out.size());
    return 0;
}
