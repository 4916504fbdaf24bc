#include "front/pass_sources.hpp"

#include <cstring>
#include <optional>

#include "base/messages.hpp"
#include "base/wipe.hpp"
#include "filecrypt/file_crypt.hpp"
#include "filecrypt/standard_stream.hpp"
#include "front/command_line.hpp"
#include "front/console_entry.hpp"
#include "front/phrase_warnings.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace front {
namespace {

constexpr char KEY_VARIABLE[] = "QUELM_KEY";
using namespace base::msg;

// The file a name reaches; "-" is standard input.
platform::FileIdentity identity_of(const char* name) {
    return filecrypt::names_standard_stream(name) ? platform::identity_of_standard_input()
                                                  : platform::identity_of_name(name);
}

// Whether the key file may be read at all: a /K with no name after it
// names none, and a key file that is the input would make the data's first
// bytes the key. Said when not, before anything is read.
bool key_file_may_be_read(const Options& o) {
    if (o.key_file[0] == '\0') {
        say_no_key_file_named(o);
        return false;
    }
    const bool key_standard = filecrypt::names_standard_stream(o.key_file);
    const bool in_standard = filecrypt::names_standard_stream(o.in_name);
    // Names say little (/dev/stdin, a link, a second name): the files decide.
    const bool one_file = (key_standard && in_standard) ||
                          platform::same_file(identity_of(o.key_file), identity_of(o.in_name));
    if (!one_file) return true;
    platform::err_line(key_standard || in_standard ? KEY_IS_STANDARD_INPUT : KEY_IS_INPUT);
    return false;
}

// The key file's bytes: 1..256 when it gave a pass phrase, 0 when it gave
// none (not opened, not readable, empty, a terminal). Every failure is
// said, /S or not.
std::uint16_t from_key_file(Options& o) {
    platform::FileHandle file;
    const bool standard_input = filecrypt::names_standard_stream(o.key_file);
    const char* name = key_file_name(o);
    const platform::ShownName shown(name, platform::Stream::err);
    platform::Result opened = standard_input ? platform::open_standard_input(file)
                                             : platform::open_for_reading(file, o.key_file);
    if (!opened) {
        platform::err_failure(CANT_OPEN, name, platform::error_text(opened.error));
        return 0;
    }
    // Keys typed there would show as they are typed, and Enter would join
    // them: the prompt is the way to type a pass phrase.
    if (platform::is_terminal(file)) {
        if (standard_input) {
            platform::err_line(KEY_FROM_TERMINAL);
        } else {
            platform::err_format(KEY_FILE_IS_TERMINAL, shown.text());
            platform::err_text("\n");
        }
        return 0;
    }
    // Read until the field is full or the file ends: a pipe may deliver
    // the bytes in several parts.
    platform::ReadResult got = platform::read_full(file, o.pass_phrase, PASS_PHRASE_MAX);
    if (got.length < 0) {
        // What a failed read may have left is no pass phrase.
        base::secure_wipe(o.pass_phrase, sizeof o.pass_phrase);
        platform::err_failure(ERROR_READING, name, platform::error_text(got.error));
        return 0;
    }
    auto length = static_cast<std::uint16_t>(got.length);
    o.pass_phrase[length] = '\0';
    if (length == 0) {
        platform::err_format(NO_KEY_READ, shown.text());
        platform::err_text("\n");
        return 0;
    }
    // Who else may read a pipe says nothing about who has the key.
    if (!standard_input && platform::others_may_read(file)) {
        // As ssh does for a private key: whoever may read the file has the key.
        platform::err_format(KEY_FILE_WARNING, shown.text());
        platform::err_text("\n");
    }
    o.source = judge::KeySource::key_file;
    warn_key_slips(o.source, name, o.pass_phrase, length, length == PASS_PHRASE_MAX);
    if (o.verbose) {
        platform::out_format(FROM_KEY_FILE, platform::ShownName(name, platform::Stream::out).text());
        platform::out_text("\n");
    }
    return length;
}

// QUELM_KEY's value, when it is defined; its bytes in the environment are
// wiped once copied, so others no longer find them there.
std::optional<std::uint16_t> from_environment(Options& o) {
    const char* value = platform::environment_value(KEY_VARIABLE);
    if (value == nullptr) return std::nullopt;
    std::size_t n = std::strlen(value);
    bool fits = n <= PASS_PHRASE_MAX;
    if (fits) std::memcpy(o.pass_phrase, value, n + 1);
    platform::wipe_environment_value(KEY_VARIABLE);
    if (!fits) {
        // Cutting it would encrypt under a key the user never chose.
        platform::err_line(ENV_TOO_LONG);
        return 0;
    }
    if (n == 0) {
        // Defined but empty, as QUELM_KEY="$UNSET" gives: the one source,
        // and it gave nothing.
        platform::err_line(ENV_EMPTY);
        return 0;
    }
    o.source = judge::KeySource::environment;
    warn_key_slips(o.source, nullptr, o.pass_phrase, n, false);
    if (o.verbose) platform::out_line(FROM_ENV);
    return static_cast<std::uint16_t>(n);
}

std::uint16_t length_before_zero(const char* text, std::size_t room) {
    const void* zero = std::memchr(text, '\0', room);
    std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : room;
    return static_cast<std::uint16_t>(n);
}

// A slip in an encryption's pass phrase loses the file for good, so it is
// typed twice. The second entry's end, and in `alike` whether it gave the
// first one's text.
EntryEnd typed_again(const Options& o, bool& alike) {
    char again[PASS_PHRASE_MAX] = {};
    platform::lock_in_memory(again, sizeof again);
    base::WipeOnExit<char[PASS_PHRASE_MAX]> wipe(again);
    EntryEnd end = read_pass_phrase(again, PASS_PHRASE_MAX, Prompt::again);
    alike = std::strcmp(again, o.pass_phrase) == 0;
    return end;
}

}  // namespace

const char* key_file_name(const Options& o) {
    // How messages name the key file of /K-.
    return filecrypt::names_standard_stream(o.key_file) ? KEY_STANDARD_INPUT : o.key_file;
}

base::Status obtain_pass_phrase(Options& o, filecrypt::RunInput& input) {
    // A named key file is the only source: a typo in its name, a folder
    // or an empty file must not quietly hand the run to QUELM_KEY or to
    // the next line of a script's input.
    if (o.key_named) {
        o.pass_length = key_file_may_be_read(o) ? from_key_file(o) : 0;
        return base::Status::done;
    }

    if (std::optional<std::uint16_t> length = from_environment(o)) {
        o.pass_length = *length;
        return base::Status::done;
    }

    // Nobody is asked for a pass phrase for a run that is bound to fail.
    // The input opened now is the one the file work reads.
    base::Status can_go_on = filecrypt::check_before_asking(
        input, o.encrypt ? filecrypt::Direction::encrypt : filecrypt::Direction::decrypt,
        o.in_name, o.out_name, o.verbose);
    if (can_go_on != base::Status::done) return can_go_on;

    EntryEnd end = read_pass_phrase(o.pass_phrase, PASS_PHRASE_MAX);
    if (end == EntryEnd::typed && o.pass_phrase[0] != '\0' && o.encrypt) {
        bool alike = false;
        end = typed_again(o, alike);
        if (end == EntryEnd::typed && !alike) {
            options_wipe_pass_phrase(o);
            platform::err_line(PHRASES_DIFFER);
            return base::Status::no_pass_phrase;
        }
    }
    switch (end) {
        case EntryEnd::typed:
            break;
        case EntryEnd::no_terminal:
            // Under cron, setsid or a service nobody can type: said at
            // once, rather than a prompt into the log and a wait on nothing.
            platform::err_line(NO_TERMINAL);
            return base::Status::no_pass_phrase;
        case EntryEnd::cancelled:
            platform::err_line(CANCELLED);
            options_wipe_pass_phrase(o);
            break;
        case EntryEnd::not_read:
            options_wipe_pass_phrase(o);
            break;
    }
    o.pass_length = length_before_zero(o.pass_phrase, PASS_PHRASE_MAX);
    o.source = judge::KeySource::prompt;
    warn_key_slips(o.source, nullptr, o.pass_phrase, o.pass_length, false);
    return base::Status::done;
}

}  // namespace front
