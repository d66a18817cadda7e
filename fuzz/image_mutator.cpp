// image_mutator.cpp — the structure-aware mutator of image_mutator.h.
#include "fuzz/image_mutator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tool/maker/cipher.h"
#include "tool/maker/lzhuf_encoder.h"
#include "tool/maker/password.h"
#include "tool/maker/run_length.h"

FUZZ_HARNESS_BEGIN
#include "tests/oracle/cipher.h"
#include "tests/oracle/crc16.h"
#include "tests/oracle/lzhuf.h"

namespace harness {

// A run-length block made greedily: a run of four or more equal bytes is a repeat, the rest
// literal runs. The maker's encoder finds the shortest block by dynamic programming over the
// whole track, several times the cost of a run of the program; the mutator takes it one time in
// four, for the shapes the maker writes, and this one otherwise.
Bytes GreedyRunLength(const uint8_t* track, size_t n) {
    Bytes out;
    out.reserve(n + 2 * (n / 32767) + 4);
    auto count = [&out](int c) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    };
    auto repeatAt = [track, n](size_t i, size_t most) {
        size_t r = 1;
        while (i + r < n && r < most && track[i + r] == track[i]) ++r;
        return r;
    };
    for (size_t i = 0; i < n;) {
        const size_t run = repeatAt(i, 32768);
        if (run >= 4) {
            count(-static_cast<int>(run));
            out.push_back(track[i]);
            i += run;
            continue;
        }
        size_t j = i + 1;
        while (j < n && j - i < 32767 && repeatAt(j, 4) < 4) ++j;
        count(static_cast<int>(j - i));
        out.insert(out.end(), track + i, track + j);
        i = j;
    }
    return out;
}

// The read-chunk size the program computes (16 bits); 0 stands for "the whole stream in one".
static size_t LoadSizeOf(const ImageHeader& h, size_t streamBytes) {
    const uint16_t chunk = static_cast<uint16_t>(65536 - 16 - 2 * (h.trackBytes + 2));
    return chunk ? chunk : std::max<size_t>(streamBytes, 1);
}

static const Password& HarnessPassword() {
    static Password* password = [] {
        auto* p = new Password;
        std::string why;
        if (!p->Set(kPassword, sizeof kPassword - 1, why)) std::abort();
        return p;
    }();
    return *password;
}

// The key the stream is stored under: the harness password's, none, or (a password the harness
// does not know, whose stream nobody reads) none as well.
static uint16_t ModelStreamKey(const ImageHeader& h) {
    const Password& p = HarnessPassword();
    return h.passwordCrc == p.Crc() && h.passwordHash == p.ForwardHash() ? p.StreamKey() : 0;
}

// Takes a fuzz input apart; false when it holds no whole header.
bool ParseModel(const uint8_t* data, size_t size, ImageModel& m) {
    if (size < 1 + sizeof(ImageHeader)) return false;
    const Bytes image = BuildImage(data, size);  // the stored form, whatever the flags asked
    m = ImageModel{};
    m.flags = data[0] & (3 << kDriveShift);
    std::memcpy(&m.h, image.data(), sizeof m.h);
    size_t at = sizeof m.h;
    if (m.h.commentLength >= 1 && m.h.commentLength <= 1024) {
        const size_t n = std::min<size_t>(m.h.commentLength, image.size() - at);
        m.comment.assign(image.begin() + at, image.begin() + at + n);
        oracle::DecipherLoad(m.comment.data(), n, m.h.passwordCrc);
        at += n;
    }
    Bytes stream(image.begin() + at, image.end());
    oracle::DecipherStream(stream, ModelStreamKey(m.h), LoadSizeOf(m.h, stream.size()));
    size_t p = 0;
    while (p + 4 <= stream.size()) {
        Record r;
        r.crc = Word(&stream[p]);
        r.length = static_cast<int16_t>(Word(&stream[p + 2]));
        const size_t n = static_cast<uint16_t>(r.length < 0 ? -r.length : r.length);
        if (p + 4 + n > stream.size()) break;
        r.block.assign(stream.begin() + p + 4, stream.begin() + p + 4 + n);
        m.records.push_back(std::move(r));
        p += 4 + n;
    }
    m.tail.assign(stream.begin() + p, stream.end());
    return true;
}

// Puts the image together with every CRC right and the stored form enciphered. A comment length
// of 1 to 1024 stores that many comment bytes (the comment cut or padded to it); any other
// stores none. The records from the first one that cannot be decoded on keep their CRCs.
Bytes SerializeModel(ImageModel& m) {
    ImageHeader& h = m.h;
    const bool hasComment = h.commentLength >= 1 && h.commentLength <= 1024;
    if (hasComment) m.comment.resize(h.commentLength, 0);
    Bytes stored = hasComment ? m.comment : Bytes();
    Encipher(stored.data(), stored.size(), h.passwordCrc);
    if (hasComment) h.commentCrc = oracle::Crc16Fast(stored.data(), stored.size());

    Bytes stream;
    for (const Record& r : m.records) {
        const size_t at = stream.size();
        stream.resize(at + 4);
        PutWord(&stream[at], r.crc);
        PutWord(&stream[at + 2], static_cast<uint16_t>(r.length));
        stream.insert(stream.end(), r.block.begin(), r.block.end());
    }
    stream.insert(stream.end(), m.tail.begin(), m.tail.end());
    if (h.trackBytes <= 32757) {
        std::vector<Bytes> ignored;
        DecodeStream(stream, h, m.records.size(), true, ignored);
        // Back into the model, so that a later mutation starts from the right CRCs.
        size_t at = 0;
        for (Record& r : m.records) {
            r.crc = Word(&stream[at]);
            at += 4 + r.block.size();
        }
    }
    const uint16_t key = ModelStreamKey(h);
    if (key && !stream.empty()) EncipherStream(stream.data(), stream.size(), key, LoadSizeOf(h, stream.size()));

    h.headerCrc = oracle::Crc16Fast(reinterpret_cast<const uint8_t*>(&h), sizeof h - 2);
    // Flag byte, header, comment, stream (laid out by hand: g++ 12 warns falsely about inserting
    // into a vector just made).
    Bytes out(1 + sizeof h + stored.size() + stream.size());
    out[0] = m.flags;
    std::memcpy(out.data() + 1, &h, sizeof h);
    std::copy(stored.begin(), stored.end(), out.begin() + 1 + sizeof h);
    std::copy(stream.begin(), stream.end(), out.begin() + 1 + sizeof h + stored.size());
    return out;
}

class ImageMutator {
public:
    ImageMutator(unsigned seed, ByteMutator mutate) : random_(seed), mutate_(mutate) {}

    // One mutation of data[0..size) within maxSize; returns the new size.
    size_t Mutate(uint8_t* data, size_t size, size_t maxSize) {
        ImageModel m;
        // Now and then (and for inputs too short to hold a header) plain byte mutation, so that
        // broken CRCs and framing are still tried.
        if (Chance(10) || !ParseModel(data, size, m)) return mutate_(data, size, maxSize);
        // A broken magic makes the rest of the image unreachable: mostly mended first.
        if ((m.h.magic[0] != 'Q' || m.h.magic[1] != 'Z') && !Chance(8)) {
            m.h.magic[0] = 'Q';
            m.h.magic[1] = 'Z';
        }
        const int steps = 1 + static_cast<int>(Below(3));
        for (int i = 0; i < steps; ++i) MutateOnce(m);
        Bytes out = SerializeModel(m);
        // Too long: drop what lies behind the records, then records from the end.
        while (out.size() > maxSize && (!m.tail.empty() || !m.records.empty())) {
            if (!m.tail.empty()) m.tail.clear();
            else m.records.resize(m.records.size() / 2);
            out = SerializeModel(m);
        }
        if (out.size() > maxSize) return mutate_(data, size, maxSize);
        std::copy(out.begin(), out.end(), data);
        return out.size();
    }

private:
    std::minstd_rand random_;
    ByteMutator mutate_;

    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(random_() % n) : 0; }
    bool Chance(uint32_t oneIn) { return Below(oneIn) == 0; }
    template <typename T, size_t N>
    T Pick(const T (&values)[N]) { return values[Below(N)]; }

    // A value for a byte field: one of its telling values, a neighbour of the old one, any.
    template <typename T, size_t N>
    T Value(T old, const T (&telling)[N]) {
        switch (Below(4)) {
        case 0: case 1: return Pick(telling);
        case 2: return static_cast<T>(old + static_cast<int>(Below(5)) - 2);
        default: return static_cast<T>(random_());
        }
    }

    size_t SectorBytes(const ImageHeader& h) const { return h.sectorSizeCode < 8 ? 128u << h.sectorSizeCode : 0; }

    void MutateOnce(ImageModel& m) {
        switch (Below(16)) {
        case 0: case 1: case 2: MutateHeader(m); break;
        case 3: MutateGeometry(m); break;
        case 4: MutatePassword(m); break;
        case 5: MutateComment(m); break;
        case 6: case 7: case 8: MutateBlock(m); break;
        case 9: case 10: NewTrack(m); break;
        case 11: MutateLength(m); break;
        case 12: case 13: ReshapeRecords(m); break;
        case 14: MutateTail(m); break;
        default: m.flags = static_cast<uint8_t>(Below(4) << kDriveShift); break;
        }
    }

    // One header field, alone.
    void MutateHeader(ImageModel& m) {
        ImageHeader& h = m.h;
        static const uint16_t kTrackBytes[] = {0, 1, 2, 3, 127, 128, 129, 256, 512, 1024, 2304, 4608,
                                               5120, 7680, 9216, 10240, 15360, 18432, 18944, 32256,
                                               32756, 32757, 32758, 32759, 32760, 32767, 32768,
                                               65534, 65535};
        static const uint8_t kSmall[] = {0, 1, 2, 3, 8, 9, 10, 15, 18, 21, 36, 39, 40, 41, 79, 80, 81,
                                         82, 83, 84, 85, 127, 128, 254, 255};
        static const uint8_t kHeads[] = {0, 1, 2, 3, 255};
        static const uint8_t kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 255};
        static const uint8_t kDrives[] = {0, 1, 2, 3, 4, 5, 6, 7, 255};
        static const uint8_t kDensities[] = {0, 1, 2, 3, 255};
        static const int8_t kSkews[] = {0, 1, -1, 2, -2, 17, -17, 18, -18, 127, -128};
        static const uint16_t kWords[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
        // The track bytes decide the layout of the reader's buffers: tried most often.
        switch (Chance(3) ? 0 : Below(15)) {
        case 0: {
            const uint16_t consistent = static_cast<uint16_t>(h.sectorsPerTrack * SectorBytes(h));
            const uint32_t pick = Below(5);
            h.trackBytes = pick == 0 ? consistent : pick <= 2 ? Pick(kTrackBytes)
                         : pick == 3 ? static_cast<uint16_t>(h.trackBytes + static_cast<int>(Below(9)) - 4)
                                     : static_cast<uint16_t>(random_());
            // Half the time the tracks follow the new size, so that the records still decode.
            if (h.trackBytes <= 32767 && Chance(2)) Retrack(m, 4);
            break;
        }
        case 1: h.sectorsPerTrack = Value(h.sectorsPerTrack, kSmall); break;
        case 2: h.heads = Value(h.heads, kHeads); break;
        case 3: h.cylindersToFormat = Value(h.cylindersToFormat, kSmall); break;
        case 4: h.cylindersWithData = Value(h.cylindersWithData, kSmall); break;
        case 5: h.firstSectorMinus1 = Value(h.firstSectorMinus1, kSmall); break;
        case 6: h.interleave = Value(h.interleave, kSmall); break;
        case 7: h.skew = Value(h.skew, kSkews); break;
        case 8: h.sectorSizeCode = Value(h.sectorSizeCode, kCodes); break;
        case 9: h.driveType = Value(h.driveType, kDrives); break;
        case 10: h.density = Value(h.density, kDensities); break;
        case 11: h.creationTime = Chance(2) ? Pick(kWords) : static_cast<uint16_t>(random_()); break;
        case 12: h.creationDate = Chance(2) ? Pick(kWords) : static_cast<uint16_t>(random_()); break;
        case 13: h.magic[Below(2)] = static_cast<char>(random_()); break;
        default: {
            uint8_t* reserved[] = {&h.reserved2, &h.reserved23[0], &h.reserved23[1], &h.reserved23[2],
                                   &h.reserved23[3]};
            *reserved[Below(5)] = static_cast<uint8_t>(random_());
            break;
        }
        }
    }

    // A whole geometry that holds together: sectors, size, heads, cylinders, track bytes, drive.
    void MutateGeometry(ImageModel& m) {
        struct Shape { uint8_t spt, code, cylinders, drive, density; };
        static const Shape kShapes[] = {{9, 2, 40, 1, 0},  {15, 2, 80, 2, 1}, {9, 2, 80, 3, 0},
                                        {18, 2, 80, 4, 1}, {36, 2, 80, 6, 2}, {8, 3, 77, 5, 1},
                                        {10, 3, 80, 4, 1}, {21, 2, 82, 4, 1}, {1, 6, 80, 6, 2},
                                        {2, 7, 40, 6, 2},  {63, 0, 1, 1, 0},  {26, 1, 77, 5, 1}};
        ImageHeader& h = m.h;
        const Shape s = Pick(kShapes);
        h.sectorsPerTrack = s.spt;
        h.sectorSizeCode = s.code;
        h.trackBytes = static_cast<uint16_t>(std::min<size_t>(s.spt * (128u << s.code), 65535));
        h.heads = static_cast<uint8_t>(1 + Below(2));
        h.cylindersToFormat = Chance(2) ? s.cylinders : static_cast<uint8_t>(1 + Below(3));
        h.cylindersWithData = Chance(2) ? h.cylindersToFormat : static_cast<uint8_t>(Below(h.cylindersToFormat + 2u));
        h.driveType = s.drive;
        h.density = s.density;
        h.interleave = static_cast<uint8_t>(1 + Below(3));
        h.skew = static_cast<int8_t>(Below(5)) - 2;
        Retrack(m, 4);
    }

    // The records follow the track size. Encoding costs more than a run of the program, so only
    // a few tracks are re-made from their old data (one at most as LZHUF); the others become
    // tracks of fill, one short run-length record.
    void Retrack(ImageModel& m, int remade) {
        const size_t ts = m.h.trackBytes;
        const Record& fill = FillRecord(ts);
        bool lzhuf = Chance(2);
        for (Record& r : m.records) {
            if (Chance(8)) continue;
            if (remade-- > 0) {
                Reencode(r, TrackOf(r, ts), ts, lzhuf);
                lzhuf = false;
            } else {
                r = fill;
            }
        }
    }

    // The run-length record of a track of fill, made once for each track size met in a row.
    static const Record& FillRecord(size_t ts) {
        static size_t madeFor = SIZE_MAX;
        static Record fill;
        if (ts != madeFor) {
            fill.block = EncodeRunLength(Bytes(ts, 0xF6).data(), ts);
            SetLength(fill, false);
            madeFor = ts;
        }
        return fill;
    }

    void MutatePassword(ImageModel& m) {
        const Password& p = HarnessPassword();
        switch (Below(5)) {
        case 0: case 1: m.h.passwordCrc = p.Crc(); m.h.passwordHash = p.ForwardHash(); break;
        case 2: m.h.passwordCrc = 0; m.h.passwordHash = 0; break;
        case 3: m.h.passwordCrc = p.Crc(); m.h.passwordHash = static_cast<uint16_t>(p.ForwardHash() ^ (1u << Below(16))); break;
        default: m.h.passwordCrc = static_cast<uint16_t>(random_()); m.h.passwordHash = static_cast<uint16_t>(random_()); break;
        }
    }

    void MutateComment(ImageModel& m) {
        static const uint16_t kLengths[] = {0, 1, 2, 79, 80, 81, 1023, 1024, 1025, 0x8000, 0xFFFF};
        static const uint8_t kBytes[] = {0, 7, 8, 9, 10, 12, 13, 26, 27, 0x7F, 0xFF, ' ', 'A'};
        switch (Below(4)) {
        case 0:
            m.h.commentLength = Chance(2) ? Pick(kLengths) : static_cast<uint16_t>(Below(1100));
            break;
        case 1:
            if (!m.comment.empty()) m.comment[Below(m.comment.size())] = Chance(2) ? Pick(kBytes) : static_cast<uint8_t>(random_());
            break;
        default: {
            Bytes c = m.comment;
            if (c.empty()) c.push_back('A');
            const size_t used = std::min<size_t>(c.size(), 1024);
            c.resize(1024);
            c.resize(mutate_(c.data(), used, 1024));
            if (c.empty()) c.push_back('A');
            m.comment = c;
            m.h.commentLength = static_cast<uint16_t>(c.size());
            break;
        }
        }
    }

    Record* AnyRecord(ImageModel& m) { return m.records.empty() ? nullptr : &m.records[Below(m.records.size())]; }

    static void SetLength(Record& r, bool lzhuf) {
        const size_t n = std::min<size_t>(r.block.size(), lzhuf ? 32767 : 32768);
        r.block.resize(n);
        r.length = lzhuf ? static_cast<int16_t>(n) : static_cast<int16_t>(-static_cast<int32_t>(n));
    }

    // The block's own bytes, its kind kept.
    void MutateBlock(ImageModel& m) {
        Record* r = AnyRecord(m);
        if (!r) return NewTrack(m);
        const size_t room = std::max<size_t>(r->block.size() + 64, m.h.trackBytes + 2u);
        Bytes b = r->block;
        if (b.empty()) b.push_back(static_cast<uint8_t>(random_()));
        const size_t used = std::min<size_t>(b.size(), 32768);
        b.resize(std::min<size_t>(std::max(room, used), 32768));
        b.resize(mutate_(b.data(), used, b.size()));
        r->block = b;
        SetLength(*r, r->length >= 0);
    }

    // The decoded track of a record (as far as it decodes on its own), or fill.
    static Bytes TrackOf(const Record& r, size_t ts) {
        Bytes track;
        if (r.length < 0) {
            PlainRunLength(r.block.data(), r.block.size(), ts, track);
        } else {
            lzref::Decoder lz;
            lz.Decode(r.block, static_cast<int>(ts), track);
        }
        track.resize(ts, 0xF6);
        return track;
    }

    void Reencode(Record& r, const Bytes& track, size_t ts, bool lzhuf) {
        Bytes block;
        if (!ts) {
            r.block.clear();
            SetLength(r, lzhuf);
            return;
        }
        if (lzhuf) {
            LzhufEncoder encoder;
            block = encoder.Encode(track.data(), ts);
            if (block.size() > 32767) lzhuf = false;
        }
        if (!lzhuf) block = Chance(4) ? EncodeRunLength(track.data(), ts) : GreedyRunLength(track.data(), ts);
        r.block = std::move(block);
        SetLength(r, lzhuf);
    }

    // A new track for a record (or a new record): fill, a pattern, noise, another track, or this
    // track changed, coded either way.
    void NewTrack(ImageModel& m) {
        const size_t ts = m.h.trackBytes;
        if (ts > 32767) return;
        Bytes track(ts);
        const Record* other = AnyRecord(m);
        switch (Below(5)) {
        case 0: std::fill(track.begin(), track.end(), Chance(2) ? 0xF6 : static_cast<uint8_t>(random_())); break;
        case 1: {
            const size_t period = 1 + Below(64);
            for (size_t i = 0; i < ts; ++i) track[i] = static_cast<uint8_t>(i % period * 37);
            break;
        }
        case 2: for (uint8_t& b : track) b = static_cast<uint8_t>(random_()); break;
        default:
            if (other) {
                track = TrackOf(*other, ts);
                if (ts) track.resize(mutate_(track.data(), ts, ts));
                track.resize(ts, 0);
            }
            break;
        }
        Record fresh;
        Reencode(fresh, track, ts, Chance(3));
        if (m.records.empty() || Chance(4)) m.records.insert(m.records.begin() + Below(m.records.size() + 1), fresh);
        else m.records[Below(m.records.size())] = fresh;
    }

    // The length word alone: the framing of the stream shifts.
    void MutateLength(ImageModel& m) {
        Record* r = AnyRecord(m);
        if (!r) return;
        const int ts = m.h.trackBytes;
        const int values[] = {ts + 2, ts + 3, -(ts + 2), -(ts + 3), 0, -1, 1, -32768, 32767,
                              r->length + 1, r->length - 1, -r->length};
        r->length = static_cast<int16_t>(Pick(values));
        const size_t n = static_cast<uint16_t>(r->length < 0 ? -r->length : r->length);
        if (Chance(2)) r->block.resize(n, 0);
    }

    // Many tracks: records repeated, dropped, swapped, and the cylinder counts made to match.
    void ReshapeRecords(ImageModel& m) {
        auto& rs = m.records;
        switch (Below(5)) {
        case 0:
            if (!rs.empty()) {
                const size_t i = Below(rs.size()), copies = 1 + Below(Chance(4) ? 160 : 8);
                const Record r = rs[i];
                rs.insert(rs.begin() + i, copies, r);
            }
            break;
        case 1:
            if (!rs.empty()) rs.erase(rs.begin() + Below(rs.size()));
            break;
        case 2:
            if (rs.size() > 1) std::swap(rs[Below(rs.size())], rs[Below(rs.size())]);
            break;
        case 3: {
            // A whole diskette of fill tracks: short run-length records.
            const size_t ts = m.h.trackBytes;
            rs.resize(std::max<size_t>(rs.size(), static_cast<size_t>(m.h.heads ? m.h.heads : 1) * (40 + Below(45))),
                      FillRecord(ts));
            break;
        }
        default:
            break;
        }
        // The counts follow the records (usually), so that the write loop reaches all of them.
        if (!Chance(4)) {
            const size_t heads = m.h.heads ? m.h.heads : 1;
            const size_t cylinders = std::min<size_t>((rs.size() + heads - 1) / heads, 255);
            m.h.cylindersWithData = static_cast<uint8_t>(cylinders);
            if (m.h.cylindersToFormat < cylinders || Chance(2)) m.h.cylindersToFormat = static_cast<uint8_t>(cylinders);
        }
    }

    void MutateTail(ImageModel& m) {
        if (Chance(2)) {
            m.tail.clear();
            if (!m.records.empty() && Chance(2)) {
                // Cut inside the last record.
                Record& r = m.records.back();
                const size_t keep = Below(static_cast<uint32_t>(r.block.size()) + 4);
                Bytes raw(4 + r.block.size());
                PutWord(&raw[0], r.crc);
                PutWord(&raw[2], static_cast<uint16_t>(r.length));
                std::copy(r.block.begin(), r.block.end(), raw.begin() + 4);
                m.tail.assign(raw.begin(), raw.begin() + keep);
                m.records.pop_back();
            }
        } else {
            Bytes t = m.tail;
            if (t.empty()) t.push_back(static_cast<uint8_t>(random_()));
            const size_t used = t.size();
            t.resize(used + 64);
            t.resize(mutate_(t.data(), used, t.size()));
            m.tail = t;
        }
    }
};

// The body of LLVMFuzzerCustomMutator for the carrier and info programs.
size_t MutateImageInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed, ByteMutator bytes) {
    ImageMutator mutator(seed, bytes);
    return mutator.Mutate(data, size, maxSize);
}

}  // namespace harness
FUZZ_HARNESS_END
