// The output file over each system's calls (system.hpp). The ways, in the
// order tried: without a name, linked in under its name when whole (Linux:
// ext4, tmpfs, XFS, btrfs); else under a hidden name beside it, which takes
// the final name by a hard link (NFS, fuse2fs), where there are none (FAT)
// by a rename that never replaces (Windows: a move), and where that is
// refused too (fusefat) by a rename onto an empty entry made exclusively
// under the final name just before. So nothing of another's is ever
// replaced; the report, which replaces its name, is renamed onto it.
#include "platform/files.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/ending.hpp"
#include "platform/system.hpp"

namespace platform {
namespace {

using Way = OutputFileState::Way;

// What the ending duty removes, one file at a time: in slot 0 its hidden
// name, in slot 1 for a moment the empty entry under its final name. The
// duty may run on any thread, so the flags are atomics that need no lock.
std::atomic<bool> armed[2] = {false, false};
static_assert(std::atomic<bool>::is_always_lock_free);

void remove_armed_names() {  // async-signal-safe
    for (int slot = 0; slot < 2; ++slot) {
        if (armed[slot].load()) remove_readied(slot);
    }
}

void arm_removal(int slot, const OutputFolder& folder, const char* leaf) {
    ready_removal(slot, folder, leaf);
    armed[slot].store(true);
    if (slot == 0) set_file_duty(remove_armed_names);
}

void disarm_removal() {
    armed[1].store(false);
    if (armed[0].exchange(false)) clear_file_duty();
}

Creation creation(const NameCall& call) {
    switch (call.how) {
        case NameCall::done: return Creation{Created::created, 0};
        case NameCall::taken: return Creation{Created::name_taken, 0};
        default: return Creation{Created::failed, call.error};
    }
}

// The name's folder, opened, and its leaf, which must be free or, for a
// file that replaces it, no folder.
Creation prepare(OutputFileState& s, const char* name) {
    const std::size_t split = folder_part_length(name);
    const std::size_t leaf_length = std::strlen(name + split);
    if (split >= sizeof s.folder.name || leaf_length >= sizeof s.leaf) {
        return Creation{Created::failed, CODES.name_too_long};
    }
    if (leaf_length == 0) {
        // "folder/" names a folder, never a new file.
        if (name_is_taken(name)) return Creation{Created::name_taken, 0};
        return Creation{Created::failed, CODES.names_folder};
    }
    std::memcpy(s.folder.name, name, split);
    s.folder.name[split] = '\0';
    std::memcpy(s.leaf, name + split, leaf_length + 1);
    if (Result opened = open_folder(s.folder); !opened) {
        return Creation{Created::failed, opened.error};
    }
    EntryKind kind = EntryKind::none;
    if (int error = look_up_entry(s.folder, s.leaf, kind)) return Creation{Created::failed, error};
    if (kind == EntryKind::none) return Creation{Created::created, 0};
    if (!s.replaces) return Creation{Created::name_taken, 0};
    // A rename cannot put a file in a folder's place.
    if (kind == EntryKind::directory) return Creation{Created::failed, CODES.replaces_folder};
    return Creation{Created::created, 0};
}

constexpr unsigned HIDDEN_ATTEMPTS = 100;

// Under a hidden name no one else uses, known to the ending duty before a
// signal can end the process with the name made.
Creation create_hidden(OutputFileState& s, FileHandle& file) {
    static unsigned made = 0;
    EndingSignalsHeld held;
    for (unsigned attempt = 0;; ++attempt) {
        std::snprintf(s.hidden, sizeof s.hidden, ".quelm-%lu-%u", process_number(),
                      made++ * 100 + attempt);
        NameCall call = create_entry(s.folder, s.hidden, file);
        if (call.how == NameCall::done) {
            arm_removal(0, s.folder, s.hidden);
            s.way = Way::hidden;
        }
        if (call.how != NameCall::taken) return creation(call);
        if (attempt + 1 == HIDDEN_ATTEMPTS) return Creation{Created::failed, call.error};
    }
}

// The final name taken first by an empty entry of the run's own, made
// exclusively, which the ending duty knows while it stands.
NameCall rename_onto_own_entry(OutputFileState& s, FileHandle& file) {
    EndingSignalsHeld held;
    FileHandle entry;
    NameCall made = create_entry(s.folder, s.leaf, entry);
    if (made.how != NameCall::done) return made;
    entry.close_quietly();
    arm_removal(1, s.folder, s.leaf);
    NameCall renamed = rename_entry(s.folder, s.hidden, s.leaf, true, file);
    if (renamed.how != NameCall::done) remove_entry(s.folder, s.leaf);
    return renamed;
}

// `hidden_stands`: whether the hidden name is still there (after a link).
NameCall give_name(OutputFileState& s, FileHandle& file, bool& hidden_stands) {
    hidden_stands = false;
    if (s.way == Way::unnamed) return link_unnamed(s.folder, s.leaf, file);
    if (s.replaces) return rename_entry(s.folder, s.hidden, s.leaf, true, file);
    NameCall linked = link_entry(s.folder, s.hidden, s.leaf, file);
    hidden_stands = linked.how == NameCall::done;
    if (linked.how != NameCall::unsupported) return linked;
    // A rename that never replaces leaves nothing half made; only where it
    // is refused does the empty entry stand for a moment under the name.
    NameCall renamed = rename_entry(s.folder, s.hidden, s.leaf, false, file);
    if (renamed.how != NameCall::unsupported) return renamed;
    return rename_onto_own_entry(s, file);
}

}  // namespace

void remove_unfinished_file() {
    EndingSignalsHeld held;
    remove_armed_names();
    disarm_removal();
}

OutputFile::~OutputFile() {
    if (state_.way != Way::none) discard();
}

// The name goes before the file is closed: a FUSE server releases a closed
// file after close() has returned, and keeps a name removed meanwhile as
// .fuse_hidden*, holding the bytes.
void OutputFile::discard() {
    {
        EndingSignalsHeld held;
        if (state_.way == Way::hidden) remove_entry(state_.folder, state_.hidden);
        if (state_.way == Way::hidden) disarm_removal();
    }
    file_.close_quietly();
    state_.way = Way::none;
    close_folder(state_.folder);
}

Creation OutputFile::create(const char* name, Replaces replaces) {
    if (state_.way != Way::none) discard();
    close_folder(state_.folder);
    state_.replaces = replaces == Replaces::existing;
    Creation made = prepare(state_, name);
    // A file that replaces its name goes in by a rename, which needs a name.
    if (made.how == Created::created && !state_.replaces) {
        NameCall unnamed = create_unnamed(state_.folder, file_);
        if (unnamed.how == NameCall::done) state_.way = Way::unnamed;
        made = unnamed.how == NameCall::unsupported ? create_hidden(state_, file_)
                                                    : creation(unnamed);
    } else if (made.how == Created::created) {
        made = create_hidden(state_, file_);
    }
    if (made.how != Created::created) close_folder(state_.folder);
    return made;
}

Result OutputFile::sync() {
    if (!file_.is_open()) return Result{false, CODES.bad_handle};
    return flush_file(file_.fd());
}

Publication OutputFile::publish() {
    // From the final name on, an ending signal waits for the exit rather
    // than report a failure beside a whole file (the report, which
    // replaces its name, is not the run's end).
    if (!state_.replaces) hold_ending_signals_until_exit();
    EndingSignalsHeld held;  // (the mask it gives back holds them still)
    if (state_.way == Way::none || !file_.is_open()) {
        return Publication{Published::failed, CODES.bad_handle};
    }
    if (Result ready = prepare_to_name(file_); !ready) {
        discard();
        return Publication{Published::not_flushed, ready.error};
    }
    bool hidden_stands = false;
    if (NameCall named = give_name(state_, file_, hidden_stands); named.how != NameCall::done) {
        discard();
        return Publication{named.how == NameCall::taken ? Published::name_taken : Published::failed,
                           named.error};
    }
    if (hidden_stands) remove_entry(state_.folder, state_.hidden);
    disarm_removal();
    state_.way = Way::none;
    // A name survives a crash only once its folder is on stable storage; a
    // file that cannot be flushed or closed whole is taken back while open
    // and while the name is still known to be its own.
    Result flushed = flush_folder(state_.folder);
    const bool still_this_file = entry_is_file(state_.folder, state_.leaf, file_.fd());
    if (!flushed && still_this_file) remove_entry(state_.folder, state_.leaf);
    Result closed = file_.close();
    if (flushed && !closed && still_this_file) remove_entry(state_.folder, state_.leaf);
    close_folder(state_.folder);
    if (!flushed || !closed) {
        return Publication{Published::not_flushed, !flushed ? flushed.error : closed.error};
    }
    return Publication{Published::published, 0};
}

}  // namespace platform
