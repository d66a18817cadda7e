// e2e_cipher_boundary_test.cpp — a protected image whose cipher state is 0 where one buffer load
// of the track stream hands over to the next, made by `selfdisk make` and written back by the
// carrier: on the virtual PC through `selfdisk run`, and in DOSBox where it is installed.
//
// The state handed on is the stream key's high byte and the last stored byte of the load. With
// a key whose high byte is 0 and a stored 0 at the load's last position, the reader takes every
// later load as stored, so the maker must leave them plain. Both sides have to agree on that
// exactly, or the second load of every such image decodes to garbage.
#include <cstdlib>

#include "tool/maker/cipher.h"
#include "tool/maker/image_maker.h"
#include "tool/maker/password.h"
#include "tool/formats/source_image.h"
#include "tool_fixture.h"

namespace {

using toolfx::ReadFile;
using toolfx::ScratchDir;
using toolfx::Tool;

constexpr int kCylinders = 80, kHeads = 2, kSectors = 18;  // a 1.44M diskette
constexpr size_t kTrackBytes = kSectors * 512;
constexpr size_t kDiskBytes = kTrackBytes * kCylinders * kHeads;
constexpr size_t kRandomTracks = 10;  // the stream runs well past the first load
constexpr size_t kHeaderBytes = 33;   // no comment: the stream starts right behind the header

// A password of capitals and digits whose stream key has the high byte 0 (and is not 0).
constexpr char kPassword[] = "KEY438";
// The value of the source byte behind the first load's last stored byte that makes that stored
// byte 0 under kPassword.
constexpr u8 kChosenByte = 0x00;

// A FAT diskette (track 0 as mformat makes it: DOSBox keeps using the drive only while the
// boot sector there describes it) with random bytes on the tracks behind it.
SourceImage RandomSource(const ScratchDir& dir) {
    SourceImage s;
    s.cylinders = kCylinders, s.heads = kHeads, s.sectorsPerTrack = kSectors, s.sectorSizeCode = 2;
    s.driveType = 4, s.density = 1;  // DT_1440K, high
    toolfx::Shell("mformat -C -f 1440 -i " + toolfx::Quote(dir / "fat.img") + " ::");
    s.data = ReadFile(dir / "fat.img");
    EXPECT_EQ(s.data.size(), kDiskBytes);
    std::vector<u8> noise = toolfx::Noise(kRandomTracks * kTrackBytes, 1999);
    std::copy(noise.begin(), noise.end(), s.data.begin() + kTrackBytes);
    return s;
}

// Where the byte at offset `at` of a plain run-length-coded track stream comes from: the index
// into the diskette of the literal byte there, or -1 when a record field, a count or a repeated
// byte lies there.
long DiskByteAt(const std::vector<u8>& stream, size_t at) {
    size_t p = 0;
    for (size_t track = 0; p + 4 <= stream.size(); ++track) {
        i16 length = static_cast<i16>(stream[p + 2] | stream[p + 3] << 8);
        if (length >= 0) return -1;  // LZHUF: not what this fixture makes
        size_t q = p + 4, end = q + static_cast<size_t>(-length), done = 0;
        while (q < end) {
            i16 count = static_cast<i16>(stream[q] | stream[q + 1] << 8);
            if (count > 0) {
                if (at >= q + 2 && at < q + 2 + static_cast<size_t>(count))
                    return static_cast<long>(track * kTrackBytes + done + (at - q - 2));
                q += 2 + static_cast<size_t>(count);
                done += static_cast<size_t>(count);
            } else {
                q += 3;
                done += static_cast<size_t>(-count);
            }
        }
        if (at < end) return -1;
        p = end;
    }
    return -1;
}

std::vector<u8> Made(const SourceImage& s, const Password* password) {
    MakeSettings settings;
    settings.coding = Coding::RunLength;
    MadeImage out;
    std::string why;
    EXPECT_TRUE(MakeImage(s, settings, {}, password, out, why)) << why;
    return out.bytes;
}

// The image made in dir as P.EXE (and the password file pw): its first load enciphered and
// ending in a stored 0, everything behind it plain. Returns the source diskette.
std::vector<u8> MakeBoundaryImage(const ScratchDir& dir) {
    const std::string text = kPassword;
    Password password;
    std::string why;
    EXPECT_TRUE(password.Set(text.data(), text.size(), why)) << why;
    EXPECT_EQ(password.StreamKey() >> 8, 0) << "the key's high byte must be 0";
    EXPECT_NE(password.StreamKey(), 0);

    // Random tracks under run-length coding are one literal run each: the count word, then the
    // track as it is. So the last byte of the first load is a byte of some track, and choosing
    // that byte chooses the stored byte there.
    const size_t load = ReadChunkSize(kTrackBytes);
    const size_t last = load - 1;  // stream offset of the first load's last byte
    SourceImage source = RandomSource(dir);
    std::vector<u8> plain = Made(source, nullptr);
    const long sourceAt = DiskByteAt(std::vector<u8>(plain.begin() + kHeaderBytes, plain.end()), last);
    EXPECT_GE(sourceAt, static_cast<long>(kTrackBytes)) << "the load must end in a random track's literal";
    if (sourceAt < static_cast<long>(kTrackBytes)) return {};
    source.data[sourceAt] = kChosenByte;
    const std::vector<u8> stored = Made(source, &password);
    plain = Made(source, nullptr);
    EXPECT_EQ(plain.size(), stored.size());
    EXPECT_GT(plain.size() - kHeaderBytes, load + kTrackBytes) << "the second load must hold tracks";
    EXPECT_EQ(plain[kHeaderBytes + last], kChosenByte) << "the load's last byte is not the chosen track byte";
    EXPECT_EQ(stored[kHeaderBytes + last], 0) << "the chosen byte is not stored as 0";

    // The fixture is what it claims: the first load enciphered, everything behind it plain.
    auto streamOf = [&](const std::vector<u8>& image, size_t from, size_t to) {
        return std::vector<u8>(image.begin() + kHeaderBytes + from, image.begin() + kHeaderBytes + to);
    };
    EXPECT_NE(streamOf(stored, 0, load), streamOf(plain, 0, load));
    EXPECT_EQ(streamOf(stored, load, plain.size() - kHeaderBytes),
              streamOf(plain, load, plain.size() - kHeaderBytes));

    // The same image through the tool binary.
    toolfx::WriteFile(dir / "source.img", source.data);
    toolfx::WriteText(dir / "pw", text + "\n");
    EXPECT_EQ(Tool(dir, {"make", dir / "source.img", "-o", dir / "P.EXE", "--coding", "rle",
                         "--password-file", dir / "pw"}).exit, 0);
    std::vector<u8> exe = ReadFile(dir / "P.EXE");
    EXPECT_GE(exe.size(), stored.size());
    if (exe.size() < stored.size()) return {};
    EXPECT_TRUE(std::equal(stored.begin() + kHeaderBytes, stored.end(),
                           exe.end() - (stored.size() - kHeaderBytes)))
        << "selfdisk make enciphered the stream differently from MakeImage";
    return source.data;
}

TEST(E2eCipherBoundary, StateZeroBetweenLoadsIsWrittenBackExactly) {
    ScratchDir dir;
    const std::vector<u8> source = MakeBoundaryImage(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    toolfx::ToolRun run = Tool(dir, {"run", dir / "P.EXE", "-o", dir / "written.img",
                                     "--password-file", dir / "pw", "--yes"});
    EXPECT_EQ(run.exit, 0) << run.out << run.err;
    EXPECT_TRUE(ReadFile(dir / "written.img") == source) << "virtual PC: diskette differs";
}

// DOSBox: the real executable, the password typed at its prompt. Labelled dosbox (see
// CMakeLists.txt); it needs DOSBox, mtools and FMTOK.COM, and says so when one is missing.
TEST(E2eCipherBoundaryDosbox, StateZeroBetweenLoadsIsWrittenBackExactly) {
    const std::string root = SELFDISK_SOURCE_DIR;
    const std::string fmtok = std::string(SELFDISK_EXE).substr(0, std::string(SELFDISK_EXE).rfind('/')) + "/FMTOK.COM";
    ASSERT_EQ(std::system("command -v dosbox >/dev/null 2>&1 && command -v mformat >/dev/null 2>&1"), 0)
        << "DOSBox or mtools is not installed";
    ASSERT_TRUE(toolfx::Exists(fmtok)) << fmtok << " is not built (target dos_fmtok)";
    ScratchDir dir;
    const std::vector<u8> source = MakeBoundaryImage(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    toolfx::Shell("mformat -C -f 1440 -i " + toolfx::Quote(dir / "a.img") + " ::");
    toolfx::WriteText(dir / "keys", std::string(kPassword) + "\r\r");
    toolfx::ToolRun dosbox;
    {
        std::string command = toolfx::Quote(root + "/tests/dosbox/run-in-dosbox") + " -t 60 -a " +
                              toolfx::Quote(dir / "a.img") + " -k " + toolfx::Quote(dir / "keys") +
                              " -p " + toolfx::Quote(fmtok) + " " + toolfx::Quote(dir / "P.EXE") +
                              " >" + toolfx::Quote(dir / "dosbox.out") + " 2>&1";
        int status = std::system(command.c_str());
        dosbox.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        dosbox.out = toolfx::Slurp(dir / "dosbox.out");
    }
    ASSERT_EQ(dosbox.exit, 0) << dosbox.out;
    EXPECT_NE(dosbox.out.find("exit code: 0"), std::string::npos) << dosbox.out;
    EXPECT_TRUE(ReadFile(dir / "a.img") == source) << "DOSBox: diskette differs";
}

}  // namespace
