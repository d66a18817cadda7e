// track.cpp — formats, writes and verifies one track with our own parameter table in force, and
// owns the DmaBuffer: the one buffer the diskette controller's DMA can always reach, because it
// neither crosses nor ends on a 64 KiB physical boundary.
#include "diskette/diskette.h"
#include "image/image.h"

FarPtr DmaBuffer STATE;

// Low 16 bits of a far address's linear address: how far it lies into its 64 KiB DMA page.
static u16 PageOffset(FarPtr p) { return (u16)((u16)(p.seg << 4) + p.off); }

i16 AllocDmaBuffer() {
    u16 trackBytes = Header.trackBytes;
    u16 segment;
    // Twice a track: wherever DOS puts the block, one whole track fits on one side of the
    // boundary inside it.
    if (DosAllocate(trackBytes / 8, &segment) != 0) return -1;
    u16 low = PageOffset(FarPtr{0, segment});
    u16 offset = 0;
    if ((u32)low + trackBytes >= 0x10000) offset = (u16)(0x10000 - low);
    DmaBuffer = FarPtr{offset, segment};
    DosResize(segment, (u16)(trackBytes / 16 + offset / 16));
    return 0;
}

void BuildIdList(u8 cylinder, u8 head) {
    u8 sectors = Header.sectorsPerTrack;
    i16 skew = Header.skew;
    u8 turns = cylinder;
    // A negative skew on two heads turns the order from track to track instead of from
    // cylinder to cylinder.
    if (skew < 0) {
        skew = (i16)-skew;
        if (Header.heads == 2) turns = (u8)(2 * cylinder + head);
    }
    u16 start = (u16)((u8)(sectors - skew) * turns % sectors);
    u8 list[SECTOR_MAP_SIZE * 4];
    u8* id = list;
    for (u8 k = 0; k < sectors; ++k) {
        id[0] = cylinder;
        id[1] = head;
        id[2] = SectorMap[start];
        id[3] = Header.sectorSizeCode;
        id += 4;
        if (++start == sectors) start = 0;
    }
    FarWrite(DmaBuffer, list, (u16)(sectors * 4));
}

i16 WriteTrack(u8 cylinder, u8 head, FarPtr data) {
    u8 drive = ChosenDrive;
    u8 sectors = Header.sectorsPerTrack;
    u8 first = (u8)(Header.firstSectorMinus1 + 1);
    BuildIdList(cylinder, head);

    FarPtr saved = SwapDisketteVector(NearToFar(PrivateParamTable));
    // Each call answers -1 when it returns with the carry set; that is a failure even should
    // the BIOS leave a status of 0 behind it.
    int failed = BiosFormatTrack(drive, cylinder, head, sectors, DmaBuffer);
    if (!failed && (data.seg | data.off)) {
        u16 trackBytes = Header.trackBytes;
        if ((u32)PageOffset(data) + trackBytes >= 0x10000) {
            // The ID list has done its work; the track takes its place.
            FarCopy(DmaBuffer, data, trackBytes);
            data = DmaBuffer;
        }
        failed = BiosWriteSectors(drive, cylinder, head, first, sectors, data);
    }
    if (!failed) failed = BiosVerifySectors(drive, cylinder, head, first, sectors);
    SwapDisketteVector(saved);

    if (!failed) return 0;
    BiosReset(0);
    PrepareDrive();
    return -1;
}
