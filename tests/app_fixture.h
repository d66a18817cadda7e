// app_fixture.h — small program files for whole runs on the virtual PC, and the test's own
// reference for the stored messages (the CRC, the password hashes and the cipher are in oracle/).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "diskette/diskette.h"
#include "image/image.h"
#include "platform/sim/sim.h"
#include "oracle/cipher.h"
#include "oracle/crc16.h"
#include "program_file.h"
#include "program_state.h"

namespace fixture {

// Descrambles and expands one stored entry: each stored byte is XORed with the stored byte
// before it (MessageSeed before the first), 60h introduces a run (count + 30h, then the
// character), LF stands for CR LF, and 00h ends the entry. `next` receives the start of the
// following entry.
inline std::string DecodeEntry(const u8* stored, const u8** next = nullptr) {
    std::string out;
    u8 prev = MessageSeed;
    auto take = [&]() {
        u8 s = *stored++;
        u8 x = s ^ prev;
        prev = s;
        return x;
    };
    for (;;) {
        u8 x = take();
        if (x == 0) break;
        if (x == 0x60) {
            int count = take() - 0x30;
            u8 ch = take();
            out.append(count, (char)ch);
        } else {
            if (x == '\n') out += '\r';
            out += (char)x;
        }
    }
    if (next) *next = stored;
    return out;
}

// The text the program prints for a message.
inline std::string Message(MessageId id) {
    const u8* p = MessageStore;
    for (int i = 0; i < id; ++i) DecodeEntry(p, &p);
    return DecodeEntry(p);
}

// A 1.44M image header (18 sectors of 512 bytes, 2 heads, 80 cylinders), made 17 Nov 1999.
inline ImageHeader Header1440() {
    ImageHeader h{};
    h.magic[0] = 'Q';
    h.magic[1] = 'Z';
    h.trackBytes = 18 * 512;
    h.sectorsPerTrack = 18;
    h.heads = 2;
    h.cylindersToFormat = 80;
    h.cylindersWithData = 80;
    h.interleave = 1;
    h.sectorSizeCode = 2;
    h.driveType = DT_1440K;
    h.density = 1;
    h.creationTime = 0x536A;
    h.creationDate = 0x2771;
    return h;
}

struct ImageSpec {
    ImageHeader header = Header1440();
    std::string password;             // empty: none
    std::vector<u8> comment;          // plain text; enciphered under the password CRC if any
    int commentLength = -1;           // -1: the comment's size
    bool damageCommentCrc = false;
    std::vector<u8> tail;             // what follows the comment (the track stream)
};

// Header (with its CRC and the password fields filled in), comment, tail.
inline std::vector<u8> BuildImage(ImageSpec plan) {
    ImageHeader& h = plan.header;
    if (!plan.password.empty()) {
        h.passwordCrc = oracle::Crc16(plan.password);
        h.passwordHash = oracle::ForwardHash(plan.password);
    }
    std::vector<u8> stored = oracle::Encipher(plan.comment, h.passwordCrc);
    h.commentLength = (u16)(plan.commentLength < 0 ? stored.size() : plan.commentLength);
    h.commentCrc = (u16)(oracle::Crc16(stored) ^ (plan.damageCommentCrc ? 1 : 0));
    const u8* raw = reinterpret_cast<const u8*>(&h);
    h.headerCrc = oracle::Crc16((const u8*)raw, 31);
    std::vector<u8> image(raw, raw + sizeof h);
    image.insert(image.end(), stored.begin(), stored.end());
    image.insert(image.end(), plan.tail.begin(), plan.tail.end());
    return image;
}

// A program file: an MZ executable of `exeBytes` bytes (header fields: bytes in the last page,
// pages) with the image behind it.
inline std::vector<u8> Carrier(const std::vector<u8>& image, u16 exeBytes = 1000) {
    return program_file::MzWithImage((u16)((exeBytes + 511) / 512), exeBytes % 512, image);
}

// Makes the program file the one DOS starts the program from; the virtual PC holds its bytes.
inline void InstallProgram(const std::vector<u8>& file, const std::string& dosPath = "C:\\SELFDISK.EXE") {
    sim::SetProgramBytes(dosPath, file);
}

// The console output split into the program's writes, as text.
inline std::vector<std::string> Writes() {
    std::vector<std::string> out;
    for (const sim::ConsoleWrite& w : sim::ConsoleWrites()) out.push_back(w.text);
    return out;
}

}  // namespace fixture
