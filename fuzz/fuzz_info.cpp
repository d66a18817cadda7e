// fuzz_info.cpp — libFuzzer entry for the info harness (fuzz/harness.h).
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = harness::Info(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "selfdisk fuzz (info): %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
