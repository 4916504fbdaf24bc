// Screen output. Everything the program shows goes to standard output,
// or to standard error once the data has standard output to itself.
// While standard output is a terminal every call is written at once, so
// stars and progress counts show as they happen; otherwise text is
// gathered and written in larger blocks, and out_flush() (called on
// every exit of the process) makes sure nothing is lost.
// A failed screen write is never an error of the run: it is dropped.
#pragma once

#include <cstddef>

namespace platform {

// Decides whether standard output is a terminal. Called once at start.
void out_init();

// From now on the screen is standard error, and standard output is left
// to the data: what was gathered so far is written out first, and
// out_is_terminal() then tells about standard error.
void out_to_standard_error();

// Whether the screen's stream is a terminal, as out_init() (or
// out_to_standard_error()) found.
bool out_is_terminal();

void out_write(const char* data, std::size_t length);
void out_text(const char* text);
// The text followed by one line end.
void out_line(const char* text);
// printf-style; %s arguments are bounded by the name and message sizes.
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_flush();

// A failure as every such message says it: `what` and the name as the
// screen may show it, as a line ("Can't open NAME", "Error reading
// NAME"), then `reason` as a line of its own; no second line when
// `reason` is null.
void out_failure(const char* what, const char* name, const char* reason);

// A file name as the screen shows it. While the screen is a terminal,
// each control shows as "?", so that a name cannot move the cursor,
// retitle the window or clear the screen: the bytes below 0x20 and 0x7F,
// the C1 controls U+0080 to U+009F (one "?" for their two UTF-8 bytes),
// and a byte 0x80 to 0x9F that is no part of a whole UTF-8 character,
// which a terminal set to an 8-bit character set takes as a C1 control.
// Otherwise it is the name as given. The file itself is always opened
// under its real name. Names of up to 4095 bytes are kept whole.
class ShownName {
public:
    explicit ShownName(const char* name);
    const char* text() const { return text_; }

private:
    char text_[4096];
};

}  // namespace platform
