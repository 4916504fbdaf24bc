// Reading the command line into the run settings.
#pragma once

#include "base/status.hpp"
#include "front/options.hpp"

namespace front {

enum class ParseResult {
    ok,
    bad_switch,            // a letter not in the table, or none: the usage text
    third_name,            // a third file name: the usage text
    help,                  // --help or /?: the usage text and more, asked for
    version,               // --version
    in_name_too_long,
    out_name_too_long,
    key_file_too_long,
    pass_phrase_too_long,
};

// The word that ends the switches while no /P has been seen: every later
// word is a plain word, so "-lead.txt" can be named.
inline constexpr char SWITCHES_END[] = "--";

// What reading the words came to, and the word it stopped at when it
// refused one (bad_switch, third_name); null otherwise. `words_joined`: a
// plain word after /P joined the pass phrase (a name, it may be, that the
// run then lacks).
struct ParseOutcome {
    ParseResult result;
    const char* word;
    bool words_joined = false;
};

// Takes the words one by one; stops at the first word it must refuse, and
// at --help, /? or --version (those words exactly, before any /P and "--")
// and at a /H switch (-h, /help) before any /P.
// A word that is only "-" is a plain word: as a name it stands for
// standard input or output (filecrypt/standard_stream.hpp).
//
// A word that begins with "/" is a switch, except where such a word may
// be an absolute path (platform::SLASH_STARTS_PATHS): there a word that
// holds a second "/" after its letter is a plain word when the letter is
// not K or P, since the rest of a /D, /E, /S or /T word means nothing and
// no other letter is a switch. So "/tmp/a.txt" and "/E/S" are names and
// "/tmp" is /T; "/Kkeys/my.key" names the key file keys/my.key.
// Words that become part of the pass phrase are overwritten in place, so
// the process list stops showing them.
ParseOutcome read_command_line(Options& o, int count, char** words);

// The word at which the pass phrase begins: the first /P (or -P, which is
// a switch until then), or `count` when there is none. No word before it
// can join a pass phrase.
int first_pass_phrase_word(int count, char* const* words);

// The one-line message for a refused over-long word; null for the others.
const char* parse_refusal_message(ParseResult result);

// The line before the usage text that says what was wrong with the words
// (a bad switch, a third name), or, after they were read, what they lack:
// no /E or /D, no file names. Null where nothing was wrong: no words at
// all ask for the usage text. All on standard error.
void say_refused_word(const Options& o, const ParseOutcome& outcome);

// base::msg::KEY_NAME_APART with the word, when a plain word came right
// after a bare /K (o.key_name_apart): most likely the key file's name,
// which became a file name instead. False, with nothing said, when none
// did.
bool say_key_name_apart(const Options& o);
// The same hint for a /K with no name (NO_KEY_FILE_NAMED, with my.key)
// when no word came after it.
void say_no_key_file_named(const Options& o);
const char* missing_direction_message(int count);
const char* missing_names_message(const Options& o, const ParseOutcome& outcome);

// Prints the usage text on standard error, for a command line that was
// refused; the run ends at once with the status it returns.
base::Status show_usage();

// Prints the usage text, then where the pass phrase comes from, the exit
// statuses and where to read more; the run ends with the status it
// returns (done).
base::Status show_help();

// Prints the program's name and version as a line; the run ends with
// the status it returns.
base::Status show_version();

}  // namespace front
