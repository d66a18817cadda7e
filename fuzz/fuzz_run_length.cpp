// fuzz_run_length.cpp — libFuzzer entry for the run_length harness (fuzz/harness.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = harness::RunLength(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "selfdisk fuzz (run_length): %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
