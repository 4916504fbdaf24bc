#include "front/command_line.hpp"
#include "front/run.hpp"
#include "platform/process.hpp"

namespace {

#ifdef __ELF__
// The loader runs this before any constructor of the program or of the
// libraries it uses: while the C++ runtime sets itself up, the process
// already writes no core and shows no one its memory or environment.
void close_early(int, char**, char**) { platform::process_close_early(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const first_code)(int, char**, char**) =
    close_early;
#endif

}  // namespace

int main(int argc, char** argv) {
    platform::process_init();
    platform::CommandWords words = platform::command_words(argc, argv);
    platform::hide_command_words_from(front::first_pass_phrase_word(words.count, words.words));
    front::Options options;
    base::Status status = front::run(options, words.count, words.words);
    platform::process_exit(base::exit_code(status));
}
