/*
 * Parses a file of named messages into a map at the first lookup and answers later lookups from
 * it. Each stored line splits at its first blank into a name and a text whose escapes are undone.
 * An unreadable file or unknown name ends the process with status 2.
 */
#include "support/expected.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace testing_support {
namespace {

// One line of texts.txt after its name: the escapes undone.
std::string unescape(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text stands for itself.
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        switch (text[++i]) {
            case 'n': bytes += '\n'; break;
            case 'r': bytes += '\r'; break;
            case 't': bytes += '\t'; break;
            case 's': bytes += ' '; break;
            case 'x':
                // For \x41 this adds the byte 0x41; i then rests on the 1, and the loop steps past
                // it.
                bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            default: bytes += text[i]; break;
        }
    }
    return bytes;
}

std::map<std::string, std::string> read_texts() {
    std::map<std::string, std::string> texts;
    std::ifstream in(QUELM_TEXTS_FILE);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", QUELM_TEXTS_FILE);
        std::exit(2);
    }
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;  // [windows] forms
        std::size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        // A name listed twice keeps its last text.
        texts[line.substr(0, blank)] = unescape(line.substr(blank + 1));
    }
    return texts;
}

}  // namespace

const std::string& expected_text(const std::string& name) {
    // Built on first use, since the header's constants call this during static initialization,
    // before main.
    static const std::map<std::string, std::string> texts = read_texts();
    auto found = texts.find(name);
    if (found == texts.end()) {
        std::fprintf(stderr, "no text %s in %s\n", name.c_str(), QUELM_TEXTS_FILE);
        std::exit(2);
    }
    return found->second;
}

}  // namespace testing_support
