// Reading the command line into the run settings.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "front/command_line.hpp"
#include "front/options.hpp"
#include "platform/files.hpp"

namespace {

using front::Options;
using front::ParseResult;

// Words in writable memory, as the process gets them.
struct Words {
    // The pointers are taken only once the strings have reached their final place in storage,
    // because moving a short string can change the address of its characters. For the same reason
    // a Words must not be copied, moved or have its storage changed afterwards: the pointers would
    // go on referring to the old characters.
    explicit Words(std::vector<std::string> words) : storage(std::move(words)) {
        for (auto& w : storage) pointers.push_back(w.data());
    }
    std::vector<std::string> storage;
    // No null pointer follows the last word, so a reader has to go by the count passed with the
    // array. An empty list gives a count of 0 and an array from which not even the first entry may
    // be read.
    std::vector<char*> pointers;
};

// The options are kept beyond the life of the words they were read from. Their key_name_apart
// points at one of those words, so it must not be used on a Parsed; a test that needs it keeps its
// own Words alive instead.
struct Parsed {
    ParseResult result;
    Options options;
    std::optional<std::string> refused;  // the word it stopped at, for the usage text's line
};

// Each call builds fresh words, since reading blanks the pass-phrase words in place. Working on a
// copy leaves the constant tables as they were and lets the same list be read again.
Parsed parse(std::vector<std::string> list) {
    Words words(std::move(list));
    Parsed parsed;
    front::options_clear(parsed.options);
    front::ParseOutcome outcome = front::read_command_line(
        parsed.options, static_cast<int>(words.pointers.size()), words.pointers.data());
    parsed.result = outcome.result;
    // The test is on the pointer and not on the text, so an empty refused word still gives a
    // value, the empty string, which differs from no word at all. The text is copied here because
    // the words are destroyed on return.
    if (outcome.word) parsed.refused = outcome.word;
    return parsed;
}

// One row of input and the complete state expected after it. The words begin with the first
// argument, without the program name. For a reading that stops early, the fields hold what was
// taken before the stop: "a", "b", "c" is refused as a third name but leaves "a" and "b" in place.
struct Case {
    const char* what;
    std::vector<std::string> words;
    ParseResult result;
    // The four numbers in a row stand in this order. With no words at all the result is 0, 0, 1,
    // 0: verbose starts at 1 and /S turns it to 0.
    int encrypt, decrypt, verbose, test_mode;
    const char* in_name;
    const char* out_name;
    const char* key_file;
    const char* pass_phrase;
    // A row that leaves this off demands that no word be named, which is stricter than not
    // checking it. An explicit "" demands that an empty word be named.
    std::optional<std::string> refused = std::nullopt;  // the word named before the usage text
};

// A word joins the phrase behind one blank, even when the phrase is still empty: "/P", "ab", "cd"
// gives " ab cd", and "/Pab", "", "cd" gives "ab", a blank, nothing, a blank and "cd", so two
// blanks in a row. While a phrase is open, a slash switch acts as a switch but a dash word is
// text: "/Pone", "two", "/S", "-E", "three" clears verbose and yields "one two -E three" without
// setting encrypt.
const Case cases[] = {
    {"nothing", {}, ParseResult::ok, 0, 0, 1, 0, "", "", "", ""},
    {"encrypt with names", {"/E", "a", "b"}, ParseResult::ok, 1, 0, 1, 0, "a", "b", "", ""},
    {"lower case and long forms", {"/encrypt", "a", "b"}, ParseResult::ok, 1, 0, 1, 0, "a", "b", "", ""},
    {"dash switch before /P", {"-E", "a", "b"}, ParseResult::ok, 1, 0, 1, 0, "a", "b", "", ""},
    {"decrypt forms", {"/d", "/Decrypt", "x", "y"}, ParseResult::ok, 0, 1, 1, 0, "x", "y", "", ""},
    {"later of /E and /D wins", {"/E", "/D", "a", "b", "/Pword"}, ParseResult::ok, 0, 1, 1, 0, "a", "b", "", "word"},
    {"later of /D and /E wins", {"/D", "/E", "a", "b"}, ParseResult::ok, 1, 0, 1, 0, "a", "b", "", ""},
    {"silent and test", {"/s", "/t"}, ParseResult::ok, 0, 0, 0, 1, "", "", "", ""},
    {"switches mixed with names", {"a", "/S", "b", "/E"}, ParseResult::ok, 1, 0, 0, 0, "a", "b", "", ""},
    {"key file", {"/E", "a", "b", "/Kkey.bin"}, ParseResult::ok, 1, 0, 1, 0, "a", "b", "key.bin", ""},
    {"later key file replaces", {"/Kone", "/ktwo"}, ParseResult::ok, 0, 0, 1, 0, "", "", "two", ""},
    {"empty key file name", {"/Kone", "/K"}, ParseResult::ok, 0, 0, 1, 0, "", "", "", ""},
    {"pass words collected", {"/E", "a", "b", "/Pone", "two", "three"}, ParseResult::ok, 1, 0, 1, 0, "a", "b", "", "one two three"},
    {"slash switch interrupts, dash does not", {"/Pone", "two", "/S", "-E", "three"}, ParseResult::ok, 0, 0, 0, 0, "", "", "", "one two -E three"},
    {"second /P replaces", {"/Pfirst", "x", "/Psecond"}, ParseResult::ok, 0, 0, 1, 0, "", "", "", "second"},
    {"bare /P then words", {"/P", "ab", "cd"}, ParseResult::ok, 0, 0, 1, 0, "", "", "", " ab cd"},
    {"names after /P join the phrase", {"/E", "/Pword", "a", "b"}, ParseResult::ok, 1, 0, 1, 0, "", "", "", "word a b"},
    {"bare /P alone", {"/P"}, ParseResult::ok, 0, 0, 1, 0, "", "", "", ""},
    {"words keep their blanks", {"/E", "my file", "out file", "/Ptwo  blanks"}, ParseResult::ok, 1, 0, 1, 0, "my file", "out file", "", "two  blanks"},
    {"empty word leaves the name to fill", {"", "a", "", "b"}, ParseResult::ok, 0, 0, 1, 0, "a", "b", "", ""},
    {"empty word in the phrase", {"/Pab", "", "cd"}, ParseResult::ok, 0, 0, 1, 0, "", "", "", "ab  cd"},
    {"third name", {"/E", "a", "b", "c"}, ParseResult::third_name, 1, 0, 1, 0, "a", "b", "", "", "c"},
    {"empty third name", {"a", "b", ""}, ParseResult::third_name, 0, 0, 1, 0, "a", "b", "", "", ""},
    {"unknown switch stops at once", {"/X", "/E"}, ParseResult::bad_switch, 0, 0, 1, 0, "", "", "", "", "/X"},
    {"bare slash", {"/"}, ParseResult::bad_switch, 0, 0, 1, 0, "", "", "", "", "/"},
    {"bare dash names a stream", {"/E", "-", "-"}, ParseResult::ok, 1, 0, 1, 0, "-", "-", "", ""},
    {"bare dash as a third name", {"a", "b", "-"}, ParseResult::third_name, 0, 0, 1, 0, "a", "b", "", "", "-"},
    {"bare dash key file", {"/K-", "a", "-"}, ParseResult::ok, 0, 0, 1, 0, "a", "-", "-", ""},
    {"bare dash after /P is a pass-phrase word", {"/Pab", "-"}, ParseResult::ok, 0, 0, 1, 0, "", "", "", "ab -"},
    {"double dash ends the switches", {"/E", "--", "-lead.txt", "/S"}, ParseResult::ok, 1, 0, 1, 0, "-lead.txt", "/S", "", ""},
    {"after double dash, /P and --help are names", {"--", "/Pab", "--help"}, ParseResult::ok, 0, 0, 1, 0, "/Pab", "--help", "", ""},
    {"a second double dash is a name", {"--", "--", "x", "y"}, ParseResult::third_name, 0, 0, 1, 0, "--", "x", "", "", "y"},
    {"double dash after /P is a pass-phrase word", {"a", "/Pab", "--", "-E"}, ParseResult::ok, 0, 0, 1, 0, "a", "", "", "ab -- -E"},
    {"names after double dash still count to two", {"a", "--", "b", "c"}, ParseResult::third_name, 0, 0, 1, 0, "a", "b", "", "", "c"},
    {"bare slash after /P", {"/Pab", "/"}, ParseResult::bad_switch, 0, 0, 1, 0, "", "", "", "ab", "/"},
    {"help stops the reading", {"/E", "--help", "a", "/X"}, ParseResult::help, 1, 0, 1, 0, "", "", "", ""},
    {"version stops the reading", {"/S", "--version", "a"}, ParseResult::version, 0, 0, 0, 0, "", "", "", ""},
    {"help after /P is a pass-phrase word", {"/Pab", "--help"}, ParseResult::ok, 0, 0, 1, 0, "", "", "", "ab --help"},
    {"a longer word is a switch of its own", {"--helpful"}, ParseResult::bad_switch, 0, 0, 1, 0, "", "", "", "", "--helpful"},
    {"/K keeps a relative path", {"/Kkeys/my.key"}, ParseResult::ok, 0, 0, 1, 0, "", "", "keys/my.key", ""},
    {"/K keeps an absolute path", {"/K/home/u/my.key"}, ParseResult::ok, 0, 0, 1, 0, "", "", "/home/u/my.key", ""},
    {"/P keeps its rest", {"/P/a/b"}, ParseResult::ok, 0, 0, 1, 0, "", "", "", "/a/b"},
    {"a one-folder path is a switch", {"/tmp"}, ParseResult::ok, 0, 0, 1, 1, "", "", "", ""},
    {"a dash word with a slash is a switch", {"-E/x/y"}, ParseResult::ok, 1, 0, 1, 0, "", "", "", ""},
};

// Where paths begin with "/": a "/" word that holds a second "/" after
// its letter, unless the letter is K or P.
const Case absolute_path_cases[] = {
    {"absolute names", {"/E", "/tmp/a.txt", "/home/u/a.enc"}, ParseResult::ok, 1, 0, 1, 0, "/tmp/a.txt", "/home/u/a.enc", "", ""},
    {"a switch letter's rest holding a slash", {"/E/S", "/Decrypt/x"}, ParseResult::ok, 0, 0, 1, 0, "/E/S", "/Decrypt/x", "", ""},
    {"no switch letter", {"/x/y", "/data/"}, ParseResult::ok, 0, 0, 1, 0, "/x/y", "/data/", "", ""},
    {"slash as the letter", {"//srv/a"}, ParseResult::ok, 0, 0, 1, 0, "//srv/a", "", "", ""},
    {"a path joins the pass phrase", {"/Pab", "/tmp/x", "/S"}, ParseResult::ok, 0, 0, 0, 0, "", "", "", "ab /tmp/x"},
    {"a path as a third name", {"a", "b", "/tmp/c"}, ParseResult::third_name, 0, 0, 1, 0, "a", "b", "", "", "/tmp/c"},
    {"a first folder beginning with p is /P", {"/proc/x"}, ParseResult::ok, 0, 0, 1, 0, "", "", "", "roc/x"},
    {"a first folder beginning with k is /K", {"/kernel/x"}, ParseResult::ok, 0, 0, 1, 0, "", "", "ernel/x", ""},
    {"no second slash", {"/x"}, ParseResult::bad_switch, 0, 0, 1, 0, "", "", "", "", "/x"},
    {"slash as the letter and nothing after", {"//x"}, ParseResult::bad_switch, 0, 0, 1, 0, "", "", "", "", "//x"},
};

// Where "/" only ever begins a switch, the same words are switches.
const Case switch_only_cases[] = {
    {"absolute-looking names", {"/E", "/tmp/a.txt", "/S/x"}, ParseResult::ok, 1, 0, 0, 1, "", "", "", ""},
    {"no switch letter", {"/x/y"}, ParseResult::bad_switch, 0, 0, 1, 0, "", "", "", "", "/x/y"},
};

// The checks are of the EXPECT kind, so one wrong field does not hide the others of the same row,
// and the trace puts the row's description beside each failure.
void check(const Case& c) {
    Parsed p = parse(c.words);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.options.encrypt, c.encrypt);
    EXPECT_EQ(p.options.decrypt, c.decrypt);
    EXPECT_EQ(p.options.verbose, c.verbose);
    EXPECT_EQ(p.options.test_mode, c.test_mode);
    EXPECT_STREQ(p.options.in_name, c.in_name);
    EXPECT_STREQ(p.options.out_name, c.out_name);
    EXPECT_STREQ(p.options.key_file, c.key_file);
    EXPECT_STREQ(p.options.pass_phrase, c.pass_phrase);
    // The length is checked apart from the text because the string comparison stops at the first
    // zero byte and would not notice a count that includes a terminator or trails behind the last
    // joined word.
    EXPECT_EQ(p.options.pass_length, std::strlen(c.pass_phrase));
    EXPECT_EQ(p.refused, c.refused);
}

// Both tables are compiled everywhere and the platform constant picks the one to run. The word
// "/tmp/a.txt" shows the difference: where a slash starts paths it becomes the input name,
// elsewhere it is read as /T and sets test_mode to 1.
TEST(CommandLine, PathWords) {
    if (platform::SLASH_STARTS_PATHS) {
        for (const auto& c : absolute_path_cases) check(c);
    } else {
        for (const auto& c : switch_only_cases) check(c);
    }
}

// These rows run on either kind of platform, so their results must not depend on how a path is
// told from a switch. A slash word with a second slash fits here if its letter is K or P, or if it
// follows "--"; otherwise it belongs in the two path tables.
TEST(CommandLine, Table) {
    for (const auto& c : cases) check(c);
}

// Each limit is tried on both sides, the last length that fits and the first that does not. The
// blank before a joined word counts towards the phrase: 250 + 1 + 5 is 256 and is accepted, 250 +
// 1 + 6 is 257 and is refused. A bare /P followed by 255 characters likewise makes 256.
TEST(CommandLine, FieldLimits) {
    // One less than the field, which leaves room for the terminating zero.
    const std::string longest_name(front::NAME_FIELD_SIZE - 1, 'n');
    const std::string too_long_name(front::NAME_FIELD_SIZE, 'n');
    struct Limit {
        std::vector<std::string> words;
        ParseResult result;
    } limits[] = {
        {{longest_name, longest_name, "/K" + longest_name}, ParseResult::ok},
        {{too_long_name}, ParseResult::in_name_too_long},
        {{"a", too_long_name}, ParseResult::out_name_too_long},
        {{"/K" + too_long_name}, ParseResult::key_file_too_long},
        {{"/P" + std::string(256, 'p')}, ParseResult::ok},
        {{"/P" + std::string(257, 'p')}, ParseResult::pass_phrase_too_long},
        {{"/P" + std::string(250, 'p'), "12345"}, ParseResult::ok},
        {{"/P" + std::string(250, 'p'), "123456"}, ParseResult::pass_phrase_too_long},
        {{"/P", std::string(255, 'p')}, ParseResult::ok},
        {{"/P", std::string(256, 'p')}, ParseResult::pass_phrase_too_long},
    };
    for (const auto& limit : limits) {
        Parsed p = parse(limit.words);
        // A failing row is told by the length of its first word, so a row needs at least one word.
        // The two 250-character rows both show 252, the switch included.
        EXPECT_EQ(p.result, limit.result) << limit.words[0].size();
        if (limit.result == ParseResult::pass_phrase_too_long) {
            // This also covers the phrase that overflows only at its second word: the 250
            // characters already accepted must be given up too.
            EXPECT_EQ(p.options.pass_length, 0) << "nothing is kept of a refused phrase";
        }
        EXPECT_LE(p.options.pass_length, front::PASS_PHRASE_MAX);
    }
}

// Reading has to copy the phrase out before blanking the words, and must blank the characters
// alone. The "/P" itself and the names stay readable, while "-E" is blanked because it was taken
// as part of the phrase.
TEST(CommandLine, PassPhraseWordsAreHiddenAfterReading) {
    Words words({"/E", "in", "out", "/Psecret", "words", "-E"});
    Options o;
    front::options_clear(o);
    // The literal 6 has to match the number of words above. A failure ends the test here, as the
    // later checks mean nothing after a refused reading.
    ASSERT_EQ(front::read_command_line(o, 6, words.pointers.data()).result, ParseResult::ok);
    EXPECT_STREQ(o.pass_phrase, "secret words -E");
    EXPECT_STREQ(words.pointers[1], "in");
    EXPECT_STREQ(words.pointers[2], "out");
    EXPECT_EQ(std::string(words.pointers[3], 2), "/P");
    // Writing through the pointers does not change the length a std::string reports, so the
    // comparison covers all 8 characters, zeros included. A C string comparison would stop after
    // "/P" and miss anything left behind it.
    EXPECT_EQ(words.storage[3], std::string("/P") + std::string(6, '\0'));
    EXPECT_EQ(words.storage[4], std::string(5, '\0'));
    EXPECT_EQ(words.storage[5], std::string(2, '\0'));
}

// A /K counts as given whatever follows it: the run then has no other
// source, and a bare one gives no key.
TEST(CommandLine, KeyFileNamedEvenWithoutAName) {
    // The flag and the name are separate facts: "/Kone", "/K" ends with an empty name but the flag
    // set. An open pass phrase does not swallow a /K, whereas after "--" the same word is an
    // ordinary name and leaves the flag false.
    struct Given {
        std::vector<std::string> words;
        bool named;
        const char* key_file;
    } given[] = {
        {{"/E", "a", "b"}, false, ""},
        {{"/E", "a", "b", "/K"}, true, ""},
        {{"/Kone", "/K"}, true, ""},
        {{"/K", "/Ktwo"}, true, "two"},
        {{"/Pab", "/K"}, true, ""},
        {{"--", "/K"}, false, ""},
    };
    for (const auto& g : given) {
        Parsed p = parse(g.words);
        EXPECT_EQ(p.result, ParseResult::ok);
        EXPECT_EQ(p.options.key_named, g.named) << testing::PrintToString(g.words);
        EXPECT_STREQ(p.options.key_file, g.key_file);
    }
}

// /V by its letter; /H as the help before /P (after it, a word of the
// pass phrase may begin so: refused, not a success); the plain word right
// after a bare /K, which the hint names; a pass phrase begun by a bare /P.
TEST(CommandLine, VerifyHelpAndWordsApartFromTheirSwitch) {
    // Both marks follow the latest switch of their kind: "/K", "key", "/Kother" forgets the word
    // apart, and "/P", "x", "/Psecret" clears pass_apart. Only the very next word counts for /K,
    // so "/K", "/S", "a" marks none. The mark is also set when reading fails, as in the third_name
    // row with place 4.
    struct Seen {
        std::vector<std::string> words;
        ParseResult result;
        bool verify;
        int key_name_apart;  // the word's place, or -1: none
        bool pass_apart;
    } seen[] = {
        {{"/V", "/D", "a", "b"}, ParseResult::ok, true, -1, false},
        {{"/verify", "-v"}, ParseResult::ok, true, -1, false},
        {{"-h"}, ParseResult::help, false, -1, false},
        {{"/E", "a", "b", "/help", "/X"}, ParseResult::help, false, -1, false},
        {{"/Pab", "/h"}, ParseResult::bad_switch, false, -1, false},
        {{"/E", "-k", "key", "a"}, ParseResult::ok, false, 2, false},
        {{"/E", "a", "b", "/K", "key"}, ParseResult::third_name, false, 4, false},
        {{"/K", "key", "/Kother"}, ParseResult::ok, false, -1, false},
        {{"/K", "/S", "a"}, ParseResult::ok, false, -1, false},
        {{"/Kx", "a"}, ParseResult::ok, false, -1, false},
        {{"/K", "--", "a"}, ParseResult::ok, false, -1, false},
        {{"/P", "/K", "w"}, ParseResult::ok, false, -1, true},
        {{"-p", "secret"}, ParseResult::ok, false, -1, true},
        {{"/P", "x", "/Psecret"}, ParseResult::ok, false, -1, false},
    };
    for (const auto& s : seen) {
        SCOPED_TRACE(testing::PrintToString(s.words));
        // The words are held here because key_name_apart is compared as an address: it must be the
        // very pointer that was passed in, not an equal text in another place.
        Words words(s.words);
        Options o;
        front::options_clear(o);
        front::ParseOutcome outcome =
            front::read_command_line(o, static_cast<int>(words.pointers.size()), words.pointers.data());
        EXPECT_EQ(outcome.result, s.result);
        EXPECT_EQ(o.verify, s.verify);
        EXPECT_EQ(o.key_name_apart, s.key_name_apart < 0 ? nullptr : words.pointers[s.key_name_apart]);
        EXPECT_EQ(o.pass_apart, s.pass_apart);
    }
}

// Whether a plain word joined the pass phrase: the line before the usage
// text then says that the names may have gone into it.
TEST(CommandLine, WordsJoinedAfterPassPhrase) {
    // Dash words count as joined too, as "/Pword", "-E" shows. A name placed before /P does not,
    // nor does a slash switch after it.
    struct Join {
        std::vector<std::string> words;
        bool joined;
    } joins[] = {
        {{"/E", "a", "/Pword"}, false},
        {{"/E", "a", "/P", "/S"}, false},
        {{"/E", "a", "/Pword", "b"}, true},
        {{"/E", "/P", "a", "b"}, true},
        {{"/E", "--", "a", "/Pword"}, false},
        {{"/Pword", "-E"}, true},
    };
    // The reader is called directly because Parsed does not carry words_joined.
    for (const auto& join : joins) {
        Words words(join.words);
        Options o;
        front::options_clear(o);
        front::ParseOutcome outcome =
            front::read_command_line(o, static_cast<int>(words.pointers.size()), words.pointers.data());
        EXPECT_EQ(outcome.result, ParseResult::ok);
        EXPECT_EQ(outcome.words_joined, join.joined) << testing::PrintToString(join.words);
    }
}

// The system's copy of the command line is blanked from this word on, so
// it must be the word at which reading the words starts a pass phrase.
TEST(CommandLine, FirstPassPhraseWord) {
    // The place counts from 0, and the number of words stands for none: "/E", "a", "b" gives 3.
    // With several phrases the first one is meant, so "/Px", "/Py" at places 2 and 3 give 2. After
    // "--" a "/Pname" is a name and starts nothing.
    struct Start {
        std::vector<std::string> words;
        int first;
    } starts[] = {
        {{"/E", "a", "b"}, 3},
        {{"/E", "a", "b", "/Pword", "more"}, 3},
        {{"-p", "x"}, 0},
        {{"a", "/tmp/p", "/Px", "/Py"}, 2},
        {{"/Kkey", "/Ppass"}, 1},
        {{"x-P", "P", "-"}, 3},
        {{"/E", "--", "/Pname", "-Pname"}, 4},
        {{"/Pword", "--", "more"}, 0},
        {{}, 0},
    };
    for (const auto& start : starts) {
        Words words(start.words);
        const int count = static_cast<int>(words.pointers.size());
        EXPECT_EQ(front::first_pass_phrase_word(count, words.pointers.data()), start.first)
            << testing::PrintToString(start.words);
        Parsed p = parse(start.words);
        // This ties the separate scan to the full reading, so a change to how one recognises a /P
        // has to be made in the other. For the empty list both sides are false, since 0 is not
        // less than 0.
        EXPECT_EQ(p.options.pass_continues, start.first < count)
            << testing::PrintToString(start.words);
    }
}

}  // namespace
