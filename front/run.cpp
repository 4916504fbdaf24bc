#include "front/run.hpp"

#include "cipher/file_stream.hpp"
#include "diag/self_test.hpp"
#include "front/command_line.hpp"
#include "front/options.hpp"
#include "front/pass_sources.hpp"
#include "platform/console_out.hpp"

namespace front {

int run(int count, char** words) {
    options_clear(options);
    ParseResult parsed = read_command_line(options, count, words);
    if (parsed == ParseResult::usage) show_usage();
    if (parsed != ParseResult::ok) {
        // A refused command line may already hold a pass phrase.
        options_wipe_pass_phrase(options);
        platform::out_line(parse_refusal_message(parsed));
        return 1;
    }

    if (!options.test_mode && !options.encrypt && !options.decrypt) show_usage();
    if (options.test_mode) diag::run_self_test();
    if (!options.encrypt && !options.decrypt) {
        options_wipe_pass_phrase(options);
        return 0;
    }
    if (options.out_name[0] == '\0') show_usage();

    if (options.pass_length != 0) {
        if (options.verbose) platform::out_line("Using pass phrase from command line.");
    } else {
        options.pass_length = obtain_pass_phrase(options);
    }
    if (options.pass_length == 0) {
        options_wipe_pass_phrase(options);
        platform::out_line("Pass phrase required to encrypt or decrypt.");
        return 10;
    }
    if (options.pass_length < 6) {
        platform::out_line("WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!");
    }

    int status;
    if (options.encrypt) {
        if (options.verbose) {
            platform::out_format("Encrypting %s to %s\n", options.in_name,
                                 options.out_name);
        }
        status = cipher::encrypt_file(options.in_name, options.out_name,
                                      options.pass_length, options.pass_phrase);
    } else {
        if (options.verbose) {
            platform::out_format("Decrypting %s to %s\n", options.in_name,
                                 options.out_name);
        }
        status = cipher::decrypt_file(options.in_name, options.out_name,
                                      options.pass_length, options.pass_phrase);
    }
    options_wipe_pass_phrase(options);
    return status;
}

}  // namespace front
