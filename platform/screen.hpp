// Screen output, in two streams. What the run says it does (the source
// line, the "Encrypting" line, the count) and what was asked for (--help,
// --version, the self-test's rate) go to standard output, or to standard
// error once the data has standard output to itself: the out_ functions.
// Errors with their reasons, warnings and the usage text of a refused
// command line go to standard error, always: the err_ functions. So a
// script that keeps standard output, or sends it to a log, still hears
// why a run failed.
//
// Every line reaches its stream when it is printed, so that a run ended
// by a signal or a crash leaves every line before it in a log: while a
// stream is a terminal every call is written at once (stars, counts),
// otherwise each call that ends a line writes it out. A piece of a line
// waits for its end, or for the other stream to be written to (so that
// both read from one pipe keep their order), or for out_flush(), which
// every exit of the process calls.
// A failed screen write is never an error of the run: it is dropped.
#pragma once

#include <cstddef>

namespace platform {

// Decides whether standard output and standard error are terminals.
// Called once at start.
void out_init();

// From now on the out_ lines go to standard error too, and standard
// output is left to the data: what was gathered so far is written out
// first, and out_is_terminal() then tells about standard error.
void out_to_standard_error();

// Whether each stream is a terminal, as out_init() (or
// out_to_standard_error()) found.
bool out_is_terminal();
bool err_is_terminal();

// Both streams: what waits for a line end is written out.
void out_flush();

// The run's own lines and what was asked for.
void out_write(const char* data, std::size_t length);
void out_text(const char* text);
// The text followed by one line end.
void out_line(const char* text);
// printf-style; %s arguments are bounded by the name and message sizes.
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Errors, their reasons and warnings: the same on standard error.
void err_write(const char* data, std::size_t length);
void err_text(const char* text);
void err_line(const char* text);
void err_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A failure as every such message says it, on standard error: `what`, a
// message with one %s (base::msg::CANT_OPEN, ERROR_READING, ...), with the
// name as the screen may show it, as a line, then `reason` as a line of
// its own; no second line when `reason` is null.
void err_failure(const char* what, const char* name, const char* reason);

// Which stream a text goes to.
enum class Stream { out, err };

// A file name as a stream shows it. While that stream is a terminal,
// each control shows as "?", so that a name cannot move the cursor,
// retitle the window or clear the screen: the bytes below 0x20 and 0x7F,
// the C1 controls U+0080 to U+009F (one "?" for their two UTF-8 bytes),
// and a byte 0x80 to 0x9F that is no part of a whole UTF-8 character,
// which a terminal set to an 8-bit character set takes as a C1 control.
// Otherwise it is the name as given. The file itself is always opened
// under its real name. Names of up to 4095 bytes are kept whole.
class ShownName {
public:
    ShownName(const char* name, Stream stream);
    const char* text() const { return text_; }

private:
    char text_[4096];
};

}  // namespace platform
