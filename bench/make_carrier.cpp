// make_carrier.cpp — a carrier of a 1.44M diskette with every track LZHUF-coded where an LZHUF
// record fits (the rest as one literal run-length run), for the decoding benchmarks:
// make-bench-carrier DISK.img[.gz] OUT.EXE [--password PW]. The program part is a bare 512-byte
// MZ header; the benchmarks read the image behind it, they never run it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/format.h"
#include "../tests/image_lzhuf_reference.h"

namespace {

uint16_t Crc(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    while (n--) {
        crc ^= *p++;
        for (int b = 0; b < 8; b++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

void Put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// The inverse of the reader's deciphering, load by load: a state of 0 at the start of a load
// leaves that load (and all after it) as stored, exactly as the reader takes it.
void Encipher(std::vector<uint8_t>& s, uint16_t key, size_t chunk) {
    auto rol = [](uint8_t x, int n) { return uint8_t(x << n | x >> (8 - n)); };
    for (size_t at = 0; at < s.size(); at += chunk) {
        if (!key) return;
        uint8_t high = key >> 8, control = key & 0xFF;
        size_t end = std::min(s.size(), at + chunk);
        for (size_t i = at; i < end; i++) {
            uint8_t x = s[i];
            if (control & 0x01) x ^= high;
            if (control & 0x02) x = rol(x, 1);
            if (control & 0x04) x = rol(x, 2);
            if (control & 0x08) x = uint8_t(x + high);
            if (control & 0x10) x = uint8_t(x + 2 * high);
            if (control & 0x20) x = rol(x, 4);
            if (control & 0x40) x = uint8_t(~x);
            if (control & 0x80) x = uint8_t(-x);
            s[i] = x;
            control = x;
        }
        key = uint16_t(high << 8 | control);
    }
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
    uint16_t pwCrc = 0, forward = 0, reverse = 0;
    if (!password.empty()) {
        pwCrc = Crc((const uint8_t*)password.data(), password.size());
        for (unsigned char c : password) forward = uint16_t(forward << 1 ^ c);
        for (size_t i = password.size(); i-- > 0;) reverse = uint16_t((uint16_t)~reverse << 1 ^ (uint8_t)password[i]);
    }

    std::vector<uint8_t> out(512, 0);
    out[0] = 'M', out[1] = 'Z', out[4] = 1;  // 1 page, 0 bytes in the last: image at 512
    std::vector<uint8_t> h;
    h.push_back('Q'), h.push_back('Z'), h.push_back(0);
    Put16(h, ts);
    for (int b : {spt, heads, cylinders, cylinders, 0, 1, 0, 2, 4, 1}) h.push_back(uint8_t(b));
    Put16(h, pwCrc), Put16(h, forward), Put16(h, 0), Put16(h, 0), Put16(h, 0), Put16(h, 0);
    Put16(h, 0x536A), Put16(h, 0x2771);
    Put16(h, Crc(h.data(), h.size()));
    out.insert(out.end(), h.begin(), h.end());

    std::vector<uint8_t> stream;
    uint8_t ring[4096] = {};
    int lzhuf = 0;
    for (int t = 0; t < cylinders * heads; t++) {
        const uint8_t* track = disk.data() + size_t(t) * ts;
        uint8_t saved[4096];
        memcpy(saved, ring, sizeof ring);
        auto block = lzref::Compress(track, ts, ring);
        Put16(stream, Crc(track, ts));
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
    if (pwCrc) Encipher(stream, uint16_t(pwCrc ^ reverse), ReadChunkSize(ts));
    out.insert(out.end(), stream.begin(), stream.end());
    FILE* o = fopen(argv[2], "wb");
    if (!o || fwrite(out.data(), 1, out.size(), o) != out.size() || fclose(o))
        return fprintf(stderr, "%s: cannot be written\n", argv[2]), 1;
    printf("%s: %d LZHUF tracks, %d run-length, %zu bytes\n", argv[2], lzhuf, 160 - lzhuf, out.size());
    return 0;
}
