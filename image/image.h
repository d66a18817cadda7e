// image.h — the image behind the program: header, CRC, reading, cipher, track records, decoders,
// password.
#pragma once

#include "image/format.h"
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
static_assert(sizeof(ImageHeader) == IMAGE_HEADER_BYTES, "the header is 33 bytes");

extern ImageHeader Header;
extern u16 CipherKey;       // the cipher's state; 0: not enciphered
void StartCipher(u16 key);
void CompleteKey(u16 reverseHash);

u16 Crc16(const void* data, u16 count);
u16 Crc16Far(FarPtr data, u16 count);
u16 Unscramble(u8* buffer, u16 count);            // near buffer; returns the state after it
// Deciphers one load of the stream in place; the state reached is kept for the next load.
void UnscrambleLoad(FarPtr buffer, u16 count);

extern u8 SourceLetter;   // drive the program file was opened from, set by OpenImage
extern u16 ImageHandle;   // DOS handle of the program file

i16 OpenImage();                                  // handle, or -1
i16 ReadExact(void* buffer, u16 count);           // 0 or -1
i16 CheckHeader(const ImageHeader& h);            // 0, or -1 for a header the program refuses
i16 ReadHeader();                                 // into Header, checked; 0 or -1

// Reads the comment behind the header into `comment` (COMMENT_MAX + 1 bytes), checks its CRC
// and deciphers it with the key as the header set it, and ends it with a NUL. Returns its length;
// 0 when there is none, it is longer than COMMENT_MAX or cut off by the file's end; -1 when its
// CRC does not match.
i16 ReadComment(char* comment);
// Checks a comment as stored against its CRC (0, or -1 when it differs) and deciphers it in
// place with the key as the header set it (StartCipher), which it leaves as it was.
i16 DecipherComment(char* comment, u16 length, u16 crc);

// WorkSegment: track buffer at 0, block buffer at T + 2, read buffer at 2 * (T + 2).
extern u16 WorkSegment;
extern u16 BlockBuffer;     // offset of the block buffer
extern u16 ReadBuffer;      // offset of the read buffer
extern u16 ReadChunk;       // ReadChunkSize(T)
void LayOutWorkSegment(u16 segment);
i16 ReadStream(FarPtr destination, u16 count);
i16 RefillStream();

// What ReadTrack found: the track decoded and matching its stored CRC; a record that cannot
// be read or decoded; or a track whose CRC differs from the one stored with it.
enum TrackVerdict : u8 { TRACK_SOUND = 0, TRACK_BAD_RECORD = 1, TRACK_BAD_CRC = 2 };
// Reads the next record of the stream and decodes its track to offset 0 of the WorkSegment.
TrackVerdict ReadTrack();
i16 DecodeRunLength(u16 block, u16 length, u16 track, u16 trackBytes);
void InitDecoder();
i16 DecodeLzhuf(u16 block, u16 length, u16 track, u16 trackBytes);

// The password's hashes: the header holds the forward one; the reverse one completes the key.
u16 ForwardHash(const u8* password, u16 count);
u16 ReverseHash(const u8* password, u16 count);
i16 CheckPassword();
