// dos.cpp — the DOS services of the virtual PC: version, environment, memory blocks, the
// program file, console output, keyboard, Ctrl-Break, current drive, volume lock.
#include <cctype>
#include <cstring>
#include <fstream>

#include "platform/sim/internal.h"

// The program's flag; weak, so that the machine links without the program (its tests).
#pragma weak BreakFlag

namespace sim {

namespace {

// Builds the log entry for an INT 21h call. A function above FFh carries its minor code in the
// high byte and prints as four hex digits: 440Dh gives "440D" from Hex2(44h) and Hex2(0Dh). Others
// print as two digits, so 3Fh gives "21h 3Fh h=5 n=...".
Event DosEvent(u16 function, std::string text) {
    Event e{};
    e.service = 'D';
    e.function = function;
    e.text = "21h " + (function > 0xFF ? Hex2(function >> 8) + Hex2(function) : Hex2(function)) +
             "h" + (text.empty() ? "" : " " + text);
    return e;
}

// The environment strings (by default as a DOS shell leaves them), then the program's path.
void WriteEnvironment() {
    u8* env = &M->memory[(u32)kEnvironmentSegment * 16];
    // Clears the whole area up to the PSP, (0A00h - 0900h) * 16 = 4096 bytes, so bytes of a longer
    // earlier environment or path cannot survive behind the new one.
    std::memset(env, 0, (kPspSegment - kEnvironmentSegment) * 16);
    size_t n = M->environment.size();  // ends with the NUL of its last string
    std::memcpy(env, M->environment.data(), n);
    env[n++] = 0;  // the empty string that ends the strings
    env[n++] = 1;  // the word DOS puts ahead of the path: one string follows
    env[n++] = 0;
    // The path is copied with its terminating NUL, size() + 1 bytes.
    std::memcpy(env + n, M->programPath.c_str(), M->programPath.size() + 1);
}

// Builds the 256-byte program segment prefix. It puts INT 20h at offset 0, the top-of-memory
// paragraph at 2 and the environment segment at 2Ch, each word low byte first.
// DosEnvironmentSegment reads the word at 2Ch back.
void WritePsp() {
    u8* psp = &M->memory[(u32)kPspSegment * 16];
    std::memset(psp, 0, 256);
    psp[0] = 0xCD;  // INT 20h
    psp[1] = 0x20;
    psp[2] = (u8)kMemoryTop;
    psp[3] = (u8)(kMemoryTop >> 8);
    psp[0x2C] = (u8)kEnvironmentSegment;
    psp[0x2D] = (u8)(kEnvironmentSegment >> 8);
}

// Renders console text for the log. Printable ASCII passes through, and CR, LF and backslash get
// escapes. Any other byte becomes \x and two hex digits, so 07h prints as "\x07".
std::string Printable(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        // The backslash is kept out of this branch so that a literal backslash cannot be mistaken
        // for the start of an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += (char)c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Handles start at kFirstHandle, so handle 7 is files[2]. A handle below 5, past the table, or
// closed gives null.
OpenFile* FileOf(u16 handle) {
    if (handle < kFirstHandle) return nullptr;
    size_t i = handle - kFirstHandle;
    if (i >= M->files.size() || !M->files[i].open) return nullptr;
    return &M->files[i];
}

// 3Fh into any destination: count bytes or fewer at the end of the file.
int ReadFile(u16 handle, u16 count, u16* got, const std::function<void(const u8*, u16)>& put,
             const std::string& where) {
    Event e = DosEvent(0x3F, "h=" + std::to_string(handle) + " n=" + std::to_string(count) + where);
    e.value = count;
    OpenFile* f = FileOf(handle);
    // The fault hook is asked first, so a test can fail even a valid handle. An injected status
    // takes precedence over 6.
    int fault = FaultFor(e);
    if (!fault && !f) fault = 6;  // invalid handle
    if (fault) {
        e.status = fault;
        Record(e);
        return -1;
    }
    // left is 0 when the position lies at or past the end, which DosSeek allows. A read there
    // returns 0 bytes rather than an error.
    u32 left = f->position < f->bytes.size() ? (u32)f->bytes.size() - f->position : 0;
    // Example: a 100-byte file at position 90, read with count 32, gives left 10 and n 10.
    u16 n = (u16)(left < count ? left : count);
    // put is skipped when n is 0, so the element address is only taken inside the file's bytes.
    if (n) put(&f->bytes[f->position], n);
    f->position += n;
    *got = n;
    e.text += " -> " + std::to_string(n);
    Record(e);
    return 0;
}

}  // namespace

// Called by Reset on freshly zeroed memory. It builds the PSP, then the environment that PSP
// offset 2Ch points to.
void ResetDos() {
    WritePsp();
    WriteEnvironment();
}

void SetDosVersion(u8 major, u8 minor) {
    // The setters create a machine on first use. The next Reset builds a new machine, so settings
    // made before it are lost.
    if (!M) Reset();
    M->dosMajor = major;
    M->dosMinor = minor;
}

void SetProgram(const std::string& dosPath, const std::string& hostFile) {
    if (!M) Reset();
    M->programPath = dosPath;
    M->programHost = hostFile;
    M->programInMemory = false;
    M->programBytes.clear();
    // The environment is rewritten because the program path is stored at its end.
    WriteEnvironment();
}

void SetProgramBytes(const std::string& dosPath, const std::vector<u8>& bytes) {
    if (!M) Reset();
    M->programPath = dosPath;
    M->programHost.clear();
    M->programInMemory = true;
    // DosOpen hands out these bytes instead of reading a host file.
    M->programBytes = bytes;
    WriteEnvironment();
}

// Each string must end with its own NUL, as in "A=1\0B=2\0" given with its length.
// WriteEnvironment adds the final empty string itself.
void SetEnvironment(const std::string& strings) {
    if (!M) Reset();
    M->environment = strings;
    WriteEnvironment();
}

void SetCurrentDrive(u8 drive) {
    if (!M) Reset();
    M->currentDrive = drive;
}

void SetNextAllocation(u16 segment) {
    if (!M) Reset();
    // These two values seed the bump allocator of DosAllocate.
    M->nextAllocation = segment;
}

void SetFreeParagraphs(u32 paragraphs) {
    if (!M) Reset();
    M->freeParagraphs = paragraphs;
}

// ---- Keyboard ---------------------------------------------------------------------------------

void SetKeys(const std::vector<int>& keys) {
    if (!M) Reset();
    // Rewinding nextKey makes the new list play from its start.
    M->keys = keys;
    M->nextKey = 0;
}

void SetKeys(const std::string& keys) {
    std::vector<int> k;
    // Each byte becomes a key value from 0 to 255.
    for (unsigned char c : keys) k.push_back(c);
    SetKeys(k);
}

// Type-ahead is read before the scripted keys, and it is the only queue that function 0Ch flushes.
void SetTypeAhead(const std::string& keys) {
    if (!M) Reset();
    M->typeAhead.clear();
    for (unsigned char c : keys) M->typeAhead.push_back(c);
}

void SetKeySource(std::function<int()> source) {
    if (!M) Reset();
    // Consulted only when both queues are empty. A negative result ends the run.
    M->keySource = std::move(source);
}

size_t KeysLeft() {
    if (!M) Reset();
    // Counts unread scripted keys only; type-ahead is not included.
    return M->keys.size() - M->nextKey;
}

void PressBreak() {
    if (!M) Reset();
    Event e{};
    e.service = 'D';
    e.function = 0x23;
    // The program's handler counts only when DosInstallBreakHandler ran and vector 23h still
    // points at CS:0100 of the data segment. If the vector has been pointed elsewhere, the entry
    // reads "no handler".
    bool handler = M->breakHandlerInstalled &&
                   Vector(0x23).seg == kDataSegment && Vector(0x23).off == kBreakHandlerOffset;
    e.text = handler ? "23h Ctrl-Break: program's handler" : "23h Ctrl-Break: no handler";
    // The address of the weak BreakFlag is null when no program is linked, so the flag is only set
    // when it exists.
    if (handler && &BreakFlag) BreakFlag = 0xFF;
    Record(e);
}

namespace {

// The next key a 07h read delivers; Ctrl-Break presses on the way run the handler.
u8 NextKey() {
    for (;;) {
        // Every key taken counts, breaks included. RunRoutine zeroes the counter, and passing
        // kMaxKeyboardCalls halts the run.
        if (++M->keyboardCalls > kMaxKeyboardCalls) throw Halt{};
        int k;
        if (!M->typeAhead.empty()) {
            k = M->typeAhead.front();
            M->typeAhead.erase(M->typeAhead.begin());
        } else if (M->nextKey < M->keys.size()) {
            k = M->keys[M->nextKey++];
        } else if (M->keySource) {
            k = M->keySource();
            if (k < 0) throw Halt{};
        } else {
            throw Halt{};
        }
        // A break press does not satisfy the read: it is logged, and the loop goes on to the next
        // key.
        if (k == kBreak) {
            PressBreak();
            continue;
        }
        return (u8)k;
    }
}

// Empties only the type-ahead, matching SetTypeAhead.
void Flush() { M->typeAhead.clear(); }

u8 ReadKeyEvent(u16 function, const std::string& what) {
    Event e = DosEvent(function, what);
    u8 k;
    try {
        k = NextKey();
    } catch (Halt&) {
        e.text += " -> no key, halted";
        Record(e);
        throw;
    }
    e.value = k;
    e.text += " -> " + Hex2(k) + "h";
    Record(e);
    return k;
}

}  // namespace

// ---- Console --------------------------------------------------------------------------------

void AddConsoleWrite(u8 function, const std::string& text) {
    // Each write is kept separately with its function (02h, 09h or 40h). ConsoleText joins the
    // writes, and the log entry's value is the byte count.
    M->console.push_back(ConsoleWrite{function, text});
    if (M->echo) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    Event e = DosEvent(function, "\"" + Printable(text) + "\"");
    e.value = (u16)text.size();
    Record(e);
}

const std::vector<ConsoleWrite>& ConsoleWrites() {
    if (!M) Reset();
    return M->console;
}

std::string ConsoleText() {
    std::string s;
    for (const ConsoleWrite& w : ConsoleWrites()) s += w.text;
    return s;
}

void SetConsoleEcho(bool on) {
    if (!M) Reset();
    M->echo = on;
}

}  // namespace sim

using namespace sim;

u16 DosVersion() {
    if (!M) Reset();
    Event e = DosEvent(0x30, "-> " + std::to_string(M->dosMajor) + "." + std::to_string(M->dosMinor));
    Record(e);
    // Major in the high byte: version 3.30 gives 3 * 256 + 30 = 031Eh, the value RunProgram
    // compares with.
    return (u16)(M->dosMajor * 256 + M->dosMinor);
}

u16 DosEnvironmentSegment() {
    if (!M) Reset();
    const u8* psp = &M->memory[(u32)kPspSegment * 16];
    // Reads the word at PSP offset 2Ch, low byte first, whatever has been written there since
    // WritePsp.
    return (u16)(psp[0x2C] | psp[0x2D] << 8);
}

int DosAllocate(u16 paragraphs, u16* segment) {
    if (!M) Reset();
    Event e = DosEvent(0x48, "n=" + std::to_string(paragraphs));
    e.value = paragraphs;
    int fault = FaultFor(e);
    if (!fault && paragraphs > M->freeParagraphs) fault = 8;  // insufficient memory
    // Keeps the block from running past segment FFFFh; the u32 sum cannot wrap.
    if (!fault && (u32)M->nextAllocation + paragraphs > 0x10000) fault = 8;
    if (fault) {
        e.status = fault;
        Record(e);
        return -1;
    }
    u16 seg = M->nextAllocation;
    M->blocks.push_back(Block{seg, paragraphs});
    M->freeParagraphs -= paragraphs;
    // Example: starting at 1A11h, 16 paragraphs give segment 1A11h and the next allocation at
    // 1A22h. Only the 16 paragraphs leave the free count; the header paragraph does not.
    M->nextAllocation = (u16)(seg + paragraphs + 1);  // the next block's arena header
    *segment = seg;
    e.segment = seg;
    char b[8];
    snprintf(b, sizeof b, "%04X", seg);
    e.text += std::string(" -> ") + b;
    Record(e);
    return 0;
}

int DosResize(u16 segment, u16 paragraphs) {
    if (!M) Reset();
    char b[8];
    snprintf(b, sizeof b, "%04X", segment);
    Event e = DosEvent(0x4A, std::string("seg=") + b + " n=" + std::to_string(paragraphs));
    e.value = paragraphs;
    e.segment = segment;
    int fault = FaultFor(e);
    Block* block = nullptr;
    for (Block& k : M->blocks)
        if (k.segment == segment) block = &k;
    // The PSP has no entry in blocks. Resizing it passes this check and leaves the free count
    // unchanged.
    if (!fault && !block && segment != kPspSegment) fault = 9;  // invalid memory block
    // Only growth is checked against free memory; shrinking always fits.
    if (!fault && block && paragraphs > block->paragraphs &&
        paragraphs - block->paragraphs > M->freeParagraphs)
        fault = 8;
    if (fault) {
        e.status = fault;
        Record(e);
        return -1;
    }
    if (block) {
        // Example: a 100-paragraph block with 50 free, resized to 120, leaves 30 free. Resized to
        // 80, it leaves 70 free.
        M->freeParagraphs = M->freeParagraphs + block->paragraphs - paragraphs;
        block->paragraphs = paragraphs;
    }
    Record(e);
    return 0;
}

void DosInstallBreakHandler() {
    if (!M) Reset();
    SetVector(0x23, FarPtr{kBreakHandlerOffset, kDataSegment});
    // PressBreak checks this flag, and RunProgram clears it before MainSequence runs.
    M->breakHandlerInstalled = true;
    Record(DosEvent(0x25, "23h"));
}

u8 DosCurrentDrive() {
    if (!M) Reset();
    // Drive 0 is A, so the default drive 2 prints as "C:".
    Record(DosEvent(0x19, "-> " + std::string(1, (char)('A' + M->currentDrive)) + ":"));
    return M->currentDrive;
}

int DosOpen(FarPtr path, u16* handle) {
    if (!M) Reset();
    std::string name;
    // Reads the ASCIIZ path one byte at a time through ReadLinear, so a path held in a host data
    // slot is read from the host object.
    for (u32 a = Linear(path);; ++a) {
        u8 c;
        ReadLinear(a, &c, 1);
        // The size check comes before the append, so the name is cut off after at most 257
        // characters.
        if (!c || name.size() > 256) break;
        name += (char)c;
    }
    Event e = DosEvent(0x3D, "\"" + name + "\"");
    int fault = FaultFor(e);
    auto upper = [](std::string s) {
        for (char& c : s) c = (char)std::toupper((unsigned char)c);
        return s;
    };
    std::vector<u8> bytes;
    // Only the program's own file can be opened, compared case-insensitively so "c:\selfdisk.exe"
    // matches. Any other name, or no program set, fails with 2.
    if (!fault && ((M->programHost.empty() && !M->programInMemory) ||
                   upper(name) != upper(M->programPath)))
        fault = 2;
    if (!fault && M->programInMemory) {
        bytes = M->programBytes;
    } else if (!fault) {
        // ios::ate opens at the end, so tellg gives the file size.
        std::ifstream in(M->programHost, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (!in) {
            fault = 2;  // file not found
        } else if (size < 0) {
            fault = 5;  // access denied: not a file whose size can be told
        } else {
            bytes.resize(static_cast<size_t>(size));
            in.seekg(0);
            // The whole file is read now. Later 3Fh reads work on this copy, not on the host file.
            in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!in) fault = 5;  // access denied: the host file could not be read whole
        }
    }
    if (fault) {
        e.status = fault;
        Record(e);
        return -1;
    }
    size_t i = 0;
    while (i < M->files.size() && M->files[i].open) ++i;
    if (i == M->files.size()) M->files.emplace_back();
    M->files[i].bytes = std::move(bytes);
    M->files[i].position = 0;
    M->files[i].open = true;
    *handle = (u16)(kFirstHandle + i);
    e.value = *handle;
    e.text += " -> " + std::to_string(*handle);
    Record(e);
    return 0;
}

int DosRead(u16 handle, void* buffer, u16 count, u16* got) {
    if (!M) Reset();
    return ReadFile(handle, count, got,
                    [buffer](const u8* src, u16 n) { std::memcpy(buffer, src, n); }, "");
}

int DosReadFar(u16 handle, FarPtr buffer, u16 count, u16* got) {
    if (!M) Reset();
    // A buffer that wraps past FFFFh is recorded as a violation, but the read still goes ahead.
    CheckFarRange(buffer, count, "read buffer");
    return ReadFile(handle, count, got,
                    [buffer](const u8* src, u16 n) { WriteLinear(Linear(buffer), src, n); },
                    " to " + FarText(buffer));
}

void DosSeek(u16 handle, u32 offset) {
    if (!M) Reset();
    Event e = DosEvent(0x42, "h=" + std::to_string(handle) + " pos=" + std::to_string(offset));
    OpenFile* f = FileOf(handle);
    // Sets an absolute position. The fault hook is not consulted, and an offset past the end is
    // accepted.
    if (f) f->position = offset;
    else e.status = 6;
    Record(e);
}

void DosClose(u16 handle) {
    if (!M) Reset();
    Event e = DosEvent(0x3E, "h=" + std::to_string(handle));
    OpenFile* f = FileOf(handle);
    if (f) {
        f->open = false;
        // Releases the file's bytes; the handle becomes free for the next DosOpen.
        f->bytes.clear();
    } else {
        e.status = 6;
    }
    Record(e);
}

void DosWrite(const char* text, u16 count) {
    if (!M) Reset();
    // Goes to the console whatever the handle, and is logged as function 40h.
    AddConsoleWrite(0x40, std::string(text, count));
}

void DosPutChar(u8 c) {
    if (!M) Reset();
    AddConsoleWrite(0x02, std::string(1, (char)c));
}

u8 DosGetKey() {
    if (!M) Reset();
    return ReadKeyEvent(0x07, "");
}

void DosFlushKeyboard() {
    if (!M) Reset();
    Flush();
    // Logged as 0Ch with subfunction 0Bh. Only the type-ahead is cleared.
    Record(DosEvent(0x0C, "0Bh"));
}

u8 DosFlushGetKey() {
    if (!M) Reset();
    Flush();
    // Flush and read form a single 0Ch call with subfunction 07h.
    return ReadKeyEvent(0x0C, "07h");
}

namespace {
// Handles generic block IOCTL 440Dh with minor 4Bh (lock) or 6Bh (unlock). No lock state is kept:
// only the fault hook decides, and any nonzero status returns -1.
int Ioctl(u8 minor, u8 drive, u8 permissions) {
    if (!M) Reset();
    std::string what = minor == 0x4B ? "lock " : "unlock ";
    Event e = DosEvent(0x440D, what + std::string(1, (char)('A' + drive)) + ":" +
                                   (minor == 0x4B ? " perm=" + std::to_string(permissions) : ""));
    e.minor = minor;
    e.drive = drive;
    e.value = permissions;
    e.status = FaultFor(e);
    Record(e);
    return e.status ? -1 : 0;
}
}  // namespace

int DosLockVolume(u8 drive, u8 permissions) { return Ioctl(0x4B, drive, permissions); }
int DosUnlockVolume(u8 drive) { return Ioctl(0x6B, drive, 0); }
