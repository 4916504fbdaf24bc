#include <cstring>

#include "front/command_line.hpp"
#include "front/run.hpp"
#include "platform/process.hpp"

namespace {

// Pass-phrase words begin at the first /P (or -P, which is a switch until
// then): no word before it can join a pass phrase, and none after a "--"
// that comes first, since every word after that is a name.
int first_pass_phrase_word(const platform::CommandWords& words) {
    for (int i = 0; i < words.count; ++i) {
        const char* word = words.words[i];
        if (std::strcmp(word, front::SWITCHES_END) == 0) return words.count;
        if ((word[0] == '/' || word[0] == '-') && (word[1] == 'P' || word[1] == 'p')) return i;
    }
    return words.count;
}

}  // namespace

int main(int argc, char** argv) {
    platform::process_init();
    platform::CommandWords words = platform::command_words(argc, argv);
    platform::hide_command_words_from(first_pass_phrase_word(words));
    front::Options options;
    base::Status status = front::run(options, words.count, words.words);
    platform::process_exit(base::exit_code(status));
}
