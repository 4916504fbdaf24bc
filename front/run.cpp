#include "front/run.hpp"

#include <cstdint>

#include "base/messages.hpp"
#include "base/wipe.hpp"
#include "cipher/key_hash.hpp"
#include "diag/report.hpp"
#include "filecrypt/file_crypt.hpp"
#include "filecrypt/standard_stream.hpp"
#include "front/command_line.hpp"
#include "front/options.hpp"
#include "front/pass_sources.hpp"
#include "front/phrase_warnings.hpp"
#include "judge/hint.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace front {

using base::Status;
using filecrypt::names_standard_stream;

namespace {

using namespace base::msg;

// The key, and a decryption's tries of the keys the likely slips of its
// source would have given (judge/hint.hpp), for the hint after output
// that looks random: key material, locked and wiped together.
struct Keys {
    std::uint8_t key[8];
    judge::HintTries tries;
};

// The keys are made here and the pass phrase wiped before any file is
// opened: the file work sees only the keys, and only for as long as it
// runs.
Status crypt_file(Options& options, filecrypt::RunInput& input) {
    Keys keys;
    base::WipeOnExit<Keys> wipe_keys(keys);
    platform::lock_in_memory(&keys, sizeof keys);
    cipher::key_hash(options.pass_phrase, options.pass_length, keys.key);
    if (options.decrypt) {
        judge::hint_prepare(keys.tries, reinterpret_cast<const std::uint8_t*>(options.pass_phrase),
                            options.pass_length, options.source,
                            options.pass_length == PASS_PHRASE_MAX);
    }
    options_wipe_pass_phrase(options);
    if (options.encrypt) {
        return filecrypt::encrypt_file(input, options.in_name, options.out_name, keys.key,
                                       options.verbose);
    }
    return filecrypt::decrypt_file(input, options.in_name, options.out_name, keys.key,
                                   options.verbose, options.verify,
                                   filecrypt::SlipHint{&keys.tries, key_file_name(options)});
}

// The pass phrase from the command line, else from the other sources;
// done when there is one, with the warnings it draws.
Status take_pass_phrase(Options& options, filecrypt::RunInput& input) {
    if (options.pass_length != 0) {
        options.source = judge::KeySource::command_line;
        warn_key_slips(options.source, nullptr, options.pass_phrase, options.pass_length, false);
        // How the blank came in; the pass phrase itself is never shown.
        if (options.pass_apart) platform::err_line(PASS_APART);
        if (options.verbose) platform::out_line(FROM_COMMAND_LINE);
    } else {
        Status obtained = obtain_pass_phrase(options, input);
        if (obtained != Status::done) return obtained;
    }
    if (options.pass_length == 0) {
        platform::err_line(NO_PASS_PHRASE);
        return Status::no_pass_phrase;
    }
    if (options.pass_length < judge::SHORT_PHRASE_BYTES) platform::err_line(SHORT_WARNING);
    return Status::done;
}

Status run_with(Options& options, int count, char** words) {
    const ParseOutcome parsed = read_command_line(options, count, words);
    // The data has standard output to itself: every message of the run goes
    // to standard error instead (what was asked for, --help and --version,
    // is the output).
    if (parsed.result != ParseResult::help && parsed.result != ParseResult::version &&
        names_standard_stream(options.out_name)) {
        platform::out_to_standard_error();
    }
    switch (parsed.result) {
        case ParseResult::ok:
            break;
        case ParseResult::bad_switch:
        case ParseResult::third_name:
            say_refused_word(options, parsed);
            return show_usage();
        case ParseResult::help:
            return show_help();
        case ParseResult::version:
            return show_version();
        default:
            platform::err_line(parse_refusal_message(parsed.result));
            return Status::usage;
    }

    if (!options.test_mode && !options.encrypt && !options.decrypt) {
        if (const char* why = missing_direction_message(count)) platform::err_line(why);
        return show_usage();
    }
    if (options.test_mode) diag::run_self_test();
    if (!options.encrypt && !options.decrypt) return Status::done;
    if (options.out_name[0] == '\0') {
        if (!say_key_name_apart(options)) {
            platform::err_line(missing_names_message(options, parsed));
        }
        return show_usage();
    }
    if (options.encrypt && names_standard_stream(options.out_name) &&
        platform::standard_output_is_terminal()) {
        // Encrypted bytes on a terminal are of no use to anyone and may
        // drive it: refused before anything is read.
        platform::err_failure(CANT_OPEN, options.out_name, STDOUT_IS_TERMINAL);
        return Status::output_not_created;
    }
    // Opened before the prompt, when there is one; else by the file work.
    filecrypt::RunInput input;
    if (Status taken = take_pass_phrase(options, input); taken != Status::done) return taken;
    return crypt_file(options, input);
}

}  // namespace

Status run(Options& options, int count, char** words) {
    // The pass phrase is in here from the command line on.
    base::WipeOnExit<Options> wipe(options);
    platform::lock_in_memory(options.pass_phrase, sizeof options.pass_phrase);
    options_clear(options);
    return run_with(options, count, words);
}

}  // namespace front
