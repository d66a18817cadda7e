// image.h — the image behind the program: header, CRC, reading, cipher, track records, decoders,
// password.
#pragma once

#include "platform/platform.h"

// The 33-byte header, held exactly as stored (little-endian fields).
struct __attribute__((packed)) ImageHeader {
    char magic[2];            // "QZ"
    u8 reserved2;
    u16 trackBytes;
    u8 sectorsPerTrack;
    u8 heads;
    u8 cylindersToFormat;
    u8 cylindersWithData;
    u8 firstSectorMinus1;
    u8 interleave;
    i8 skew;
    u8 sectorSizeCode;
    u8 driveType;
    u8 density;
    u16 passwordCrc;
    u16 passwordHash;
    u16 commentLength;
    u16 commentCrc;
    u8 reserved23[4];
    u16 creationTime;
    u16 creationDate;
    u16 headerCrc;
};
static_assert(sizeof(ImageHeader) == 33, "the header is 33 bytes");

extern ImageHeader Header;
extern u16 CipherKey;

u16 Crc16(const void* data, u16 count);
u16 Crc16Far(FarPtr data, u16 count);
u16 Unscramble(u8* buffer, u16 count);            // near buffer; returns the state after it
u16 UnscrambleFar(FarPtr buffer, u16 count);

i16 OpenImage();                                  // handle, or -1
i16 ReadExact(void* buffer, u16 count);           // 0 or -1
i16 ReadHeader();                                 // 0 or -1

// WorkSegment: track buffer at 0, block buffer at T + 2, read buffer at 2 * (T + 2).
extern u16 WorkSegment;
extern u16 BlockBuffer;     // offset of the block buffer
extern u16 ReadBuffer;      // offset of the read buffer
extern u16 ReadChunk;       // read-chunk size: 65536 - 16 - 2 * (T + 2)
void LayOutWorkSegment(u16 segment);
i16 ReadStream(FarPtr destination, u16 count);
i16 RefillStream();

extern u16 StoredCrc;       // CRC of the last record read
i16 ReadTrack();
i16 DecodeRunLength(u16 block, u16 length, u16 track, u16 trackBytes);
void InitDecoder();
i16 DecodeLzhuf(u16 block, u16 length, u16 track, u16 trackBytes);

i16 CheckPassword();
