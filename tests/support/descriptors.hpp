// Reading and writing whole texts through POSIX descriptors, for tests
// that feed the program or read its screen themselves.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace testing_support {

// Everything until the end (or a failure), interruptions retried.
inline std::string read_to_end(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// All of `data`, or a test failure that says why not.
inline void write_all_or_fail(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ADD_FAILURE() << "write: " << std::strerror(errno);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace testing_support
