#include "front/phrase_warnings.hpp"

#include "platform/screen.hpp"

namespace front {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void warn_if_line_end(const char* name, const char* phrase, std::size_t length) {
    if (length == 0 || phrase[length - 1] != '\n') return;
    platform::out_format("WARNING: key file %s ends with a line end, which is part of the pass phrase.\n",
                         platform::ShownName(name).text());
}

void warn_if_blank_edges(const char* phrase, std::size_t length) {
    if (length == 0 || !(is_blank(phrase[0]) || is_blank(phrase[length - 1]))) return;
    platform::out_line("WARNING: the pass phrase begins or ends with a blank.");
}

}  // namespace front
