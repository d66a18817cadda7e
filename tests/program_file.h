// program_file.h — a bare MZ executable with the image behind it, for the test fixtures that
// build a program file by hand.
#pragma once

#include <stddef.h>

#include <vector>

#include "image/format.h"
#include "platform/platform.h"

namespace program_file {

// An MZ executable whose header's page counts (pages of 512 bytes, bytes in the last one; 0 for
// a full last page) put the image at the offset they give: the header, `fill` up to there, then
// the image.
inline std::vector<u8> MzWithImage(u16 pages, u16 last, const std::vector<u8>& image, u8 fill = 0x90) {
    u32 at = MzImageOffset(pages, last);
    const u8 header[6] = {'M', 'Z', (u8)last, (u8)(last >> 8), (u8)pages, (u8)(pages >> 8)};
    std::vector<u8> f(at + image.size(), fill);
    for (size_t i = 0; i < sizeof header && i < at; ++i) f[i] = header[i];
    for (size_t i = 0; i < image.size(); ++i) f[at + i] = image[i];
    return f;
}

}  // namespace program_file
