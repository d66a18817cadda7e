// output_file.cpp — bounded reads of regular files or standard input, and all-or-nothing writes.
#include "tool/formats/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/formats/cleanup.h"

namespace {

// Records the reason and the sysexits code and returns false, so each failure site can end with a
// single `return Fail(...)`.
bool Fail(std::string& why, int& code, const std::string& reason, int fault) {
    why = reason;
    code = fault;
    return false;
}

std::string Bytes(size_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

bool ReadInput(const std::string& path, size_t limit, std::vector<uint8_t>& out,
               std::string& why, int& code) {
    // Cleared first, so every failure path leaves `out` empty.
    out.clear();
    int fd = STDIN_FILENO;
    if (path != "-") {
        // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return Fail(why, code, std::strerror(errno), EX_NOINPUT);
        struct stat st{};
        // When fstat fails, `st` stays value-initialised with a mode of 0, so S_ISDIR is false and
        // the message becomes "not a regular file".
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return Fail(why, code, S_ISDIR(st.st_mode) ? "is a directory, not a regular file"
                                                       : "not a regular file",
                        EX_NOINPUT);
        }
        // A file larger than the bound is refused without reading it (a sparse file of
        // gigabytes costs nothing).
        if (static_cast<unsigned long long>(st.st_size) > limit) {
            close(fd);
            return Fail(why, code, "larger than " + Bytes(limit) + ", more than such a file can be",
                        EX_DATAERR);
        }
        // The descriptor is known to be a regular file by now, so O_NONBLOCK is cleared and the
        // reads below are ordinary blocking reads.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // Read to the bound plus one byte: a byte beyond the bound refuses the input, whatever
    // the rest (a pipe or a file still growing).
    out.reserve(limit + 1 < 65536 ? limit + 1 : 65536);
    uint8_t buffer[65536];
    bool ok = true;
    while (ok) {
        // Room never reaches zero, because the loop ends once size passes limit. With limit 64, at
        // most 65 bytes are asked for in all, and a 65th byte that arrives is refused.
        size_t room = limit + 1 - out.size();
        ssize_t n = read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
        // An interrupted read is retried without counting as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = Fail(why, code, "read error: " + std::string(std::strerror(errno)), EX_IOERR);
        else if (n == 0) break;
        else out.insert(out.end(), buffer, buffer + n);
        if (ok && out.size() > limit)
            ok = Fail(why, code, "larger than " + Bytes(limit) + ", more than such a file can be",
                      EX_DATAERR);
    }
    // The stack buffer is wiped on every path, not only on failure.
    explicit_bzero(buffer, sizeof buffer);
    // Standard input is left open, and only a descriptor this function opened is closed.
    if (fd != STDIN_FILENO) close(fd);
    if (!ok) {
        // On failure the partial data is overwritten before the vector is emptied.
        explicit_bzero(out.data(), out.size());
        out.clear();
    }
    return ok;
}

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool OneStandardInput(const std::vector<std::string>& inputs, std::string& why) {
    int dashes = 0;
    // Counts exact "-" entries only.
    for (const std::string& input : inputs) dashes += input == "-";
    if (dashes > 1) why = "only one input can be standard input (-)";
    return dashes <= 1;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // stat follows symbolic links. "-", or a path that cannot be stat'ed (such as an output not
    // yet created), is never the same file as anything.
    if (a == "-" || b == "-" || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

OutputFile::~OutputFile() { Discard(); }

// Can be called repeatedly. It passes nullptr to CleanUpTemporary, the same call that Open makes
// with the temporary's name, before unlinking that name.
void OutputFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        CleanUpTemporary(nullptr);
        unlink(temp_.c_str());
        temp_.clear();
    }
}

bool OutputFile::Open(const std::string& path, bool force, const std::vector<std::string>& inputs,
                      std::string& why, int& code) {
    // Reopening drops any temporary file left by an earlier Open.
    Discard();
    path_ = path;
    force_ = force;
    stdout_ = path == "-";
    if (stdout_) {
        // An output of "-" creates nothing on disk. Commit writes straight to descriptor 1.
        if (isatty(STDOUT_FILENO))
            return Fail(why, code, "standard output is a terminal; redirect it or name a file",
                        EX_CANTCREAT);
        return true;
    }
    // The inputs are checked before any file is created.
    for (const std::string& input : inputs)
        if (SameFile(path, input))
            return Fail(why, code, "is the same file as the input " + input + "; name another output",
                        EX_CANTCREAT);
    struct stat st;
    // lstat does not follow a link, so a symbolic link at the output path is refused rather than
    // written through.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Fail(why, code,
                        std::string(S_ISLNK(st.st_mode) ? "is a symbolic link"
                                    : S_ISDIR(st.st_mode) ? "is a directory"
                                                          : "exists and is not a regular file") +
                            "; only regular files are written",
                        EX_CANTCREAT);
        if (!force) return Fail(why, code, "exists already (use --force to replace it)", EX_CANTCREAT);
    }
    CleanUpOnSignals();
    std::string temp = path + ".XXXXXX";
    // mkostemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // name.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        return Fail(why, code, std::string("cannot create a file there: ") + std::strerror(errno),
                    EX_CANTCREAT);
    temp_ = name.data();
    CleanUpTemporary(temp_.c_str());
    // The umask can only be read by setting it, so it is set and then restored. fchmod then gives
    // the temporary file the mode a plain create would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return true;
}

bool OutputFile::Commit(const std::vector<const std::vector<uint8_t>*>& parts, std::string& why,
                        int& code) {
    const int fd = stdout_ ? STDOUT_FILENO : fd_;
    if (fd < 0) return Fail(why, code, "no output open", EX_CANTCREAT);
    // Any fault after this point removes the temporary file before reporting.
    auto fail = [&](const std::string& reason, int fault) {
        Discard();
        return Fail(why, code, reason, fault);
    };
    for (const std::vector<uint8_t>* part : parts) {
        size_t done = 0;
        while (done < part->size()) {
            // A short write leaves the remainder for the next pass.
            ssize_t n = write(fd, part->data() + done, part->size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail("write error: " + std::string(std::strerror(errno)), EX_IOERR);
            }
            done += static_cast<size_t>(n);
        }
    }
    if (stdout_) return true;
    if (fsync(fd_) != 0) return fail("write error: " + std::string(std::strerror(errno)), EX_IOERR);
    struct stat st;
    // The output path is examined again, since it may have changed after Open.
    bool replacing = lstat(path_.c_str(), &st) == 0;
    if (replacing && !S_ISREG(st.st_mode))
        return fail("exists and is not a regular file; only regular files are written", EX_CANTCREAT);
    // The replaced file's permission bits are kept (not set-user-ID, set-group-ID or sticky: a
    // diskette image is no program to run as its owner); a new file gets what the umask leaves.
    if (replacing && force_) fchmod(fd_, st.st_mode & 0777);
    int closed = close(fd_);
    // Reset before the result is checked, so Discard cannot close the descriptor a second time.
    fd_ = -1;
    if (closed != 0) return fail("write error: " + std::string(std::strerror(errno)), EX_IOERR);
    if (force_) {
        // rename replaces an existing file at the path in one step.
        if (rename(temp_.c_str(), path_.c_str()) != 0)
            return fail(std::strerror(errno), EX_CANTCREAT);
    } else {
        // link() refuses an existing name, so a file that appeared meanwhile is kept too.
        if (link(temp_.c_str(), path_.c_str()) != 0)
            return fail(errno == EEXIST ? "exists already (use --force to replace it)"
                                        : std::strerror(errno),
                        EX_CANTCREAT);
        // Once linked, the output lives under path_, and the temporary name is dropped.
        unlink(temp_.c_str());
    }
    // From here on, neither Discard nor a signal removes the committed file.
    CleanUpTemporary(nullptr);
    temp_.clear();
    return true;
}

