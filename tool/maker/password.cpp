// password.cpp — reading, checking and hashing the password.
#include "tool/maker/password.h"

#include <sysexits.h>

#include <cstring>
#include <vector>

#include "image/image.h"
#include "tool/formats/output_file.h"

bool Password::Set(const char* bytes, size_t count, std::string& why) {
    // Clearing first means a refused password never leaves an earlier one in the buffer.
    Wipe();
    if (count == 0) {
        why = "the password is empty";
        return false;
    }
    if (count > kMax) {
        why = "the password is longer than 19 characters";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F) {
            // Wiped here because the bytes before this one have already been copied in.
            Wipe();
            why = "the password holds a control character, which cannot be typed at the prompt";
            return false;
        }
        if (c > 0x7F) {
            Wipe();
            why = "the password holds a character beyond printable ASCII (20h to 7Eh), which a DOS "
                  "keyboard does not type as a key";
            return false;
        }
        // Lowercase letters are stored as capitals, as the program's line input gives them, so
        // "abc" and "ABC" give the same CRC and hashes.
        bytes_[i] = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
    }
    length_ = count;
    // Crc reads length_, so the length must be set before this check.
    if (Crc() == 0) {
        // A password CRC of 0 marks an image without password: such an image would be
        // stored unprotected while its maker believes it is protected.
        Wipe();
        why = "this password cannot be used (its CRC is 0); choose another";
        return false;
    }
    return true;
}

bool Password::Load(const std::string& path, std::string& why) {
    int code;
    return Load(path, why, code);
}

bool Password::Load(const std::string& path, std::string& why, int& code) {
    std::vector<uint8_t> file;
    if (!ReadInput(path, kPasswordFileMax, file, why, code)) {
        // Only a data error from ReadInput is given this reason: the file exceeds
        // kPasswordFileMax.
        if (code == EX_DATAERR) why = "the password file is longer than a line of 19 characters";
        return false;
    }
    // Past a successful read, every failure is about the file's content.
    code = EX_DATAERR;
    size_t length = 0;
    while (length < file.size() && file[length] != '\n' && file[length] != '\r') ++length;
    // One line, ended by LF, CR LF or nothing: a second line is not silently dropped.
    size_t end = length;
    // For "abc\r\n": length is 3, end reaches 5, which is the size, so it is accepted; "abc\n\n"
    // stops at 4 of 5 and is refused.
    if (end < file.size() && file[end] == '\r') ++end;
    if (end < file.size() && file[end] == '\n') ++end;
    bool ok = false;
    if (end != file.size())
        why = "the password file holds more than one line; it must hold the password alone";
    else
        ok = Set(reinterpret_cast<const char*>(file.data()), length, why);
    // The read buffer held the password, so it is cleared on every path once the file was read.
    explicit_bzero(file.data(), file.size());
    return ok;
}

void Password::Wipe() {
    explicit_bzero(bytes_, sizeof bytes_);
    length_ = 0;
}

// length_ is at most 19, so the cast to u16 loses nothing.
uint16_t Password::Crc() const { return Crc16(bytes_, static_cast<u16>(length_)); }

uint16_t Password::ForwardHash() const { return ::ForwardHash(bytes_, static_cast<u16>(length_)); }

uint16_t Password::ReverseHash() const { return ::ReverseHash(bytes_, static_cast<u16>(length_)); }
