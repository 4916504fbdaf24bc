/*
 * Has the key's bytes judged, sends each warning line to standard error, then wipes the reading.
 */
#include "front/phrase_warnings.hpp"

#include <cstdint>

#include "base/wipe.hpp"
#include "platform/screen.hpp"

namespace front {

void warn_key_slips(judge::KeySource source, const char* name, const char* phrase,
                    std::size_t length, bool cut) {
    judge::KeyReading reading =
        judge::read_key(reinterpret_cast<const std::uint8_t*>(phrase), length, source, cut);
    // A null name becomes empty text; the variable keeps that text alive through the call below.
    const platform::ShownName shown(name != nullptr ? name : "", platform::Stream::err);
    judge::say_key_warnings(
        reading, source, shown.text(), [](void*, const char* line) { platform::err_line(line); },
        nullptr);
    // It holds the text's first and last characters.
    base::secure_wipe(&reading, sizeof reading);
}

}  // namespace front
