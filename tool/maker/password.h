// password.h — the password of a protected image: read from a file, checked to be typeable,
// and reduced to the values the header and the cipher need.
#pragma once

#include <cstdint>
#include <string>

// Holds the password only as long as needed; the bytes are wiped when it goes.
class Password {
public:
    Password() = default;
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    ~Password() { Wipe(); }

    // Reads the file's one line (without its CR/LF; "-" is standard input), in capitals as the
    // program's line input makes them. False with a reason when it cannot be read, holds more
    // than one line or cannot be typed (printable ASCII only); the code is EX_NOINPUT,
    // EX_IOERR or EX_DATAERR.
    bool Load(const std::string& path, std::string& why);
    bool Load(const std::string& path, std::string& why, int& code);
    void Wipe();

    uint16_t Crc() const;            // Crc16 of the bytes: the header's password CRC
    uint16_t ForwardHash() const;    // the header's password hash
    uint16_t ReverseHash() const;    // completes the stream key; stored nowhere
    uint16_t StreamKey() const { return static_cast<uint16_t>(Crc() ^ ReverseHash()); }
    // False for the passwords whose stream key is 0 (CRC equal to the reverse hash, about one
    // in 65,536): the cipher takes a key of 0 as "not enciphered", so an image made with one
    // would say it is protected and store every track as it is. Such a password still opens
    // an image that was made with it.
    bool Enciphers() const { return StreamKey() != 0; }

    // Its characters as keys typed at the program's prompt.
    template <typename Keys>
    void AppendKeys(Keys& keys) const {
        for (size_t i = 0; i < length_; ++i) keys.push_back(bytes_[i]);
    }

    // For tests: the same checks on bytes in memory.
    bool Set(const char* bytes, size_t count, std::string& why);

private:
    static constexpr size_t kMax = 19;
    unsigned char bytes_[kMax + 1] = {};
    size_t length_ = 0;
};
