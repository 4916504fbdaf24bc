#include "front/run.hpp"
#include "platform/process.hpp"

namespace {

// Pass-phrase words begin at the first /P (or -P, which is a switch until
// then): no word before it can join a pass phrase.
int first_pass_phrase_word(const platform::CommandWords& words) {
    for (int i = 0; i < words.count; ++i) {
        const char* word = words.words[i];
        if ((word[0] == '/' || word[0] == '-') && (word[1] == 'P' || word[1] == 'p')) return i;
    }
    return words.count;
}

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
    platform::hide_command_words_from(first_pass_phrase_word(words));
    front::Options options;
    base::Status status = front::run(options, words.count, words.words);
    platform::process_exit(base::exit_code(status));
}
