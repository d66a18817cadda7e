// prepare.cpp — sets the chosen drive up for the image's format: the media type, our own copy
// of the diskette parameter table with the image's sectors and a format gap that fits the
// track, and the interleaved order of the sector numbers.
#include "diskette/diskette.h"
#include "image/image.h"

u8 SectorMap[SECTOR_MAP_SIZE] STATE;
u8 PrivateParamTable[11] STATE;

// GeometryTable rows: 0 = 9/39, 1 = 9/79, 2 = 15/79, 3 = 18/79, 4 = 36/79.
const u8 MediaTypeTable[18] = {
    0, 0, 1,  // 360K drive: low, high, extended
    0, 2, 3,  // 1.2M
    1, 1, 2,  // 720K
    1, 3, 3,  // 1.44M
    1, 2, 2,  // 8 inch
    1, 3, 4,  // 2.88M
};

const u16 TrackCapacityTable[18] = {
    6250,  6250,  6250,   // 360K drive: low, high, extended
    6250,  10400, 10400,  // 1.2M
    6250,  6250,  6250,   // 720K
    6250,  12500, 12500,  // 1.44M
    10400, 10400, 10400,  // 8 inch
    6250,  12500, 25000,  // 2.88M
};

static u8 MediaIndex(u8 driveType) { return (u8)((driveType - 1) * 3 + Header.density); }

u8 FormatGap(u8 driveType) {
    u8 sectors = Header.sectorsPerTrack;
    i32 overhead = Header.density == DENSITY_EXTENDED ? 83 : 64;
    i32 needed = (i32)sectors * ((128L << Header.sectorSizeCode) + overhead);
    i32 spare = (i32)TrackCapacityTable[MediaIndex(driveType)] - 146 - needed;
    if (spare < 0) return 10;
    i32 gap = spare / sectors;
    if (gap >= 256) return 255;
    if (gap <= 8) return 10;
    return (u8)gap;
}

void OrderSectors(u8* map, u8 sectors, u8 number, u8 interleave) {
    u16 slot = 0;
    for (u8 k = sectors; k; --k) {
        if (slot >= sectors) slot -= sectors;
        while (map[slot] != 0xFF)
            if (++slot >= sectors) slot -= sectors;
        map[slot] = number++;
        slot += interleave;
    }
}

void BuildSectorMap() {
    for (u8 i = 0; i < SECTOR_MAP_SIZE; ++i) SectorMap[i] = 0xFF;
    OrderSectors(SectorMap, Header.sectorsPerTrack, (u8)(Header.firstSectorMinus1 + 1), Header.interleave);
}

void PrepareDrive() {
    u8 type = QueryDriveType(ChosenLetter);
    // The drive was there when it was chosen; should it answer "no drive" now, format for the
    // image's own type rather than look up a row that does not exist.
    if (type == DT_NONE) type = Header.driveType;
    const u8* media = GeometryTable[MediaTypeTable[MediaIndex(type)]];
    if (BiosSetMediaType(ChosenDrive, media[1], media[0]) != 0)
        BiosSetDasdType(ChosenDrive, type == DT_360K ? 1 : Header.density == DENSITY_LOW ? 2 : 3);

    FarPtr system;
    FarRead(&system, FarPtr{0x1E * 4, 0}, sizeof system);
    FarRead(PrivateParamTable, system, sizeof PrivateParamTable);
    PrivateParamTable[3] = Header.sectorSizeCode;
    PrivateParamTable[4] = Header.sectorsPerTrack;
    PrivateParamTable[5] = 4;  // gap length for read and write
    PrivateParamTable[7] = FormatGap(type);
    BuildSectorMap();
}
