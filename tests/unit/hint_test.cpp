// The hint's tries: for each source the keys its likely slips would have
// given, tried on a decryption's first bytes, and the slip named in the
// line of the one that gives clearly other data; none for a key that is
// no slip, and none tried that the source does not make likely.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "judge/hint.hpp"
#include "support/encrypt.hpp"
#include "support/random_bytes.hpp"

namespace {

using judge::KeySource;
using testing_support::encrypted_under;

const std::string LETTER = [] {
    std::string text;
    while (text.size() < 30000) text += "Dear Ana, the keys are where they always were. ";
    return text;
}();

judge::HintTries tries_of(const std::string& given, KeySource source) {
    judge::HintTries tries;
    judge::hint_prepare(tries, reinterpret_cast<const std::uint8_t*>(given.data()), given.size(),
                        source, given.size() == judge::KEY_FILE_BYTES);
    return tries;
}

// The hint line for `given` over a letter encrypted under `meant`, or ""
// when no try gives clearly other data.
std::string hint_for(const std::string& given, KeySource source, const std::string& meant,
                     const std::string& plain = LETTER) {
    const judge::HintTries tries = tries_of(given, source);
    const std::string sealed = encrypted_under(meant, plain);
    std::uint8_t scratch[1000];
    cipher::StreamState stream;
    judge::RandomJudge judged;
    const int found = judge::hint_find(tries, reinterpret_cast<const std::uint8_t*>(sealed.data()),
                                       sealed.size(), scratch, sizeof scratch, stream, judged);
    if (found < 0) return "";
    judge::Line line;
    judge::hint_line(tries, found, "k.key", line);
    return line.text;
}

TEST(Hint, NamesTheSlipOfEachSource) {
    const std::string utf16be_crlf("\0c\0o\0r\0r\0e\0c\0t\0 \0h\0o\0r\0s\0e\0\r\0\n", 30);
    struct Case {
        const char* what;
        KeySource source;
        std::string given, meant, changes;  // "" : no hint
    } cases[] = {
        {"echo's line end", KeySource::key_file, "correct horse\n", "correct horse",
         "key file k.key without its final line end"},
        {"cmd /u: UTF-16 without a mark", KeySource::key_file, utf16be_crlf, "correct horse",
         "key file k.key in UTF-8 rather than UTF-16 and without its final line end"},
        {"echo naïve > key in 850", KeySource::key_file, "na\x8bve caf\x82 \r\n",
         "na\xc3\xafve caf\xc3\xa9",
         "key file k.key in UTF-8 rather than code page 850 and without the blanks and the line "
         "end at its end"},
        {"set /p =phrase > key", KeySource::key_file, "correct horse ", "correct horse",
         "key file k.key without the blanks at its end"},
        {"a mark alone", KeySource::key_file, "\xef\xbb\xbf" "correct horse", "correct horse",
         "key file k.key without its UTF-8 byte-order mark"},
        {"a mark, meant with its line end", KeySource::key_file, "\xef\xbb\xbf" "correct horse\n",
         "correct horse\n", "key file k.key without its UTF-8 byte-order mark"},
        {"quotes in a key file", KeySource::key_file, "'correct horse'", "correct horse",
         "key file k.key without the quotes around it"},
        {"blanks and quotes on the command line", KeySource::command_line, " \"correct horse\" ",
         "correct horse", "the pass phrase without the blanks at its edges and without the quotes "
         "around it"},
        {"Caps Lock in QUELM_KEY", KeySource::environment, "CORRECT HORSE", "correct horse",
         "the pass phrase with the case of every letter turned"},
        {"Caps Lock at the prompt, beyond ASCII", KeySource::prompt, "Gr\xc3\xb6\xc3\x9f" "e",
         "gR\xc3\x96\xc3\x9f" "E", "the pass phrase with the case of every letter turned"},
        {"a blank in the page's field", KeySource::page_field, "correct horse\t", "correct horse",
         "the pass phrase without the blanks at its edges"},
        // What the source does not make likely is not tried.
        {"Caps Lock in a key file", KeySource::key_file, "CORRECT HORSE\n", "correct horse", ""},
        {"a blank at the prompt", KeySource::prompt, " correct horse", "correct horse", ""},
        {"a line end on the command line", KeySource::command_line, "correct horse\n",
         "correct horse", ""},
        // A key that is no slip of the one meant.
        {"an unrelated phrase", KeySource::command_line, " wrong horse", "correct horse", ""},
        {"an unrelated key file", KeySource::key_file, "wrong horse\r\n", "correct horse", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = hint_for(c.given, c.source, c.meant);
        if (c.changes.empty()) {
            EXPECT_EQ(line, "");
        } else {
            const bool file = c.source == KeySource::key_file;
            EXPECT_EQ(line, "HINT: " + c.changes + " gives data that does not look random: " +
                                (file                                  ? "change the file so and decrypt again."
                                 : c.changes.find("case") != std::string::npos
                                     ? "Caps Lock may be on; decrypt again with it off."
                                     : "give it so and decrypt again."));
        }
    }
}

// The tries are keys other than the one given, each once, and a key file
// of bytes no text has gets none.
TEST(Hint, TriesOnlyOtherKeysEachOnce) {
    EXPECT_EQ(tries_of("\x8e\x13\xd1\x7a\x02\x9c\x44\xe0\n", KeySource::key_file).count, 0u);
    EXPECT_EQ(tries_of("correct horse", KeySource::key_file).count, 0u);
    EXPECT_EQ(tries_of("1234 5678", KeySource::prompt).count, 0u);
    // Every kind of slip at once, in both code pages: no more than the most.
    const judge::HintTries all = tries_of("\"M\xe4rchen\" \r\n", KeySource::key_file);
    EXPECT_EQ(all.count, judge::HINT_TRIES_MAX);
    std::uint8_t given[8];
    cipher::key_hash("\"M\xe4rchen\" \r\n", 13, given);
    for (std::size_t i = 0; i < all.count; ++i) {
        EXPECT_NE(std::memcmp(all.tries[i].key, given, 8), 0) << i;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(std::memcmp(all.tries[i].key, all.tries[j].key, 8), 0) << i << " " << j;
        }
    }
}

// Under the right key, random plain data stays random under every try:
// nothing is named, as for a wrong phrase.
TEST(Hint, NamesNothingForRandomData) {
    const std::string random = testing_support::pseudo_random_bytes(1 << 16, 5);
    EXPECT_EQ(hint_for("correct horse\n", KeySource::key_file, "correct horse\n", random), "");
    EXPECT_EQ(hint_for("correct horse\n", KeySource::key_file, "correct horse", random), "");
}

}  // namespace
