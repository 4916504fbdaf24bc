#include "front/command_line.hpp"

#include <cstring>

#include "base/messages.hpp"
#include "base/wipe.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"
#include "usage_text.hpp"
#include "version.hpp"

namespace front {
namespace {

using namespace base::msg;

// Copies a whole word into a name field; false when it does not fit.
bool copy_name(char* field, const char* word) {
    std::size_t length = std::strlen(word);
    if (length >= NAME_FIELD_SIZE) return false;
    std::memcpy(field, word, length + 1);
    return true;
}

// Overwrites a word of the argument memory that held pass-phrase text.
void hide_word(char* word) {
    base::secure_wipe(word, std::strlen(word));
}

bool append_pass_text(Options& o, const char* text, bool blank_first) {
    std::size_t have = o.pass_length;
    std::size_t add = std::strlen(text) + (blank_first ? 1 : 0);
    if (have + add > PASS_PHRASE_MAX) return false;
    char* at = o.pass_phrase + have;
    if (blank_first) *at++ = ' ';
    std::memcpy(at, text, add - (blank_first ? 1 : 0));
    o.pass_length = static_cast<std::uint16_t>(have + add);
    o.pass_phrase[o.pass_length] = '\0';
    return true;
}

ParseResult pass_too_long(Options& o) {
    options_wipe_pass_phrase(o);
    return ParseResult::pass_phrase_too_long;
}

ParseResult take_switch(Options& o, char* word) {
    switch (word[1]) {
        case 'D': case 'd':
            o.decrypt = true;
            o.encrypt = false;
            return ParseResult::ok;
        case 'E': case 'e':
            o.encrypt = true;
            o.decrypt = false;
            return ParseResult::ok;
        case 'K': case 'k':
            // An empty rest leaves no key file, and the run then no source
            // at all: a /K"$UNSET" must not fall through to another.
            o.key_named = true;
            o.key_name_apart = nullptr;
            return copy_name(o.key_file, word + 2) ? ParseResult::ok
                                                   : ParseResult::key_file_too_long;
        case 'P': case 'p': {
            o.pass_continues = true;
            o.pass_apart = word[2] == '\0';
            options_wipe_pass_phrase(o);
            bool fits = append_pass_text(o, word + 2, false);
            hide_word(word + 2);
            return fits ? ParseResult::ok : pass_too_long(o);
        }
        case 'S': case 's':
            o.verbose = false;
            return ParseResult::ok;
        case 'T': case 't':
            o.test_mode = true;
            return ParseResult::ok;
        case 'V': case 'v':
            o.verify = true;
            return ParseResult::ok;
        case 'H': case 'h':
            // As --help; after /P a word that begins with / may be a piece
            // of the pass phrase, and must not end a run with success.
            return o.pass_continues ? ParseResult::bad_switch : ParseResult::help;
        default:
            return ParseResult::bad_switch;
    }
}

ParseResult take_plain_word(Options& o, char* word) {
    if (o.pass_continues) {
        bool fits = append_pass_text(o, word, true);
        hide_word(word);
        return fits ? ParseResult::ok : pass_too_long(o);
    }
    // An empty word leaves the field it would fill empty, so the next
    // plain word fills that field.
    if (o.in_name[0] == '\0') {
        return copy_name(o.in_name, word) ? ParseResult::ok
                                          : ParseResult::in_name_too_long;
    }
    if (o.out_name[0] == '\0') {
        return copy_name(o.out_name, word) ? ParseResult::ok
                                           : ParseResult::out_name_too_long;
    }
    return ParseResult::third_name;
}

// A "/" word that names a path: its letter is not that of a switch with
// an argument, and a "/" follows the letter.
bool is_absolute_path(const char* word) {
    if (!platform::SLASH_STARTS_PATHS || word[0] != '/' || word[1] == '\0') return false;
    switch (word[1]) {
        case 'K': case 'k': case 'P': case 'p':
            return false;
        default:
            return std::strchr(word + 2, '/') != nullptr;
    }
}

// A "-" word is a switch only until a /P; a "/" word always, unless it
// names a path. "-" alone names a standard stream; "/" alone stays a bad
// switch.
bool is_switch(const char* word, bool pass_continues) {
    return (word[0] == '/' && !is_absolute_path(word)) ||
           (word[0] == '-' && word[1] != '\0' && !pass_continues);
}

bool ends_switches(const char* word, bool pass_continues) {
    return !pass_continues && std::strcmp(word, SWITCHES_END) == 0;
}

bool begins_pass_phrase(const char* word, bool pass_continues) {
    return is_switch(word, pass_continues) && (word[1] == 'P' || word[1] == 'p');
}

// A /K whose name is not in its word.
bool is_bare_key(const char* word) { return (word[1] == 'K' || word[1] == 'k') && word[2] == '\0'; }

ParseOutcome stopped_at(ParseResult result, const char* word) {
    const bool names_word = result == ParseResult::bad_switch || result == ParseResult::third_name;
    return {result, names_word ? word : nullptr};
}

}  // namespace

ParseOutcome read_command_line(Options& o, int count, char** words) {
    bool joined = false;
    bool after_bare_key = false;
    for (int i = 0; i < count; ++i) {
        char* word = words[i];
        if (ends_switches(word, o.pass_continues)) {
            // Every later word is a name.
            for (++i; i < count; ++i) {
                ParseResult result = take_plain_word(o, words[i]);
                if (result != ParseResult::ok) return stopped_at(result, words[i]);
            }
            return {ParseResult::ok, nullptr, joined};
        }
        if (!o.pass_continues) {
            if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "/?") == 0) {
                return {ParseResult::help, nullptr};
            }
            if (std::strcmp(word, "--version") == 0) return {ParseResult::version, nullptr};
        }
        const bool plain = !is_switch(word, o.pass_continues);
        if (plain && o.pass_continues) joined = true;
        if (plain && after_bare_key && !o.pass_continues) o.key_name_apart = word;
        after_bare_key = !plain && is_bare_key(word);
        ParseResult result = plain ? take_plain_word(o, word) : take_switch(o, word);
        if (result != ParseResult::ok) return stopped_at(result, word);
    }
    return {ParseResult::ok, nullptr, joined};
}

int first_pass_phrase_word(int count, char* const* words) {
    for (int i = 0; i < count; ++i) {
        if (ends_switches(words[i], false)) break;  // names only from here on
        if (begins_pass_phrase(words[i], false)) return i;
    }
    return count;
}

const char* parse_refusal_message(ParseResult result) {
    switch (result) {
        case ParseResult::in_name_too_long:
            return IN_NAME_TOO_LONG;
        case ParseResult::out_name_too_long:
            return OUT_NAME_TOO_LONG;
        case ParseResult::key_file_too_long:
            return KEY_NAME_TOO_LONG;
        case ParseResult::pass_phrase_too_long:
            return PASS_TOO_LONG;
        case ParseResult::ok:
        case ParseResult::bad_switch:
        case ParseResult::third_name:
        case ParseResult::help:
        case ParseResult::version:
            break;
    }
    return nullptr;
}

bool say_key_name_apart(const Options& o) {
    if (o.key_name_apart == nullptr) return false;
    platform::err_format(KEY_NAME_APART,
                         platform::ShownName(o.key_name_apart, platform::Stream::err).text());
    platform::err_text("\n");
    return true;
}

void say_no_key_file_named(const Options& o) {
    if (!say_key_name_apart(o)) platform::err_line(NO_KEY_FILE_NAMED);
}

void say_refused_word(const Options& o, const ParseOutcome& outcome) {
    if (outcome.word == nullptr) return;
    if (outcome.result == ParseResult::third_name) {
        // The name a bare /K lacked took a file name's place.
        if (say_key_name_apart(o)) return;
        platform::err_format(THIRD_NAME,
                             outcome.word[0] == '\0'
                                 ? "\"\""
                                 : platform::ShownName(outcome.word, platform::Stream::err).text());
    } else if (o.pass_continues) {
        // The word may be a piece of the pass phrase the user meant: it is
        // not shown, as no word after /P is.
        platform::err_text(SWITCH_AFTER_P);
    } else if (outcome.word[1] == '\0') {
        platform::err_format(SWITCH_WITHOUT_LETTER, outcome.word);
    } else {
        platform::err_format(UNKNOWN_SWITCH,
                             platform::ShownName(outcome.word, platform::Stream::err).text());
    }
    platform::err_text("\n");
}

const char* missing_direction_message(int count) {
    return count > 0 ? NO_DIRECTION : nullptr;
}

const char* missing_names_message(const Options& o, const ParseOutcome& outcome) {
    // After /P every plain word joins the pass phrase, the names too.
    if (outcome.words_joined) {
        return o.in_name[0] == '\0' ? NO_NAMES_AFTER_P : NO_OUTPUT_AFTER_P;
    }
    return o.in_name[0] == '\0' ? NO_NAMES : NO_OUTPUT_NAME;
}

base::Status show_usage() {
    platform::err_line(USAGE_TEXT);
    return base::Status::usage;
}

base::Status show_help() {
    platform::out_line(USAGE_TEXT);
    platform::out_line(HELP_MORE);
    platform::out_line(platform::MORE_HELP);
    return base::Status::done;
}

base::Status show_version() {
    platform::out_format(VERSION_LINE, VERSION);
    platform::out_text("\n");
    return base::Status::done;
}

}  // namespace front
