// track_capacity.cpp — the length of a track and of a format laid on it.
#include "platform/sim/track_capacity.h"

namespace sim {

// Fills r only when the drive can record at that density; on false r is left as it was. A type
// outside 1..6, or a density above the drive's highest, gives false.
bool RecordingOf(u8 driveType, u8 density, Recording& r) {
    switch (driveType) {
    case 1:  // 360K
    case 3:  // 720K
        if (density != 0) return false;
        r = {250, 300};
        return true;
    case 2:  // 1.2M
    case 5:  // 8 inch
        if (density > 1) return false;
        r = {density == 0 ? 300u : 500u, 360};
        return true;
    case 4:  // 1.44M
        if (density > 1) return false;
        r = {density == 0 ? 250u : 500u, 300};
        return true;
    case 6:  // 2.88M
        if (density > 2) return false;
        r = {density == 0 ? 250u : density == 1 ? 500u : 1000u, 300};
        return true;
    default:
        return false;
    }
}

unsigned CylindersReached(u8 driveType) { return driveType == 1 ? 42 : 84; }

unsigned TrackLength(const Recording& r) {
    // A zero rpm, as in a default Recording, gives 0 instead of a division by zero. For example,
    // 500 kbit/s at 300 rpm gives 500000 × 60 / 300 / 8 = 12500 bytes, and 300 kbit/s at 360 rpm
    // gives 6250, the same as 250 kbit/s at 300 rpm.
    return r.rpm ? r.kbps * 1000u * 60u / r.rpm / 8u : 0;
}

unsigned FormatLength(unsigned sectors, unsigned sectorBytes, unsigned gap) {
    return kTrackOverhead + sectors * (kSectorOverhead + sectorBytes + gap);
}

int LastCylinderOf(u8 driveType) {
    // Indexed by drive type, so type 0 and any type above 6 both give 0.
    static const int kLast[7] = {0, 41, 82, 83, 83, 76, 83};
    return driveType <= 6 ? kLast[driveType] : 0;
}

}  // namespace sim
