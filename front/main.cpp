#include "front/command_line.hpp"
#include "front/run.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    platform::process_init();
    platform::CommandWords words = platform::command_words(argc, argv);
    platform::hide_command_words_from(front::first_pass_phrase_word(words.count, words.words));
    front::Options options;
    base::Status status = front::run(options, words.count, words.words);
    platform::process_exit(base::exit_code(status));
}
