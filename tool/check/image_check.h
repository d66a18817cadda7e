// image_check.h — `selfdisk info`: what an image holds, and whether the carrier will accept it,
// judged by the carrier's own reading and decoding code on the virtual PC.
#pragma once

#include <iosfwd>
#include <cstdint>
#include <string>
#include <vector>

class Password;

enum InfoResult { INFO_SOUND = 0, INFO_DAMAGED = 1, INFO_PASSWORD = 2 };

// Prints the report to out and the one-line fault to err (prefixed with the file's name).
InfoResult CheckImage(const std::string& path, const Password* password, std::ostream& out,
                      std::ostream& err);
// The same for the file's bytes, already read (path only names it in the report).
InfoResult CheckImage(const std::string& path, const std::vector<uint8_t>& file,
                      const Password* password, std::ostream& out, std::ostream& err);

// What the carrier's own reading code makes of an image on the virtual PC, under the stream key
// given (the password CRC XOR its reverse hash, or 0): the first track whose record is refused
// or whose decoded bytes miss their CRC, and, when asked, the decoded tracks before it.
struct CarrierReading {
    bool opened = false, header = false;
    int failedTrack = -1;       // in stream order; -1 when every track decodes
    bool failedInRead = false;  // ReadTrack refused the record (else the CRC differs)
    std::vector<uint8_t> tracks;
};
CarrierReading ReadWithCarrierCode(const std::string& path, uint16_t streamKey, bool keepTracks);
// The same for bytes already read (bytes null: the file at path).
CarrierReading ReadWithCarrierCode(const std::string& path, const std::vector<uint8_t>* bytes,
                                   uint16_t streamKey, bool keepTracks);
