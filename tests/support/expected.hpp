// Texts the program prints, as the tests expect them byte for byte.
#pragma once

#include <string>

#include "filecrypt/file_crypt.hpp"

namespace testing_support {

inline const std::string USAGE =
    "\n"
    "QUELM 1.0: encrypts a file into a new file of the same length.\n"
    "Keep your pass phrase safe: without it nothing can be recovered.\n"
    "\n"
    "To encrypt or decrypt a file:\n"
    "  QUELM [/S] [/D|/E] infilename outfilename [/Ppass phrase | /Kkeyfile]\n"
    "/E = Encrypt\n"
    "/D = Decrypt\n"
    "/S = Silent mode (minimal screen output).\n"
    "\n";

// What --help and /? print: the usage text, then where the pass phrase
// comes from, the statuses, and where to read more.
inline const std::string HELP_MORE =
    "The pass phrase is taken from the first of these that is given:\n"
    "  /Ppass phrase  on the command line; every later word joins it\n"
    "  /Kkeyfile      the file's first 256 bytes, raw (a line end counts);\n"
    "                 the only source when named\n"
    "  QUELM_KEY      the environment variable\n"
    "  the prompt     typed, a star for each character (asked twice to encrypt)\n"
    "\n"
    "Exit status: 0 done; 1 usage shown; 3 out of memory; 10 no pass phrase;\n"
    "13 input cannot be read; 14 output cannot be created (it must not exist);\n"
    "15 output cannot be written.\n";
inline const std::string HELP = USAGE + HELP_MORE + "See man quelm for more.\n";

inline const std::string FROM_COMMAND_LINE = "Using pass phrase from command line.\n";
inline const std::string FROM_ENV = "Using pass phrase from QUELM_KEY environment variable.\n";
inline const std::string ENV_TOO_LONG = "QUELM_KEY is too long (at most 256 bytes).\n";
inline const std::string NO_PASS_PHRASE = "Pass phrase required to encrypt or decrypt.\n";
inline const std::string SHORT_WARNING = "WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!\n";
inline const std::string BLANK_EDGE_WARNING = "WARNING: the pass phrase begins or ends with a blank.\n";

// A key file whose bytes end with a line end.
inline std::string line_end_warning(const std::string& name) {
    return "WARNING: key file " + name + " ends with a line end, which is part of the pass phrase.\n";
}

// The console entry: its prompt and the line that blanks the stars.
inline const std::string PROMPT = "Please enter your pass phrase (case sensitive):\n";
inline const std::string CLOSING = "\r" + std::string(78, ' ') + "\n";
// The second prompt of an encryption at a terminal, and its mismatch.
inline const std::string PROMPT_AGAIN = "Please enter your pass phrase again:\n";
inline const std::string PHRASES_DIFFER = "The pass phrases do not match.\n";

inline std::string key_file_warning(const std::string& name) {
    return "WARNING: key file " + name + " can be read by other users.\n";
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

// The count shown before a write fails after the first `stored` bytes:
// that of the whole pieces among them, the bytes really written.
inline std::string whole_pieces(std::size_t stored, const char* verb) {
    return count_before_error(stored - stored % filecrypt::PIECE_SIZE, verb);
}

// The second line when the output's name is taken.
inline const std::string NAME_TAKEN = "Output file cannot already exist.\n";

// The reason lines that follow a failure, as the system words them.
inline const std::string NO_SUCH_FILE = "No such file or directory\n";
inline const std::string PERMISSION_DENIED = "Permission denied\n";
inline const std::string IS_A_DIRECTORY = "Is a directory\n";
inline const std::string NOT_A_DIRECTORY = "Not a directory\n";
inline const std::string NO_SPACE = "No space left on device\n";
inline const std::string FILE_TOO_LARGE = "File too large\n";
inline const std::string READ_ONLY_FILE_SYSTEM = "Read-only file system\n";
inline const std::string INPUT_OUTPUT_ERROR = "Input/output error\n";
// The reason when a regular input ends before its size at the start.
inline const std::string SHRANK = "The file became shorter while it was read.\n";

}  // namespace testing_support
