// Reading the command line into the run settings.
#pragma once

#include "base/status.hpp"
#include "front/options.hpp"

namespace front {

enum class ParseResult {
    ok,
    usage,                 // bad switch or a third file name
    in_name_too_long,
    out_name_too_long,
    key_file_too_long,
    pass_phrase_too_long,
};

// Takes the words one by one; stops at the first word it must refuse.
// Words that become part of the pass phrase are overwritten in place, so
// the process list stops showing them.
ParseResult read_command_line(Options& o, int count, char** words);

// The one-line message for a refused over-long word; null for ok and usage.
const char* parse_refusal_message(ParseResult result);

// Prints the usage text; the run ends at once with the status it returns.
base::Status show_usage();

}  // namespace front
