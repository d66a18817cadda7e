// code_page.cpp — comment text from UTF-8 to code page 437, the character set of the PC's
// screen font that the program's comment is shown in.
#include "tool/maker/code_page.h"

#include <cstdio>

namespace {

// The characters of code page 437 from 80h to FFh, by their Unicode code points: accented
// letters, currency signs, the box-drawing and block characters, Greek letters and mathematical
// signs. FFh is the no-break space (shown here as ␠). Below 80h the code page is ASCII.
const uint16_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h ° ∙ · √ ⁿ ² ■ ␠
};

// One code point decoded from UTF-8 at `at`; false for a byte sequence that is not UTF-8
// (stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF, cut off).
bool DecodeUtf8(const std::vector<uint8_t>& text, size_t& at, uint32_t& cp) {
    uint8_t b = text[at];
    int more;
    uint32_t least;
    if (b < 0x80) {
        cp = b;
        ++at;
        return true;
    } else if (b >= 0xC2 && b <= 0xDF) {
        more = 1, cp = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2, cp = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3, cp = b & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (at + more >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
        uint8_t c = text[at + k];
        if ((c & 0xC0) != 0x80) return false;
        cp = cp << 6 | (c & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    at += more + 1;
    return true;
}

std::string Position(size_t character, size_t byte) {
    return "character " + std::to_string(character) + " (byte offset " + std::to_string(byte) + ")";
}

}  // namespace

uint32_t UnicodeOfCodePage437(uint8_t byte) { return byte < 0x80 ? byte : kHighHalf[byte - 0x80]; }

int CodePage437Of(uint32_t codePoint) {
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    for (int i = 0; i < 128; ++i)
        if (kHighHalf[i] == codePoint) return 0x80 + i;
    return -1;
}

bool CodePage437FromUtf8(const std::vector<uint8_t>& text, std::vector<uint8_t>& out,
                         std::string& why) {
    out.clear();
    size_t at = 0, character = 0;
    // A byte order mark some editors put first is no character of the text.
    if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) at = 3;
    while (at < text.size()) {
        ++character;
        const size_t start = at;
        uint32_t cp = 0;
        if (!DecodeUtf8(text, at, cp)) {
            why = "invalid UTF-8 at " + Position(character, start);
            return false;
        }
        int c = CodePage437Of(cp);
        if (c < 0) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
            why = std::string(name) + " at " + Position(character, start) +
                  " is not in code page 437";
            return false;
        }
        out.push_back(static_cast<uint8_t>(c));
    }
    return true;
}
