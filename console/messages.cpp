// messages.cpp — the message store, scrambled while the program is compiled, and PrintMessage.
//
// Every entry is kept as a chained XOR of its text: stored byte 0 = text byte 0 ^ MessageSeed,
// stored byte i = text byte i ^ stored byte i-1, the chain starting afresh at every entry. So the
// texts cannot be read or patched in the file with a plain editor. The plain texts below exist
// only while the compiler evaluates Scramble(); the program carries the scrambled bytes alone.
//
// Text syntax: LF prints as CR LF; 60h, count + 30h, char prints char count times (no CR added
// to a run of LFs); NUL ends the entry.
#include "console/console.h"

namespace {

// The entries in MessageId order, each closed by its NUL (the literal's own NUL closes the last).
// The drive type names and density names sit between the pieces they are printed with.
constexpr char kMessages[] =
    "selfdisk - self-writing diskette image\n\0"                        // MSG_TITLE
    "\nThe diskette image in this program is damaged or missing.\n\0"   // MSG_BAD_IMAGE
    "\nCancelled. Nothing was written.\n\0"                             // MSG_CANCELLED
    "\nNot enough memory.\n\0"                                          // MSG_NO_MEMORY
    "\nNo suitable drive: this image needs a \0"                        // MSG_NO_DRIVE
    "\nThe only suitable drive holds this program.\n"
    "Start it from another drive.\n\0"                                  // MSG_SOURCE_DRIVE
    " drive.\n\0"                                                       // MSG_NO_DRIVE_END
    "\nImage made \0"                                                   // MSG_CREATED
    "\n\0"                                                              // MSG_SEPARATOR
    "`4 \0"                                                             // MSG_COMMENT_INDENT
    "\n\0"                                                              // MSG_NEWLINE
    "Password: \0"                                                      // MSG_PASSWORD
    "\nWrong password.\n\0"                                             // MSG_BAD_PASSWORD
    "\nInsert a diskette of \0"                                         // MSG_INSERT_1
    " density into drive \0"                                            // MSG_INSERT_2
    "\nAll data on it will be lost. Enter starts, Esc cancels. \0"      // MSG_INSERT_3
    "\nDone. The diskette is written and verified.\n\0"                 // MSG_DONE
    "\nA track could not be written. Try another diskette.\n";          // MSG_WRITE_FAILED

constexpr u8 RUN = 0x60;
constexpr u8 RUN_COUNT_BASE = 0x30;

// Every entry must expand within MessageBuffer, every run must be complete with a count of at
// least 1 and a character other than NUL, and there must be one entry per MessageId.
template <size_t N>
constexpr bool StoreIsSound(const char (&text)[N]) {
    u16 entries = 0;
    u16 length = 0;
    for (size_t i = 0; i < N; ++i) {
        u8 t = (u8)text[i];
        if (t == RUN) {
            if (i + 2 >= N || (u8)text[i + 1] <= RUN_COUNT_BASE || text[i + 2] == 0) return false;
            length += (u8)text[i + 1] - RUN_COUNT_BASE;
            i += 2;
        } else if (t == 0) {
            if (length > MESSAGE_BUFFER_SIZE - 1) return false;
            ++entries;
            length = 0;
        } else {
            length += t == '\n' ? 2 : 1;
        }
    }
    return entries == MESSAGE_COUNT;
}
static_assert(StoreIsSound(kMessages), "a message is too long, a run is malformed, or one is missing");

template <size_t N>
struct ScrambledText {
    u8 bytes[N];
};

template <size_t N>
constexpr ScrambledText<N> Scramble(const char (&text)[N]) {
    ScrambledText<N> out{};
    u8 prev = MessageSeed;
    u8 runBytesLeft = 0;
    for (size_t i = 0; i < N; ++i) {
        u8 t = (u8)text[i];
        u8 s = t ^ prev;
        out.bytes[i] = s;
        prev = s;
        if (runBytesLeft) {
            --runBytesLeft;
        } else if (t == RUN) {
            runBytesLeft = 2;
        } else if (t == 0) {
            prev = MessageSeed;
        }
    }
    return out;
}

// Byte alignment: the store is read byte by byte, and every padding byte is carried by every image.
constexpr ScrambledText<sizeof kMessages> kStore __attribute__((aligned(1))) = Scramble(kMessages);

}  // namespace

extern const u8* const MessageStore = kStore.bytes;

const u8* ExpandMessage(const u8* stored) {
    u8 prev = MessageSeed;
    char* out = MessageBuffer;
    char written;
    do {
        u8 s = *stored++;
        u8 x = s ^ prev;
        prev = s;
        if (x == '\n') *out++ = '\r';
        if (x == RUN) {
            s = *stored++;
            u8 count = (u8)((s ^ prev) - RUN_COUNT_BASE);
            prev = s;
            s = *stored++;
            x = s ^ prev;
            prev = s;
            while (--count) *out++ = (char)x;
        }
        *out++ = written = (char)x;
    } while (written);
    return stored;
}

void PrintMessage(MessageId id) {
    // An entry is found by expanding the ones before it: the store needs no table of offsets.
    const u8* entry = MessageStore;
    for (u8 skip = id; skip; --skip) entry = ExpandMessage(entry);
    ExpandMessage(entry);
    PrintString(MessageBuffer);
}
