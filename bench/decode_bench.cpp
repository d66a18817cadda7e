// decode_bench.cpp — host decoding throughput of the program's own reading code on the virtual
// PC: the whole benchmark carrier track by track (stream, cipher, records, decoders, CRC), and
// the LZHUF decoder alone over the carrier's LZHUF blocks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/app.h"
#include "image/image.h"
#include "image/lzhuf.h"
#include "platform/sim/sim.h"
#include "tests/program_state.h"

namespace {

constexpr u16 kWorkSegment = 0x3000;

// Opens the carrier and reads its header; false when it is not there or not sound.
bool StartCarrier() {
    program_state::Fresh();
    sim::SetProgram("C:\\PERF.EXE", BENCH_CARRIER);
    i16 handle = OpenImage();
    if (handle < 0) return false;
    ImageHandle = (u16)handle;
    if (ReadHeader() || CipherKey) return false;
    LayOutWorkSegment(kWorkSegment);
    InitDecoder();
    return true;
}

void WholeCarrier(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        if (!StartCarrier()) return state.SkipWithError("no sound carrier at " BENCH_CARRIER);
        for (int t = 0; t < Header.cylindersWithData * Header.heads; t++) {
            if (ReadTrack() != TRACK_SOUND)
                return state.SkipWithError("a track does not decode");
            bytes += Header.trackBytes;
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(WholeCarrier)->Unit(benchmark::kMillisecond);

void LzhufBlocks(benchmark::State& state) {
    std::ifstream f(BENCH_CARRIER, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (file.size() < 6) return state.SkipWithError("no carrier at " BENCH_CARRIER);
    // The image starts where the MZ header's page counts end the program.
    size_t image = MzImageOffset((u16)(file[4] | file[5] << 8), (u16)(file[2] | file[3] << 8));
    if (file.size() < image + 33 || file[image + 19] || file[image + 20] || file[image + 15] ||
        file[image + 16])
        return state.SkipWithError("carrier with a comment or a password");
    struct Block { size_t at; u16 length; };
    std::vector<Block> blocks;
    const u16 ts = (u16)(file[image + 3] | file[image + 4] << 8);
    for (size_t at = image + 33; at + 4 <= file.size();) {
        i16 length = (i16)(file[at + 2] | file[at + 3] << 8);
        u16 m = length < 0 ? (u16)-length : (u16)length;
        if (length >= 0) blocks.push_back({at + 4, m});
        at += 4 + m;
    }
    program_state::Fresh();
    Header.trackBytes = ts;
    LayOutWorkSegment(kWorkSegment);
    InitDecoder();
    u8* block = sim::Memory() + (u32)kWorkSegment * 16 + BlockBuffer;
    size_t bytes = 0;
    for (auto _ : state) {
        for (const Block& b : blocks) {
            std::memcpy(block, &file[b.at], b.length);
            if (DecodeLzhuf(BlockBuffer, b.length, 0, ts)) return state.SkipWithError("bad block");
            bytes += ts;
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(LzhufBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
