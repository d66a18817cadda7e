// output_file.h — the files the tool reads and writes. Inputs are regular files (or standard
// input, named "-"), read no further than the largest their kind can be. Outputs are regular
// files written through a temporary file renamed into place, never over an existing file unless
// asked to, never over one of the command's inputs; or standard output, named "-".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest input of each kind, in bytes.
// An image behind a carrier: a carrier of at most 64 KiB, the header, the longest comment and
// 255 cylinders of 2 heads of the largest track record (32757 track bytes + 2, its CRC and
// length word).
constexpr size_t kImageFileMax = 65536 + 33 + 1024 + 255 * 2 * (32757 + 2 + 4);
// A comment of 1024 stored bytes, every line end written as CR LF.
constexpr size_t kCommentFileMax = 2048;
// A key script: far more keys than any run of the program reads.
constexpr size_t kKeysFileMax = 65536;
// A password file: one line of at most 19 characters, with room to tell "too long".
constexpr size_t kPasswordFileMax = 64;
// A source diskette: the largest raw image (2.88M) or an ImageDisk file of at most 84
// cylinders of 2 heads, each track no longer than a turn at 1 Mbit/s, with a comment.
constexpr size_t kSourceFileMax = 8u << 20;

// Reads a whole input of at most `limit` bytes: a regular file, or standard input for "-".
// False with a reason and a sysexits code: EX_NOINPUT when it cannot be opened or is not a
// regular file, EX_DATAERR when it is larger than limit, EX_IOERR for a read error.
bool ReadInput(const std::string& path, size_t limit, std::vector<uint8_t>& out,
               std::string& why, int& code);

// How an input is named in messages: "standard input" for "-".
std::string InputName(const std::string& path);

// At most one of the inputs may be standard input; false with a reason otherwise.
bool OneStandardInput(const std::vector<std::string>& inputs, std::string& why);

// True when both paths name the same file (device and inode), through whatever links.
bool SameFile(const std::string& a, const std::string& b);

// An output claimed before the work that fills it, so that a command refuses an output it
// cannot create before it reads, packs or runs anything. "-" is standard output (refused when
// it is a terminal). Any other path must not exist, or with force be a regular file, and must
// not be one of the inputs; the temporary file OUT.XXXXXX is created next to it at once and is
// removed by the destructor or a signal unless Commit put it in place. Commit writes
// everything, syncs and renames (keeping a replaced file's permission bits) or links it in
// place (without force: a file that appeared meanwhile is kept). Faults carry EX_CANTCREAT
// (cannot be created, exists, not a regular file, same as an input) or EX_IOERR (write error).
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool Open(const std::string& path, bool force, const std::vector<std::string>& inputs,
              std::string& why, int& code);
    bool Commit(const std::vector<const std::vector<uint8_t>*>& parts, std::string& why,
                int& code);
    bool ToStandardOutput() const { return stdout_; }

private:
    void Discard();
    std::string path_, temp_;
    int fd_ = -1;
    bool force_ = false, stdout_ = false;
};

