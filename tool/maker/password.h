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

    // Reads the first line of the file (without CR/LF), in capitals as the program's line
    // input makes them. False with a reason when it cannot be read or cannot be typed.
    bool Load(const std::string& path, std::string& why);
    void Wipe();
    // A new image's password is only what a DOS keyboard types as keys: printable ASCII, 20h to
    // 7Eh. (Bytes from 80h on, typed with Alt and the keypad, still open older images.)
    bool Typeable(std::string& why) const;

    uint16_t Crc() const;            // Crc16 of the bytes: the header's password CRC
    uint16_t ForwardHash() const;    // the header's password hash
    uint16_t ReverseHash() const;    // completes the stream key; stored nowhere
    uint16_t StreamKey() const { return static_cast<uint16_t>(Crc() ^ ReverseHash()); }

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
