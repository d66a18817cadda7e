// bios.cpp — the BIOS diskette service of the virtual PC: drives, diskettes kept as formatted
// sector IDs with their data, and the checks a real machine would punish.
#include <algorithm>
#include <cstring>

#include "platform/sim/internal.h"
#include "platform/sim/track_capacity.h"

namespace sim {

namespace {

// What a drive of each DriveType answers to 08h: maximum sector, maximum cylinder. An 8-inch
// drive is run through a controller that presents it as a 1.2M drive.
struct DriveGeometry {
    u8 maxSector, maxCylinder;
};
const DriveGeometry kGeometry[7] = {{0, 0}, {9, 39}, {15, 79}, {9, 79}, {18, 79}, {15, 79}, {36, 79}};

// The media a drive can format (18h): maximum cylinder and sectors per track.
struct Media {
    u8 type, maxCylinder, sectors;
};
const Media kMedia[] = {
    {1, 39, 9},                                  // 360K drive: its own diskettes only
    {2, 39, 9}, {2, 79, 15}, {5, 39, 9}, {5, 79, 15},
    {3, 79, 9},                                  // 720K drive
    {4, 79, 9}, {4, 79, 18},                     // 1.44M drive: 720K and 1.44M
    {6, 79, 9}, {6, 79, 18}, {6, 79, 36},        // 2.88M drive
};

constexpr int kStatusBadCommand = 0x01;
constexpr int kStatusNoAddressMark = 0x02;
constexpr int kStatusWriteProtected = 0x03;
constexpr int kStatusSectorNotFound = 0x04;
constexpr int kStatusDmaBoundary = 0x09;
constexpr int kStatusMediaUnsupported = 0x0C;
constexpr int kStatusSeekFailed = 0x40;
constexpr int kStatusTimeout = 0x80;

Event BiosEvent(u8 function, u8 drive, const std::string& rest) {
    Event e{};
    e.service = 'B';
    e.function = function;
    e.drive = drive;
    e.text = "13h " + Hex2(function) + "h " + std::string(1, (char)('A' + drive)) + ":" +
             (rest.empty() ? "" : " " + rest);
    return e;
}

std::string Chs(u8 c, u8 h) { return "C" + std::to_string(c) + " H" + std::to_string(h); }

// Every call but 05h/03h/04h must find the system's table in vector 1Eh.
void CheckSystemTable(const Event& e) {
    FarPtr v = Vector(0x1E);
    FarPtr s = SystemParamTable();
    if (v.seg != s.seg || v.off != s.off)
        Violation(e.text + ": vector 1Eh points at " + FarText(v) + ", not at the system's table");
    if (std::memcmp(&M->memory[Linear(s)], kSystemParamBytes, 11) != 0)
        Violation(e.text + ": the system's diskette parameter table was overwritten");
}

// The table the BIOS uses for this call, read through vector 1Eh.
void CurrentTable(u8 table[11]) { ReadLinear(Linear(Vector(0x1E)), table, 11); }

bool ValidDrive(u8 drive) { return drive < 2 && M->drives[drive].type != 0; }

// The highest cylinder the drive's head can reach: a little beyond the cylinder it reports.
int LastCylinder(u8 drive) { return LastCylinderOf(M->drives[drive].type); }

// Status of a transfer to the drive's diskette before the data moves; 0 if it may go on.
int MediumStatus(u8 drive, u8 cylinder, u8 head, bool writes) {
    if (!ValidDrive(drive)) return kStatusBadCommand;
    if (head > 1) return kStatusBadCommand;
    const Diskette& d = M->drives[drive].diskette;
    if (!d.present) return kStatusTimeout;
    if (cylinder > LastCylinder(drive)) return kStatusSeekFailed;
    if (writes && d.writeProtected) return kStatusWriteProtected;
    return 0;
}

// A DMA transfer cannot carry on across a 64 KiB page; the BIOS refuses it with status 09h.
bool CrossesDmaPage(const Event& e, FarPtr buffer, u32 bytes) {
    u32 linear = Linear(buffer);
    if ((linear & 0xFFFF) + bytes > 0x10000) {
        Violation(e.text + ": buffer " + FarText(buffer) + " of " + std::to_string(bytes) +
                  " bytes crosses a 64 KiB boundary");
        return true;
    }
    return false;
}

// The density a drive formats at: the one the last media type (18h or 17h) chose, when the
// drive records it, else the highest the drive records.
u8 FormatDensity(const DriveState& d) {
    Recording r;
    if (d.density >= 0 && RecordingOf(d.type, (u8)d.density, r)) return (u8)d.density;
    for (int density = 2; density > 0; --density)
        if (RecordingOf(d.type, (u8)density, r)) return (u8)density;
    return 0;
}

// The recording of the drive's formats, at that density.
Recording FormatRecording(u8 drive) {
    const DriveState& d = M->drives[drive];
    Recording r;
    RecordingOf(d.type, FormatDensity(d), r);
    return r;
}

// The density a medium of 18h stands for: 9 sectors low, 15 or 18 high, 36 extended.
int DensityOfMedia(u8 sectors) { return sectors == 9 ? 0 : sectors == 36 ? 2 : 1; }

// 17h format types: 1 360K in a 360K drive, 2 360K in a 1.2M drive, 3 1.2M, 4 720K.
int DensityOfDasd(u8 formatType) { return formatType == 3 ? 1 : 0; }

Sector* FindSector(Track& t, u8 c, u8 h, u8 r) {
    for (Sector& s : t.sectors)
        if (s.c == c && s.h == h && s.r == r) return &s;
    return nullptr;
}

// The event of a transfer of `count` sectors from sector `sector` on one track.
Event SectorEvent(u8 function, u8 drive, u8 cylinder, u8 head, u8 sector, u8 count,
                  const std::string& tail) {
    Event e = BiosEvent(function, drive, Chs(cylinder, head) + " R" + std::to_string(sector) +
                                             " n=" + std::to_string(count) + tail);
    e.cylinder = cylinder;
    e.head = head;
    e.sector = sector;
    e.count = count;
    return e;
}

// A planted fault answers a transfer before anything else; otherwise `table` gets the table in
// force, which must have room for the whole run on the track.
int TransferFault(const Event& e, u8 table[11]) {
    if (int f = FaultFor(e)) return f;
    CurrentTable(table);
    if (table[4] < e.count)
        Violation(e.text + ": the table in force has " + std::to_string(table[4]) +
                  " sectors per track");
    return 0;
}

// The controller moves sectors of the table's size only; another size is a sector it cannot find.
bool SizeInForce(const Event& e, const Sector& s, const u8 table[11]) {
    if (s.n == table[3]) return true;
    Violation(e.text + ": sector " + std::to_string(s.r) + " has size code " + std::to_string(s.n) +
              ", the table in force " + std::to_string(table[3]));
    return false;
}

int Finish(Event& e, int status) {
    e.status = status;
    Record(e);
    return status ? -1 : 0;
}

// Sector buffers of diskettes gone by. A run formats up to thousands of sectors and a reset
// throws them all away; taking the buffers from here instead of the heap spares the fuzzing
// harnesses, which reset the machine hundreds of times a second, most of their allocations.
std::vector<std::vector<u8>> spareSectorData;
constexpr size_t kMaxSpareSectors = 84 * 2 * 36;  // a whole 2.88M diskette

void RecycleSectors(Track& t) {
    for (Sector& s : t.sectors)
        if (spareSectorData.size() < kMaxSpareSectors && s.data.capacity())
            spareSectorData.push_back(std::move(s.data));
    t.sectors.clear();
}

std::vector<u8> SectorBuffer() {
    if (spareSectorData.empty()) return {};
    std::vector<u8> buffer = std::move(spareSectorData.back());
    spareSectorData.pop_back();
    return buffer;
}
}  // namespace

void RecycleDiskettes(Machine& machine) {
    for (DriveState& d : machine.drives)
        for (Track& t : d.diskette.tracks) RecycleSectors(t);
}

Track& Diskette::At(int cylinder, int head) {
    size_t i = (size_t)cylinder * 2 + head;
    if (tracks.size() <= i) tracks.resize(i + 1);
    return tracks[i];
}

void ResetBios() {
    for (DriveState& d : M->drives) d = DriveState{};
}

void SetDrive(int drive, u8 driveType) {
    if (!M) Reset();
    M->drives[drive] = DriveState{};
    M->drives[drive].type = driveType;
    M->drives[drive].diskette.tracks.resize(84 * 2);
}

void SetDriveGeometry(int drive, u8 maxSector, u8 maxCylinder) {
    if (!M) Reset();
    DriveState& d = M->drives[drive];
    d.geometryGiven = true;
    d.maxSector = maxSector;
    d.maxCylinder = maxCylinder;
}

Diskette& DisketteIn(int drive) {
    if (!M) Reset();
    return M->drives[drive].diskette;
}

}  // namespace sim

using namespace sim;

void BiosReset(u8 drive) {
    if (!M) Reset();
    Event e = BiosEvent(0x00, drive, "");
    CheckSystemTable(e);
    Finish(e, FaultFor(e));
}

int BiosWriteSectors(u8 drive, u8 cylinder, u8 head, u8 sector, u8 count, FarPtr buffer) {
    if (!M) Reset();
    Event e = SectorEvent(0x03, drive, cylinder, head, sector, count, " from " + FarText(buffer));
    u8 table[11];
    if (int f = TransferFault(e, table)) return Finish(e, f);
    u32 bytes = (u32)count << (7 + (table[3] & 7));
    if (count == 0) return Finish(e, kStatusBadCommand);
    if (CrossesDmaPage(e, buffer, bytes)) return Finish(e, kStatusDmaBoundary);
    if (int s = MediumStatus(drive, cylinder, head, true)) return Finish(e, s);
    Track& t = M->drives[drive].diskette.At(cylinder, head);
    if (!t.formatted) {
        Violation(e.text + ": write to an unformatted track");
        return Finish(e, kStatusNoAddressMark);
    }
    // The whole transfer is fetched at once, as one DMA run from one buffer.
    std::vector<u8> bytesIn(bytes);
    ReadLinear(Linear(buffer), bytesIn.data(), bytes);
    u32 at = 0;
    for (int k = 0; k < count; ++k) {
        u8 r = (u8)(sector + k);
        Sector* s = FindSector(t, cylinder, head, r);
        if (!s) {
            Violation(e.text + ": sector " + std::to_string(r) + " was not made by the format");
            return Finish(e, kStatusSectorNotFound);
        }
        if (s->lost) return Finish(e, kStatusSectorNotFound);
        if (!SizeInForce(e, *s, table)) return Finish(e, kStatusSectorNotFound);
        std::copy(bytesIn.begin() + at, bytesIn.begin() + at + s->data.size(), s->data.begin());
        s->written = true;
        at += (u32)s->data.size();
    }
    return Finish(e, 0);
}

int BiosVerifySectors(u8 drive, u8 cylinder, u8 head, u8 sector, u8 count) {
    if (!M) Reset();
    Event e = SectorEvent(0x04, drive, cylinder, head, sector, count, "");
    u8 table[11];
    if (int f = TransferFault(e, table)) return Finish(e, f);
    if (count == 0) return Finish(e, kStatusBadCommand);
    if (int s = MediumStatus(drive, cylinder, head, false)) return Finish(e, s);
    Track& t = M->drives[drive].diskette.At(cylinder, head);
    if (!t.formatted) return Finish(e, kStatusNoAddressMark);
    for (int k = 0; k < count; ++k) {
        Sector* s = FindSector(t, cylinder, head, (u8)(sector + k));
        if (!s || s->lost || !SizeInForce(e, *s, table)) return Finish(e, kStatusSectorNotFound);
    }
    return Finish(e, 0);
}

int BiosFormatTrack(u8 drive, u8 cylinder, u8 head, u8 count, FarPtr idList) {
    if (!M) Reset();
    Event e = BiosEvent(0x05, drive, Chs(cylinder, head) + " n=" + std::to_string(count) +
                                         " ids " + FarText(idList));
    e.cylinder = cylinder;
    e.head = head;
    e.count = count;
    if (int f = FaultFor(e)) return Finish(e, f);
    u8 table[11];
    CurrentTable(table);
    std::vector<u8> ids(4u * count);
    ReadLinear(Linear(idList), ids.data(), (u32)ids.size());
    if (table[4] != count)
        Violation(e.text + ": the table in force has " + std::to_string(table[4]) +
                  " sectors per track");
    for (int k = 0; k < count; ++k)
        if (ids[4 * k + 3] != table[3]) {
            Violation(e.text + ": ID " + std::to_string(k) + " has size code " +
                      std::to_string(ids[4 * k + 3]) + ", the table in force " +
                      std::to_string(table[3]));
            break;
        }
    if (count == 0) return Finish(e, kStatusBadCommand);
    if (CrossesDmaPage(e, idList, 4u * count)) return Finish(e, kStatusDmaBoundary);
    if (int s = MediumStatus(drive, cylinder, head, true)) return Finish(e, s);
    Track& t = M->drives[drive].diskette.At(cylinder, head);
    t.formatted = true;
    RecycleSectors(t);
    t.sectors.reserve(count);
    t.density = FormatDensity(M->drives[drive]);
    t.recording = FormatRecording(drive);
    t.sizeCode = table[3];
    t.gap = table[7];
    t.fill = table[8];
    for (int k = 0; k < count; ++k) {
        Sector s;
        s.c = ids[4 * k];
        s.h = ids[4 * k + 1];
        s.r = ids[4 * k + 2];
        s.n = ids[4 * k + 3] & 7;
        s.data = SectorBuffer();
        s.data.assign(128u << s.n, table[8]);
        t.sectors.push_back(std::move(s));
    }
    // What the controller lays on one turn: past the index it goes on writing, over the start
    // of the track, so every sector whose ID lies in the stretch written twice is lost.
    const unsigned sectorBytes = 128u << (table[3] & 7);
    const unsigned length = TrackLength(t.recording);
    const unsigned laid = FormatLength(count, sectorBytes, table[7]);
    if (laid > length) {
        for (int k = 0; k < count; ++k)
            if (kTrackOverhead + k * (kSectorOverhead + sectorBytes + table[7]) < laid - length)
                t.sectors[k].lost = true;
        e.text += " overruns the track: " + std::to_string(laid) + " bytes on " +
                  std::to_string(length);
    }
    return Finish(e, 0);
}

int BiosGetDriveParameters(u8 drive, u8* maxSector, u8* maxCylinder) {
    if (!M) Reset();
    Event e = BiosEvent(0x08, drive, "");
    CheckSystemTable(e);
    if (int f = FaultFor(e)) return Finish(e, f);
    if (!ValidDrive(drive)) return Finish(e, kStatusBadCommand);
    const DriveState& d = M->drives[drive];
    *maxSector = d.geometryGiven ? d.maxSector : kGeometry[d.type].maxSector;
    *maxCylinder = d.geometryGiven ? d.maxCylinder : kGeometry[d.type].maxCylinder;
    e.text += " -> S" + std::to_string(*maxSector) + " C" + std::to_string(*maxCylinder);
    return Finish(e, 0);
}

int BiosGetDiskType(u8 drive, u8* type) {
    if (!M) Reset();
    Event e = BiosEvent(0x15, drive, "");
    CheckSystemTable(e);
    if (int f = FaultFor(e)) return Finish(e, f);
    *type = drive < 2 && M->drives[drive].type ? 2 : 0;  // diskette with change line, or none
    e.value = *type;
    e.text += " -> type " + std::to_string(*type);
    return Finish(e, 0);
}

void BiosSetDasdType(u8 drive, u8 formatType) {
    if (!M) Reset();
    Event e = BiosEvent(0x17, drive, "type=" + std::to_string(formatType));
    e.value = formatType;
    CheckSystemTable(e);
    int status = FaultFor(e);
    if (!status && !ValidDrive(drive)) status = kStatusBadCommand;
    if (!status) {
        M->drives[drive].dasdType = formatType;
        M->drives[drive].density = DensityOfDasd(formatType);
    }
    Finish(e, status);
}

int BiosSetMediaType(u8 drive, u8 maxCylinder, u8 sectorsPerTrack) {
    if (!M) Reset();
    Event e = BiosEvent(0x18, drive, "C" + std::to_string(maxCylinder) + " n=" +
                                         std::to_string(sectorsPerTrack));
    e.cylinder = maxCylinder;
    e.count = sectorsPerTrack;
    CheckSystemTable(e);
    if (int f = FaultFor(e)) return Finish(e, f);
    if (!ValidDrive(drive)) return Finish(e, kStatusBadCommand);
    if (!M->drives[drive].diskette.present) return Finish(e, kStatusTimeout);
    bool can = false;
    for (const Media& m : kMedia)
        if (m.type == M->drives[drive].type && m.maxCylinder == maxCylinder &&
            m.sectors == sectorsPerTrack)
            can = true;
    if (!can) return Finish(e, kStatusMediaUnsupported);
    M->drives[drive].mediaMaxCylinder = maxCylinder;
    M->drives[drive].mediaSectors = sectorsPerTrack;
    M->drives[drive].density = DensityOfMedia(sectorsPerTrack);
    return Finish(e, 0);
}
