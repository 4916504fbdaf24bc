// Encrypting and decrypting files through the built program: what it
// prints, the status, and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;

const std::string PHRASE = "/Pcorrect horse battery staple";

std::uint64_t fnv1a(const std::string& data) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : data) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string pattern(std::size_t length) {
    std::string data(length, '\0');
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(i * 131 + 7);
    return data;
}

class FileStream : public ProgramTest {};

TEST_F(FileStream, LengthsAroundPiecesAndBlocks) {
    constexpr std::size_t PIECE = filecrypt::PIECE_SIZE;
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                          std::size_t{9}, PIECE - 1, PIECE, PIECE + 1, 2 * PIECE, 2 * PIECE + 7233}) {
        SCOPED_TRACE(n);
        std::string plain = pseudo_random_bytes(n, static_cast<unsigned>(n));
        std::string p = "p" + std::to_string(n), e = "e" + std::to_string(n),
                    d = "d" + std::to_string(n);
        write_file(dir.file(p), plain);
        RunResult enc = quelm({"/E", p, e, PHRASE});
        EXPECT_EQ(enc.status, 0);
        EXPECT_EQ(enc.out, run_header("Encrypting", p, e) + progress(n, "encrypted") + "\n");
        RunResult dec = quelm({"/D", e, d, PHRASE});
        EXPECT_EQ(dec.status, 0);
        EXPECT_EQ(dec.out, run_header("Decrypting", e, d) + progress(n, "decrypted") + "\n");
        EXPECT_EQ(read_file(dir.file(e)).size(), n);
        EXPECT_EQ(read_file(dir.file(d)), plain);
        EXPECT_EQ(read_file(dir.file(p)), plain);
    }
}

// The same stream as the in-memory known answers: the file layer adds and
// drops nothing.
TEST_F(FileStream, EncryptedFileMatchesKnownAnswer) {
    write_file(dir.file("plain"), pattern(40000));
    ASSERT_EQ(quelm({"/S", "/E", "plain", "enc", PHRASE}).status, 0);
    std::string enc = read_file(dir.file("enc"));
    EXPECT_EQ(fnv1a(enc), 0x59eed94ca53490f9ull);
}

TEST_F(FileStream, UpToOneBlockBothDirectionsGiveTheSameBytes) {
    write_file(dir.file("p"), "12345678");
    ASSERT_EQ(quelm({"/S", "/E", "p", "e", PHRASE}).status, 0);
    ASSERT_EQ(quelm({"/S", "/D", "p", "d", PHRASE}).status, 0);
    EXPECT_EQ(read_file(dir.file("e")), read_file(dir.file("d")));
}

TEST_F(FileStream, WrongPassPhraseGivesOtherBytesSilently) {
    std::string plain = pseudo_random_bytes(1000, 5);
    write_file(dir.file("p"), plain);
    ASSERT_EQ(quelm({"/S", "/E", "p", "e", PHRASE}).status, 0);
    RunResult wrong = quelm({"/S", "/D", "e", "d", "/Pnot the phrase"});
    EXPECT_EQ(wrong.status, 0);
    EXPECT_EQ(wrong.out, "");
    std::string got = read_file(dir.file("d"));
    EXPECT_EQ(got.size(), plain.size());
    EXPECT_NE(got, plain);
}

TEST_F(FileStream, OutputIsOwnerOnly) {
    write_file(dir.file("p"), "data");
    RunOptions open_umask;
    open_umask.shell_prefix = "umask 000";
    RunResult r = quelm({"/S", "/E", "p", "e", PHRASE}, open_umask);
    ASSERT_EQ(r.status, 0);
    struct stat info;
    ASSERT_EQ(::stat(dir.file("e").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(FileStream, InputThatCannotBeOpened) {
    std::filesystem::create_directory(dir.file("folder"));
    write_file(dir.file("file"), "plain");
    struct Case {
        std::string in;
        std::string reason;
    } cases[] = {
        {"missing", NO_SUCH_FILE},
        {"folder", IS_A_DIRECTORY},
        {"no/such/place", NO_SUCH_FILE},
        {"file/below", NOT_A_DIRECTORY},
    };
    for (const auto& c : cases) {
        RunResult r = quelm({"/E", c.in, "out", PHRASE});
        EXPECT_EQ(r.status, 13) << c.in;
        EXPECT_EQ(r.out, run_header("Encrypting", c.in, "out") + "Can't open " + c.in + "\n" +
                             c.reason);
        EXPECT_EQ(files(), (std::vector<std::string>{"file", "folder"})) << c.in;
    }
}

TEST_F(FileStream, UnreadableInput) {
    write_file(dir.file("secret"), "x");
    ::chmod(dir.file("secret").c_str(), 0);
    // Root reads whatever the mode: then the program runs as an ordinary user.
    ::chmod(dir.path().c_str(), 0777);
    RunOptions unprivileged;
    unprivileged.run_as_uid = NOBODY_UID;
    RunResult r = quelm({"/S", "/E", "secret", "out", PHRASE}, unprivileged);
    if (::geteuid() == 0 && unprivileged_run_failed_to_start(r)) {
        GTEST_SKIP() << "the program cannot be started as an unprivileged user here";
    }
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "Can't open secret\n" + PERMISSION_DENIED);
    EXPECT_FALSE(file_exists(dir.file("out")));
}

// "Output file cannot already exist." only when the name is taken, by any
// kind of entry; for every other reason the system's.
TEST_F(FileStream, OutputThatCannotBeCreated) {
    write_file(dir.file("in"), "plain");
    write_file(dir.file("taken"), "keep me");
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_symlink("target-that-does-not-exist", dir.file("dangling"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::vector<std::string> before = files();
    struct Case {
        std::string out;
        std::string second_line;
    } cases[] = {
        {"taken", NAME_TAKEN},
        {"folder", NAME_TAKEN},
        {"folder/", NAME_TAKEN},
        {"in", NAME_TAKEN},  // the input itself
        {"dangling", NAME_TAKEN},
        {"fifo", NAME_TAKEN},
        {"no/such/out", NO_SUCH_FILE},
        {"taken/out", NOT_A_DIRECTORY},
        {"missing/", IS_A_DIRECTORY},
    };
    for (const auto& c : cases) {
        RunResult r = quelm({"/D", "in", c.out, PHRASE});
        EXPECT_EQ(r.status, 14) << c.out;
        EXPECT_EQ(r.out, run_header("Decrypting", "in", c.out) + "Can't open " + c.out + "\n" +
                             c.second_line);
        EXPECT_EQ(files(), before) << c.out;
    }
    EXPECT_EQ(read_file(dir.file("taken")), "keep me");
    EXPECT_EQ(read_file(dir.file("in")), "plain");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
    EXPECT_FALSE(file_exists(dir.file("target-that-does-not-exist")));
}

// A folder the user may not write to: the system's reason, and nothing
// made in it.
TEST_F(FileStream, OutputInAReadOnlyFolder) {
    write_file(dir.file("in"), "plain");
    std::filesystem::create_directory(dir.file("closed"));
    ::chmod(dir.file("closed").c_str(), 0555);
    // Root writes anywhere: then the program runs as an ordinary user.
    ::chmod(dir.path().c_str(), 0755);
    RunOptions unprivileged;
    unprivileged.run_as_uid = NOBODY_UID;
    RunResult r = quelm({"/E", "in", "closed/out", PHRASE}, unprivileged);
    if (::geteuid() == 0 && unprivileged_run_failed_to_start(r)) {
        GTEST_SKIP() << "the program cannot be started as an unprivileged user here";
    }
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.out, run_header("Encrypting", "in", "closed/out") + "Can't open closed/out\n" +
                         PERMISSION_DENIED);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("closed")));
}

TEST_F(FileStream, ExistingSymbolicLinkIsNotFollowed) {
    write_file(dir.file("in"), "plain");
    std::filesystem::create_symlink("target-that-does-not-exist", dir.file("link"));
    RunResult r = quelm({"/S", "/E", "in", "link", PHRASE});
    EXPECT_EQ(r.status, 14);
    EXPECT_FALSE(file_exists(dir.file("target-that-does-not-exist")));
}

// A read that fails after the input opened must not pass for the end of
// the input.
TEST_F(FileStream, FailedReadIsAnError) {
    // Opens fine, but every read of it fails. "/proc/..." would be /P with
    // its text, so the file is named through a link.
    std::filesystem::create_symlink("/proc/self/clear_refs", dir.file("refs"));
    RunResult r = quelm({"/E", "refs", "out", PHRASE});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, run_header("Encrypting", "refs", "out") + "Error reading refs\n" +
                         "Invalid argument\n");
    EXPECT_EQ(read_file(dir.file("out")), "") << "what was written, nothing, stays";
}

TEST_F(FileStream, PieceBufferRefusedIsOutOfMemory) {
    if (UNDER_THREAD_SANITIZER) {
        GTEST_SKIP() << "ThreadSanitizer serves malloc itself, so a preloaded malloc is never asked";
    }
    if (UNDER_ADDRESS_SANITIZER) {
        GTEST_SKIP() << "the sanitizer's allocator cannot be replaced by a preloaded one";
    }
    write_file(dir.file("in"), "plain");
    RunOptions no_memory;
    no_memory.env["LD_PRELOAD"] = FAIL_PIECE_ALLOC_LIBRARY;
    RunResult r = quelm({"/E", "in", "out", PHRASE}, no_memory);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, run_header("Encrypting", "in", "out") + "Out of memory.\n");
    EXPECT_FALSE(file_exists(dir.file("out")));
}

// Status 0 must mean every byte is on disk: a failed flush is reported.
TEST_F(FileStream, FailedFlushToDiskIsAnError) {
    write_file(dir.file("in"), "plain");
    RunOptions failing_disk;
    failing_disk.env["LD_PRELOAD"] = FAIL_FSYNC_LIBRARY;
    // A sanitizer runtime must otherwise come first among the libraries.
    failing_disk.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    RunResult r = quelm({"/E", "in", "out", PHRASE}, failing_disk);
    EXPECT_EQ(r.status, 15);
    EXPECT_EQ(r.out, run_header("Encrypting", "in", "out") + count_before_error(5, "encrypted") +
                         "Error closing out\n" + INPUT_OUTPUT_ERROR);
    EXPECT_EQ(read_file(dir.file("out")).size(), 5u) << "what was written stays";
    EXPECT_EQ(read_file(dir.file("in")), "plain");
}

TEST_F(FileStream, PipedInputGivesTheSameBytesAsAFile) {
    std::string plain = pseudo_random_bytes(40000, 8);
    write_file(dir.file("p"), plain);
    ASSERT_EQ(quelm({"/S", "/E", "p", "from-file", PHRASE}).status, 0);
    std::filesystem::create_symlink("/dev/stdin", dir.file("stdin"));
    RunOptions piped;
    piped.stdin_data = plain;
    RunResult r = quelm({"/E", "stdin", "from-pipe", PHRASE}, piped);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_header("Encrypting", "stdin", "from-pipe") +
                         progress(40000, "encrypted") + "\n");
    EXPECT_EQ(read_file(dir.file("from-pipe")), read_file(dir.file("from-file")));
}

TEST_F(FileStream, NamesArePassedAndPrintedAsGiven) {
    const std::string odd = "naïve file %s %lu \t.txt";
    write_file(dir.file(odd), "content");
    RunResult r = quelm({"/E", odd, "out\x01file", PHRASE});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_header("Encrypting", odd, "out\x01file") + progress(7, "encrypted") + "\n");
    EXPECT_TRUE(file_exists(dir.file("out\x01file")));
}

}  // namespace
