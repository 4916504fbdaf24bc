// Between platform/'s code that is the same on every system and each
// system's side (*_posix.cpp, *_windows.cpp): the sides' single calls,
// which decide nothing, and the few common ones the sides use in turn
// (marked with their file). Only platform/ includes this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/ending.hpp"
#include "platform/files.hpp"

namespace platform {

// ---- Files (files.cpp, output_file.cpp)

// The system's codes for what the common code refuses itself.
struct SystemCodes {
    int bad_handle;       // no file open (EBADF)
    int name_too_long;    // ENAMETOOLONG
    int names_folder;     // a name that ends in a separator (EISDIR)
    int replaces_folder;  // a file that would take a folder's place (EISDIR)
};
extern const SystemCodes CODES;

const char* system_error_text(int code);  // for a code that is not 0
Result close_descriptor(Descriptor fd);

// One read or write, again while a signal interrupts it: the bytes moved
// (0: the end of the input, or a write that stored nothing), or `ok`
// false with the system's reason. `offset` -1: at the file's position.
struct Moved {
    bool ok;
    std::size_t count;
    int error;
};
Moved read_once(Descriptor fd, void* buffer, std::size_t length, std::int64_t offset);
Moved write_once(Descriptor fd, const void* data, std::size_t length, std::int64_t offset);
// read_full's and write_all's loops (files.cpp).
ReadResult read_descriptor(Descriptor fd, void* buffer, std::size_t length, std::int64_t offset);
WriteResult write_descriptor(Descriptor fd, const void* data, std::size_t length,
                             std::int64_t offset);

FileIdentity identity_of_handle(Descriptor fd);
// The entry itself, a link not followed.
FileIdentity identity_of_entry(const OutputFolder& folder, const char* leaf);
// Whether the entry is the open file `fd` itself (files.cpp).
bool entry_is_file(const OutputFolder& folder, const char* leaf, Descriptor fd);

// Where the folder part of a name ends: after its last separator (Windows:
// or after a drive, "C:name").
std::size_t folder_part_length(const char* name);
Result open_folder(OutputFolder& folder);  // nothing to open on Windows
void close_folder(OutputFolder& folder);
// 0, with what the entry is (none, directory or other, a link not
// followed), or the system's reason why that cannot be told.
int look_up_entry(const OutputFolder& folder, const char* leaf, EntryKind& kind);

// What a call that makes or gives a name came to. `unsupported`: the file
// system (or the system) has no such call; another way must be taken.
struct NameCall {
    enum How { done, taken, unsupported, failed } how;
    int error;  // the system's reason, but when done
};
// A new entry made exclusively, for writing by its owner alone (Windows:
// hidden, with delete sharing, until prepare_to_name).
NameCall create_entry(const OutputFolder& folder, const char* leaf, FileHandle& file);
// A file without a name in the folder (POSIX: O_TMPFILE).
NameCall create_unnamed(const OutputFolder& folder, FileHandle& file);
void remove_entry(const OutputFolder& folder, const char* leaf);  // if it can
// The same for the ending duty, which runs in a signal handler or an exit
// for want of memory, so neither allocates nor fails on a name: the name
// made ready when the duty is armed, in `slot` 0 (the hidden name) or 1
// (the empty entry under the final name).
void ready_removal(int slot, const OutputFolder& folder, const char* leaf);
void remove_readied(int slot);
// Before the name is given (Windows: the hidden file made a plain one).
Result prepare_to_name(FileHandle& file);
NameCall link_unnamed(const OutputFolder& folder, const char* leaf, FileHandle& file);
// A second name `to` for the entry `from`, which keeps its own.
NameCall link_entry(const OutputFolder& folder, const char* from, const char* to,
                    FileHandle& file);
// `replacing` false: a rename that fails when `to` exists.
NameCall rename_entry(const OutputFolder& folder, const char* from, const char* to,
                      bool replacing, FileHandle& file);
Result flush_file(Descriptor fd);
Result flush_folder(const OutputFolder& folder);  // nothing to do on Windows
unsigned long process_number();
// POSIX: whether standard input (0), output (1) or error (2) was closed at
// start, /dev/null put in its place (process_posix.cpp).
bool closed_at_start(int stream);

// ---- The screen (screen.cpp)

// Stream 1 standard output, 2 standard error: whether the process has it,
// and whether it is a terminal.
bool screen_stream(int stream, bool& terminal);
// Writes it all with the system's line ends; false once the stream takes
// no more (Windows: CR LF; to a console UTF-16, a character cut off at the
// end completed by the next call).
bool screen_send(int stream, bool terminal, const char* data, std::size_t length);
// What a terminal stream holds back (Windows: the start of a character).
void screen_finish(int stream);
// Shows text on a terminal at once (Console::show).
void show_on_terminal(Descriptor terminal, const char* text, std::size_t length);

// ---- Ending duties (ending.cpp)

// Read by the handlers on whichever thread takes the signal.
struct EndingDuties {
    std::atomic<EndingDuty> put_back{nullptr};
    std::atomic<EndingDuty> take_again{nullptr};
    std::atomic<EndingDuty> ctrl_c_key{nullptr};
    std::atomic<EndingDuty> remove_file{nullptr};
};
extern EndingDuties ending_duties;  // (ending.cpp)
static_assert(std::atomic<EndingDuty>::is_always_lock_free);
void run_ending_duties();  // the file's, then the terminal's (ending.cpp)
// Each side's handlers in place exactly while a duty is set.
void update_ending_handlers();

}  // namespace platform
