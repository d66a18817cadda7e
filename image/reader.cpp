// reader.cpp — finding the image in the program's own file, direct reads, the WorkSegment
// layout and the buffered, deciphered track stream.
#include "image/image.h"

u8 SourceLetter STATE;
u16 ImageHandle STATE;
u16 WorkSegment STATE;
u16 BlockBuffer STATE;
u16 ReadBuffer STATE;
u16 ReadChunk STATE;

// The stream: offset of the next unread byte in the read buffer, and how many deciphered bytes
// are left there. Both start at 0, so the first ReadStream fills the buffer.
static u16 ReadPosition STATE;
static u16 BytesAvailable STATE;

i16 OpenImage() {
    // The environment block: strings up to an empty one, a word, then the program's path. The
    // strings are walked one by one rather than searched for two NULs in a row: with no strings
    // at all the block starts with the empty one, a lone 00h.
    u16 env = DosEnvironmentSegment();
    FarSelect(env);
    u16 p = 0;
    while (FarPeek(p))
        while (FarPeek(p++)) {
        }
    p += 3;

    SourceLetter = FarPeek((u16)(p + 1)) == ':' ? (u8)(FarPeek(p) & 0xDF)
                                                : (u8)(DosCurrentDrive() + 'A');

    u16 handle;
    if (DosOpen(FarPtr{p, env}, &handle)) return -1;
    u8 mz[6];
    u16 got;
    // A file shorter than the six bytes read here cannot hold an image; it is refused like one
    // that does not start with "MZ" instead of taking its page counts from stale bytes.
    if (DosRead(handle, mz, sizeof mz, &got) || got != sizeof mz || mz[0] != 'M' || mz[1] != 'Z') {
        DosClose(handle);
        return -1;
    }
    DosSeek(handle, MzImageOffset((u16)(mz[4] | mz[5] << 8), (u16)(mz[2] | mz[3] << 8)));
    return (i16)handle;
}

i16 ReadExact(void* buffer, u16 count) {
    u16 got;
    if (DosRead(ImageHandle, buffer, count, &got) || got != count) return -1;
    return 0;
}

// Track buffer at 0, block buffer behind it with room for the longest accepted block, read
// buffer up to 16 bytes before the end. The header check keeps the track bytes at or below
// 32757, so the read buffer has at least one byte.
void LayOutWorkSegment(u16 segment) {
    WorkSegment = segment;
    BlockBuffer = (u16)(Header.trackBytes + 2);
    ReadBuffer = (u16)(2 * BlockBuffer);
    ReadChunk = (u16)ReadChunkSize(Header.trackBytes);
}

i16 RefillStream() {
    u16 got;
    FarPtr buffer{ReadBuffer, WorkSegment};
    if (DosReadFar(ImageHandle, buffer, ReadChunk, &got) || !got) return -1;
    BytesAvailable = got;
    // The state is handed on from load to load; loads are cut at multiples of ReadChunk.
    UnscrambleLoad(buffer, got);
    ReadPosition = ReadBuffer;
    return 0;
}

i16 ReadStream(FarPtr destination, u16 count) {
    while (count) {
        if (!BytesAvailable && RefillStream()) return -1;
        u16 n = count < BytesAvailable ? count : BytesAvailable;
        FarCopy(destination, FarPtr{ReadPosition, WorkSegment}, n);
        ReadPosition += n;
        BytesAvailable -= n;
        destination.off += n;
        count -= n;
    }
    return 0;
}
