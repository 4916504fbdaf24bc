// The run as a whole, through the built program: switches, the usage text,
// the pass-phrase checks and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"
#include "version.hpp"

namespace {

using namespace testing_support;

// Gives the built program whole command lines and compares its output, its exit status and the
// files in the fixture's folder with what is expected. Several tests chain runs, so that a later
// run decrypts what an earlier one wrote or two encrypted files are compared. The statuses met
// here are 0 for success or requested help, 1 for a wrong command line, 10 for a missing pass
// phrase, 13 for an input that cannot be opened and 14 for such an output.
class Run : public ProgramTest {};

TEST_F(Run, UsageCases) {
    write_file(dir.file("in"), "plain text");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"/S"},
        {"in", "out"},
        {"/E", "in"},
        {"/E", "in", "/Kmissing-key"},       // no key file is opened before the usage text
        {"/E", "in", "out", "third", "/Pphrase1"},
        {"/E", "in", "out", "/Pphrase1", "/X"},
        {"/X", "/E", "in", "out", "/Pphrase1"},
        {"/E", "in", "out", "-", "/Pphrase1"},
        {"/E", "/Pphrase1", "in", "out"},    // the names joined the pass phrase
        {"/T", "/E", "in", "out", "third"},  // refused before the self-test runs
        {"/Pphrase1", "--help"},             // after /P it is a pass-phrase word
        {"--helpme"},
        {"--HELP"},
        {"-help"},
        {"/E", "in", "out", "/x/y", "/Pphrase1"},  // a third name, given as a path
    };
    for (const auto& args : cases) {
        RunResult r = quelm(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.out, USAGE) << shown;
        EXPECT_EQ(r.status, 1) << shown;
        // The input alone is left: no output was begun, and the case with /T wrote no quelm.rpt,
        // which shows that it stopped before the self-test.
        EXPECT_EQ(files(), std::vector<std::string>{"in"}) << shown;
    }
}

// Asked for, the usage text and the version end the run with status 0;
// every other use of the usage text keeps status 1 (above).
TEST_F(Run, HelpAndVersion) {
    write_file(dir.file("in"), "plain text");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, USAGE},
        {{"/E", "in", "out", "--help", "/Pphrase1"}, USAGE},  // before anything is done
        {{"--help", "/X"}, USAGE},
        {{"--version"}, std::string("quelm ") + front::VERSION + "\n"},
        {{"/S", "--version", "/T"}, std::string("quelm ") + front::VERSION + "\n"},
    };
    for (const auto& c : cases) {
        RunResult r = quelm(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        // The request wins over the other words: an unknown /X next to --help does not turn the
        // status into 1, and /T next to --version prints no rate line.
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(files(), std::vector<std::string>{"in"}) << c.args[0];
    }
}

// Where paths begin with "/", a "/" word with a second "/" after its
// letter is a name, and a /K word's rest may be one.
TEST_F(Run, AbsolutePathsAreNames) {
    const std::string& folder = dir.path();
    ASSERT_EQ(folder[0], '/');
    // A path such as "/Keys/run" would begin like the switch /K and be read as a key file word,
    // and one under /P as a pass phrase, so the paths built below would not count as names.
    if (std::string("KkPp").find(folder[1]) != std::string::npos) {
        GTEST_SKIP() << "the scratch folder's first folder begins with K or P: " << folder;
    }
    const std::string plain = pseudo_random_bytes(20000, 9);
    const std::string key = "key file bytes";
    write_file(dir.file("in"), plain);
    write_file(dir.file("my.key"), key);
    ::chmod(dir.file("my.key").c_str(), 0600);  // no warning about other readers
    const std::string in = folder + "/in", enc = folder + "/enc", back = folder + "/back";
    // The second slash does not make this word a name: with the folder /tmp/x it is
    // "/K/tmp/x/my.key", and what follows /K is the path of the key file.
    const std::string key_word = "/K" + folder + "/my.key";

    RunResult e = quelm({"/E", in, enc, key_word});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "Using pass phrase from " + folder + "/my.key\nEncrypting " + in + " to " +
                         enc + "\n" + progress(plain.size(), "encrypted") + "\n");
    EXPECT_TRUE(read_file(enc) == encrypted_under(key, plain));

    // Mixed with the switches in any order, the first name is the input.
    RunResult d = quelm({"/S", enc, key_word, "/D", back});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out, "");
    EXPECT_TRUE(read_file(back) == plain);

    // After /P a path is a pass-phrase word like any other.
    RunResult p = quelm({"/S", "/E", "in", "phrase-out", "/Pword", in});
    EXPECT_EQ(p.status, 0);
    // The path after /P joined the phrase with a blank; taken as a third name it would have ended
    // the run with status 1.
    EXPECT_TRUE(read_file(dir.file("phrase-out")) == encrypted_under("word " + in, plain));

    // "/E/S" is a name too: here one in the folder /E, which is missing.
    RunResult odd = quelm({"/E", "in", "/E/S", "/Pphrase1"});
    // Read as a switch, the word would have left the run one name short, with status 1; 14 shows
    // that it was taken as the output.
    EXPECT_EQ(odd.status, 14);
    EXPECT_EQ(odd.out, run_header("Encrypting", "in", "/E/S") + "Can't open /E/S\n" + NO_SUCH_FILE);
    EXPECT_EQ(files(), (std::vector<std::string>{"back", "enc", "in", "my.key", "phrase-out"}));
}

TEST_F(Run, EncryptsAndDecryptsWithMessages) {
    std::string plain = pseudo_random_bytes(20000, 1);
    write_file(dir.file("letter.txt"), plain);

    RunResult e = quelm({"/E", "letter.txt", "letter.enc", "/Pcorrect", "horse", "battery"});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, FROM_COMMAND_LINE + "Encrypting letter.txt to letter.enc\n" +
                         progress(20000, "encrypted") + "\n");
    std::string encrypted = read_file(dir.file("letter.enc"));
    EXPECT_EQ(encrypted.size(), plain.size());
    EXPECT_NE(encrypted, plain);

    RunResult d = quelm({"/D", "letter.enc", "letter.out", "/Pcorrect", "horse", "battery"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out, FROM_COMMAND_LINE + "Decrypting letter.enc to letter.out\n" +
                         progress(20000, "decrypted") + "\n");
    EXPECT_EQ(read_file(dir.file("letter.out")), plain);
    EXPECT_EQ(read_file(dir.file("letter.txt")), plain);
}

TEST_F(Run, PassPhraseJoinedFromWordsEqualsOneWord) {
    write_file(dir.file("in"), pseudo_random_bytes(100, 2));
    ASSERT_EQ(quelm({"/E", "in", "a", "/Pcorrect", "horse"}).status, 0);
    ASSERT_EQ(quelm({"/E", "in", "b", "/Pcorrect horse"}).status, 0);
    // /P takes the words after it, but /E among them is still a switch. Here the phrase becomes
    // "correct horse", no name is left and the run ends with status 1. The next line puts the
    // names ahead of /P and must get the same phrase.
    ASSERT_EQ(quelm({"/Pcorrect", "/E", "horse"}).status, 1);
    ASSERT_EQ(quelm({"in", "/S", "c", "/Pcorrect", "/E", "horse"}).status, 0);
    EXPECT_EQ(read_file(dir.file("a")), read_file(dir.file("b")));
    EXPECT_EQ(read_file(dir.file("a")), read_file(dir.file("c")));
}

TEST_F(Run, SilentModeShowsOnlyWarningsAndErrors) {
    write_file(dir.file("in"), pseudo_random_bytes(40000, 3));
    RunResult quiet = quelm({"/S", "/E", "in", "out", "/Plonger phrase"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    RunResult shortp = quelm({"/S", "/E", "in", "out2", "/P12345"});
    EXPECT_EQ(shortp.status, 0);
    EXPECT_EQ(shortp.out, SHORT_WARNING);
    RunResult missing = quelm({"/S", "/E", "nothing", "out3", "/Plonger phrase"});
    EXPECT_EQ(missing.status, 13);
    EXPECT_EQ(missing.out, "Can't open nothing\n" + NO_SUCH_FILE);
}

TEST_F(Run, ShortPassPhraseWarnsAndGoesOn) {
    write_file(dir.file("in"), "abc");
    // The limit lies at 6 bytes: 12345 warns and 123456 does not. The blank in "ab c" counts, yet
    // that makes 4 bytes and still warns.
    struct Case {
        std::string phrase;
        bool warned;
    } cases[] = {{"/Pa", true}, {"/P12345", true}, {"/P123456", false}, {"/Pab c", true}};
    int n = 0;
    for (const auto& c : cases) {
        // A separate output per case, out0 to out3, keeps file_exists from being met by an earlier
        // case's file.
        std::string out = "out" + std::to_string(n++);
        RunResult r = quelm({"/E", "in", out, c.phrase});
        EXPECT_EQ(r.status, 0) << c.phrase;
        EXPECT_EQ(r.out, FROM_COMMAND_LINE + (c.warned ? SHORT_WARNING : "") + "Encrypting in to " +
                             out + "\n" + progress(3, "encrypted") + "\n")
            << c.phrase;
        EXPECT_TRUE(file_exists(dir.file(out)));
    }
}

TEST_F(Run, NoPassPhraseEndsWithStatus10) {
    write_file(dir.file("in"), "abc");
    // A bare /P gives an empty phrase, which is treated like no /P at all.
    for (const auto& args : std::vector<std::vector<std::string>>{{"/E", "in", "out"},
                                                                   {"/E", "in", "out", "/P"}}) {
        RunResult r = quelm(args);
        EXPECT_EQ(r.status, 10);
        // Keeps the unsigned subtraction below from wrapping. Just the end of the output is
        // compared, so lines ahead of the message are allowed.
        ASSERT_GE(r.out.size(), NO_PASS_PHRASE.size());
        EXPECT_EQ(r.out.substr(r.out.size() - NO_PASS_PHRASE.size()), NO_PASS_PHRASE);
        EXPECT_FALSE(file_exists(dir.file("out")));
    }
}

TEST_F(Run, OverlongWordsAreRefusedBeforeAnyFileIsTouched) {
    write_file(dir.file("in"), "abc");
    // One byte more than the 4095 allowed, as 257 below is one more than 256. The two-word phrase
    // comes to 200 + 1 + 60 = 261 bytes once joined by its blank, though neither word is too long
    // by itself.
    const std::string long_name(4096, 'n');
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"/E", long_name, "out", "/Pphrase1"}, "Input file name is too long (at most 4095 bytes).\n"},
        {{"/E", "in", long_name, "/Pphrase1"}, "Output file name is too long (at most 4095 bytes).\n"},
        {{"/E", "in", "out", "/K" + long_name}, "Key file name is too long (at most 4095 bytes).\n"},
        {{"/E", "in", "out", "/P" + std::string(257, 'p')}, "Pass phrase is too long (at most 256 bytes).\n"},
        {{"/E", "in", "out", "/P" + std::string(200, 'p'), std::string(60, 'q')},
         "Pass phrase is too long (at most 256 bytes).\n"},
    };
    for (const auto& c : cases) {
        RunResult r = quelm(c.args);
        EXPECT_EQ(r.out, c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(files(), std::vector<std::string>{"in"});
    }
}

TEST_F(Run, LongestPassPhraseIsTaken) {
    write_file(dir.file("in"), "abc");
    RunResult r = quelm({"/S", "/E", "in", "out", "/P" + std::string(256, 'p')});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // 128 + 1 + 127 is again 256 bytes, so the length is accepted, but byte 129 is a blank in
    // place of a p. The phrase thus differs from the one above, and decrypting with a wrong phrase
    // still ends with status 0, just with other bytes.
    RunResult d = quelm({"/S", "/D", "out", "back", "/P" + std::string(128, 'p'), std::string(127, 'p')});
    EXPECT_EQ(d.status, 0);
    EXPECT_NE(read_file(dir.file("back")), "abc") << "a blank joins the two words";
}

// in.txt does not exist and goes unused: without /E or /D no input is opened, so the run succeeds
// and no phrase is asked for.
TEST_F(Run, OnlyTestModeNeedsNoNamesOrPassPhrase) {
    RunResult r = quelm({"/T", "in.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Using pass phrase"), std::string::npos);
}

}  // namespace
