// One rule for what is the same file, whichever way the two were reached:
// by name (the key file against the input) or by open handle (standard
// output appended to the input).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.hpp"

namespace {

platform::FileIdentity identity(std::uint64_t volume, std::uint64_t low, std::uint64_t high,
                                std::uint64_t size) {
    platform::FileIdentity made;
    made.known = made.regular = made.volume_known = true;
    made.volume = volume;
    made.number[0] = low;
    made.number[1] = high;
    made.size = size;
    return made;
}

// wine gives no volume for a handle it hands over at start-up.
platform::FileIdentity without_volume(std::uint64_t low, std::uint64_t size) {
    platform::FileIdentity made = identity(0, low, 0, size);
    made.volume_known = false;
    return made;
}

TEST(SameFile, TheWholeNumberOnOneVolume) {
    const struct {
        const char* what;
        platform::FileIdentity a, b;
        bool same;
    } cases[] = {
        {"one file", identity(7, 42, 0, 10), identity(7, 42, 0, 10), true},
        {"another number", identity(7, 42, 0, 10), identity(7, 43, 0, 10), false},
        {"another volume", identity(7, 42, 0, 10), identity(8, 42, 0, 10), false},
        // A 128-bit number is one file only when every bit is the same
        // (its halves folded into one word took these two for one).
        {"the halves swapped", identity(7, 1, 2, 10), identity(7, 2, 1, 10), false},
        {"another high half", identity(7, 1, 2, 10), identity(7, 1, 3, 10), false},
        {"one file grown between two looks", identity(7, 42, 0, 10), identity(7, 42, 0, 11), true},
        // Where a volume is not known, the number and the size must do
        // (the rule for names left the size out, the one for handles not).
        {"no volume, the same number and size", without_volume(42, 10), identity(7, 42, 0, 10),
         true},
        {"no volume, another size", without_volume(42, 10), identity(7, 42, 0, 11), false},
        {"no volume, another number", without_volume(42, 10), without_volume(43, 10), false},
        {"not known", platform::FileIdentity{}, platform::FileIdentity{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::same_file(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(platform::same_file(c.b, c.a), c.same) << c.what << ", the other way";
    }
}

// A folder of its own under the system's temporary folder.
class Scratch {
public:
    Scratch() {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() / ("quelm-same-file-" + std::to_string(now));
        std::filesystem::create_directory(path_);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const char* name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        return (path_ / name).string();
    }
    std::string link(const char* name, const std::string& to) const {
        std::filesystem::create_hard_link(to, path_ / name);
        return (path_ / name).string();
    }

private:
    std::filesystem::path path_;
};

TEST(SameFile, NamesAndOpenFilesAgree) {
    Scratch scratch;
    const std::string first = scratch.file("first", "the same bytes");
    const std::string other = scratch.file("other", "the same bytes");
    const std::string link = scratch.link("link", first);
    platform::FileHandle by_first, by_other, by_link;
    ASSERT_TRUE(platform::open_for_reading(by_first, first.c_str()));
    ASSERT_TRUE(platform::open_for_reading(by_other, other.c_str()));
    ASSERT_TRUE(platform::open_for_reading(by_link, link.c_str()));

    const platform::FileIdentity named = platform::identity_of_name(first.c_str());
    ASSERT_TRUE(named.known);
    EXPECT_TRUE(named.regular);
    EXPECT_EQ(named.size, 14u);
    EXPECT_TRUE(platform::same_file(named, platform::identity_of_name(link.c_str())));
    EXPECT_TRUE(platform::same_regular_file(by_first, by_link));
    EXPECT_FALSE(platform::same_file(named, platform::identity_of_name(other.c_str())));
    EXPECT_FALSE(platform::same_regular_file(by_first, by_other));
    EXPECT_FALSE(platform::identity_of_name((first + "-missing").c_str()).known);

    platform::FileHandle closed;
    EXPECT_FALSE(platform::same_regular_file(by_first, closed));
}

}  // namespace
