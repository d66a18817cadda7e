// diskette.h — drive types and selection, drive preparation, the track writer, the write loop.
#pragma once

#include "image/format.h"
#include "platform/platform.h"

extern const char DriveTypeNames[6][11];
extern const char* const DensityNames[3];

// Rows: maximum sector, maximum cylinder, DriveType. Also the media types of drive preparation.
constexpr u8 GEOMETRY_ROWS = 5;
extern const u8 GeometryTable[GEOMETRY_ROWS][3];
extern const u8 AlternativeTable[6][2];  // per image DriveType 1..6: first, second, 0 = none

extern u8 ChosenLetter;   // 'A' or 'B'
extern u8 ChosenDrive;    // BIOS drive number: ChosenLetter - 'A'

u8 QueryDriveType(u8 letter);
u8 FindDrive(u8 type, u8 excluded);
u8 SelectDrive(u8 type, u8 excluded);

constexpr u8 SECTOR_MAP_SIZE = SECTORS_PER_TRACK_MAX;
extern u8 SectorMap[SECTOR_MAP_SIZE];
extern u8 PrivateParamTable[11];
// Indexed by (drive type - 1) * 3 + density: the GeometryTable row to format with, and the raw
// bytes one track holds.
extern const u8 MediaTypeTable[18];
extern const u16 TrackCapacityTable[18];
void PrepareDrive();
u8 FormatGap(u8 driveType);
// The sector numbers from `number` on, in the order they stand on a track for the interleave:
// each number `interleave` slots behind the one before, or in the next free slot. The first
// `sectors` entries of the map must hold FFh (free) before. Pure: the host tool lays out its
// orders with it too.
void OrderSectors(u8* map, u8 sectors, u8 number, u8 interleave);
void BuildSectorMap();

constexpr u8 TRACK_ATTEMPTS = 3;
extern FarPtr DmaBuffer;
i16 AllocDmaBuffer();
void BuildIdList(u8 cylinder, u8 head);
i16 WriteTrack(u8 cylinder, u8 head, FarPtr data);  // data.seg == 0 && data.off == 0: none

void LockVolume(u8 letter);
void UnlockVolume(u8 letter);
u8 WriteDisk();
