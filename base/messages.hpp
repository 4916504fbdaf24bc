// Every text the program prints, each named once, with the stream it goes
// to, the statuses of the runs it ends and what it means. The code prints
// these names; the build reads this file (cmake/messages.py) to make the
// manual's list of messages, the texts the tests expect and the page's
// texts, so that a word changed here changes everywhere.
//
//   QUELM_GROUP("TITLE", "INTRO")
//   QUELM_MESSAGE(NAME, STREAM, "STATUSES", "TEXT", "WORDS", "MEANING")
//
// A group is a paragraph of the manual's list (INTRO), the messages after
// it its entries. STREAM: out, the run's own lines and what was asked for
// (standard output, or standard error once the output is -); err,
// standard error; screen, the terminal the prompt is on. STATUSES: the
// exit statuses (base/status.hpp) of the runs the message ends, or ""
// when the run goes on. TEXT: the text, printf-style where it has parts
// that vary, without its line end. WORDS: what stands for each of those
// parts in the manual and the tests, in order. MEANING: what the manual
// says of it; "+" lists the text with the entry before it, under that
// one's meaning, and "" gives it no entry of its own (an INTRO or a
// MEANING quotes it). In an INTRO or a MEANING, {NAME} is that message's
// text in quotes, {=NAME} the same without them, {NAME/WORD=VALUE} with a
// word given. A NAME ending in _WINDOWS is the Windows form of the text of
// the name without it.
//
// Only the text reaches the program; the rest is for the build.
#pragma once

#define QUELM_MESSAGE(name, stream, statuses, text, words, meaning) \
    inline constexpr char name[] = text;
#define QUELM_GROUP(title, intro)

namespace base::msg {

QUELM_GROUP("The run's own lines",
    "The run's own lines, on standard output (standard error with \"-\" as the output), "
    "hidden by /S:")
QUELM_MESSAGE(FROM_COMMAND_LINE, out, "",
    "Using pass phrase from command line.", "",
    "The source of the pass phrase; a key file's name ends the line with no full stop, since "
    "a name may end with one, and the key file of /K- is {KEY_STANDARD_INPUT}.")
QUELM_MESSAGE(FROM_KEY_FILE, out, "", "Using pass phrase from %s", "NAME", "+")
QUELM_MESSAGE(FROM_ENV, out, "",
    "Using pass phrase from QUELM_KEY environment variable.", "",
    "+")
QUELM_MESSAGE(KEY_STANDARD_INPUT, out, "", "standard input", "", "")
QUELM_MESSAGE(ENCRYPTING, out, "",
    "Encrypting %s to %s", "INFILE OUTFILE",
    "The run and its count (see DESCRIPTION): on a terminal the count grows as the run goes, "
    "as {ENCRYPTED_SHARE} (or {DECRYPTED_SHARE}) while the size is known, with {SHARE}, "
    "{SHARE_LEFT} or {SHARE_LEFT_HOURS}; otherwise it is one line at the end, or before an "
    "error message the count of the bytes written.")
QUELM_MESSAGE(ENCRYPTED_COUNT, out, "", "%llu bytes encrypted.", "N", "+")
QUELM_MESSAGE(DECRYPTING, out, "", "Decrypting %s to %s", "INFILE OUTFILE", "+")
QUELM_MESSAGE(DECRYPTED_COUNT, out, "", "%llu bytes decrypted.", "N", "+")
QUELM_MESSAGE(ENCRYPTED_SHARE, out, "", "%llu bytes encrypted (%s)", "N SHARE", "")
QUELM_MESSAGE(DECRYPTED_SHARE, out, "", "%llu bytes decrypted (%s)", "N SHARE", "")
QUELM_MESSAGE(SHARE, out, "", "%llu %%", "PERCENT", "")
QUELM_MESSAGE(SHARE_LEFT, out, "", "%llu %%, %llu:%02llu left", "PERCENT MINUTES SECONDS", "")
QUELM_MESSAGE(SHARE_LEFT_HOURS, out, "",
    "%llu %%, %llu:%02llu:%02llu left", "PERCENT HOURS MINUTES SECONDS",
    "")

QUELM_GROUP("Errors",
    "Errors, each with its status (see EXIT STATUS), also with /S:")
QUELM_MESSAGE(CANT_OPEN, err, "input_failed output_not_created no_pass_phrase",
    "Can't open %s", "NAME",
    "Followed by a line with the reason: the system's own words (\"No such file or "
    "directory\", \"Permission denied\", \"No space left on device\", \"Bad file descriptor\" "
    "for a standard stream that was closed when the program started), or where it gives none, "
    "{SHRANK}, {SHORT_WRITE}, {SIZE_DIFFERS} or {NO_REASON} ({SYSTEM_ERROR} on Windows, for a "
    "code without a text). An output that cannot be made is followed by {NAME_TAKEN}, "
    "{OUTPUT_IS_DEVICE} (or {OUTPUT_IS_PIPE}, {OUTPUT_IS_SOCKET}), {STDOUT_IS_TERMINAL} (for "
    "/E) or {STDOUT_IS_INPUT}")
QUELM_MESSAGE(ERROR_READING, err, "input_failed no_pass_phrase",
    "Error reading %s", "NAME",
    "+")
QUELM_MESSAGE(ERROR_WRITING, err, "output_failed", "Error writing to %s", "NAME", "+")
QUELM_MESSAGE(ERROR_CLOSING, err, "output_failed", "Error closing %s", "NAME", "+")
QUELM_MESSAGE(NAME_TAKEN, err, "output_not_created",
    "Output file cannot already exist.", "",
    "")
QUELM_MESSAGE(OUTPUT_IS_DEVICE, err, "output_not_created",
    "Output file cannot be a device; the output - writes to standard output.", "",
    "")
QUELM_MESSAGE(OUTPUT_IS_PIPE, err, "output_not_created",
    "Output file cannot be a pipe; the output - writes to standard output.", "",
    "")
QUELM_MESSAGE(OUTPUT_IS_SOCKET, err, "output_not_created",
    "Output file cannot be a socket; the output - writes to standard output.", "",
    "")
QUELM_MESSAGE(STDOUT_IS_TERMINAL, err, "output_not_created",
    "Standard output is a terminal.", "",
    "")
QUELM_MESSAGE(STDOUT_IS_INPUT, err, "output_not_created",
    "Standard output is the input file.", "",
    "")
QUELM_MESSAGE(SHRANK, err, "input_failed", "The file became shorter while it was read.", "", "")
QUELM_MESSAGE(SHORT_WRITE, err, "output_failed",
    "The system stored fewer bytes than asked and gave no reason.", "",
    "")
QUELM_MESSAGE(SIZE_DIFFERS, err, "output_failed",
    "The file on disk does not hold the bytes written, no more and no less.", "",
    "")
QUELM_MESSAGE(NO_REASON, err, "input_failed output_not_created output_failed",
    "The system gave no reason.", "",
    "")
QUELM_MESSAGE(SYSTEM_ERROR, err, "input_failed output_not_created output_failed",
    "System error %lu.", "CODE",
    "")
QUELM_MESSAGE(UNKNOWN_SWITCH, err, "usage",
    "Unknown switch %s.", "WORD",
    "What was wrong with the command line, before the usage text ({THIRD_NAME/WORD=\"\"} for "
    "an empty word). When a word after /P joined the pass phrase, the last two are "
    "{NO_OUTPUT_AFTER_P} and {NO_NAMES_AFTER_P}, and a switch after /P draws {SWITCH_AFTER_P} "
    "With no words at all nothing was wrong: the usage text comes alone.")
QUELM_MESSAGE(SWITCH_WITHOUT_LETTER, err, "usage",
    "A switch without a letter: %s.", "WORD",
    "+")
QUELM_MESSAGE(THIRD_NAME, err, "usage", "A third file name: %s.", "WORD", "+")
QUELM_MESSAGE(NO_DIRECTION, err, "usage", "Neither /E nor /D was given.", "", "+")
QUELM_MESSAGE(NO_OUTPUT_NAME, err, "usage", "No output file named.", "", "+")
QUELM_MESSAGE(NO_NAMES, err, "usage", "No input or output file named.", "", "+")
QUELM_MESSAGE(NO_OUTPUT_AFTER_P, err, "usage",
    "No output file named: every word after /P joins the pass phrase.", "",
    "")
QUELM_MESSAGE(NO_NAMES_AFTER_P, err, "usage",
    "No input or output file named: every word after /P joins the pass phrase.", "",
    "")
QUELM_MESSAGE(SWITCH_AFTER_P, err, "usage",
    "An unknown switch after /P: a word that begins with / cannot join the pass phrase.", "",
    "")
QUELM_MESSAGE(IN_NAME_TOO_LONG, err, "usage",
    "Input file name is too long (at most 4095 bytes).", "",
    "Refused before any file is touched; status 1.")
QUELM_MESSAGE(OUT_NAME_TOO_LONG, err, "usage",
    "Output file name is too long (at most 4095 bytes).", "",
    "+")
QUELM_MESSAGE(KEY_NAME_TOO_LONG, err, "usage",
    "Key file name is too long (at most 4095 bytes).", "",
    "+")
QUELM_MESSAGE(PASS_TOO_LONG, err, "usage",
    "Pass phrase is too long (at most 256 bytes).", "",
    "+")
QUELM_MESSAGE(NO_PASS_PHRASE, err, "no_pass_phrase",
    "Pass phrase required to encrypt or decrypt.", "",
    "No source gave a pass phrase, status 10, after the line that says why: {NO_KEY_READ} "
    "(empty), {NO_KEY_FILE_NAMED} (a bare /K; {KEY_NAME_APART} where a word follows it), "
    "{KEY_IS_INPUT}, {KEY_IS_STANDARD_INPUT}, {KEY_FROM_TERMINAL}, {KEY_FILE_IS_TERMINAL}, "
    "{ENV_EMPTY}, {ENV_TOO_LONG}, {CANCELLED} (Esc or Ctrl-C), {NO_ECHO_OFF}, or a key file's "
    "error above.")
QUELM_MESSAGE(NO_KEY_READ, err, "no_pass_phrase", "No key read from file %s", "NAME", "")
QUELM_MESSAGE(NO_KEY_FILE_NAMED, err, "no_pass_phrase",
    "No key file named: /K takes the name in the same word, as in /Kmy.key.", "",
    "")
QUELM_MESSAGE(KEY_NAME_APART, err, "no_pass_phrase usage",
    "No key file named: /K takes the name in the same word, as in /K%s.", "NAME",
    "")
QUELM_MESSAGE(KEY_IS_INPUT, err, "no_pass_phrase",
    "The key file cannot be the input file.", "",
    "")
QUELM_MESSAGE(KEY_IS_STANDARD_INPUT, err, "no_pass_phrase",
    "Standard input cannot be both the key file and the input.", "",
    "")
QUELM_MESSAGE(KEY_FROM_TERMINAL, err, "no_pass_phrase",
    "Standard input is a terminal: leave out /K- and type the phrase at the prompt.", "",
    "")
QUELM_MESSAGE(KEY_FILE_IS_TERMINAL, err, "no_pass_phrase",
    "Key file %s is a terminal: leave out /K and type the phrase at the prompt.", "NAME",
    "")
QUELM_MESSAGE(ENV_EMPTY, err, "no_pass_phrase", "QUELM_KEY is set but empty.", "", "")
QUELM_MESSAGE(ENV_TOO_LONG, err, "no_pass_phrase",
    "QUELM_KEY is too long (at most 256 bytes).", "",
    "")
QUELM_MESSAGE(CANCELLED, err, "no_pass_phrase", "Pass phrase entry cancelled.", "", "")
QUELM_MESSAGE(NO_ECHO_OFF, err, "no_pass_phrase",
    "Cannot turn off the terminal's echo; no pass phrase read.", "",
    "")
QUELM_MESSAGE(NO_TERMINAL, err, "no_pass_phrase",
    "No terminal to ask for the pass phrase: give /P, /K or QUELM_KEY.", "",
    "No terminal to prompt at; the two entries of an encryption differ. Status 10.")
QUELM_MESSAGE(PHRASES_DIFFER, err, "no_pass_phrase", "The pass phrases do not match.", "", "+")
QUELM_MESSAGE(OUT_OF_MEMORY, err, "out_of_memory", "Out of memory.", "", "Status 3.")
QUELM_MESSAGE(VERIFY_REFUSED, err, "verify_refused",
    "/V refused the decrypted data: none of it was kept.", "",
    "After the random warning, with /V: status 11, nothing left.")

QUELM_GROUP("Warnings",
    "Warnings, also with /S; the run goes on with every byte as given:")
QUELM_MESSAGE(SHORT_WARNING, err, "",
    "WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!", "",
    "Fewer than 6 bytes.")
QUELM_MESSAGE(KEY_FILE_WARNING, err, "",
    "WARNING: key file %s can be read by other users.", "NAME",
    "Its group or others may read it.")
QUELM_MESSAGE(LINE_END_WARNING, err, "",
    "WARNING: key file %s ends with a line end, which is part of the pass phrase.", "NAME",
    "A key file that is text ends with LF or CR LF.")
QUELM_MESSAGE(BLANKS_BEFORE_END_WARNING, err, "",
    "WARNING: key file %s has blanks before its final line end, which are part of the pass "
    "phrase.", "NAME",
    "As cmd's \"echo phrase > key\" writes it.")
QUELM_MESSAGE(UTF8_MARK_WARNING, err, "",
    "WARNING: key file %s begins with a UTF-8 byte-order mark (EF BB BF), which is part of "
    "the pass phrase.", "NAME",
    "As Notepad's \"UTF-8 with BOM\" writes it.")
QUELM_MESSAGE(UTF16LE_MARK_WARNING, err, "",
    "WARNING: key file %s is UTF-16 text with a byte-order mark (FF FE); the mark and both "
    "bytes of each character are part of the pass phrase.", "NAME",
    "(Or FE FF: {UTF16BE_MARK_WARNING}) As Windows PowerShell's > and Out-File write it; "
    "{UTF16_WARNING} without a mark, as cmd /u does.")
QUELM_MESSAGE(UTF16BE_MARK_WARNING, err, "",
    "WARNING: key file %s is UTF-16 text with a byte-order mark (FE FF); the mark and both "
    "bytes of each character are part of the pass phrase.", "NAME",
    "")
QUELM_MESSAGE(UTF16_WARNING, err, "",
    "WARNING: key file %s is UTF-16 text; both bytes of each character are part of the pass "
    "phrase.", "NAME",
    "")
QUELM_MESSAGE(CODE_PAGE_WARNING, err, "",
    "WARNING: key file %s is not UTF-8: bytes %s are letters of code page %s, and part of the "
    "pass phrase as they are.", "NAME BYTES PAGE",
    "Words in Windows code page 1252 or 850, as Set-Content and cmd's echo write letters "
    "beyond ASCII; the bytes named (up to eight) are those of no UTF-8 character.")
QUELM_MESSAGE(BLANK_EDGE_WARNING, err, "",
    "WARNING: the pass phrase begins or ends with a blank.", "",
    "From /P, QUELM_KEY or a key file that is text; after a bare /P followed by a word, also "
    "{PASS_APART}")
QUELM_MESSAGE(PASS_APART, err, "",
    "The blank after a bare /P is part of the pass phrase: /P takes it in the same word, as "
    "in /Psecret.", "",
    "")
QUELM_MESSAGE(QUOTES_WARNING, err, "",
    "WARNING: the pass phrase is in quotes, which are part of it.", "",
    "One pair of quotes around all of it, from any source.")
QUELM_MESSAGE(RANDOM_WARNING, err, "",
    "WARNING: the decrypted data looks like random bytes; the pass phrase may be wrong.", "",
    "Followed by {RANDOM_CAUSE} and perhaps a hint (see RANDOM-LOOKING OUTPUT).")
QUELM_MESSAGE(RANDOM_CAUSE, err, "",
    "Random-looking plain data, such as a file that was already encrypted or compressed, "
    "looks the same under the right pass phrase.", "",
    "")
QUELM_MESSAGE(HINT_KEY_FILE, err, "",
    "HINT: key file %s", "NAME",
    "The slip and what to do follow, as in \"{=HINT_KEY_FILE/NAME=my.key} "
    "{=HINT_WITHOUT_LINE_END}{=HINT_NOT_RANDOM}{=HINT_CHANGE_FILE}\"; the others name the "
    "slip in its place: {HINT_WITHOUT_BLANKS_AND_LINE_END} (or {HINT_WITHOUT_BLANKS_AT_END}), "
    "\"{=HINT_WITHOUT_MARK} and {=HINT_WITHOUT_LINE_END}\", \"{=HINT_FROM_UTF16}\" (or "
    "\"{=HINT_FROM_CODE_PAGE/PAGE=1252}\", \"850\") \"and {=HINT_WITHOUT_LINE_END}\", "
    "\"{=HINT_WITHOUT_LINE_END} and {=HINT_WITHOUT_QUOTES}\"; for /P and QUELM_KEY, "
    "\"{=HINT_PASS_PHRASE} {=HINT_WITHOUT_EDGE_BLANKS}{=HINT_NOT_RANDOM}{=HINT_GIVE_SO}\" (or "
    "{HINT_WITHOUT_QUOTES}, or both); and \"{=HINT_PASS_PHRASE} "
    "{=HINT_CASE_TURNED}{=HINT_NOT_RANDOM}{=HINT_CAPS_LOCK_OFF}\"")
QUELM_MESSAGE(HINT_PASS_PHRASE, err, "", "HINT: the pass phrase", "", "+")
QUELM_MESSAGE(HINT_WITHOUT_MARK, err, "", "without its UTF-8 byte-order mark", "", "")
QUELM_MESSAGE(HINT_FROM_UTF16, err, "", "in UTF-8 rather than UTF-16", "", "")
QUELM_MESSAGE(HINT_FROM_CODE_PAGE, err, "", "in UTF-8 rather than code page %s", "PAGE", "")
QUELM_MESSAGE(HINT_WITHOUT_LINE_END, err, "", "without its final line end", "", "")
QUELM_MESSAGE(HINT_WITHOUT_BLANKS_AND_LINE_END, err, "",
    "without the blanks and the line end at its end", "",
    "")
QUELM_MESSAGE(HINT_WITHOUT_BLANKS_AT_END, err, "", "without the blanks at its end", "", "")
QUELM_MESSAGE(HINT_WITHOUT_EDGE_BLANKS, err, "", "without the blanks at its edges", "", "")
QUELM_MESSAGE(HINT_WITHOUT_QUOTES, err, "", "without the quotes around it", "", "")
QUELM_MESSAGE(HINT_CASE_TURNED, err, "", "with the case of every letter turned", "", "")
QUELM_MESSAGE(HINT_NOT_RANDOM, err, "", " gives data that does not look random: ", "", "")
QUELM_MESSAGE(HINT_CHANGE_FILE, err, "", "change the file so and decrypt again.", "", "")
QUELM_MESSAGE(HINT_GIVE_SO, err, "", "give it so and decrypt again.", "", "")
QUELM_MESSAGE(HINT_CAPS_LOCK_OFF, err, "",
    "Caps Lock may be on; decrypt again with it off.", "",
    "")

QUELM_GROUP("The self-test, the console entry, the help",
    "The self-test's lines (see SELF-TEST): {RATE} on standard output, also with /S, and "
    "{CANT_OPEN/NAME=quelm.rpt} with its reason when the report cannot be written. The "
    "console entry's lines (see PASS PHRASE): {PROMPT}, {PROMPT_AGAIN} and {KEPT}, on the "
    "terminal. --help adds to the usage text where the pass phrase comes from, the statuses, "
    "and {MORE_HELP} ({MORE_HELP_WINDOWS} on Windows); --version prints {VERSION_LINE}.")
QUELM_MESSAGE(RATE, out, "done", "%ld bytes encrypted per second.", "N", "")
QUELM_MESSAGE(REPORT_NAME, err, "", "quelm.rpt", "", "")
QUELM_MESSAGE(PROMPT, screen, "", "Please enter your pass phrase (case sensitive):", "", "")
QUELM_MESSAGE(PROMPT_AGAIN, screen, "", "Please enter your pass phrase again:", "", "")
QUELM_MESSAGE(KEPT, screen, "",
    "Only the first %u bytes of the pass phrase were kept.", "N",
    "")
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
    "")
QUELM_MESSAGE(MORE_HELP, out, "done", "See man quelm for more.", "", "")
QUELM_MESSAGE(MORE_HELP_WINDOWS, out, "done",
    "See README.txt, in the zip beside quelm.exe, for more.", "",
    "")
QUELM_MESSAGE(VERSION_LINE, out, "done", "quelm %s", "VERSION", "")

}  // namespace base::msg

#undef QUELM_MESSAGE
#undef QUELM_GROUP
