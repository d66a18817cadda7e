// image_report.h — info's listings of an image's facts, and the names and numbers every
// listing of the tool writes the same way.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

struct ImageFacts;

// The summary (geometry, drive type, density, date, password, comment, tracks by coding, stored
// size and ratio, verdict), the table of tracks, and everything as one JSON object.
void PrintSummary(const ImageFacts& facts, const std::string& path, std::ostream& out);
void PrintTrackTable(const ImageFacts& facts, std::ostream& out);
void PrintJson(const ImageFacts& facts, const std::string& path, std::ostream& out);

// The drive type names of every option and every output: "360K", "1.2M", "720K", "1.44M",
// "8inch", "2.88M" for DriveType 1..6.
extern const char* const kDriveTypeNames[6];
// The name of a DriveType, or "unknown".
std::string DriveTypeName(int type);

// A count with thousands separated by commas: 1,474,560.
std::string Grouped(uint64_t n);

// A JSON string of text, control codes escaped; cp437: the bytes from 80h are characters of
// code page 437 (a comment's), else they are taken as they are (UTF-8 of a host file name).
std::string JsonString(const std::string& text, bool cp437 = false);
