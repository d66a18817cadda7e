// run_length.h — the run-length coding of a track: repeat runs (count < 0, one byte) and
// literal runs (count > 0, the bytes), chosen for the shortest block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The shortest block for the track; never longer than one literal run of the whole track
// (track bytes + 2) as long as the track is at most 32767 bytes.
std::vector<uint8_t> EncodeRunLength(const uint8_t* track, size_t count);
