// source_image.h — the diskette an image is made from: a raw image (of a standard size, with a
// FAT boot sector that gives its geometry, or of a geometry given outright) or an ImageDisk
// (.imd) file, turned into tracks of sectors in ascending ID order.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

struct SourceImage {
    // Geometry of every track.
    int cylinders = 0;
    int heads = 0;
    int sectorsPerTrack = 0;
    int sectorSizeCode = 0;   // sector size is 128 << code
    int firstSector = 1;      // ID of the first sector of a track
    int driveType = 0;        // DriveType 1..6
    int density = 0;          // Density 0..2
    int interleave = 1;       // from an ImageDisk file's physical sector order
    int skew = 0;             // likewise
    bool fromImd = false;
    std::time_t modified = 0; // the file's modification time
    // Every track, cylinder-major then head, sectors in ascending ID order.
    std::vector<uint8_t> data;
    // Things worth telling the user that do not stop the make.
    std::vector<std::string> warnings;
    // What the reading did to the file, said once to the user (a raw image padded to its size).
    std::string note;

    int SectorSize() const { return 128 << sectorSizeCode; }
    int TrackBytes() const { return sectorsPerTrack * SectorSize(); }
    const uint8_t* Track(int cylinder, int head) const {
        return data.data() + static_cast<size_t>(cylinder * heads + head) * TrackBytes();
    }
};

// Raw image sizes the tool knows, with their geometry (512-byte sectors).
struct RawFormat {
    long bytes;
    int cylinders, heads, sectors;
};
const RawFormat* FindRawFormat(long bytes);

// How a raw image is to be read: a geometry given outright (cylinders 0: none), the ID of the
// first sector of a track (-1: 1), and whether a file shorter than its geometry is padded.
struct RawOptions {
    int cylinders = 0, heads = 0, sectors = 0, sectorBytes = 512;
    int firstSector = -1;
    bool pad = false;
    bool Any() const { return cylinders > 0 || firstSector >= 0 || pad; }
};

// Parses "CYL/HEADS/SECTORS[/BYTES]" into the options; false with a reason.
bool ParseGeometry(const std::string& text, RawOptions& options, std::string& why);

// The drive type and density a geometry is made for: the smallest drive that reaches its
// cylinders and lays its track on one turn (see raw.cpp). False with a reason when none can.
bool ChooseDrive(int cylinders, int sectors, int sectorBytes, int& driveType, int& density,
                 std::string& why);

// Reads a raw image, an .imd or an .hfe file (chosen by the "IMD " or "HXCPICFE" signature).
// On failure returns false and says why in words fit to follow the file name.
// The path "-" reads standard input. The file is read no further than kSourceFileMax bytes.
// `code` gets the sysexits code of a failure (EX_NOINPUT, EX_DATAERR, EX_IOERR).
bool LoadSource(const std::string& path, SourceImage& out, std::string& why, int& code,
                const RawOptions& options = RawOptions());
bool LoadSource(const std::string& path, SourceImage& out, std::string& why);

// Takes a raw image: its geometry from the options, its FAT boot sector or its standard size.
bool ParseRaw(std::vector<uint8_t>&& file, const RawOptions& options, SourceImage& out,
              std::string& why);

// Reads an ImageDisk file from memory.
bool ParseImd(const std::vector<uint8_t>& file, SourceImage& out, std::string& why);
// Reads an HFE file (HxC floppy emulator, revision 1) from memory: the MFM tracks decoded, every
// ID and data mark found and both CRCs checked.
bool ParseHfe(const std::vector<uint8_t>& file, SourceImage& out, std::string& why);

// A track as a file that keeps the physical order describes it.
struct PhysicalTrack {
    int cylinder = 0, head = 0, sizeCode = 0;
    std::vector<int> ids;                         // physical order
    std::map<int, std::vector<uint8_t>> sectors;  // by ID
};
// A source image of tracks given cylinder-major, one per cylinder and head: one geometry for
// all, sector numbers from the lowest of cylinder 0 on, the interleave that gives cylinder 0's
// order and the skew that turns it track to track. `kind` names the file form in reasons. An
// order no interleave and skew give is a warning, or with strictOrder a refusal naming the
// track and the sector out of place.
bool SourceFromTracks(const std::vector<PhysicalTrack>& tracks, int density, const std::string& kind,
                      bool strictOrder, SourceImage& out, std::string& why);

// The physical order of sector IDs the carrier lays out for an interleave (slot 0 holds the
// first sector): the program's own OrderSectors.
std::vector<int> InterleavedOrder(int sectors, int interleave, int firstSector);
