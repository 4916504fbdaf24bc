#include "platform/files.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/ending.hpp"
#include "platform/wide_text.hpp"

namespace platform {

extern const bool SLASH_STARTS_PATHS = false;
extern const char TEXT_LINE_END[] = "\r\n";

namespace {

Result failed(DWORD code) { return Result{false, static_cast<int>(code)}; }
Result failed_with_last_error() { return failed(::GetLastError()); }

HANDLE handle_of(Descriptor fd) { return reinterpret_cast<HANDLE>(fd); }
Descriptor fd_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where the folder part of a name ends: after its last separator, or
// after a drive ("C:name" is in drive C's current folder).
std::size_t folder_part_length(const char* name) {
    std::size_t length = std::strlen(name);
    std::size_t end = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (is_separator(name[i])) end = i + 1;
    }
    if (end == 0 && length >= 2 && name[1] == ':') end = 2;
    return end;
}

// Names are UTF-8 inside; the wide calls take any name the file system
// holds. A name too long for the plain calls is made absolute and marked
// with the \\?\ prefix, which lifts the 260-unit limit.
std::wstring wide_name(const char* name) {
    std::wstring wide = utf16_from_utf8<wchar_t>(name, std::strlen(name));
    if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return wide;
    std::wstring full(need, L'\0');
    DWORD got = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return wide;
    full.resize(got);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Access for the current user alone, as the mode 0600 gives on POSIX: one
// entry for the user's SID, and a protected list, so that nothing is
// inherited from the folder.
class OwnerOnly {
public:
    OwnerOnly() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            error_ = ::GetLastError();
            return;
        }
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        if (size > 0) {
            user_.reset(new (std::nothrow) unsigned char[size]);
            if (user_ && !::GetTokenInformation(token, TokenUser, user_.get(), size, &size)) {
                user_.reset();
            }
        }
        DWORD code = ::GetLastError();
        ::CloseHandle(token);
        if (!user_) {
            error_ = code != 0 ? code : ERROR_NOT_ENOUGH_MEMORY;
            return;
        }
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.get())->User.Sid;
        DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
        acl_.reset(new (std::nothrow) unsigned char[acl_size]);
        if (!acl_) {
            error_ = ERROR_NOT_ENOUGH_MEMORY;
            return;
        }
        auto* acl = reinterpret_cast<PACL>(acl_.get());
        ready_ = ::InitializeAcl(acl, acl_size, ACL_REVISION) &&
                 ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
                 ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                 ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED,
                                                SE_DACL_PROTECTED);
        if (!ready_) error_ = ::GetLastError();
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }

    // Null when the list could not be made (error()): the file must then
    // not be created.
    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }
    DWORD error() const { return error_; }

private:
    std::unique_ptr<unsigned char[]> user_;
    std::unique_ptr<unsigned char[]> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
    DWORD error_ = 0;
};

// ---- Removing a half-made file when the console's events end the process.

// One name at a time: the report and the output are never made at once.
// The duty runs on a thread of its own, so the flag is an atomic. The
// file is open with delete sharing, so it goes as the process ends.
std::atomic<bool> removal_armed{false};
wchar_t removal_name[2 * 4096 + 128];

void remove_armed_name() {
    if (removal_armed.exchange(false)) ::DeleteFileW(removal_name);
}

void arm_removal(const std::wstring& name) {
    if (name.size() >= sizeof removal_name / sizeof removal_name[0]) return;
    std::memcpy(removal_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    removal_armed.store(true);
    set_file_duty(remove_armed_name);
}

void disarm_removal() {
    removal_armed.store(false);
    clear_file_duty();
}

// A name that no one else uses, hidden from a plain listing; `attempt`
// counts the tries of one caller.
void hidden_name(char* out, std::size_t room, unsigned attempt) {
    static unsigned made = 0;
    std::snprintf(out, room, ".quelm-%lu-%u", static_cast<unsigned long>(::GetCurrentProcessId()),
                  made++ * 100 + attempt);
}

constexpr int HIDDEN_ATTEMPTS = 100;

// The folder part of `name` followed by `leaf`.
std::wstring beside(const char* name, const char* leaf) {
    std::string path(name, folder_part_length(name));
    path += leaf;
    return wide_name(path.c_str());
}

Result flush_handle(HANDLE handle) {
    // Only a file on a disk has stable storage to flush to; a device (NUL)
    // or a pipe has none.
    if (::GetFileType(handle) == FILE_TYPE_DISK && !::FlushFileBuffers(handle)) {
        return failed_with_last_error();
    }
    return Result{};
}

bool name_exists(const std::wstring& name, DWORD& attributes) {
    attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// Turns a hidden file into a plain one.
Result unhide(HANDLE handle) {
    FILE_BASIC_INFO info{};
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // times of 0 stay as they are
    if (::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info)) return Result{};
    return failed_with_last_error();
}

}  // namespace

void remove_unfinished_file() { remove_armed_name(); }

const char* error_text(int code) {
    if (code == 0) return "The system gave no reason.";
    // The system's own text, in English where it has it, as one line.
    static char text[1024];
    wchar_t wide[512];
    auto error = static_cast<DWORD>(code);
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = ::FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                    wide, 512, nullptr);
    if (length == 0) length = ::FormatMessageW(flags, nullptr, error, 0, wide, 512, nullptr);
    while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L' ')) {
        --length;
    }
    if (length == 0) {
        std::snprintf(text, sizeof text, "System error %lu.", static_cast<unsigned long>(error));
        return text;
    }
    for (DWORD i = 0; i < length; ++i) {
        if (wide[i] == L'\r' || wide[i] == L'\n') wide[i] = L' ';
    }
    std::size_t n = utf8_from_utf16(wide, length, text);
    text[n] = '\0';
    return text;
}

FileHandle::~FileHandle() { close_quietly(); }

void FileHandle::adopt(Descriptor fd) {
    close_quietly();
    fd_ = fd;
}

void FileHandle::close_quietly() {
    if (fd_ >= 0) {
        ::CloseHandle(handle_of(fd_));
        fd_ = -1;
    }
}

Result FileHandle::close() {
    if (fd_ < 0) return failed(ERROR_INVALID_HANDLE);
    HANDLE handle = handle_of(fd_);
    fd_ = -1;
    return ::CloseHandle(handle) ? Result{} : failed_with_last_error();
}

Result open_for_reading(FileHandle& file, const char* name) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, which
    // is what is wanted: it is no readable data.
    HANDLE handle = ::CreateFileW(wide_name(name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed_with_last_error();
    file.adopt(fd_of(handle));
    return Result{};
}

// Opening a named pipe here neither waits nor lets a writer go.
bool names_a_pipe(const char*) { return false; }

namespace {

// ReadFile and WriteFile on the handle itself: no C runtime between, so
// nothing is translated.
Result open_standard(FileHandle& file, DWORD which) {
    HANDLE standard = ::GetStdHandle(which);
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE) return failed(ERROR_INVALID_HANDLE);
    HANDLE own = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return failed_with_last_error();
    }
    file.adopt(fd_of(own));
    return Result{};
}

}  // namespace

Result open_standard_input(FileHandle& file) { return open_standard(file, STD_INPUT_HANDLE); }

Result open_standard_output(FileHandle& file) { return open_standard(file, STD_OUTPUT_HANDLE); }

bool standard_output_is_terminal() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode) != 0;
}

bool same_regular_file(const FileHandle& a, const FileHandle& b) {
    if (!a.is_open() || !b.is_open()) return false;
    HANDLE first = handle_of(a.fd());
    HANDLE second = handle_of(b.fd());
    if (::GetFileType(first) != FILE_TYPE_DISK || ::GetFileType(second) != FILE_TYPE_DISK) return false;
    FILE_ID_INFO one_id, other_id;
    FILE_STANDARD_INFO one_size, other_size;
    if (!::GetFileInformationByHandleEx(first, FileIdInfo, &one_id, sizeof one_id) ||
        !::GetFileInformationByHandleEx(second, FileIdInfo, &other_id, sizeof other_id) ||
        !::GetFileInformationByHandleEx(first, FileStandardInfo, &one_size, sizeof one_size) ||
        !::GetFileInformationByHandleEx(second, FileStandardInfo, &other_size, sizeof other_size)) {
        return false;
    }
    // wine cannot always say on which volume a handle it was given at
    // start-up lies (a redirection): its serial number is then 0, and the
    // file's number and size must do.
    bool same_volume = one_id.VolumeSerialNumber == other_id.VolumeSerialNumber ||
                       one_id.VolumeSerialNumber == 0 || other_id.VolumeSerialNumber == 0;
    return same_volume && !one_size.Directory &&
           std::memcmp(&one_id.FileId, &other_id.FileId, sizeof one_id.FileId) == 0 &&
           one_size.EndOfFile.QuadPart == other_size.EndOfFile.QuadPart;
}

ReadResult read_full(FileHandle& file, void* buffer, std::size_t length) {
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        std::size_t want = length - got;
        DWORD part = want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want);
        DWORD n = 0;
        if (!::ReadFile(handle_of(file.fd()), at + got, part, &n, nullptr)) {
            // A pipe whose writer has gone has simply ended.
            DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
            return ReadResult{-1, static_cast<int>(error), got};
        }
        if (n == 0) break;
        got += n;
    }
    return ReadResult{static_cast<std::int64_t>(got), 0, 0};
}

namespace {

// One read of up to `part` bytes at `from`: 0, or the reason it failed;
// `n` 0 at the end of the file.
// The handle is synchronous: the OVERLAPPED gives the offset, and the call
// returns once the read is done, leaving the handle's own position alone
// for the other threads that read.
DWORD read_part_at(HANDLE handle, unsigned char* at, DWORD part, std::uint64_t from, DWORD& n) {
    n = 0;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(from);
    where.OffsetHigh = static_cast<DWORD>(from >> 32);
    if (!::ReadFile(handle, at, part, &n, &where)) {
        DWORD error = ::GetLastError();
        return error == ERROR_HANDLE_EOF ? 0 : error;
    }
    return 0;
}

}  // namespace

ReadResult read_full_at(FileHandle& file, void* buffer, std::size_t length, std::uint64_t offset) {
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        std::size_t want = length - got;
        DWORD part = want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want);
        DWORD n = 0;
        DWORD error = read_part_at(handle_of(file.fd()), at + got, part, offset + got, n);
        if (error != 0) return ReadResult{-1, static_cast<int>(error), got};
        if (n == 0) break;
        got += n;
    }
    return ReadResult{static_cast<std::int64_t>(got), 0, 0};
}

namespace {

// In order, or, with `offset` not negative, at that offset through an
// OVERLAPPED, which on this synchronous handle returns once the write is
// done (the handle's position is no one's business then: every write of
// such a file goes at an offset).
WriteResult write_until_done(HANDLE handle, const void* data, std::size_t length,
                             std::int64_t offset) {
    const auto* at = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length) {
        std::size_t left = length - done;
        DWORD part = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD n = 0;
        OVERLAPPED where{};
        if (offset >= 0) {
            std::uint64_t from = static_cast<std::uint64_t>(offset) + done;
            where.Offset = static_cast<DWORD>(from);
            where.OffsetHigh = static_cast<DWORD>(from >> 32);
        }
        BOOL wrote = ::WriteFile(handle, at + done, part, &n, offset >= 0 ? &where : nullptr);
        done += n;
        if (!wrote) return WriteResult{false, done, static_cast<int>(::GetLastError())};
        if (n == 0) return WriteResult{false, done, 0};
    }
    return WriteResult{true, done, 0};
}

}  // namespace

WriteResult write_all(FileHandle& file, const void* data, std::size_t length) {
    return write_until_done(handle_of(file.fd()), data, length, -1);
}

WriteResult write_all_at(FileHandle& file, const void* data, std::size_t length,
                         std::uint64_t offset) {
    return write_until_done(handle_of(file.fd()), data, length, static_cast<std::int64_t>(offset));
}

// Writes at offsets go in order here: what the file systems under wine
// make of them is not known.
AnyOrder takes_writes_in_any_order(const FileHandle&) { return AnyOrder::not_known; }

Result set_file_size(FileHandle& file, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFileInformationByHandle(handle_of(file.fd()), FileEndOfFileInfo, &end, sizeof end)) {
        return Result{};
    }
    return failed_with_last_error();
}

bool regular_file_size(const FileHandle& file, std::uint64_t& size) {
    if (!file.is_open()) return false;
    HANDLE handle = handle_of(file.fd());
    if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return true;
}

bool others_may_read(const FileHandle& file) {
    if (!file.is_open()) return false;
    // The file's list as the system keeps it; asking by handle needs no
    // more access than the read the file was opened for.
    DWORD size = 0;
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    ::GetKernelObjectSecurity(handle_of(file.fd()), wanted, nullptr, 0, &size);
    if (size == 0) return false;
    std::unique_ptr<unsigned char[]> descriptor(new (std::nothrow) unsigned char[size]);
    if (!descriptor ||
        !::GetKernelObjectSecurity(handle_of(file.fd()), wanted, descriptor.get(), size, &size)) {
        return false;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    PSID owner = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &acl, &defaulted) ||
        !::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted)) {
        return false;
    }
    if (!present || acl == nullptr) return true;  // no list at all: everyone may
    const DWORD reading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(acl, i, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Entries only for what is made inside a folder do not apply here.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0 || (allowed->Mask & reading) == 0) {
            continue;
        }
        PSID sid = &allowed->SidStart;
        bool trusted = (owner != nullptr && ::EqualSid(sid, owner)) ||
                       ::IsWellKnownSid(sid, WinLocalSystemSid) ||
                       ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                       ::IsWellKnownSid(sid, WinCreatorOwnerSid);
        if (!trusted) return true;
    }
    return false;
}

// ---- OutputFile
//
// Windows has no unnamed files: the output is always written under a
// hidden name beside the final one, and the name is given by a move that
// never replaces anything (the report's replaces its last one).

namespace {

using Way = OutputFileState::Way;

Creation creation_failed(DWORD code) { return Creation{Created::failed, static_cast<int>(code)}; }

Creation create_hidden(OutputFileState& s, FileHandle& file) {
    OwnerOnly access;
    if (access.attributes() == nullptr) return creation_failed(access.error());
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0;; ++attempt) {
        hidden_name(s.hidden, sizeof s.hidden, attempt);
        // Delete sharing lets an ending event remove the name while the
        // file is open; the access list keeps everyone else out.
        handle = ::CreateFileW(beside(s.leaf, s.hidden).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, access.attributes(),
                               CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE) break;
        DWORD code = ::GetLastError();
        if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) ||
            attempt + 1 == HIDDEN_ATTEMPTS) {
            return creation_failed(code);
        }
    }
    file.adopt(fd_of(handle));
    arm_removal(beside(s.leaf, s.hidden));
    s.way = Way::hidden;
    return Creation{Created::created, 0};
}

// The name goes while the file is still open (its delete sharing allows
// it), as on POSIX: the file goes with the last close, and no file
// system is left to release a closed file after a name it no longer has.
void discard_file(OutputFileState& s, FileHandle& file) {
    if (s.way == Way::hidden) ::DeleteFileW(beside(s.leaf, s.hidden).c_str());
    file.close_quietly();
    if (s.way != Way::none) disarm_removal();
    s.way = Way::none;
}

}  // namespace

OutputFile::~OutputFile() {
    if (state_.way != Way::none) discard();
}

// Only the file to let go: no folder is held open on this system.
void OutputFile::discard() { discard_file(state_, file_); }

Creation OutputFile::create(const char* name, Replaces replaces) {
    if (state_.way != Way::none) discard();
    state_.replaces = replaces == Replaces::existing;
    std::size_t length = std::strlen(name);
    if (length >= sizeof state_.leaf) return creation_failed(ERROR_FILENAME_EXCED_RANGE);
    DWORD attributes = 0;
    if (length == 0 || folder_part_length(name) == length) {
        // "folder\" names a folder, never a new file.
        return length > 0 && name_exists(wide_name(name), attributes)
                   ? Creation{Created::name_taken, 0}
                   : creation_failed(ERROR_INVALID_NAME);
    }
    std::memcpy(state_.leaf, name, length + 1);
    if (name_exists(wide_name(name), attributes)) {
        if (!state_.replaces) return Creation{Created::name_taken, 0};
        // A move cannot put a file in a folder's place.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return creation_failed(ERROR_ACCESS_DENIED);
        return create_hidden(state_, file_);
    }
    DWORD code = ::GetLastError();
    // A missing folder shows when the hidden file cannot be made in it.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return creation_failed(code);
    return create_hidden(state_, file_);
}

Result OutputFile::sync() {
    if (!file_.is_open()) return failed(ERROR_INVALID_HANDLE);
    return flush_handle(handle_of(file_.fd()));
}

Publication OutputFile::publish() {
    if (state_.way == Way::none || !file_.is_open()) {
        return Publication{Published::failed, static_cast<int>(ERROR_INVALID_HANDLE)};
    }
    std::wstring hidden = beside(state_.leaf, state_.hidden);
    if (Result plain = unhide(handle_of(file_.fd())); !plain) {
        discard();
        return Publication{Published::not_flushed, plain.error};
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name has
    // appeared meanwhile; write-through returns once the move is on disk.
    std::wstring final_name = wide_name(state_.leaf);
    DWORD flags = MOVEFILE_WRITE_THROUGH | (state_.replaces ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(hidden.c_str(), final_name.c_str(), flags)) {
        DWORD code = ::GetLastError();
        discard();
        bool taken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
        return Publication{taken ? Published::name_taken : Published::failed, static_cast<int>(code)};
    }
    disarm_removal();
    state_.way = Way::none;
    // A file that cannot be closed whole is taken back.
    if (Result closed = file_.close(); !closed) {
        ::DeleteFileW(final_name.c_str());
        return Publication{Published::not_flushed, closed.error};
    }
    return Publication{Published::published, 0};
}

namespace {

// A name in the system's namespace of devices, told by the name alone:
// opening a pipe there would show its server a client that comes and
// goes. The system makes every device name (NUL, CON, COM1, and to some
// versions nul.txt) into \\.\NAME; pipes are \\.\pipe\NAME. Else none.
EntryKind device_namespace(const std::wstring& wide) {
    wchar_t full[MAX_PATH];
    const DWORD length = ::GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return EntryKind::none;
    const bool devices = std::wcsncmp(full, L"\\\\.\\", 4) == 0;
    if (!devices && std::wcsncmp(full, L"\\\\?\\", 4) != 0) return EntryKind::none;
    if (_wcsnicmp(full + 4, L"pipe\\", 5) == 0) return EntryKind::pipe;
    // \\.\C:\... names a file on a drive, as C:\... does.
    const bool drive = length >= 7 && full[5] == L':' && full[6] == L'\\';
    return devices && !drive ? EntryKind::device : EntryKind::none;
}

// The file behind a handle, for files on a disk: pipes and consoles have
// no number to go by. wine cannot say on which volume a handle it was
// given at start-up lies (a redirection): its volume is then 0.
FileIdentity identity_of_handle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) {
        return FileIdentity{};
    }
    FILE_ID_INFO id;
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        // 128 bits (ReFS); NTFS and wine fill the first 64.
        std::uint64_t low = 0, high = 0;
        static_assert(sizeof id.FileId.Identifier == sizeof low + sizeof high);
        std::memcpy(&low, id.FileId.Identifier, sizeof low);
        std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        return FileIdentity{true, id.VolumeSerialNumber, low ^ high};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return FileIdentity{};
    return FileIdentity{true, info.dwVolumeSerialNumber,
                        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

}  // namespace

FileIdentity identity_of_name(const char* name) {
    if (name == nullptr || name[0] == '\0') return FileIdentity{};
    // Devices and pipes have no number to go by, and opening one may act.
    if (device_namespace(wide_name(name)) != EntryKind::none) return FileIdentity{};
    HANDLE file = ::CreateFileW(wide_name(name).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileIdentity{};
    FileIdentity identity = identity_of_handle(file);
    ::CloseHandle(file);
    return identity;
}

FileIdentity identity_of_standard_input() { return identity_of_handle(::GetStdHandle(STD_INPUT_HANDLE)); }

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.number == b.number &&
           (a.device == b.device || a.device == 0 || b.device == 0);
}

EntryKind kind_of_name(const char* name) {
    const std::wstring wide = wide_name(name);
    if (EntryKind special = device_namespace(wide); special != EntryKind::none) return special;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::none;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
    HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return EntryKind::other;
    const DWORD type = ::GetFileType(file);
    ::CloseHandle(file);
    if (type == FILE_TYPE_DISK) return EntryKind::regular;
    if (type == FILE_TYPE_CHAR) return EntryKind::device;
    if (type == FILE_TYPE_PIPE) return EntryKind::pipe;
    return EntryKind::other;
}

bool is_terminal(const FileHandle& file) {
    DWORD mode = 0;
    return file.is_open() && ::GetConsoleMode(handle_of(file.fd()), &mode) != 0;
}

bool name_is_taken(const char* name) {
    return ::GetFileAttributesW(wide_name(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
