// The files layer over the system's calls: reads and writes are complete
// whatever the system does to them, short transfers and interruptions by
// signals included; a pipe is widened when asked; only known file
// systems take writes at offsets.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "platform/files.hpp"
#include "support/descriptors.hpp"
#include "support/random_bytes.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

std::atomic<int> signals_seen{0};
void count_signal(int) { signals_seen.fetch_add(1); }

// A handler without SA_RESTART, so that a signal that arrives while the
// program's own process blocks in read or write makes the call fail with
// EINTR or end short. The files layer must go on until all is done.
class InterruptedCalls : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = count_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous_), 0);
        signals_seen = 0;
        ASSERT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
    }
    void TearDown() override {
        ::sigaction(SIGUSR1, &previous_, nullptr);
        for (int fd : pipe_) {
            if (fd >= 0) ::close(fd);
        }
    }
    struct sigaction previous_ {};
    int pipe_[2] = {-1, -1};
};

TEST_F(InterruptedCalls, ReadFullGathersDribblesAndSurvivesSignals) {
    const std::string data = pseudo_random_bytes(30000, 64);
    const pthread_t reader = ::pthread_self();
    std::thread writer([&] {
        for (std::size_t at = 0; at < data.size(); at += 500) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(200us);
            write_all_or_fail(pipe_[1], data.substr(at, 500));
        }
        ::close(pipe_[1]);
        pipe_[1] = -1;
    });
    platform::FileHandle input;
    input.adopt(pipe_[0]);
    pipe_[0] = -1;
    std::string got(data.size() + 1000, '\0');
    platform::ReadResult n = platform::read_full(input, got.data(), got.size());
    writer.join();
    ASSERT_EQ(n.length, static_cast<std::int64_t>(data.size())) << "only the end may cut a read short";
    got.resize(data.size());
    EXPECT_EQ(got, data);
    EXPECT_GT(signals_seen.load(), 0);
}

TEST_F(InterruptedCalls, WriteAllCompletesShortAndInterruptedWrites) {
    const std::string data = pseudo_random_bytes(1 << 20, 65);  // many times a pipe's room
    const pthread_t writer = ::pthread_self();
    std::string received;
    std::thread reader([&] {
        char buffer[3000];
        for (;;) {
            ::pthread_kill(writer, SIGUSR1);
            ssize_t n = ::read(pipe_[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
            if (received.size() % 7 == 0) std::this_thread::sleep_for(50us);
        }
    });
    platform::FileHandle output;
    output.adopt(pipe_[1]);
    pipe_[1] = -1;
    platform::WriteResult wrote = platform::write_all(output, data.data(), data.size());
    EXPECT_TRUE(wrote.ok);
    EXPECT_EQ(wrote.stored, data.size());
    output.close_quietly();
    reader.join();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
    EXPECT_GT(signals_seen.load(), 0);
}

// A read that fails part way (here a socket whose wait for more bytes
// times out) says how many bytes it read into the buffer first.
TEST(Reads, AFailedReadSaysWhatItReadBeforeTheFailure) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const struct timeval wait_for {0, 20000};
    ASSERT_EQ(::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &wait_for, sizeof wait_for), 0);
    const std::string data = pseudo_random_bytes(1000, 66);
    write_all_or_fail(ends[1], data);
    platform::FileHandle input;
    input.adopt(ends[0]);
    std::string got(3000, '\0');
    platform::ReadResult read = platform::read_full(input, got.data(), got.size());
    ::close(ends[1]);
    EXPECT_EQ(read.length, -1);
    EXPECT_TRUE(read.error == EAGAIN || read.error == EWOULDBLOCK) << read.error;
    EXPECT_EQ(read.before_failure, data.size());
    EXPECT_TRUE(got.compare(0, data.size(), data) == 0);
}

// A pipe is widened to what is asked (the system's limit for a user is
// 1 MiB by default), never narrowed; anything else is left as it is.
TEST(WidenPipe, APipeHoldsWhatWasAskedAndNothingElseChanges) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    platform::FileHandle reader, writer;
    reader.adopt(ends[0]);
    writer.adopt(ends[1]);
    platform::widen_pipe(reader, 1 << 20);
    EXPECT_EQ(::fcntl(writer.fd(), F_GETPIPE_SZ), 1 << 20) << "both ends share the pipe";
    platform::widen_pipe(writer, 1 << 16);
    EXPECT_EQ(::fcntl(reader.fd(), F_GETPIPE_SZ), 1 << 20);

    platform::FileHandle file;
    ASSERT_TRUE(platform::open_for_reading(file, "/dev/null"));
    platform::widen_pipe(file, 1 << 20);
    EXPECT_TRUE(file.is_open());
}

// Writes at offsets are taken only where the file system is known to
// store them so: a file in memory is told from a disk's, and what is no
// file on such a system (a pipe, the system's own files) is never taken
// for one, as a wrong answer writes a wrong file.
TEST(AnyOrder, OnlyAKnownFileSystemTakesWritesAtOffsets) {
    platform::FileHandle system_file;
    ASSERT_TRUE(platform::open_for_reading(system_file, "/proc/self/status"));
    EXPECT_EQ(platform::takes_writes_in_any_order(system_file), platform::AnyOrder::not_known);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    platform::FileHandle reader, writer;
    reader.adopt(ends[0]);
    writer.adopt(ends[1]);
    EXPECT_EQ(platform::takes_writes_in_any_order(writer), platform::AnyOrder::not_known);

    struct statfs shm;
    if (::statfs("/dev/shm", &shm) != 0 || static_cast<unsigned long>(shm.f_type) != 0x01021994ul) {
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    }
    char name[] = "/dev/shm/quelm-any-order-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    platform::FileHandle in_memory;
    in_memory.adopt(fd);
    EXPECT_EQ(platform::takes_writes_in_any_order(in_memory), platform::AnyOrder::in_memory);
}

}  // namespace
