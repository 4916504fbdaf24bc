#include "front/console_entry.hpp"

#include "filecrypt/standard_stream.hpp"
#include "platform/screen.hpp"
#include "platform/console.hpp"

namespace front {
namespace {

constexpr char PROMPT[] = "Please enter your pass phrase (case sensitive):\n";
constexpr char PROMPT_AGAIN[] = "Please enter your pass phrase again:\n";
// A carriage return and 78 blanks: overwrites the stars on their line.
constexpr char CLOSING[] =
    "\r                                                                              \n";
static_assert(sizeof CLOSING == 1 + 78 + 1 + 1);

constexpr std::uint16_t BACKSPACE = 8, DEL = 127, ESC = 27, CTRL_C = 3, ENTER = 13,
                        LINE_FEED = 10;

}  // namespace

bool entry_start(EntryState& state, char* buffer, std::uint16_t size) {
    state.buffer = buffer;
    state.size = size;
    state.count = 0;
    if (size == 0) return false;
    buffer[0] = '\0';
    return size >= 2;
}

EntryStep entry_take_key(EntryState& state, std::uint16_t key) {
    EntryStep step{"", false};
    const bool erase = key == BACKSPACE || key == DEL;
    if (erase && state.count > 0) {
        --state.count;
        state.buffer[state.count] = '\0';
        step.echo = "\b \b";
    } else if (key == ESC || key == CTRL_C) {
        state.buffer[0] = '\0';
    } else if (key == ENTER || key == LINE_FEED || erase) {
        // Ends the entry, or an erase with nothing left to erase.
    } else {
        step.echo = "*";
        state.buffer[state.count] = static_cast<char>(key & 0xFF);
        ++state.count;
        state.buffer[state.count] = '\0';
    }
    step.ends = key == ENTER || key == LINE_FEED || key == CTRL_C || key == ESC ||
                state.count + 1 >= state.size;
    return step;
}

EntryEnd read_pass_phrase(char* buffer, std::uint16_t size, const char* input_name,
                          Prompt prompt) {
    // The terminal stops echoing before the prompt shows, so nothing typed
    // after the prompt can appear on the screen.
    // Standard input named as the input is the data, never keys.
    const bool input_is_standard =
        input_name != nullptr && filecrypt::names_standard_stream(input_name);
    platform::Console console(input_name, input_is_standard);
    EntryState state;
    bool open = entry_start(state, buffer, size);
    EntryEnd end{console.is_terminal(), false};
    if (console.input_is_data()) return end;
    console.show(prompt == Prompt::first ? PROMPT : PROMPT_AGAIN);
    if (!console.ready()) {
        platform::out_line("Cannot turn off the terminal's echo; no pass phrase read.");
        return end;
    }
    end.taken = true;
    while (open) {
        int code = console.read_key();
        if (code == platform::KEY_END) break;  // the input ended: the text stands, as for Enter
        EntryStep step = entry_take_key(state, static_cast<std::uint16_t>(code));
        if (step.echo[0] != '\0') console.show(step.echo);
        if (code == ESC || code == CTRL_C) end.taken = false;
        open = !step.ends;
    }
    console.show(CLOSING);
    return end;
}

}  // namespace front
