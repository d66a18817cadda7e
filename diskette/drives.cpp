// drives.cpp — the kinds of drive and diskette, what the BIOS says A: and B: are, and which
// drive takes an image.
#include "diskette/diskette.h"

u8 ChosenLetter STATE;
u8 ChosenDrive STATE;

// Byte-aligned, like MonthNames: the compiler would otherwise pad the read-only data for it.
const char DriveTypeNames[6][11] __attribute__((aligned(1))) = {
    "360K 5.25\"", "1.2M 5.25\"", "720K  3.5\"", "1.44M 3.5\"", "   8 inch ", "2.88M 3.5\"",
};

const char* const DensityNames[3] = {"low", "high", "extended"};

// What a drive of each type reports through function 08h: maximum sector, maximum cylinder,
// type. No drive reports itself as 8 inch, so that type has no row.
const u8 GeometryTable[GEOMETRY_ROWS][3] = {
    {9, 39, DT_360K}, {9, 79, DT_720K}, {15, 79, DT_1200K}, {18, 79, DT_1440K}, {36, 79, DT_2880K},
};

// The drive types that can also write an image of a type, best first.
const u8 AlternativeTable[6][2] = {
    {DT_1200K, DT_1440K},  // 360K
    {DT_1440K, DT_2880K},  // 1.2M
    {DT_1440K, DT_2880K},  // 720K
    {DT_2880K, DT_NONE},   // 1.44M
    {DT_1200K, DT_NONE},   // 8 inch
    {DT_NONE, DT_NONE},    // 2.88M
};

u8 QueryDriveType(u8 letter) {
    u8 drive = (u8)(letter - 'A');
    u8 maxSector, maxCylinder;
    if (BiosGetDriveParameters(drive, &maxSector, &maxCylinder) == 0) {
        for (u8 row = 0; row < GEOMETRY_ROWS; ++row)
            if (GeometryTable[row][0] == maxSector && GeometryTable[row][1] == maxCylinder)
                return GeometryTable[row][2];
        // Old BIOSes answer nonsense (or zeros) for a 360K drive.
        return DT_360K;
    }
    // A BIOS without function 08h: the change-line answer tells a 360K drive from the rest.
    u8 type;
    if (BiosGetDiskType(drive, &type) != 0) return DT_360K;
    if (type == 0) return DT_NONE;
    if (type == 1) return DT_360K;
    if (type == 2) return DT_1200K;
    return DT_1440K;
}

u8 FindDrive(u8 type, u8 excluded) {
    for (u8 letter = 'A'; letter <= 'B'; ++letter) {
        if (letter == excluded) continue;
        u8 found = QueryDriveType(letter);
        if (found != DT_NONE && found == type) return letter;
    }
    return 0;
}

u8 SelectDrive(u8 type, u8 excluded) {
    u8 letter = FindDrive(type, excluded);
    // A type byte outside the known six has no alternatives (and no drive reports it).
    if (letter || type < DT_360K || type > DT_2880K) return letter;
    for (u8 i = 0; i < 2; ++i) {
        u8 alternative = AlternativeTable[type - 1][i];
        if (alternative == DT_NONE) return 0;
        letter = FindDrive(alternative, excluded);
        if (letter) return letter;
    }
    return 0;
}
