// Fuzz target: the command-line reader with any list of words.
//
// The input is split on zero bytes into words. Each word lives in a heap
// block of exactly its size, and the settings record is a heap block of
// its own, so AddressSanitizer catches any access past a word or past the
// record. A separate, plain model of the rules says what every field must
// hold afterwards; a write past one field into the next shows up there as
// a field that differs from the model.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "front/command_line.hpp"
#include "front/options.hpp"
#include "platform/files.hpp"

namespace {

using front::NAME_FIELD_SIZE;
using front::Options;
using front::ParseResult;
using front::PASS_PHRASE_MAX;

// What the settings and the words must look like after reading.
struct Expected {
    ParseResult result = ParseResult::ok;
    std::size_t refused = SIZE_MAX;  // the word named before the usage text
    int test_mode = 0, pass_continues = 0, encrypt = 0, decrypt = 0, verbose = 1, key_named = 0;
    int verify = 0, pass_apart = 0;
    // The plain word right after a bare /K, while no later /K came.
    std::size_t key_name_apart = SIZE_MAX;
    std::string pass_phrase, in_name, out_name, key_file;
    bool in_filled = false, out_filled = false;
    // Per word: from which byte on it must read as zeros (npos: untouched).
    std::vector<std::size_t> hidden_from;
};

// A plain word outside the pass phrase; false when it ends the reading.
bool take_name(Expected& e, const std::string& w, std::size_t at) {
    // An empty word leaves its name empty; the next plain word fills it.
    std::string* name = e.in_name.empty() ? &e.in_name
                        : e.out_name.empty() ? &e.out_name
                                             : nullptr;
    if (name == nullptr) {
        e.result = ParseResult::third_name;
        e.refused = at;
        return false;
    }
    if (w.size() > NAME_FIELD_SIZE - 1) {
        e.result = name == &e.in_name ? ParseResult::in_name_too_long
                                      : ParseResult::out_name_too_long;
        return false;
    }
    *name = w;
    return true;
}

Expected model(const std::vector<std::string>& words) {
    Expected e;
    e.hidden_from.assign(words.size(), std::string::npos);
    bool after_bare_key = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool bare_key_before = after_bare_key;
        after_bare_key = false;
        if (!e.pass_continues && w == "--") {
            // Names only from here on.
            for (++i; i < words.size(); ++i) {
                if (!take_name(e, words[i], i)) return e;
            }
            return e;
        }
        if (!e.pass_continues && (w == "--help" || w == "/?" || w == "--version")) {
            e.result = w == "--version" ? ParseResult::version : ParseResult::help;
            return e;
        }
        // Where "/" begins paths, "/x.../..." is a name unless x is K or P.
        const bool path = platform::SLASH_STARTS_PATHS && w.size() > 1 && w[0] == '/' &&
                          std::string("KkPp").find(w[1]) == std::string::npos &&
                          w.find('/', 2) != std::string::npos;
        // "-" alone names a standard stream.
        const bool is_switch = (!w.empty() && w[0] == '/' && !path) ||
                               (w.size() > 1 && w[0] == '-' && !e.pass_continues);
        if (is_switch) {
            const char letter = w.size() > 1 ? w[1] : '\0';
            const std::string rest = w.size() > 2 ? w.substr(2) : std::string();
            switch (letter) {
                case 'D': case 'd': e.decrypt = 1; e.encrypt = 0; break;
                case 'E': case 'e': e.encrypt = 1; e.decrypt = 0; break;
                case 'S': case 's': e.verbose = 0; break;
                case 'T': case 't': e.test_mode = 1; break;
                case 'V': case 'v': e.verify = 1; break;
                case 'H': case 'h':
                    // The help, but after /P maybe a piece of the pass phrase.
                    if (e.pass_continues) {
                        e.result = ParseResult::bad_switch;
                        e.refused = i;
                    } else {
                        e.result = ParseResult::help;
                    }
                    return e;
                case 'K': case 'k':
                    e.key_named = 1;
                    e.key_name_apart = SIZE_MAX;
                    after_bare_key = rest.empty();
                    if (rest.size() > NAME_FIELD_SIZE - 1) {
                        e.result = ParseResult::key_file_too_long;
                        return e;
                    }
                    e.key_file = rest;
                    break;
                case 'P': case 'p':
                    e.pass_continues = 1;
                    e.pass_apart = rest.empty() ? 1 : 0;
                    e.hidden_from[i] = 2;
                    e.pass_phrase = rest;
                    if (e.pass_phrase.size() > PASS_PHRASE_MAX) {
                        e.pass_phrase.clear();
                        e.result = ParseResult::pass_phrase_too_long;
                        return e;
                    }
                    break;
                default:
                    e.result = ParseResult::bad_switch;
                    e.refused = i;
                    return e;
            }
            continue;
        }
        if (e.pass_continues) {
            e.hidden_from[i] = 0;
            e.pass_phrase += ' ';
            e.pass_phrase += w;
            if (e.pass_phrase.size() > PASS_PHRASE_MAX) {
                e.pass_phrase.clear();
                e.result = ParseResult::pass_phrase_too_long;
                return e;
            }
            continue;
        }
        if (bare_key_before) e.key_name_apart = i;
        if (!take_name(e, w, i)) return e;
    }
    return e;
}

void check(bool condition) {
    if (!condition) std::abort();
}

// The field holds its terminating zero byte inside itself and reads as `text`.
void check_text_field(const char* field, std::size_t size, const std::string& text) {
    const void* zero = std::memchr(field, '\0', size);
    check(zero != nullptr);
    check(static_cast<const char*>(zero) - field == static_cast<std::ptrdiff_t>(text.size()));
    check(std::memcmp(field, text.data(), text.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0) words.push_back(current);

    // Writable words of exactly their size, as the process receives them.
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> pointers;
    for (const std::string& w : words) {
        storage.emplace_back(new char[w.size() + 1]);
        std::memcpy(storage.back().get(), w.c_str(), w.size() + 1);
        pointers.push_back(storage.back().get());
    }

    auto options = std::make_unique<Options>();
    // Garbage first, so that the reader relies on the clearing alone.
    std::memset(options.get(), 0xA5, sizeof(Options));
    front::options_clear(*options);
    const front::ParseOutcome outcome = front::read_command_line(
        *options, static_cast<int>(pointers.size()), pointers.data());
    const ParseResult result = outcome.result;
    const Options& o = *options;
    const Expected e = model(words);

    check(result == e.result);
    check(outcome.word == (e.refused == SIZE_MAX ? nullptr : pointers[e.refused]));
    check(!(o.encrypt == 1 && o.decrypt == 1));
    check(o.encrypt == e.encrypt && o.decrypt == e.decrypt);
    check(o.verbose == e.verbose && o.test_mode == e.test_mode);
    check(o.pass_continues == e.pass_continues);
    check(o.key_named == e.key_named);
    check(o.verify == e.verify && o.pass_apart == e.pass_apart);
    check(o.key_name_apart ==
          (e.key_name_apart == SIZE_MAX ? nullptr : pointers[e.key_name_apart]));

    check(o.pass_length <= PASS_PHRASE_MAX);
    check(o.pass_length == e.pass_phrase.size());
    check_text_field(o.pass_phrase, sizeof o.pass_phrase, e.pass_phrase);
    if (result == ParseResult::pass_phrase_too_long) {
        // Nothing of a refused pass phrase stays behind.
        for (char c : o.pass_phrase) check(c == '\0');
    }
    check_text_field(o.in_name, sizeof o.in_name, e.in_name);
    check_text_field(o.out_name, sizeof o.out_name, e.out_name);
    check_text_field(o.key_file, sizeof o.key_file, e.key_file);

    // Pass-phrase words are overwritten from their text on; the others,
    // and the terminating zero bytes, stay as they were.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const char* now = pointers[i];
        check(now[w.size()] == '\0');
        for (std::size_t j = 0; j < w.size(); ++j) {
            const bool hidden = e.hidden_from[i] != std::string::npos && j >= e.hidden_from[i];
            check(now[j] == (hidden ? '\0' : w[j]));
        }
    }
    return 0;
}
