// diskette_fixture.h — small diskette images and program files for the diskette tests: a header
// of a chosen geometry, tracks of known bytes stored as run-length records, the carrier file
// (a bare MZ header and the image behind it) and a few readers of the virtual PC's log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "console/console.h"
#include "diskette/diskette.h"
#include "image/image.h"
#include "platform/sim/sim.h"
#include "tool/formats/diskette_file.h"
#include "oracle/cipher.h"
#include "oracle/crc16.h"
#include "program_file.h"
#include "program_state.h"

namespace diskette_fixture {

struct Geometry {
    u8 sectors = 4;
    u8 sizeCode = 1;  // 256-byte sectors
    u8 heads = 2;
    u8 cylinders = 2;
    u8 withData = 2;
    u8 firstMinus1 = 0;
    u8 interleave = 1;
    i8 skew = 0;
    u8 driveType = DT_1440K;
    u8 density = DENSITY_HIGH;
    u16 TrackBytes() const { return (u16)(sectors * (128 << sizeCode)); }
};

inline ImageHeader MakeHeader(const Geometry& g) {
    ImageHeader h;
    std::memset(&h, 0, sizeof h);
    h.magic[0] = 'Q';
    h.magic[1] = 'Z';
    h.trackBytes = g.TrackBytes();
    h.sectorsPerTrack = g.sectors;
    h.heads = g.heads;
    h.cylindersToFormat = g.cylinders;
    h.cylindersWithData = g.withData;
    h.firstSectorMinus1 = g.firstMinus1;
    h.interleave = g.interleave;
    h.skew = g.skew;
    h.sectorSizeCode = g.sizeCode;
    h.driveType = g.driveType;
    h.density = g.density;
    h.creationTime = 0x536A;
    h.creationDate = 0x2771;
    std::vector<u8> bytes((const u8*)&h, (const u8*)&h + 31);
    h.headerCrc = oracle::Crc16(bytes);
    return h;
}

// The image's header in force and drive A: chosen, as the main sequence leaves them before the
// diskette routines run.
inline void UseHeader(const Geometry& g) {
    Header = MakeHeader(g);
    ChosenLetter = 'A';
    ChosenDrive = 0;
}

// The bytes of one decoded track: a stretch of one value (so the coding has repeat runs) and
// then bytes that differ from track to track and sector to sector.
inline std::vector<u8> TrackBytes(const Geometry& g, int cylinder, int head) {
    std::vector<u8> t(g.TrackBytes());
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = i < t.size() / 3 ? (u8)(0x40 + cylinder * 2 + head)
                                : (u8)(i * 7 + cylinder * 31 + head * 17 + i / 128);
    return t;
}

// Run-length block: repeat runs (count < 0, one byte) for three or more equal bytes, literal
// runs (count > 0, the bytes) for the rest, and an empty run at the start.
inline std::vector<u8> RunLengthBlock(const std::vector<u8>& track) {
    std::vector<u8> out = {0, 0};
    auto count = [&](int n) {
        out.push_back((u8)n);
        out.push_back((u8)((unsigned)n >> 8));
    };
    size_t i = 0;
    while (i < track.size()) {
        size_t same = 1;
        while (i + same < track.size() && track[i + same] == track[i]) ++same;
        if (same >= 3) {
            count(-(int)same);
            out.push_back(track[i]);
            i += same;
            continue;
        }
        size_t start = i;
        while (i < track.size()) {
            size_t run = 1;
            while (i + run < track.size() && track[i + run] == track[i] && run < 3) ++run;
            if (run >= 3) break;
            i += run;
        }
        count((int)(i - start));
        out.insert(out.end(), track.begin() + (long)start, track.begin() + (long)i);
    }
    return out;
}

inline void AppendRecord(std::vector<u8>& out, const std::vector<u8>& track, u16 storedCrc) {
    std::vector<u8> block = RunLengthBlock(track);
    i16 length = (i16) - (int)block.size();
    out.push_back((u8)storedCrc);
    out.push_back((u8)(storedCrc >> 8));
    out.push_back((u8)length);
    out.push_back((u8)((u16)length >> 8));
    out.insert(out.end(), block.begin(), block.end());
}

// The image: header and one record for each track of the cylinders with data. badCrcTrack,
// when not -1, is the track (2 * cylinder + head order of the stream) whose stored CRC is off.
inline std::vector<u8> MakeImage(const Geometry& g, int badCrcTrack = -1) {
    ImageHeader h = MakeHeader(g);
    std::vector<u8> out((const u8*)&h, (const u8*)&h + sizeof h);
    int index = 0;
    for (int c = 0; c < g.withData; ++c)
        for (int hd = 0; hd < g.heads; ++hd, ++index) {
            std::vector<u8> t = TrackBytes(g, c, hd);
            u16 crc = oracle::Crc16(t);
            AppendRecord(out, t, index == badCrcTrack ? (u16)(crc ^ 0x0100) : crc);
        }
    return out;
}

// What the diskette must hold afterwards, saved raw: the image's tracks, then formatted-only
// cylinders full of the format's fill byte.
inline std::vector<u8> ExpectedRaw(const Geometry& g) {
    std::vector<u8> out;
    for (int c = 0; c < g.cylinders; ++c)
        for (int h = 0; h < g.heads; ++h) {
            std::vector<u8> t = c < g.withData ? TrackBytes(g, c, h)
                                               : std::vector<u8>(g.TrackBytes(), 0xF6);
            out.insert(out.end(), t.begin(), t.end());
        }
    return out;
}

// The texts of the program's messages, as PrintMessage writes them (taken on a fresh machine).
inline std::string MessageText(MessageId id) {
    program_state::Fresh();
    PrintMessage(id);
    const auto& w = sim::ConsoleWrites();
    return w.empty() ? std::string() : w.back().text;
}

// A whole run on the virtual PC: program started from C:, drive A: of the image's type, B:
// absent, the keys given.
struct WholeRun {
    Geometry geometry;
    std::vector<u8> image;
    std::string keys = "\r";
    u8 driveA = 0;  // 0: the image's type
    std::function<void()> before;  // faults, hooks, after the machine is set up

    int Go() {
        program_state::Fresh();
        // The carrier: a 512-byte load module (MZ header: 1 page, 0 bytes in the last page) with
        // the image behind it.
        sim::SetProgramBytes("C:\\SELFDISK.EXE",
                             program_file::MzWithImage(1, 0, image.empty() ? MakeImage(geometry) : image, 0));
        sim::SetDrive(0, driveA ? driveA : geometry.driveType);
        sim::SetDrive(1, 0);
        sim::SetKeys(keys);
        if (before) before();
        return sim::RunProgram();
    }
};

// ---- Reading the log -------------------------------------------------------------------------

inline bool IsBios(const sim::Event& e, u16 function) { return e.service == 'B' && e.function == function; }

inline std::vector<sim::Event> BiosCalls(u16 function) {
    std::vector<sim::Event> out;
    for (const sim::Event& e : sim::Log())
        if (IsBios(e, function)) out.push_back(e);
    return out;
}

inline int CountBios(u16 function, int cylinder, int head) {
    int n = 0;
    for (const sim::Event& e : sim::Log())
        if (IsBios(e, function) && e.cylinder == cylinder && e.head == head) ++n;
    return n;
}

inline bool VectorIsSystemTable() {
    const u8* m = sim::Memory();
    FarPtr now{(u16)(m[0x78] | m[0x79] << 8), (u16)(m[0x7A] | m[0x7B] << 8)};
    return sim::Linear(now) == sim::Linear(sim::SystemParamTable());
}

// Lock and unlock requests that DOS granted, in order: +1 for a lock, -1 for an unlock.
inline int HeldLocks() {
    int held = 0;
    for (const sim::Event& e : sim::Log())
        if (e.service == 'D' && e.function == 0x440D && e.status == 0)
            held += e.minor == 0x4B ? 1 : -1;
    return held;
}

inline std::vector<std::string> ProgressWrites() {
    std::vector<std::string> out;
    for (const sim::ConsoleWrite& w : sim::ConsoleWrites())
        if (w.text.size() == 12 && w.text[0] == '\r' && w.text.substr(4) == " percent")
            out.push_back(w.text);
    return out;
}

inline std::vector<u8> SavedRaw(const Geometry& g, int drive = 0) {
    std::vector<u8> out;
    std::string why;
    if (!SaveRaw(drive, g.cylinders, g.heads, out, why)) ADD_FAILURE() << "SaveRaw: " << why;
    return out;
}

}  // namespace diskette_fixture
