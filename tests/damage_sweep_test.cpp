// Damage sweeps: carriers of a few small geometries, cut short at many offsets and with single
// bits flipped at many places (seeded, so every run sees the same files), each run on the
// virtual PC with Enter at the start prompt. An image is either refused as bad (exit 1) with
// nothing written but sectors of sound tracks, or written whole and exactly as the undamaged
// image writes it (exit 0: the damage lay in bytes the program never uses, such as a comment
// that is then not shown). The host tool is held to the same: `info` names the damaged track
// on one line, `run` leaves no diskette file behind for a damaged image.
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "app/app.h"
#include "diskette/diskette.h"
#include "image/image.h"
#include "platform/sim/sim.h"
#include "program_file.h"
#include "program_state.h"
#include "tool/maker/image_maker.h"
#include "tool/maker/password.h"
#include "tool_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A carrier's file: a 32-byte MZ header whose page counts put the image right behind it.
Bytes Carrier(const Bytes& image) {
    return program_file::MzWithImage(1, 32, image, 0);
}

struct Geometry {
    const char* name;
    int cylinders, heads, sectors, sizeCode, withData;
    Coding coding;
    const char* comment;  // nullptr: none
    bool password;
};

const Geometry kGeometries[] = {
    {"lzhuf-2heads-comment", 2, 2, 4, 1, 2, Coding::Lzhuf, "A diskette\nfound in a box", false},
    {"rle-partial", 3, 1, 9, 0, 2, Coding::RunLength, nullptr, false},
    {"mixed-protected", 2, 2, 2, 2, 2, Coding::Auto, "protected", true},
};

constexpr char kPassword[] = "PASSWORD";

// Sector contents with runs (for the run-length coding), text and noise.
Bytes Contents(const Geometry& g) {
    const size_t ts = static_cast<size_t>(g.sectors) << (7 + g.sizeCode);
    Bytes data(ts * g.cylinders * g.heads);
    uint32_t seed = 12345;
    const char text[] = "Unbreakable and small. ";
    for (size_t i = 0; i < data.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        switch ((i / 96) % 3) {
        case 0: data[i] = static_cast<uint8_t>(i / 96); break;
        case 1: data[i] = static_cast<uint8_t>(text[i % (sizeof text - 1)]); break;
        default: data[i] = static_cast<uint8_t>(seed >> 16); break;
        }
    }
    return data;
}

Bytes MakeCarrier(const Geometry& g) {
    SourceImage source;
    source.cylinders = g.cylinders;
    source.heads = g.heads;
    source.sectorsPerTrack = g.sectors;
    source.sectorSizeCode = g.sizeCode;
    source.firstSector = 1;
    source.driveType = DT_360K;
    source.density = DENSITY_LOW;
    source.data = Contents(g);
    MakeSettings settings;
    settings.cylindersWithData = g.withData;
    settings.coding = g.coding;
    Bytes comment;
    std::string why;
    if (g.comment) {
        std::string text = g.comment;
        EXPECT_TRUE(CommentFromText(Bytes(text.begin(), text.end()), comment, why)) << why;
    }
    Password password;
    if (g.password) EXPECT_TRUE(password.Set(kPassword, sizeof kPassword - 1, why)) << why;
    MadeImage made;
    EXPECT_TRUE(MakeImage(source, settings, comment, g.password ? &password : nullptr, made, why)) << why;
    return Carrier(made.bytes);
}

struct Outcome {
    int code = -1;
    std::vector<sim::Track> tracks;
};

Outcome RunOnVirtualPc(const Bytes& file) {
    program_state::Fresh();
    sim::SetProgramBytes("C:\\SELFDISK.EXE", file);
    sim::SetDrive(0, DT_360K);
    // The password where one is asked (else keys the start prompt ignores), Enter, then Esc.
    sim::SetKeys(std::string(kPassword) + "\r\r\x1b");
    Outcome o;
    o.code = sim::RunProgram();
    EXPECT_TRUE(sim::Violations().empty()) << sim::Violations()[0];
    o.tracks = sim::DisketteIn(0).tracks;
    return o;
}

bool SameSector(const sim::Sector& a, const sim::Sector& b) {
    return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n && a.written == b.written &&
           a.data == b.data;
}

// Empty when the outcome is allowed; else what is wrong.
std::string Judge(const Outcome& good, const Outcome& o) {
    if (o.code == EXIT_OK) {
        for (size_t t = 0; t < good.tracks.size(); ++t) {
            const sim::Track &a = good.tracks[t], &b = o.tracks[t];
            if (a.formatted != b.formatted || a.sectors.size() != b.sectors.size())
                return "exit 0 but track " + std::to_string(t) + " differs in its format";
            for (size_t s = 0; s < a.sectors.size(); ++s)
                if (!SameSector(a.sectors[s], b.sectors[s]))
                    return "exit 0 but track " + std::to_string(t) + " differs in its sectors";
        }
        return "";
    }
    if (o.code != EXIT_BAD_IMAGE) return "exit code " + std::to_string(o.code);
    // Whatever was written is what the sound image writes there.
    for (size_t t = 0; t < o.tracks.size(); ++t)
        for (const sim::Sector& s : o.tracks[t].sectors) {
            if (!s.written) continue;
            const sim::Sector* same = nullptr;
            for (const sim::Sector& g : good.tracks[t].sectors)
                if (g.r == s.r) same = &g;
            if (!same || !SameSector(*same, s))
                return "exit 1 but sector " + std::to_string(s.r) + " of track " +
                       std::to_string(t) + " was written with other data";
        }
    return "";
}

TEST(DamageSweep, CutsAndBitFlipsAreRefusedOrHarmless) {
    std::mt19937 random(20261212);
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(g.name);
        const Bytes file = MakeCarrier(g);
        const Outcome good = RunOnVirtualPc(file);
        ASSERT_EQ(good.code, EXIT_OK);

        // Cut at every offset (small files) or at evenly spread ones, the last byte included.
        const size_t step = file.size() / 600 + 1;
        for (size_t keep = 0; keep < file.size(); keep += step) {
            const Outcome o = RunOnVirtualPc(Bytes(file.begin(), file.begin() + keep));
            // A file cut short can never be written whole: the last record is missing.
            EXPECT_EQ(o.code, EXIT_BAD_IMAGE) << "cut to " << keep << " bytes";
            const std::string fault = Judge(good, o);
            EXPECT_EQ(fault, "") << "cut to " << keep << " bytes";
        }
        // Every bit of the MZ header and of the image header, then random bits anywhere.
        std::vector<size_t> bits;
        for (size_t b = 0; b < (32 + sizeof(ImageHeader)) * 8; ++b) bits.push_back(b);
        for (int i = 0; i < 700; ++i) bits.push_back(random() % (file.size() * 8));
        for (size_t bit : bits) {
            Bytes damaged = file;
            damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            const Outcome o = RunOnVirtualPc(damaged);
            const std::string fault = Judge(good, o);
            EXPECT_EQ(fault, "") << "bit " << bit % 8 << " of byte " << bit / 8;
            // The MZ header past its page counts is never read: a flip there changes nothing.
            if (bit / 8 >= 6 && bit / 8 < 32) EXPECT_EQ(o.code, EXIT_OK) << "MZ header byte " << bit / 8;
            // The image header is guarded by its CRC: any flip there is refused.
            if (bit / 8 >= 32 && bit / 8 < 32 + sizeof(ImageHeader))
                EXPECT_EQ(o.code, EXIT_BAD_IMAGE) << "header byte " << bit / 8 - 32;
        }
    }
}

// Damaged carriers of the run-length geometry, each with the track its damage is in.
struct Damage {
    std::string name;
    Bytes file;
    std::string track;  // the track a report must name
};

std::vector<Damage> DamagedCarriers() {
    const Geometry& g = kGeometries[1];  // run-length, 3 cylinders, 2 with data, one head
    const Bytes file = MakeCarrier(g);
    const size_t ts = static_cast<size_t>(g.sectors) << (7 + g.sizeCode);
    // The records of an unprotected image without a comment: CRC, length, block.
    std::vector<size_t> recordAt;
    for (size_t at = 32 + sizeof(ImageHeader); at + 4 <= file.size();) {
        recordAt.push_back(at);
        const int16_t l = static_cast<int16_t>(file[at + 2] | file[at + 3] << 8);
        at += 4 + static_cast<uint16_t>(l < 0 ? -l : l);
    }
    EXPECT_EQ(recordAt.size(), 2u);
    EXPECT_LE(file.size() - recordAt.back(), ts + 6);
    if (recordAt.size() != 2) return {};
    auto flip = [&](size_t at) {
        Bytes f = file;
        f[at] ^= 0x10;
        return f;
    };
    return {
        {"cut-in-track-0", Bytes(file.begin(), file.begin() + recordAt[0] + 40), "cylinder 0, head 0"},
        {"cut-in-track-1", Bytes(file.begin(), file.end() - 1), "cylinder 1, head 0"},
        {"flip-in-track-0", flip(recordAt[0] + 30), "cylinder 0, head 0"},
        {"flip-in-track-1-crc", flip(recordAt[1]), "cylinder 1, head 0"},
        {"flip-in-track-1-length", flip(recordAt[1] + 3), "cylinder 1, head 0"},
    };
}

// `selfdisk info` on damaged carriers: exit 1 and one line naming the damaged track; `selfdisk
// run` on them ends with the program's exit code 1.
TEST(DamageSweep, ToolNamesTheDamagedTrack) {
    toolfx::ScratchDir dir;
    const std::vector<Damage> damages = DamagedCarriers();
    ASSERT_EQ(damages.size(), 5u);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const std::string exe = dir / (d.name + ".exe");
        toolfx::WriteFile(exe, d.file);
        toolfx::ToolRun info = toolfx::Tool(dir, {"info", exe});
        EXPECT_EQ(info.exit, 1);
        EXPECT_EQ(info.ErrLines(), 1) << info.err;
        EXPECT_NE(info.err.find(d.track), std::string::npos) << info.err;
        toolfx::ToolRun run = toolfx::Tool(dir, {"run", exe, "--yes", "-o", dir / (d.name + ".img")});
        EXPECT_EQ(run.exit, 1) << run.err;
        EXPECT_EQ(run.ErrLines(), 1) << run.err;
        EXPECT_NE(run.err.find(d.track), std::string::npos) << run.err;
    }
}

// A failed `run` leaves no diskette file, not even when tracks before the damaged one were
// written.
TEST(DamageSweep, RunLeavesNoDisketteForADamagedImage) {
    toolfx::ScratchDir dir;
    for (const Damage& d : DamagedCarriers()) {
        const std::string exe = dir / (d.name + ".exe"), disk = dir / (d.name + ".img");
        toolfx::WriteFile(exe, d.file);
        EXPECT_EQ(toolfx::Tool(dir, {"run", exe, "--yes", "-o", disk}).exit, 1) << d.name;
        EXPECT_FALSE(toolfx::Exists(disk)) << d.name << ": a diskette file was left behind";
    }
}

}  // namespace
