#include "front/pass_sources.hpp"

#include <cstring>

#include "base/wipe.hpp"
#include "front/console_entry.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace front {
namespace {

constexpr char KEY_VARIABLE[] = "QUELM_KEY";

// The key file's bytes: 1..256 when it gave a pass phrase, 0 when the
// chain goes on (not named, not opened, empty, not readable).
std::uint16_t from_key_file(Options& o) {
    if (o.key_file[0] == '\0') return 0;
    platform::FileHandle file;
    const platform::ShownName shown(o.key_file);
    if (!platform::open_for_reading(file, o.key_file)) {
        platform::out_format("Can't open %s\n", shown.text());
        platform::out_line(platform::error_text(platform::last_error()));
        return 0;
    }
    // Read until the field is full or the file ends: a pipe may deliver
    // the bytes in several parts.
    std::int64_t got = platform::read_full(file, o.pass_phrase, PASS_PHRASE_MAX);
    int read_error = platform::last_error();
    file.close_quietly();
    if (got < 0) {
        // What a failed read may have left is no pass phrase.
        base::secure_wipe(o.pass_phrase, sizeof o.pass_phrase);
        platform::out_format("Error reading %s\n", shown.text());
        platform::out_line(platform::error_text(read_error));
        return 0;
    }
    auto length = static_cast<std::uint16_t>(got);
    o.pass_phrase[length] = '\0';
    if (o.verbose) {
        if (length > 0) {
            platform::out_format("Using pass phrase from %s\n", shown.text());
        } else {
            platform::out_format("No key read from file %s\n", shown.text());
        }
    }
    return length;
}

std::uint16_t length_before_zero(const char* text, std::size_t room) {
    const void* zero = std::memchr(text, '\0', room);
    std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : room;
    return static_cast<std::uint16_t>(n);
}

}  // namespace

std::uint16_t obtain_pass_phrase(Options& o) {
    std::uint16_t length = from_key_file(o);
    if (length > 0) return length;

    if (const char* value = platform::environment_value(KEY_VARIABLE)) {
        std::size_t n = std::strlen(value);
        if (n > PASS_PHRASE_MAX) {
            // Cutting it would encrypt under a key the user never chose.
            platform::out_line("QUELM_KEY is too long (at most 256 bytes).");
            return 0;
        }
        std::memcpy(o.pass_phrase, value, n + 1);
        if (o.verbose) platform::out_line("Using pass phrase from QUELM_KEY environment variable.");
        return static_cast<std::uint16_t>(n);
    }

    read_pass_phrase(o.pass_phrase, PASS_PHRASE_MAX);
    return length_before_zero(o.pass_phrase, PASS_PHRASE_MAX);
}

}  // namespace front
