// Texts the program prints, as the tests expect them byte for byte.
#pragma once

#include <string>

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
inline const std::string NO_PASS_PHRASE = "Pass phrase required to encrypt or decrypt.\n";
inline const std::string SHORT_WARNING = "WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!\n";

// The progress lines of a run over `length` bytes, one per piece written.
inline std::string progress(std::size_t length, const char* verb) {
    std::string text;
    for (std::size_t done = 0; done < length;) {
        done = done + 16384 < length ? done + 16384 : length;
        text += "\r" + std::to_string(done) + " bytes " + verb + ".  ";
    }
    return text;
}

}  // namespace testing_support
