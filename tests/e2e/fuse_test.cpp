// The output on file systems that a server in user space keeps (FUSE):
// FAT through fusefat, which stores a write that begins past the end of
// the file in the wrong place, and ext4 through fuse2fs, whose library
// keeps a name removed from a file it still counts open as .fuse_hidden*.
// A decryption large enough for threads comes out whole on any number of
// processors, from a file or from standard input, and every failed run
// leaves nothing in the folder, no .fuse_hidden* either. Each test mounts images of its own; without FUSE
// they skip, and so they do without its tools (Debian: fusefat, fuse2fs,
// dosfstools), except where every tool is required (QUELM_REQUIRE_TOOLS,
// as in CI): there they fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/encrypt.hpp"
#include "support/program.hpp"

namespace {

using namespace testing_support;

const std::string PHRASE = "correct horse battery";

constexpr long FUSE_MAGIC = 0x65735546;

int shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file system image of its own, mounted through its FUSE server while
// this lives.
class FuseMount {
public:
    // `kind`: "fat" or "ext4"; `mib`: the image's size.
    FuseMount(const std::string& folder, const std::string& kind, int mib)
        : image_(folder + "/" + kind + ".img"), point_(folder + "/" + kind) {
        std::filesystem::create_directory(point_);
        const std::string make = kind == "fat" ? "mkfs.vfat" : "mkfs.ext4 -q -F";
        const std::string serve = kind == "fat" ? "fusefat -o rw+" : "fuse2fs -o fakeroot";
        const std::string command = "truncate -s " + std::to_string(mib) + "M " + image_ + " && " +
                                    make + " " + image_ + " >/dev/null 2>&1 && " + serve + " " +
                                    image_ + " " + point_ + " >/dev/null 2>&1";
        struct statfs info;
        mounted_ = shell(command) == 0 && ::statfs(point_.c_str(), &info) == 0 &&
                   info.f_type == FUSE_MAGIC;
    }
    ~FuseMount() {
        if (mounted_) shell("fusermount -u " + point_ + " 2>/dev/null || umount " + point_);
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return point_; }
    std::string file(const std::string& name) const { return point_ + "/" + name; }

    // The names in the mount's root, but lost+found.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(point_)) {
            std::string name = entry.path().filename().string();
            if (name != "lost+found") found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::string image_;
    std::string point_;
    bool mounted_ = false;
};

bool tools_present() {
    return shell("{ command -v fusefat && command -v fuse2fs && command -v mkfs.vfat && "
                 "command -v mkfs.ext4 && command -v fusermount && command -v taskset; } "
                 ">/dev/null 2>&1") == 0;
}

class Fuse : public ProgramTest {
protected:
    // Mounts one of each kind; false (the test skipped, or failed where
    // every tool is required) where that cannot be done.
    bool mount(int mib) {
        // No FUSE in the system at all (a container without /dev/fuse):
        // nothing to test.
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return false;
        const char* why = nullptr;
        if (!tools_present()) {
            why = "FUSE, fusefat, fuse2fs, mkfs.vfat or mkfs.ext4 is missing";
        } else {
            fat_ = std::make_unique<FuseMount>(dir.path(), "fat", mib);
            ext4_ = std::make_unique<FuseMount>(dir.path(), "ext4", mib);
            if (!fat_->mounted() || !ext4_->mounted()) why = "a FUSE image could not be mounted";
        }
        if (why == nullptr) return true;
        if (std::getenv("QUELM_REQUIRE_TOOLS") != nullptr) ADD_FAILURE() << why;
        return false;
    }
    void TearDown() override {
        fat_.reset();
        ext4_.reset();
    }

    // The program on `processors` processors (0: all), in the folder, its
    // standard input `input` where one is named.
    // `preload`: a library loaded into the program alone, not into the
    // shell that holds it to the processors (under a sanitizer the shell
    // could not load an instrumented one).
    RunResult run_on(unsigned processors, const std::vector<std::string>& args,
                     const EnvChanges& env = {}, const std::string& input = "",
                     const std::string& preload = "") {
        RunOptions options;
        options.env = env;
        auto then = [&](const std::string& step) {
            options.shell_prefix += (options.shell_prefix.empty() ? "" : "; ") + step;
        };
        if (processors != 0) then("taskset -pc 0-" + std::to_string(processors - 1) + " $$ >/dev/null");
        if (!input.empty()) then("exec <'" + input + "'");
        if (!preload.empty()) {
            if (options.shell_prefix.empty()) {
                options.env["LD_PRELOAD"] = preload;
            } else {
                then("export LD_PRELOAD='" + preload + "'");
            }
        }
        return quelm(args, options);
    }

    std::unique_ptr<FuseMount> fat_;
    std::unique_ptr<FuseMount> ext4_;
};

// What a failed run may leave: nothing but what was there. The server
// takes the file's release after the process has gone, and until then a
// name removed from an open file may stand as .fuse_hidden*: what counts
// is what is still there once it has caught up (a few seconds at most).
void expect_nothing_left(const FuseMount& mount, const std::vector<std::string>& before) {
    for (int wait = 0; wait < 50 && mount.names() != before; ++wait) ::usleep(100 * 1000);
    EXPECT_EQ(mount.names(), before) << "in " << mount.path();
}

TEST_F(Fuse, DecryptionOnThreadsComesOutWhole) {
    if (!mount(96)) GTEST_SKIP() << "no FUSE here";
    // Large enough to be read ahead on threads, and not a whole number of
    // batches or blocks.
    const std::string plain = pseudo_random_bytes((9 << 20) + 18, 91);
    const std::string encrypted = encrypted_under(PHRASE, plain);
    for (const FuseMount* mount : {fat_.get(), ext4_.get()}) {
        write_file(mount->file("enc"), encrypted);
        for (unsigned processors : {2u, 0u}) {
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(::testing::Message() << mount->path() << ", " << processors
                                                  << " processors (0: all), round " << round);
                RunResult r = run_on(processors, {"/S", "/D", mount->file("enc"), mount->file("out"),
                                                  "/P" + PHRASE});
                EXPECT_EQ(r.status, 0);
                EXPECT_TRUE(file_exists(mount->file("out")) && read_file(mount->file("out")) == plain);
                std::filesystem::remove(mount->file("out"));
            }
            // Standard input (a stream, read in order whatever lies behind
            // it) too; and neither is written at an offset, which fails
            // here (fusefat may store such a write in the wrong place
            // only now and then).
            for (const std::string& input : {mount->file("enc"), std::string("-")}) {
                SCOPED_TRACE(::testing::Message() << mount->path() << ", " << processors
                                                  << " processors (0: all), from " << input);
                RunResult r = run_on(processors, {"/S", "/D", input, mount->file("out"), "/P" + PHRASE},
                                     {{"QUELM_TEST_NO_WRITE_AT", "1"},
                                      {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
                                     input == "-" ? mount->file("enc") : "", FILE_FAULTS_LIBRARY);
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(file_exists(mount->file("out")) && read_file(mount->file("out")) == plain);
                std::filesystem::remove(mount->file("out"));
            }
        }
        std::filesystem::remove(mount->file("enc"));
    }
}

// A flush that fails, a disk that fills, and the loser of two runs racing
// for one name: nothing is left, .fuse_hidden* included.
TEST_F(Fuse, FailedRunsLeaveNothing) {
    if (!mount(8)) GTEST_SKIP() << "no FUSE here";
    const std::string plain = pseudo_random_bytes((2 << 20) + 7, 92);
    write_file(dir.file("plain"), plain);
    const std::string large = pseudo_random_bytes(12 << 20, 93);
    write_file(dir.file("large"), large);
    for (const FuseMount* mount : {fat_.get(), ext4_.get()}) {
        const std::vector<std::string> before = mount->names();
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(::testing::Message() << mount->path() << ", round " << round);
            RunResult failed_flush =
                run_on(0, {"/S", "/E", dir.file("plain"), mount->file("out"), "/P" + PHRASE},
                       {{"LD_PRELOAD", FAIL_FSYNC_LIBRARY}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
            EXPECT_EQ(failed_flush.status, 15);
            expect_nothing_left(*mount, before);

            RunResult full = run_on(0, {"/S", "/D", dir.file("large"), mount->file("out"), "/P" + PHRASE});
            EXPECT_EQ(full.status, 15);
            expect_nothing_left(*mount, before);
        }
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(::testing::Message() << mount->path() << ", race " << round);
            // Two runs for one name, each through a shell of its own.
            const std::string run = "'" + quelm_path() + "' /S /E '" + dir.file("plain") + "' '" +
                                    mount->file("out") + "' '/P" + PHRASE + "'";
            int status = shell("(" + run + " & " + run + "; s=$?; wait $!; t=$?; echo $s $t > '" +
                               dir.file("race") + "')");
            ASSERT_EQ(status, 0);
            const std::string statuses = read_file(dir.file("race"));
            EXPECT_TRUE(statuses == "0 14\n" || statuses == "14 0\n") << statuses;
            std::vector<std::string> with_out = before;
            with_out.push_back("out");
            std::sort(with_out.begin(), with_out.end());
            EXPECT_EQ(mount->names(), with_out);
            EXPECT_TRUE(file_exists(mount->file("out")) &&
                        read_file(mount->file("out")) == encrypted_under(PHRASE, plain));
            std::filesystem::remove(mount->file("out"));
        }
    }
}

}  // namespace
