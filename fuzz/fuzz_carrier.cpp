// fuzz_carrier.cpp — libFuzzer entry for the carrier harness (fuzz/harness.h).
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = harness::Carrier(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "selfdisk fuzz (carrier): %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
