// Texts the program prints, as the tests expect them byte for byte. The
// messages come from the build's texts.txt, made from the program's
// message table (base/messages.hpp) and tests/cases/test_texts.txt, which
// the case table's driver reads too, and the usage text from the file the
// program is built from.
#pragma once

#include <string>

#include "filecrypt/file_crypt.hpp"
#include "usage_text.hpp"

namespace testing_support {

// The text of that name in texts.txt (its POSIX form); a name that is
// not there fails the test run at its start.
const std::string& expected_text(const std::string& name);

inline const std::string USAGE = std::string(front::USAGE_TEXT) + "\n";

inline const std::string FROM_COMMAND_LINE = expected_text("FROM_COMMAND_LINE");
inline const std::string FROM_ENV = expected_text("FROM_ENV");
inline const std::string NO_PASS_PHRASE = expected_text("NO_PASS_PHRASE");
// Said before it when the entry was ended with Esc or Ctrl-C, and alone
// when there is no terminal to ask at.
inline const std::string CANCELLED = expected_text("CANCELLED");
inline const std::string NO_TERMINAL = expected_text("NO_TERMINAL");
inline const std::string SHORT_WARNING = expected_text("SHORT_WARNING");
inline const std::string ENV_TOO_LONG = expected_text("ENV_TOO_LONG");
inline const std::string BLANK_EDGE_WARNING = expected_text("BLANK_EDGE_WARNING");

// What --help and /? print: the usage text, then where the pass phrase
// comes from, the statuses, and where to read more.
inline const std::string HELP = USAGE + expected_text("HELP_MORE") + expected_text("MORE_HELP");

// A message of texts.txt with a file's name in it ("Can't open NAME").
inline std::string named(const std::string& text_name, const std::string& name) {
    std::string text = expected_text(text_name);
    return text.replace(text.find("NAME"), 4, name);
}

inline std::string key_file_warning(const std::string& name) {
    std::string text = expected_text("KEY_FILE_WARNING");
    return text.replace(text.find("NAME"), 4, name);
}

// A key file whose bytes end with a line end.
inline std::string line_end_warning(const std::string& name) {
    std::string text = expected_text("LINE_END_WARNING");
    return text.replace(text.find("NAME"), 4, name);
}

// The console entry: its prompt and the line that blanks the stars.
inline const std::string PROMPT = expected_text("PROMPT");
inline const std::string CLOSING = expected_text("CLOSING");
// The second prompt of an encryption at a terminal, and its mismatch.
inline const std::string PROMPT_AGAIN = expected_text("PROMPT_AGAIN");
inline const std::string PHRASES_DIFFER = expected_text("PHRASES_DIFFER");
// After an entry whose keys went past its room: the bytes it kept.
inline std::string kept_line(std::size_t kept) {
    std::string text = expected_text("KEPT");
    return text.replace(text.find("N"), 1, std::to_string(kept));
}

// "Encrypting IN to OUT" (or Decrypting) after the command-line message.
inline std::string run_header(const std::string& verb, const std::string& in,
                              const std::string& out) {
    return FROM_COMMAND_LINE + verb + " " + in + " to " + out + "\n";
}

// The count a run over `length` bytes ends with when its standard output
// is not a terminal: one plain line (this, then a line end), also for an
// empty input.
inline std::string progress(std::size_t length, const char* verb) {
    return std::to_string(length) + " bytes " + verb + ".";
}

// The last count of a run on a terminal, which overwrites the ones before.
inline std::string terminal_progress(std::size_t length, const char* verb) {
    return "\r" + std::to_string(length) + " bytes " + verb + ".  ";
}

// The count line before an error message, off a terminal: that of the
// `written` bytes, ended, so the message starts a line of its own; none
// when nothing was written.
inline std::string count_before_error(std::size_t written, const char* verb) {
    if (written == 0) return "";
    return progress(written, verb) + "\n";
}

// After a decryption whose output looks like random bytes, whatever the
// key: a plain file of random bytes draws it too. Its second line gives
// the benign cause.
inline const std::string RANDOM_WARNING = expected_text("RANDOM_WARNING");
inline const std::string RANDOM_CAUSE = expected_text("RANDOM_CAUSE");
// After those, the hint at the prompt: Caps Lock.
inline const std::string HINT_CAPS_LOCK = expected_text("HINT_CAPS_LOCK");
// Quotes around the whole pass phrase, from any source.
inline const std::string QUOTES_WARNING = expected_text("QUOTES_WARNING");
// After it, when /V refused the output.
inline const std::string VERIFY_REFUSED = expected_text("VERIFY_REFUSED");

// When the piece buffer cannot be had.
inline const std::string OUT_OF_MEMORY = expected_text("OUT_OF_MEMORY");

// The second line when the output's name is taken.
inline const std::string NAME_TAKEN = expected_text("NAME_TAKEN");

// The reason lines that follow a failure, as the system words them.
inline const std::string NO_SUCH_FILE = expected_text("NO_SUCH_FILE");
inline const std::string PERMISSION_DENIED = expected_text("PERMISSION_DENIED");
inline const std::string IS_A_DIRECTORY = expected_text("IS_A_DIRECTORY");
inline const std::string NOT_A_DIRECTORY = expected_text("NOT_A_DIRECTORY");
inline const std::string READ_ONLY_FILE_SYSTEM = expected_text("READ_ONLY_FILE_SYSTEM");
inline const std::string NO_SPACE = expected_text("NO_SPACE");
inline const std::string FILE_TOO_LARGE = expected_text("FILE_TOO_LARGE");
inline const std::string INPUT_OUTPUT_ERROR = expected_text("INPUT_OUTPUT_ERROR");
// The reason when a regular input ends before its size at the start.
inline const std::string SHRANK = expected_text("SHRANK");
// The reason when the output on disk is not as long as the count written.
inline const std::string SIZE_DIFFERS = expected_text("SIZE_DIFFERS");

}  // namespace testing_support
