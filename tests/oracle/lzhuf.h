// lzhuf.h — the tests' LZHUF: a plain, step-by-step decoder kept as the reference
// that the program's decoder is checked against, and an encoder built on that same plain model
// (so a fault in the program's model cannot hide behind an encoder that shares it).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace lzref {

constexpr int kRing = 4096, kRingStart = 4036, kSymbols = 314, kNodes = 627, kRoot = 626;

// The distance tables, by the first 8 bits of a distance code.
inline int ExtraBits(int i) {
    return i < 32 ? 1 : i < 80 ? 2 : i < 144 ? 3 : i < 192 ? 4 : i < 240 ? 5 : 6;
}
inline int HighBits(int i) {
    return i < 32 ? 0 : i < 80 ? 1 + (i - 32) / 16 : i < 144 ? 4 + (i - 80) / 8
         : i < 192 ? 12 + (i - 144) / 4 : i < 240 ? 24 + (i - 192) / 2 : 48 + (i - 240);
}

struct Model {
    uint16_t count[kNodes + 1], child[kNodes], parent[kNodes + kSymbols];

    void Reset() {
        for (int s = 0; s < kSymbols; s++) {
            count[s] = 1;
            child[s] = s + kNodes;
            parent[kNodes + s] = s;
        }
        for (int i = 0, j = kSymbols; j < kNodes; i += 2, j++) {
            count[j] = count[i] + count[i + 1];
            child[j] = i;
            parent[i] = parent[i + 1] = j;
        }
        count[kNodes] = 0xFFFF;
        parent[kRoot] = 0;
    }
    void Rebuild() {
        int j = 0;
        for (int i = 0; i < kNodes; i++)
            if (child[i] >= kNodes) {
                count[j] = (count[i] + 1) / 2;
                child[j] = child[i];
                j++;
            }
        for (int i = 0, j2 = kSymbols; j2 < kNodes; i += 2, j2++) {
            uint16_t f = count[i] + count[i + 1];
            count[j2] = f;
            int k = j2 - 1;
            while (f < count[k]) k--;
            k++;
            for (int m = j2; m > k; m--) {
                count[m] = count[m - 1];
                child[m] = child[m - 1];
            }
            count[k] = f;
            child[k] = i;
        }
        for (int i = 0; i < kNodes; i++) {
            int k = child[i];
            parent[k] = i;
            if (k < kNodes) parent[k + 1] = i;
        }
    }
    void Update(int s) {
        if (count[kRoot] == 0x8000) Rebuild();
        int x = parent[kNodes + s];
        do {
            count[x]++;
            uint16_t k = count[x];
            if (k > count[x + 1]) {
                int l = x + 1;
                while (k > count[l + 1]) l++;
                count[x] = count[l];
                count[l] = k;
                int i = child[x], j = child[l];
                child[l] = i;
                child[x] = j;
                parent[i] = l;
                if (i < kNodes) parent[i + 1] = l;
                parent[j] = x;
                if (j < kNodes) parent[j + 1] = x;
                x = l;
            }
            x = parent[x];
        } while (x != 0);
    }
};

// The plain decoder. ring carries positions 4036..4095 from block to block. Returns 0, or -1
// when a code needs bits beyond the block (and its pad byte).
struct Decoder {
    Model m;
    uint8_t ring[kRing] = {};
    const uint8_t* in = nullptr;
    size_t words = 0;
    uint16_t buf = 0;
    int valid = 0;
    bool starved = false;

    bool Fetch() {
        if (!words) {
            starved = true;
            return false;
        }
        words--;
        buf = uint16_t(in[0] << 8 | in[1]);
        in += 2;
        valid = 16;
        return true;
    }
    int ReadBit() {
        if (!valid && !Fetch()) return 0;
        int b = buf >> 15;
        buf <<= 1;
        valid--;
        return b;
    }
    int Read8Bits() {
        int v = 0;
        for (int i = 0; i < 8; i++) v = v * 2 + ReadBit();
        return v;
    }
    int DecodeSymbol() {
        int x = m.child[kRoot];
        while (x < kNodes) x = m.child[x + ReadBit()];
        int s = x - kNodes;
        m.Update(s);
        return s;
    }
    int DecodeDistance() {
        int i = Read8Bits();
        int h = HighBits(i), n = ExtraBits(i);
        while (n--) i = 2 * i + ReadBit();
        return h * 64 + (i % 64);
    }
    // block: L bytes; a pad byte is added for odd L.
    int Decode(std::vector<uint8_t> block, int ts, std::vector<uint8_t>& track) {
        if (block.size() & 1) block.push_back(0);
        in = block.data();
        words = block.size() / 2;
        valid = 0;
        starved = false;
        m.Reset();
        memset(ring, 0, kRingStart);
        int r = kRingStart;
        track.clear();
        int missing = ts;
        while (missing > 0) {
            int s = DecodeSymbol();
            if (starved) return -1;
            if (s < 256) {
                ring[r] = s;
                r = (r + 1) % kRing;
                track.push_back(s);
                missing--;
            } else {
                int len = s - 253;
                if (len > missing) len = missing;
                int d = DecodeDistance();
                if (starved) return -1;
                int q = (r - d - 1 + kRing) % kRing;
                for (int k = 0; k < len; k++) {
                    uint8_t b = ring[q];
                    ring[r] = b;
                    track.push_back(b);
                    q = (q + 1) % kRing;
                    r = (r + 1) % kRing;
                }
                missing -= len;
            }
        }
        return 0;
    }
};

// A bit writer, most significant bit first; the last byte is completed with zero bits.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int n = 0;
    void Put(uint32_t code, int len) {
        for (int i = len - 1; i >= 0; i--) {
            acc = acc << 1 | ((code >> i) & 1);
            if (++n == 8) {
                bytes.push_back(uint8_t(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    std::vector<uint8_t> Finish() {
        if (n) Put(0, 8 - n);
        return bytes;
    }
};

// Symbols and distances are coded with the plain model, walking from the leaf to the root.
struct Encoder {
    Model m;
    BitWriter w;
    Encoder() { m.Reset(); }
    void Symbol(int s) {
        std::vector<int> path;
        for (int x = m.parent[kNodes + s]; x != kRoot; x = m.parent[x])
            path.push_back(x - m.child[m.parent[x]]);
        for (auto it = path.rbegin(); it != path.rend(); ++it) w.Put(*it, 1);
        m.Update(s);
    }
    void Literal(uint8_t b) { Symbol(b); }
    void Distance(int d) {
        int h = d >> 6, first = 0;
        while (HighBits(first) != h) first++;
        int n = ExtraBits(first);
        w.Put(uint32_t(first >> (6 - n)) << 6 | (d & 63), 8 + n);
    }
    void Match(int len, int d) {
        Symbol(253 + len);
        Distance(d);
    }
};

// Greedy longest-match compression of one track, as the decoder will see it: the window starts
// as the 60 bytes carried at ring positions 4036..4095, then 4036 zeros. ring is updated to
// what the decoder's ring holds after this block.
inline std::vector<uint8_t> Compress(const uint8_t* data, int ts, uint8_t ring[kRing],
                                     int maxChain = 256) {
    std::vector<uint8_t> v(ring + kRingStart, ring + kRing);
    v.resize(kRing, 0);
    v.insert(v.end(), data, data + ts);
    const int start = kRing, end = kRing + ts;
    std::vector<int> head(1 << 15, -1), prev(v.size(), -1);
    auto hash = [&](int p) { return ((v[p] << 10) ^ (v[p + 1] << 5) ^ v[p + 2]) & 0x7FFF; };
    auto insert = [&](int p) {
        if (p + 2 < end) {
            int h = hash(p);
            prev[p] = head[h];
            head[h] = p;
        }
    };
    for (int p = 0; p < start; p++) insert(p);
    Encoder e;
    int p = start;
    while (p < end) {
        int bestLen = 0, bestDist = 0;
        if (p + 2 < end) {
            int chain = maxChain;
            for (int c = head[hash(p)]; c >= 0 && p - c <= kRing && chain--; c = prev[c]) {
                int len = 0;
                while (len < 60 && p + len < end && v[c + len] == v[p + len]) len++;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = p - c - 1;
                    if (len == 60) break;
                }
            }
        }
        if (bestLen >= 3) {
            e.Match(bestLen, bestDist);
            for (int k = 0; k < bestLen; k++) insert(p + k);
            p += bestLen;
        } else {
            e.Literal(v[p]);
            insert(p);
            p++;
        }
    }
    for (int j = 0; j < ts; j++) ring[(kRingStart + j) % kRing] = data[j];
    return e.w.Finish();
}

}  // namespace lzref
