// image_check.h — `selfdisk info`: what an image holds, and whether the carrier will accept it,
// judged by the carrier's own reading and decoding code on the virtual PC.
#pragma once

#include <iosfwd>
#include <cstdint>
#include <string>
#include <vector>

class Password;

#include "image/image.h"

enum InfoResult { INFO_SOUND = 0, INFO_DAMAGED = 1, INFO_PASSWORD = 2 };

// One track record as the stream holds it.
struct TrackRecordFacts {
    int cylinder = 0, head = 0;
    bool present = false;  // false: the file ends before the record's CRC and length
    bool lzhuf = false;    // else run-length
    int bytes = 0;         // the block's length
};

// What an image file holds, as far as it could be read, and the verdict on it.
struct ImageFacts {
    enum Kind { UNREAD, NOT_IMAGE, IMAGE } kind = UNREAD;
    std::string fault;          // UNREAD: why the file was not read; NOT_IMAGE/damaged: what is wrong
    int readCode = 0;           // UNREAD: the exit code of the failed read (EX_NOINPUT, ...)
    uint64_t fileBytes = 0;
    uint64_t carrierBytes = 0;  // the DOS program in front of the image
    bool headerSound = false;   // the header's CRC matches (everything below needs it)
    std::string doesNotFit;     // why no drive of the image's own type can format it ("" fits)
    ImageHeader header{};
    std::string created;        // as the program shows it: "Feb 3, 2001  04:05:06"
    std::string createdIso;     // 2001-02-03T04:05:06
    enum CommentState { NO_COMMENT, SHOWN, CUT_OFF, COMMENT_DAMAGED, TOO_LONG } comment = NO_COMMENT;
    std::vector<std::string> commentLines;  // SHOWN: the lines, as stored (code page 437)
    int tracks = 0;             // tracks with data
    std::vector<TrackRecordFacts> records;  // up to the first that is missing or cut off
    int lzhufTracks = 0, runLengthTracks = 0;
    uint64_t streamBytes = 0;   // the file's bytes behind header and comment: the track stream
    bool checked = false;       // the tracks were decoded (not for want of the password)
    InfoResult verdict = INFO_DAMAGED;
};

// Reads and checks the image; facts.kind says how far it got. NOT_IMAGE and UNREAD files
// have the verdict INFO_DAMAGED. The file is read no further than the largest image can be.
InfoResult CheckImage(const std::string& path, const Password* password, ImageFacts& facts);
// The same for the file's bytes, already read (path only names it).
InfoResult CheckImage(const std::string& path, const std::vector<uint8_t>& file,
                      const Password* password, ImageFacts& facts);

// Only what the header and the comment say, the tracks left unchecked (facts.checked false).
void ReadImageFacts(const std::string& path, ImageFacts& facts);
void ReadImageFacts(const std::string& path, const std::vector<uint8_t>& file, ImageFacts& facts);

// The same as CheckImage above, printing the summary and the track table to out and the one-line fault to err
// (prefixed with the file's name).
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
