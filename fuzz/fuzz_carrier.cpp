// fuzz_carrier.cpp — libFuzzer entry for the carrier harness (fuzz/harness.h), with the image mutator
// (fuzz/image_mutator.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/image_mutator.h"

// Runs each fuzz input through harness::Carrier and aborts with its fault text when one comes
// back, while harness::MutateImageInput shapes new inputs, falling back on libFuzzer's own
// LLVMFuzzerMutate.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return harness::MutateImageInput(data, size, maxSize, seed, LLVMFuzzerMutate);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = harness::Carrier(data, size);
    // An empty string means no fault; abort makes libFuzzer keep the input as a crash.
    if (!fault.empty()) {
        std::fprintf(stderr, "selfdisk fuzz (carrier): %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
