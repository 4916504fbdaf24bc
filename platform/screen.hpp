// Screen output. The out_ functions: what the run says it does and what
// was asked for (--help, the self-test's rate), on standard output, or on
// standard error once the data has standard output to itself. The err_
// functions: errors, their reasons and warnings, on standard error always,
// so that a script that keeps standard output still hears why a run failed.
//
// Every line reaches its stream when it is printed, so that a run ended by
// a signal leaves every line before it in a log: on a terminal each call
// at once, elsewhere each call that ends a line. A piece of a line waits
// for its end, for the other stream (so that both in one pipe keep their
// order) or for out_flush(), which every exit calls. A failed screen write
// is dropped: it is never an error of the run.
#pragma once

#include <cstddef>

namespace platform {

// Once at start: which streams are terminals.
void out_init();
// From now on the out_ lines go to standard error, and standard output is
// the data's; what was gathered so far is written out first.
void out_to_standard_error();

// Whether the out_ lines' stream, and standard error, are terminals.
bool out_is_terminal();
bool err_is_terminal();

// What waits for a line end, on both streams.
void out_flush();

void out_write(const char* data, std::size_t length);
void out_text(const char* text);
void out_line(const char* text);  // and one line end
// printf-style; %s arguments are bounded by the name and message sizes.
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

void err_write(const char* data, std::size_t length);
void err_text(const char* text);
void err_line(const char* text);
void err_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A failure as every such message says it: `what`, a message with one %s
// (base::msg::CANT_OPEN, ERROR_READING, ...), filled with the name as
// shown, as a line, then `reason`, if any, as a line of its own.
void err_failure(const char* what, const char* name, const char* reason);

enum class Stream { out, err };

// A file name (up to 4095 bytes) as a stream shows it. On a terminal each
// control shows as "?", so that a name cannot move the cursor, retitle
// the window or clear the screen: bytes below 0x20 and 0x7F, U+0080 to
// U+009F, and a byte 0x80 to 0x9F of no whole UTF-8 character, which an
// 8-bit terminal takes as a C1 control.
class ShownName {
public:
    ShownName(const char* name, Stream stream);
    const char* text() const { return text_; }

private:
    char text_[4096];
};

}  // namespace platform
