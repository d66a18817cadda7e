// fuzz_imd.cpp — libFuzzer entry for the imd harness (fuzz/harness.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = harness::Imd(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "selfdisk fuzz (imd): %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
