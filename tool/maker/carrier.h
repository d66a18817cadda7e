// carrier.h — the DOS program carried inside the tool, written in front of every image.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" const uint8_t CarrierBegin[];
extern "C" const uint8_t CarrierEnd[];

inline const uint8_t* CarrierBytes() { return CarrierBegin; }
inline size_t CarrierSize() { return static_cast<size_t>(CarrierEnd - CarrierBegin); }
