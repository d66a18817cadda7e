// password.cpp — reading, checking and hashing the password.
#include "tool/maker/password.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/image.h"

bool Password::Set(const char* bytes, size_t count, std::string& why) {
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
        if (c < 0x20) {
            Wipe();
            why = "the password holds a control character, which cannot be typed at the prompt";
            return false;
        }
        bytes_[i] = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
    }
    length_ = count;
    if (Crc() == 0) {
        // A password CRC of 0 marks an image without password: such an image would be
        // stored unprotected while its maker believes it is protected.
        Wipe();
        why = "this password cannot be used (its CRC is 0); choose another";
        return false;
    }
    return true;
}

bool Password::Typeable(std::string& why) const {
    for (size_t i = 0; i < length_; ++i)
        if (bytes_[i] < 0x20 || bytes_[i] > 0x7E) {
            why = "the password holds a character beyond printable ASCII (20h to 7Eh), which a "
                  "DOS keyboard does not type as a key";
            return false;
        }
    return true;
}

bool Password::Load(const std::string& path, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Only the first line matters; a little more than the longest password tells "too long".
    char buffer[64];
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof buffer)) {
        ssize_t n = read(fd, buffer + got, sizeof buffer - got);
        if (n < 0) {
            why = std::strerror(errno);
            close(fd);
            explicit_bzero(buffer, sizeof buffer);
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    close(fd);
    size_t length = 0;
    while (length < static_cast<size_t>(got) && buffer[length] != '\n' && buffer[length] != '\r')
        ++length;
    bool ok = Set(buffer, length, why);
    explicit_bzero(buffer, sizeof buffer);
    return ok;
}

void Password::Wipe() {
    explicit_bzero(bytes_, sizeof bytes_);
    length_ = 0;
}

uint16_t Password::Crc() const { return Crc16(bytes_, static_cast<u16>(length_)); }

uint16_t Password::ForwardHash() const {
    uint16_t h = 0;
    for (size_t i = 0; i < length_; ++i) h = static_cast<uint16_t>((h << 1) ^ bytes_[i]);
    return h;
}

uint16_t Password::ReverseHash() const {
    uint16_t h = 0;
    for (size_t i = length_; i-- > 0;) h = static_cast<uint16_t>((static_cast<uint16_t>(~h) << 1) ^ bytes_[i]);
    return h;
}
