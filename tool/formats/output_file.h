// output_file.h — files the tool writes: through a temporary file renamed into place, never
// over an existing file unless asked to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file is written whole or not at all. Without force an existing file is left alone and
// the write fails. False with a reason.
bool WriteWholeFile(const std::string& path, const std::vector<const std::vector<uint8_t>*>& parts,
                    bool force, std::string& why);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& why);

bool FileExists(const std::string& path);
