// header.cpp — the image header check and the comment behind it.
#include "image/image.h"

ImageHeader Header STATE;

// Besides the magic and the CRC, a header is refused when a field would later make the
// program crash, loop or write outside its buffers: a zero geometry, more sectors than the
// sector map holds, a sector size or track size the buffers cannot take, a drive type or
// density that indexes no table, an interleave or skew larger than the track; and heads other
// than 1 or 2, since a diskette has two sides and a third head would land its tracks on the
// next cylinder. Everything else (cylinders with data above cylinders to format, ...) is
// carried as is.
// Touches nothing but the header it is given, so the host tool asks it directly.
i16 CheckHeader(const ImageHeader& h) {
    if (h.magic[0] != 'Q' || h.magic[1] != 'Z') return -1;
    if (Crc16(&h, sizeof h - 2) != h.headerCrc) return -1;

    u8 spt = h.sectorsPerTrack;
    u8 code = h.sectorSizeCode;
    u8 skew = (u8)(h.skew < 0 ? -h.skew : h.skew);
    if ((u8)(h.heads - 1) > HEADS_MAX - 1 || !h.cylindersToFormat || !spt || spt > SECTORS_PER_TRACK_MAX ||
        code > SECTOR_SIZE_CODE_MAX || h.trackBytes > TRACK_BYTES_MAX ||
        (u32)spt * (128u << code) != h.trackBytes || !h.driveType ||
        h.driveType > DRIVE_TYPE_MAX || h.density > DENSITY_MAX ||
        h.interleave > spt || skew > spt)
        return -1;
    return 0;
}

i16 ReadHeader() {
    if (ReadExact(&Header, sizeof Header)) return -1;
    // The key of a header that is refused is never used.
    StartCipher(Header.passwordCrc);
    return CheckHeader(Header);
}

i16 DecipherComment(char* comment, u16 length, u16 crc) {
    // The CRC covers the comment as stored.
    if (Crc16(comment, length) != crc) return -1;
    // The state reached is dropped, so the password check starts from the same key whether or
    // not there was a comment.
    Unscramble((u8*)comment, length);
    return 0;
}

i16 ReadComment(char* comment) {
    u16 length = Header.commentLength;
    if (length == 0 || length > COMMENT_MAX || ReadExact(comment, length) != 0) return 0;
    if (DecipherComment(comment, length, Header.commentCrc)) return -1;
    comment[length] = 0;
    return (i16)length;
}
