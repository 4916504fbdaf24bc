// The screen's POSIX calls: standard output and error are descriptors 1
// and 2, and a terminal takes the bytes as they are.
#include <unistd.h>

#include "platform/system.hpp"

namespace platform {

bool screen_stream(int stream, bool& terminal) {
    terminal = ::isatty(stream) == 1;
    return true;
}

bool screen_send(int stream, bool, const char* data, std::size_t length) {
    return write_descriptor(stream, data, length, -1).ok;
}

void screen_finish(int) {}

// A terminal that hung up shows nothing more.
void show_on_terminal(Descriptor terminal, const char* text, std::size_t length) {
    write_descriptor(terminal, text, length, -1);
}

}  // namespace platform
