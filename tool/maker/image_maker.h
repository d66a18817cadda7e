// image_maker.h — building the image behind the carrier: header, comment, track records.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "tool/formats/source_image.h"

class Password;

enum class Coding { Auto, Lzhuf, RunLength };

struct MakeSettings {
    int driveType = -1;          // -1: from the source
    int density = -1;
    int interleave = -1;
    bool skewGiven = false;
    int skew = 0;
    int cylindersWithData = -1;  // -1: every cylinder
    Coding coding = Coding::Auto;
    bool dateGiven = false;      // false: the source file's modification time
    uint16_t dosTime = 0, dosDate = 0;
};

struct TrackCoding {
    bool lzhuf = false;
    size_t blockBytes = 0;
};

struct MadeImage {
    std::vector<uint8_t> bytes;         // header, comment and track stream
    std::vector<TrackCoding> tracks;    // cylinder-major, head-minor
    std::vector<std::string> warnings;
};

// DOS packed time and date of a moment, in local time; clamped to 1980..2107.
void DosDateTime(std::time_t when, uint16_t& time, uint16_t& date);

// The DOS time and date of "YYYY-MM-DDTHH:MM:SS" (ISO 8601, as the clock shows it: DOS keeps no
// time zone; odd seconds go down to even ones as DOS stores them). False with a reason for any
// other form, a day the calendar lacks, or a year DOS cannot hold (before 1980, after 2107).
bool DosDateTimeOfIso(const std::string& text, uint16_t& time, uint16_t& date, std::string& why);

// The DOS time and date of a SOURCE_DATE_EPOCH value: seconds since 1970 in UTC, so that the
// same value gives the same image in every time zone. False with a reason as above.
bool DosDateTimeOfEpoch(const std::string& text, uint16_t& time, uint16_t& date, std::string& why);

// Turns a comment text into the stored comment: lines ended by NUL instead of LF (a CR before
// the LF dropped). False when it is longer than the program shows.
bool CommentFromText(const std::vector<uint8_t>& text, std::vector<uint8_t>& comment,
                     std::string& why);

struct ImageHeader;
// Whether a drive of the header's own type can hold the diskette at the header's density:
// the recording exists, the cylinders are within the head's reach, and the program's format
// (with the gap it computes) fits one turn of the track. False with the arithmetic in `why`.
bool DisketteFitsDrive(const ImageHeader& h, std::string& why);

// Builds the image. False with a reason fit to follow the source's name.
bool MakeImage(const SourceImage& source, const MakeSettings& settings,
               const std::vector<uint8_t>& comment, const Password* password, MadeImage& out,
               std::string& why);
