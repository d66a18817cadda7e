// tool_fixture.h — the host tool under test: a scratch folder, running the tool binary, source
// diskettes (mtools-made raw images, hand-built ImageDisk files) and decoding an image's tracks
// with the carrier's own reader on the virtual PC.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "image/image.h"
#include "platform/sim/sim.h"
#include "tool/check/image_check.h"


namespace toolfx {

inline std::vector<u8> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<u8>(text.begin(), text.end()));
}
inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A scratch folder per test in the test's temporary folder ($TMPDIR or /tmp), removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string name = ::testing::TempDir() + "selfdisk-tool-XXXXXX";
        if (!mkdtemp(name.data())) ADD_FAILURE() << "no scratch folder: " << name;
        path_ = name;
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& file) const { return path_ + "/" + file; }
    // The files in it, by name.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
        return names;
    }

private:
    std::string path_;
};

struct ToolRun {
    int exit = -1;
    std::string out, err;
    int ErrLines() const {
        int n = 0;
        for (char c : err) n += c == '\n';
        return n;
    }
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string Slurp(const std::string& path) {
    std::vector<u8> b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Runs build/selfdisk with the arguments; its standard output and error are captured. Standard
// input is the file `input` (never the test runner's own, which run would read keys from).
// With a time limit in seconds, a run that outlasts it is killed and ends with exit 124.
inline ToolRun Tool(const ScratchDir& dir, const std::vector<std::string>& args,
                    const std::string& input = "/dev/null", int limit = 0) {
    std::string command = (limit ? "timeout " + std::to_string(limit) + " " : "") + Quote(SELFDISK_TOOL);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " <" + Quote(input) + " >" + Quote(dir / ".out") + " 2>" + Quote(dir / ".err");
    ToolRun r;
    int status = std::system(command.c_str());
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir / ".out");
    r.err = Slurp(dir / ".err");
    std::remove((dir / ".out").c_str());
    std::remove((dir / ".err").c_str());
    return r;
}

inline ToolRun Tool(const ScratchDir& dir, const std::vector<std::string>& args, int limit) {
    return Tool(dir, args, "/dev/null", limit);
}

inline void Shell(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Bytes that are hard to compress and differ per seed.
inline std::vector<u8> Noise(size_t n, u32 seed) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = static_cast<u8>(seed >> 16);
    }
    return v;
}

// A FAT diskette made by mtools: text files, a binary, and free space.
inline void MakeMtoolsDiskette(const ScratchDir& dir, const std::string& image, int kilobytes) {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\r\n";
    WriteText(dir / "README.TXT", text);
    WriteFile(dir / "PROGRAM.BIN", Noise(20000, 7));
    std::vector<u8> table;
    for (int i = 0; i < 30000; ++i) table.push_back(static_cast<u8>(i * i % 251));
    WriteFile(dir / "TABLE.DAT", table);
    Shell("mformat -C -f " + std::to_string(kilobytes) + " -i " + Quote(image) + " ::");
    Shell("mcopy -i " + Quote(image) + " " + Quote(dir / "README.TXT") + " " +
          Quote(dir / "PROGRAM.BIN") + " " + Quote(dir / "TABLE.DAT") + " ::");
}

// An ImageDisk file: every track alike, sectors in the physical order given by ids (a list per
// track from order(cylinder, head)), sector data from the content function.
struct ImdSpec {
    int cylinders = 2, heads = 2, sectors = 9, sizeCode = 2, mode = 5;
    int first = 1;
    std::vector<int> order;  // physical order of sector IDs; empty: ascending from first
    int skew = 0;            // each cylinder's order starts this many slots earlier than the last's
    bool compressFill = true;
};
inline u8 ImdContent(int c, int h, int id, int i) { return static_cast<u8>((c * 7 + h * 13 + id * 3 + i) % 251); }

inline std::vector<u8> BuildImd(const ImdSpec& s, std::vector<u8>* tracksOut = nullptr,
                                u8 (*content)(int, int, int, int) = ImdContent) {
    std::string head = "IMD 1.18: 01/02/2003 04:05:06\r\ntest diskette\r\n";
    std::vector<u8> f(head.begin(), head.end());
    f.push_back(0x1A);
    const int size = 128 << s.sizeCode;
    std::vector<int> order = s.order;
    if (order.empty())
        for (int k = 0; k < s.sectors; ++k) order.push_back(s.first + k);
    for (int c = 0; c < s.cylinders; ++c)
        for (int h = 0; h < s.heads; ++h) {
            f.insert(f.end(), {static_cast<u8>(s.mode), static_cast<u8>(c), static_cast<u8>(h),
                               static_cast<u8>(s.sectors), static_cast<u8>(s.sizeCode)});
            std::vector<int> ids;
            for (int k = 0; k < s.sectors; ++k)
                ids.push_back(order[(k + s.sectors - c * s.skew % s.sectors) % s.sectors]);
            for (int id : ids) f.push_back(static_cast<u8>(id));
            for (int id : ids) {
                std::vector<u8> data(size);
                for (int i = 0; i < size; ++i) data[i] = content(c, h, id, i);
                bool uniform = std::all_of(data.begin(), data.end(), [&](u8 b) { return b == data[0]; });
                if (uniform && s.compressFill) {
                    f.push_back(2);
                    f.push_back(data[0]);
                } else {
                    f.push_back(1);
                    f.insert(f.end(), data.begin(), data.end());
                }
            }
            if (tracksOut)
                for (int k = 0; k < s.sectors; ++k)
                    for (int i = 0; i < size; ++i) tracksOut->push_back(content(c, h, s.first + k, i));
        }
    return f;
}

// Every track of an image as the carrier's reader decodes it, cylinder-major, or the index of
// the first track that fails (in failed).
struct Decoding {
    bool header = false;
    int failed = -1;
    std::vector<u8> tracks;
};
inline Decoding DecodeWithCarrier(const std::string& path, u16 streamKey) {
    CarrierReading r = ReadWithCarrierCode(path, streamKey, true);
    return Decoding{r.header, r.failedTrack, r.tracks};
}

// The header of an image file (behind its MZ executable).
inline ImageHeader HeaderOf(const std::vector<u8>& file) {
    ImageHeader h{};
    u32 start = MzImageOffset((u16)(file[4] | file[5] << 8), (u16)(file[2] | file[3] << 8));
    std::memcpy(&h, file.data() + start, sizeof h);
    return h;
}

}  // namespace toolfx
