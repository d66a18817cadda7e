// code_page.h — text given in UTF-8 turned into code page 437, the PC's own character set, in
// which the program shows the comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The code page 437 byte of a Unicode code point, or -1 when the code page lacks it.
int CodePage437Of(uint32_t codePoint);
// The Unicode code point of a code page 437 byte (below 80h: ASCII).
uint32_t UnicodeOfCodePage437(uint8_t byte);

// Converts UTF-8 text (a leading byte order mark dropped) to code page 437. False, naming the
// character by its index (from 1) and its byte offset (from 0), for a character the code page
// lacks or bytes that are not UTF-8.
bool CodePage437FromUtf8(const std::vector<uint8_t>& text, std::vector<uint8_t>& out,
                         std::string& why);
