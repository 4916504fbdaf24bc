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

inline const std::string FROM_COMMAND_LINE = "Using pass phrase from command line.\n";
inline const std::string FROM_ENV = "Using pass phrase from QUELM_KEY environment variable.\n";
inline const std::string ENV_TOO_LONG = "QUELM_KEY is too long (at most 256 bytes).\n";
inline const std::string NO_PASS_PHRASE = "Pass phrase required to encrypt or decrypt.\n";
inline const std::string SHORT_WARNING = "WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!\n";

// The console entry: its prompt and the line that blanks the stars.
inline const std::string PROMPT = "Please enter your pass phrase (case sensitive):\n";
inline const std::string CLOSING = "\r" + std::string(78, ' ') + "\n";

// "Encrypting IN to OUT" (or Decrypting) after the command-line message.
inline std::string run_header(const std::string& verb, const std::string& in,
                              const std::string& out) {
    return FROM_COMMAND_LINE + verb + " " + in + " to " + out + "\n";
}

// The progress lines of a run over `length` bytes, one per piece written.
inline std::string progress(std::size_t length, const char* verb) {
    std::string text;
    for (std::size_t done = 0; done < length;) {
        done = done + filecrypt::PIECE_SIZE < length ? done + filecrypt::PIECE_SIZE : length;
        text += "\r" + std::to_string(done) + " bytes " + verb + ".  ";
    }
    return text;
}

// The progress lines of the whole pieces among the first `stored` bytes.
inline std::string whole_pieces(std::size_t stored, const char* verb) {
    return progress(stored - stored % filecrypt::PIECE_SIZE, verb);
}

}  // namespace testing_support
