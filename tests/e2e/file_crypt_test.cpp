// The file operation's faults that only a preloaded library can bring about,
// through the built program: the piece buffer refused, the flush to disk
// failing. The other cases of the file operation are in the case table
// (tests/cases/file_crypt.cases).
#include <gtest/gtest.h>

#include <string>

#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;

const std::string PHRASE = "/Pcorrect horse battery staple";

class FileStream : public ProgramTest {};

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
    EXPECT_EQ(r.out, run_header("Encrypting", "in", "out"));
    EXPECT_EQ(r.err, OUT_OF_MEMORY);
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
    EXPECT_EQ(r.out, run_header("Encrypting", "in", "out") + count_before_error(5, "encrypted"));
    EXPECT_EQ(r.err, named("ERROR_CLOSING", "out") + INPUT_OUTPUT_ERROR);
    EXPECT_EQ(files(), std::vector<std::string>{"in"}) << "a failed run leaves nothing";
    EXPECT_EQ(read_file(dir.file("in")), "plain");
}

}  // namespace
