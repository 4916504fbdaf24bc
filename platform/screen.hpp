// Screen output. Everything the program shows goes to standard output.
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

void out_write(const char* data, std::size_t length);
void out_text(const char* text);
// The text followed by one line end.
void out_line(const char* text);
// printf-style; %s arguments are bounded by the name and message sizes.
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_flush();

}  // namespace platform
