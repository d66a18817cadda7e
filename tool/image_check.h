// image_check.h — `selfdisk info`: what an image holds, and whether the carrier will accept it,
// judged by the carrier's own reading and decoding code on the virtual PC.
#pragma once

#include <iosfwd>
#include <string>

class Password;

enum InfoResult { INFO_SOUND = 0, INFO_DAMAGED = 1, INFO_PASSWORD = 2 };

// Prints the report to out and the one-line fault to err (prefixed with the file's name).
InfoResult CheckImage(const std::string& path, const Password* password, std::ostream& out,
                      std::ostream& err);
