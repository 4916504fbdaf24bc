// Every text the program prints, each named once, with the stream it goes
// to, the statuses of the runs it ends and what it means. The code prints
// these names; the build reads this file (cmake/messages.py) to make the
// manual's list of messages, the texts the tests expect and the page's
// texts, so that a word changed here changes everywhere.
//
//   QUELM_MESSAGE(NAME, STREAM, "STATUSES", "TEXT", "WORDS", "MEANING")
//
// STREAM: out, the run's own lines and what was asked for (standard
// output, or standard error once the output is -); err, standard error;
// screen, the terminal the prompt is on. STATUSES: the exit statuses
// (base/status.hpp) of the runs the message ends, or "" when the run goes
// on. TEXT: the text, printf-style where it has parts that vary, without
// its line end. WORDS: what stands for each of those parts in the manual
// and the tests, in order. MEANING: a sentence or two for the manual; ""
// makes the text a piece of the entry before it there. A NAME ending in
// _WINDOWS is the Windows form of the text of the name without it.
//
// Only the text reaches the program; the rest is for the build.
#pragma once

#define QUELM_MESSAGE(name, stream, statuses, text, words, meaning) \
    inline constexpr char name[] = text;

namespace base::msg {

// ---- Where the pass phrase comes from.

QUELM_MESSAGE(FROM_COMMAND_LINE, out, "",
    "Using pass phrase from command line.", "",
    "The pass phrase is the one /P gave.")
QUELM_MESSAGE(FROM_ENV, out, "",
    "Using pass phrase from QUELM_KEY environment variable.", "",
    "The pass phrase is the value of QUELM_KEY.")
QUELM_MESSAGE(FROM_KEY_FILE, out, "",
    "Using pass phrase from %s", "NAME",
    "The pass phrase is the first 256 bytes of that key file.")
QUELM_MESSAGE(KEY_STANDARD_INPUT, out, "",
    "standard input", "",
    "The name the messages give the key file of /K-.")
QUELM_MESSAGE(NO_PASS_PHRASE, err, "no_pass_phrase",
    "Pass phrase required to encrypt or decrypt.", "",
    "No source gave a pass phrase: a key file that cannot be opened or read, or is empty; "
    "a /K with no name; a key file that is the input, under any name, or a terminal; an "
    "empty QUELM_KEY, or one longer than 256 bytes; an entry ended with Esc or Ctrl-C. "
    "The line before it says which.")
QUELM_MESSAGE(ENV_EMPTY, err, "no_pass_phrase",
    "QUELM_KEY is set but empty.", "",
    "QUELM_KEY gives no pass phrase, and the prompt is not asked; before the line above.")
QUELM_MESSAGE(ENV_TOO_LONG, err, "no_pass_phrase",
    "QUELM_KEY is too long (at most 256 bytes).", "",
    "A pass phrase is never cut short; before the line above.")
QUELM_MESSAGE(CANCELLED, err, "no_pass_phrase",
    "Pass phrase entry cancelled.", "",
    "The entry at the prompt was ended with Esc or Ctrl-C; before the line above.")
QUELM_MESSAGE(NO_TERMINAL, err, "no_pass_phrase",
    "No terminal to ask for the pass phrase: give /P, /K or QUELM_KEY.", "",
    "No source was given and there is no terminal to ask at; alone.")
QUELM_MESSAGE(NO_ECHO_OFF, err, "no_pass_phrase",
    "Cannot turn off the terminal's echo; no pass phrase read.", "",
    "The terminal would have shown the pass phrase as it was typed, so none was read.")
QUELM_MESSAGE(PASS_TOO_LONG, err, "usage",
    "Pass phrase is too long (at most 256 bytes).", "",
    "The /P pass phrase is longer than 256 bytes; it is never cut short.")
QUELM_MESSAGE(PASS_APART, err, "",
    "The blank after a bare /P is part of the pass phrase: /P takes it in the same word, "
    "as in /Psecret.", "",
    "After the blank-edge warning, for a bare /P followed by words: the run goes on.")

// ---- The key file.

QUELM_MESSAGE(NO_KEY_FILE_NAMED, err, "no_pass_phrase",
    "No key file named: /K takes the name in the same word, as in /Kmy.key.", "",
    "A /K with no name after it, as /K\"$UNSET\" gives: no other source is asked.")
QUELM_MESSAGE(KEY_NAME_APART, err, "no_pass_phrase usage",
    "No key file named: /K takes the name in the same word, as in /K%s.", "NAME",
    "A bare /K followed by a plain word, as in -k my.key, which most likely is the key "
    "file's name: before the usage text where the names are refused, before the line that "
    "no pass phrase was given otherwise.")
QUELM_MESSAGE(KEY_IS_STANDARD_INPUT, err, "no_pass_phrase",
    "Standard input cannot be both the key file and the input.", "",
    "/K- with the input -.")
QUELM_MESSAGE(KEY_IS_INPUT, err, "no_pass_phrase",
    "The key file cannot be the input file.", "",
    "The key file is the input file, under any name.")
QUELM_MESSAGE(KEY_FROM_TERMINAL, err, "no_pass_phrase",
    "Standard input is a terminal: leave out /K- and type the phrase at the prompt.", "",
    "/K- on a terminal, which would take the typed key without hiding it.")
QUELM_MESSAGE(KEY_FILE_IS_TERMINAL, err, "no_pass_phrase",
    "Key file %s is a terminal: leave out /K and type the phrase at the prompt.", "NAME",
    "The key file is a terminal, which would take the typed key without hiding it.")
QUELM_MESSAGE(NO_KEY_READ, err, "no_pass_phrase",
    "No key read from file %s", "NAME",
    "The key file is empty.")
QUELM_MESSAGE(KEY_FILE_WARNING, err, "",
    "WARNING: key file %s can be read by other users.", "NAME",
    "Others than its owner may read the key file (on Windows, its access list lets them).")

// ---- Warnings about the pass phrase's bytes.

QUELM_MESSAGE(SHORT_WARNING, err, "",
    "WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!", "",
    "The pass phrase has fewer than 6 bytes.")
QUELM_MESSAGE(BLANK_EDGE_WARNING, err, "",
    "WARNING: the pass phrase begins or ends with a blank.", "",
    "A blank at either edge is part of the pass phrase.")
QUELM_MESSAGE(QUOTES_WARNING, err, "",
    "WARNING: the pass phrase is in quotes, which are part of it.", "",
    "The pass phrase begins and ends with the same quote mark, which a shell would have "
    "taken away.")
QUELM_MESSAGE(LINE_END_WARNING, err, "",
    "WARNING: key file %s ends with a line end, which is part of the pass phrase.", "NAME",
    "A key file that is text ends with LF or CR LF; typed at the prompt, the same pass "
    "phrase has none.")
QUELM_MESSAGE(BLANKS_BEFORE_END_WARNING, err, "",
    "WARNING: key file %s has blanks before its final line end, which are part of the pass "
    "phrase.", "NAME",
    "As cmd's \"echo phrase > key\" writes it.")
QUELM_MESSAGE(UTF8_MARK_WARNING, err, "",
    "WARNING: key file %s begins with a UTF-8 byte-order mark (EF BB BF), which is part of "
    "the pass phrase.", "NAME",
    "As some editors save text.")
QUELM_MESSAGE(UTF16LE_MARK_WARNING, err, "",
    "WARNING: key file %s is UTF-16 text with a byte-order mark (FF FE); the mark and both "
    "bytes of each character are part of the pass phrase.", "NAME",
    "As Windows PowerShell 5 writes text.")
QUELM_MESSAGE(UTF16BE_MARK_WARNING, err, "",
    "WARNING: key file %s is UTF-16 text with a byte-order mark (FE FF); the mark and both "
    "bytes of each character are part of the pass phrase.", "NAME",
    "The same, big-endian.")
QUELM_MESSAGE(UTF16_WARNING, err, "",
    "WARNING: key file %s is UTF-16 text; both bytes of each character are part of the pass "
    "phrase.", "NAME",
    "UTF-16 text without a byte-order mark.")
QUELM_MESSAGE(CODE_PAGE_WARNING, err, "",
    "WARNING: key file %s is not UTF-8: bytes %s are letters of code page %s, and part of "
    "the pass phrase as they are.", "NAME BYTES PAGE",
    "Text in a Windows code page: BYTES are the byte values that are no part of a UTF-8 "
    "character, PAGE the pages (1252, 850) that read them as letters.")

// ---- The console entry.

QUELM_MESSAGE(PROMPT, screen, "",
    "Please enter your pass phrase (case sensitive):", "",
    "The prompt, with a star for each character typed.")
QUELM_MESSAGE(PROMPT_AGAIN, screen, "",
    "Please enter your pass phrase again:", "",
    "An encryption asks twice.")
QUELM_MESSAGE(KEPT, screen, "",
    "Only the first %u bytes of the pass phrase were kept.", "N",
    "Keys went past the entry's room; the pass phrase is the bytes kept.")
QUELM_MESSAGE(PHRASES_DIFFER, err, "no_pass_phrase",
    "The pass phrases do not match.", "",
    "The two entries of an encryption differ.")

// ---- The command line. The line before the usage text says what was
// wrong; the usage text comes alone when there were no words at all.

QUELM_MESSAGE(UNKNOWN_SWITCH, err, "usage",
    "Unknown switch %s.", "WORD",
    "A switch whose letter is not one of the program's, before the usage text, also with /S.")
QUELM_MESSAGE(SWITCH_WITHOUT_LETTER, err, "usage",
    "A switch without a letter: %s.", "WORD",
    "A word that is only /, before the usage text.")
QUELM_MESSAGE(THIRD_NAME, err, "usage",
    "A third file name: %s.", "WORD",
    "A third plain word (\"\" for an empty word), before the usage text.")
QUELM_MESSAGE(NO_DIRECTION, err, "usage",
    "Neither /E nor /D was given.", "",
    "Before the usage text; with no words at all, nothing was wrong: the usage text comes "
    "alone.")
QUELM_MESSAGE(NO_NAMES, err, "usage",
    "No input or output file named.", "",
    "Before the usage text.")
QUELM_MESSAGE(NO_OUTPUT_NAME, err, "usage",
    "No output file named.", "",
    "Before the usage text.")
QUELM_MESSAGE(NO_NAMES_AFTER_P, err, "usage",
    "No input or output file named: every word after /P joins the pass phrase.", "",
    "The same when a plain word after /P joined it, before the usage text.")
QUELM_MESSAGE(NO_OUTPUT_AFTER_P, err, "usage",
    "No output file named: every word after /P joins the pass phrase.", "",
    "The same when a plain word after /P joined it, before the usage text.")
QUELM_MESSAGE(SWITCH_AFTER_P, err, "usage",
    "An unknown switch after /P: a word that begins with / cannot join the pass phrase.", "",
    "A switch after /P is not named, since it may be a piece of the pass phrase; before "
    "the usage text.")
QUELM_MESSAGE(IN_NAME_TOO_LONG, err, "usage",
    "Input file name is too long (at most 4095 bytes).", "",
    "Refused before any file is touched.")
QUELM_MESSAGE(OUT_NAME_TOO_LONG, err, "usage",
    "Output file name is too long (at most 4095 bytes).", "",
    "Refused before any file is touched.")
QUELM_MESSAGE(KEY_NAME_TOO_LONG, err, "usage",
    "Key file name is too long (at most 4095 bytes).", "",
    "Refused before any file is touched.")
QUELM_MESSAGE(HELP_MORE, out, "done",
    "One of /E and /D is needed. /V = Verify: a decryption whose output looks\n"
    "like random bytes, as a wrong pass phrase gives, fails and leaves nothing.\n"
    "A name that is only - is standard input (infilename) or standard output\n"
    "(outfilename). Before any /P, a word that is only -- ends the switches:\n"
    "every later word is a name.\n"
    "\n"
    "The pass phrase is taken from the first of these that is given:\n"
    "  /Ppass phrase  on the command line; every later word joins it\n"
    "  /Kkeyfile      the file's first 256 bytes, raw (a line end counts);\n"
    "                 the only source when named; /K- reads standard input\n"
    "  QUELM_KEY      the environment variable\n"
    "  the prompt     typed at the terminal, a star for each character (asked\n"
    "                 twice to encrypt); without a terminal, none\n"
    "\n"
    "Errors and warnings go to standard error, the other lines to standard\n"
    "output (to standard error too when the output is -).\n"
    "Exit status: 0 done; 1 usage shown; 3 out of memory; 10 no pass phrase;\n"
    "11 refused by /V; 13 input cannot be read; 14 output cannot be created\n"
    "(it must not exist); 15 output cannot be written.\n"
    "\n"
    "--help, -h or /? shows this; --version shows the version.", "",
    "What --help, -h and /? print after the usage text.")
QUELM_MESSAGE(MORE_HELP, out, "done",
    "See man quelm for more.", "",
    "The last line of the help.")
QUELM_MESSAGE(MORE_HELP_WINDOWS, out, "done",
    "See README.txt, in the zip beside quelm.exe, for more.", "",
    "The last line of the help.")
QUELM_MESSAGE(VERSION_LINE, out, "done",
    "quelm %s", "VERSION",
    "What --version prints.")

// ---- The run.

QUELM_MESSAGE(ENCRYPTING, out, "",
    "Encrypting %s to %s", "INFILE OUTFILE",
    "Before an encryption, unless /S.")
QUELM_MESSAGE(DECRYPTING, out, "",
    "Decrypting %s to %s", "INFILE OUTFILE",
    "Before a decryption, unless /S.")
QUELM_MESSAGE(ENCRYPTED_COUNT, out, "",
    "%llu bytes encrypted.", "N",
    "The count, unless /S: on a terminal it grows as the run goes; otherwise it is one "
    "line at the end, or before an error message the count of the bytes written.")
QUELM_MESSAGE(DECRYPTED_COUNT, out, "",
    "%llu bytes decrypted.", "N",
    "The same for a decryption.")
QUELM_MESSAGE(ENCRYPTED_SHARE, out, "",
    "%llu bytes encrypted (%s)", "N SHARE",
    "The count on a terminal while the size is known, with the share done.")
QUELM_MESSAGE(DECRYPTED_SHARE, out, "",
    "%llu bytes decrypted (%s)", "N SHARE",
    "The same for a decryption.")
QUELM_MESSAGE(SHARE, out, "",
    "%llu %%", "PERCENT",
    "The share done, at first and when the rest would take too long to be worth a figure.")
QUELM_MESSAGE(SHARE_LEFT, out, "",
    "%llu %%, %llu:%02llu left", "PERCENT MINUTES SECONDS",
    "The share done and the time left at the pace so far.")
QUELM_MESSAGE(SHARE_LEFT_HOURS, out, "",
    "%llu %%, %llu:%02llu:%02llu left", "PERCENT HOURS MINUTES SECONDS",
    "The same, from an hour left.")

// ---- Failures. Each of these lines is followed by a line with the reason:
// the system's own text, or one of the sentences below.

QUELM_MESSAGE(CANT_OPEN, err, "input_failed output_not_created no_pass_phrase",
    "Can't open %s", "NAME",
    "The input (13), the output (14) or the key file (10) cannot be opened or created, or "
    "the self-test's report cannot be made (the status does not depend on it). Then a line "
    "with the reason, as after each of the four lines here: the system's own text, such as "
    "\"No such file or directory\", \"Permission denied\", \"Read-only file system\", "
    "\"No space left on device\" or \"File too large\"; or, where the system gives no "
    "reason, one of the sentences below.")
QUELM_MESSAGE(ERROR_READING, err, "input_failed no_pass_phrase",
    "Error reading %s", "NAME",
    "A read of the input (13) or of the key file (10) failed part way, or a regular input "
    "became shorter during the run.")
QUELM_MESSAGE(ERROR_WRITING, err, "output_failed",
    "Error writing to %s", "NAME",
    "A write failed (a full disk, the file-size limit, a reader of - that went away), or "
    "the data could not be flushed to disk.")
QUELM_MESSAGE(ERROR_CLOSING, err, "output_failed",
    "Error closing %s", "NAME",
    "The output could not be closed.")
QUELM_MESSAGE(NAME_TAKEN, err, "output_not_created",
    "Output file cannot already exist.", "",
    "After \"Can't open\": an entry of the output's name exists (also the input file, a "
    "directory or a dangling link), or the name appeared during the run. Nothing is "
    "changed.")
QUELM_MESSAGE(OUTPUT_IS_DEVICE, err, "output_not_created",
    "Output file cannot be a device; the output - writes to standard output.", "",
    "After \"Can't open\": the name leads to a device, such as /dev/null or NUL; standard "
    "output was most likely meant.")
QUELM_MESSAGE(OUTPUT_IS_PIPE, err, "output_not_created",
    "Output file cannot be a pipe; the output - writes to standard output.", "",
    "The same for a pipe.")
QUELM_MESSAGE(OUTPUT_IS_SOCKET, err, "output_not_created",
    "Output file cannot be a socket; the output - writes to standard output.", "",
    "The same for a socket.")
QUELM_MESSAGE(STDOUT_IS_TERMINAL, err, "output_not_created",
    "Standard output is a terminal.", "",
    "After \"Can't open -\": encrypted bytes are never sent to a terminal, so /E to - is "
    "refused before anything is read.")
QUELM_MESSAGE(STDOUT_IS_INPUT, err, "output_not_created",
    "Standard output is the input file.", "",
    "After \"Can't open -\": standard output is the input file itself, which would grow for "
    "ever.")
QUELM_MESSAGE(SHRANK, err, "input_failed",
    "The file became shorter while it was read.", "",
    "A reason: a regular input ended before its size at the start.")
QUELM_MESSAGE(SIZE_DIFFERS, err, "output_failed",
    "The file on disk does not hold the bytes written, no more and no less.", "",
    "A reason: before it is given its name, the output must hold exactly the bytes counted.")
QUELM_MESSAGE(SHORT_WRITE, err, "output_failed",
    "The system stored fewer bytes than asked and gave no reason.", "",
    "A reason: a write stored less and the system said no more.")
QUELM_MESSAGE(NO_REASON, err, "input_failed output_not_created output_failed",
    "The system gave no reason.", "",
    "A reason: the system reported a failure without an error code.")
QUELM_MESSAGE(SYSTEM_ERROR, err, "input_failed output_not_created output_failed",
    "System error %lu.", "CODE",
    "A reason (Windows): the system has no text for its error code.")
QUELM_MESSAGE(OUT_OF_MEMORY, err, "out_of_memory",
    "Out of memory.", "",
    "Whatever the limit on memory; a thread that cannot start leaves the work to fewer "
    "threads.")

// ---- After a decryption: the judgement and the hint.

QUELM_MESSAGE(RANDOM_WARNING, err, "",
    "WARNING: the decrypted data looks like random bytes; the pass phrase may be wrong.", "",
    "After a decryption whose first 64 KiB look like random bytes, as a wrong pass phrase "
    "gives, after the count line, also with /S; the first line as it always was, for "
    "scripts that match it. The status stays 0 unless /V.")
QUELM_MESSAGE(RANDOM_CAUSE, err, "",
    "Random-looking plain data, such as a file that was already encrypted or compressed, "
    "looks the same under the right pass phrase.", "",
    "The warning's second line.")
QUELM_MESSAGE(VERIFY_REFUSED, err, "verify_refused",
    "/V refused the decrypted data: none of it was kept.", "",
    "With /V, after the warning and its hint if any: nothing is left under the output's "
    "name, and nothing was sent to standard output.")
// The hint is one line made of these pieces: its start, the changes (" "
// before the first, ", " between them, " and " before the last), then
// what the change gives and what to do, as in "HINT: key file my.key
// without its final line end gives data that does not look random: change
// the file so and decrypt again."
QUELM_MESSAGE(HINT_KEY_FILE, err, "",
    "HINT: key file %s", "NAME",
    "After the warning, when a likely slip of the key's source would have given data that "
    "clearly does not look random: which slip, and what to change. The hint never changes "
    "the key or a byte of the output.")
QUELM_MESSAGE(HINT_PASS_PHRASE, err, "",
    "HINT: the pass phrase", "", "")
QUELM_MESSAGE(HINT_WITHOUT_MARK, err, "", "without its UTF-8 byte-order mark", "", "")
QUELM_MESSAGE(HINT_FROM_UTF16, err, "", "in UTF-8 rather than UTF-16", "", "")
QUELM_MESSAGE(HINT_FROM_CODE_PAGE, err, "", "in UTF-8 rather than code page %s", "PAGE", "")
QUELM_MESSAGE(HINT_WITHOUT_LINE_END, err, "", "without its final line end", "", "")
QUELM_MESSAGE(HINT_WITHOUT_BLANKS_AND_LINE_END, err, "",
    "without the blanks and the line end at its end", "", "")
QUELM_MESSAGE(HINT_WITHOUT_BLANKS_AT_END, err, "", "without the blanks at its end", "", "")
QUELM_MESSAGE(HINT_WITHOUT_EDGE_BLANKS, err, "", "without the blanks at its edges", "", "")
QUELM_MESSAGE(HINT_WITHOUT_QUOTES, err, "", "without the quotes around it", "", "")
QUELM_MESSAGE(HINT_CASE_TURNED, err, "", "with the case of every letter turned", "", "")
QUELM_MESSAGE(HINT_NOT_RANDOM, err, "", " gives data that does not look random: ", "", "")
QUELM_MESSAGE(HINT_CHANGE_FILE, err, "", "change the file so and decrypt again.", "", "")
QUELM_MESSAGE(HINT_GIVE_SO, err, "", "give it so and decrypt again.", "", "")
QUELM_MESSAGE(HINT_CAPS_LOCK_OFF, err, "",
    "Caps Lock may be on; decrypt again with it off.", "", "")

// ---- The self-test.

QUELM_MESSAGE(REPORT_NAME, err, "", "quelm.rpt", "",
    "The self-test's report, in the current directory; \"Can't open quelm.rpt\" and a "
    "reason when it cannot be made, written whole and flushed, or given its name. An "
    "existing quelm.rpt stays as it was.")
QUELM_MESSAGE(RATE, out, "done",
    "%ld bytes encrypted per second.", "N",
    "The self-test's rate line, in the report and on the screen, also with /S.")

}  // namespace base::msg

#undef QUELM_MESSAGE
