// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// An anonymous in-memory file, so the reader and writer of extbatch can be
// driven in a unit test without touching any real path.
#pragma once

#include <sys/mman.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class MemoryFile {
public:
    explicit MemoryFile(const std::string &bytes = "") : fd_(memfd_create("test", MFD_CLOEXEC))
    {
        if (!bytes.empty() && write(fd_, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
            abort();
        lseek(fd_, 0, SEEK_SET);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    int fd() const { return fd_; }

    std::string bytes() const
    {
        std::string all;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(fd_, buffer, sizeof buffer, at)) > 0; at += n)
            all.append(buffer, (size_t)n);
        return all;
    }

private:
    int fd_;
};
