// output_file.cpp — whole-file reads and all-or-nothing writes.
#include "tool/formats/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool FileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    out.clear();
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    close(fd);
    return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<const std::vector<uint8_t>*>& parts,
                    bool force, std::string& why) {
    if (!force && FileExists(path)) {
        why = "exists already (use --force to replace it)";
        return false;
    }
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        why = std::string("cannot create a file there: ") + std::strerror(errno);
        return false;
    }
    temp = name.data();
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    auto fail = [&](const char* what) {
        why = std::string(what) + ": " + std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    };
    for (const std::vector<uint8_t>* part : parts) {
        size_t done = 0;
        while (done < part->size()) {
            ssize_t n = write(fd, part->data() + done, part->size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail("write error");
            }
            done += static_cast<size_t>(n);
        }
    }
    if (fsync(fd) != 0) return fail("write error");
    if (close(fd) != 0) {
        why = std::string("write error: ") + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    if (force) {
        if (rename(temp.c_str(), path.c_str()) != 0) {
            why = std::strerror(errno);
            unlink(temp.c_str());
            return false;
        }
    } else {
        // link() refuses an existing name, so a file that appeared meanwhile is kept too.
        if (link(temp.c_str(), path.c_str()) != 0) {
            why = errno == EEXIST ? "exists already (use --force to replace it)" : std::strerror(errno);
            unlink(temp.c_str());
            return false;
        }
        unlink(temp.c_str());
    }
    return true;
}
